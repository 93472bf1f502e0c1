// The sample table on real engine files in a temp folder: its definition, its count, the orders of its
// indexes, the records it is filled with, and making it again over an older one.
#include "apps/utility/sample_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "classlib/data/field.h"
#include "classlib/data/field_type.h"
#include "dataset/kavrintb.h"
#include "engine/bcd.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/holder_process.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

using engine::TDataFile;
using kavrin::testing::TempDir;

// One record as the engine gives it.
struct Row {
  // Fields read from one record; the two null flags start true and are overwritten by GetField,
  // and the defaulted equality lets two walks be compared whole.
  std::int32_t id = 0;
  std::string last, first, city;
  bool bornNull = true;
  std::int32_t born = 0;
  double credit = 0;
  std::int64_t balance = 0;
  bool activeNull = true;
  std::int16_t active = 0;
  std::int16_t visits = 0;
  bool hasMemo = false;
  std::string memo;

  bool operator==(const Row&) const = default;
};

std::string Upper(std::string text) {
  // Casting to unsigned char first keeps toupper defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Returns a visible marker instead of throwing when the blob cannot be opened, so a broken memo
// shows as a mismatch in the comparisons.
std::string ReadMemo(TDataFile& table, std::uint8_t* image) {
  if (table.OpenBlob(sfNotes, image) != 0) return "<blob error>";
  std::int32_t size = 0;
  table.BlobSize(sfNotes, image, size);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::int32_t read = 0;
  table.ReadBlob(sfNotes, image, 0, size, text.data(), read);
  table.CloseBlob(sfNotes, image);
  return text;
}

Row ReadRow(TDataFile& table, std::uint8_t* image) {
  Row row;
  bool isNull = false;
  // One zeroed 256-byte buffer is reused for the three string fields, larger than the widest of
  // them (20 characters).
  char text[256] = {};
  table.GetField(sfID, image, isNull, &row.id);
  table.GetField(sfLastName, image, isNull, text);
  row.last = text;
  table.GetField(sfFirstName, image, isNull, text);
  row.first = text;
  table.GetField(sfCity, image, isNull, text);
  row.city = text;
  table.GetField(sfBorn, image, row.bornNull, &row.born);
  table.GetField(sfCredit, image, isNull, &row.credit);
  table.GetField(sfBalance, image, isNull, &row.balance);
  table.GetField(sfActive, image, row.activeNull, &row.active);
  table.GetField(sfVisits, image, isNull, &row.visits);
  std::int32_t reference = 0;
  // Reading the blob reference only shows whether the record has a memo; the blob itself is read
  // only when it does.
  table.GetField(sfNotes, image, isNull, &reference);
  row.hasMemo = !isNull;
  if (row.hasMemo) row.memo = ReadMemo(table, image);
  return row;
}

// Every record in the order of the index named (empty: the primary index).
std::vector<Row> Walk(TDataFile& table, const std::string& index = {}) {
  if (index.empty()) {
    table.SelectIndex(0);
  } else {
    table.SelectIndexByName(index);
  }
  std::vector<Row> rows;
  // The record buffer is sized from the open table, so one buffer serves every Next call.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  table.GotoBOF();
  while (table.Next(image.data()) == engine::ec::Success) rows.push_back(ReadRow(table, image.data()));
  return rows;
}

class SampleTableTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = SampleTableName) const { return dir.PathOf(name); }

  void Open(TDataFile& table, const std::string& name = SampleTableName) const {
    table.SetFileName(Path(name));
    table.Open();
  }

  // A fresh table object each time reads what is on disk, even after a remake failed.
  std::int32_t CountOf(const std::string& name = SampleTableName) const {
    TDataFile table;
    Open(table, name);
    return table.RecordCount();
  }

  TempDir dir;
};

TEST_F(SampleTableTest, HasTheFieldsIndexesAndDescriptionNorvaShows) {
  MakeSampleTable(dir.Path(), SampleTableName, SampleTableRecords);
  TDataFile table;
  Open(table);
  // The default record count is 300, and the memo field makes the engine write a .BLB file beside
  // the table.
  EXPECT_EQ(table.GetDescription(), "Customers of a small shop");
  EXPECT_EQ(table.RecordCount(), 300);
  EXPECT_TRUE(std::filesystem::exists(Path() + ".BLB"));

  struct Expected {
    const char* name;
    std::uint8_t type, subtype, size, decimals;
  };
  const Expected expected[] = {
      {"ID", engine::ftInteger, engine::fstAutoInc, 0, 0},     {"LastName", engine::ftString, engine::fstNone, 20, 0},
      {"FirstName", engine::ftString, engine::fstNone, 15, 0}, {"City", engine::ftString, engine::fstNone, 20, 0},
      {"Born", engine::ftDate, engine::fstNone, 0, 0},         {"Credit", engine::ftFloat, engine::fstMoney, 0, 0},
      {"Balance", engine::ftBCD, engine::fstNone, 0, 2},       {"Active", engine::ftBoolean, engine::fstNone, 0, 0},
      {"Visits", engine::ftSmallInt, engine::fstNone, 0, 0},   {"Notes", engine::ftBlob, engine::fstMemo, 0, 0},
  };
  ASSERT_EQ(table.FieldCount(), std::size(expected));
  for (std::uint16_t i = 0; i < table.FieldCount(); ++i) {
    engine::TFieldDescriptor field;
    // Fields come in the order they were defined and are numbered 1 to 10 by position.
    table.FieldDefByIndex(static_cast<std::uint16_t>(i + 1), field);  // positions count from 1
    SCOPED_TRACE(field.Name);
    EXPECT_EQ(field.FieldNumber, i + 1);
    EXPECT_EQ(field.Name, expected[i].name);
    EXPECT_EQ(field.Type, expected[i].type);
    EXPECT_EQ(field.Subtype, expected[i].subtype);
    EXPECT_EQ(field.Size, expected[i].size);
    EXPECT_EQ(field.Decimals, expected[i].decimals);
    EXPECT_FALSE(field.Description.empty());
  }

  ASSERT_EQ(table.IndexCount(), 2);  // the secondary indexes
  const engine::TIndexDescriptor primary = table.GetIndexDef(0);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  EXPECT_EQ(primary.KeyFields[0], sfID);
  EXPECT_TRUE(primary.Unique);
  const engine::TIndexDescriptor byName = table.GetIndexDef(1);
  EXPECT_EQ(byName.Name, "ByName");
  EXPECT_EQ(byName.KeyFieldCount, 2);
  EXPECT_EQ(byName.KeyFields[0], sfLastName);
  EXPECT_EQ(byName.KeyFields[1], sfFirstName);
  EXPECT_TRUE(byName.CaseInsensitive);
  EXPECT_FALSE(byName.Unique);
  const engine::TIndexDescriptor byCity = table.GetIndexDef(2);
  EXPECT_EQ(byCity.Name, "ByCity");
  EXPECT_EQ(byCity.KeyFieldCount, 3);
  EXPECT_EQ(byCity.KeyFields[0], sfCity);
  EXPECT_EQ(byCity.KeyFields[1], sfLastName);
  EXPECT_EQ(byCity.KeyFields[2], sfFirstName);
  EXPECT_FALSE(byCity.CaseInsensitive);
  EXPECT_FALSE(byCity.Unique);
}

TEST_F(SampleTableTest, HoldsTheRecordsAskedForNumberedFromOne) {
  // Counts run from an empty table to 4000 records, and ids must run 1..count in primary order
  // with no gap.
  for (const std::int32_t count : {0, 1, 300, 4000}) {
    SCOPED_TRACE(count);
    MakeSampleTable(dir.Path(), "COUNTED", count);
    TDataFile table;
    Open(table, "COUNTED");
    EXPECT_EQ(table.RecordCount(), count);
    const std::vector<Row> rows = Walk(table);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
    for (std::int32_t n = 1; n <= count; ++n) ASSERT_EQ(rows[static_cast<std::size_t>(n - 1)].id, n);
  }
}

TEST_F(SampleTableTest, EachIndexOrdersEveryRecord) {
  MakeSampleTable(dir.Path(), SampleTableName, 3000);
  TDataFile table;
  Open(table);
  struct Order {
    const char* index;
    // The index's key of a row; rows with equal keys come in record order, here their ids.
    std::function<std::vector<std::string>(const Row&)> key;
  };
  // ByName's key is uppercased because that index ignores case; ByCity's key is compared byte by
  // byte because that index does not.
  const Order orders[] = {
      {"ByName",
       [](const Row& r) {
         return std::vector{Upper(r.last), Upper(r.first)};
       }},
      {"ByCity",
       [](const Row& r) {
         return std::vector{r.city, r.last, r.first};
       }},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.index);
    const std::vector<Row> rows = Walk(table, order.index);
    ASSERT_EQ(rows.size(), 3000u);
    std::set<std::int32_t> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ids.insert(rows[i].id);
      if (i == 0) continue;
      // Adding the id to the key makes the order strict: two rows with the same key, such as
      // ("SMITH","ANN"), pass only if the earlier one has the smaller id.
      const auto before = std::tuple(order.key(rows[i - 1]), rows[i - 1].id);
      const auto after = std::tuple(order.key(rows[i]), rows[i].id);
      ASSERT_LT(before, after) << "ids " << rows[i - 1].id << " and " << rows[i].id;
    }
    // The set of ids shows each of the 3000 records appears once in every index.
    EXPECT_EQ(ids.size(), 3000u);
  }
  // Some neighbours in the case-insensitive order stand the other way round in byte order ("da Silva"
  // before "Dubois"): the names give that index something to do.
  const std::vector<Row> byName = Walk(table, "ByName");
  bool caseMatters = false;
  // A last name that is lower in byte order than the one before it shows the case-insensitive
  // order differs from plain byte order somewhere.
  for (std::size_t i = 1; i < byName.size(); ++i) caseMatters = caseMatters || byName[i].last < byName[i - 1].last;
  EXPECT_TRUE(caseMatters);
}

TEST_F(SampleTableTest, RecordsAreReadableVariedAndTheSameEachTime) {
  MakeSampleTable(dir.Path(), "FIRST", 2000);
  MakeSampleTable(dir.Path(), "SECOND", 2000);
  TDataFile first, second;
  Open(first, "FIRST");
  Open(second, "SECOND");
  const std::vector<Row> rows = Walk(first);
  // Two tables made separately must hold the same records, so the generated data does not vary
  // between runs.
  EXPECT_EQ(rows, Walk(second));

  std::set<std::string> lasts, firsts, cities;
  int bornNull = 0, memos = 0, longMemos = 0, inactive = 0, negative = 0;
  std::set<std::int16_t> visits;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // Each text must be non-empty and hold only printable ASCII.
    for (const std::string* text : {&r.last, &r.first, &r.city}) {
      EXPECT_FALSE(text->empty());
      EXPECT_TRUE(std::all_of(text->begin(), text->end(), [](char c) { return c >= ' ' && c <= '~'; })) << *text;
    }
    lasts.insert(r.last);
    firsts.insert(r.first);
    cities.insert(r.city);
    bornNull += r.bornNull;
    EXPECT_FALSE(r.activeNull);  // the default gives every record a value
    inactive += r.active == 0;
    negative += r.balance < 0;
    EXPECT_GT(r.credit, 0);
    EXPECT_GE(r.visits, 0);
    visits.insert(r.visits);
    if (!r.hasMemo) continue;
    ++memos;
    longMemos += r.memo.size() > 494;  // past one 512-byte block
    EXPECT_TRUE(std::all_of(r.memo.begin(), r.memo.end(), [](char c) {
      return (c >= ' ' && c <= '~') || c == '\r' || c == '\n';
    })) << r.memo;
    for (std::size_t at = r.memo.find('\r'); at != std::string::npos; at = r.memo.find('\r', at + 1)) {
      EXPECT_EQ(r.memo[at + 1], '\n');  // lines end in CR LF, as the memo controls keep them
    }
    // Equal counts of CR and LF, with each CR followed by LF, leave no lone LF in a memo.
    EXPECT_EQ(std::count(r.memo.begin(), r.memo.end(), '\r'), std::count(r.memo.begin(), r.memo.end(), '\n'));
  }
  EXPECT_GT(lasts.size(), 40u);
  EXPECT_GT(firsts.size(), 30u);
  EXPECT_GT(cities.size(), 30u);
  EXPECT_GT(visits.size(), 50u);
  // Some records of each kind: no date, no memo, a memo over several blocks, inactive, in credit.
  for (const int some : {bornNull, memos, longMemos, inactive, negative}) {
    EXPECT_GT(some, 0);
    EXPECT_LT(some, 2000);
  }
  EXPECT_LT(memos, 1000) << "memos are for some records only";

  // The BCD values keep their two decimals.
  const std::int64_t stored = rows[0].balance;
  EXPECT_EQ(stored % 10, 2);
  // Converting the stored BCD value to currency and back with 2 decimals must give the same stored
  // value.
  EXPECT_EQ(engine::CurrencyToBCD(2, engine::BCDToCurrency(stored)), stored);
}

TEST_F(SampleTableTest, ReplacesAnOlderTableOfTheName) {
  struct Case {
    const char* what;
    std::function<void()> older;
  };
  // The older tables differ: a sample with more records, a sample missing its index file, and a
  // table of another layout with no blob file.
  const Case cases[] = {
      {"an older sample", [&] { MakeSampleTable(dir.Path(), SampleTableName, 500); }},
      {"a sample whose index file is gone",
       [&] {
         MakeSampleTable(dir.Path(), SampleTableName, 500);
         std::filesystem::remove(Path() + ".IDX");
       }},
      {"another table without blob fields",
       [&] {
         engine::testing::CreateTableAt(Path(), engine::testing::SimpleFields(), engine::testing::SimpleIndexes());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.older();
    // After each remake there must be 20 records, 10 fields and a ByCity index that walks all 20,
    // so the old files were fully replaced.
    MakeSampleTable(dir.Path(), SampleTableName, 20);
    TDataFile table;
    Open(table);
    EXPECT_EQ(table.RecordCount(), 20);
    EXPECT_EQ(table.FieldCount(), 10);
    EXPECT_EQ(Walk(table, "ByCity").size(), 20u);
  }
}

TEST_F(SampleTableTest, AFailureLeavesTheOlderTableWhole) {
  MakeSampleTable(dir.Path(), SampleTableName, 50);
  // A negative count is rejected with invalid_argument before any file is touched, so the 50
  // records remain.
  EXPECT_THROW(MakeSampleTable(dir.Path(), SampleTableName, -1), std::invalid_argument);
  EXPECT_EQ(CountOf(), 50);
  {
    // Another program has the sample open: its files cannot go.
    kavrin::testing::HolderProcess holder(Path() + ".DAT", kavrin::testing::HolderAccess::Read,
                                          kavrin::testing::HolderShare::Shared);
    ASSERT_TRUE(holder.Ready());
    EXPECT_THROW(MakeSampleTable(dir.Path(), SampleTableName, 10), engine::EDBEngineError);
  }
  EXPECT_EQ(CountOf(), 50);
  TDataFile table;
  Open(table);
  // Walking ByName after the failure shows the index file survived as well as the data file.
  EXPECT_EQ(Walk(table, "ByName").size(), 50u);
}

TEST_F(SampleTableTest, TheDatasetReadsItWithItsFieldTypes) {
  MakeSampleTable(dir.Path(), SampleTableName, SampleTableRecords);
  std::vector<Row> rows;
  {
    TDataFile table;
    Open(table);
    rows = Walk(table);
  }
  dataset::TKAVRINTable table;
  table.SetDatabaseName(dir.Path());
  table.SetTableName(SampleTableName);
  table.Open();
  using classlib::TFieldType;
  // Engine types map to these dataset types: the auto-increment integer gives ftAutoInc, the money
  // float ftCurrency and the memo blob ftMemo.
  const TFieldType types[] = {
      TFieldType::ftAutoInc,  TFieldType::ftString, TFieldType::ftString,  TFieldType::ftString,   TFieldType::ftDate,
      TFieldType::ftCurrency, TFieldType::ftBCD,    TFieldType::ftBoolean, TFieldType::ftSmallint, TFieldType::ftMemo};
  ASSERT_EQ(table.FieldCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(table.Fields(i)->DataType(), types[i]) << table.Fields(i)->FieldName();
  int n = 0;
  // The dataset's default order must match the engine's primary order row for row; a record with
  // no memo must read as an empty string.
  for (table.First(); !table.Eof(); table.Next(), ++n) {
    const Row& row = rows.at(static_cast<std::size_t>(n));
    SCOPED_TRACE(row.id);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), row.id);
    EXPECT_EQ(table.FieldByName("LastName")->AsString(), row.last);
    EXPECT_EQ(table.FieldByName("City")->AsString(), row.city);
    EXPECT_EQ(table.FieldByName("Notes")->AsString(), row.memo);
  }
  EXPECT_EQ(n, SampleTableRecords);
}

}  // namespace
}  // namespace kavrin::utility
