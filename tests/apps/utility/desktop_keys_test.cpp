// NORVA's windows as a desktop user meets them: where the focus goes after clicks on the tool bar and
// Tab presses among several browse windows, and what Enter, Tab and the window-switching keys do in its
// dialogs, all through real key and mouse events.
// The engine's headers first: they use a word that Qt's headers define as a macro.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QtTest/QTest>
#include <string>

#include "apps/utility/browse_form.h"
#include "apps/utility/goto_record_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/search_dlg.h"
#include "classlib/data/field.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/db_grids.h"
#include "components/edit_string_grid.h"
#include "dataset/table.h"
#include "tests/apps/utility/norva_fixture.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
using kavrin::testing::PumpIdle;

class DesktopKeysTest : public NorvaTest {
 protected:
  // The first record's field as another program reads it from the file.
  std::string Stored(const std::string& name, const std::string& field) {
    dataset::TTable table;
    table.SetDatabaseName(dir.Path());
    table.SetTableName(name + ".DAT");
    table.Open();
    table.First();
    std::string stored = table.FieldByName(field)->AsString();
    table.Close();
    return stored;
  }

  static void ClickCell(TStringGrid& grid, int col, int row) {
    PumpIdle();
    const TRect cell = grid.CellRect(col, row);
    ASSERT_GT(cell.Width(), 0);
    QTest::mouseClick(grid.MouseWidget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
  }

  static TForm* FormOfFocus() {
    TControl* control = TControl::FromWidget(QApplication::focusWidget());
    return control ? control->ParentForm() : nullptr;
  }
};

TEST_F(DesktopKeysTest, TabAfterAToolBarClickStaysInTheActiveBrowseWindow) {
  TBrowseForm* back = Open(MakeTable("BACK", 5));
  const std::string before = Stored("BACK", "LastName");
  TBrowseForm* front = Open(MakeTable("FRONT", 5));
  ASSERT_TRUE(back && front);
  front->SetWindowState(TWindowState::wsMaximized);
  PumpIdle();
  ASSERT_EQ(main->ActiveMDIChild(), front);

  ClickCell(*front->DBGrid1, 1, 1);
  ASSERT_TRUE(front->DBGrid1->Focused());
  QTest::mouseClick(main->MainDBNavigator->Button(TNavigateBtn::nbRefresh), Qt::LeftButton);
  PumpIdle();
  EXPECT_TRUE(front->DBGrid1->Focused()) << "a click on the navigator moved the focus";
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FormOfFocus(), front) << "Tab " << i + 1 << " left the active window";
  }
  for (const char* text : {"Z", "e", "d"}) QTest::keyClicks(QApplication::focusWidget(), text);
  QTest::mouseClick(main->MainDBNavigator->Button(TNavigateBtn::nbPost), Qt::LeftButton);
  PumpIdle();

  EXPECT_EQ(back->Table1->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored("BACK", "LastName"), before);
  // The grid went from the ID over three columns to the city, in the window the user looked at.
  EXPECT_EQ(Stored("FRONT", "City"), "Zed");
  // A key sent to the grid of the window behind reaches nothing there.
  QTest::keyClicks(back->DBGrid1->Widget(), "Qx");
  QTest::keyClick(back->DBGrid1->Widget(), Qt::Key_Return);
  PumpIdle();
  EXPECT_EQ(back->Table1->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored("BACK", "LastName"), before);
  // Shift+Tab walks back inside the window too, past its first control.
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FormOfFocus(), front) << "Shift+Tab " << i + 1 << " left the active window";
  }
}

TEST_F(DesktopKeysTest, ANewBrowseWindowOpensOnItsGridAndCtrlF6SwitchesWindows) {
  TBrowseForm* first = Open(MakeTable("FIRST", 3));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->DBGrid1->Focused()) << "the page tabs or the button above the grid have the focus";
  TBrowseForm* second = Open(MakeTable("SECOND", 3));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->DBGrid1->Focused());

  struct Step {
    Qt::KeyboardModifiers mods;
    TBrowseForm* active;
  };
  for (const Step& step : {Step{Qt::ControlModifier, first}, Step{Qt::ControlModifier, second},
                           Step{Qt::ControlModifier | Qt::ShiftModifier, first}}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, step.mods);
    PumpIdle();
    EXPECT_EQ(main->ActiveMDIChild(), step.active);
    EXPECT_EQ(FormOfFocus(), step.active);
  }
}

TEST_F(DesktopKeysTest, EnterSearchesFromTheSearchGridAndTabLeavesTheDigitFilters) {
  TBrowseForm* browse = Open(MakeTable("PEOPLE", 10));
  ASSERT_NE(browse, nullptr);
  ui.ExpectModal("Search for Record", [&](TForm& form) {
    ASSERT_TRUE(main->SearchDlg->SearchGrid->Focused());
    QTest::keyClicks(QApplication::focusWidget(), "7");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form.ModalResult(), mrOk) << "Enter did not press Search";
    if (form.ModalResult() == mrNone) form.SetModalResult(mrCancel);
  });
  Guarded(main->SearchBtn, [this] { main->SearchBtn->Click(); });
  EXPECT_EQ(browse->Table1->FieldByName("ID")->AsInteger(), 7);

  ui.ExpectModal("Go to Record", [&](TForm& form) {
    TEdit& edit = *main->GotoRecordDlg->RecordNumberEdit;
    ASSERT_TRUE(edit.Focused());
    QTest::keyClicks(edit.Widget(), "2x");
    EXPECT_EQ(edit.Text(), "2");
    QTest::keyClick(edit.Widget(), Qt::Key_Tab);
    EXPECT_FALSE(edit.Focused()) << "Tab stayed in the record number";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(edit.Focused());
    form.SetModalResult(mrCancel);
  });
  Guarded(main->GotoRecordBtn, [this] { main->GotoRecordBtn->Click(); });

  ui.ExpectModal("Options", [&](TForm& form) {
    TOptionsDlg& options = *main->OptionsDlg;
    for (TEdit* edit : {options.LockRetryCountEdit, options.LockRetryWaitTimeEdit}) {
      edit->SetFocus();
      QTest::keyClick(edit->Widget(), Qt::Key_Tab);
      EXPECT_FALSE(edit->Focused()) << "Tab stayed in an edit with a digit filter";
    }
    form.SetModalResult(mrCancel);
  });
  ClickItem(main->OptionsItem);
}

// Enter in the memo dialog's memo starts a new line: the dialog stays, with all the typing in the memo.
TEST_F(DesktopKeysTest, EnterInTheMemoDialogIsANewLineNotItsCloseButton) {
  TBrowseForm* browse = Open(MakeTable("NOTES", 3));
  ASSERT_NE(browse, nullptr);
  ui.ExpectModal("Memo Field - Notes", [&](TForm& form) {
    TDBMemo& memo = *main->MemoDlg->DBMemo1;
    memo.SetFocus();
    ASSERT_TRUE(memo.Focused());
    memo.SetSelStart(static_cast<int>(memo.Text().size()));
    QTest::keyClicks(QApplication::focusWidget(), "ab");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), "cd");
    EXPECT_EQ(form.ModalResult(), mrNone) << "Enter closed the dialog";
    const std::string text = memo.Text();
    EXPECT_EQ(text.substr(text.size() - 6), "ab\r\ncd");
    QTest::mouseClick(main->MemoDlg->CloseBtn->Widget(), Qt::LeftButton);
  });
  DoubleClickCell(*browse->DBGrid1, "Notes", 1);
  EXPECT_EQ(ui.Pending(), 0);
  ASSERT_TRUE(EditingState(browse->Table1->State()));
  browse->Table1->Post();
  const std::string notes = browse->Table1->FieldByName("Notes")->AsString();
  EXPECT_EQ(notes.substr(notes.size() - 6), "ab\r\ncd");
}

// A name CP437 cannot hold is refused at the post with the field and the character, and nothing is
// stored: the record stays in edit for the user to mend.
TEST_F(DesktopKeysTest, ACharacterTheTablesCodePageLacksIsRefusedFromTheGrid) {
  TBrowseForm* browse = Open(MakeTable("NAMES", 3));
  ASSERT_NE(browse, nullptr);
  const std::string before = Stored("NAMES", "LastName");
  ClickCell(*browse->DBGrid1, 2, 1);
  ASSERT_EQ(browse->DBGrid1->SelectedField(), browse->Table1->FieldByName("LastName"));
  QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8("Øberg"));
  ui.ExpectMessage(TMsgDlgType::mtError,
                   "Field 'LastName' cannot hold the character 'Ø': the table's code page (CP437) lacks it",
                   {TMsgDlgBtn::mbOK}, mrOk);
  QTest::mouseClick(main->MainDBNavigator->Button(TNavigateBtn::nbPost), Qt::LeftButton);
  PumpIdle();
  ui.Verify();
  EXPECT_EQ(browse->Table1->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Stored("NAMES", "LastName"), before);
  browse->Table1->Cancel();
  EXPECT_EQ(Stored("NAMES", "LastName"), before);
}

}  // namespace
}  // namespace kavrin::utility::testing
