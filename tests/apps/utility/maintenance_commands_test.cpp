// The file commands of the Utilities menu on real tables, with a window of their own that answers their
// dialogs and records what they show: the order of their steps, their texts, when a run stops, what it
// refuses before it touches a file, and what is left after a failure.
#include "apps/utility/maintenance_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/utility/sample_table.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/password_list.h"
#include "tests/apps/utility/table_files.h"
#include "tests/engine/error_code_of.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace en = kavrin::engine;
using en::testing::ErrorCodeOf;
using kavrin::testing::ReadWholeFile;
using kavrin::utility::testing::LiveRecords;
using kavrin::utility::testing::TableFiles;
using kavrin::utility::testing::TTableFiles;

// Answers the dialogs from its lists and writes down every step, with the state the window is left in.
class TRecordingUi : public TMaintenanceUi {
 public:
  // PickFiles hands back this list on every call; left empty, it stands for an open dialog that
  // gives no file, which ends the command at once.
  std::vector<std::string> files;                  // the open dialog's answer
  std::deque<std::optional<std::string>> targets;  // the save dialogs' answers, in turn
  // Confirm returns this on every call; false stands for a no to the question.
  bool confirmAnswer = true;
  // The password callback's answer; it adds password first when it says yes.
  bool passwordAnswer = false;
  // The password the callback adds to the process-wide list from TablePasswords() when
  // passwordAnswer is true.
  std::string password;

  // One entry per dialog or window change, in call order. StepProgress adds none, so the expected
  // logs hold no per-record lines.
  std::vector<std::string> log;
  // Counts the calls of the callback from PasswordHandler, whatever it answers.
  int passwordAsks = 0;
  // These four fields mirror the last value the command set; ExpectCleanedUp reads them after a
  // run, and StepProgress copies them into each step.
  bool hourglass = false;
  bool busy = false;
  bool progressShown = false;
  std::string status;
  // A snapshot taken at each progress step: the record and percent shown, and the window state at
  // that moment. The repair test uses it to check that every step runs with the hourglass, the
  // busy flag and the progress window on.
  struct TStep {
    std::int32_t Record;
    std::int32_t Percent;
    bool Hourglass, Busy, Shown;
    std::string Status;
  };
  std::vector<TStep> steps;

  // Logs the title, with a marker when the read-only box is shown, and returns the same scripted
  // list on every call.
  std::vector<std::string> PickFiles(const std::string& title, bool readOnlyBoxShown) override {
    log.push_back("open " + title + (readOnlyBoxShown ? " [read-only box]" : ""));
    return files;
  }
  // Each call takes the next scripted answer, so the order of targets must match the order of
  // files. A call beyond the script records a test failure and answers like a cancelled dialog.
  std::optional<std::string> PickTarget(const std::string& title, bool askBeforeReplacing) override {
    log.push_back("save " + title + (askBeforeReplacing ? " [asks before replacing]" : ""));
    if (targets.empty()) {
      ADD_FAILURE() << "a save dialog more than scripted: " << title;
      return std::nullopt;
    }
    // Copied out before pop_front, which destroys the front element.
    std::optional<std::string> target = targets.front();
    targets.pop_front();
    return target;
  }
  bool Confirm(const std::string& text) override {
    log.push_back("confirm " + text);
    return confirmAnswer;
  }
  void Inform(const std::string& text) override { log.push_back("inform " + text); }
  void SetStatusText(const std::string& text) override {
    status = text;
    log.push_back("status '" + text + "'");
  }
  void SetHourglass(bool shown) override {
    hourglass = shown;
    log.push_back(shown ? "hourglass" : "default cursor");
  }
  void SetBusy(bool value) override {
    busy = value;
    log.push_back(value ? "busy" : "not busy");
  }
  void BeginProgress(const std::string& caption, const std::string& label) override {
    progressShown = true;
    log.push_back("progress " + caption + " / " + label);
  }
  void StepProgress(std::int32_t record, std::int32_t percent) override {
    // Records a snapshot instead of a log line, so the number of steps can vary without changing
    // the expected logs.
    steps.push_back({record, percent, hourglass, busy, progressShown, status});
  }
  void EndProgress() override {
    progressShown = false;
    log.push_back("progress hidden");
  }
  // The callback captures this window, so the window must outlive the command's run. The password
  // goes into a list shared by the whole process, which is why the fixture clears that list around
  // every test.
  engine::TPasswordHandler PasswordHandler() override {
    return [this](en::TDataFile&) {
      ++passwordAsks;
      if (passwordAnswer) en::TablePasswords().Add(password);
      return passwordAnswer;
    };
  }

  // What a failure must leave: no hourglass, no busy flag, no status text, no progress window.
  void ExpectCleanedUp() const {
    EXPECT_FALSE(hourglass);
    EXPECT_FALSE(busy);
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(status, "");
  }
  // rfind with position 0 can only match at the start, so this is a starts-with test over the log.
  bool Informed() const {
    for (const std::string& entry : log) {
      if (entry.rfind("inform ", 0) == 0) return true;
    }
    return false;
  }
};

class MaintenanceCommandsTest : public ::testing::Test {
 protected:
  // Clearing the shared password list in both SetUp and TearDown keeps a password added by one
  // test's callback from opening an encrypted table in another test.
  void SetUp() override { en::TablePasswords().Clear(); }
  void TearDown() override { en::TablePasswords().Clear(); }

  // The sample table (with a blob file) of records records; its ".DAT" path.
  std::string Table(const std::string& name, int records = 5) {
    // The table's files go into the test's temporary folder, named by name plus their extensions.
    MakeSampleTable(dir.Path(), name, records);
    return dir.PathOf(name + ".DAT");
  }
  // Paths are gathered first and removed afterwards, so the folder is not changed while the
  // iterator walks it.
  void ClearFolder() {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) entries.push_back(entry.path());
    for (const auto& entry : entries) std::filesystem::remove(entry);
  }
  std::string Path(const std::string& name, const char* extension) const { return dir.PathOf(name + extension); }
  bool Exists(const std::string& name, const char* extension) const {
    return std::filesystem::exists(Path(name, extension));
  }
  // A snapshot of all the table's files. Comparing two snapshots for equality is how the tests
  // show that a file was left untouched.
  TTableFiles Contents(const std::string& name) const { return TableFiles(dir.Path(), name); }

  kavrin::testing::TempDir dir;
  TRecordingUi ui;
};

// --- One file, each command: its steps in order, its texts, its outcome ----------------------------------

TEST_F(MaintenanceCommandsTest, EachCommandRunsItsStepsWithItsTextsAndDoesItsWork) {
  // Log builds the expected log from the table's path, because the dialog titles and messages
  // embed it. Outcome then checks the files the command left behind.
  struct TCase {
    TMaintenanceCommand Command;
    std::function<std::vector<std::string>(const std::string& path)> Log;
    std::function<void()> Outcome;
  };
  // Copy takes COPY.DAT as its target and Rename takes RENAMED.DAT; the other commands never show
  // a save dialog.
  const std::string copy = dir.PathOf("COPY.DAT");
  const std::string renamed = dir.PathOf("RENAMED.DAT");
  const std::vector<TCase> cases = {
      {TMaintenanceCommand::Repair,
       [](const std::string& p) -> std::vector<std::string> {
         // Only repair sets the busy flag and a progress window, and it undoes its steps in
         // reverse order: progress, busy, status, cursor. The message comes after all of them.
         return {"open Select data file(s) to repair",
                 "hourglass",
                 "status ' Repairing...'",
                 "busy",
                 "progress Repairing data file " + p + " / Repairing record #",
                 "progress hidden",
                 "not busy",
                 "status ''",
                 "default cursor",
                 "inform The data file " + p + " was successfully repaired."};
       },
       [&] { EXPECT_EQ(LiveRecords(dir.PathOf("T.DAT")), 5); }},
      {TMaintenanceCommand::Empty,
       [](const std::string& p) -> std::vector<std::string> {
         // The question comes before the hourglass, so a no stops the command before any work.
         return {"open Select data file(s) to empty",
                 "confirm Are you sure you want to empty the data file " + p + ", all data will be lost ?",
                 "hourglass",
                 "status ' Emptying...'",
                 "status ''",
                 "default cursor",
                 "inform The data file " + p + " was successfully emptied"};
       },
       [&] { EXPECT_EQ(LiveRecords(dir.PathOf("T.DAT")), 0); }},
      {TMaintenanceCommand::Copy,
       [&](const std::string& p) -> std::vector<std::string> {
         // Copy shows the read-only box in its open dialog, and its save dialog asks before
         // replacing. Rename's save dialog does neither.
         return {"open Select data file(s) to copy [read-only box]",
                 "save Select destination data file name for " + p + " [asks before replacing]",
                 "hourglass",
                 "status ' Copying...'",
                 "status ''",
                 "default cursor",
                 "inform The data file " + p + " was successfully copied"};
       },
       [&] {
         EXPECT_EQ(Contents("COPY"), Contents("T"));
         EXPECT_EQ(LiveRecords(copy), 5);
       }},
      {TMaintenanceCommand::Rename,
       [&](const std::string& p) -> std::vector<std::string> {
         return {"open Select data file(s) to rename",
                 "save Select new data file name for " + p,
                 "hourglass",
                 "status ' Renaming...'",
                 "status ''",
                 "default cursor",
                 "inform The data file " + p + " was successfully renamed"};
       },
       [&] {
         // A rename moves the data, index and blob files together.
         for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
           EXPECT_FALSE(Exists("T", extension)) << extension;
           EXPECT_TRUE(Exists("RENAMED", extension)) << extension;
         }
         EXPECT_EQ(LiveRecords(renamed), 5);
       }},
      {TMaintenanceCommand::Delete,
       [](const std::string& p) -> std::vector<std::string> {
         return {"open Select data file(s) to delete",
                 "confirm Are you sure you want to delete the data file " + p + ", all data will be lost ?",
                 "hourglass",
                 "status ' Deleting...'",
                 "status ''",
                 "default cursor",
                 "inform The data file " + p + " was successfully deleted"};
       },
       [&] {
         for (const char* extension : {".DAT", ".IDX", ".BLB"}) EXPECT_FALSE(Exists("T", extension)) << extension;
       }},
  };
  // Each case starts from an emptied folder and a fresh five-record T. Without this, files left by
  // an earlier Copy or Rename, or the absence of T after Delete, would change the next case.
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Command));
    ClearFolder();
    const std::string path = Table("T");
    TRecordingUi run;
    run.files = {path};
    // One target is always scripted. For commands that never ask, it stays unused, because their
    // expected logs hold no save entry.
    run.targets = {c.Command == TMaintenanceCommand::Copy ? copy : renamed};
    RunMaintenanceCommand(c.Command, run);
    EXPECT_EQ(run.log, c.Log(path));
    // The sample table is opened without the password callback ever being asked.
    EXPECT_EQ(run.passwordAsks, 0);
    c.Outcome();
  }
}

// --- Several files: one question, one message ------------------------------------------------------------

TEST_F(MaintenanceCommandsTest, SeveralFilesAreAskedForOnceAndReportedOnce) {
  struct TCase {
    TMaintenanceCommand Command;
    // The confirm question, or empty for a command that asks none.
    std::string Question;  // empty: none
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {TMaintenanceCommand::Repair, "", "The selected data files were successfully repaired."},
      {TMaintenanceCommand::Empty, "Are you sure you want to empty the selected data files, all data will be lost ?",
       "The selected data files were successfully emptied"},
      {TMaintenanceCommand::Copy, "", "The selected data files were successfully copied"},
      {TMaintenanceCommand::Rename, "", "The selected data files were successfully renamed"},
      {TMaintenanceCommand::Delete, "Are you sure you want to delete the selected data files, all data will be lost ?",
       "The selected data files were successfully deleted"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TRecordingUi run;
    // Three tables of three records each, with one target per file, NEWA.DAT through NEWC.DAT, in
    // the order the files are picked.
    for (const char* name : {"A", "B", "C"}) {
      run.files.push_back(Table(name, 3));
      run.targets.push_back(dir.PathOf(std::string("NEW") + name + ".DAT"));
    }
    const bool moves = c.Command == TMaintenanceCommand::Copy || c.Command == TMaintenanceCommand::Rename;
    // For commands without a save dialog the script is emptied, so any unexpected dialog fails in
    // PickTarget.
    if (!moves) run.targets.clear();
    RunMaintenanceCommand(c.Command, run);
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    int saves = 0;
    int statusTexts = 0;
    for (const std::string& entry : run.log) {
      // substr(8) and substr(7) drop the "confirm " and "inform " prefixes, which are 8 and 7
      // characters long.
      if (entry.rfind("confirm ", 0) == 0) questions.push_back(entry.substr(8));
      if (entry.rfind("inform ", 0) == 0) messages.push_back(entry.substr(7));
      if (entry.rfind("save ", 0) == 0) ++saves;
      // Only non-empty status texts begin with a quote and a space; the clearing entry "status ''"
      // is not counted. Three files give three texts.
      if (entry.rfind("status ' ", 0) == 0) ++statusTexts;
    }
    EXPECT_EQ(questions, c.Question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Question});
    EXPECT_EQ(messages, std::vector<std::string>{c.Message});
    EXPECT_EQ(saves, moves ? 3 : 0);
    EXPECT_EQ(statusTexts, 3) << "one status text for each file";
    for (const char* name : {"A", "B", "C"}) {
      const std::string moved = dir.PathOf(std::string("NEW") + name + ".DAT");
      switch (c.Command) {
        case TMaintenanceCommand::Repair: EXPECT_EQ(LiveRecords(dir.PathOf(std::string(name) + ".DAT")), 3); break;
        case TMaintenanceCommand::Empty: EXPECT_EQ(LiveRecords(dir.PathOf(std::string(name) + ".DAT")), 0); break;
        case TMaintenanceCommand::Copy:
          EXPECT_EQ(LiveRecords(moved), 3);
          EXPECT_TRUE(Exists(name, ".DAT"));
          break;
        case TMaintenanceCommand::Rename:
          EXPECT_EQ(LiveRecords(moved), 3);
          EXPECT_FALSE(Exists(name, ".DAT"));
          break;
        case TMaintenanceCommand::Delete: EXPECT_FALSE(Exists(name, ".DAT")); break;
      }
      // The moved files are removed, so the next case's targets do not already exist, since a
      // rename onto an existing table is refused.
      std::filesystem::remove(moved);
      std::filesystem::remove(dir.PathOf(std::string("NEW") + name + ".IDX"));
      std::filesystem::remove(dir.PathOf(std::string("NEW") + name + ".BLB"));
    }
  }
}

// --- Answers that end a command ------------------------------------------------------------------------

TEST_F(MaintenanceCommandsTest, ACancelledDialogOrANoTouchesNothing) {
  const std::string path = Table("T");
  const auto before = Contents("T");
  for (TMaintenanceCommand command :
       {TMaintenanceCommand::Repair, TMaintenanceCommand::Empty, TMaintenanceCommand::Copy, TMaintenanceCommand::Rename,
        TMaintenanceCommand::Delete}) {
    SCOPED_TRACE(static_cast<int>(command));
    // Five commands run with no file picked; each must log only its open dialog.
    TRecordingUi cancelled;  // the open dialog gives no file
    RunMaintenanceCommand(command, cancelled);
    EXPECT_EQ(cancelled.log.size(), 1u) << cancelled.log.back();
  }
  // Empty and Delete are the only commands that ask a question, so a no is tried on them alone.
  for (TMaintenanceCommand command : {TMaintenanceCommand::Empty, TMaintenanceCommand::Delete}) {
    TRecordingUi no;
    no.files = {path};
    no.confirmAnswer = false;
    RunMaintenanceCommand(command, no);
    // Two entries, the open dialog and the question, and nothing after them.
    EXPECT_EQ(no.log.size(), 2u) << no.log.back();
  }
  EXPECT_EQ(Contents("T"), before);
}

TEST_F(MaintenanceCommandsTest, ACancelledSaveDialogEndsTheRunWithTheFilesBeforeItDone) {
  for (TMaintenanceCommand command : {TMaintenanceCommand::Rename, TMaintenanceCommand::Copy}) {
    SCOPED_TRACE(command == TMaintenanceCommand::Rename ? "rename" : "copy");
    TRecordingUi run;
    for (const char* name : {"A", "B", "C"}) run.files.push_back(Table(name, 2));
    const auto b = Contents("B");
    const auto c = Contents("C");
    // The null second answer cancels B's save dialog, after A has already been handled.
    run.targets = {dir.PathOf("NEWA.DAT"), std::nullopt, dir.PathOf("NEWC.DAT")};
    RunMaintenanceCommand(command, run);
    EXPECT_EQ(LiveRecords(dir.PathOf("NEWA.DAT")), 2);
    // A remains only when it was copied; after a rename it exists only as NEWA.
    EXPECT_EQ(Exists("A", ".DAT"), command == TMaintenanceCommand::Copy);
    EXPECT_EQ(Contents("B"), b);
    EXPECT_EQ(Contents("C"), c);
    EXPECT_FALSE(Exists("NEWC", ".DAT"));
    // The unused NEWC answer is still left in the script.
    EXPECT_EQ(run.targets.size(), 1u) << "the third file's dialog is never shown";
    EXPECT_FALSE(run.Informed());
    // NEWA is removed, so the copy pass does not meet the table left by the rename pass.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(Path("NEWA", extension));
  }
}

// --- Refused before anything is touched ---------------------------------------------------------------------

TEST_F(MaintenanceCommandsTest, ACopyOntoTheTableItselfIsRefusedByEverySpelling) {
  const std::string path = Table("T");
  const auto before = Contents("T");
  // The folder's own name lets the third spelling climb to the parent folder and come back into
  // the same folder.
  const std::string folder = std::filesystem::path(dir.Path()).filename().string();
  // Every spelling names T itself: exact, through ".", through the parent, lower- and mixed-case
  // extension, no extension, and T's index file. Each must be refused.
  for (const std::string& target : {path, dir.PathOf("./T.DAT"), dir.PathOf("../" + folder + "/T.DAT"),
                                    dir.PathOf("t.dat"), dir.PathOf("T.dat"), dir.PathOf("T"), dir.PathOf("T.IDX")}) {
    SCOPED_TRACE(target);
    TRecordingUi run;
    run.files = {path};
    run.targets = {target};
    try {
      RunMaintenanceCommand(TMaintenanceCommand::Copy, run);
      ADD_FAILURE() << "the copy was not refused";
    } catch (const EMaintenanceRefused& refused) {
      EXPECT_STREQ(refused.what(), "A data file cannot be copied onto itself.");
    }
    // Only the open and save dialogs appear; no hourglass or status text comes first.
    EXPECT_EQ(run.log.size(), 2u) << "refused right after the save dialog: " << run.log.back();
    run.ExpectCleanedUp();
    EXPECT_EQ(Contents("T"), before);
  }
}

TEST_F(MaintenanceCommandsTest, ARenameOntoATableThatExistsIsRefused) {
  const std::string path = Table("T");
  Table("OTHER", 2);
  const auto before = Contents("T");
  const auto other = Contents("OTHER");
  // Besides OTHER in three spellings, renaming T onto itself, exactly or with different case, is
  // also refused as a table that already exists.
  for (const std::string& target :
       {dir.PathOf("OTHER.DAT"), dir.PathOf("other.dat"), dir.PathOf("OTHER"), path, dir.PathOf("t.DAT")}) {
    SCOPED_TRACE(target);
    TRecordingUi run;
    run.files = {path};
    run.targets = {target};
    try {
      RunMaintenanceCommand(TMaintenanceCommand::Rename, run);
      ADD_FAILURE() << "the rename was not refused";
    } catch (const EMaintenanceRefused& refused) {
      // The message carries the target exactly as the dialog returned it.
      EXPECT_EQ(refused.what(), "The data file " + target + " already exists.");
    }
    run.ExpectCleanedUp();
    EXPECT_EQ(Contents("T"), before);
    EXPECT_EQ(Contents("OTHER"), other);
  }
}

TEST_F(MaintenanceCommandsTest, ACopyOntoAnotherTableReplacesItsFilesWholly) {
  // The target has a blob file the source lacks: the copy must not be read with it.
  const std::string path = dir.PathOf("PLAIN.DAT");
  // PLAIN is created with no blob file, while OTHER has four records and a blob file.
  en::testing::CreateTableAt(path, en::testing::SimpleFields(), en::testing::SimpleIndexes());
  const std::string other = Table("OTHER", 4);
  TRecordingUi run;
  run.files = {path};
  run.targets = {other};
  RunMaintenanceCommand(TMaintenanceCommand::Copy, run);
  // The copy leaves OTHER with PLAIN's zero records and byte-identical data and index files, and
  // OTHER's old blob file is removed.
  EXPECT_EQ(LiveRecords(other), 0);
  EXPECT_EQ(ReadWholeFile(Path("OTHER", ".DAT")), ReadWholeFile(Path("PLAIN", ".DAT")));
  EXPECT_EQ(ReadWholeFile(Path("OTHER", ".IDX")), ReadWholeFile(Path("PLAIN", ".IDX")));
  EXPECT_FALSE(Exists("OTHER", ".BLB"));
}

// --- Failures ------------------------------------------------------------------------------------------

TEST_F(MaintenanceCommandsTest, AFailingFileEndsTheRunAfterItsCleanUpAndLeavesTheRestAlone) {
  for (TMaintenanceCommand command :
       {TMaintenanceCommand::Repair, TMaintenanceCommand::Empty, TMaintenanceCommand::Copy, TMaintenanceCommand::Rename,
        TMaintenanceCommand::Delete}) {
    SCOPED_TRACE(static_cast<int>(command));
    const std::string first = Table("FIRST", 3);
    const std::string last = Table("LAST", 3);
    const auto lastBefore = Contents("LAST");
    TRecordingUi run;
    // The middle file does not exist, so the run fails on the second of its three files.
    run.files = {first, dir.PathOf("MISSING.DAT"), last};
    run.targets = {dir.PathOf("NEW1.DAT"), dir.PathOf("NEW2.DAT"), dir.PathOf("NEW3.DAT")};
    // The engine's error leaves the command as an exception carrying a nonzero code.
    EXPECT_NE(ErrorCodeOf([&] { RunMaintenanceCommand(command, run); }), 0);
    run.ExpectCleanedUp();
    EXPECT_FALSE(run.Informed());
    EXPECT_EQ(Contents("LAST"), lastBefore);
    // The run stops at the failing file, so the third target is never created.
    EXPECT_FALSE(Exists("NEW3", ".DAT"));
    // The first file was handled.
    if (command == TMaintenanceCommand::Delete || command == TMaintenanceCommand::Rename) {
      EXPECT_FALSE(Exists("FIRST", ".DAT"));
    } else if (command == TMaintenanceCommand::Empty) {
      EXPECT_EQ(LiveRecords(first), 0);
    }
    // FIRST and the new files are removed, so the next command starts from freshly made tables.
    for (const char* name : {"NEW1", "NEW2", "NEW3", "FIRST"}) {
      for (const char* extension : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(Path(name, extension));
    }
  }
}

TEST_F(MaintenanceCommandsTest, ATableHeldOpenByAnotherCursorFailsWithTheEngineErrorAndStaysAsItWas) {
  // Two cursors of one process exclude each other as two processes do.
  const std::string path = Table("T");
  const std::string other = Table("OTHER", 2);
  en::TDataFile holder;
  holder.SetFileName(path);
  holder.Open();
  en::TDataFile otherHolder;
  otherHolder.SetFileName(other);
  otherHolder.Open();
  const auto before = Contents("T");
  const auto otherBefore = Contents("OTHER");
  struct TCase {
    TMaintenanceCommand Command;
    std::string File;
    std::string Target;
  };
  const std::vector<TCase> cases = {
      {TMaintenanceCommand::Repair, path, ""},
      {TMaintenanceCommand::Empty, path, ""},
      {TMaintenanceCommand::Rename, path, dir.PathOf("NEW.DAT")},
      {TMaintenanceCommand::Delete, path, ""},
      {TMaintenanceCommand::Copy, Table("SOURCE", 1), other},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Command));
    TRecordingUi run;
    run.files = {c.File};
    run.targets = {c.Target};
    EXPECT_NE(ErrorCodeOf([&] { RunMaintenanceCommand(c.Command, run); }), 0);
    run.ExpectCleanedUp();
    EXPECT_FALSE(run.Informed());
    EXPECT_EQ(Contents("T"), before);
    EXPECT_EQ(Contents("OTHER"), otherBefore);
    // A refused rename must not leave even a partial NEW table.
    EXPECT_FALSE(Exists("NEW", ".DAT"));
  }
  // The holders are closed only after every case has run against them.
  holder.Close();
  otherHolder.Close();
}

// --- Passwords ---------------------------------------------------------------------------------------------

TEST_F(MaintenanceCommandsTest, AnEncryptedTableAsksThroughThePasswordCallback) {
  const std::string path = dir.PathOf("SECRET.DAT");
  // SECRET is created encrypted with a password, so opening it needs that password.
  en::testing::CreateTableAt(path, en::testing::SimpleFields(), en::testing::SimpleIndexes(), false, "swordfish");
  for (TMaintenanceCommand command : {TMaintenanceCommand::Repair, TMaintenanceCommand::Empty}) {
    SCOPED_TRACE(static_cast<int>(command));
    const auto before = Contents("SECRET");
    {
      // The list is emptied, so the callback must be asked; answering no ends the run with
      // PasswordRequired after exactly one ask.
      en::TablePasswords().Clear();
      TRecordingUi refused;
      refused.files = {path};
      EXPECT_EQ(ErrorCodeOf([&] { RunMaintenanceCommand(command, refused); }), en::ec::PasswordRequired);
      EXPECT_EQ(refused.passwordAsks, 1);
      refused.ExpectCleanedUp();
      EXPECT_FALSE(refused.Informed());
      EXPECT_EQ(Contents("SECRET"), before);
    }
    // Emptied again, because the refused run leaves no password behind but an earlier iteration's
    // successful run may have added one.
    en::TablePasswords().Clear();
    TRecordingUi given;
    given.files = {path};
    given.passwordAnswer = true;
    given.password = "swordfish";
    RunMaintenanceCommand(command, given);
    // One ask is enough: the password the callback adds lets the command finish and report its
    // success.
    EXPECT_EQ(given.passwordAsks, 1);
    EXPECT_TRUE(given.Informed());
  }
}

// --- Repair's progress ------------------------------------------------------------------------------------

TEST_F(MaintenanceCommandsTest, RepairShowsEachRecordWithTheWindowBusyAndItsProgressShown) {
  // Four records give percent = record × 100 / 4, so the steps read 25, 50, 75 and 100.
  const std::string path = Table("T", 4);
  TRecordingUi run;
  run.files = {path};
  RunMaintenanceCommand(TMaintenanceCommand::Repair, run);
  std::vector<std::pair<std::int32_t, std::int32_t>> shown;
  for (const auto& step : run.steps) {
    shown.emplace_back(step.Record, step.Percent);
    // Every step must fall after the hourglass, the busy flag and the progress window are set, and
    // before any of them is cleared.
    EXPECT_TRUE(step.Hourglass && step.Busy && step.Shown);
    EXPECT_EQ(step.Status, " Repairing...");
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 25}, {2, 50}, {3, 75}, {4, 100}}));
  run.ExpectCleanedUp();
}

}  // namespace
}  // namespace kavrin::utility
