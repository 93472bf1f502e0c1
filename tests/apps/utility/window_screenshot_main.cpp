// Under a real X server (Xvfb): NORVA's main window with the sample table open shared and a copy of it
// open exclusive, each browse window at the placement the registry held for it, then the exclusive window's
// Structure and Secondary Indexes pages, the dialogs, and the structure editor's two pages on another copy
// as Restructure loads it, with the field details dialog as a browse window shows it. Every picture is
// written to the folder given and checked to hold a picture; the main window's is also checked for a drawn
// grid, both windows where they were stored, a whole tool bar and the status bar showing the active window's
// mode, the pages and the editor for grids that show their first column and whole headings, and the editor
// for a Save that stays off while nothing was changed. Last, a restructure of that copy through the
// Restructure command, its progress window shot from the progress event half way through: a window shown
// and repainted while the engine copies must show its gauge then, not only once the copy is over.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/utility/about_box.h"
#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/browse_form.h"
#include "apps/utility/expression_dlg.h"
#include "apps/utility/field_details_dlg.h"
#include "apps/utility/filter_dlg.h"
#include "apps/utility/find_dlg.h"
#include "apps/utility/goto_record_dlg.h"
#include "apps/utility/graphic_dlg.h"
#include "apps/utility/key_fields_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/menu_states.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/range_dlg.h"
#include "apps/utility/reverse_engineer_options_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/search_dlg.h"
#include "apps/utility/select_key_dlg.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/structure_model.h"
#include "apps/utility/structure_pages.h"
#include "apps/utility/text_transfer.h"
#include "apps/utility/utility_settings.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/registry/registry.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/graphics.h"
#include "classlib/widgets/scripted_ui.h"
#include "tests/classlib/widgets/screenshot_check.h"

namespace {

using namespace kavrin;
using kavrin::testing::HoldsAPicture;
using kavrin::testing::Settle;
using kavrin::testing::ShotOf;

struct TStoredPlacement {
  const char* FormName;
  int Left, Top, Width, Height;
};

// Both fit the MDI area of the main window at its first size, the second overlapping the first.
constexpr TStoredPlacement kSharedPlacement{"BrowseForm", 4, 4, 560, 280};
constexpr TStoredPlacement kExclusivePlacement{"BrowseForm_1", 60, 44, 560, 290};

// As the placement component stores a normal window: decimal texts below the program's key.
void StorePlacement(const TStoredPlacement& p) {
  classlib::TRegistry reg;
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(std::string("\\") + utility::UtilityRegistryKey + "\\" + p.FormName, true)) {
    throw std::runtime_error(std::string("cannot make the placement key of ") + p.FormName);
  }
  reg.WriteString("Left", std::to_string(p.Left));
  reg.WriteString("Top", std::to_string(p.Top));
  reg.WriteString("Width", std::to_string(p.Width));
  reg.WriteString("Height", std::to_string(p.Height));
  reg.WriteString("WindowState", "0");
}

QImage ShotOfWidget(const QWidget* w) { return ShotOf(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())); }

bool Save(const QImage& shot, const std::string& folder, const char* name) {
  if (!shot.save(QString::fromStdString(folder + "/" + name))) {
    std::fprintf(stderr, "%s: cannot be written\n", name);
    return false;
  }
  return HoldsAPicture(shot, name);
}

// Pixels as dark as text on a light cell.
int DarkPixels(const QImage& image, int fromRow = 0) {
  int dark = 0;
  for (int y = fromRow; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
  }
  return dark;
}

// The records below the heading row are drawn: text in the lower half of the grid, not only a frame.
bool GridDrawn(const utility::TBrowseForm& browse) {
  const QImage grid = ShotOfWidget(browse.DBGrid1->Widget());
  const int headingDark = DarkPixels(grid.copy(0, 0, grid.width(), 20));
  const int rowsDark = DarkPixels(grid, grid.height() / 2);
  std::printf("grid of the active window: %dx%d, dark pixels in its heading row %d, in its lower half %d\n",
              grid.width(), grid.height(), headingDark, rowsDark);
  const bool drawn = headingDark > 100 && rowsDark > 300;
  if (!drawn) std::fprintf(stderr, "the active window's grid shows no records\n");
  return drawn;
}

// The child's frame within the MDI area is where the registry put it, and it is shown.
bool AtStoredPlacement(const utility::TBrowseForm& browse, const TStoredPlacement& stored) {
  const auto* frame = dynamic_cast<const QMdiSubWindow*>(browse.FrameWidget());
  if (!frame) {
    std::fprintf(stderr, "%s is no MDI child\n", stored.FormName);
    return false;
  }
  const QRect g = frame->geometry();
  std::printf("%s (%s): %s%s at %d,%d %dx%d in the MDI area, stored %d,%d %dx%d\n", stored.FormName,
              browse.Caption().c_str(), frame->isVisible() ? "visible" : "hidden",
              frame->isMinimized() ? ", minimized" : "", g.x(), g.y(), g.width(), g.height(), stored.Left, stored.Top,
              stored.Width, stored.Height);
  const bool placed =
      frame->isVisible() && !frame->isMinimized() && g == QRect(stored.Left, stored.Top, stored.Width, stored.Height);
  if (!placed) std::fprintf(stderr, "%s is not shown at its stored placement\n", stored.FormName);
  return placed;
}

// The mode label says the active window's mode, all of it inside its status cell, and is drawn.
bool StatusShowsMode(utility::TMainForm& main) {
  const std::string expected = utility::StatusBarTexts(main.Snapshot()).Mode;
  const std::string shown = main.ModeLabel->Caption();
  QWidget* label = main.ModeLabel->Widget();
  QWidget* cell = main.OpenPanel->Widget();
  const int textWidth = QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(shown));
  const int room = cell->width() - label->x();
  const int dark = DarkPixels(ShotOfWidget(label));
  std::printf(
      "status mode: \"%s\" (the active window's: \"%s\"), text %d px wide in %d px of its cell, %d dark pixels\n",
      shown.c_str(), expected.c_str(), textWidth, room, dark);
  const bool ok = !expected.empty() && shown == expected && label->isVisible() && textWidth <= room && dark > 30;
  if (!ok) std::fprintf(stderr, "the status bar does not show the active window's mode whole\n");
  return ok;
}

// Every tool bar control lies inside the tool bar, the navigator at its end too.
bool ToolBarWhole(utility::TMainForm& main) {
  const int room = main.SpeedPanel->ClientWidth();
  int right = 0;
  for (int i = 0; i < main.SpeedPanel->ControlCount(); ++i) {
    const classlib::TControl* c = main.SpeedPanel->Controls(i);
    right = std::max(right, c->Left() + c->Width());
  }
  std::printf("tool bar: its controls end at %d px of %d\n", right, room);
  if (right > room) std::fprintf(stderr, "the tool bar cuts off its last controls\n");
  return right <= room;
}

// A structure grid shows its first column, and the heading of every column it fits into its width is
// whole within the part of the column on screen.
bool GridHeadingsWhole(components::editgrid::TEditStringGrid& grid, int fitted, const char* what) {
  bool ok = grid.LeftCol() == grid.FixedCols();
  std::printf("%s: first column shown %d (fixed %d), heading px needed/on screen:", what, grid.LeftCol(),
              grid.FixedCols());
  int x = 0;
  for (int c = 0; c < fitted; ++c) {
    if (c >= grid.FixedCols() && c < grid.LeftCol()) continue;
    const std::string& heading = grid.Cells(c, 0);
    const int needed = grid.Canvas().TextWidth(heading) + 4;
    const int shown = std::max(0, std::min(grid.ColWidths(c), grid.ClientWidth() - x));
    std::printf(" \"%s\" %d/%d", heading.c_str(), needed, shown);
    if (needed > shown) ok = false;
    x += grid.ColWidths(c) + grid.GridLineWidth();
  }
  std::printf("\n");
  if (!ok) std::fprintf(stderr, "%s hides columns or cuts headings\n", what);
  return ok;
}

bool ShootPage(utility::TBrowseForm& browse, classlib::TTabSheet* page, const std::string& folder, const char* name) {
  browse.PageControl->SetActivePage(page);
  Settle(400);
  const QWidget* frame = browse.FrameWidget();
  return Save(ShotOf(QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size())), folder, name);
}

bool ShootDialog(classlib::TForm& dialog, const std::string& folder, const char* name) {
  dialog.Show();
  Settle(400);
  const bool ok = Save(ShotOf(dialog.FrameWidget()->frameGeometry()), folder, name);
  dialog.Hide();
  return ok;
}

// A command's modal dialog as the command fills it, shot from inside its modal run through a scripted
// seam, then cancelled.
bool ShootCommandDialog(const std::string& caption, const std::function<void()>& command, const std::string& folder,
                        const char* name, const std::function<void(classlib::TForm&)>& prepare = {},
                        const std::function<void(classlib::ScriptedUi&)>& askedBefore = {}) {
  bool shot = false;
  classlib::ScriptedUi seam(
      [caption](const std::string& failure) { std::fprintf(stderr, "%s: %s\n", caption.c_str(), failure.c_str()); });
  if (askedBefore) askedBefore(seam);
  seam.ExpectModal(caption, [&](classlib::TForm& form) {
    if (prepare) prepare(form);
    Settle(400);
    shot = Save(ShotOf(form.FrameWidget()->frameGeometry()), folder, name);
    form.SetModalResult(classlib::mrCancel);
  });
  command();
  const bool used = seam.Pending() == 0 && seam.Failures().empty();
  if (!used) std::fprintf(stderr, "the dialog \"%s\" was not shown\n", caption.c_str());
  return shot && used;
}

// The command dialogs of the Action and Utilities menus and the memo and graphic dialogs, on the active
// browse window's table.
bool ShootCommandDialogs(utility::TMainForm& main, utility::TBrowseForm& browse, const std::string& folder) {
  using classlib::TForm;
  bool ok = true;
  ok &= ShootCommandDialog(
      "Select index order", [&] { main.OrderBtnClick(&main); }, folder, "norva_index_order.png");
  ok &= ShootCommandDialog(
      "Search for Record", [&] { main.SearchBtnClick(&main); }, folder, "norva_search.png");
  ok &= ShootCommandDialog(
      "Set a Range", [&] { main.RangeBtnClick(&main); }, folder, "norva_range.png");
  ok &= ShootCommandDialog(
      "Go to Record", [&] { main.GotoRecordItemClick(&main); }, folder, "norva_goto_record.png");
  ok &= ShootCommandDialog(
      "Set a Filter", [&] { main.FilterBtnClick(&main); }, folder, "norva_filter.png",
      [](TForm& form) {
        static_cast<utility::TExpressionDlg&>(form).FilterExpressionMemo->SetText("City = 'Boston' And Visits > 3");
      });
  ok &= ShootCommandDialog(
      "Find a Record", [&] { main.FindItemClick(&main); }, folder, "norva_find.png");
  ok &= ShootCommandDialog(
      "Import Data from ASCII Format", [&] { main.ImportItemClick(&main); }, folder, "norva_import.png",
      [](TForm& form) {
        static_cast<utility::TASCIIImportDlg&>(form).InputFileEdit->SetText("/home/ann/customers.txt");
      },
      [](classlib::ScriptedUi& seam) {
        seam.ExpectMessage(classlib::TMsgDlgType::mtWarning, utility::TransactionOfferText,
                           {classlib::TMsgDlgBtn::mbYes, classlib::TMsgDlgBtn::mbNo}, classlib::mrNo);
      });
  ok &= ShootCommandDialog(
      "Export Data to ASCII Format", [&] { main.ExportItemClick(&main); }, folder, "norva_export.png");
  ok &= ShootCommandDialog(
      "Print Options", [&] { main.PrintBtnClick(&main); }, folder, "norva_print_options.png");
  ok &= ShootCommandDialog(
      "Reverse Engineer Data File", [&] { main.ReverseEngineerItemClick(&main); }, folder,
      "norva_reverse_engineer_options.png");
  classlib::TField* notes = browse.Table1->FieldByName("Notes");
  ok &= ShootCommandDialog(
      "Memo Field - Notes", [&] { main.MemoDlg->ShowModalFor(*browse.DataSource1, *notes); }, folder,
      "norva_memo_field.png");

  // The graphic dialog showing a bitmap, as it shows a graphic field's value.
  classlib::TBitmap picture;
  picture.SetSize(200, 150);
  classlib::TCanvas& canvas = picture.BeginDraw();
  canvas.Brush.Color = classlib::clAqua;
  canvas.FillRect(classlib::TRect{0, 0, 200, 150});
  canvas.Brush.Color = classlib::clRed;
  canvas.Ellipse(40, 25, 160, 125);
  picture.EndDraw();
  utility::ShowGraphicPreview(*main.GraphicDlg, "Photo", picture.SaveToBytes("BMP"));
  Settle(400);
  ok &= Save(ShotOf(main.GraphicDlg->FrameWidget()->frameGeometry()), folder, "norva_graphic_field.png");
  main.GraphicDlg->Hide();
  return ok;
}

// The editor as Restructure leaves it loaded, shown without its modal loop: each page shot, each grid
// with its headings whole, Save off on the unchanged structure.
bool ShootStructureEditor(utility::TStructureDlg& editor, const std::string& table, const std::string& folder) {
  editor.LoadStructure(table);
  editor.Show();
  Settle(400);
  const bool fieldsShot = Save(ShotOf(editor.FrameWidget()->frameGeometry()), folder, "norva_structure_editor.png");
  const bool fields =
      GridHeadingsWhole(*editor.FieldsGrid, utility::StructureFieldsFittedColumns, "structure editor's fields grid");
  const bool fieldsSaveOff = !editor.OKBtn->Enabled();
  editor.Notebook->SetActivePage(editor.KeysSheet);
  Settle(400);
  const bool keysShot =
      Save(ShotOf(editor.FrameWidget()->frameGeometry()), folder, "norva_structure_editor_indexes.png");
  const bool keys =
      GridHeadingsWhole(*editor.KeysGrid, utility::StructureKeysFittedColumns, "structure editor's keys grid");
  const bool keysSaveOff = !editor.OKBtn->Enabled();
  editor.Hide();
  std::printf("structure editor \"%s\": %d fields, %d secondary indexes, Save %s on its pages\n",
              editor.Caption().c_str(), editor.Model().FieldRowCount(), editor.Model().KeyRowCount(),
              fieldsSaveOff && keysSaveOff ? "off" : "ON");
  if (!fieldsSaveOff || !keysSaveOff) std::fprintf(stderr, "Save is on for a structure nobody changed\n");
  return fieldsShot && fields && keysShot && keys && fieldsSaveOff && keysSaveOff;
}

// The details of a field as a browse window shows them: read-only, Close the only button.
bool ShootFieldDetails(utility::TFieldDetailsDlg& details, utility::TStructureDlg& editor, const char* field,
                       const std::string& folder) {
  int row = 1;
  while (row < editor.Model().FieldRowCount() && editor.Model().FieldCell(utility::fcName, row) != field) ++row;
  details.SetCaption(std::string(utility::FieldDetailsCaptionPrefix) + field);
  details.ViewOnly = true;
  details.FieldType.clear();
  details.SetTexts(editor.Model().FieldDetails(row));
  for (classlib::TEdit* edit :
       {details.DescriptionEdit, details.DefaultValueEdit, details.MinValueEdit, details.MaxValueEdit}) {
    utility::TFieldDetailsDlg::SetEditWritable(*edit, false);
  }
  details.Show();
  Settle(400);
  const bool shot = Save(ShotOf(details.FrameWidget()->frameGeometry()), folder, "norva_field_details.png");
  const bool viewOnly = !details.OKButton->Visible() && details.CancelButton->Caption() == "&Close" &&
                        details.DescriptionEdit->ReadOnly() && !details.DescriptionEdit->Text().empty();
  details.Hide();
  if (!viewOnly) std::fprintf(stderr, "the field details of %s are not shown read-only with Close\n", field);
  return shot && viewOnly;
}

// Pixels of the progress bar's fill colour (blue over grey and white) in a band of a shot.
double FilledShare(const QImage& shot, const QRect& band) {
  int filled = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      filled += qBlue(p) > qRed(p) + 60 ? 1 : 0;
    }
  }
  return band.isEmpty() ? 0 : static_cast<double>(filled) / (band.width() * band.height());
}

// Restructure on table through the main window with Visits made an Integer; the progress window shot
// as the gauge leaves 50 %, so the shot shows what the window painted for 50 %.
bool ShootRestructureProgress(utility::TMainForm& main, const std::string& table, const std::string& folder) {
  utility::TProgressDlg& progress = *main.ProgressDlg;
  progress.OnShow = [&progress](classlib::TComponent* s) { progress.FormShow(s); };
  auto* gauge = qobject_cast<QProgressBar*>(progress.ProgressGauge->Widget());
  QImage half;
  QRect bar;
  const QMetaObject::Connection watch = QObject::connect(gauge, &QProgressBar::valueChanged, gauge, [&](int value) {
    if (value != 51 || !half.isNull()) return;
    const QRect frame = progress.FrameWidget()->frameGeometry();
    half = ShotOf(frame);
    bar = QRect(gauge->mapToGlobal(QPoint(0, 0)) - frame.topLeft(), gauge->size()).adjusted(3, 3, -3, -3);
  });
  bool answered = false;
  {
    classlib::ScriptedUi seam;
    seam.ExpectOpen("Select data file(s) to restructure", {table});
    seam.ExpectModal(std::string(utility::ModifyStructureCaption) + table, [&](classlib::TForm&) {
      utility::TStructureDlg& editor = *main.StructureDlg;
      utility::TStructureModel& model = editor.Model();
      for (int row = 1; row <= model.FieldRowCount(); ++row) {
        if (model.FieldCell(utility::fcName, row) == "Visits") model.SetFieldCell(utility::fcType, row, "Integer");
      }
      editor.Changed();
      qobject_cast<QAbstractButton*>(editor.OKBtn->Widget())->click();
    });
    main.ModifyBtnClick(&main);
    answered = seam.Failures().empty();
  }
  QObject::disconnect(watch);
  if (!answered) return false;
  if (half.isNull()) {
    std::fprintf(stderr, "the restructure's gauge never passed 50 %%\n");
    return false;
  }
  const bool shot = Save(half, folder, "norva_restructure_progress.png");
  const double left = FilledShare(half, QRect(bar.left(), bar.top(), bar.width() * 2 / 5, bar.height()));
  const double right =
      FilledShare(half, QRect(bar.left() + bar.width() * 3 / 5, bar.top(), bar.width() * 2 / 5, bar.height()));
  std::printf("restructure progress at 50 %%: gauge filled %.0f %% in its left part, %.0f %% in its right part\n",
              left * 100, right * 100);
  const bool halfFull = left > 0.8 && right < 0.05;
  if (!halfFull) std::fprintf(stderr, "the progress window did not show its gauge half full while the engine copied\n");
  return shot && halfFull;
}

// The frame at its default size with count browse windows opened as the open commands open them: each
// must lie wholly inside the MDI area.
bool ShootDefaultFrame(utility::TMainForm& main, const std::vector<std::string>& tables, const std::string& folder,
                       const char* name) {
  for (classlib::TForm* child : std::vector<classlib::TForm*>{main.MDIChildren(0), main.MDIChildren(1)}) {
    if (child) child->Close();
  }
  Settle(300);
  while (main.MDIChildCount() > 0) {
    if (classlib::TForm* child = main.MDIChildren(0)) child->Close();
    Settle(100);
  }
  main.SetWindowState(classlib::TWindowState::wsNormal);
  main.SetBounds(main.Left(), main.Top(), 640, 453);
  Settle(200);
  for (const std::string& table : tables) main.OpenDataFileWindow(table, false, true);
  Settle(600);
  bool inView = main.MDIChildCount() == static_cast<int>(tables.size());
  for (int i = 0; i < main.MDIChildCount(); ++i) {
    const auto* sub = dynamic_cast<const QMdiSubWindow*>(main.MDIChildren(i)->FrameWidget());
    const QRect area = sub ? sub->mdiArea()->viewport()->rect() : QRect();
    const QRect shown = sub ? sub->geometry() : QRect();
    std::printf("%s: window %d at (%d,%d) %dx%d in an area of %dx%d\n", name, i, shown.x(), shown.y(), shown.width(),
                shown.height(), area.width(), area.height());
    if (!sub || !area.contains(shown)) {
      std::fprintf(stderr, "%s: browse window %d is not wholly in view\n", name, i);
      inView = false;
    }
  }
  const bool shot = Save(ShotOf(main.FrameWidget()->frameGeometry()), folder, name);
  return shot && inView;
}

int Run(const std::string& folder, const std::filesystem::path& tables, char* program) {
  // A table open exclusively cannot be open in another window too: the exclusive window has a copy.
  utility::MakeSampleTable(tables.string(), utility::SampleTableName, utility::SampleTableRecords);
  utility::MakeSampleTable(tables.string(), "CUSTOMER", utility::SampleTableRecords);
  const std::string sample = (tables / (std::string(utility::SampleTableName) + ".DAT")).string();
  const std::string copy = (tables / "CUSTOMER.DAT").string();
  StorePlacement(kSharedPlacement);
  StorePlacement(kExclusivePlacement);

  // No file on the command line: the folder argument is not a table to open.
  int appArgc = 1;
  char* appArgv[] = {program, nullptr};
  classlib::TApplication app(appArgc, appArgv);
  app.SetTitle(utility::MainFormCaption);
  auto* main = app.CreateForm<utility::TMainForm>();
  main->AboutBox = app.CreateForm<utility::TAboutBox>();
  main->ProgressDlg = app.CreateForm<utility::TProgressDlg>();
  main->OptionsDlg = app.CreateForm<utility::TOptionsDlg>();
  main->VisibleFieldsDlg = app.CreateForm<utility::TVisibleFieldsDlg>();
  main->StructureDlg = app.CreateForm<utility::TStructureDlg>();
  main->KeyFieldsDlg = app.CreateForm<utility::TKeyFieldsDlg>();
  main->FieldDetailsDlg = app.CreateForm<utility::TFieldDetailsDlg>();
  main->SelectKeyDlg = app.CreateForm<utility::TSelectKeyDlg>();
  main->SearchDlg = app.CreateForm<utility::TSearchDlg>();
  main->RangeDlg = app.CreateForm<utility::TRangeDlg>();
  main->GotoRecordDlg = app.CreateForm<utility::TGotoRecordDlg>();
  main->FilterDlg = app.CreateForm<utility::TFilterDlg>();
  main->FindDlg = app.CreateForm<utility::TFindDlg>();
  main->ReverseEngineerOptionsDlg = app.CreateForm<utility::TReverseEngineerOptionsDlg>();
  main->ASCIIImportDlg = app.CreateForm<utility::TASCIIImportDlg>();
  main->ASCIIExportDlg = app.CreateForm<utility::TASCIIExportDlg>();
  main->GraphicDlg = app.CreateForm<utility::TGraphicDlg>();
  main->MemoDlg = app.CreateForm<utility::TMemoDlg>();
  main->PrintButtonOptionsDlg = app.CreateForm<utility::TPrintButtonOptionsDlg>();
  main->Show();
  Settle(300);
  main->OpenDataFileWindow(sample, false, false);
  main->OpenDataFileWindow(copy, true, false);
  Settle(800);

  utility::TBrowseForm* active = main->ActiveBrowseForm();
  if (!active || main->MDIChildCount() != 2) {
    std::fprintf(stderr, "expected two browse windows, the exclusive one active\n");
    return 1;
  }
  auto* shared = dynamic_cast<utility::TBrowseForm*>(main->MDIChildren(1));
  const bool mainShot = Save(ShotOf(main->FrameWidget()->frameGeometry()), folder, "norva_main_window.png");
  const bool grid = GridDrawn(*active);
  const bool sharedPlaced = shared && AtStoredPlacement(*shared, kSharedPlacement);
  const bool exclusivePlaced = AtStoredPlacement(*active, kExclusivePlacement);
  const bool status = StatusShowsMode(*main);
  const bool toolBar = ToolBarWhole(*main);

  const bool structureShot = ShootPage(*active, active->StructureSheet, folder, "norva_structure_page.png");
  const bool structure = GridHeadingsWhole(*active->FieldsGrid, utility::FieldsGridFittedColumns, "fields grid");
  const bool indexesShot = ShootPage(*active, active->IndexKeysSheet, folder, "norva_indexes_page.png");
  const bool indexes = GridHeadingsWhole(*active->KeysGrid, utility::KeysGridColumnCount, "keys grid");
  active->PageControl->SetActivePage(active->DataSheet);

  main->OptionsDlg->Fill(utility::ReadUtilitySettings(*main->RegistrySettings));
  const bool options = ShootDialog(*main->OptionsDlg, folder, "norva_options.png");
  main->VisibleFieldsDlg->DataSet = active->Table1;
  const bool fields = ShootDialog(*main->VisibleFieldsDlg, folder, "norva_visible_fields.png");
  const bool about = ShootDialog(*main->AboutBox, folder, "norva_about.png");

  // As a repair shows it halfway through.
  utility::TProgressDlg& progress = *main->ProgressDlg;
  progress.SetCaption("Repair");
  progress.ProgressLabel->SetCaption("Repairing SAMPLE.DAT:");
  progress.OnShow = [&progress](classlib::TComponent* s) {
    progress.FormShow(s);
    progress.RecordLabel->SetCaption("150 of 300");
    progress.ProgressGauge->SetPosition(50);
  };
  const bool progressShot = ShootDialog(progress, folder, "norva_progress.png");
  const bool commandDialogs = ShootCommandDialogs(*main, *active, folder);

  // The structure editor needs the table to itself: a third copy, which no browse window holds.
  const std::filesystem::path editFolder = tables / "edit";
  std::filesystem::create_directories(editFolder);
  utility::MakeSampleTable(editFolder.string(), utility::SampleTableName, utility::SampleTableRecords);
  const std::string editTable = (editFolder / (std::string(utility::SampleTableName) + ".DAT")).string();
  const bool editor = ShootStructureEditor(*main->StructureDlg, editTable, folder);
  const bool details = ShootFieldDetails(*main->FieldDetailsDlg, *main->StructureDlg, "Visits", folder);
  utility::MakeSampleTable(editFolder.string(), utility::SampleTableName, 20000);
  const bool restructure = ShootRestructureProgress(*main, editTable, folder);

  // Three windows on copies that no window holds, opened read-only, with no stored placement of their own
  // but the first two's.
  const std::filesystem::path defaultFolder = tables / "default";
  std::filesystem::create_directories(defaultFolder);
  std::vector<std::string> defaults;
  for (const char* table : {"FIRST", "SECOND", "THIRD"}) {
    utility::MakeSampleTable(defaultFolder.string(), table, 20);
    defaults.push_back((defaultFolder / (std::string(table) + ".DAT")).string());
  }
  const bool oneWindow = ShootDefaultFrame(*main, {defaults[0]}, folder, "norva_default_one_window.png");
  const bool threeWindows = ShootDefaultFrame(*main, defaults, folder, "norva_default_three_windows.png");

  return mainShot && grid && sharedPlaced && exclusivePlaced && status && toolBar && structureShot && structure &&
                 indexesShot && indexes && options && fields && about && progressShot && editor && details &&
                 restructure && commandDialogs && oneWindow && threeWindows
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  std::filesystem::create_directories(folder);
  // The registry and the table live apart: the screenshot folder holds pictures only.
  QTemporaryDir registryDir;
  QTemporaryDir tableDir;
  if (!registryDir.isValid() || !tableDir.isValid()) return 1;
  setenv("KAVRIN_REGISTRY_DIR", registryDir.path().toUtf8().constData(), 1);
  try {
    return Run(folder, tableDir.path().toStdString(), argv[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
