/*
 * Tests opening tables through the dataset layer. Every engine field type should map to a field
 * class, data type and size, and a value should survive a post, close and reopen. Index
 * definitions should turn field numbers into names, and the session's password handler should
 * decide whether an encrypted open goes on. A failed open should leave no handle, fields or
 * temporary database behind. Other tests cover cursor settings applied only by the exact table
 * class, read-only status after open, cached lookup cursors, how a database finds its directory, a
 * table whose two fields share a number, and reads that leave the files unchanged.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <typeinfo>

#include "classlib/data/desc_images.h"
#include "classlib/data/numeric_fields.h"
#include "classlib/data/other_fields.h"
#include "classlib/data/session.h"
#include "classlib/data/string_field.h"
#include "classlib/data/string_list.h"
#include "dataset/query.h"
#include "engine/data_file.h"
#include "engine/data_file_format.h"
#include "engine/error_codes.h"
#include "tests/dataset/dataset_fixture.h"
#include "tests/helpers/file_contents.h"

namespace kavrin::dataset::testing {
namespace {

using classlib::TFieldType;
namespace en = kavrin::engine;

// One row of the type table: the engine type, subtype and size given to the descriptor, then the
// field class, data type and defined size the opened dataset must report, and a value to write and
// read back.
struct TypeCase {
  std::uint8_t type;
  std::uint8_t subtype;
  std::uint8_t size;
  const std::type_info& fieldClass;
  TFieldType dataType;
  // Zero for fixed-size types; for strings, bytes and var bytes it is the descriptor size, and for
  // BCD it equals the Decimals set on the descriptor.
  std::int32_t definedSize;
  const char* value;  // set as text and read back; null for no round trip here
  const char* expected;
};

class TableOpenTest : public DataSetTest {};

TEST_F(TableOpenTest, EveryEngineTypeGivesItsFieldClassTypeSizeAndValue) {
  const TypeCase cases[] = {
      {en::ftString, 0, 12, typeid(classlib::TStringField), TFieldType::ftString, 12, "Hello", "Hello"},
      {en::ftDate, 0, 0, typeid(classlib::TDateField), TFieldType::ftDate, 0, "2/29/2024", "2/29/2024"},
      {en::ftBlob, en::fstMemo, 0, typeid(classlib::TMemoField), TFieldType::ftMemo, 0, "Grüße, memo", "Grüße, memo"},
      {en::ftBlob, en::fstBinary, 0, typeid(classlib::TBlobField), TFieldType::ftBlob, 0, "\xFF\x80 bin",
       "\xFF\x80 bin"},
      {en::ftBlob, en::fstFormattedMemo, 0, typeid(classlib::TBlobField), TFieldType::ftFmtMemo, 0, nullptr, nullptr},
      {en::ftBlob, en::fstOLE, 0, typeid(classlib::TBlobField), TFieldType::ftBlob, 0, nullptr, nullptr},
      {en::ftBlob, en::fstGraphic, 0, typeid(classlib::TGraphicField), TFieldType::ftGraphic, 0, "BM picture",
       "BM picture"},
      {en::ftBlob, en::fstTypedBinary, 0, typeid(classlib::TBlobField), TFieldType::ftTypedBinary, 0, nullptr, nullptr},
      {en::ftBoolean, 0, 0, typeid(classlib::TBooleanField), TFieldType::ftBoolean, 0, "False", "False"},
      {en::ftSmallInt, 0, 0, typeid(classlib::TSmallintField), TFieldType::ftSmallint, 0, "-32768", "-32768"},
      {en::ftInteger, 0, 0, typeid(classlib::TIntegerField), TFieldType::ftInteger, 0, "2147483647", "2147483647"},
      {en::ftInteger, en::fstAutoInc, 0, typeid(classlib::TAutoIncField), TFieldType::ftAutoInc, 0, nullptr, nullptr},
      {en::ftFloat, 0, 0, typeid(classlib::TFloatField), TFieldType::ftFloat, 0, "-1.25", "-1.25"},
      {en::ftFloat, en::fstMoney, 0, typeid(classlib::TCurrencyField), TFieldType::ftCurrency, 0, "12.5", "12.5"},
      {en::ftBCD, 0, 0, typeid(classlib::TBCDField), TFieldType::ftBCD, 2, "-123.45", "-123.45"},
      {en::ftBytes, 0, 4, typeid(classlib::TBytesField), TFieldType::ftBytes, 4, "ab\x01z", "ab\x01z"},
      {en::ftTime, 0, 0, typeid(classlib::TTimeField), TFieldType::ftTime, 0, "1:02:03 PM", "1:02:03 PM"},
      {en::ftTimeStamp, 0, 0, typeid(classlib::TDateTimeField), TFieldType::ftDateTime, 0, "3/4/1999 5:06:07 AM",
       "3/4/1999 5:06:07 AM"},
      {en::ftWord, 0, 0, typeid(classlib::TWordField), TFieldType::ftWord, 0, "65535", "65535"},
      {en::ftVarBytes, 0, 10, typeid(classlib::TVarBytesField), TFieldType::ftVarBytes, 10, "xyz", "xyz"},
  };
  // Field number 1 is the integer key of the primary index, so case i gets field number i + 2 and
  // dataset field index i + 1.
  std::vector<en::TFieldDescriptor> fields{Field(1, "Key", en::ftInteger)};
  std::int16_t number = 2;
  for (const TypeCase& c : cases) {
    // Names follow the numbers, so the twelfth case, the AutoInc at index 11, becomes field 13 and
    // is read back as F13.
    fields.push_back(Field(number, "F" + std::to_string(number), c.type, c.size, c.subtype));
    // The BCD field takes its scale from Decimals, which the expected defined size of 2 matches.
    if (c.type == en::ftBCD) fields.back().Decimals = 2;
    ++number;
  }
  // These two types come after every case, so leaving them without fields does not shift the case
  // fields' indexes.
  fields.push_back(Field(number++, "Long", en::ftLongWord));
  fields.push_back(Field(number++, "Ext", en::ftFloat10));
  // The unnamed index on field 1 is the primary index, as the index-definition test checks for the
  // same arguments.
  Create("TYPES", fields, {Index("", {1}, true)});

  auto table = Table("TYPES");
  table->Open();
  // Only the key and one field per case: the long word and extended float fields get no field.
  ASSERT_EQ(table->FieldCount(), static_cast<int>(std::size(cases)) + 1);  // no field for types 13 and 14
  EXPECT_EQ(table->FindField("Long"), nullptr);
  EXPECT_EQ(table->FindField("Ext"), nullptr);
  // They are absent from the definitions too, not only from the field list.
  EXPECT_EQ(table->FieldDefs().IndexOf("Long"), -1);
  // Rows whose value is null, such as formatted memo, OLE, typed binary and AutoInc, are left
  // unset.
  table->Insert();
  table->FieldByName("Key")->SetAsInteger(1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    classlib::TField* field = table->Fields(static_cast<int>(i) + 1);
    if (cases[i].value) field->SetAsString(cases[i].value);
  }
  table->Post();
  // Closing and reopening makes the checks read the field classes and stored values from the
  // reopened table.
  table->Close();
  table->Open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TypeCase& c = cases[i];
    classlib::TField* field = table->Fields(static_cast<int>(i) + 1);
    SCOPED_TRACE(field->FieldName());
    // typeid compares the exact dynamic class, so the memo row passes only with a TMemoField, not
    // merely some other TBlobField.
    EXPECT_EQ(typeid(*field), c.fieldClass);
    EXPECT_EQ(field->DataType(), c.dataType);
    EXPECT_EQ(field->Size(), c.definedSize);
    // Definition indexes match field indexes because both start with the key and neither holds the
    // two unmapped fields.
    EXPECT_EQ(table->FieldDefs()[static_cast<int>(i) + 1].Size(), c.definedSize);
    if (c.value) {
      EXPECT_EQ(field->AsString(), c.expected);
    }
  }
  // The single record's AutoInc reads 1.
  EXPECT_EQ(table->FieldByName("F13")->AsInteger(), 1);  // the AutoInc is the record's unique id
}

TEST_F(TableOpenTest, IndexDefinitionsNameKeyFieldsByFieldNumber) {
  // Field numbers 10, 20 and 30 are not positions, so an index on {30, 20} must come back as
  // "City;Name". The fourth Index argument gives the case-insensitive option and the fifth gives
  // the descending one.
  Create(
      "NUMBERED",
      {Field(10, "Code", en::ftInteger), Field(20, "Name", en::ftString, 10), Field(30, "City", en::ftString, 10)},
      {Index("", {10}, true), Index("ByCityName", {30, 20}, false, true), Index("ByName", {20}, false, false, true)});
  auto table = Table("NUMBERED");
  table->IndexDefs().Update();  // from a temporary cursor, the table closed
  ASSERT_EQ(table->IndexDefs().Count(), 3);
  // The primary index keeps its empty name.
  EXPECT_EQ(table->IndexDefs()[0].Name(), "");
  EXPECT_EQ(table->IndexDefs()[0].Fields(), "Code");
  EXPECT_EQ(table->IndexDefs()[0].Options(), classlib::ixPrimary | classlib::ixUnique);
  EXPECT_EQ(table->IndexDefs()[1].Fields(), "City;Name");
  EXPECT_EQ(table->IndexDefs()[1].Options(), classlib::ixCaseInsensitive);
  EXPECT_EQ(table->IndexDefs()[2].Fields(), "Name");
  EXPECT_EQ(table->IndexDefs()[2].Options(), classlib::ixDescending);
  EXPECT_FALSE(table->Active());

  // Set while closed and in lower case; on open it selects ByCityName, whose first field is City,
  // and the text is kept as given.
  table->SetIndexFieldNames("city");
  table->Open();
  EXPECT_EQ(table->Handle()->ActiveIndexName(), "ByCityName");
  EXPECT_EQ(table->IndexFieldNames(), "city");
  classlib::TStringList names;
  // Only named indexes are listed, so the unnamed primary index is left out.
  table->GetIndexNames(names);
  EXPECT_EQ(names.Text(), "ByCityName\r\nByName\r\n");
  // IsIndexField follows the active index, which here holds City and Name but not Code.
  EXPECT_TRUE(table->FieldByName("City")->IsIndexField());
  EXPECT_FALSE(table->FieldByName("Code")->IsIndexField());

  // Changing the index of an open table keeps the current record; a bad name changes nothing.
  for (int code = 1; code <= 3; ++code) {
    // Code 1 gets name B and city Y, code 2 gets C and X, and code 3 gets D and W. By city, code 3
    // comes first; by descending name, code 3 comes first again.
    table->Append();
    table->FieldByName("Code")->SetAsInteger(code);
    table->FieldByName("Name")->SetAsString(std::string(1, static_cast<char>('A' + code)));
    table->FieldByName("City")->SetAsString(std::string(1, static_cast<char>('Z' - code)));
    table->Post();
  }
  table->First();
  ASSERT_EQ(table->FieldByName("Code")->AsInteger(), 3);  // by city: W, X, Y
  // The unknown name raises the engine's invalid index code but leaves the table open on the same
  // record.
  EXPECT_EQ(EngineCodeOf([&] { table->SetIndexName("NoSuchIndex"); }), en::ec::InvalidIndexName);
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 3);
  // Switching keeps code 3 current, and in the descending ByName order the next record after D is
  // C, which is code 2.
  table->SetIndexName("ByName");  // descending: D, C, B
  EXPECT_EQ(table->Handle()->ActiveIndexName(), "ByName");
  EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 3);
  EXPECT_EQ(table->KeyFieldCount(), 1);
  table->Next();
  EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 2);
}

TEST_F(TableOpenTest, TheSessionAnswersTheEnginesPasswordQuestion) {
  // Creates an encrypted table whose password is "hush"; the dataset never supplies it, so opening
  // it needs the session.
  engine::testing::CreateTableAt(PathOf("SECRET"), {Field(1, "ID", en::ftInteger)}, {Index("", {1}, true)}, false,
                                 "hush");
  auto table = Table("SECRET");
  int asked = 0;
  // Called once per open that lacks the password. Clearing continueOpen stops the open, which then
  // fails with PasswordRequired.
  classlib::Session().OnPassword = [&](classlib::TSession& session, bool& continueOpen) {
    ++asked;
    session.AddPassword("");  // changes nothing
    continueOpen = false;
  };
  EXPECT_EQ(EngineCodeOf([&] { table->Open(); }), en::ec::PasswordRequired);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(table->Active());
  // This handler adds the right password and lets the open go on, so one more call is enough to
  // open the table.
  classlib::Session().OnPassword = [&](classlib::TSession& session, bool& continueOpen) {
    ++asked;
    session.AddPassword("hush");
    continueOpen = true;
  };
  table->Open();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(table->Encrypted());
  // Passwords live in the process-wide session, so they are removed here rather than left in place
  // for other tests.
  classlib::Session().RemoveAllPasswords();
}

TEST_F(TableOpenTest, DefinitionsOfNamesTypesAndIndexes) {
  // The engine itself refuses names that differ only in case; a damaged or foreign table may hold them.
  classlib::TFieldDefs defs;
  // The second argument becomes Required and the third becomes FieldNo. A name that clashes with
  // an earlier one, ignoring case, gets a suffix equal to the count of definitions before it,
  // giving NAME_1 and then Name_2.
  defs.AddFieldDesc(classlib::FieldDescImage::FromDescriptor(Field(1, "Name", en::ftString, 5)), false, 1);
  defs.AddFieldDesc(classlib::FieldDescImage::FromDescriptor(Field(2, "NAME", en::ftInteger)), true, 2);
  defs.AddFieldDesc(classlib::FieldDescImage::FromDescriptor(Field(3, "Name", en::ftInteger)), false, 3);
  // A type the dataset does not map adds no definition, which leaves three.
  defs.AddFieldDesc(classlib::FieldDescImage::FromDescriptor(Field(4, "Odd", 16)), false, 4);
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs[0].Name(), "Name");
  EXPECT_EQ(defs[1].Name(), "NAME_1");
  EXPECT_TRUE(defs[1].Required());
  EXPECT_EQ(defs[2].Name(), "Name_2");
  EXPECT_EQ(defs[2].FieldNo(), 3);

  // The OLE blob subtype must give an ftBlob definition.
  Create("NAMES", {Field(1, "Name", en::ftString, 5), Field(2, "Ole", en::ftBlob, 0, en::fstOLE)},
         {Index("", {1}, true)});
  auto table = Table("NAMES");
  // Reads the definitions without any call to Open.
  table->FieldDefs().Update();
  ASSERT_EQ(table->FieldDefs().Count(), 2);
  EXPECT_EQ(table->FieldDefs()[1].DataType(), TFieldType::ftBlob);
  classlib::TStringList names;
  table->GetIndexNames(names);
  EXPECT_EQ(names.Count(), 0);  // only the primary index
}

TEST_F(TableOpenTest, FailedOpensLeaveTheDatasetClosed) {
  CreatePeople("PEOPLE", 1);
  struct Case {
    const char* what;
    std::function<std::unique_ptr<classlib::TDataSet>()> make;
    int code;
    const char* message;
  };
  // A code of -2 means any positive engine code, since the missing table's exact code is not
  // fixed. A case with a message expects a database error text instead of an engine code.
  const Case cases[] = {
      {"missing table", [&] { return Table("NOSUCH"); }, -2, nullptr},
      {"bad index name",
       [&] {
         auto t = Table("PEOPLE");
         t->SetIndexName("NoIndex");
         return t;
       },
       en::ec::InvalidIndexName, nullptr},
      {"no index for fields",
       [&] {
         auto t = Table("PEOPLE");
         t->SetIndexFieldNames("Name");
         return t;
       },
       0, "Table 'PEOPLE' has no index for fields 'Name'"},
      {"empty table name", [&] { return Table(""); }, 0, "Missing TableName property"},
      {"query", [&] { return std::make_unique<TQuery>(); }, 0, "Error creating cursor handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<classlib::TDataSet> dataSet = c.make();
    if (c.message) {
      EXPECT_EQ(DatabaseMessageOf([&] { dataSet->Open(); }), c.message);
    } else {
      const int code = EngineCodeOf([&] { dataSet->Open(); });
      // The missing table's code only needs to be positive.
      if (c.code == -2) {
        EXPECT_GT(code, 0);
      } else {
        EXPECT_EQ(code, c.code);
      }
    }
    EXPECT_FALSE(dataSet->Active());
    // A failed open keeps no cursor handle and creates no fields.
    EXPECT_EQ(dataSet->Handle(), nullptr);
    EXPECT_EQ(dataSet->FieldCount(), 0);
    // The temporary database went with the failed open.
    EXPECT_EQ(classlib::Session().DatabaseCount(), 0);
  }
}

// An empty subclass, used to show that the cursor settings reach the handle only when the object's
// class is exactly TKAVRINTable.
class DerivedTable : public TKAVRINTable {};

TEST_F(TableOpenTest, OnlyTheExactComponentClassAppliesItsCursorSettings) {
  CreatePeople("PEOPLE", 1);
  TKAVRINTable own;
  DerivedTable derived;
  // Both tables get the same settings before open.
  for (TKAVRINTable* table : {&own, static_cast<TKAVRINTable*>(&derived)}) {
    table->SetDatabaseName(dir.Path());
    table->SetTableName("PEOPLE");
    table->SetLockRetryCount(3);
    table->SetLockWaitTime(7);
    table->SetTransactionsInMemory(true);
    table->Open();
  }
  EXPECT_EQ(own.Handle()->LockRetryCount(), 3);
  EXPECT_EQ(own.Handle()->LockWaitTime(), 7);
  EXPECT_TRUE(own.Handle()->TransactionsInMemory());
  // The derived table's handle keeps the values it has without those settings: 15 retries, a wait
  // of 100 and no in-memory transactions.
  EXPECT_EQ(derived.Handle()->LockRetryCount(), 15);
  EXPECT_EQ(derived.Handle()->LockWaitTime(), 100);
  EXPECT_FALSE(derived.Handle()->TransactionsInMemory());
  EXPECT_FALSE(derived.Handle()->InMemory());
  own.SetLockRetryCount(9);  // goes to an open cursor at once
  EXPECT_EQ(own.Handle()->LockRetryCount(), 9);
  // InMemory and TableName are refused while open, unlike the lock retry count.
  EXPECT_EQ(DatabaseMessageOf([&] { own.SetInMemory(true); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(DatabaseMessageOf([&] { own.SetTableName("X"); }), "Cannot perform this operation on an open dataset");
  own.Close();
  // TableLocked and Description need an open cursor.
  EXPECT_EQ(DatabaseMessageOf([&] { own.TableLocked(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(DatabaseMessageOf([&] { own.Description(); }), "Cannot perform this operation on a closed dataset");
  // On a closed table the record number reads 0 instead of raising.
  EXPECT_EQ(own.GetRecordNumber(), 0);
}

TEST_F(TableOpenTest, ReadOnlyFollowsTheCursorAfterOpen) {
  CreatePeople("PEOPLE", 1);
  auto table = Table("PEOPLE");
  table->SetReadOnly(true);
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  EXPECT_EQ(DatabaseMessageOf([&] { table->Edit(); }), "Cannot modify a read-only dataset");
  table->Close();
  // With the property cleared, the reopened table can be written again.
  table->SetReadOnly(false);
  table->Open();
  EXPECT_FALSE(table->ReadOnly());
  table->Close();
  // A file without write bits opens read-only, and the table says so.
  for (const char* file : {"PEOPLE.DAT", "PEOPLE.IDX"}) ASSERT_EQ(::chmod(PathOf(file).c_str(), 0444), 0);
  // The property is still false, yet ReadOnly reads true, so after Open it reports the cursor's
  // state rather than the property.
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
}

TEST_F(TableOpenTest, LookupCursorIsKeptForTheSameFieldsAndOption) {
  Create("CITY", {Field(1, "ID", en::ftInteger), Field(2, "City", en::ftString, 10)},
         {Index("", {1}, true), Index("ByCity", {2}), Index("ByCityCI", {2}, false, true)});
  auto table = Table("CITY");
  table->Open();
  // The second argument asks for a case-insensitive index: false picks ByCity and true picks
  // ByCityCI.
  en::TDataFile* first = table->GetLookupCursor("City", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ActiveIndexName(), "ByCity");
  // The same fields and option give back the same cursor pointer, not a new one.
  EXPECT_EQ(table->GetLookupCursor("City", false), first);
  en::TDataFile* other = table->GetLookupCursor("City", true);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->ActiveIndexName(), "ByCityCI");
  // No index covers exactly ID;City, so no lookup cursor is given.
  EXPECT_EQ(table->GetLookupCursor("ID;City", false), nullptr);
  table->Close();
  // An exclusive table cannot be cloned, so there is no lookup cursor (Locate then scans).
  table->SetExclusive(true);
  table->Open();
  EXPECT_EQ(table->GetLookupCursor("City", false), nullptr);
}

TEST_F(TableOpenTest, DatabaseDirectoryRules) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    std::string directory;
  };
  // A name holding '/', ':' or '\' is used as the directory itself. Any other name is an alias
  // whose PATH parameter is the directory: the key is matched ignoring case and the first one
  // wins. With no PATH, the directory is empty.
  const Case cases[] = {
      {"", {}, ""},
      {"/data/tables", {}, "/data/tables"},
      {"c:tables", {}, "c:tables"},
      {"a\\b", {}, "a\\b"},
      {"Sales", {"LANG=x", "path=/srv/sales"}, "/srv/sales"},
      {"Sales", {"PATH=/first", "PATH=/second"}, "/first"},
      {"Sales", {"NAME=x"}, ""},
  };
  for (const Case& c : cases) {
    classlib::TDatabase database;
    database.SetDatabaseName(c.name);
    for (const std::string& line : c.params) database.Params().Add(line);
    EXPECT_EQ(database.GetDirectory(), c.directory) << c.name;
  }
}

TEST_F(TableOpenTest, ALongDirectoryGoesWholeToTheEngine) {
  std::string deep = dir.Path();
  // Each level adds 27 characters until the path passes 300, so the open finds the table only if
  // the whole path reaches the engine.
  while (deep.size() < 300) {
    deep += "/directory_with_a_long_name";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  engine::testing::CreateTableAt(deep + "/PEOPLE", {Field(1, "ID", en::ftInteger)}, {Index("", {1}, true)});
  TKAVRINTable table;
  table.SetDatabaseName(deep);
  table.SetTableName("PEOPLE");
  table.Open();
  EXPECT_TRUE(table.Active());
}

TEST_F(TableOpenTest, ADatabaseNamedByAliasOpensFromItsPath) {
  CreatePeople("PEOPLE", 2);
  classlib::TDatabase database;
  // The database is registered under "Sales", yet the table names "sales" and still binds to it,
  // so alias matching ignores case.
  database.SetDatabaseName("Sales");
  database.Params().Add("Path=" + dir.Path());
  TKAVRINTable table;
  table.SetDatabaseName("sales");
  table.SetTableName("PEOPLE");
  table.Open();
  EXPECT_EQ(table.Database(), &database);
  EXPECT_EQ(table.RecordCount(), 2);
  database.Close();  // closes its datasets
  EXPECT_FALSE(table.Active());
}

// The bytes and modification time of each of a table's files.
std::vector<std::pair<std::string, std::int64_t>> FilesOf(const std::string& path) {
  std::vector<std::pair<std::string, std::int64_t>> files;
  for (const char* extension : {".DAT", ".IDX"}) {
    const std::string file = path + extension;
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    // The time is kept in nanoseconds: for example, 1000000000 seconds becomes 10^18, which still
    // fits in an int64. Pairing it with the bytes makes one comparison check both.
    files.emplace_back(kavrin::testing::ReadWholeFile(file),
                       std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec);
  }
  return files;
}

// A table read as an import's source, exclusive or shared, is left byte for byte as it was.
// A damaged table may number two fields alike; the engine reads and writes the first by that number, so
// only the first is a field of the dataset: a field for the second would be handed bytes of another size.
TEST_F(TableOpenTest, OfTwoFieldsNumberedAlikeOnlyTheFirstIsAField) {
  // Three fields with distinct numbers. The record is written while the file is still valid; only
  // afterwards is the third descriptor's number byte changed on disk.
  engine::testing::CreateTableAt(
      PathOf("TWINS"),
      {Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 40), Field(3, "Flag", en::ftBoolean)},
      {Index("", {1}, true)});
  {
    auto table = Table("TWINS");
    table->Open();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("Name")->SetAsString(std::string(40, 'N'));
    table->FieldByName("Flag")->SetAsBoolean(true);
    table->Post();
    table->Close();
  }
  const std::string path = PathOf("TWINS") + ".DAT";
  std::string bytes = kavrin::testing::ReadWholeFile(path);
  // Offset of the third field descriptor, after the file header and two descriptors; its first
  // byte is the field number.
  const std::size_t third = en::DataFileHeaderSize + 2 * en::FieldDescriptorSize;
  ASSERT_EQ(bytes[third], 3);
  // Now Name and Flag share number 2.
  bytes[third] = 2;
  kavrin::testing::WriteWholeFile(path, bytes);

  auto table = Table("TWINS");
  table->Open();
  // Only ID and Name remain: Flag, the later field numbered 2, gets no field.
  ASSERT_EQ(table->FieldCount(), 2);
  EXPECT_EQ(table->Fields(1)->FieldName(), "Name");
  // Name reads its full 40 bytes, which shows the engine serves number 2 from the first field.
  EXPECT_EQ(table->FieldByName("Name")->AsString(), std::string(40, 'N'));
  table->Close();
}

TEST_F(TableOpenTest, ReadingATableThroughTheDatasetLeavesItsFilesAsTheyWere) {
  CreatePeople("PEOPLE", 25);
  const std::string path = PathOf("PEOPLE");
  for (const char* extension : {".DAT", ".IDX"}) {
    // Both the access and modification times are set to the same past second, so any write during
    // the reads would change the modification time the comparison checks.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (path + extension).c_str(), times, 0), 0);
  }
  const auto before = FilesOf(path);
  // Each mode reads the same files and must leave them exactly as the first snapshot recorded
  // them.
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    auto table = Table("PEOPLE");
    table->SetExclusive(exclusive);
    table->Open();
    int seen = 0;
    for (table->First(); !table->Eof(); table->Next()) {
      // CreatePeople names its records R1, R2 and so on in primary-key order, so this also checks
      // that all 25 are walked in order.
      EXPECT_EQ(table->FieldByName("Name")->AsString(), "R" + std::to_string(++seen));
    }
    EXPECT_EQ(seen, 25);
    table->Close();
    const auto after = FilesOf(path);
    EXPECT_TRUE(after[0] == before[0]) << "the data file changed";
    EXPECT_TRUE(after[1] == before[1]) << "the index file changed";
  }
}

}  // namespace
}  // namespace kavrin::dataset::testing
