// "&Import..." and "&Export..." through the main window, its tool bar and the scripted seam: the two
// dialogs and their checks, the transaction offer, the boxes, a table another process holds, and the
// progress a large table shows with the menus off.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QProgressBar>
#include <map>
#include <string>
#include <vector>

#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/text_transfer.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/holder_process.h"
#include "tests/helpers/index_scan_check.h"

namespace kavrin::utility::testing {
namespace {

namespace en = kavrin::engine;
using namespace classlib;
using kavrin::testing::ReadWholeFile;
using kavrin::testing::WriteWholeFile;

// Button sets the scripted boxes are described with: Yes and No for the transaction offer and the
// overwrite question, OK alone for error boxes and last boxes.
const TMsgDlgButtons kYesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
const TMsgDlgButtons kOK{TMsgDlgBtn::mbOK};

// Clicks the toolkit widget behind a TButton, so the press runs the dialog's own handler as a
// user's click would; the ASSERT_NE returns from this helper only, not from the calling test, when
// the button has no such widget.
void Press(TButton* button) {
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// A disabled tool bar button fails the test here instead of being clicked; an enabled one is
// clicked inside Guarded.
void ClickButton(TSpeedButton* button) {
  ASSERT_TRUE(button->Enabled());
  Guarded(button, [button] { button->Click(); });
}

class TextTransferCommandTest : public NorvaTest {
 protected:
  void SetUp() override {
    // The settings are read, changed and written back as a whole so the others keep their values;
    // the working folder becomes the test's temporary folder, which the import test checks as the
    // open dialog's InitialDir and the export test as the save dialog's.
    NorvaTest::SetUp();
    // Another process's lock is met at once, not after the default retries.
    UtilitySettings settings = ReadUtilitySettings(*main->RegistrySettings);
    settings.WorkingDirectory = dir.Path();
    settings.LockRetryCount = 1;
    settings.LockRetryWaitTime = 10;
    WriteUtilitySettings(*main->RegistrySettings, settings);
  }

  // The main window's dialog objects outlive a single command, which is why the first test seeds
  // leftover values into the import dialog before it shows.
  TASCIIImportDlg& ImportDlg() { return *main->ASCIIImportDlg; }
  TASCIIExportDlg& ExportDlg() { return *main->ASCIIExportDlg; }

  // Id integer (primary key), Name string 20, Count integer, with records 1..count; its ".DAT" path.
  std::string MakePeople(const std::string& name, int count) {
    // Records are written straight through the engine's TDataFile before any browse window opens
    // the table: record i gets Id i, Name "P" + i and Count i * 10, so record 3 is 3, "P3", 30.
    const std::string path = dir.PathOf(name + ".DAT");
    en::testing::CreateTableAt(
        path,
        {en::testing::Field(1, "Id", en::ftInteger), en::testing::Field(2, "Name", en::ftString, 20),
         en::testing::Field(3, "Count", en::ftInteger)},
        {en::testing::Index("", {1}, true), en::testing::Index("ByName", {2})});
    en::TDataFile file;
    file.SetFileName(path);
    file.Open();
    // One record image is reused for every record; InitRecord clears it before each fill so no
    // field keeps the previous record's value.
    std::vector<std::uint8_t> image(file.RecordSize());
    for (std::int32_t i = 1; i <= count; ++i) {
      file.InitRecord(image.data());
      const std::string text = "P" + std::to_string(i);
      const std::int32_t c = i * 10;
      file.SetField(1, image.data(), &i);
      file.SetField(2, image.data(), text.c_str());
      file.SetField(3, image.data(), &c);
      file.InsertRecord(image.data());
    }
    // Closed before returning so the table is complete on disk when Open hands it to a browse
    // window.
    file.Close();
    return path;
  }
  // Each record as its fields joined by "|", "~" for null, walked from First in the table's
  // current order; the cursor is left at Eof.
  static std::vector<std::string> Rows(dataset::TTable& table) {
    std::vector<std::string> rows;
    table.First();
    while (!table.Eof()) {
      std::string row;
      for (int i = 0; i < table.FieldCount(); ++i) {
        if (i > 0) row += "|";
        row += table.Fields(i)->IsNull() ? std::string("~") : table.Fields(i)->AsString();
      }
      rows.push_back(row);
      table.Next();
    }
    return rows;
  }

  // The import dialog answered: file, option, FoxPro; the offer before it with offerAnswer.
  void ExpectImport(const std::string& file, int option, bool foxpro, TModalResult offerAnswer) {
    // The offer box is queued before the dialog because the command asks it first; mrNone means no
    // offer is expected at all, as when a transaction is already running.
    if (offerAnswer != mrNone) ui.ExpectMessage(TMsgDlgType::mtWarning, TransactionOfferText, kYesNo, offerAnswer);
    // The handler runs while the dialog is modal: it fills the name, the option index and FoxPro,
    // then presses Import so the dialog's own checks run on that press.
    ui.ExpectModal(ASCIIImportDlgCaption, [this, file, option, foxpro](TForm&) {
      ImportDlg().InputFileEdit->SetText(file);
      ImportDlg().OptionsRadioGroup->SetItemIndex(option);
      ImportDlg().FoxProCheckBox->SetChecked(foxpro);
      Press(ImportDlg().OKButton);
    });
  }
  void ExpectExport(const std::string& file, int option = 0) {
    // Option 0 is replace and 1 append, as the component mapping test shows; the file type stays
    // at comma, which the export test finds checked each time the dialog shows.
    ui.ExpectModal(ASCIIExportDlgCaption, [this, file, option](TForm&) {
      ExportDlg().OutputFileEdit->SetText(file);
      ExportDlg().OptionsRadioGroup->SetItemIndex(option);
      Press(ExportDlg().OKButton);
    });
  }
};

TEST_F(TextTransferCommandTest, TheImportDialogStartsAfreshAndRefusesAFileThatIsNotThere) {
  // Checks that the dialog is reset each time it shows, its help tags and captions, that a missing
  // file or a folder keeps it open, and that Cancel leaves the table and the window as they were.
  TBrowseForm* browse = Open(MakeTable("PEOPLE", 3));
  ASSERT_NE(browse, nullptr);
  const std::vector<std::string> before = Rows(*browse->Table1);
  // Left over from an earlier use: all of it goes when the dialog shows.
  ImportDlg().InputFileEdit->SetText("old.txt");
  ImportDlg().TabDelimRadioButton->SetChecked(true);
  ImportDlg().FoxProCheckBox->SetChecked(true);
  ImportDlg().OptionsRadioGroup->SetItemIndex(2);
  // An empty but real file for the Select... step to pick.
  WriteWholeFile(dir.PathOf("in.txt"), "");

  // Queued in order: the offer, answered No, then the dialog whose handler holds every check
  // below.
  ui.ExpectMessage(TMsgDlgType::mtWarning, TransactionOfferText, kYesNo, mrNo);
  ui.ExpectModal(ASCIIImportDlgCaption, [&](TForm&) {
    TASCIIImportDlg& d = ImportDlg();
    EXPECT_EQ(d.InputFileEdit->Text(), "");
    EXPECT_EQ(d.ActiveControl(), d.InputFileEdit);
    EXPECT_TRUE(d.CommaDelimRadioButton->Checked());
    EXPECT_FALSE(d.TabDelimRadioButton->Checked());
    EXPECT_FALSE(d.FoxProCheckBox->Checked());
    EXPECT_EQ(d.OptionsRadioGroup->ItemIndex(), 0);
    // Captions and help contexts.
    const std::vector<std::pair<TControl*, int>> tags{
        {d.InputFileEdit, 20},  {d.SelectButton, 21}, {d.OptionsRadioGroup, 22}, {d.FileTypeGroupBox, 23},
        {d.FoxProCheckBox, 24}, {d.OKButton, 25},     {d.CancelButton, 26}};
    // The import dialog's tags run 20 to 26, the export dialog's 13 to 19; on a mismatch the
    // control's caption names it.
    for (const auto& [control, tag] : tags) EXPECT_EQ(control->Tag, tag) << control->Caption();
    EXPECT_EQ(d.OKButton->Caption(), "&Import");
    EXPECT_EQ(d.OptionsRadioGroup->Items().Strings(1), "Append New and Update Existing Records");
    // Closing on a name that is not there, or on a folder, keeps the dialog open.
    for (const std::string& name : {std::string(), dir.PathOf("missing.txt"), dir.Path()}) {
      d.InputFileEdit->SetText(name);
      // One error box is queued per press, since each of the three names fails the same check.
      ui.ExpectMessage(TMsgDlgType::mtError, ImportFileMissingText, kOK, mrOk);
      Press(d.OKButton);
      EXPECT_TRUE(d.Visible()) << name;
    }
    // "Select..." fills the edit from the open dialog, which starts in the working folder.
    ui.ExpectOpen(ImportOpenDialogTitle, {dir.PathOf("in.txt")});
    Press(d.SelectButton);
    EXPECT_EQ(d.InputFileEdit->Text(), dir.PathOf("in.txt"));
    EXPECT_EQ(d.OpenDialog->InitialDir, dir.Path());
    EXPECT_EQ(d.OpenDialog->DefaultExt, "TXT");
    EXPECT_EQ(d.OpenDialog->Filter, "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*");
    EXPECT_TRUE(d.OpenDialog->Options.Has(TOpenOption::ofHideReadOnly));
    // Cancel closes the dialog, so the command stops there: the rows match those from before and
    // the window is not busy.
    Press(d.CancelButton);
  });
  ClickItem(main->ImportItem);
  ui.Verify();
  EXPECT_EQ(Rows(*browse->Table1), before);
  EXPECT_FALSE(main->Busy());
}

TEST_F(TextTransferCommandTest, ExportingOntoAnExistingFileAsksInTheWordsOfTheOption) {
  // Option 1 runs first against "old\r\n" and appends, giving the old line plus both records;
  // option 0 then meets the file that run left and replaces it with the two record lines alone.
  TBrowseForm* browse = Open(MakePeople("PEOPLE", 2));
  ASSERT_NE(browse, nullptr);
  const std::string file = dir.PathOf("out.txt");
  WriteWholeFile(file, "old\r\n");
  const std::string lines = "1,\"P1\",10\r\n2,\"P2\",20\r\n";
  struct Case {
    int option;
    std::string contents;
  };
  for (const Case& c : {Case{1, "old\r\n" + lines}, Case{0, lines}}) {
    SCOPED_TRACE(c.option);
    ui.ExpectModal(ASCIIExportDlgCaption, [&](TForm&) {
      TASCIIExportDlg& d = ExportDlg();
      EXPECT_EQ(d.OutputFileEdit->Text(), "");
      EXPECT_EQ(d.ActiveControl(), d.OutputFileEdit);
      EXPECT_TRUE(d.CommaDelimRadioButton->Checked());
      EXPECT_EQ(d.OptionsRadioGroup->ItemIndex(), 0);
      const std::vector<std::pair<TControl*, int>> tags{
          {d.OutputFileEdit, 13}, {d.SelectButton, 14}, {d.OptionsRadioGroup, 15}, {d.FileTypeGroupBox, 16},
          {d.FoxProCheckBox, 17}, {d.OKButton, 18},     {d.CancelButton, 19}};
      for (const auto& [control, tag] : tags) EXPECT_EQ(control->Tag, tag) << control->Caption();
      // Select... goes to the save dialog, whose answer queued by ExpectSave fills the edit with
      // file.
      Press(d.SelectButton);
      EXPECT_EQ(d.OutputFileEdit->Text(), file);
      EXPECT_EQ(d.SaveDialog->InitialDir, dir.Path());
      d.OptionsRadioGroup->SetItemIndex(c.option);
      // No returns to the dialog; Yes goes on.
      Press(d.OKButton);
      // The first OK is answered No by the first queued question and the dialog stays up; the
      // second is answered Yes and the export runs.
      EXPECT_TRUE(d.Visible());
      Press(d.OKButton);
    });
    ui.ExpectSave(ExportSaveDialogTitle, file);
    // ExportFileExistsQuestion(true) is the append wording, so each case is asked in the words of
    // the option it chose.
    ui.ExpectMessage(TMsgDlgType::mtConfirmation, ExportFileExistsQuestion(c.option == 1), kYesNo, mrNo);
    ui.ExpectMessage(TMsgDlgType::mtConfirmation, ExportFileExistsQuestion(c.option == 1), kYesNo, mrYes);
    ui.ExpectMessage(TMsgDlgType::mtInformation, ExportFinalMessage(file, false), kOK, mrOk);
    ClickButton(main->ExportBtn);
    ui.Verify();
    EXPECT_EQ(ReadWholeFile(file), c.contents);
  }
  // A file that cannot be made: the application's error box, no last box, the window back to normal.
  ExpectExport(dir.PathOf("no/such/out.txt"));
  // The error comes from creating the file in a missing folder; no ExportFinalMessage box is
  // queued after it.
  ui.ExpectMessage(TMsgDlgType::mtError,
                   "Cannot create file " + dir.PathOf("no/such/out.txt") + ": No such file or directory", kOK, mrOk);
  ClickItem(main->ExportItem);
  ui.Verify();
  // After the failure the window is put back: not busy, the progress dialog hidden and the menu
  // item enabled again.
  EXPECT_FALSE(main->Busy());
  EXPECT_FALSE(main->ProgressDlg->Visible());
  EXPECT_TRUE(main->ExportItem->Enabled());
}

TEST_F(TextTransferCommandTest, OfferDeclinedAndAConversionErrorEndsWithNoTransactionText) {
  // FoxPro on and option 1: the second line's Count "lots" is no number, and a FoxPro file reports
  // it with the general conversion text rather than the value's own message.
  TBrowseForm* browse = Open(MakePeople("PEOPLE", 2));
  ASSERT_NE(browse, nullptr);
  const std::string file = dir.PathOf("fox.txt");
  WriteWholeFile(file, "3,\"Three\",30\r\n4,\"Four\",lots\r\n5,\"Five\",50\r\n");
  ExpectImport(file, 1, true, mrNo);
  ui.ExpectMessage(TMsgDlgType::mtError, ImportConversionErrorText, kOK, mrOk);
  ui.ExpectMessage(TMsgDlgType::mtInformation,
                   "Errors were encountered while importing the ASCII file " + file +
                       ". Unfortunately there was no transaction in progress so any errors must be manually "
                       "corrected at this time.",
                   kOK, mrOk);
  ClickItem(main->ImportItem);
  ui.Verify();
  // The file's first line, key 3, was posted before the second failed and the third was never
  // reached; with no transaction nothing takes it back.
  EXPECT_EQ(Rows(*browse->Table1), (std::vector<std::string>{"1|P1|10", "2|P2|20", "3|Three|30"}));
  EXPECT_FALSE(browse->Table1->TableLocked());
  // Start Transaction stays available, as no transaction was started.
  EXPECT_TRUE(main->StartTxnItem->Enabled());
}

TEST_F(TextTransferCommandTest, OfferAcceptedAndNoErrorsRemindsToCommit) {
  // Option 1 updates key 2 and appends key 3 inside the offered transaction; the commit reminder
  // follows, and the transaction menu items show it is running.
  TBrowseForm* browse = Open(MakePeople("PEOPLE", 2));
  ASSERT_NE(browse, nullptr);
  const std::string file = dir.PathOf("in.txt");
  WriteWholeFile(file, "2,\"Two\",22\r\n3,\"Three\",30\r\n");
  ExpectImport(file, 1, false, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtInformation,
                   "The ASCII file " + file +
                       " was successfully imported. After reviewing the data for proper content please be sure to "
                       "commit the current transaction in order to save your changes.",
                   kOK, mrOk);
  ClickButton(main->ImportBtn);
  ui.Verify();
  EXPECT_EQ(Rows(*browse->Table1), (std::vector<std::string>{"1|P1|10", "2|Two|22", "3|Three|30"}));
  EXPECT_TRUE(main->CommitTxnItem->Enabled());
  EXPECT_TRUE(main->RollbackTxnItem->Enabled());
  EXPECT_FALSE(main->StartTxnItem->Enabled());
  // A second import in the same transaction asks nothing first.
  ExpectImport(file, 2, false, mrNone);
  ui.ExpectMessage(TMsgDlgType::mtInformation,
                   "The ASCII file " + file +
                       " was successfully imported. After reviewing the data for proper content please be sure to "
                       "commit the current transaction in order to save your changes.",
                   kOK, mrOk);
  ClickItem(main->ImportItem);
  ui.Verify();
  // Rollback undoes both imports, the update-only second run included, leaving the two records
  // MakePeople wrote.
  browse->Table1->Database()->Rollback();
  EXPECT_EQ(Rows(*browse->Table1), (std::vector<std::string>{"1|P1|10", "2|P2|20"}));
}

TEST_F(TextTransferCommandTest, ATablesOwnExportFindsItsRecordsByTheirAutoIncKey) {
  // The SAMPLE table is exported, the first record's LastName renamed in the text, and the file
  // imported back with update, then append and update: the count stays 20 and ID 1 carries the new
  // name, so each line meets its existing record instead of adding one.
  TBrowseForm* browse = Open(MakeTable("SAMPLE", 20));
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;
  const std::string file = dir.PathOf("own.txt");
  ExpectExport(file);
  ui.ExpectMessage(TMsgDlgType::mtInformation, ExportFinalMessage(file, false), kOK, mrOk);
  ClickItem(main->ExportItem);
  ui.Verify();
  table.First();
  const std::string first = table.FieldByName("LastName")->AsString();
  // The first record renamed in the file, the rest as exported.
  std::string text = ReadWholeFile(file);
  // The first match of the quoted name; the replace covers both quotes, hence size + 2.
  const std::size_t at = text.find("\"" + first + "\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, first.size() + 2, "\"Renamed\"");
  WriteWholeFile(file, text);
  // Update, then append and update: the same 20 records, the first renamed.
  for (const int option : {2, 1}) {
    SCOPED_TRACE(option);
    ExpectImport(file, option, false, mrNo);
    ui.ExpectMessage(TMsgDlgType::mtInformation, "The ASCII file " + file + " was successfully imported.", kOK, mrOk);
    ClickItem(main->ImportItem);
    ui.Verify();
    EXPECT_EQ(table.RecordCount(), 20);
    table.First();
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(table.FieldByName("LastName")->AsString(), "Renamed");
  }
}

TEST_F(TextTransferCommandTest, AnotherProcessHoldingTheTable) {
  // The holder process opens the same file read-write and shared; SetUp's single lock retry makes
  // its locks fail the command at once.
  const std::string path = MakePeople("PEOPLE", 4);
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;
  const std::vector<std::string> before = Rows(table);
  kavrin::testing::HolderProcess holder(path, kavrin::testing::HolderAccess::ReadWrite,
                                        kavrin::testing::HolderShare::Shared,
                                        kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
  ASSERT_TRUE(holder.Ready());
  const std::string file = dir.PathOf("in.txt");
  WriteWholeFile(file, "1,\"One\",1\r\n2,\"Two\",2\r\n3,\"Three\",3\r\n4,\"Four\",4\r\n");

  // The whole table locked over there, the offer declined: the lock message, then the last box; nothing
  // was touched.
  ASSERT_TRUE(holder.Send("locktable").ok);
  ExpectImport(file, 0, false, mrNo);
  // Outside a transaction the command locks the table; the holder's table lock makes that fail, so
  // the box names the table's file and the last box says nothing changed.
  ui.ExpectMessage(TMsgDlgType::mtInformation, TableLockFailedMessage(table.Handle()->FileName()), kOK, mrOk);
  ui.ExpectMessage(TMsgDlgType::mtInformation,
                   "Errors were encountered while importing the ASCII file " + file + ". The table was left as it was.",
                   kOK, mrOk);
  ClickItem(main->ImportItem);
  ui.Verify();
  EXPECT_FALSE(main->Busy());
  ASSERT_TRUE(holder.Send("unlocktable").ok);
  EXPECT_EQ(Rows(table), before);

  // The offer accepted: no table lock inside the transaction; the third record, locked over there, ends
  // the run; rolling back puts the first two back.
  ASSERT_TRUE(holder.Send("lock 3").ok);
  // Inside the transaction no table lock is taken, so keys 1 and 2 are updated before key 3, which
  // the holder has locked, stops the run.
  ExpectImport(file, 2, false, mrYes);
  // The browse window's own question on a locked record; declined, the run ends without a box of its own.
  ui.ExpectMessage(TMsgDlgType::mtWarning,
                   "The record you are trying to edit is currently locked, do you want to try to edit this record "
                   "again?",
                   kYesNo, mrNo);
  ui.ExpectMessage(TMsgDlgType::mtInformation,
                   "Errors were encountered while importing the ASCII file " + file +
                       ". You may rollback any changes to the table at this time.",
                   kOK, mrOk);
  ClickItem(main->ImportItem);
  ui.Verify();
  // Keys 1 and 2 took the file's values while 3 and 4 kept theirs, and the run left no table lock
  // behind.
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"1|One|1", "2|Two|2", "3|P3|30", "4|P4|40"}));
  EXPECT_FALSE(table.TableLocked());
  table.Database()->Rollback();
  EXPECT_EQ(Rows(table), before);
  // Unlocked, the holder then reads back "P2", the name from before the import.
  ASSERT_TRUE(holder.Send("unlock 3").ok);
  // The other process sees the table as it was, and its indexes agree with its records.
  EXPECT_EQ(holder.Send("read 2 2").value, "P2");
  // The holder is stopped and the windows closed before the check below opens the file on a cursor
  // of its own.
  holder.Stop();
  CloseAllWindows();
  en::TDataFile check;
  check.SetFileName(path);
  check.Open();
  std::int32_t live = 0;
  const std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(check, live);
  // gtest streams the message only on failure, so front() is reached only when problems is
  // non-empty.
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(live, 4);
}

// --- a large table -----------------------------------------------------------------------------------------

// Every percent of the gauge is a step of its own from 100 records on; a few thousand show them all.
constexpr std::int32_t kLargeRecords = 5000;

// 5000 records are exported with a numbered step each, then imported into the empty COPY table;
// after each run the progress window is gone and the menus and status panel are back.
TEST_F(TextTransferCommandTest, ALargeTableShowsItsProgressWithTheMenusOff) {
  TBrowseForm* large = Open(MakeTable("LARGE", kLargeRecords));
  ASSERT_NE(large, nullptr);
  MakeTable("COPY", 0);
  TProgressDlg& progress = *main->ProgressDlg;
  TProgressLog log(*main);
  // What the user sees at each step, then the window gone and the menus back.
  auto checkSteps = [&](const char* status, bool numbered) {
    // Records is kLargeRecords for the export's numbered steps and 0 for the import's, which carry
    // no record number; every step shows the hourglass and the run's status text.
    log.ExpectEveryStep({.Records = numbered ? kLargeRecords : 0, .Hourglass = true, .Status = status});
    EXPECT_FALSE(progress.Visible());
    EXPECT_FALSE(main->Busy());
    EXPECT_TRUE(main->FileMenu->Enabled());
    EXPECT_EQ(main->StatusPanel->Caption(), " Browsing");
  };

  const std::string file = dir.PathOf("large.txt");
  ExpectExport(file);
  ui.ExpectMessage(TMsgDlgType::mtInformation, ExportFinalMessage(file, false), kOK, mrOk);
  ClickItem(main->ExportItem);
  ui.Verify();
  checkSteps(ExportingStatusText, true);

  // The export's steps are cleared so the import is checked on its own.
  log.Clear();
  TBrowseForm* copy = Open(dir.PathOf("COPY.DAT"));
  ASSERT_NE(copy, nullptr);
  ExpectImport(file, 0, false, mrNo);
  ui.ExpectMessage(TMsgDlgType::mtInformation, "The ASCII file " + file + " was successfully imported.", kOK, mrOk);
  ClickItem(main->ImportItem);
  ui.Verify();
  checkSteps(ImportingStatusText, false);
  // Replace into the empty copy brings all 5000 records over; the windows are then closed so the
  // engine check reads the files alone.
  EXPECT_EQ(copy->Table1->RecordCount(), kLargeRecords);
  CloseAllWindows();
  en::TDataFile check;
  check.SetFileName(dir.PathOf("COPY.DAT"));
  check.Open();
  std::int32_t live = 0;
  const std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(check, live);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(live, kLargeRecords);
}

}  // namespace
}  // namespace kavrin::utility::testing
