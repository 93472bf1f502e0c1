// The text import and export commands on real tables, with a window of their own that answers the
// dialogs and the offer and writes down every box, step and state: the texts, the mapping of the dialogs
// onto the component, round trips and what the format loses, transactions, locks and malformed files.
#include "apps/utility/text_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/utility/sample_table.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "runtime/conversions.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/index_scan_check.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace en = kavrin::engine;
using components::ascifile::TAsciiFile;
using components::ascifile::TExportType;
using components::ascifile::TFileType;
using components::ascifile::TImportType;
using en::testing::Field;
using en::testing::Index;
using kavrin::testing::ReadWholeFile;
using kavrin::testing::WriteWholeFile;

// Answers from its fields and writes down every box and step, with the state the window is in.
class TRecordingUi : public TTextTransferUi {
 public:
  // offerAnswer is what OfferTransaction returns; an empty importChoice or exportChoice makes the
  // dialog read as cancelled, and table, when set, is read at each step for its controls and lock.
  bool offerAnswer = false;
  std::optional<TTextImportChoice> importChoice;
  std::optional<TTextExportChoice> exportChoice;
  dataset::TKAVRINTable* table = nullptr;

  std::vector<std::string> log;  // every call but the steps, in order
  // Texts of the Inform and ShowError boxes in order; Final reads the last inform.
  std::vector<std::string> informs, errors;
  // The window's current state, set by the calls below and copied into each step; ExpectAllClear
  // wants every one reset after a run.
  bool busy = false, hourglass = false, progressShown = false;
  std::string status;
  // A snapshot of one StepProgress call: its record text and percent plus the state of the window
  // and table at that moment.
  struct TStep {
    std::string Record;
    int Percent;
    bool Busy, Hourglass, Shown, ControlsDisabled, TableLocked;
    std::string Status;
  };
  std::vector<TStep> steps;

  // Every offer must carry TransactionOfferText; the answer is the preset offerAnswer.
  bool OfferTransaction(const std::string& text) override {
    EXPECT_EQ(text, TransactionOfferText);
    log.push_back("offer");
    return offerAnswer;
  }
  std::optional<TTextImportChoice> AskImport() override {
    log.push_back("import dialog");
    return importChoice;
  }
  std::optional<TTextExportChoice> AskExport() override {
    log.push_back("export dialog");
    return exportChoice;
  }
  void Inform(const std::string& text) override {
    log.push_back("inform");
    informs.push_back(text);
  }
  void ShowError(const std::string& text) override {
    log.push_back("error");
    errors.push_back(text);
  }
  // Status and hourglass changes are kept as state only, not logged, so the log shows the
  // command's boxes and phases in order.
  void SetStatusText(const std::string& text) override { status = text; }
  void SetHourglass(bool shown) override { hourglass = shown; }
  void SetBusy(bool on) override {
    log.push_back(on ? "busy" : "not busy");
    busy = on;
  }
  // Caption and label are logged joined by " / ", which the step tests compare in full.
  void BeginProgress(const std::string& caption, const std::string& label) override {
    log.push_back("progress " + caption + " / " + label);
    progressShown = true;
  }
  void StepProgress(const std::string& record, int percent) override {
    // Steps are not logged; with no table the controls and lock flags read false.
    steps.push_back({record, percent, busy, hourglass, progressShown, table && table->ControlsDisabled(),
                     table && table->TableLocked(), status});
  }
  void EndProgress() override {
    log.push_back("end progress");
    progressShown = false;
  }
  // After every run: nothing of it is left on the window.
  void ExpectAllClear() const {
    EXPECT_FALSE(busy);
    EXPECT_FALSE(hourglass);
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(status, "");
    // The controls check needs a table; status must be the empty string again.
    if (table) {
      EXPECT_FALSE(table->ControlsDisabled());
    }
  }
};

// Braced in the field order file, tab, FoxPro, option; option is the dialog's radio index, 0
// replace, 1 append and update, 2 update, and -1 falls back to replace.
TTextImportChoice ImportOf(const std::string& file, int option, bool tab = false, bool foxpro = false) {
  return {file, tab, foxpro, option};
}
TTextExportChoice ExportOf(const std::string& file, int option = 0, bool tab = false, bool foxpro = false) {
  return {file, tab, foxpro, option};
}

class TextTransferTest : public ::testing::Test {
 protected:
  // Headers off and FoxPro off on the shared component, so exported files begin with the first
  // record's line, as the export tests compare them.
  void SetUp() override {
    ascii.SetHeaders(false);
    ascii.SetFoxproFormat(false);
  }
  void TearDown() override {
    // A test that ends inside a transaction has it rolled back before its table is closed;
    // DBFinalization comes only after every table is closed and dropped.
    for (auto& table : tables_) {
      if (table->Active()) {
        if (classlib::TDatabase* db = table->Database(); db && db->InTransaction()) db->Rollback();
        table->Close();
      }
    }
    tables_.clear();
    classlib::DBFinalization();
  }
  std::string PathOf(const std::string& name) const { return dir.PathOf(name); }
  // Id integer (primary key), Name string 20, Count integer, Day date; a secondary index on Name.
  void CreatePeople(const std::string& name) {
    // Id carries the unique primary index and ByName a secondary on Name, so the index check
    // covers two indexes.
    en::testing::CreateTableAt(PathOf(name),
                               {Field(1, "Id", en::ftInteger), Field(2, "Name", en::ftString, 20),
                                Field(3, "Count", en::ftInteger), Field(4, "Day", en::ftDate)},
                               {Index("", {1}, true), Index("ByName", {2})});
  }
  dataset::TKAVRINTable& Open(const std::string& name) {
    // No lock retries and a wait of 1, so a lock conflict fails at once; each table is owned by a
    // unique_ptr in tables_, so the returned reference stays valid while the vector grows with
    // later opens.
    auto table = std::make_unique<dataset::TKAVRINTable>();
    table->SetDatabaseName(dir.Path());
    table->SetTableName(name);
    table->SetLockRetryCount(0);
    table->SetLockWaitTime(1);
    table->Open();
    tables_.push_back(std::move(table));
    return *tables_.back();
  }
  dataset::TKAVRINTable& People(const std::string& name, int count) {
    CreatePeople(name);
    auto& table = Open(name);
    // Appended through the dataset: record i gets Id i, "P" + i, i * 10 and Day "3/" + (i % 28 +
    // 1) + "/2001", so record 1 has 3/2/2001 and record 3 has 3/4/2001.
    for (int i = 1; i <= count; ++i) {
      table.Append();
      table.FieldByName("Id")->SetAsInteger(i);
      table.FieldByName("Name")->SetAsString("P" + std::to_string(i));
      table.FieldByName("Count")->SetAsInteger(i * 10);
      table.FieldByName("Day")->SetAsString("3/" + std::to_string(i % 28 + 1) + "/2001");
      table.Post();
    }
    return table;
  }
  // Each record's values in the active index's order, "~" for null, joined by "|"; fields from the first.
  static std::vector<std::string> Rows(dataset::TTable& table, int firstField = 0) {
    // firstField 1 skips the AutoInc key, which a round trip numbers anew.
    std::vector<std::string> rows;
    table.First();
    while (!table.Eof()) {
      std::string row;
      for (int i = firstField; i < table.FieldCount(); ++i) {
        if (i > firstField) row += "|";
        classlib::TField* field = table.Fields(i);
        row += field->IsNull() ? std::string("~") : field->AsString();
      }
      rows.push_back(row);
      table.Next();
    }
    return rows;
  }
  // Every index of the table's files against a scan, on a cursor of its own.
  void ExpectIndexesEqualScan(const std::string& name, std::int32_t expectedLive) {
    // A TDataFile of its own reads the files, so callers close their dataset table first, as the
    // round trip and failure tests do.
    en::TDataFile file;
    file.SetFileName(PathOf(name));
    file.Open();
    std::int32_t live = 0;
    const std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(file, live);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(live, expectedLive);
    file.Close();
  }
  void Import(dataset::TKAVRINTable& table, const TTextImportChoice& choice, bool offerAnswer = false) {
    // A fresh recorder per run, so log, informs, errors and steps hold this run only;
    // ExpectAllClear then checks the window was put back.
    ui = TRecordingUi();
    ui.table = &table;
    ui.offerAnswer = offerAnswer;
    ui.importChoice = choice;
    RunTextImportCommand(table, ascii, ui);
    ui.ExpectAllClear();
  }
  void Export(dataset::TKAVRINTable& table, const TTextExportChoice& choice) {
    ui = TRecordingUi();
    ui.table = &table;
    ui.exportChoice = choice;
    RunTextExportCommand(table, ascii, ui);
    ui.ExpectAllClear();
  }
  std::string Final() const { return ui.informs.empty() ? std::string("<none>") : ui.informs.back(); }

  kavrin::testing::TempDir dir;
  // One component serves every run of a test, so each command must leave its events cleared, as
  // the step tests check.
  TAsciiFile ascii;
  TRecordingUi ui;
  std::vector<std::unique_ptr<dataset::TKAVRINTable>> tables_;
};

// --- texts and mapping ----------------------------------------------------------------------------------

TEST_F(TextTransferTest, FinalMessagesByErrorsAndTransaction) {
  // Read across the cases: the first flag picks the errors wording, the second the transaction
  // wording, which wins over the third; the third changes the text only with errors and no
  // transaction.
  const std::string f = "/d/IN.TXT";
  struct Case {
    TImportOutcome outcome;
    std::string text;
  };
  const Case cases[] = {
      {{false, false, false}, "The ASCII file /d/IN.TXT was successfully imported."},
      {{false, true, false},
       "The ASCII file /d/IN.TXT was successfully imported. After reviewing the data for proper content please be "
       "sure to commit the current transaction in order to save your changes."},
      {{true, true, false},
       "Errors were encountered while importing the ASCII file /d/IN.TXT. You may rollback any changes to the table "
       "at this time."},
      {{true, true, true},
       "Errors were encountered while importing the ASCII file /d/IN.TXT. You may rollback any changes to the table "
       "at this time."},
      {{true, false, false},
       "Errors were encountered while importing the ASCII file /d/IN.TXT. Unfortunately there was no transaction in "
       "progress so any errors must be manually corrected at this time."},
      {{true, false, true},
       "Errors were encountered while importing the ASCII file /d/IN.TXT. The table was left as it was."},
  };
  for (const Case& c : cases) EXPECT_EQ(ImportFinalMessage(f, c.outcome), c.text);
  EXPECT_EQ(ExportFinalMessage(f, false), "The data was successfully exported to the ASCII file /d/IN.TXT.");
  EXPECT_EQ(ExportFinalMessage(f, true),
            "Errors were encountered while exporting the data to the ASCII file /d/IN.TXT.");
  EXPECT_EQ(TableLockFailedMessage("/d/T.DAT"),
            "The table /d/T.DAT cannot be locked. Other users may be have some records or the entire file locked.");
  EXPECT_EQ(ExportFileExistsQuestion(true),
            "The specified ASCII export file already exists and any new data will be appended to the file.  Do you "
            "wish to contine with the export?");
  EXPECT_EQ(ExportFileExistsQuestion(false),
            "The specified ASCII export file already exists and any new data will overwrite the existing data present "
            "in the file.  Do you wish to contine with the export?");
  // Only a conversion error gets the general text; anything else shows its own message.
  EXPECT_EQ(ImportErrorText(runtime::EConvertError("'x' is not a valid integer value")), ImportConversionErrorText);
  EXPECT_EQ(ExportErrorText(runtime::EConvertError("bad")), ExportConversionErrorText);
  EXPECT_EQ(ImportErrorText(std::runtime_error("Key violation")), "Key violation");
  EXPECT_EQ(ExportErrorText(std::runtime_error("Disk full")), "Disk full");
}

// Option -1 maps to replace like 0; tab picks ftTab with a tab delimiter, else ftCSV with a comma;
// export options 0 and 1 give replace and append.
TEST_F(TextTransferTest, DialogChoicesOnTheComponent) {
  struct Case {
    int option;
    bool tab, foxpro;
    TImportType type;
  };
  for (const Case& c : {Case{0, false, false, TImportType::itReplace}, Case{1, true, true, TImportType::itAppendUpdate},
                        Case{2, false, true, TImportType::itUpdate}, Case{-1, true, false, TImportType::itReplace}}) {
    SCOPED_TRACE(c.option);
    TAsciiFile file;
    file.SetHeaders(false);
    ApplyImportChoice(file, ImportOf("/x/in.txt", c.option, c.tab, c.foxpro));
    EXPECT_EQ(file.ImportType(), c.type);
    EXPECT_EQ(file.FileType(), c.tab ? TFileType::ftTab : TFileType::ftCSV);
    EXPECT_EQ(file.Delimiter(), c.tab ? '\t' : ',');
    EXPECT_EQ(file.FoxproFormat(), c.foxpro);
    EXPECT_EQ(file.FileName(), "/x/in.txt");
    EXPECT_FALSE(file.Headers());  // the design settings stay
  }
  for (const auto& [option, type] : {std::pair{0, TExportType::etReplace}, std::pair{1, TExportType::etAppend}}) {
    TAsciiFile file;
    ApplyExportChoice(file, ExportOf("/x/out.txt", option, true, true));
    EXPECT_EQ(file.ExportType(), type);
    EXPECT_EQ(file.FileType(), TFileType::ftTab);
    EXPECT_TRUE(file.FoxproFormat());
    EXPECT_EQ(file.FileName(), "/x/out.txt");
  }
}

// A folder and an empty name are no import file; the export check likewise rejects a missing or
// empty name.
TEST_F(TextTransferTest, WhichNamesTheDialogsTakeAsExisting) {
  WriteWholeFile(PathOf("in.txt"), "1\r\n");
  std::filesystem::create_directory(PathOf("folder"));
  EXPECT_TRUE(ImportFileExists(PathOf("in.txt")));
  EXPECT_FALSE(ImportFileExists(PathOf("folder")));  // a folder is no file to import
  EXPECT_FALSE(ImportFileExists(PathOf("missing.txt")));
  EXPECT_FALSE(ImportFileExists(""));
  EXPECT_TRUE(ExportFileExists(PathOf("in.txt")));
  EXPECT_FALSE(ExportFileExists(PathOf("missing.txt")));
  EXPECT_FALSE(ExportFileExists(""));
}

// --- the commands' steps ----------------------------------------------------------------------------------

TEST_F(TextTransferTest, ImportStepsStateAndProgress) {
  auto& table = People("PEOPLE", 3);
  // Replace, option 0: the three records go and the three lines come in; the last line's empty
  // date reads back as null.
  WriteWholeFile(PathOf("in.txt"), "7,\"Seven\",70,3/7/2001\r\n8,\"Eight\",80,3/8/2001\r\n9,\"Nine\",90,\r\n");
  Import(table, ImportOf(PathOf("in.txt"), 0));
  const std::string dat = table.Handle()->FileName();
  // Order of a run: offer, dialog, busy, progress with the data file in the caption and the text
  // file in the label, then the progress ends and busy clears before the last box.
  EXPECT_EQ(ui.log, (std::vector<std::string>{
                        "offer", "import dialog", "busy",
                        "progress Importing into data file " + dat + " / Importing ASCII file " + PathOf("in.txt"),
                        "end progress", "not busy", "inform"}));
  EXPECT_EQ(Final(), "The ASCII file " + PathOf("in.txt") + " was successfully imported.");
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"7|Seven|70|3/7/2001", "8|Eight|80|3/8/2001", "9|Nine|90|~"}));
  // Three deletions, then three lines: each step while busy, with the hourglass, the status text, the
  // window's controls still and the table locked; no record number; the gauge ends full.
  ASSERT_EQ(ui.steps.size(), 6u);
  for (const auto& step : ui.steps) {
    EXPECT_TRUE(step.Busy && step.Hourglass && step.Shown && step.ControlsDisabled && step.TableLocked);
    EXPECT_EQ(step.Status, ImportingStatusText);
    EXPECT_EQ(step.Record, "");
  }
  // steps[2] is the third deletion, at 100 once every old record is gone, and the last line brings
  // the gauge to 100 again.
  EXPECT_EQ(ui.steps[2].Percent, 100);
  EXPECT_EQ(ui.steps.back().Percent, 100);
  EXPECT_FALSE(table.TableLocked());  // the command's lock went with it
  // The component's events were the command's for the run only.
  EXPECT_FALSE(ascii.OnImportProgress);
  EXPECT_FALSE(ascii.OnImportError);
}

TEST_F(TextTransferTest, ExportStepsStateAndProgress) {
  auto& table = People("PEOPLE", 4);
  Export(table, ExportOf(PathOf("out.txt")));
  // Export asks no offer; its progress label ends with " record # ", the prefix for each step's
  // record number.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"export dialog", "busy",
                                              "progress Exporting from data file " + table.Handle()->FileName() +
                                                  " / Exporting data to ASCII file " + PathOf("out.txt") + " record # ",
                                              "end progress", "not busy", "inform"}));
  EXPECT_EQ(Final(), "The data was successfully exported to the ASCII file " + PathOf("out.txt") + ".");
  ASSERT_EQ(ui.steps.size(), 4u);
  // Four records give 25, 50, 75 and 100 percent, with record texts "1" to "4", each step taken
  // with the controls disabled.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ui.steps[i].Record, std::to_string(i + 1));
    EXPECT_EQ(ui.steps[i].Percent, (i + 1) * 25);
    EXPECT_TRUE(ui.steps[i].Busy && ui.steps[i].Hourglass && ui.steps[i].Shown && ui.steps[i].ControlsDisabled);
    EXPECT_EQ(ui.steps[i].Status, ExportingStatusText);
  }
  // 26 characters are the first line, 20 of them with its CR LF, and the start of the second.
  EXPECT_EQ(ReadWholeFile(PathOf("out.txt")).substr(0, 26), "1,\"P1\",10,3/2/2001\r\n2,\"P2\"");
  EXPECT_FALSE(ascii.OnExportProgress);
  EXPECT_FALSE(ascii.OnExportError);
}

TEST_F(TextTransferTest, CancelledDialogsDoNothing) {
  auto& table = People("PEOPLE", 2);
  // The offer accepted and the dialog cancelled: the transaction stays, nothing else happens.
  Import(table, ImportOf("", 0), true);
  ui.importChoice.reset();
  ui = TRecordingUi();
  ui.offerAnswer = true;
  // A fresh recorder with no import choice: the dialog reads as cancelled while the first run's
  // transaction is still open.
  RunTextImportCommand(table, ascii, ui);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"import dialog"}));  // already in the transaction: no offer
  EXPECT_TRUE(table.Handle()->InTransaction());
  // Rolled back, the next run is asked the offer again before its cancelled dialog; export asks no
  // offer.
  table.Database()->Rollback();
  ui = TRecordingUi();
  RunTextImportCommand(table, ascii, ui);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"offer", "import dialog"}));
  ui = TRecordingUi();
  RunTextExportCommand(table, ascii, ui);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"export dialog"}));
  // Neither cancelled run changed the two records.
  EXPECT_EQ(Rows(table).size(), 2u);
}

TEST_F(TextTransferTest, OfferAcceptedStartsTheTransactionThatStaysAfterTheImport) {
  auto& table = People("PEOPLE", 2);
  const std::vector<std::string> before = Rows(table);
  WriteWholeFile(PathOf("in.txt"), "3,\"Three\",30,\r\n");
  Import(table, ImportOf(PathOf("in.txt"), 1), true);
  EXPECT_TRUE(table.Handle()->InTransaction());
  EXPECT_EQ(Final(), "The ASCII file " + PathOf("in.txt") +
                         " was successfully imported. After reviewing the data for proper content please be sure to "
                         "commit the current transaction in order to save your changes.");
  // No table lock inside the transaction: the engine would only hold the records until its end.
  for (const auto& step : ui.steps) EXPECT_FALSE(step.TableLocked);
  EXPECT_EQ(Rows(table).size(), 3u);
  // Rollback restores the two records from before.
  table.Database()->Rollback();
  EXPECT_EQ(Rows(table), before);
}

TEST_F(TextTransferTest, ALockTheUserTookStaysAfterTheImport) {
  auto& table = People("PEOPLE", 1);
  // The user's own write lock is taken before the run and must outlast it.
  table.LockTable(dataset::TTable::TLockType::ltWriteLock);
  WriteWholeFile(PathOf("in.txt"), "2,\"Two\",20,\r\n");
  Import(table, ImportOf(PathOf("in.txt"), 1));
  // The command did not release the lock the user took.
  EXPECT_TRUE(table.TableLocked());
  EXPECT_EQ(Final(), "The ASCII file " + PathOf("in.txt") + " was successfully imported.");
  table.UnlockTable(dataset::TTable::TLockType::ltWriteLock);
  // And the command's own lock is gone after it, so another cursor may lock the table.
  Import(table, ImportOf(PathOf("in.txt"), 1));
  // A second cursor with no lock retries, so any lock left by the command would make LockTable
  // throw here.
  auto& other = Open("PEOPLE");
  EXPECT_NO_THROW(other.LockTable(dataset::TTable::TLockType::ltWriteLock));
  other.UnlockTable(dataset::TTable::TLockType::ltWriteLock);
}

// --- round trips --------------------------------------------------------------------------------------------

// Export of the sample table and import into an emptied copy through the commands, for each file type
// and import option: the records come back equal (the AutoInc key aside, which the copy numbers anew).
TEST_F(TextTransferTest, RoundTripsKeepTheRecords) {
  struct Case {
    const char* what;
    bool tab, foxpro;
  };
  const Case cases[] = {
      {"comma", false, false}, {"tab", true, false}, {"FoxPro comma", false, true}, {"FoxPro tab", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds SRC with 40 records and DST with 5; replace, option 0, leaves exactly the
    // 40 exported lines in DST, which the index check counts.
    MakeSampleTable(dir.Path(), "SRC", 40);
    MakeSampleTable(dir.Path(), "DST", 5);
    auto& source = Open("SRC");
    auto& target = Open("DST");
    const std::string file = PathOf(std::string(c.what) + ".txt");
    Export(source, ExportOf(file, 0, c.tab, c.foxpro));
    ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
    Import(target, ImportOf(file, 0, c.tab, c.foxpro));
    ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
    // Memos lose their line ends; all else comes back.
    std::vector<std::string> expected = Rows(source, 1);
    for (std::string& row : expected) {
      // Only CR LF pairs are stripped from the source rows to form the expectation.
      for (std::size_t at; (at = row.find("\r\n")) != std::string::npos;) row.erase(at, 2);
    }
    EXPECT_EQ(Rows(target, 1), expected);
    // Both are closed so the index check and the next case work on the files alone.
    source.Close();
    target.Close();
    ExpectIndexesEqualScan("DST", 40);
  }
}

TEST_F(TextTransferTest, AppendExportAndTheKeyedImportOptions) {
  auto& table = People("PEOPLE", 3);
  const std::string file = PathOf("people.txt");
  Export(table, ExportOf(file));
  // Option 1 appends, so the three lines appear twice; option 0 then replaces them.
  Export(table, ExportOf(file, 1));  // appended: the same three lines twice
  // Day follows People's i % 28 + 1, so records 1 to 3 carry 3/2, 3/3 and 3/4.
  const std::string once = "1,\"P1\",10,3/2/2001\r\n2,\"P2\",20,3/3/2001\r\n3,\"P3\",30,3/4/2001\r\n";
  EXPECT_EQ(ReadWholeFile(file), once + once);
  Export(table, ExportOf(file, 0));  // replaced
  EXPECT_EQ(ReadWholeFile(file), once);

  // Lines for keys 2 (changed) and 5 (new), the count of key 2 left empty.
  WriteWholeFile(PathOf("keys.txt"), "2,\"Two\",,3/9/2001\r\n5,\"Five\",50,\r\n");
  struct Case {
    int option;
    std::vector<std::string> rows;
  };
  // Replace keeps only the file's two lines, the empty count null; append and update changes key 2
  // while Count stays 20 and adds key 5; update alone changes key 2 and drops key 5.
  const Case cases[] = {
      {0, {"2|Two|~|3/9/2001", "5|Five|50|~"}},
      // An empty column never clears a field when updating.
      {1, {"1|P1|10|3/2/2001", "2|Two|20|3/9/2001", "3|P3|30|3/4/2001", "5|Five|50|~"}},
      {2, {"1|P1|10|3/2/2001", "2|Two|20|3/9/2001", "3|P3|30|3/4/2001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string name = "K" + std::to_string(c.option);
    // Each option gets its own table, K0, K1 or K2, with the same three records.
    auto& copy = People(name, 3);
    Import(copy, ImportOf(PathOf("keys.txt"), c.option));
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(Rows(copy), c.rows);
    copy.Close();
    ExpectIndexesEqualScan(name, static_cast<std::int32_t>(c.rows.size()));
  }
}

// What the text format does not carry, found by exporting one record and importing it into a copy.
TEST_F(TextTransferTest, WhatTheFormatLoses) {
  struct Case {
    const char* what;
    bool tab;
    std::function<void(dataset::TTable&)> fill;
    const char* field;
    std::string back;  // the value in the copy; "~" for null
  };
  // The length 6 keeps the NUL byte in the middle, where the pointer-only constructor would stop.
  const std::string binary("\xFF\x80\0bin", 6);
  // From the cases: bytes, formatted memo and typed binary come back null and the binary blob
  // whole; text loses quotes, CR and LF, outer blanks and emptiness, while a comma, or a tab in a
  // tab file, survives.
  const Case cases[] = {
      {"bytes", false, [](dataset::TTable& t) { t.FieldByName("Raw")->SetAsString("ab\x01z"); }, "Raw", "~"},
      {"formatted memo", false, [](dataset::TTable& t) { t.FieldByName("Fmt")->SetAsString("{\\rtf1 x}"); }, "Fmt",
       "~"},
      {"typed binary", false, [](dataset::TTable& t) { t.FieldByName("Typed")->SetAsString("typed"); }, "Typed", "~"},
      {"binary blob, through its side file", false,
       [&](dataset::TTable& t) { t.FieldByName("Data")->SetAsString(binary); }, "Data", binary},
      {"CR LF in a memo", false, [](dataset::TTable& t) { t.FieldByName("Memo")->SetAsString("one\r\ntwo\nthree"); },
       "Memo", "onetwothree"},
      {"quotes in a string", false, [](dataset::TTable& t) { t.FieldByName("Text")->SetAsString("say \"hi\" now"); },
       "Text", "say hi now"},
      {"a comma in a string", false, [](dataset::TTable& t) { t.FieldByName("Text")->SetAsString("Smith, John"); },
       "Text", "Smith, John"},
      {"a tab in a string of a tab file", true, [](dataset::TTable& t) { t.FieldByName("Text")->SetAsString("a\tb"); },
       "Text", "a\tb"},
      {"blanks around a string", false, [](dataset::TTable& t) { t.FieldByName("Text")->SetAsString("  pad  "); },
       "Text", "pad"},
      {"an empty string", false, [](dataset::TTable& t) { t.FieldByName("Text")->SetAsString(""); }, "Text", "~"},
      // The quoted text ends at the quote before the comma; the columns after it move one field on, so
      // the memo takes the name of the binary field's side file.
      {"a quote before a comma moves the columns", false,
       [](dataset::TTable& t) {
         t.FieldByName("Text")->SetAsString("a \"b\", c");
         t.FieldByName("Memo")->SetAsString("memo");
       },
       "Memo", dir.Path() + "/00000001.GBD"},
  };
  // Numbered names keep each case's tables and text file apart.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = "LS" + std::to_string(++n);
    const std::string target = "LT" + std::to_string(n);
    const std::vector<en::TFieldDescriptor> fields{
        Field(1, "Id", en::ftInteger),
        Field(2, "Text", en::ftString, 30),
        Field(3, "Raw", en::ftBytes, 4),
        Field(4, "Fmt", en::ftBlob, 0, en::fstFormattedMemo),
        Field(5, "Typed", en::ftBlob, 0, en::fstTypedBinary),
        Field(6, "Data", en::ftBlob, 0, en::fstBinary),
        Field(7, "Memo", en::ftBlob, 0, en::fstMemo),
    };
    en::testing::CreateTableAt(PathOf(source), fields, {Index("", {1}, true)});
    en::testing::CreateTableAt(PathOf(target), fields, {Index("", {1}, true)});
    auto& from = Open(source);
    from.Append();
    from.FieldByName("Id")->SetAsInteger(1);
    // Only Id and the field the case fills are set; the others stay null.
    c.fill(from);
    from.Post();
    const std::string file = PathOf(source + ".txt");
    Export(from, ExportOf(file, 0, c.tab));
    ASSERT_TRUE(ui.errors.empty());
    auto& to = Open(target);
    Import(to, ImportOf(file, 0, c.tab));
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    to.First();
    ASSERT_FALSE(to.Eof());
    classlib::TField* field = to.FieldByName(c.field);
    EXPECT_EQ(field->IsNull() ? std::string("~") : field->AsString(), c.back);
  }
}

// --- failures -----------------------------------------------------------------------------------------------

TEST_F(TextTransferTest, OfferedTransactionRollsBackAFailedImport) {
  // Append and update with the offer accepted: keys 4 and 5 are posted, the third line fails on x,
  // and key 7 is never read.
  auto& table = People("PEOPLE", 3);
  const std::vector<std::string> before = Rows(table);
  // The third line's count is no number: two records are in before the run ends there.
  WriteWholeFile(PathOf("in.txt"), "4,\"A\",1,\r\n5,\"B\",2,\r\n6,\"C\",x,\r\n7,\"D\",4,\r\n");
  Import(table, ImportOf(PathOf("in.txt"), 1), true);
  // Without FoxPro the box carries the value's own message.
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"'x' is not a valid number"}));
  EXPECT_EQ(Final(), "Errors were encountered while importing the ASCII file " + PathOf("in.txt") +
                         ". You may rollback any changes to the table at this time.");
  // Three old records and the two posted ones, until the rollback restores the three.
  EXPECT_EQ(Rows(table).size(), 5u);
  table.Database()->Rollback();
  EXPECT_EQ(Rows(table), before);
  table.Close();
  ExpectIndexesEqualScan("PEOPLE", 3);
}

TEST_F(TextTransferTest, WithoutATransactionPostedRecordsStay) {
  auto& table = People("PEOPLE", 3);
  WriteWholeFile(PathOf("in.txt"), "4,\"A\",1,\r\n5,\"B\",2,\r\n6,\"C\",x,\r\n7,\"D\",4,\r\n");
  // The same file with the offer declined: the two posted records stay, five in all, and the
  // indexes agree with them.
  Import(table, ImportOf(PathOf("in.txt"), 1), false);
  EXPECT_EQ(ui.log.front(), "offer");
  EXPECT_EQ(Final(), "Errors were encountered while importing the ASCII file " + PathOf("in.txt") +
                         ". Unfortunately there was no transaction in progress so any errors must be manually "
                         "corrected at this time.");
  EXPECT_EQ(Rows(table).size(), 5u);
  table.Close();
  ExpectIndexesEqualScan("PEOPLE", 5);
}

// Malformed files, each imported in place of the table's records without a transaction: the component
// undoes a replace that fails, so the table is left as it was and the last box says so.
TEST_F(TextTransferTest, MalformedFilesEndInAClearMessage) {
  // Each case: the text written as the file, the expected error boxes and the rows on success.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> errors;  // the error boxes, in order; none for a file that imports
    std::vector<std::string> rows;    // the table afterwards, when it imports
    // False unless a case sets it, as only the FoxPro conversion case does.
    bool foxpro = false;
  };
  // 1 << 20 is 1,048,576 characters of 'n'; the 20-character Name keeps the first 20.
  const std::string longName(1 << 20, 'n');
  const Case cases[] = {
      {"an unterminated quote runs to the end of the line", "1,\"Open,5,\r\n", {}, {"1|Open,5,|~|~"}},
      {"extra columns are ignored", "1,\"A\",2,3/4/2001,x,y\r\n", {}, {"1|A|2|3/4/2001"}},
      {"missing columns stay null", "1\r\n", {}, {"1|~|~|~"}},
      {"text in a number", "1,\"A\",many,\r\n", {"'many' is not a valid number"}, {}},
      {"text in a number of a FoxPro file", "1,\"A\",many,\r\n", {ImportConversionErrorText}, {}, true},
      {"a date that is none", "1,\"A\",2,13/45/2001\r\n", {"'13/45/2001' is not a valid date"}, {}},
      {"a key twice",
       "1,\"A\",2,\r\n1,\"B\",3,\r\n",
       {"KAVRIN Engine Error # 9729 Duplicate key found in data file " + PathOf("M7.IDX")},
       {}},
      {"control bytes are blanks at the ends", "\x01\x02 1,\"A\x7F\",2,\x03\r\n", {}, {"1|A\x7F|2|~"}},
      {"an empty file replaces the records with none", "", {}, {}},
      {"a 1 MB line keeps what the field holds",
       "1,\"" + longName + "\",2,\r\n",
       {},
       {"1|" + std::string(20, 'n') + "|2|~"}},
      {"text that is not UTF-8", "1,\"M\xFCller\",2,\r\n", {"The text for field 'Name' is not UTF-8: byte 0xFC"}, {}},
      {"a character CP437 lacks",
       "1,\"Łódź\",2,\r\n",
       {"Field 'Name' cannot hold the character 'Ł': the table's code page (CP437) lacks it"},
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names count from M1, so the seventh case, the duplicate key, reports M7.IDX.
    const std::string name = "M" + std::to_string(++n);
    auto& table = People(name, 2);
    const std::vector<std::string> before = Rows(table);
    const std::string file = PathOf(name + ".txt");
    WriteWholeFile(file, c.text);
    Import(table, ImportOf(file, 0, false, c.foxpro));
    ASSERT_EQ(ui.errors.size(), c.errors.size()) << (ui.errors.empty() ? "" : ui.errors.front());
    // rfind at 0 checks that each box only begins with the expected text, so trailing detail is
    // not compared.
    for (std::size_t i = 0; i < c.errors.size(); ++i) EXPECT_EQ(ui.errors[i].rfind(c.errors[i], 0), 0u) << ui.errors[i];
    if (c.errors.empty()) {
      EXPECT_EQ(Final(), "The ASCII file " + file + " was successfully imported.");
      // On success the case's rows replace the two records People made.
      EXPECT_EQ(Rows(table), c.rows);
    } else {
      EXPECT_EQ(Final(),
                "Errors were encountered while importing the ASCII file " + file + ". The table was left as it was.");
      EXPECT_EQ(Rows(table), before);
    }
    table.Close();
    // Live records: the case's rows on success, 0 for the empty file, else the two from before.
    ExpectIndexesEqualScan(name, static_cast<std::int32_t>(c.errors.empty() ? c.rows.size() : before.size()));
  }
}

TEST_F(TextTransferTest, AFileThatCannotBeReadChangesNothing) {
  auto& table = People("PEOPLE", 2);
  const std::vector<std::string> before = Rows(table);
  WriteWholeFile(PathOf("locked.txt"), "9,\"X\",1,\r\n");
  // Mode 0 leaves the file unreadable for any user but root.
  ASSERT_EQ(::chmod(PathOf("locked.txt").c_str(), 0), 0);
  std::filesystem::create_directory(PathOf("folder.txt"));
  struct Case {
    std::string file;
    const char* why;
  };
  // A folder's name fails on every account, so it is always a case.
  std::vector<Case> cases{{PathOf("folder.txt"), "not a file"}};
  // Root reads any file.
  if (geteuid() != 0) cases.push_back({PathOf("locked.txt"), "Permission denied"});
  for (const Case& c : cases) {
    // Replace and append and update both must fail on reading, with one error naming the reason,
    // the table unchanged and unlocked.
    for (int option : {0, 1}) {
      SCOPED_TRACE(c.file + " " + std::to_string(option));
      Import(table, ImportOf(c.file, option));
      ASSERT_EQ(ui.errors.size(), 1u);
      EXPECT_NE(ui.errors[0].find(c.why), std::string::npos) << ui.errors[0];
      EXPECT_EQ(Final(),
                "Errors were encountered while importing the ASCII file " + c.file + ". The table was left as it was.");
      EXPECT_EQ(Rows(table), before);
      EXPECT_FALSE(table.TableLocked());
    }
  }
}

TEST_F(TextTransferTest, ExportFailures) {
  auto& table = People("PEOPLE", 2);
  // A file that cannot be made passes on, after the window is put back, with no last box.
  ui = TRecordingUi();
  ui.table = &table;
  ui.exportChoice = ExportOf(PathOf("no/such/folder/out.txt"));
  // The creation error leaves RunTextExportCommand as an exception, but only after the window is
  // put back, as the clear state and the last log entry show.
  EXPECT_THROW(RunTextExportCommand(table, ascii, ui), components::ascifile::EInOutError);
  ui.ExpectAllClear();
  EXPECT_TRUE(ui.informs.empty());
  EXPECT_EQ(ui.log.back(), "not busy");

  // A side file that cannot be written ends the run through the error box and the last box names it.
  en::testing::CreateTableAt(PathOf("BLOBS"),
                             {Field(1, "Id", en::ftInteger), Field(2, "Data", en::ftBlob, 0, en::fstBinary)},
                             {Index("", {1}, true)});
  auto& blobs = Open("BLOBS");
  blobs.Append();
  blobs.FieldByName("Id")->SetAsInteger(1);
  blobs.Post();
  // A folder takes the name of record 1's side file, the name the column-shift case reads back, so
  // the blob cannot be written and the export reports one error.
  std::filesystem::create_directory(PathOf("00000001.GBD"));
  Export(blobs, ExportOf(PathOf("blobs.txt")));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(Final(), "Errors were encountered while exporting the data to the ASCII file " + PathOf("blobs.txt") + ".");
}

}  // namespace
}  // namespace kavrin::utility
