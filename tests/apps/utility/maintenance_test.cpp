// The Utilities menu's file commands through NORVA's main window on Qt's offscreen platform: every
// dialog and box through the scripted seam, damaged tables repaired, a large repair's progress as the
// user sees it, and tables that a browse window or another process holds open left byte for byte.
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QProgressBar>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "apps/utility/progress_dlg.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/session.h"
#include "classlib/widgets/screen.h"
#include "components/reg_files.h"
#include "engine/byte_order.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/password_list.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/apps/utility/table_files.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/holder_process.h"
#include "tests/helpers/index_scan_check.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
namespace en = kavrin::engine;
using kavrin::testing::HolderProcess;
using kavrin::testing::ReadWholeFile;
using kavrin::testing::WriteWholeFile;

// The buttons the scripted seam expects on a box: Yes and No on every confirmation and overwrite
// prompt, OK alone on every information and error box.
const TMsgDlgButtons kYesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
const TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};

// Clears the engine's password list on both sides of each test, so a password added in one test
// cannot open an encrypted table in the next.
class MaintenanceTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    en::TablePasswords().Clear();
  }
  // The OnPassword handlers capture a test's locals by reference, so the handler is dropped before
  // those locals are gone and before the base fixture tears down.
  void TearDown() override {
    Session().OnPassword = nullptr;
    en::TablePasswords().Clear();
    NorvaTest::TearDown();
  }

  // Writes straight into the utility's own registry key, as another run of the program would find
  // it; the tests use it for the working folder setting.
  void WriteSetting(const char* name, const Variant& value) {
    components::regfiles::TRegFile raw;
    UseUtilityKey(raw);
    raw.WriteValue(name, value);
  }

  // Every table and folder the tests make lives under the fixture's temporary directory.
  std::string In(const std::string& name) const { return dir.PathOf(name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(In(name)); }
  // A snapshot of the table's .DAT, .IDX and .BLB contents, compared with == to prove a file
  // unchanged byte for byte; an absent file shows as "<missing>".
  TTableFiles Files(const std::string& table) const { return TableFiles(dir.Path(), table); }

  // What a finished command, failed or not, leaves: no hourglass, no status text, no progress window, the
  // menus back.
  void ExpectWindowAsBefore() {
    // The command must restore the default cursor even when it ends with an error box.
    EXPECT_EQ(Screen().Cursor(), crDefault);
    // With a browse window active the status row goes back to the table's state.
    EXPECT_EQ(main->StatusPanel->Caption(), main->ActiveBrowseForm() ? " Browsing" : "");
    EXPECT_FALSE(main->ProgressDlg->Visible());
    EXPECT_FALSE(main->Busy());
    EXPECT_TRUE(main->FileMenu->Enabled());
    EXPECT_TRUE(main->UtilitiesMenu->Enabled());
    EXPECT_TRUE(main->NewBtn->Enabled());
  }

  // Copy Data File with both dialogs' folders cleared: path chosen in the open dialog, the save dialog
  // cancelled.
  void CopyUntilTheSaveDialog(const std::string& path) {
    // Cleared first so the folders checked afterwards are the ones this command set, not those
    // left from an earlier run.
    main->OpenDialog->InitialDir.clear();
    main->SaveDialog->InitialDir.clear();
    ui.ExpectOpen("Select data file(s) to copy", {path});
    // Cancelling the save dialog ends the copy with nothing written, so only the folders the two
    // dialogs were given remain to check.
    ui.ExpectSave("Select destination data file name for " + path, std::nullopt);
    ClickItem(main->CopyDataFileItem);
    ui.Verify();
  }
};

// The engine's message for what it refuses to do, asked of it directly.
std::string EngineMessageOf(const std::function<void()>& refused) {
  try {
    refused();
  } catch (const en::EDBEngineError& e) {
    return e.what();
  }
  ADD_FAILURE() << "the engine did not refuse";
  return {};
}

// --- Each command through its menu item --------------------------------------------------------------------

TEST_F(MaintenanceTest, EachCommandRunsThroughItsMenuItemWithItsDialogsAndMessages) {
  // Script queues each dialog and box with its answer before the click, in the order the command
  // shows them; Outcome checks the files after the command has finished.
  struct TCase {
    const char* Name;
    TMenuItem* Item;
    std::function<void(const std::string& path)> Script;
    std::function<void()> Outcome;
  };
  const std::string copy = In("COPY.DAT");
  const std::string renamed = In("RENAMED.DAT");
  // The order matters only in that each case starts from a table remade by MakeTable, since the
  // empty, rename and delete cases emptied or removed T.
  const std::vector<TCase> cases = {
      {"repair", main->RepairItem,
       [&](const std::string& p) {
         ui.ExpectOpen("Select data file(s) to repair", {p});
         ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + p + " was successfully repaired.", kOk, mrOk);
       },
       [&] { EXPECT_EQ(LiveRecords(In("T.DAT")), 6); }},
      {"empty", main->EmptyItem,
       [&](const std::string& p) {
         ui.ExpectOpen("Select data file(s) to empty", {p});
         ui.ExpectMessage(TMsgDlgType::mtConfirmation,
                          "Are you sure you want to empty the data file " + p + ", all data will be lost ?", kYesNo,
                          mrYes);
         ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + p + " was successfully emptied", kOk, mrOk);
       },
       [&] { EXPECT_EQ(LiveRecords(In("T.DAT")), 0); }},
      {"copy", main->CopyDataFileItem,
       [&](const std::string& p) {
         // The copy's open dialog shows its read-only box (the seam refuses a check in a hidden box).
         ui.ExpectOpen("Select data file(s) to copy", {p}, true);
         ui.ExpectSave("Select destination data file name for " + p, copy);
         ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + p + " was successfully copied", kOk, mrOk);
       },
       [&] {
         // The copy holds all six records, and its three files equal T's byte for byte.
         EXPECT_EQ(LiveRecords(copy), 6);
         EXPECT_EQ(Files("COPY"), Files("T"));
       }},
      {"rename", main->RenameItem,
       [&](const std::string& p) {
         ui.ExpectOpen("Select data file(s) to rename", {p});
         ui.ExpectSave("Select new data file name for " + p, renamed);
         ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + p + " was successfully renamed", kOk, mrOk);
       },
       [&] {
         EXPECT_EQ(LiveRecords(renamed), 6);
         // A rename moves all three files, so nothing named T is left.
         EXPECT_EQ(Files("T"), (TTableFiles{{".DAT", "<missing>"}, {".IDX", "<missing>"}, {".BLB", "<missing>"}}));
       }},
      {"delete", main->DeleteItem,
       [&](const std::string& p) {
         ui.ExpectOpen("Select data file(s) to delete", {p});
         ui.ExpectMessage(TMsgDlgType::mtConfirmation,
                          "Are you sure you want to delete the data file " + p + ", all data will be lost ?", kYesNo,
                          mrYes);
         ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + p + " was successfully deleted", kOk, mrOk);
       },
       [&] {
         EXPECT_EQ(Files("T"), (TTableFiles{{".DAT", "<missing>"}, {".IDX", "<missing>"}, {".BLB", "<missing>"}}));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each round starts from a six-record T whatever the previous round did to it.
    const std::string path = MakeTable("T", 6);
    // The dialogs are queued before ClickItem because the command shows them while the click is
    // running; Verify then checks every queued answer was used.
    c.Script(path);
    ClickItem(c.Item);
    ui.Verify();
    c.Outcome();
    ExpectWindowAsBefore();
    // Every command's open dialog takes several files; only the copy's shows its read-only box.
    EXPECT_TRUE(main->OpenDialog->Options.Has(TOpenOption::ofAllowMultiSelect));
    // True for every command except the copy, which alone must show the read-only box.
    EXPECT_EQ(main->OpenDialog->Options.Has(TOpenOption::ofHideReadOnly), c.Item != main->CopyDataFileItem);
  }
}

// Every form of the setting names an absolute folder, "~" the home; the open dialog answered in
// another folder leaves the current folder, so a relative setting keeps naming the same folder.
TEST_F(MaintenanceTest, TheWorkingFolderSettingIsAbsoluteAndNoDialogMovesIt) {
  const std::string path = MakeTable("T", 2);
  for (const char* folder : {"start", "start/rel", "home/norva"}) std::filesystem::create_directories(In(folder));
  // HOME is saved so it can be put back, or unset again, once the cases are done.
  const char* savedHome = std::getenv("HOME");
  const std::string homeBefore = savedHome ? savedHome : "";
  ::setenv("HOME", In("home").c_str(), 1);
  const struct {
    const char* setting;
    std::string expected;
  } cases[] = {
      {"", In("start")}, {".", In("start")}, {"rel", In("start/rel")}, {"~/norva", In("home/norva")}, {"~", In("home")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.setting + "\"");
    // Reset before each case, because a relative setting depends on the current folder.
    std::filesystem::current_path(In("start"));
    WriteSetting(WorkingDirectoryValue, Variant(std::string(c.setting)));
    // The second round proves the first round's dialogs left the current folder alone, so "rel"
    // resolves to the same absolute folder again.
    for (int round = 0; round < 2; ++round) {
      CopyUntilTheSaveDialog(path);
      EXPECT_EQ(main->OpenDialog->InitialDir, c.expected);
      EXPECT_EQ(main->SaveDialog->InitialDir, c.expected);
      // The open dialog was answered with a file in the test directory, not in "start", yet the
      // current folder did not follow it.
      EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(In("start")));
    }
  }
  if (savedHome) {
    ::setenv("HOME", homeBefore.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(MaintenanceTest, TheWorkingFolderIsReadOnceBeforeTheFirstDialog) {
  // Without the setting the folder is the current one; the accepted open dialog moves the current folder
  // to the table's, and the save dialog must still start where the command began.
  const std::string path = MakeTable("T", 2);
  std::filesystem::create_directories(In("start"));
  std::filesystem::current_path(In("start"));
  // The first round has no setting, so the folder is the current one; the second writes the
  // setting, which stays for any later command.
  for (bool setting : {false, true}) {
    SCOPED_TRACE(setting ? "with the setting" : "the current folder");
    const std::string expected = setting ? In("set") : In("start");
    if (setting) {
      std::filesystem::create_directories(expected);
      WriteSetting(WorkingDirectoryValue, Variant(expected));
    }
    // Put back in case the previous round's accepted dialog moved it.
    std::filesystem::current_path(In("start"));
    CopyUntilTheSaveDialog(path);
    EXPECT_EQ(main->OpenDialog->InitialDir, expected);
    EXPECT_EQ(main->SaveDialog->InitialDir, expected);
    // The save dialog starts with no file name, not with the file picked in the open dialog.
    EXPECT_TRUE(main->SaveDialog->FileName.empty());
  }
}

// --- The edge cases of several files -----------------------------------------------------------------------

TEST_F(MaintenanceTest, EmptyingThreeFilesAsksOnceAndReportsOnce) {
  // Three tables with 3, 4 and 5 records, all picked in one open dialog.
  const std::vector<std::string> files = {MakeTable("A", 3), MakeTable("B", 4), MakeTable("C", 5)};
  ui.ExpectOpen("Select data file(s) to empty", files);
  // With more than one file the confirmation names no file and is shown once for all of them.
  ui.ExpectMessage(TMsgDlgType::mtConfirmation,
                   "Are you sure you want to empty the selected data files, all data will be lost ?", kYesNo, mrYes);
  // The success box likewise comes once, in its plural form, after the last file.
  ui.ExpectMessage(TMsgDlgType::mtInformation, "The selected data files were successfully emptied", kOk, mrOk);
  ClickItem(main->EmptyItem);
  ui.Verify();
  for (const std::string& file : files) EXPECT_EQ(LiveRecords(file), 0) << file;
  ExpectWindowAsBefore();
}

TEST_F(MaintenanceTest, CancellingTheSecondSaveDialogOfARenameLeavesTheFirstRenamedAndShowsNoMessage) {
  const std::vector<std::string> files = {MakeTable("A", 3), MakeTable("B", 4), MakeTable("C", 5)};
  const TTableFiles b = Files("B");
  const TTableFiles c = Files("C");
  ui.ExpectOpen("Select data file(s) to rename", files);
  // The first file gets its new name and is renamed before the second save dialog appears.
  ui.ExpectSave("Select new data file name for " + files[0], In("NEWA.DAT"));
  // Answering nullopt cancels the dialog for B, which ends the command there.
  ui.ExpectSave("Select new data file name for " + files[1], std::nullopt);
  ClickItem(main->RenameItem);
  ui.Verify();
  EXPECT_EQ(LiveRecords(In("NEWA.DAT")), 3);
  EXPECT_FALSE(Exists("A.DAT"));
  // B was never renamed and C was never reached, so both are unchanged byte for byte.
  EXPECT_EQ(Files("B"), b);
  EXPECT_EQ(Files("C"), c);
  // A cancelled command ends silently, with no success message even though A was renamed.
  EXPECT_TRUE(ui.Messages().empty());
  ExpectWindowAsBefore();
}

// --- Refusals before anything is touched -------------------------------------------------------------------

TEST_F(MaintenanceTest, ACopyOntoItselfAndARenameOntoATableAreRefusedWithAClearMessage) {
  const std::string path = MakeTable("T", 3);
  const std::string other = MakeTable("OTHER", 2);
  const TTableFiles before = Files("T");
  const TTableFiles otherBefore = Files("OTHER");

  // The save dialog asks before naming a file that exists; the copy is refused after the Yes.
  for (const std::string& target : {path, In("t.dat"), In("sub/../T.DAT")}) {
    SCOPED_TRACE(target);
    // "sub" must exist for the ".." path to lead back to T.DAT.
    std::filesystem::create_directories(In("sub"));
    ui.ExpectOpen("Select data file(s) to copy", {path});
    ui.ExpectSave("Select destination data file name for " + path, target);
    // The save dialog's overwrite prompt comes first, because the target exists; only after Yes
    // does the command refuse.
    ui.ExpectMessage(TMsgDlgType::mtWarning, target + " already exists.\nDo you want to replace it?", kYesNo, mrYes);
    // The refusal leaves the table untouched and the window restored.
    ui.ExpectMessage(TMsgDlgType::mtError, "A data file cannot be copied onto itself.", kOk, mrOk);
    ClickItem(main->CopyDataFileItem);
    ui.Verify();
    EXPECT_EQ(Files("T"), before);
    ExpectWindowAsBefore();
  }

  // A rename never replaces a table, so its dialog does not offer to.
  for (const std::string& target : {other, In("other.DAT")}) {
    SCOPED_TRACE(target);
    ui.ExpectOpen("Select data file(s) to rename", {path});
    ui.ExpectSave("Select new data file name for " + path, target);
    // The rename refuses with an error and never reaches a replace prompt, leaving both tables as
    // they were.
    ui.ExpectMessage(TMsgDlgType::mtError, "The data file " + target + " already exists.", kOk, mrOk);
    ClickItem(main->RenameItem);
    ui.Verify();
    EXPECT_EQ(Files("T"), before);
    EXPECT_EQ(Files("OTHER"), otherBefore);
    ExpectWindowAsBefore();
  }
  // The rename's dialog keeps the main window's own options for the next user.
  EXPECT_TRUE(main->SaveDialog->Options.Has(TOpenOption::ofOverwritePrompt));
}

TEST_F(MaintenanceTest, ACopyOntoAnotherTableIsAskedForAndThenReplacesIt) {
  // T holds 3 records and OTHER 7, so the count of 3 afterwards proves OTHER was replaced.
  const std::string path = MakeTable("T", 3);
  const std::string other = MakeTable("OTHER", 7);
  ui.ExpectOpen("Select data file(s) to copy", {path});
  ui.ExpectSave("Select destination data file name for " + path, other);
  ui.ExpectMessage(TMsgDlgType::mtWarning, other + " already exists.\nDo you want to replace it?", kYesNo, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + path + " was successfully copied", kOk, mrOk);
  ClickItem(main->CopyDataFileItem);
  ui.Verify();
  // After Yes the replaced table is an exact copy of T.
  EXPECT_EQ(Files("OTHER"), Files("T"));
  EXPECT_EQ(LiveRecords(other), 3);
}

// --- Tables open elsewhere ---------------------------------------------------------------------------------

TEST_F(MaintenanceTest, ATableOpenInABrowseWindowOrAnotherProcessFailsWithTheEnginesMessageAndStaysByteForByte) {
  struct TCase {
    const char* Name;
    TMenuItem* Item;
    // The engine's own refusal of the step, asked directly while the table is held.
    std::function<void(en::TDataFile& file)> Refused;
  };
  const std::string held = In("HELD.DAT");
  const std::string second = In("SECOND.DAT");
  // Each case's Refused runs on a separate engine handle the same step its command would, giving
  // the exact message the command must show.
  const std::vector<TCase> cases = {
      {"repair", main->RepairItem,
       [&](en::TDataFile& f) {
         f.SetFileName(held);
         f.SetExclusive(true);
         // Repair needs the table to itself, so it is asked with an exclusive handle.
         f.RepairTable();
       }},
      {"empty", main->EmptyItem,
       [&](en::TDataFile& f) {
         f.SetFileName(held);
         f.SetExclusive(true);
         // Emptying needs an exclusive open, which the holder prevents.
         f.Open();
       }},
      {"delete", main->DeleteItem,
       [&](en::TDataFile& f) {
         f.SetFileName(held);
         f.DeleteTable();
       }},
      {"rename", main->RenameItem,
       [&](en::TDataFile& f) {
         f.SetFileName(held);
         f.RenameTable(In("NEW.DAT"));
       }},
      {"copy onto it", main->CopyDataFileItem,
       [&](en::TDataFile& f) {
         f.SetFileName(In("SOURCE.DAT"));
         // For the copy the held table is the destination, not the source.
         f.CopyTable(held);
       }},
  };
  // The same cases run twice, with the table held inside this program and by a separate process.
  for (const char* holderKind : {"a browse window", "another process"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " with " + holderKind);
      // The three tables are remade each round, so every round starts from the same known bytes.
      MakeTable("HELD", 4);
      MakeTable("SECOND", 5);
      MakeTable("SOURCE", 2);
      std::unique_ptr<HolderProcess> holder;
      if (std::string(holderKind) == "a browse window") {
        // A browse window on HELD.DAT keeps the table open inside this program.
        ASSERT_NE(Open(held), nullptr);
      } else {
        // The holder process opens the table read-write and shared, and keeps it open until
        // stopped.
        holder = std::make_unique<HolderProcess>(
            held, kavrin::testing::HolderAccess::ReadWrite, kavrin::testing::HolderShare::Shared,
            kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
        // Checked before probing, so the probe really meets a held table.
        ASSERT_TRUE(holder->Ready());
      }
      const TTableFiles heldBefore = Files("HELD");
      const TTableFiles secondBefore = Files("SECOND");
      const TTableFiles sourceBefore = Files("SOURCE");
      std::string message;
      {
        // The probe is scoped so that its handle is gone before the command runs.
        en::TDataFile probe;
        message = EngineMessageOf([&] { c.Refused(probe); });
      }
      // rfind(prefix, 0) == 0 is a starts-with test: the message must be one of the engine's
      // errors.
      ASSERT_EQ(message.rfind("KAVRIN Engine Error # ", 0), 0u) << message;
      // Asking the engine must not change the table, or the byte checks below would mean nothing.
      ASSERT_EQ(Files("HELD"), heldBefore) << "the probe touched the table";

      // Two files chosen: the held one first; the second is never handled.
      const bool copy = c.Item == main->CopyDataFileItem;
      const std::vector<std::string> chosen =
          copy ? std::vector<std::string>{In("SOURCE.DAT"), second} : std::vector<std::string>{held, second};
      ui.ExpectOpen(std::string("Select data file(s) to ") + (copy                         ? "copy"
                                                              : c.Item == main->RepairItem ? "repair"
                                                              : c.Item == main->EmptyItem  ? "empty"
                                                              : c.Item == main->DeleteItem ? "delete"
                                                                                           : "rename"),
                    chosen);
      // Only empty and delete confirm, in the plural form because two files are chosen.
      if (c.Item == main->EmptyItem || c.Item == main->DeleteItem) {
        ui.ExpectMessage(TMsgDlgType::mtConfirmation,
                         std::string("Are you sure you want to ") + (c.Item == main->EmptyItem ? "empty" : "delete") +
                             " the selected data files, all data will be lost ?",
                         kYesNo, mrYes);
      }
      // The copy's target exists, so the overwrite prompt comes and is answered Yes before the
      // engine refuses.
      if (copy) {
        ui.ExpectSave("Select destination data file name for " + chosen[0], held);
        ui.ExpectMessage(TMsgDlgType::mtWarning, held + " already exists.\nDo you want to replace it?", kYesNo, mrYes);
      }
      if (c.Item == main->RenameItem) ui.ExpectSave("Select new data file name for " + held, In("NEW.DAT"));
      // The error box must carry the engine's message exactly as the probe got it.
      ui.ExpectMessage(TMsgDlgType::mtError, message, kOk, mrOk);
      ClickItem(c.Item);
      ui.Verify();

      EXPECT_EQ(Files("HELD"), heldBefore);
      EXPECT_EQ(Files("SECOND"), secondBefore);
      EXPECT_EQ(Files("SOURCE"), sourceBefore);
      // The failed rename must not leave a partial new table.
      EXPECT_FALSE(Exists("NEW.DAT"));
      ExpectWindowAsBefore();
      if (holder) {
        // The other program still has its table.
        EXPECT_TRUE(holder->Send("read 1 2").ok);
        // A zero exit code shows the holder ran to the end without error.
        EXPECT_EQ(holder->Stop(), 0);
      }
      // Closes the browse window, releasing the table before the next round remakes it.
      CloseAllWindows();
    }
  }
}

// --- Repair -------------------------------------------------------------------------------------------------

// ID integer (primary), Name string 20 (ByName), Memo; four records.
class RepairFixture {
 public:
  // Builds the table and inserts four records, record n with ID n, Name "name"+n and a memo of
  // 100*n copies of one letter; record 3's memo, say, is 300 bytes.
  explicit RepairFixture(const std::string& path) : path_(path) {
    namespace t = en::testing;
    t::CreateTableAt(path,
                     {t::Field(1, "ID", en::ftInteger), t::Field(2, "Name", en::ftString, 20),
                      t::Field(3, "Memo", en::ftBlob, 0, en::fstMemo)},
                     {t::Index("", {1}, true), t::Index("ByName", {2})});
    en::TDataFile table;
    // Inserts are made through an exclusive handle.
    table.SetExclusive(true);
    table.SetFileName(path);
    table.Open();
    for (std::int32_t id = 1; id <= 4; ++id) {
      // Each record starts from a blank image the size of one record, which InitRecord fills
      // before the fields are set.
      std::vector<std::uint8_t> image(table.RecordSize());
      table.InitRecord(image.data());
      table.SetField(1, image.data(), &id);
      table.SetField(2, image.data(), ("name" + std::to_string(id)).c_str());
      const std::string memo(100 * id, static_cast<char>('a' + id));
      // The memo is opened and written into the image before the insert, and the blob is closed
      // only after it.
      EXPECT_EQ(table.OpenBlob(3, image.data()), 0);
      EXPECT_EQ(table.WriteBlob(3, image.data(), 0, static_cast<std::int32_t>(memo.size()), memo.data()), 0);
      table.InsertRecord(image.data());
      table.CloseBlob(3, image.data());
    }
    recordSize_ = table.RecordSize();
    // The byte offset of each record in the .DAT file, taken while the table is open, in
    // record-number order.
    for (std::int32_t n = 1; n <= 4; ++n) recordAt_.push_back(static_cast<std::size_t>(table.RecordPosition(n)));
    idSlot_ = table.FindField(1)->SlotOffset;
    table.Close();
  }
  // n counts from 1; at() throws for a number outside 1 to 4.
  std::size_t RecordAt(std::int32_t n) const { return recordAt_.at(static_cast<std::size_t>(n - 1)); }
  // Byte offsets inside a record, used with PatchI32 to damage a field in place in the closed
  // file.
  std::size_t IdAt(std::int32_t n) const { return RecordAt(n) + idSlot_ + 1; }
  std::size_t UniqueIdAt(std::int32_t n) const { return RecordAt(n) + 5; }
  std::int32_t RecordSize() const { return recordSize_; }
  // Reads the whole file, stores the value in the engine's byte order at that offset, and writes
  // the whole file back.
  void PatchI32(std::size_t at, std::int32_t value) const {
    std::string bytes = ReadWholeFile(path_);
    en::StoreI32(reinterpret_cast<std::uint8_t*>(bytes.data() + at), value);
    WriteWholeFile(path_, bytes);
  }

 private:
  std::string path_;
  std::int32_t recordSize_ = 0;
  std::vector<std::size_t> recordAt_;
  // Offset of the ID field within a record, kept for IdAt.
  std::uint16_t idSlot_ = 0;
};

// What is wrong with a table: the open's refusal, or its indexes against a scan; nothing when it is sound.
std::vector<std::string> Problems(const std::string& path, std::int32_t& live) {
  live = -1;
  en::TDataFile table;
  table.SetFileName(path);
  table.SetReadOnly(true);
  try {
    table.Open();
  } catch (const en::EDBEngineError& e) {
    return {e.what()};
  }
  std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(table, live);
  table.Close();
  return problems;
}

TEST_F(MaintenanceTest, RepairMendsDamagedTables) {
  const std::string path = In("STOCK.DAT");
  struct TCase {
    const char* Damage;
    std::function<void(const RepairFixture& f)> Do;
    std::int32_t Live;  // records left
  };
  const std::vector<TCase> cases = {
      {"a half-written record at the end",
       [&](const RepairFixture&) { WriteWholeFile(path, ReadWholeFile(path) + std::string(10, '\x5A')); }, 4},
      {"a later record with an earlier one's primary key", [](const RepairFixture& f) { f.PatchI32(f.IdAt(3), 1); }, 3},
      {"records without unique ids",
       [](const RepairFixture& f) {
         // Two records lose their value at that offset; repair keeps all four.
         f.PatchI32(f.UniqueIdAt(2), 0);
         f.PatchI32(f.UniqueIdAt(4), 0);
       },
       4},
      {"an index file of the table as it was before its records",
       [&](const RepairFixture&) {
         // An index file made for a table of the same shape with no records, put in place of
         // STOCK's, so its indexes no longer match the four records.
         const std::string empty = In("EMPTY.DAT");
         namespace t = en::testing;
         t::CreateTableAt(empty,
                          {t::Field(1, "ID", en::ftInteger), t::Field(2, "Name", en::ftString, 20),
                           t::Field(3, "Memo", en::ftBlob, 0, en::fstMemo)},
                          {t::Index("", {1}, true), t::Index("ByName", {2})});
         WriteWholeFile(In("STOCK.IDX"), ReadWholeFile(In("EMPTY.IDX")));
       },
       4},
      {"a record size the open refuses",
       [&](const RepairFixture& f) {
         // Overwrites a 16-bit header value with the real record size plus 7, which the open then
         // refuses.
         std::string bytes = ReadWholeFile(path);
         en::StoreU16(reinterpret_cast<std::uint8_t*>(bytes.data() + 21),
                      static_cast<std::uint16_t>(f.RecordSize() + 7));
         WriteWholeFile(path, bytes);
       },
       4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Damage);
    // Removes the previous case's files, EMPTY's included, before a fresh fixture.
    for (const char* name : {"STOCK.DAT", "STOCK.IDX", "STOCK.BLB", "EMPTY.DAT", "EMPTY.IDX", "EMPTY.BLB"}) {
      std::filesystem::remove(In(name));
    }
    const RepairFixture fixture(path);
    c.Do(fixture);
    std::int32_t live = 0;
    const std::vector<std::string> before = Problems(path, live);
    // Damage shows as a problem, a live count other than the expected one, or a file longer than
    // the end of record 4, as after the ten appended bytes.
    const bool damaged =
        !before.empty() || live != c.Live || ReadWholeFile(path).size() != fixture.RecordAt(4) + fixture.RecordSize();
    // Stops the case if the damage did not take, so the repair is not credited for a sound table.
    ASSERT_TRUE(damaged) << "the fixture must be damaged";

    ui.ExpectOpen("Select data file(s) to repair", {path});
    ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + path + " was successfully repaired.", kOk, mrOk);
    ClickItem(main->RepairItem);
    ui.Verify();

    EXPECT_EQ(Problems(path, live), std::vector<std::string>{});
    EXPECT_EQ(live, c.Live);
    // The repaired file ends exactly at the end of record 4.
    EXPECT_EQ(ReadWholeFile(path).size(), fixture.RecordAt(4) + fixture.RecordSize());
    ExpectWindowAsBefore();
    // The repaired table opens in a browse window with its records.
    TBrowseForm* browse = Open(path);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->Table1->RecordCount(), c.Live);
    CloseAllWindows();
  }
}

TEST_F(MaintenanceTest, AnEncryptedTableIsRepairedWithThePasswordTheSessionAsksFor) {
  const std::string path = In("SECRET.DAT");
  // The table is created with a password that only the session's handler supplies.
  en::testing::CreateTableAt(path, en::testing::SimpleFields(), en::testing::SimpleIndexes(), false, "swordfish");
  int asked = 0;
  // The handler adds the password and lets the open go on; asked counts its calls.
  Session().OnPassword = [&](TSession& session, bool& continueOpen) {
    ++asked;
    session.AddPassword("swordfish");
    continueOpen = true;
  };
  ui.ExpectOpen("Select data file(s) to repair", {path});
  ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + path + " was successfully repaired.", kOk, mrOk);
  ClickItem(main->RepairItem);
  ui.Verify();
  EXPECT_EQ(asked, 1);

  // Refused: the engine's password error in the box, the window as before.
  en::TablePasswords().Clear();
  // This handler declines, so the open is refused.
  Session().OnPassword = [&](TSession&, bool& continueOpen) {
    ++asked;
    continueOpen = false;
  };
  ui.ExpectOpen("Select data file(s) to empty", {path});
  ui.ExpectMessage(TMsgDlgType::mtConfirmation,
                   "Are you sure you want to empty the data file " + path + ", all data will be lost ?", kYesNo, mrYes);
  std::string message;
  {
    // The probe opens through the engine, not the session, so it does not call the handler: asked
    // ends at 2, one call per command.
    en::TDataFile probe;
    probe.SetFileName(path);
    message = EngineMessageOf([&] { probe.Open(); });
  }
  ui.ExpectMessage(TMsgDlgType::mtError, message, kOk, mrOk);
  ClickItem(main->EmptyItem);
  ui.Verify();
  EXPECT_EQ(asked, 2);
  ExpectWindowAsBefore();
}

// Every percent of the gauge is a step of its own from 100 records on; a few thousand show them all.
constexpr std::int32_t kLargeRecords = 5000;

TEST_F(MaintenanceTest, ALargeRepairShowsItsProgressInPaintedStepsWithTheHourglassAndTheMenusOff) {
  const std::string path = MakeTable("LARGE", kLargeRecords);
  TProgressDlg& progress = *main->ProgressDlg;
  // Created before the click, so it records every step the repair shows.
  TProgressLog log(*main);

  ui.ExpectOpen("Select data file(s) to repair", {path});
  ui.ExpectMessage(TMsgDlgType::mtInformation, "The data file " + path + " was successfully repaired.", kOk, mrOk);
  ClickItem(main->RepairItem);
  ui.Verify();

  // The progress window keeps its captions after it is hidden.
  EXPECT_EQ(progress.Caption(), "Repairing data file " + path);
  EXPECT_EQ(progress.ProgressLabel->Caption(), "Repairing record #");
  // The gauge rose a step at a time from 1 to 100, each step painted, with the window shown, the
  // hourglass and the menus off; the record number beside it was the record whose repair the step
  // finished.
  log.ExpectEveryStep({.Records = kLargeRecords, .Hourglass = true, .Status = " Repairing..."});
  ExpectWindowAsBefore();

  std::int32_t live = 0;
  // The repair of a large sound table leaves it sound with all its records.
  EXPECT_EQ(Problems(path, live), std::vector<std::string>{});
  EXPECT_EQ(live, kLargeRecords);
}

}  // namespace
}  // namespace kavrin::utility::testing
