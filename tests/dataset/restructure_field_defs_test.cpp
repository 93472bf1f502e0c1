/*
 * Checks that field and index definitions given through RestructureFieldDefs and IndexDefs, as a
 * generated unit writes them, rebuild a table the same, byte for byte, as a reference table the
 * engine creates directly. kColumns and kKeys describe that reference once. ReferenceFields and
 * ReferenceIndexes turn them into engine descriptors for CreateReference, and
 * AddReferenceDefinition feeds the same rows to the dataset's lists. Read reopens a table
 * read-only and collects its header and its field and index descriptors. FieldBytes and IndexBytes
 * encode these descriptors, so each comparison covers every stored byte, padding included.
 */
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <span>

#include "classlib/data/session.h"
#include "engine/data_file.h"
#include "engine/error_codes.h"
#include "engine/password_list.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"
#include "tests/dataset/dataset_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/index_scan_check.h"

namespace kavrin::dataset::testing {
namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;
using cl::TFieldType;
using runtime::Utf8ToDescriptorText;

// One field of the reference table: how the engine holds it, and the type and size a generated unit
// passes for it.
struct Column {
  // Stored field number, kept apart from the row's place, so a restructure has to map numbers to
  // places.
  std::int16_t number;
  const char* name;
  // Engine type and subtype as the descriptor holds them; the blob kinds share ftBlob and differ
  // only by subtype.
  std::uint8_t type;
  std::uint8_t subtype;
  // Stored size, nonzero here only for the string and byte types; decimals are nonzero only for
  // BCD.
  std::uint8_t size;
  std::uint8_t decimals;
  // Type and size argument a generated unit passes to Add; for BCD the argument is the decimals,
  // 2.
  TFieldType dataType;
  std::int32_t sizeArgument;
  bool required;
  // Validity texts in UTF-8, converted to descriptor text before they are stored; an empty text
  // means none.
  const char* defaultValue;
  const char* minimum;
  const char* maximum;
  const char* description;
};

// Every type a TFieldType names, numbered out of order, with texts Windows-1252 holds beyond ASCII.
const Column kColumns[] = {
    {40, "Kunde", en::ftString, 0, 30, 0, TFieldType::ftString, 30, true, "Müller", "Ärger", "Zürich",
     "Kundenname – Straße"},
    {3, "Geburtstag", en::ftDate, 0, 0, 0, TFieldType::ftDate, 0, false, "DATE", "", "", "Geburtsdatum"},
    {17, "Anhang", en::ftBlob, en::fstNone, 0, 0, TFieldType::ftParadoxOle, 0, false, "", "", "", ""},
    {5, "Notiz", en::ftBlob, en::fstMemo, 0, 0, TFieldType::ftMemo, 0, false, "", "", "", "Für den Außendienst"},
    {22, "Rohdaten", en::ftBlob, en::fstBinary, 0, 0, TFieldType::ftBlob, 0, false, "", "", "", ""},
    {8, "Brief", en::ftBlob, en::fstFormattedMemo, 0, 0, TFieldType::ftFmtMemo, 0, false, "", "", "", ""},
    {31, "Foto", en::ftBlob, en::fstGraphic, 0, 0, TFieldType::ftGraphic, 0, false, "", "", "", "Porträt"},
    {9, "Typisiert", en::ftBlob, en::fstTypedBinary, 0, 0, TFieldType::ftTypedBinary, 0, false, "", "", "", ""},
    {2, "Aktiv", en::ftBoolean, 0, 0, 0, TFieldType::ftBoolean, 0, false, "True", "", "", ""},
    {60, "Stufe", en::ftSmallInt, 0, 0, 0, TFieldType::ftSmallint, 0, false, "1", "-5", "100", "Rabattstufe"},
    {12, "Nummer", en::ftInteger, 0, 0, 0, TFieldType::ftInteger, 0, true, "", "1", "999999", ""},
    {1, "Lfd", en::ftInteger, en::fstAutoInc, 0, 0, TFieldType::ftAutoInc, 0, false, "", "", "", "laufend"},
    {14, "Gewicht", en::ftFloat, 0, 0, 0, TFieldType::ftFloat, 0, false, "", "0", "500", ""},
    {15, "Preis", en::ftFloat, en::fstMoney, 0, 0, TFieldType::ftCurrency, 0, false, "", "", "", "in €"},
    {16, "Betrag", en::ftBCD, 0, 0, 2, TFieldType::ftBCD, 2, false, "0", "", "99999", ""},
    {70, "Kennung", en::ftBytes, 0, 8, 0, TFieldType::ftBytes, 8, false, "", "", "", ""},
    {18, "Uhrzeit", en::ftTime, 0, 0, 0, TFieldType::ftTime, 0, false, "TIME", "", "", ""},
    {19, "Geändert", en::ftTimeStamp, 0, 0, 0, TFieldType::ftDateTime, 0, false, "NOW", "", "", "Zuletzt geändert"},
    {20, "Menge", en::ftWord, 0, 0, 0, TFieldType::ftWord, 0, false, "", "", "65535", ""},
    {21, "Prüfsumme", en::ftVarBytes, 0, 16, 0, TFieldType::ftVarBytes, 16, false, "", "", "", ""},
};

// An index as the engine holds it and as IndexDefs names it.
struct Key {
  const char* name;
  // Engine field numbers of the key in key order, taken from kColumns numbers and not from places.
  std::vector<std::int16_t> numbers;
  // The same key as IndexDefs names it, with fields separated by ';'.
  const char* fields;
  // Only the first entry has ixPrimary; ReferenceIndexes reads only the unique, case-insensitive
  // and descending bits.
  cl::TIndexOptions options;
};

// The first entry is the primary index and has no name; the others cover each option alone, no
// option, and all three together.
const Key kKeys[] = {
    {"", {40, 12}, "Kunde;Nummer", cl::ixPrimary | cl::ixDescending | cl::ixCaseInsensitive | cl::ixUnique},
    {"NachDatum", {3}, "Geburtstag", cl::ixUnique},
    {"BetragAb", {16, 60}, "Betrag;Stufe", cl::ixDescending},
    {"KundeKlein", {40}, "Kunde", cl::ixCaseInsensitive},
    {"Größe", {14}, "Gewicht", 0},
    {"KennungMenge", {70, 20}, "Kennung;Menge", cl::ixDescending | cl::ixCaseInsensitive | cl::ixUnique},
};

// Contains a character beyond ASCII, so the password also goes through the descriptor text
// conversion.
constexpr const char* kPassword = "Schlüssel";
constexpr const char* kDescription = "Kundenübersicht für Händler";
// Blob block size stored in the header, which ExpectSameHeader compares.
constexpr std::uint16_t kBlockSize = 1024;

// Builds one engine descriptor per kColumns row, in table order, through the fixture's Field
// helper, then sets decimals, required and the four texts, each converted by Utf8ToDescriptorText.
std::vector<en::TFieldDescriptor> ReferenceFields() {
  std::vector<en::TFieldDescriptor> fields;
  for (const Column& c : kColumns) {
    en::TFieldDescriptor field = Field(c.number, Utf8ToDescriptorText(c.name, "name"), c.type, c.size, c.subtype);
    field.Decimals = c.decimals;
    field.Required = c.required;
    field.Default = Utf8ToDescriptorText(c.defaultValue, "default");
    field.Minimum = Utf8ToDescriptorText(c.minimum, "minimum");
    field.Maximum = Utf8ToDescriptorText(c.maximum, "maximum");
    field.Description = Utf8ToDescriptorText(c.description, "description");
    fields.push_back(field);
  }
  return fields;
}

// Converts kKeys through Index, passing field numbers and the unique, case-insensitive and
// descending bits as booleans; ixPrimary is never passed, because the first index is the primary
// by its position.
std::vector<en::TIndexDescriptor> ReferenceIndexes() {
  std::vector<en::TIndexDescriptor> indexes;
  for (const Key& k : kKeys) {
    indexes.push_back(Index(Utf8ToDescriptorText(k.name, "index"), k.numbers, (k.options & cl::ixUnique) != 0,
                            (k.options & cl::ixCaseInsensitive) != 0, (k.options & cl::ixDescending) != 0));
  }
  return indexes;
}

// What the engine holds of a table: header, field descriptors in field order, index descriptors.
struct Definition {
  en::TDataFileHeader header;
  // Filled by place 1..FieldCount, so it is in stored field order.
  std::vector<en::TFieldDescriptor> fields;
  // Holds IndexCount()+1 entries, with entry 0 being the primary index.
  std::vector<en::TIndexDescriptor> indexes;
};

// Encodes value into a zero-filled array of exactly N bytes with the engine's encoder and returns
// it as a string, so EXPECT_EQ compares and prints every byte.
template <std::size_t N, class T, class Encode>
std::string Bytes(const T& value, Encode encode) {
  std::array<std::uint8_t, N> bytes{};
  encode(value, std::span<std::uint8_t, N>(bytes));
  return std::string(bytes.begin(), bytes.end());
}

std::string FieldBytes(const en::TFieldDescriptor& field) {
  return Bytes<en::FieldDescriptorSize>(field, en::EncodeFieldDescriptor);
}

std::string IndexBytes(const en::TIndexDescriptor& index) {
  // The cast is needed because Bytes takes its size as a std::size_t template argument.
  return Bytes<static_cast<std::size_t>(en::IndexDescriptorSize)>(index, en::EncodeIndexDescriptor);
}

class RestructureFieldDefsTest : public DataSetTest {
 protected:
  // Clears passwords this test gave the engine, for example through Session().AddPassword, so they
  // cannot open encrypted tables in the next test.
  void TearDown() override {
    en::TablePasswords().Clear();
    DataSetTest::TearDown();
  }

  // Path of the table's data file; the copy test shows that a table also has .IDX and .BLB files.
  std::string DataFileOf(const std::string& name) const { return PathOf(name + ".DAT"); }

  // Creates the reference table directly through the engine, exclusive and encrypted with
  // kPassword, with the block size and the description that the later header comparisons expect.
  void CreateReference(const std::string& name) {
    en::TDataFile file;
    file.SetExclusive(true);
    file.SetFileName(PathOf(name));
    file.CreateTable(true, Utf8ToDescriptorText(kPassword, "password"), ReferenceIndexes(), ReferenceFields(),
                     kBlockSize, Utf8ToDescriptorText(kDescription, "description"));
  }

  // kPassword is held in known while the file is open, so encrypted tables open without the
  // session; the file is read-only, so reading never changes what a test compares.
  Definition Read(const std::string& name) {
    const en::TTemporaryPassword known(Utf8ToDescriptorText(kPassword, "password"));
    en::TDataFile file;
    file.SetFileName(PathOf(name));
    file.SetReadOnly(true);
    file.Open();
    Definition definition{file.Header(), {}, {}};
    // Field places start at 1.
    for (std::uint16_t i = 1; i <= file.FieldCount(); ++i) {
      en::TFieldDescriptor field;
      file.FieldDefByIndex(i, field);
      definition.fields.push_back(field);
    }
    // Index 0 is the primary index, so the loop includes IndexCount.
    for (int n = 0; n <= file.IndexCount(); ++n) {
      definition.indexes.push_back(file.GetIndexDef(static_cast<std::uint8_t>(n)));
    }
    file.Close();
    return definition;
  }

  // The bytes of the data file from its field descriptors to the first record.
  std::string StoredDescriptors(const std::string& name) {
    // The field descriptors follow the header directly, one FieldDescriptorSize block per column,
    // and the substr takes exactly the 20 of them.
    return kavrin::testing::ReadWholeFile(DataFileOf(name))
        .substr(en::DataFileHeaderSize, std::size(kColumns) * en::FieldDescriptorSize);
  }

  // The RestructureFieldDefs and IndexDefs lines of a generated unit for the reference table.
  static void AddReferenceDefinition(TKAVRINTable& table) {
    // Both lists are cleared first, so a call after IndexDefs were filled for CreateTable replaces
    // entries instead of doubling them.
    table.RestructureFieldDefs().Clear();
    for (const Column& c : kColumns) {
      // The stored number goes last, so the restructure can match each line to its stored field.
      table.RestructureFieldDefs().Add(c.name, c.dataType, c.sizeArgument, c.required, c.defaultValue, c.minimum,
                                       c.maximum, c.description, c.number);
    }
    table.IndexDefs().Clear();
    for (const Key& k : kKeys) table.IndexDefs().Add(k.name, k.fields, k.options);
  }

  // Only these header members come from a definition, so only they are compared.
  static void ExpectSameHeader(const en::TDataFileHeader& actual, const en::TDataFileHeader& expected) {
    EXPECT_EQ(actual.Encrypted, expected.Encrypted);
    EXPECT_EQ(actual.Password, expected.Password);
    EXPECT_EQ(actual.Description, expected.Description);
    EXPECT_EQ(actual.BlobBlockSize, expected.BlobBlockSize);
    EXPECT_EQ(actual.RecordSize, expected.RecordSize);
    EXPECT_EQ(actual.FieldCount, expected.FieldCount);
    EXPECT_EQ(actual.BlobFieldCount, expected.BlobFieldCount);
  }
};

// Builds KOPIE as a generated unit does and expects it to equal the engine-built ORIGINAL, except
// that field numbers are renumbered by place.
TEST_F(RestructureFieldDefsTest, TheUnitsLinesRecreateTheTableDescriptorForDescriptor) {
  CreateReference("ORIGINAL");
  const Definition original = Read("ORIGINAL");
  // Guards that the reference really is encrypted with kPassword and uses kBlockSize, so the
  // header comparison below proves something.
  ASSERT_EQ(original.header.Password, Utf8ToDescriptorText(kPassword, "password"));
  ASSERT_EQ(original.header.BlobBlockSize, kBlockSize);

  // As the generated unit does it: FieldDefs and IndexDefs, CreateTable, then the restructure.
  auto table = Table("KOPIE");
  table->SetExclusive(true);
  // FieldDefs takes no numbers or texts; CreateTable yields a plain table, and the restructure
  // then gives it the full definition.
  for (const Column& c : kColumns) table->FieldDefs().Add(c.name, c.dataType, c.sizeArgument, c.required);
  for (const Key& k : kKeys) table->IndexDefs().Add(k.name, k.fields, k.options);
  table->CreateTable();
  AddReferenceDefinition(*table);
  // Encrypts with kPassword and sets the description and the block size; afterwards the dataset is
  // closed, as the next check requires.
  table->RestructureTable(true, kPassword, kDescription, kBlockSize);
  EXPECT_FALSE(table->Active());

  const Definition made = Read("KOPIE");
  ExpectSameHeader(made.header, original.header);
  // The engine's rebuild numbers fields by their places; everything else is the original's.
  std::map<std::int16_t, std::int16_t> placeOf;
  ASSERT_EQ(made.fields.size(), original.fields.size());
  for (std::size_t i = 0; i < original.fields.size(); ++i) {
    // original.fields follow kColumns order, because the reference was created in that order and
    // Read reads by place.
    SCOPED_TRACE(kColumns[i].name);
    en::TFieldDescriptor expected = original.fields[i];
    // Only FieldNumber is replaced, with i+1; every other byte must equal the reference's.
    expected.FieldNumber = static_cast<std::int16_t>(i + 1);
    placeOf[original.fields[i].FieldNumber] = expected.FieldNumber;
    EXPECT_EQ(FieldBytes(made.fields[i]), FieldBytes(expected));
  }
  ASSERT_EQ(made.indexes.size(), original.indexes.size());
  for (std::size_t n = 0; n < original.indexes.size(); ++n) {
    SCOPED_TRACE(kKeys[n].fields);
    en::TIndexDescriptor expected = original.indexes[n];
    // Unused key slots hold 0 and stay 0; at() throws on a number with no field. For example, the
    // primary key {40,12} becomes {1,11}.
    for (std::int16_t& number : expected.KeyFields) {
      if (number != 0) number = placeOf.at(number);
    }
    EXPECT_EQ(IndexBytes(made.indexes[n]), IndexBytes(expected));
  }
}

// Restructuring a copy of ORIGINAL with the definition it already has must keep every descriptor
// byte and every field number, even when the primary entry carries a name or lacks flags.
TEST_F(RestructureFieldDefsTest, TheSameDefinitionOnACopyLeavesEveryStoredByteAndNumber) {
  CreateReference("ORIGINAL");
  const Definition original = Read("ORIGINAL");
  const std::string originalBytes = StoredDescriptors("ORIGINAL");
  // The first index definition is the primary index whatever it says: a name or missing flags given
  // to it must not reach the engine's primary index.
  const struct {
    const char* copy;
    const char* primaryName;
    cl::TIndexOptions primaryOptions;
  } variants[] = {
      {"KOPIE", "", kKeys[0].options},
      {"KOPIE2", "Haupt", cl::ixDescending | cl::ixCaseInsensitive},
  };
  // KOPIE repeats the primary entry as written; KOPIE2 names it Haupt and leaves out ixPrimary and
  // ixUnique, and both must still store ORIGINAL's primary index.
  for (const auto& v : variants) {
    SCOPED_TRACE(v.copy);
    // All three table files are copied, so the copy opens with its index and blob data.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      std::filesystem::copy_file(PathOf(std::string("ORIGINAL") + extension), PathOf(std::string(v.copy) + extension));
    }
    // The copy is encrypted, so the session must know kPassword before the dataset opens it; the
    // Clear below removes it again for the next variant.
    cl::Session().AddPassword(kPassword);
    auto table = Table(v.copy);
    AddReferenceDefinition(*table);
    // Replaces AddReferenceDefinition's index list to put the variant's primary entry first,
    // followed by kKeys[1] onward.
    table->IndexDefs().Clear();
    table->IndexDefs().Add(v.primaryName, kKeys[0].fields, v.primaryOptions);
    for (std::size_t n = 1; n < std::size(kKeys); ++n) {
      table->IndexDefs().Add(kKeys[n].name, kKeys[n].fields, kKeys[n].options);
    }
    table->RestructureTable(true, kPassword, kDescription, kBlockSize);
    en::TablePasswords().Clear();

    // Unlike the test above, no renumbering is expected: on a table whose stored numbers are
    // already the given ones, the raw bytes, numbers included, must match.
    EXPECT_EQ(StoredDescriptors(v.copy), originalBytes);
    const Definition made = Read(v.copy);
    ExpectSameHeader(made.header, original.header);
    ASSERT_EQ(made.fields.size(), original.fields.size());
    for (std::size_t i = 0; i < original.fields.size(); ++i) {
      EXPECT_EQ(FieldBytes(made.fields[i]), FieldBytes(original.fields[i])) << kColumns[i].name;
    }
    ASSERT_EQ(made.indexes.size(), original.indexes.size());
    for (std::size_t n = 0; n < original.indexes.size(); ++n) {
      EXPECT_EQ(IndexBytes(made.indexes[n]), IndexBytes(original.indexes[n])) << kKeys[n].fields;
    }
  }
}

// Add converts each classlib row to an engine descriptor and returns a reference to the stored
// element.
TEST_F(RestructureFieldDefsTest, AddStoresTheTypesSizesAndTextsOfTheEngine) {
  auto table = Table("LISTE");
  TRestructureFieldDefs& defs = table->RestructureFieldDefs();
  const std::vector<en::TFieldDescriptor> reference = ReferenceFields();
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    const Column& c = kColumns[i];
    SCOPED_TRACE(c.name);
    const en::TFieldDescriptor& added = defs.Add(c.name, c.dataType, c.sizeArgument, c.required, c.defaultValue,
                                                 c.minimum, c.maximum, c.description, c.number);
    // The returned reference is the list's own i-th element, not a copy.
    EXPECT_EQ(&added, &defs[static_cast<int>(i)]);
    EXPECT_EQ(added.FieldNumber, c.number);
    EXPECT_EQ(added.Name, reference[i].Name);
    EXPECT_EQ(added.Type, c.type);
    EXPECT_EQ(added.Subtype, c.subtype);
    // Other types' sizes are the engine's to set.
    if (c.type == en::ftBCD) {
      // For BCD the size argument 2 is the decimals, so Decimals is checked and Size is not.
      EXPECT_EQ(added.Decimals, c.decimals);
    } else if (c.type == en::ftString || c.type == en::ftBytes || c.type == en::ftVarBytes) {
      // Only these types take Size from the argument, for example Kunde 30, Kennung 8 and
      // Prüfsumme 16.
      EXPECT_EQ(added.Size, c.size);
    }
    EXPECT_EQ(added.Required, c.required);
    // The texts must equal the ReferenceFields conversion, so both paths map UTF-8 the same way.
    EXPECT_EQ(added.Default, reference[i].Default);
    EXPECT_EQ(added.Minimum, reference[i].Minimum);
    EXPECT_EQ(added.Maximum, reference[i].Maximum);
    EXPECT_EQ(added.Description, reference[i].Description);
  }
  EXPECT_EQ(defs.Count(), static_cast<int>(std::size(kColumns)));
  // Names match regardless of case, even for Ä, and the result is the 0-based place; Geändert is
  // the 18th column.
  EXPECT_EQ(defs.IndexOf("GEÄNDERT"), 17);
  EXPECT_EQ(defs.IndexOf("Fehlt"), -1);
  // A dBase OLE field has the same engine type as a Paradox one.
  EXPECT_EQ(defs.Add("Ole", TFieldType::ftDBaseOle, 0, false, "", "", "", "", 99).Subtype, en::fstNone);

  // Texts longer than a descriptor holds are cut at its length, in characters.
  const std::string longText(60, 'x');
  // The 60-character texts are cut to exactly ValidityTextLength. The description is 49 y, a
  // two-byte UTF-8 é and z: counting characters, the cut keeps é as one stored byte and drops z,
  // so a description holds 50 characters.
  const en::TFieldDescriptor& cut =
      defs.Add("Lang", TFieldType::ftString, 60, false, longText, longText, longText, std::string(49, 'y') + "éz", 98);
  EXPECT_EQ(cut.Default.size(), en::ValidityTextLength);
  EXPECT_EQ(cut.Minimum.size(), en::ValidityTextLength);
  EXPECT_EQ(cut.Description, std::string(49, 'y') + "\xE9");

  // Clear empties the list.
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
}

// Each refused Add raises a database error and leaves the list holding only Kunde, number 3.
TEST_F(RestructureFieldDefsTest, AddRefusesWhatNoFieldCanBeAndKeepsTheList) {
  struct Case {
    const char* what;
    std::string name;
    TFieldType type;
    std::int32_t size;
    std::int32_t number;
    std::string message;
  };
  // Because Kunde has number 3, 3 is a duplicate number and KUNDE a duplicate name, so names
  // compare without case. 32768 does not fit the 16-bit FieldNumber. A string is refused at size 0
  // and at 246 but accepted elsewhere at 20, 30 and 60, and a date takes no size.
  const Case cases[] = {
      {"number given twice", "Zwei", TFieldType::ftInteger, 0, 3, "Duplicate field number 3"},
      {"name given twice", "KUNDE", TFieldType::ftInteger, 0, 4, "Duplicate field name 'KUNDE'"},
      {"no name", "", TFieldType::ftInteger, 0, 4, "Field name missing"},
      {"number 0", "Null", TFieldType::ftInteger, 0, 0, "Invalid field number 0"},
      {"number beyond 16 bits", "Gross", TFieldType::ftInteger, 0, 32768, "Invalid field number 32768"},
      {"negative number", "Minus", TFieldType::ftInteger, 0, -1, "Invalid field number -1"},
      {"no type", "Typlos", TFieldType::ftUnknown, 0, 4, "Field 'Typlos' is of an unknown type"},
      {"string without size", "Leer", TFieldType::ftString, 0, 4, "Invalid field size"},
      {"string too long", "Riesig", TFieldType::ftString, 246, 4, "Invalid field size"},
      {"size for a date", "Datum", TFieldType::ftDate, 4, 4, "Invalid field size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table per case, so every case starts from the same one-field list.
    auto table = Table("LISTE");
    TRestructureFieldDefs& defs = table->RestructureFieldDefs();
    defs.Add("Kunde", TFieldType::ftString, 20, false, "", "", "", "", 3);
    // Compares the message of the database error that the refused call raises.
    EXPECT_EQ(DatabaseMessageOf([&] { defs.Add(c.name, c.type, c.size, false, "", "", "", "", c.number); }), c.message);
    ASSERT_EQ(defs.Count(), 1);
    EXPECT_EQ(defs[0].FieldNumber, 3);
  }

  // A text Windows-1252 cannot hold is refused, never stored with a stand-in.
  auto table = Table("LISTE");
  TRestructureFieldDefs& defs = table->RestructureFieldDefs();
  // Each lambda puts this text into one slot: name, default, minimum, maximum, description.
  const std::string omega = "\xCE\xA9";
  const std::function<void()> refused[] = {
      [&] { defs.Add("Kunde" + omega, TFieldType::ftString, 20, false, "", "", "", "", 1); },
      [&] { defs.Add("Kunde", TFieldType::ftString, 20, false, omega, "", "", "", 1); },
      [&] { defs.Add("Kunde", TFieldType::ftString, 20, false, "", omega, "", "", 1); },
      [&] { defs.Add("Kunde", TFieldType::ftString, 20, false, "", "", omega, "", 1); },
      [&] { defs.Add("Kunde", TFieldType::ftString, 20, false, "", "", "", omega, 1); },
  };
  // A conversion failure raises runtime::EConvertError instead of a database error, and nothing is
  // added.
  for (const auto& add : refused) EXPECT_THROW(add(), runtime::EConvertError);
  EXPECT_EQ(defs.Count(), 0);
}

// Adds a four-field accounts table with records to restructure; AddAccounts gives the new
// definition, which widens Name and adds Ort.
class RestructureTableTest : public RestructureFieldDefsTest {
 protected:
  // Konto holds n*3, so its values run from 3 to 120.
  static constexpr int kRecords = 40;

  // Konto (7, primary), Name string 12 (3) with a case-insensitive index, Saldo float (9), Notiz memo (4).
  void CreateAccounts() {
    // Field numbers are out of place order (7, 3, 9, 4), so matching by place instead of by number
    // would move data into the wrong fields.
    Create("KONTEN",
           {Field(7, "Konto", en::ftInteger), Field(3, "Name", en::ftString, 12), Field(9, "Saldo", en::ftFloat),
            Field(4, "Notiz", en::ftBlob, 0, en::fstMemo)},
           {Index("", {7}, true), Index("NachName", {3}, false, true)});
    auto table = Table("KONTEN");
    table->Open();
    for (int n = 1; n <= kRecords; ++n) {
      table->Append();
      table->FieldByName("Konto")->SetAsInteger(n * 3);
      // Odd n get a capitalised name with ö and even n a lower-case one, so the case-insensitive
      // NachName index sees mixed case.
      table->FieldByName("Name")->SetAsString(n % 2 ? "Jörg " + std::to_string(n) : "anna " + std::to_string(n));
      // Saldo rises with n from -18.5 (n=1) to 40 (n=40) without ties, so the descending NachSaldo
      // visits n from 40 down to 1.
      table->FieldByName("Saldo")->SetAsFloat(n * 1.5 - 20);
      table->FieldByName("Notiz")->SetAsString("Notiz zu " + std::to_string(n));
      table->Post();
    }
    table->Close();
  }

  // The accounts' lines of a generated unit, with the stored numbers, and one change of the caller's.
  static void AddAccounts(TKAVRINTable& table, bool withNotes) {
    TRestructureFieldDefs& defs = table.RestructureFieldDefs();
    defs.Clear();
    // Number 7 keeps Konto's data; Required and the description are new.
    defs.Add("Konto", TFieldType::ftInteger, 0, true, "", "", "", "Kontonummer", 7);
    // Name is widened from 12 to 20.
    defs.Add("Name", TFieldType::ftString, 20, false, "", "", "", "", 3);
    // Number 11 is not stored, so Ort is a new field, and existing records get its default Bonn,
    // as the first test checks.
    defs.Add("Ort", TFieldType::ftString, 10, false, "Bonn", "", "", "", 11);
    // Adds the range -1000..1000; every stored Saldo lies inside it.
    defs.Add("Saldo", TFieldType::ftFloat, 0, false, "", "-1000", "1000", "", 9);
    // Without notes, stored field 4 has no line and is dropped, which raises OnDataLost.
    if (withNotes) defs.Add("Notiz", TFieldType::ftMemo, 0, false, "", "", "", "", 4);
    table.IndexDefs().Clear();
    table.IndexDefs().Add("", "Konto", cl::ixPrimary | cl::ixUnique);
    table.IndexDefs().Add("NachName", "Name", cl::ixCaseInsensitive);
    // A new secondary index; the lower-case 'name' still finds Name.
    table.IndexDefs().Add("NachSaldo", "Saldo;name", cl::ixDescending);
  }
};

// A restructure without data loss: progress reaches 100, OnDataLost is never asked, each index
// agrees with a scan, and records keep their values by field number.
TEST_F(RestructureTableTest, RecordsFollowTheirFieldNumbersAndEveryIndexEqualsAScan) {
  CreateAccounts();
  auto table = Table("KONTEN");
  std::vector<std::int32_t> progress;
  // The sender is the dataset, seen as a TTable pointer.
  table->OnRestructureProgress = [&](void* sender, std::int32_t, std::int32_t percent) {
    EXPECT_EQ(sender, static_cast<TTable*>(table.get()));
    progress.push_back(percent);
  };
  int asked = 0;
  table->OnDataLost = [&](void*, en::TDataLossCause, bool&, bool&) { ++asked; };
  AddAccounts(*table, true);
  // Not encrypted, with description Konten and block size 512.
  table->RestructureTable(false, "", "Konten", 512);
  EXPECT_EQ(asked, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  {
    en::TDataFile file;
    file.SetFileName(PathOf("KONTEN"));
    file.Open();
    // The four stored fields plus Ort.
    ASSERT_EQ(file.FieldCount(), 5);
    // IndexCount counts only secondary indexes, NachName and NachSaldo, with NachSaldo at 2.
    EXPECT_EQ(file.IndexCount(), 2);
    EXPECT_EQ(file.GetIndexDef(2).Name, "NachSaldo");
    EXPECT_EQ(file.GetIndexDef(2).Descending, 1);
    std::int32_t live = 0;
    // An empty list means no index disagreed with a full scan; live must count all 40 records.
    EXPECT_EQ(kavrin::testing::IndexesAgainstScan(file, live), std::vector<std::string>{});
    EXPECT_EQ(live, kRecords);
    file.Close();
  }

  // NachSaldo descends on Saldo, so the walk below runs n from 40 down to 1.
  table->SetIndexName("NachSaldo");
  table->Open();
  EXPECT_EQ(table->Description(), "Konten");
  ASSERT_EQ(table->RecordCount(), kRecords);
  // The size follows the new definition, 20, and not the stored 12.
  EXPECT_EQ(table->FieldByName("Name")->Size(), 20);
  table->First();
  for (int n = kRecords; n >= 1; --n) {
    SCOPED_TRACE(n);
    ASSERT_FALSE(table->Eof());
    EXPECT_EQ(table->FieldByName("Konto")->AsInteger(), n * 3);
    EXPECT_EQ(table->FieldByName("Name")->AsString(), (n % 2 ? "Jörg " : "anna ") + std::to_string(n));
    EXPECT_DOUBLE_EQ(table->FieldByName("Saldo")->AsFloat(), n * 1.5 - 20);
    EXPECT_EQ(table->FieldByName("Notiz")->AsString(), "Notiz zu " + std::to_string(n));
    EXPECT_EQ(table->FieldByName("Ort")->AsString(), "Bonn");
    table->Next();
  }
  table->Close();
}

// Dropping Notiz asks OnDataLost once, with FieldDropped; setting continueRestructure to false
// stops the restructure before the file changes.
TEST_F(RestructureTableTest, ADroppedFieldIsAskedThroughTheTablesEventAndNoStopsIt) {
  CreateAccounts();
  const std::string before = kavrin::testing::ReadWholeFile(DataFileOf("KONTEN"));
  auto table = Table("KONTEN");
  std::vector<en::TDataLossCause> causes;
  table->OnDataLost = [&](void*, en::TDataLossCause cause, bool& continueRestructure, bool&) {
    causes.push_back(cause);
    continueRestructure = false;
  };
  AddAccounts(*table, false);
  table->RestructureTable(false, "", "", 512);
  EXPECT_EQ(causes, std::vector<en::TDataLossCause>{en::TDataLossCause::FieldDropped});
  // The whole data file must be byte-identical, not just its definitions.
  EXPECT_EQ(kavrin::testing::ReadWholeFile(DataFileOf("KONTEN")), before);
}

TEST_F(RestructureTableTest, RefusalsLeaveTheTableAsItWas) {
  CreateAccounts();
  const std::string before = kavrin::testing::ReadWholeFile(DataFileOf("KONTEN"));
  struct Case {
    const char* what;
    std::function<void(TKAVRINTable&)> prepare;
    std::string message;
  };
  // Each case is refused before the file changes: an open dataset, a key field missing from
  // RestructureFieldDefs, an empty definition list, or no table name.
  const Case cases[] = {
      {"open table", [](TKAVRINTable& t) { t.Open(); }, "Cannot perform this operation on an open dataset"},
      {"unknown key field", [](TKAVRINTable& t) { t.IndexDefs().Add("Falsch", "Name;Gibtsnicht", 0); },
       "Field 'Gibtsnicht' not found"},
      {"empty list", [](TKAVRINTable& t) { t.RestructureFieldDefs().Clear(); },
       "Table 'KONTEN' has no field definitions"},
      {"no table name", [](TKAVRINTable& t) { t.SetTableName(""); }, "Missing TableName property"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = Table("KONTEN");
    AddAccounts(*table, true);
    c.prepare(*table);
    EXPECT_EQ(DatabaseMessageOf([&] { table->RestructureTable(false, "", "", 512); }), c.message);
    // The definition list survives a refusal, except in the case that emptied it.
    EXPECT_EQ(table->RestructureFieldDefs().Count(), c.what == std::string("empty list") ? 0 : 5);
    // Closes the dataset the first case opened before the file is read.
    table->Close();
    EXPECT_EQ(kavrin::testing::ReadWholeFile(DataFileOf("KONTEN")), before);
  }

  // The engine's own refusals arrive as its errors: an empty password for an encrypted table, a block
  // size below the engine's least, a table another cursor holds.
  auto table = Table("KONTEN");
  AddAccounts(*table, true);
  // The password here is two spaces and is refused with InvalidPassword.
  EXPECT_EQ(EngineCodeOf([&] { table->RestructureTable(true, "  ", "", 512); }), en::ec::InvalidPassword);
  EXPECT_EQ(EngineCodeOf([&] { table->RestructureTable(false, "", "", 32); }), en::ec::BlobFieldsOrBlockSize);
  auto holder = Table("KONTEN");
  holder->Open();
  // Only a positive engine code is required here, not a particular one.
  EXPECT_GT(EngineCodeOf([&] { table->RestructureTable(false, "", "", 512); }), 0);
  holder->Close();
  // After all three engine refusals, the data file is still unchanged.
  EXPECT_EQ(kavrin::testing::ReadWholeFile(DataFileOf("KONTEN")), before);
}

// An encrypted table the session cannot open raises OnPassword. Declining ends in an engine error;
// adding the password and continuing lets the restructure finish.
TEST_F(RestructureTableTest, AnEncryptedTableIsOpenedWithTheSessionsPassword) {
  CreateReference("ORIGINAL");
  const std::string before = kavrin::testing::ReadWholeFile(DataFileOf("ORIGINAL"));
  auto table = Table("ORIGINAL");
  AddReferenceDefinition(*table);
  int asked = 0;
  // The session holds no password for ORIGINAL here, so opening it asks OnPassword once.
  cl::Session().OnPassword = [&](cl::TSession&, bool& continueOpen) {
    ++asked;
    continueOpen = false;
  };
  // The kPassword argument is the password the table gets, and it does not open the table.
  EXPECT_GT(EngineCodeOf([&] { table->RestructureTable(true, kPassword, "Neu", kBlockSize); }), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(kavrin::testing::ReadWholeFile(DataFileOf("ORIGINAL")), before);

  cl::Session().OnPassword = [&](cl::TSession& session, bool& continueOpen) {
    ++asked;
    session.AddPassword(kPassword);
    continueOpen = true;
  };
  table->RestructureTable(true, kPassword, "Neu", kBlockSize);
  EXPECT_EQ(asked, 2);
  // The handler captures locals by reference, so it must not outlive the test.
  cl::Session().OnPassword = nullptr;
  // The new description Neu shows that the restructure went through.
  EXPECT_EQ(Read("ORIGINAL").header.Description, "Neu");
}

}  // namespace
}  // namespace kavrin::dataset::testing
