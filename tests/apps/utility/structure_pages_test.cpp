/*
 * Tests that ReadStructurePages turns an opened table's header, field descriptors and index
 * descriptors into the text cells and flags of a structure view, and that the grid column tables
 * hold the expected headings, widths, alignments and check-mark columns. Each fixture test creates
 * a table in a temporary directory with Create, then reopens it through Read, so the pages come
 * from what was written to disk. The fixture installs a clock that returns its own member, so
 * header timestamps are fixed and a test can move time forward by assigning that member.
 */
#include "apps/utility/structure_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classlib/data/field.h"
#include "classlib/data/numeric_fields.h"
#include "classlib/data/session.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "engine/index_format.h"
#include "engine/password_list.h"
#include "runtime/date_time.h"
#include "runtime/format_settings.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace en = engine;
using en::testing::Field;
using en::testing::Index;
using Cells = std::array<std::string, FieldsGridColumnCount>;

class StructurePagesTest : public ::testing::Test {
 protected:
  // Format settings are reset first so date and number text matches the expected strings. The
  // clock lambda captures this and reads the member on every call rather than copying it once.
  void SetUp() override {
    runtime::ResetFormatSettings();
    runtime::SetClock([this] { return clock; });
  }
  void TearDown() override {
    // The global clock is cleared and the class library finalized, so no test leaves a clock
    // pointing into a destroyed fixture.
    runtime::SetClock(nullptr);
    classlib::DBFinalization();
  }

  // PARTS: six fields of different kinds, the primary index descending on ID, two secondary indexes.
  void CreateParts() {
    // Field arguments are number, name, type, then size and subtype where given; the BCD field's
    // scale comes from Decimals, which the Length column shows.
    std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger),
                                             Field(2, "Name", en::ftString, 20),
                                             Field(3, "Price", en::ftBCD),
                                             Field(4, "Added", en::ftDate),
                                             Field(5, "Notes", en::ftBlob, 0, en::fstMemo),
                                             Field(6, "Serial", en::ftInteger, 0, en::fstAutoInc)};
    fields[0].Required = true;
    fields[0].Description = "Part number";
    fields[1].Required = true;
    fields[1].Minimum = "A";
    fields[1].Maximum = "zz";
    fields[1].Default = "Caf\xE9";
    fields[1].Description = "Caf\xE9 name";
    fields[2].Decimals = 2;
    fields[2].Minimum = "0";
    fields[2].Maximum = "9999.99";
    fields[3].Default = "DATE";
    // Index flags run descending, case-insensitive, unique, as the Keys cells show; the unnamed
    // index is the primary and is not counted in IndexCount.
    std::vector<en::TIndexDescriptor> indexes{Index("", {1}, true, false, true),
                                              Index("ByName", {2}, false, true, false),
                                              Index("ByPriceName", {3, 2}, true, false, true)};
    // A block size of 1024 rather than the default 512 lets BlobBlockSize be checked against a
    // non-default value.
    Create("PARTS", std::move(fields), std::move(indexes), "Spare parts \x96 stock", {}, 1024);
  }

  // An empty password creates an unencrypted table; the table object closes when it leaves scope,
  // before any Read.
  void Create(const std::string& name, std::vector<en::TFieldDescriptor> fields,
              std::vector<en::TIndexDescriptor> indexes, const std::string& description,
              const std::string& password = {}, std::uint16_t blockSize = 512) {
    en::TDataFile table;
    table.SetExclusive(true);
    table.SetFileName(dir.PathOf(name));
    table.CreateTable(!password.empty(), password, std::move(indexes), std::move(fields), blockSize, description);
  }

  // The table is opened without exclusive access, and ReadStructurePages is called while it is
  // still open.
  TStructurePages Read(const std::string& name) {
    en::TDataFile table;
    table.SetFileName(dir.PathOf(name));
    table.Open();
    return ReadStructurePages(table);
  }

  kavrin::testing::TempDir dir;
  runtime::TDateTime clock = runtime::EncodeDate(2024, 3, 5) + runtime::EncodeTime(14, 7, 9, 0);
};

TEST_F(StructurePagesTest, ShowsTheHeaderAndOneRowPerField) {
  CreateParts();
  const TStructurePages pages = Read("PARTS");

  // The stored description is converted, so its expected text differs from the bytes passed at
  // creation.
  EXPECT_EQ(pages.Description, "Spare parts \u2013 stock");
  EXPECT_FALSE(pages.Encrypted);
  EXPECT_EQ(pages.PasswordText, "");
  // 9 bytes of prefix; each field its data and a has-value byte; the AutoInc field none.
  EXPECT_EQ(pages.RecordSize, std::to_string(9 + 5 + 22 + 9 + 5 + 5));
  EXPECT_EQ(pages.BlobBlockSize, "1024");
  EXPECT_EQ(pages.FieldCount, "6");
  // This is the fixture clock at creation, written in the reset short date and long time formats.
  EXPECT_EQ(pages.LastUpdated, "3/5/2024 2:07:09 PM");
  EXPECT_EQ(pages.IndexCount, "2");
  EXPECT_TRUE(pages.PrimaryDescending);
  EXPECT_FALSE(pages.PrimaryCaseInsensitive);

  // Columns are number, name, type, length, required, in primary index, minimum, maximum, default,
  // description and the field number again; a BCD field shows its decimals in the length column,
  // and only ID is marked as in the primary index.
  const std::vector<Cells> expected{
      {"1", "ID", "Integer", "0", "Yes", "Yes", "", "", "", "Part number", "1"},
      {"2", "Name", "String", "20", "Yes", "No", "A", "zz", "Caf\u00e9", "Caf\u00e9 name", "2"},
      {"3", "Price", "BCD", "2", "No", "No", "0", "9999.99", "", "", "3"},
      {"4", "Added", "Date", "0", "No", "No", "", "", "DATE", "", "4"},
      {"5", "Notes", "Memo", "0", "No", "No", "", "", "", "", "5"},
      {"6", "Serial", "AutoInc", "0", "No", "No", "", "", "", "", "6"},
  };
  ASSERT_EQ(pages.Fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Rows are named by field so a failing comparison identifies the field.
    SCOPED_TRACE(expected[i][fcName]);
    EXPECT_EQ(pages.Fields[i].Cells, expected[i]);
    EXPECT_EQ(pages.Fields[i].FieldNumber, static_cast<std::int16_t>(i + 1));
  }
}

TEST_F(StructurePagesTest, ShowsEachSecondaryIndexWithItsKeyFieldsInKeyOrder) {
  CreateParts();
  const TStructurePages pages = Read("PARTS");

  ASSERT_EQ(pages.Keys.size(), 2u);
  // Key cells are name, descending, case-insensitive, unique, then the key field names joined with
  // semicolons in key order, not field-number order.
  EXPECT_EQ(pages.Keys[0].Cells, (std::array<std::string, KeysGridColumnCount>{"ByName", "No", "Yes", "No", "Name"}));
  EXPECT_EQ(pages.Keys[0].KeyFields, (std::vector<TKeyField>{{"Name", 2}}));
  EXPECT_EQ(pages.Keys[1].Cells,
            (std::array<std::string, KeysGridColumnCount>{"ByPriceName", "Yes", "No", "Yes", "Price;Name"}));
  EXPECT_EQ(pages.Keys[1].KeyFields, (std::vector<TKeyField>{{"Price", 3}, {"Name", 2}}));
}

TEST_F(StructurePagesTest, ATableWithoutSecondaryIndexesKeepsOneEmptyRow) {
  // The only index is the primary, so the Keys grid gets a single row of empty cells rather than
  // no rows.
  Create("PLAIN", {Field(1, "Code", en::ftString, 8)}, {Index("", {1}, true, true, false)}, "");
  const TStructurePages pages = Read("PLAIN");

  EXPECT_EQ(pages.IndexCount, "0");
  ASSERT_EQ(pages.Keys.size(), 1u);
  EXPECT_EQ(pages.Keys[0].Cells, (std::array<std::string, KeysGridColumnCount>{}));
  EXPECT_TRUE(pages.Keys[0].KeyFields.empty());
  EXPECT_FALSE(pages.PrimaryDescending);
  EXPECT_TRUE(pages.PrimaryCaseInsensitive);
  EXPECT_EQ(pages.Description, "");
  EXPECT_EQ(pages.BlobBlockSize, "512");
  // No BCD fields means no masks.
  EXPECT_TRUE(pages.BcdMasks.empty());
}

TEST_F(StructurePagesTest, AnEncryptedTableShowsThatItHasAPasswordButNeverThePassword) {
  Create("SECRET", {Field(1, "ID", en::ftInteger), Field(2, "Memo", en::ftString, 30)}, {Index("", {1}, true)},
         "Locked away", "hush");
  // The password object is kept in scope across Read so the encrypted table can be opened.
  en::TTemporaryPassword known("hush");
  const TStructurePages pages = Read("SECRET");

  EXPECT_TRUE(pages.Encrypted);
  EXPECT_EQ(pages.PasswordText, PasswordNotShownText);
  EXPECT_EQ(pages.Description, "Locked away");
  for (const TFieldRow& row : pages.Fields) {
    // Every cell of every field row is searched for the password text.
    for (const std::string& cell : row.Cells) EXPECT_EQ(cell.find("hush"), std::string::npos) << cell;
  }
}

// An index file whose secondary index names a field number the table does not have (left by a damaged
// or hand-edited file): the name is empty, the number kept.
TEST_F(StructurePagesTest, AKeyFieldNumberThatNoFieldHasShowsAnEmptyName) {
  CreateParts();
  const std::string indexPath = dir.PathOf("PARTS.IDX");
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(indexPath, std::ios::binary);
    // The whole index file is read into memory so the header can be rewritten in place.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(en::IndexHeaderSize));
  // The span views the first header bytes of the buffer, so encoding into it changes the buffer
  // written back below.
  std::span<std::uint8_t, en::IndexHeaderSize> header(bytes.data(), en::IndexHeaderSize);
  en::TIndexFileHeader decoded = en::DecodeIndexFileHeader(header);
  // Descriptor 2 is ByPriceName, after the primary at 0 and ByName at 1; the check guards that the
  // layout is as assumed.
  ASSERT_EQ(decoded.Descriptors[2].KeyFieldCount, 2);
  // Field number 99 is beyond the six fields of PARTS.
  decoded.Descriptors[2].KeyFields[0] = 99;
  en::EncodeIndexFileHeader(decoded, header);
  {
    // The file is truncated and rewritten whole, leaving everything after the header as it was.
    std::ofstream out(indexPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const TStructurePages pages = Read("PARTS");
  ASSERT_EQ(pages.Keys.size(), 2u);
  // The unknown key keeps its number but has an empty name, so the joined Fields cell starts with
  // the separator.
  EXPECT_EQ(pages.Keys[1].KeyFields, (std::vector<TKeyField>{{"", 99}, {"Name", 2}}));
  EXPECT_EQ(pages.Keys[1].Cells[kcFields], ";Name");
}

TEST_F(StructurePagesTest, LastUpdatedFollowsTheLatestHeaderWrite) {
  Create("LOG", {Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20)}, {Index("", {1}, true)}, "");
  en::TDataFile table;
  table.SetFileName(dir.PathOf("LOG"));
  table.Open();
  // Opening the table does not change the time written at creation.
  EXPECT_EQ(LastUpdatedText(table), "3/5/2024 2:07:09 PM");
  // Moving the clock means the insert below stamps the header with a new time.
  clock = runtime::EncodeDate(2024, 12, 31) + runtime::EncodeTime(9, 30, 0, 0);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  table.InitRecord(image.data());
  const std::int32_t id = 7;
  table.SetField(1, image.data(), &id);
  table.SetField(2, image.data(), "Bolt");
  // Inserting a record rewrites the header, which is what LastUpdatedText reads.
  table.InsertRecord(image.data());
  EXPECT_EQ(LastUpdatedText(table), "12/31/2024 9:30:00 AM");
  // The short formats in force are followed, never a fixed one.
  runtime::FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  runtime::FormatSettings().LongTimeFormat = "hh:nn:ss";
  EXPECT_EQ(LastUpdatedText(table), "2024-12-31 09:30:00");
}

TEST_F(StructurePagesTest, BcdFieldsShowTheirDecimalsThroughTheirDisplayMask) {
  CreateParts();
  const TStructurePages pages = Read("PARTS");
  ASSERT_EQ(pages.BcdMasks.size(), 1u);
  EXPECT_EQ(pages.BcdMasks[0].FieldName, "Price");
  // Two decimals give a mask of fourteen optional digits, one required digit, a point and two
  // required decimals.
  EXPECT_EQ(pages.BcdMasks[0].Mask, "##############0.00");

  dataset::TKAVRINTable table;
  table.SetDatabaseName(dir.Path());
  table.SetTableName("PARTS");
  table.Open();
  // The masks are applied by field name to an opened dataset table; fields without a mask keep an
  // empty display format, as ID shows.
  ApplyBcdDisplayMasks(table, pages.BcdMasks);
  auto* price = dynamic_cast<classlib::TNumericField*>(table.FieldByName("Price"));
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(price->DisplayFormat(), "##############0.00");
  auto* id = dynamic_cast<classlib::TNumericField*>(table.FieldByName("ID"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->DisplayFormat(), "");
  table.Insert();
  table.FieldByName("ID")->SetAsInteger(1);
  table.FieldByName("Name")->SetAsString("Nut");
  table.FieldByName("Price")->SetAsFloat(12.5);
  table.Post();
  // A posted 12.5 is shown with both mask decimals.
  EXPECT_EQ(table.FieldByName("Price")->DisplayText(), "12.50");
  table.Close();
}

TEST(StructureGridsTest, ColumnsCarryTheirHeadingsWidthsAndAlignments) {
  const std::array<const char*, 6> headings{"#", "Name", "Type", "Length", "Reqd", "Primary Index"};
  const std::array<int, 6> widths{5, 45, 12, 8, 7, 6};
  // Only the fitted columns have headings and widths; the rest hold an empty heading and zero
  // width.
  for (int c = 0; c < FieldsGridFittedColumns; ++c) {
    EXPECT_STREQ(FieldsGridColumns[c].Heading, headings[c]);
    EXPECT_EQ(FieldsGridColumns[c].WidthChars, widths[c]);
  }
  for (int c = FieldsGridFittedColumns; c < FieldsGridColumnCount; ++c) {
    EXPECT_STREQ(FieldsGridColumns[c].Heading, "");
    EXPECT_EQ(FieldsGridColumns[c].WidthChars, 0);
  }
  using A = TCellAlignment;
  const std::array<A, FieldsGridColumnCount> fieldAlignments{A::Right, A::Left, A::Left, A::Right, A::Center, A::Center,
                                                             A::Left,  A::Left, A::Left, A::Left,  A::Left};
  for (int c = 0; c < FieldsGridColumnCount; ++c) {
    EXPECT_EQ(AlignmentOf(FieldsGridColumns, c), fieldAlignments[c]) << c;
    // Only the required and primary-index columns show check marks in the fields grid.
    EXPECT_EQ(ShowsCheckMark(FieldsGridColumns, c), c == fcRequired || c == fcPrimaryIndex) << c;
  }

  const std::array<const char*, 5> keyHeadings{"Index Name", "Desc", "Case-Ins", "Unique", "Index Fields"};
  const std::array<int, 5> keyWidths{25, 6, 9, 8, 60};
  for (int c = 0; c < KeysGridColumnCount; ++c) {
    EXPECT_STREQ(KeysGridColumns[c].Heading, keyHeadings[c]);
    EXPECT_EQ(KeysGridColumns[c].WidthChars, keyWidths[c]);
    // In the keys grid the flag columns are the range from descending to unique; they are centred
    // and shown as check marks.
    const bool flag = c >= kcDescending && c <= kcUnique;
    EXPECT_EQ(AlignmentOf(KeysGridColumns, c), flag ? A::Center : A::Left) << c;
    EXPECT_EQ(ShowsCheckMark(KeysGridColumns, c), flag) << c;
  }
  // The grids ask for cells outside the columns too (the fixed corner, a column being added).
  EXPECT_EQ(AlignmentOf(KeysGridColumns, -1), A::Left);
  EXPECT_EQ(AlignmentOf(FieldsGridColumns, FieldsGridColumnCount), A::Left);
  EXPECT_FALSE(ShowsCheckMark(KeysGridColumns, KeysGridColumnCount));
}

}  // namespace
}  // namespace kavrin::utility
