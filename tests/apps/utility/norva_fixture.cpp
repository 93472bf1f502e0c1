/*
 * Builds NORVA's main window for each widget test the way the program does, then takes it down
 * again, and supplies helpers that open tables, close windows, deliver clicks and double-clicks,
 * and record the progress gauge. SetUp creates the main form first and then each dialog, storing
 * every dialog in one of the main form's pointer fields. Dialogs reads those fields back to attach
 * help popups and to free the dialogs in TearDown. TearDown closes browse windows before it frees
 * anything. TProgressLog watches the gauge through a valueChanged connection and an event filter,
 * and ExpectEveryStep judges what those collected against a TExpected.
 */
#include "tests/apps/utility/norva_fixture.h"

#include <QEvent>
#include <QPoint>
#include <QProgressBar>
#include <numeric>

#include "apps/utility/about_box.h"
#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/field_details_dlg.h"
#include "apps/utility/filter_dlg.h"
#include "apps/utility/find_dlg.h"
#include "apps/utility/goto_record_dlg.h"
#include "apps/utility/graphic_dlg.h"
#include "apps/utility/help_popup.h"
#include "apps/utility/key_fields_dlg.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/range_dlg.h"
#include "apps/utility/reverse_engineer_options_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/search_dlg.h"
#include "apps/utility/select_key_dlg.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/screen.h"

namespace kavrin::utility::testing {

using namespace classlib;

void NorvaTest::SetUp() {
  WidgetTest::SetUp();
  Application().SetTitle(MainFormCaption);
  main = Application().CreateForm<TMainForm>();
  // The first form created becomes the application's main form; if a form from an earlier test
  // still holds that place, this check stops SetUp.
  ASSERT_EQ(Application().MainForm(), main) << "a form of an earlier test is still the main form";
  main->StructureDlg = Application().CreateForm<TStructureDlg>();
  main->AboutBox = Application().CreateForm<TAboutBox>();
  main->ProgressDlg = Application().CreateForm<TProgressDlg>();
  main->OptionsDlg = Application().CreateForm<TOptionsDlg>();
  main->KeyFieldsDlg = Application().CreateForm<TKeyFieldsDlg>();
  main->FieldDetailsDlg = Application().CreateForm<TFieldDetailsDlg>();
  main->VisibleFieldsDlg = Application().CreateForm<TVisibleFieldsDlg>();
  main->SelectKeyDlg = Application().CreateForm<TSelectKeyDlg>();
  main->SearchDlg = Application().CreateForm<TSearchDlg>();
  main->RangeDlg = Application().CreateForm<TRangeDlg>();
  main->GotoRecordDlg = Application().CreateForm<TGotoRecordDlg>();
  main->FilterDlg = Application().CreateForm<TFilterDlg>();
  main->FindDlg = Application().CreateForm<TFindDlg>();
  main->ReverseEngineerOptionsDlg = Application().CreateForm<TReverseEngineerOptionsDlg>();
  main->ASCIIImportDlg = Application().CreateForm<TASCIIImportDlg>();
  main->ASCIIExportDlg = Application().CreateForm<TASCIIExportDlg>();
  main->GraphicDlg = Application().CreateForm<TGraphicDlg>();
  main->MemoDlg = Application().CreateForm<TMemoDlg>();
  main->PrintButtonOptionsDlg = Application().CreateForm<TPrintButtonOptionsDlg>();
  // Runs after all the assignments because Dialogs reads the main form's pointer fields; each
  // dialog it lists gets the main form's help popup.
  for (TForm* dialog : Dialogs()) AttachHelpPopup(*dialog, main->HelpPopup);
  main->Show();
}

void NorvaTest::TearDown() {
  // Browse windows and their tables go first, while the main form and dialogs they may reach are
  // still alive.
  CloseAllWindows();
  if (main) {
    for (TForm* dialog : Dialogs()) Free(dialog);
    Free(main);
    main = nullptr;
  }
  // The scripted UI is verified only after every window is freed, so prompts raised while freeing
  // them are still checked.
  ui.Verify();
  WidgetTest::TearDown();
}

std::vector<TForm*> NorvaTest::Dialogs() const {
  return {main->StructureDlg,     main->AboutBox,
          main->ProgressDlg,      main->OptionsDlg,
          main->KeyFieldsDlg,     main->FieldDetailsDlg,
          main->VisibleFieldsDlg, main->SelectKeyDlg,
          main->SearchDlg,        main->RangeDlg,
          main->GotoRecordDlg,    main->FilterDlg,
          main->FindDlg,          main->ReverseEngineerOptionsDlg,
          main->ASCIIImportDlg,   main->ASCIIExportDlg};
}

std::string NorvaTest::MakeTable(const std::string& name, int records) {
  MakeSampleTable(dir.Path(), name, records);
  // Returns the full path of the ".DAT" file inside the test folder.
  return dir.PathOf(name + ".DAT");
}

TBrowseForm* NorvaTest::Open(const std::string& path, bool exclusive, bool readOnly) {
  main->OpenDataFileWindow(path, exclusive, readOnly);
  auto* browse = main->ActiveBrowseForm();
  // EXPECT rather than ASSERT, so a failed open reports the error and returns null to the caller.
  EXPECT_NE(browse, nullptr);
  return browse;
}

void NorvaTest::CloseAllWindows() {
  if (!main) return;
  // Counting down keeps the indices of the windows not yet visited valid as each freed window
  // leaves the list.
  for (int i = main->MDIChildCount() - 1; i >= 0; --i) {
    auto* browse = dynamic_cast<TBrowseForm*>(main->MDIChildren(i));
    if (!browse) continue;
    dataset::TKAVRINTable& table = *browse->Table1;
    // A pending edit is cancelled and an open transaction rolled back before Close, so closing
    // asks nothing.
    if (table.Active() && EditingState(table.State())) table.Cancel();
    if (TDatabase* database = table.Database(); database && database->InTransaction()) database->Rollback();
    table.Close();
    Free(browse);
  }
}

int NorvaTest::BrowseCount() const {
  int count = 0;
  for (int i = 0; i < main->MDIChildCount(); ++i) {
    // Only browse windows are counted; other MDI children are skipped.
    if (dynamic_cast<TBrowseForm*>(main->MDIChildren(i))) ++count;
  }
  return count;
}

void ClickItem(TMenuItem* item) {
  Guarded(item, [item] { item->Click(); });
}

void DoubleClickCell(TStringGrid& grid, const std::string& title, int row) {
  int col = -1;
  for (int c = 0; c < grid.ColCount() && col < 0; ++c) {
    if (grid.Cells(c, 0) == title) col = c;
  }
  // Also fails when the title is in column 0, since col must be greater than 0.
  ASSERT_GT(col, 0) << title;
  // Scrolls the column into view and pumps idle work so CellRect reflects the new layout; a zero
  // width means the cell is still hidden.
  grid.SetLeftCol(col);
  kavrin::testing::PumpIdle();
  const TRect cell = grid.CellRect(col, row);
  ASSERT_GT(cell.Width(), 0) << title;
  const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
  QWidget* widget = grid.MouseWidget();
  // Press, release, double-click, release at the cell's centre, the sequence a real double click
  // produces; each release reports no buttons still held.
  kavrin::testing::SendMouse(widget, QEvent::MouseButtonPress, at);
  kavrin::testing::SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  kavrin::testing::SendMouse(widget, QEvent::MouseButtonDblClick, at);
  kavrin::testing::SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

TProgressLog::TProgressLog(TMainForm& main) : gauge_(main.ProgressDlg->ProgressGauge->Widget()) {
  TProgressDlg& progress = *main.ProgressDlg;
  auto* gauge = qobject_cast<QProgressBar*>(gauge_);
  EXPECT_NE(gauge, nullptr);
  if (!gauge) return;
  QObject::connect(gauge, &QProgressBar::valueChanged, this, [this, &main, &progress, gauge](int value) {
    if (value == 0) return;  // the window's own start as it is shown
    // A step counts as menus off only if the main form is busy, the five command buttons and
    // navigator are disabled, and each of the six menus is disabled.
    bool menusOff = main.Busy() && !main.NewBtn->Enabled() && !main.OpenSharedBtn->Enabled() &&
                    !main.StartTxnBtn->Enabled() && !main.ImportBtn->Enabled() && !main.MainDBNavigator->Enabled();
    for (TMenuItem* menu :
         {main.FileMenu, main.EditMenu, main.ActionMenu, main.UtilitiesMenu, main.WindowMenu, main.HelpMenu}) {
      menusOff = menusOff && !menu->Enabled();
    }
    // Each step records the record label, whether the dialog and gauge are both visible, the
    // hourglass cursor, and the main status panel text.
    Steps.push_back({value, progress.RecordLabel->Caption(), progress.Visible() && gauge->isVisible(), menusOff,
                     Screen().Cursor() == crHourGlass, main.StatusPanel->Caption()});
  });
  // The event filter counts paints alongside the value-change steps.
  gauge_->installEventFilter(this);
}

TProgressLog::~TProgressLog() { gauge_->removeEventFilter(this); }

bool TProgressLog::eventFilter(QObject*, QEvent* event) {
  // A paint is counted against the gauge's current value; returning false lets the paint go ahead.
  if (event->type() == QEvent::Paint) ++PaintsAt[qobject_cast<QProgressBar*>(gauge_)->value()];
  return false;
}

void TProgressLog::Clear() {
  Steps.clear();
  PaintsAt.clear();
}

void TProgressLog::ExpectEveryStep(const TExpected& expected) const {
  std::vector<int> percents;
  for (const TStep& s : Steps) percents.push_back(s.Percent);
  std::vector<int> everyStep(100);
  std::iota(everyStep.begin(), everyStep.end(), 1);
  // The steps must be exactly 1 through 100 in order; any repeat or gap fails.
  EXPECT_EQ(percents, everyStep);
  for (const TStep& s : Steps) {
    SCOPED_TRACE(s.Percent);
    EXPECT_TRUE(s.Shown);
    EXPECT_TRUE(s.MenusOff);
    if (expected.Hourglass) {
      EXPECT_TRUE(s.Hourglass);
    }
    if (expected.Status) {
      EXPECT_EQ(s.Status, expected.Status);
    }
    if (expected.Records > 0) {
      const std::int64_t record = std::stoll(s.Record);
      // Integer division: with Records 250, record 5 gives 5*100/250 = 2, so it must be shown at
      // step 2.
      EXPECT_EQ(record * 100 / expected.Records, s.Percent) << "record " << record;
    } else {
      EXPECT_EQ(s.Record, "");
    }
  }
  std::vector<int> unpainted;
  for (int percent = 1; percent <= 100; ++percent) {
    const auto painted = PaintsAt.find(percent);
    // A position whose paint count is missing or zero is listed as unpainted.
    if (painted == PaintsAt.end() || painted->second == 0) unpainted.push_back(percent);
  }
  EXPECT_EQ(unpainted, std::vector<int>{}) << "gauge positions the window never painted";
}

}  // namespace kavrin::utility::testing
