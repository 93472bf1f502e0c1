// The generated unit: its pieces, a golden text, failures that leave the old file, and the unit compiled
// by Free Pascal against test units that reach the real dataset layer, run in an empty folder, making
// tables equal to their originals.
#include "apps/utility/reverse_engineer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/password_list.h"
#include "runtime/code_pages.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace fs = std::filesystem;
using engine::testing::Field;
using engine::testing::Index;

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, which the
// equality checks then report.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// UnitNameOf takes the last path part after either separator kind, lowercases it and cuts it at
// the first dot, so "C:\\Code\\New.PAS" gives "new" and a name with no dot is kept whole.
TEST(ReverseEngineerTextTest, UnitNameFolderAndQuotedTexts) {
  struct TCase {
    const char* Input;
    const char* Expected;
  };
  const TCase unitNames[] = {
      {"/home/ann/MyTables.Gen.pas", "mytables"},
      {"MyTables.Gen.pas", "mytables"},
      {"C:\\Code\\New.PAS", "new"},
      {"/src/NOEXT", "noext"},
  };
  for (const TCase& c : unitNames) EXPECT_EQ(UnitNameOf(c.Input), c.Expected) << c.Input;
  const TCase folders[] = {
      {"/Data/", "/Data"},
      {"/", "/"},
      {" \t/Data/Sub\\ \r\n\f", "/Data/Sub"},
      {"C:\\Data\\", "C:\\Data"},
      {"relative/x", "relative/x"},
      {"", ""},
      {"   ", ""},
  };
  for (const TCase& c : folders) EXPECT_EQ(CreationFolderText(c.Input), c.Expected) << c.Input;
  // PascalText doubles apostrophes and closes the quote around each control character as '#n', so
  // a tab inside "a\tb" gives a'#9'b and CR LF gives two such breaks side by side; bytes of
  // non-ASCII letters pass unchanged.
  const TCase texts[] = {
      {"Bob's", "Bob''s"}, {"''", "''''"}, {"a\tb", "a'#9'b"}, {"\r\n", "'#13''#10'"}, {"Größe", "Größe"},
  };
  for (const TCase& c : texts) EXPECT_EQ(PascalText(c.Input), c.Expected) << c.Input;
}

// Number 0 marks the primary index and puts ixPrimary first; the other options always follow in
// the order Descending, CaseInsensitive, Unique, and an index with none of them gives "[]".
TEST(ReverseEngineerTextTest, IndexOptionsInTheirOrder) {
  struct TCase {
    int Number;
    bool Descending, CaseInsensitive, Unique;
    const char* Expected;
  };
  const TCase cases[] = {
      {0, false, true, true, "[ixPrimary,ixCaseInsensitive,ixUnique]"},
      {0, false, false, false, "[ixPrimary]"},
      {1, false, false, false, "[]"},
      {2, true, false, false, "[ixDescending]"},
      {3, true, true, true, "[ixDescending,ixCaseInsensitive,ixUnique]"},
  };
  for (const TCase& c : cases) {
    engine::TIndexDescriptor index;
    index.Descending = c.Descending;
    index.CaseInsensitive = c.CaseInsensitive;
    index.Unique = c.Unique;
    EXPECT_EQ(IndexOptionsText(c.Number, index), c.Expected) << c.Expected;
  }
}

// A single stored type can map to several dataset names depending on its subtype, as the rows
// sharing a type show; types 13 and 14 have no name and must fail instead.
TEST(ReverseEngineerTextTest, TypesMapBackToWhatTheDatasetLayerCreates) {
  struct TCase {
    std::uint8_t Type, Subtype;
    const char* Expected;
  };
  const TCase cases[] = {
      {1, 0, "ftString"},   {3, 23, "ftBlob"},     {3, 0, "ftParadoxOle"}, {15, 0, "ftVarBytes"},
      {3, 22, "ftMemo"},    {3, 26, "ftGraphic"},  {3, 24, "ftFmtMemo"},   {3, 28, "ftTypedBinary"},
      {6, 29, "ftAutoInc"}, {7, 21, "ftCurrency"}, {8, 0, "ftBCD"},        {11, 0, "ftDateTime"},
      {12, 0, "ftWord"},    {2, 0, "ftDate"},      {10, 0, "ftTime"},      {9, 0, "ftBytes"},
  };
  for (const TCase& c : cases) EXPECT_EQ(UnitFieldTypeName(Field(1, "F", c.Type, 0, c.Subtype)), c.Expected);
  // Each unnamed type must throw EDatabaseError whose message contains the field's name; a normal
  // return is recorded as a failure, and any other exception escapes and fails the test.
  for (const std::uint8_t type : {std::uint8_t{13}, std::uint8_t{14}}) {
    try {
      UnitFieldTypeName(Field(4, "Wide", type));
      ADD_FAILURE() << "type " << int(type) << " was given a name";
    } catch (const engine::EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Wide"), std::string::npos) << e.what();
    }
  }
}

class ReverseEngineerTest : public ::testing::Test {
 protected:
  // The password list is global to the engine, and the Free Pascal test adds to it; clearing it
  // keeps a password from reaching other tests.
  void TearDown() override { engine::TablePasswords().Clear(); }
  kavrin::testing::TempDir dir;
};

// Golden text: the folder " /Work/Data/ " is trimmed to '/Work/Data', "/out/Gen.Tables.pas" names
// the unit gen, and TableName is the file name alone.
TEST_F(ReverseEngineerTest, TheUnitOfTwoTablesIsTheFixedText) {
  using namespace engine;
  auto fields = std::vector<TFieldDescriptor>{Field(1, "ID", ftInteger), Field(2, "Name", ftString, 20),
                                              Field(3, "Price", ftBCD), Field(4, "Born", ftDate)};
  fields[1].Description = "Bob's";
  // For the BCD field the size column carries the decimals, which is why Price is written with 2.
  fields[2].Decimals = 2;
  fields[3].Required = true;
  engine::testing::CreateTableAt(
      dir.PathOf("PARTS"), fields,
      {Index("", {1}, true, true), Index("ByName", {2, 1}), Index("Rev", {4}, false, false, true)});
  engine::testing::CreateTableAt(dir.PathOf("Two"), {Field(1, "A", ftString, 5)}, {Index("", {1}, true)});
  TReverseEngineerRequest request;
  request.Files = {dir.PathOf("PARTS.DAT"), dir.PathOf("Two.DAT")};
  request.CreationFolder = " /Work/Data/ ";
  request.OutputFileName = "/out/Gen.Tables.pas";
  // Each table is written twice: FieldDefs and IndexDefs for CreateTable, then
  // RestructureFieldDefs carrying the quoted description and the field's position, followed by
  // RestructureTable.
  const std::string table1 =
      "\t\twith TableToCreate do\r\n"
      "\t\t\tbegin\r\n"
      "\t\t\tDatabaseName:='/Work/Data';\r\n"
      "\t\t\tTableName:='PARTS.DAT';\r\n"
      "\t\t\tExclusive:=True;\r\n"
      "\t\t\twith FieldDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('ID',ftInteger,0,False);\r\n"
      "\t\t\t\tAdd('Name',ftString,20,False);\r\n"
      "\t\t\t\tAdd('Price',ftBCD,2,False);\r\n"
      "\t\t\t\tAdd('Born',ftDate,0,True);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\twith IndexDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('','ID',[ixPrimary,ixCaseInsensitive,ixUnique]);\r\n"
      "\t\t\t\tAdd('ByName','Name;ID',[]);\r\n"
      "\t\t\t\tAdd('Rev','Born',[ixDescending]);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\tCreateTable;\r\n"
      "\t\t\twith RestructureFieldDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('ID',ftInteger,0,False,'','','','',1);\r\n"
      "\t\t\t\tAdd('Name',ftString,20,False,'','','','Bob''s',2);\r\n"
      "\t\t\t\tAdd('Price',ftBCD,2,False,'','','','',3);\r\n"
      "\t\t\t\tAdd('Born',ftDate,0,True,'','','','',4);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\twith IndexDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('','ID',[ixPrimary,ixCaseInsensitive,ixUnique]);\r\n"
      "\t\t\t\tAdd('ByName','Name;ID',[]);\r\n"
      "\t\t\t\tAdd('Rev','Born',[ixDescending]);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\tRestructureTable(False,'','test table',512);\r\n"
      "\t\t\tend;\r\n";
  const std::string table2 =
      "\t\twith TableToCreate do\r\n"
      "\t\t\tbegin\r\n"
      "\t\t\tDatabaseName:='/Work/Data';\r\n"
      "\t\t\tTableName:='Two.DAT';\r\n"
      "\t\t\tExclusive:=True;\r\n"
      "\t\t\twith FieldDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('A',ftString,5,False);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\twith IndexDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('','A',[ixPrimary,ixUnique]);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\tCreateTable;\r\n"
      "\t\t\twith RestructureFieldDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('A',ftString,5,False,'','','','',1);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\twith IndexDefs do\r\n"
      "\t\t\t\tbegin\r\n"
      "\t\t\t\tClear;\r\n"
      "\t\t\t\tAdd('','A',[ixPrimary,ixUnique]);\r\n"
      "\t\t\t\tend;\r\n"
      "\t\t\tRestructureTable(False,'','test table',512);\r\n"
      "\t\t\tend;\r\n";
  const std::string expected =
      "unit gen;\r\n\r\ninterface\r\n\r\n\tprocedure CreateTables;\r\n\r\nimplementation\r\n\r\n"
      "{$IFDEF WIN32}\r\n{$IFDEF VER100}\r\nuses Forms, DB, KAVRINTb, SysUtils;\r\n{$ENDIF}\r\n"
      "{$IFDEF VER90}\r\nuses Forms, DB, DBTables, KavrinTB, SysUtils;\r\n{$ENDIF}\r\n{$ELSE}\r\n"
      "uses Forms, DB, DBTables, KavrinTB, SysUtils;\r\n{$ENDIF}\r\n\r\nprocedure CreateTables;\r\nvar\r\n"
      "\tTableToCreate: TKAVRINTable;\r\nbegin\r\n\tTableToCreate:=TKAVRINTable.Create(Application);\r\n\ttry\r\n" +
      table1 + table2 + "\tfinally\r\n\t\tTableToCreate.Free;\r\n\tend;\r\nend;\r\n\r\nend.\r\n";
  EXPECT_EQ(CreateTablesUnitText(request), expected);
}

// Each case must throw and leave OLD.PAS as it was: a field type the unit cannot create, a table
// file that does not exist, and an output folder that does not exist.
TEST_F(ReverseEngineerTest, AFailureOnAnyTableOrInTheWritingLeavesTheOldFile) {
  using namespace engine;
  engine::testing::CreateTableAt(dir.PathOf("GOOD"), {Field(1, "A", ftString, 5)}, {Index("", {1}, true)});
  engine::testing::CreateTableAt(dir.PathOf("WIDE"), {Field(1, "A", ftString, 5), Field(2, "Count", ftLongWord)},
                                 {Index("", {1}, true)});
  const std::string target = dir.PathOf("OLD.PAS");
  std::ofstream(target, std::ios::binary) << "old text";
  struct TCase {
    const char* Name;
    std::vector<std::string> Files;
    std::string Output;
    std::string Message;
  };
  const TCase cases[] = {
      {"type the dataset layer cannot create", {dir.PathOf("GOOD.DAT"), dir.PathOf("WIDE.DAT")}, target, "Count"},
      {"missing table", {dir.PathOf("GOOD.DAT"), dir.PathOf("NONE.DAT")}, target, ""},
      {"folder missing", {dir.PathOf("GOOD.DAT")}, dir.PathOf("nowhere/OUT.PAS"), "nowhere"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReverseEngineerRequest request;
    request.Files = c.Files;
    request.CreationFolder = dir.Path();
    request.OutputFileName = c.Output;
    try {
      GenerateCreateTablesUnit(request);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(target), "old text");
  }
  // Nothing is left behind beside the target: no temporary file, no files of the tables.
  std::vector<std::string> names;
  // The sorted listing must hold only the two tables' files and the target, so no temporary file,
  // no file for the missing NONE table and no nowhere folder may appear.
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"GOOD.DAT", "GOOD.IDX", "OLD.PAS", "WIDE.DAT", "WIDE.IDX"}));
  // A final good run with no creation folder replaces the target with exactly the generated text,
  // which shows the target could be written all along.
  TReverseEngineerRequest good;
  good.Files = {dir.PathOf("GOOD.DAT")};
  good.OutputFileName = target;
  GenerateCreateTablesUnit(good);
  EXPECT_EQ(ReadFile(target), CreateTablesUnitText(good));
}

#if defined(KAVRIN_FPC)

// Everything compared between an original table and its rebuilt copy: header, field and index
// descriptors, and the password.
struct TStoredTable {
  engine::TDataFileHeader Header;
  std::vector<engine::TFieldDescriptor> Fields;
  std::vector<engine::TIndexDescriptor> Indexes;
  std::string Password;
};

// Opens read-only and copies the descriptors: fields are fetched by position from 1, and indexes
// from 0 to IndexCount inclusive, because 0 is the primary index and IndexCount counts only the
// secondary ones.
TStoredTable ReadStoredTable(const std::string& path) {
  engine::TDataFile table;
  table.SetFileName(path);
  table.SetReadOnly(true);
  table.Open();
  TStoredTable stored{table.Header(), {}, {}, table.GetPassword()};
  for (std::uint16_t i = 1; i <= table.FieldCount(); ++i) {
    stored.Fields.emplace_back();
    table.FieldDefByIndex(i, stored.Fields.back());
  }
  for (int i = 0; i <= table.IndexCount(); ++i)
    stored.Indexes.push_back(table.GetIndexDef(static_cast<std::uint8_t>(i)));
  table.Close();
  return stored;
}

// Encodes the descriptor in its stored byte form, so one comparison covers every stored attribute
// without needing operator== on the descriptor.
std::vector<std::uint8_t> FieldBytes(const engine::TFieldDescriptor& field) {
  std::vector<std::uint8_t> bytes(engine::FieldDescriptorSize);
  engine::EncodeFieldDescriptor(field,
                                std::span<std::uint8_t, engine::FieldDescriptorSize>(bytes.data(), bytes.size()));
  return bytes;
}

// Returns empty on success, so ASSERT_EQ(…, "") prints the exit status on failure; std::system's
// status value is platform-defined and is only reported.
std::string RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status == 0 ? std::string() : "exit status " + std::to_string(status);
}

TEST_F(ReverseEngineerTest, TheUnitCompiledByFreePascalMakesTablesEqualToTheOriginals) {
  using namespace engine;
  // Converts UTF-8 test texts to the text form the descriptors store, so the non-ASCII letter goes
  // through the generator as the engine holds it.
  const auto stored = [](const char* utf8) { return runtime::Utf8ToDescriptorText(utf8, "test text"); };
  fs::create_directories(dir.PathOf("orig"));
  fs::create_directories(dir.PathOf("new"));
  // Every display type, numbers not 1..n, texts with apostrophes, a tab and a non-ASCII letter.
  std::vector<TFieldDescriptor> fields = {
      Field(10, stored("Größe"), ftString, 30),
      Field(20, "Blob", ftBlob),
      Field(30, "Picture", ftBlob, 0, fstGraphic),
      Field(35, "Notes", ftBlob, 0, 22),
      Field(40, "Formatted", ftBlob, 0, 24),
      Field(45, "Raw", ftBlob, 0, fstBinary),
      Field(50, "Typed", ftBlob, 0, 28),
      Field(55, "Born", ftDate),
      Field(60, "At", ftTime),
      Field(65, "Stamp", ftTimeStamp),
      Field(70, "Flag", ftBoolean),
      Field(75, "Small", ftSmallInt),
      Field(80, "Wordy", ftWord),
      Field(85, "Whole", ftInteger),
      Field(90, "Counter", ftInteger, 0, 29),
      Field(95, "Real", ftFloat),
      Field(100, "Money", ftFloat, 0, 21),
      Field(105, "Exact", ftBCD),
      Field(110, "Bytes", ftBytes, 8),
      Field(115, "VarBytes", ftVarBytes, 12),
      Field(2, "Last'One", ftString, 10),
  };
  // Description and default hold an apostrophe, a double quote, a tab and a non-ASCII letter,
  // which all pass through PascalText and must come back unchanged after the compiled program
  // runs.
  fields[0].Description = stored("Bob's \"größte\"\tZahl");
  fields[0].Default = stored("O'Neil");
  fields[0].Minimum = "A";
  fields[0].Maximum = "zz";
  fields[13].Minimum = "1";
  fields[13].Maximum = "1000";
  fields[13].Default = "7";
  fields[13].Required = true;
  fields[17].Decimals = 2;
  {
    TDataFile table;
    table.SetExclusive(true);
    table.SetFileName(dir.PathOf("orig/ALLTYPES"));
    table.CreateTable(true, "it's",
                      {Index("", {10}, true, true, true), Index("ByBorn", {55}), Index("ByTwo", {2, 85}, true, true),
                       Index("Down", {85}, false, false, true)},
                      fields, 1024, stored("All the types' table"));
  }
  engine::testing::CreateTableAt(dir.PathOf("orig/plain"), {Field(1, "Code", ftString, 4), Field(2, "N", ftInteger)},
                                 {Index("", {1, 2}, true)});

  TReverseEngineerRequest request;
  request.Files = {dir.PathOf("orig/ALLTYPES.DAT"), dir.PathOf("orig/plain.DAT")};
  // The trailing "/" is given so the generated DatabaseName is the trimmed folder.
  request.CreationFolder = dir.PathOf("new") + "/";
  request.OutputFileName = dir.PathOf("tables.pas");
  // The encrypted ALLTYPES table needs its password while it is read; the handler supplies it
  // through the global list, which is cleared again before the program runs.
  request.PasswordHandler = [](TDataFile&) {
    TablePasswords().Add("it's");
    return true;
  };
  GenerateCreateTablesUnit(request);
  TablePasswords().Clear();

  // A minimal program whose only work is to call the generated CreateTables.
  std::ofstream(dir.PathOf("make_tables.pas")) << "program make_tables;\nuses tables;\nbegin\n  CreateTables;\nend.\n";
  fs::create_directories(dir.PathOf("units"));
  // Compiles in Delphi mode against the test Pascal units, puts compiled units and the executable
  // in the temp folder and passes --eh-frame-hdr to the linker; on failure the log and the
  // generated unit are printed.
  const std::string compile = std::string(KAVRIN_FPC) + " -Mdelphi -vew -Fu" + KAVRIN_PASCAL_UNITS + " -Fl" +
                              KAVRIN_PASCAL_LIB_DIR + " -FU" + dir.PathOf("units") + " -FE" + dir.Path() +
                              " -k--eh-frame-hdr " + dir.PathOf("make_tables.pas") + " > " + dir.PathOf("fpc.log") +
                              " 2>&1";
  ASSERT_EQ(RunShell(compile), "") << ReadFile(dir.PathOf("fpc.log")) << "\n" << ReadFile(dir.PathOf("tables.pas"));
  // Runs the program from the empty new folder, where it must make both tables; its output goes to
  // run.log, which is printed on failure.
  ASSERT_EQ(RunShell("cd " + dir.PathOf("new") + " && " + dir.PathOf("make_tables") + " > " + dir.PathOf("run.log") +
                     " 2>&1"),
            "")
      << ReadFile(dir.PathOf("run.log"));

  // The rebuilt ALLTYPES keeps the password, so both the original and the copy need it in the list
  // to open.
  TablePasswords().Add("it's");
  for (const char* name : {"ALLTYPES.DAT", "plain.DAT"}) {
    SCOPED_TRACE(name);
    const TStoredTable original = ReadStoredTable(dir.PathOf(std::string("orig/") + name));
    const TStoredTable made = ReadStoredTable(dir.PathOf(std::string("new/") + name));
    // A restructure that rebuilds a table numbers its fields by position again, and its key fields with
    // them: the original's numbers are compared as the positions they stand for.
    std::map<std::int16_t, std::int16_t> position;
    for (std::size_t i = 0; i < original.Fields.size(); ++i) {
      position[original.Fields[i].FieldNumber] = static_cast<std::int16_t>(i + 1);
    }
    ASSERT_EQ(made.Fields.size(), original.Fields.size());
    for (std::size_t i = 0; i < original.Fields.size(); ++i) {
      TFieldDescriptor expected = original.Fields[i];
      expected.FieldNumber = position[expected.FieldNumber];
      EXPECT_EQ(FieldBytes(made.Fields[i]), FieldBytes(expected)) << original.Fields[i].Name;
    }
    ASSERT_EQ(made.Indexes.size(), original.Indexes.size());
    for (std::size_t i = 0; i < original.Indexes.size(); ++i) {
      const TIndexDescriptor& a = made.Indexes[i];
      const TIndexDescriptor& b = original.Indexes[i];
      EXPECT_EQ(a.Name, b.Name);
      EXPECT_EQ(a.KeyLength, b.KeyLength) << b.Name;
      EXPECT_EQ(a.Descending, b.Descending) << b.Name;
      EXPECT_EQ(a.CaseInsensitive, b.CaseInsensitive) << b.Name;
      EXPECT_EQ(a.Unique, b.Unique) << b.Name;
      EXPECT_EQ(a.KeyFieldCount, b.KeyFieldCount) << b.Name;
      std::array<std::int16_t, MaxKeyFields> keys = b.KeyFields;
      // Unused key slots hold 0 and stay 0; used ones are mapped, so ByTwo's keys {2, 85} are
      // expected as {21, 14}.
      for (std::int16_t& key : keys) key = key == 0 ? 0 : position[key];
      EXPECT_EQ(a.KeyFields, keys) << b.Name;
    }
    EXPECT_EQ(made.Password, original.Password);
    EXPECT_EQ(made.Header.Encrypted, original.Header.Encrypted);
    EXPECT_EQ(made.Header.BlobBlockSize, original.Header.BlobBlockSize);
    EXPECT_EQ(made.Header.Description, original.Header.Description);
    EXPECT_EQ(made.Header.RecordSize, original.Header.RecordSize);
  }
}

#endif

}  // namespace
}  // namespace kavrin::utility
