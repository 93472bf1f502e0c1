// The options dialog on Qt's offscreen platform with a scripted seam and a registry folder of the
// test's own: its controls, the command's read and write, the checks on OK, the folder picker, the
// number edits' keys and the way into the session's passwords.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/utility/folder_browse.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/session.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/scripted_ui.h"
#include "classlib/widgets/session_dialogs.h"
#include "engine/password_list.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/helpers/in_child.h"
#include "tests/helpers/registry_folder.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

using namespace classlib;
using classlib::Variant;
using components::regfiles::TRegFile;

// Each text is matched word for word by ExpectError, which queues an error box with only an OK
// button answered mrOk; the bounds 255 and 65535 are also the values the stored-value test expects
// the dialog to clamp to.
const std::string kCountRange = "The lock retry count must be between 0 and 255.";
const std::string kWaitRange = "The lock retry wait time must be between 0 and 65535.";
const std::string kBadFolder = "You must select a valid working folder.";
// Used twice: as the title the FolderBrowse component must carry and as the title every
// ExpectFolder script matches, so a changed title fails both checks.
const char* const kPickerTitle = "Select the working folder";

// A scripted seam that also notes where each folder picker started; failures fail the test.
class TOptionsSeam : public ScriptedUi {
 public:
  // Seam failures, such as an unexpected box or a modal run with the wrong caption, become
  // non-fatal gtest failures, so the test keeps going and the script can still close the dialog.
  TOptionsSeam() : ScriptedUi([](const std::string& failure) { ADD_FAILURE() << failure; }) {}
  // The start folder is noted before the scripted answer is taken, so it is recorded even when the
  // script cancels with nullopt.
  bool SelectFolder(TFolderRequest& request) override {
    PickerStarts.push_back(request.Directory);
    return ScriptedUi::SelectFolder(request);
  }
  // One entry per picker call, in call order.
  std::vector<std::string> PickerStarts;
};

// A press as Qt delivers it, so the click runs through the guarded entry like a user's.
void Press(TButton* button) {
  // A null cast means the control's widget is not a Qt button; the ASSERT then returns from Press
  // only, and the calling test goes on.
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

class OptionsTest : public testing::WidgetTest {
 protected:
  // Members are built in declaration order, so the registry folder and the temporary work folder
  // exist before registry and dialog. The current folder is set before the dialog is created
  // because the default working folder the dialog shows is the current one.
  void SetUp() override {
    WidgetTest::SetUp();
    std::filesystem::current_path(work.Path());
    UseUtilityKey(registry);
    dialog = TForm::Create<TOptionsDlg>(&Application());
  }
  // The dialog goes before the base teardown; the seam, registry and folders are destroyed
  // afterwards, in reverse declaration order.
  void TearDown() override {
    Free(dialog);
    WidgetTest::TearDown();
  }

  // The stored value, or an empty variant when there is none.
  Variant Stored(const char* name) {
    // Pointing a second file at the key gives the same storage the fixture's registry writes to.
    TRegFile raw;
    UseUtilityKey(raw);
    return raw.ReadValue(name, Variant());
  }
  // These four names are every value the command writes, so an empty result for each proves
  // nothing was stored.
  void ExpectNothingStored() {
    for (const char* name :
         {"Working Directory", "Lock Retry Count", "Lock Retry Wait Time", "Transactions In Memory"}) {
      EXPECT_FALSE(Stored(name).HasValue()) << name;
    }
  }
  void ExpectError(const std::string& text) {
    seam.ExpectMessage(TMsgDlgType::mtError, text, {TMsgDlgBtn::mbOK}, mrOk);
  }
  // Clearing first makes the result depend only on the keys typed. The focus change goes through
  // Qt's event loop, so the loop is pumped until the edit reports focus; typing before that would
  // reach another widget.
  void Type(TEdit* edit, const std::string& keys) {
    edit->SetText("");
    edit->SetFocus();
    ASSERT_TRUE(testing::PumpUntil([&] { return edit->Focused(); }));
    testing::TypeText(keys);
  }

  testing::RegistryFolder folder;
  kavrin::testing::TempDir work;
  // Constructed before the dialog, so the seam is in place before any box or picker the dialog
  // raises.
  TOptionsSeam seam;
  TRegFile registry;
  // Owned through the fixture's SetUp and TearDown, not by a smart pointer.
  TOptionsDlg* dialog = nullptr;
};

TEST_F(OptionsTest, TheDialogHasItsCaptionsAndHelpContexts) {
  EXPECT_EQ(dialog->Caption(), "Options");
  EXPECT_EQ(dialog->BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(dialog->Position(), TPosition::poScreenCenter);
  EXPECT_EQ(dialog->WorkingFolderGroupBox->Caption(), "Working Folder");
  EXPECT_EQ(dialog->GlobalSettingsGroupBox->Caption(), "Global Settings");
  EXPECT_EQ(dialog->MaintainPasswordsGroupBox->Caption(), "Maintain Passwords");
  const struct {
    TControl* control;
    std::string caption;
    int tag;
  } controls[] = {
      {dialog->DirectoryEdit, "", 98},
      {dialog->SelectButton, "&Select...", 99},
      {dialog->LockRetryCountLabel, "Lock Retry Count", 100},
      {dialog->LockRetryCountEdit, "", 100},
      {dialog->LockRetryWaitTimeLabel, "Lock Retry Wait Time ", 100},
      {dialog->LockRetryWaitTimeEdit, "", 175},
      {dialog->MsecsLabel, "msecs", 100},
      {dialog->TransactionsInMemoryCheckBox, "Process Transactions In Memory (Not Logged on Disk)", 101},
      {dialog->NoteLabel,
       "Please note that any changes to these settings will not take effect for any data files that already open", 0},
      {dialog->MaintainLabel, "To add or delete passwords for this session click here", 0},
      {dialog->MaintainButton, "&Maintain...", 102},
      {dialog->OKButton, "&OK", 103},
      {dialog->CancelButton, "&Cancel", 104},
  };
  // Both unnamed edits share the empty caption in the trace, so their tags (98, 100 and 175) tell
  // them apart; the wait-time label keeps its trailing blank.
  for (const auto& c : controls) {
    SCOPED_TRACE(c.caption);
    ASSERT_NE(c.control, nullptr);
    EXPECT_EQ(c.control->Caption(), c.caption);
    EXPECT_EQ(c.control->Tag, c.tag);
  }
  EXPECT_EQ(dialog->OKButton->ModalResult, mrOk);
  EXPECT_TRUE(dialog->OKButton->Default());
  EXPECT_EQ(dialog->CancelButton->ModalResult, mrCancel);
  EXPECT_TRUE(dialog->CancelButton->Cancel());
  ASSERT_NE(dialog->FolderBrowse, nullptr);
  EXPECT_EQ(dialog->FolderBrowse->Title, kPickerTitle);
}

// The script runs while the dialog is modal. Pressing OK ends it with mrOk, and RunOptionsCommand
// then returns true and writes all four values, the unchecked box as 0.
TEST_F(OptionsTest, WithNothingStoredTheDialogShowsTheDefaultsAndOkWritesAllFour) {
  seam.ExpectModal("Options", [&](TForm&) {
    EXPECT_TRUE(testing::PumpUntil([&] { return dialog->DirectoryEdit->Focused(); }));
    EXPECT_EQ(dialog->DirectoryEdit->Text(), work.Path());
    EXPECT_EQ(dialog->LockRetryCountEdit->Text(), "15");
    EXPECT_EQ(dialog->LockRetryWaitTimeEdit->Text(), "100");
    EXPECT_FALSE(dialog->TransactionsInMemoryCheckBox->Checked());
    Press(dialog->OKButton);
  });
  EXPECT_TRUE(RunOptionsCommand(*dialog, registry));
  EXPECT_EQ(Stored("Working Directory"), Variant(work.Path()));
  EXPECT_EQ(Stored("Lock Retry Count"), Variant(15));
  EXPECT_EQ(Stored("Lock Retry Wait Time"), Variant(100));
  EXPECT_EQ(Stored("Transactions In Memory"), Variant(0));
}

// Values beyond the edits' ranges are clamped only for display: 300 shows as 255, 70000 as 65535,
// and -1 as 0 in both edits.
TEST_F(OptionsTest, StoredValuesFillTheDialogClampedIntoTheTablesRange) {
  registry.WriteValue("Working Directory", Variant("/"));
  registry.WriteValue("Lock Retry Count", Variant(300));
  registry.WriteValue("Lock Retry Wait Time", Variant(70000));
  registry.WriteValue("Transactions In Memory", Variant(1));
  seam.ExpectModal("Options", [&](TForm&) {
    EXPECT_EQ(dialog->DirectoryEdit->Text(), "/");
    EXPECT_EQ(dialog->LockRetryCountEdit->Text(), "255");
    EXPECT_EQ(dialog->LockRetryWaitTimeEdit->Text(), "65535");
    EXPECT_TRUE(dialog->TransactionsInMemoryCheckBox->Checked());
    Press(dialog->CancelButton);
  });
  // Cancel makes the command return false, and nothing is rewritten.
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
  // Cancel leaves even the out-of-range values as they were.
  EXPECT_EQ(Stored("Lock Retry Count"), Variant(300));

  registry.WriteValue("Lock Retry Count", Variant(-1));
  registry.WriteValue("Lock Retry Wait Time", Variant(-1));
  seam.ExpectModal("Options", [&](TForm&) {
    EXPECT_EQ(dialog->LockRetryCountEdit->Text(), "0");
    EXPECT_EQ(dialog->LockRetryWaitTimeEdit->Text(), "0");
    Press(dialog->CancelButton);
  });
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
}

// Every case runs inside one modal session. The folder is the valid current folder, so only the
// number checks fire. Pending reaching 0 proves every expected box was shown. A count past the
// integer range, as in 99999999999, still gives the range box and not the integer box. The last
// case gives the integer box first and the wait box second.
TEST_F(OptionsTest, BadEntriesEachGiveTheirBoxAndKeepTheDialogOpenWritingNothing) {
  const struct {
    std::string count, wait;
    std::vector<std::string> errors;
  } cases[] = {
      {"256", "100", {kCountRange}},
      {"", "100", {"'' is not a valid integer value"}},
      {"15", "", {"'' is not a valid integer value"}},
      {"99999999999", "100", {kCountRange}},
      {"15", "99999999999", {kWaitRange}},
      {"15", "65536", {kWaitRange}},
      {"", "70000", {"'' is not a valid integer value", kWaitRange}},
  };
  seam.ExpectModal("Options", [&](TForm&) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.count + " | " + c.wait);
      // Queue the boxes before the press; they are matched in the order queued.
      for (const std::string& error : c.errors) ExpectError(error);
      dialog->LockRetryCountEdit->SetText(c.count);
      dialog->LockRetryWaitTimeEdit->SetText(c.wait);
      Press(dialog->OKButton);
      EXPECT_EQ(seam.Pending(), 0);
      EXPECT_EQ(dialog->ModalResult(), mrNone);
      EXPECT_TRUE(dialog->Visible());
    }
    Press(dialog->CancelButton);
  });
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
  ExpectNothingStored();
}

// The folder check runs before the count check, so the boxes must come in that order; Messages()
// keeps each box shown, with its caption.
TEST_F(OptionsTest, AMissingFolderAndACountOf300GiveTwoBoxesInThatOrder) {
  seam.ExpectModal("Options", [&](TForm&) {
    ExpectError(kBadFolder);
    ExpectError(kCountRange);
    dialog->DirectoryEdit->SetText(work.PathOf("missing"));
    dialog->LockRetryCountEdit->SetText("300");
    Press(dialog->OKButton);
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    Press(dialog->CancelButton);
  });
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
  ExpectNothingStored();
  ASSERT_EQ(seam.Messages().size(), 2u);
  EXPECT_EQ(seam.Messages()[0].Caption, "Error");
}

// A refused OK leaves the dialog open with its edits, and a second OK in the same session is
// accepted once the values are within the bounds.
TEST_F(OptionsTest, TheBoundsAreAcceptedAndWrittenAfterARefusal) {
  std::filesystem::create_directory(work.PathOf("data"));
  seam.ExpectModal("Options", [&](TForm&) {
    ExpectError(kCountRange);
    dialog->LockRetryCountEdit->SetText("256");
    Press(dialog->OKButton);
    dialog->DirectoryEdit->SetText(work.PathOf("data"));
    dialog->LockRetryCountEdit->SetText("255");
    dialog->LockRetryWaitTimeEdit->SetText("0");
    dialog->TransactionsInMemoryCheckBox->SetChecked(true);
    Press(dialog->OKButton);
    EXPECT_EQ(dialog->ModalResult(), mrOk);
  });
  EXPECT_TRUE(RunOptionsCommand(*dialog, registry));
  EXPECT_EQ(Stored("Working Directory"), Variant(work.PathOf("data")));
  EXPECT_EQ(Stored("Lock Retry Count"), Variant(255));
  EXPECT_EQ(Stored("Lock Retry Wait Time"), Variant(0));
  EXPECT_EQ(Stored("Transactions In Memory"), Variant(1));

  // The second run starts from what the first one stored, so only the changed fields are set here.
  seam.ExpectModal("Options", [&](TForm&) {
    dialog->LockRetryCountEdit->SetText("0");
    dialog->LockRetryWaitTimeEdit->SetText("65535");
    dialog->TransactionsInMemoryCheckBox->SetChecked(false);
    Press(dialog->OKButton);
  });
  EXPECT_TRUE(RunOptionsCommand(*dialog, registry));
  // Reading the whole structure back checks the other edge of each range and that an unchecked box
  // is stored as false.
  EXPECT_EQ(ReadUtilitySettings(registry), (UtilitySettings{work.PathOf("data"), 0, 65535, false}));
}

// A missing folder and an empty count would both be refused on OK, so no box shows that Cancel
// skips every check.
TEST_F(OptionsTest, CancelChecksNothingAndWritesNothing) {
  seam.ExpectModal("Options", [&](TForm&) {
    dialog->DirectoryEdit->SetText(work.PathOf("missing"));
    dialog->LockRetryCountEdit->SetText("");
    Press(dialog->CancelButton);
  });
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
  ExpectNothingStored();
}

// InChild runs the lambda in another process and hands back its string; an empty string means the
// child read exactly what was written.
TEST_F(OptionsTest, ASecondProcessReadsWhatOkWrote) {
  std::filesystem::create_directory(work.PathOf("shared"));
  seam.ExpectModal("Options", [&](TForm&) {
    dialog->DirectoryEdit->SetText(work.PathOf("shared"));
    dialog->LockRetryCountEdit->SetText("7");
    dialog->LockRetryWaitTimeEdit->SetText("2500");
    dialog->TransactionsInMemoryCheckBox->SetChecked(true);
    Press(dialog->OKButton);
  });
  ASSERT_TRUE(RunOptionsCommand(*dialog, registry));
  const UtilitySettings expected{work.PathOf("shared"), 7, 2500, true};
  const std::string problems = kavrin::testing::InChild([&]() -> std::string {
    // Read from the files in another process, with the current folder elsewhere so no default can pass.
    std::filesystem::current_path("/");
    TRegFile other;
    UseUtilityKey(other);
    const UtilitySettings read = ReadUtilitySettings(other);
    if (read == expected) return {};
    return "read " + read.WorkingDirectory + " " + std::to_string(read.LockRetryCount) + " " +
           std::to_string(read.LockRetryWaitTime) + " " + std::to_string(read.TransactionsInMemory);
  });
  EXPECT_EQ(problems, "");
}

// The first run moves the focus away from the folder's edit; the second proves the dialog gives it
// back each time it is shown, not only the first time.
TEST_F(OptionsTest, TheFocusGoesToTheFolderEveryTimeTheDialogShows) {
  seam.ExpectModal("Options", [&](TForm&) {
    dialog->LockRetryWaitTimeEdit->SetFocus();
    EXPECT_TRUE(testing::PumpUntil([&] { return dialog->LockRetryWaitTimeEdit->Focused(); }));
    Press(dialog->CancelButton);
  });
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
  seam.ExpectModal("Options", [&](TForm&) {
    // Offscreen, a window shown again is not made active; the edit is the one its activation focuses.
    EXPECT_TRUE(testing::PumpUntil(
        [&] { return dialog->Widget()->window()->focusWidget() == dialog->DirectoryEdit->FocusWidget(); }));
    EXPECT_EQ(dialog->ActiveControl(), dialog->DirectoryEdit);
    Press(dialog->CancelButton);
  });
  EXPECT_FALSE(RunOptionsCommand(*dialog, registry));
}

// Keys other than digits and backspace are dropped: "1a2 -b.3\b" keeps 1, 2 and 3, then the
// backspace removes the 3, giving "12"; "x9Z0+0,0" gives "9000".
TEST_F(OptionsTest, TheNumberEditsTakeOnlyDigitsBackspaceAndEnter) {
  seam.ExpectModal("Options", [&](TForm&) {
    Type(dialog->LockRetryCountEdit, "1a2 -b.3\b");
    EXPECT_EQ(dialog->LockRetryCountEdit->Text(), "12");
    Type(dialog->LockRetryWaitTimeEdit, "x9Z0+0,0");
    EXPECT_EQ(dialog->LockRetryWaitTimeEdit->Text(), "9000");
    // The folder's edit is not filtered.
    Type(dialog->DirectoryEdit, "ab 1");
    EXPECT_EQ(dialog->DirectoryEdit->Text(), "ab 1");
    // The typed "ab 1" is no valid folder, so the real folder is put back before Enter sends the
    // dialog through the OK checks.
    dialog->DirectoryEdit->SetText(work.Path());
    // Enter in a number edit reaches the default button.
    Type(dialog->LockRetryCountEdit, "42");
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrOk);
  });
  EXPECT_TRUE(RunOptionsCommand(*dialog, registry));
  EXPECT_EQ(Stored("Lock Retry Count"), Variant(42));
  EXPECT_EQ(Stored("Lock Retry Wait Time"), Variant(9000));
}

// Shown without a modal run, so each picker is opened by a direct press and answered by
// ExpectFolder.
TEST_F(OptionsTest, ThePickerStartsAtTheEditsFolderAndACancelLeavesTheEdit) {
  const std::string chosen = work.PathOf("chosen");
  std::filesystem::create_directory(chosen);
  dialog->Show();

  seam.ExpectFolder(kPickerTitle, std::nullopt);
  dialog->DirectoryEdit->SetText("/");
  // The first picker is cancelled: the edit keeps "/", so the second picker starts from "/" too.
  Press(dialog->SelectButton);
  EXPECT_EQ(dialog->DirectoryEdit->Text(), "/");

  seam.ExpectFolder(kPickerTitle, chosen);
  Press(dialog->SelectButton);
  EXPECT_EQ(dialog->DirectoryEdit->Text(), chosen);

  EXPECT_EQ(seam.PickerStarts, (std::vector<std::string>{"/", "/"}));
}

// When the edit names a folder that does not exist, the picker starts at the current folder
// instead, and a cancel leaves the edit's text as typed.
TEST_F(OptionsTest, APickerOpenedOnAMissingFolderStartsAtTheCurrentFolder) {
  dialog->Show();
  seam.ExpectFolder(kPickerTitle, std::nullopt);
  dialog->DirectoryEdit->SetText(work.PathOf("missing"));
  Press(dialog->SelectButton);
  EXPECT_EQ(dialog->DirectoryEdit->Text(), work.PathOf("missing"));
  EXPECT_EQ(seam.PickerStarts, (std::vector<std::string>{work.Path()}));
  // A cancel leaves the component's folder where it started.
  EXPECT_EQ(dialog->FolderBrowse->Directory, work.Path());
}

TEST_F(OptionsTest, TheFolderBrowseKeepsItsFolderUnlessOneIsChosen) {
  // Built without an owner and on the stack, so it is destroyed with this scope.
  TFolderBrowse browse(nullptr);
  browse.Title = "Pick";
  browse.Directory = "/start";
  seam.ExpectFolder("Pick", std::nullopt);
  // Cancel makes Execute return false and leaves Directory untouched, which is why the second call
  // starts at "/start" again.
  EXPECT_FALSE(browse.Execute(dialog));
  EXPECT_EQ(browse.Directory, "/start");
  seam.ExpectFolder("Pick", work.Path());
  EXPECT_TRUE(browse.Execute(dialog));
  EXPECT_EQ(browse.Directory, work.Path());
  EXPECT_EQ(seam.PickerStarts, (std::vector<std::string>{"/start", "/start"}));
}

// The handler replaces the dialog's own password dialog; it is given continueOpen true and checked
// to be called once, with the default session.
TEST_F(OptionsTest, MaintainCallsTheDefaultSessionsPasswordEvent) {
  TSession& session = Sessions().DefaultSession();
  int calls = 0;
  TSession* seen = nullptr;
  session.OnPassword = [&](TSession& s, bool& continueOpen) {
    ++calls;
    seen = &s;
    continueOpen = true;
  };
  dialog->Show();
  Press(dialog->MaintainButton);
  // The handler captures this test's locals and the default session outlives the test, so it is
  // cleared before any expectation can end the test early.
  session.OnPassword = nullptr;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &session);
  // The answer does not close the dialog.
  EXPECT_TRUE(dialog->Visible());
}

// The password list is shared by the whole process, so it is emptied before and after, and the
// handler must be unset for the dialog to open.
TEST_F(OptionsTest, MaintainWithoutAnEventOpensThePasswordDialogOnTheSessionsList) {
  engine::TablePasswords().Clear();
  ASSERT_FALSE(Sessions().DefaultSession().OnPassword);
  dialog->Show();
  seam.ExpectModal("Password", [](TForm& form) {
    auto& passwords = dynamic_cast<TSessionPasswordDialog&>(form);
    passwords.PasswordEdit->SetText("secret");
    // "secret" is added with the Add button; "other" is left in the edit when OK is pressed and is
    // in the list afterwards as well.
    Press(passwords.AddButton);
    passwords.PasswordEdit->SetText("other");
    Press(passwords.OKButton);
  });
  Press(dialog->MaintainButton);
  EXPECT_TRUE(engine::TablePasswords().Contains("secret"));
  EXPECT_TRUE(engine::TablePasswords().Contains("other"));
  engine::TablePasswords().Clear();
}

}  // namespace
}  // namespace kavrin::utility
