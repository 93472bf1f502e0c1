/*
 * Builds the MDI frame of the utility in code: the menus, then toolbar buttons that forward to
 * their menu items' handlers, then a two-row status bar. commands_ pairs each TCommand with its
 * menu item and button. On every idle pass and every change of the active form, UpdateMenuItems
 * takes a snapshot of the busy state and the active browse window's table, enables the commands,
 * and writes the status bar where its texts changed. Each command goes through RunCommand, which
 * refuses it while another runs, holds a TBusyScope and refreshes the menus afterwards. Table
 * commands also go through RunOnActiveTable to reach the active TBrowseForm's table, and every way
 * of opening a file ends in OpenDataFileWindow.
 */
#include "apps/utility/main_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <filesystem>

#include "apps/utility/about_box.h"
#include "apps/utility/browse_form.h"
#include "apps/utility/filter_dlg.h"
#include "apps/utility/find_dlg.h"
#include "apps/utility/goto_record_dlg.h"
#include "apps/utility/help_popup.h"
#include "apps/utility/maintenance_ui.h"
#include "apps/utility/open_modes.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/range_dlg.h"
#include "apps/utility/reverse_engineer.h"
#include "apps/utility/reverse_engineer_options_dlg.h"
#include "apps/utility/search_dlg.h"
#include "apps/utility/select_key_dlg.h"
#include "apps/utility/status_pictures.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/text_transfer_ui.h"
#include "apps/utility/utility_reports.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/help.h"
#include "classlib/widgets/screen.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"

namespace kavrin::utility {

using namespace classlib;
using components::histmenu::THistMenu;
using components::qelformenh::TQelFormEnh;
using components::regfiles::TRegFile;

namespace {

// The placement component names its key with a leading separator.
const std::string kPlacementKey = std::string("\\") + UtilityRegistryKey;

// The hourglass for the length of a scope, also when it ends by an exception.
class THourglass {
 public:
  // The destructor sets crDefault, not the cursor found at construction, so a nested THourglass
  // brings back the default cursor when the inner one ends.
  THourglass() { Screen().SetCursor(crHourGlass); }
  ~THourglass() { Screen().SetCursor(crDefault); }
  // Copying is deleted, so a copy can never restore the cursor a second time.
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

// The panel takes its owner's alignment slot; the caller supplies the width and the tag.
TPanel* StatusCell(TWinControl& parent, TAlign align, int width, int tag) {
  auto* panel = new TPanel(parent);
  panel->SetBevelOuter(TPanelBevel::bvLowered);
  panel->SetAlign(align);
  panel->SetWidth(width);
  panel->Tag = tag;
  return panel;
}

// Each image sits at top 3 and is 16 high. The caller sets left and width, as with the 32-wide
// filter image.
TImage* StatusImage(TWinControl& parent, int left, int width) {
  auto* image = new TImage(parent);
  image->SetBounds(left, 3, width, 16);
  image->SetCenter(true);
  return image;
}

TLabel* StatusLabel(TWinControl& parent, int left) {
  auto* label = new TLabel(parent);
  label->SetLeft(left);
  label->SetTop(4);
  return label;
}

}  // namespace

// The construction order matters: BuildMenus runs before BuildToolBar, whose buttons and commands_
// use the menu items, and HistMenu is created after FileMenu exists.
TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
  Name = "MainForm";
  SetCaption(MainFormCaption);
  SetFormStyle(TFormStyle::fsMDIForm);
  SetWidth(640);
  SetHeight(453);
  SetColor(clBtnShadow);
  SetKeyPreview(true);

  // These settings serve later for the working folder and for each table's lock and transaction
  // options.
  RegistrySettings = new TRegFile(this);
  UseUtilityKey(*RegistrySettings);

  OpenDialog = new TOpenDialog(this);
  OpenDialog->DefaultExt = "DAT";
  OpenDialog->Filter = "KAVRIN Data Files (*.DAT)|*.DAT";
  SaveDialog = new TSaveDialog(this);
  SaveDialog->DefaultExt = "DAT";
  SaveDialog->Filter = "KAVRIN Data Files (*.DAT)|*.DAT";
  SaveDialog->Options = {TOpenOption::ofOverwritePrompt, TOpenOption::ofHideReadOnly, TOpenOption::ofNoReadOnlyReturn};
  SaveCodeDialog = new TSaveDialog(this);
  SaveCodeDialog->DefaultExt = "PAS";
  SaveCodeDialog->Filter = "Delphi Source Files (*.PAS)|*.PAS";
  // The code dialog takes the same overwrite and read-only options as the data dialog.
  SaveCodeDialog->Options = SaveDialog->Options;
  PrinterSetupDialog = new TPrinterSetupDialog(this);
  ReportPrinter = std::make_unique<components::rptworks::ProgramReportPrinter>(this);
  // Its events are bound by the import and export commands.
  AsciiFile = new components::ascifile::TAsciiFile(this);
  AsciiFile->SetFileType(components::ascifile::TFileType::ftCSV);
  AsciiFile->SetImportType(components::ascifile::TImportType::itReplace);
  AsciiFile->SetExportType(components::ascifile::TExportType::etReplace);
  AsciiFile->SetHeaders(false);
  AsciiFile->SetFoxproFormat(false);

  HelpPopup = new TPopupMenu(this);
  HelpPopup->Alignment = TPopupAlignment::paCenter;
  WhatsThisItem = new TMenuItem(this);
  WhatsThisItem->SetCaption("What's This ?");
  WhatsThisItem->OnClick = [this](TComponent* s) { WhatsThisItemClick(s); };
  HelpPopup->Items().Add(WhatsThisItem);

  // AttachHelpPopup runs after all three builders, once every control it may cover exists.
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  AttachHelpPopup(*this, HelpPopup);

  HistMenu = new THistMenu(this);
  // The list is kept in a subkey named after the component.
  HistMenu->Name = "HistMenu";
  // The history holds up to six entries and is appended to the File menu behind a separator.
  HistMenu->SetMaxHistory(6);
  HistMenu->SetAddSeparator(true);
  HistMenu->SetBaseKey(UtilityRegistryKey);
  HistMenu->SetMenuItem(FileMenu);
  HistMenu->OnClick = [this](TComponent* s, const std::string& caption, std::int32_t tag) {
    HistMenuClick(s, caption, tag);
  };

  QelFormEnh1 = new TQelFormEnh(this);
  QelFormEnh1->SetRootKey(components::qelformenh::TRootKey::rkLocalMachine);
  QelFormEnh1->SetSavePosition(true);
  QelFormEnh1->SetSaveSize(true);
  QelFormEnh1->SetSubKey(kPlacementKey);
  // Loaded is called only after the root key, the flags and the subkey are set.
  QelFormEnh1->Loaded();

  // The form's events are bound last, once every component they use exists.
  OnCreate = [this](TComponent* s) { FormCreate(s); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
  OnDestroy = [this](TComponent* s) { FormDestroy(s); };
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildMenus() {
  MainMenu = new TMainMenu(this);
  auto menu = [this](const char* caption) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    MainMenu->Items().Add(item);
    return item;
  };
  auto item = [this](TMenuItem* parent, const char* caption, const char* hint,
                     void (TMainForm::*handler)(TComponent*)) {
    auto* entry = new TMenuItem(this);
    entry->SetCaption(caption);
    entry->SetHint(hint);
    // A null handler leaves the item without OnClick; every call in this file passes one.
    if (handler) entry->OnClick = [this, handler](TComponent* s) { (this->*handler)(s); };
    parent->Add(entry);
    return entry;
  };
  auto line = [this](TMenuItem* parent) {
    auto* entry = new TMenuItem(this);
    entry->SetCaption("-");
    parent->Add(entry);
  };

  FileMenu = menu("&File");
  FileNewItem = item(FileMenu, "&New...", "Create a new data file", &TMainForm::FileNewItemClick);
  FileOpenSharedItem = item(FileMenu, "Open S&hared...", "Open an existing data file in shared mode",
                            &TMainForm::FileOpenSharedItemClick);
  FileOpenExclusiveItem = item(FileMenu, "Open &Exclusive...", "Open an existing data file in exclusive mode",
                               &TMainForm::OpenExclBtnClick);
  FileCloseItem = item(FileMenu, "&Close", "Close current data file", &TMainForm::FileCloseItemClick);
  line(FileMenu);
  PrintSetupItem = item(FileMenu, "Print &Setup...", "Setup the printer", &TMainForm::PrintSetupItemClick);
  PrintItem = item(FileMenu, "&Print...", "Print", &TMainForm::PrintBtnClick);
  line(FileMenu);
  OptionsItem = item(FileMenu, "&Options...", "Change system options", &TMainForm::OptionsItemClick);
  line(FileMenu);
  FileExitItem = item(FileMenu, "E&xit", "Exit the application", &TMainForm::FileExitItemClick);

  EditMenu = menu("&Edit");
  CutItem = item(EditMenu, "Cu&t", "Cut to clipboard", &TMainForm::CutItemClick);
  CopyItem = item(EditMenu, "&Copy", "Copy to clipboard", &TMainForm::CopyItemClick);
  PasteItem = item(EditMenu, "&Paste", "Paste from clipboard", &TMainForm::PasteItemClick);

  ActionMenu = menu("&Action");
  ImportItem = item(ActionMenu, "&Import...", "Import from a different data format", &TMainForm::ImportItemClick);
  ExportItem = item(ActionMenu, "&Export...", "Export to a different data format", &TMainForm::ExportItemClick);
  line(ActionMenu);
  LockItem = item(ActionMenu, "&Lock Entire File", "Lock the entire data file", &TMainForm::LockItemClick);
  UnlockItem = item(ActionMenu, "&Unlock Entire File", "Unlock the entire data file", &TMainForm::UnlockItemClick);
  line(ActionMenu);
  StartTxnItem = item(ActionMenu, "Start &Transaction", "Start a transaction", &TMainForm::StartTxnBtnClick);
  CommitTxnItem =
      item(ActionMenu, "&Commit Transaction", "Commit the current transaction", &TMainForm::CommitTxnBtnClick);
  RollbackTxnItem =
      item(ActionMenu, "Roll&back Transaction", "Rollback the current transaction", &TMainForm::RollbackTxnBtnClick);
  line(ActionMenu);
  OrderItem = item(ActionMenu, "Select Index &Order...", "Select the active index order", &TMainForm::OrderBtnClick);
  SearchItem = item(ActionMenu, "&Search for Record...", "Search for a record using the active index",
                    &TMainForm::SearchBtnClick);
  FindItem = item(ActionMenu, "Fi&nd a Record...", "Find a record using any criteria", &TMainForm::FindItemClick);
  GotoRecordItem =
      item(ActionMenu, "&Go to Record...", "Go to a specific record number", &TMainForm::GotoRecordItemClick);
  RangeItem =
      item(ActionMenu, "Set a &Range...", "Set a range using the active index order", &TMainForm::RangeBtnClick);
  FilterItem = item(ActionMenu, "Set an E&xpression Filter...", "Set an expression filter", &TMainForm::FilterBtnClick);
  line(ActionMenu);
  FlushBuffersItem =
      item(ActionMenu, "&Flush Buffers", "Flush any locally buffered data", &TMainForm::FlushBuffersItemClick);

  UtilitiesMenu = menu("&Utilities");
  RestructureItem = item(UtilitiesMenu, "Re&structure...", "Restructure a data file", &TMainForm::ModifyBtnClick);
  line(UtilitiesMenu);
  RepairItem = item(UtilitiesMenu, "&Repair...", "Repair a data file", &TMainForm::RebuildIndexesItemClick);
  line(UtilitiesMenu);
  EmptyItem = item(UtilitiesMenu, "&Empty...", "Empty a data file", &TMainForm::EmptyDataFileItemClick);
  CopyDataFileItem = item(UtilitiesMenu, "&Copy...", "Copy a data file", &TMainForm::CopyDataFileItemClick);
  RenameItem = item(UtilitiesMenu, "&Rename...", "Rename a data file", &TMainForm::RenameDataFileItemClick);
  DeleteItem = item(UtilitiesMenu, "&Delete...", "Delete a data file", &TMainForm::DeleteDataFileItemClick);
  line(UtilitiesMenu);
  ReverseEngineerItem = item(UtilitiesMenu, "Re&verse Engineer...", "Reverse engineer a data file into Delphi code",
                             &TMainForm::ReverseEngineerItemClick);

  WindowMenu = menu("&Window");
  WindowCascadeItem = item(WindowMenu, "&Cascade", "Arrange windows to overlap", &TMainForm::WindowCascadeItemClick);
  WindowTileItem = item(WindowMenu, "&Tile", "Arrange windows without overlap", &TMainForm::WindowTileItemClick);
  WindowArrangeItem = item(WindowMenu, "&Arrange Icons", "Arrange window icons at bottom of main window",
                           &TMainForm::WindowArrangeItemClick);
  WindowMinimizeItem = item(WindowMenu, "&Minimize All", "Minimize all windows", &TMainForm::WindowMinimizeItemClick);
  SetWindowMenu(WindowMenu);

  HelpMenu = menu("&Help");
  HelpContentsItem = item(HelpMenu, "Help &Contents", "Access the help contents", &TMainForm::HelpContentsItemClick);
  line(HelpMenu);
  HelpAboutItem = item(HelpMenu, "&About", "About the Database System Utility", &TMainForm::HelpAboutItemClick);
  SetMenu(MainMenu);
}

void TMainForm::BuildToolBar() {
  SpeedPanel = new TPanel(*this);
  SpeedPanel->SetAlign(TAlign::alTop);
  SpeedPanel->SetHeight(31);
  SpeedPanel->SetBevelOuter(TPanelBevel::bvRaised);
  SpeedPanel->SetShowHint(true);
  SpeedPanel->Tag = 2;
  int left = 4;
  // left moves by 25 after each button, or by 31 after one that ends a group. New sits at 4, Open
  // Shared at 29, Open Exclusive at 54 and Print at 85.
  auto button = [this, &left](const char* hint, TToolGlyph glyph, TMenuItem* item, bool gapAfter = false) {
    auto* b = new TSpeedButton(*SpeedPanel);
    b->SetBounds(left, 3, 25, 25);
    b->SetGlyph(ToolGlyph(glyph));
    b->SetHint(hint);
    // The button runs the same command as its item, through the item's handler.
    b->OnClick = [item](TComponent*) {
      // The item is passed as the sender, so a button and its item run exactly the same code.
      if (item->OnClick) item->OnClick(item);
    };
    left += gapAfter ? 31 : 25;
    return b;
  };
  NewBtn = button("New|", TToolGlyph::New, FileNewItem);
  OpenSharedBtn = button("Open Shared|", TToolGlyph::OpenShared, FileOpenSharedItem);
  OpenExclBtn = button("Open Exclusive|", TToolGlyph::OpenExclusive, FileOpenExclusiveItem, true);
  PrintBtn = button("Print|", TToolGlyph::Print, PrintItem, true);
  ImportBtn = button("Import|", TToolGlyph::Import, ImportItem);
  ExportBtn = button("Export|", TToolGlyph::Export, ExportItem, true);
  OrderBtn = button("Order|", TToolGlyph::Order, OrderItem);
  SearchBtn = button("Search|", TToolGlyph::Search, SearchItem);
  FindBtn = button("Find|", TToolGlyph::Find, FindItem);
  GotoRecordBtn = button("Go to Record|", TToolGlyph::GotoRecord, GotoRecordItem);
  RangeBtn = button("Set Range|", TToolGlyph::Range, RangeItem);
  FilterBtn = button("Set Filter|", TToolGlyph::Filter, FilterItem, true);
  StartTxnBtn = button("Start transaction|", TToolGlyph::StartTransaction, StartTxnItem);
  CommitTxnBtn = button("Commit transaction|", TToolGlyph::CommitTransaction, CommitTxnItem);
  RollbackTxnBtn = button("Rollback transaction|", TToolGlyph::RollbackTransaction, RollbackTxnItem, true);
  MainDBNavigator = new TDBNavigator(*SpeedPanel);
  // The navigator takes the left edge that remains after the last button.
  MainDBNavigator->SetBounds(left, 3, 220, 25);
  MainDBNavigator->SetHint("Data Navigator|");

  using enum TCommand;
  // Top menus and commands without a button have a null Button. Items missing from this table,
  // such as Options or Exit, follow only the state of their top menu. The navigator is set apart
  // from this table.
  commands_ = {
      {FileMenu, this->FileMenu, nullptr},
      {EditMenu, this->EditMenu, nullptr},
      {ActionMenu, this->ActionMenu, nullptr},
      {UtilitiesMenu, this->UtilitiesMenu, nullptr},
      {WindowMenu, this->WindowMenu, nullptr},
      {HelpMenu, this->HelpMenu, nullptr},
      {New, FileNewItem, NewBtn},
      {OpenShared, FileOpenSharedItem, OpenSharedBtn},
      {OpenExclusive, FileOpenExclusiveItem, OpenExclBtn},
      {Close, FileCloseItem, nullptr},
      {Print, PrintItem, PrintBtn},
      {Cut, CutItem, nullptr},
      {Copy, CopyItem, nullptr},
      {Paste, PasteItem, nullptr},
      {Import, ImportItem, ImportBtn},
      {Export, ExportItem, ExportBtn},
      {LockFile, LockItem, nullptr},
      {UnlockFile, UnlockItem, nullptr},
      {StartTransaction, StartTxnItem, StartTxnBtn},
      {CommitTransaction, CommitTxnItem, CommitTxnBtn},
      {RollbackTransaction, RollbackTxnItem, RollbackTxnBtn},
      {Order, OrderItem, OrderBtn},
      {Search, SearchItem, SearchBtn},
      {Find, FindItem, FindBtn},
      {GotoRecord, GotoRecordItem, GotoRecordBtn},
      {Range, RangeItem, RangeBtn},
      {Filter, FilterItem, FilterBtn},
      {FlushBuffers, FlushBuffersItem, nullptr},
      {Cascade, WindowCascadeItem, nullptr},
      {Tile, WindowTileItem, nullptr},
      {ArrangeIcons, WindowArrangeItem, nullptr},
      {MinimizeAll, WindowMinimizeItem, nullptr},
  };
}

void TMainForm::BuildStatusBar() {
  StatusBarPanel = new TPanel(*this);
  StatusBarPanel->SetAlign(TAlign::alBottom);
  StatusBarPanel->SetHeight(46);
  StatusBarPanel->SetBevelOuter(TPanelBevel::bvNone);

  StatusPanel = new TPanel(static_cast<TWinControl&>(*StatusBarPanel));
  StatusPanel->SetAlign(TAlign::alBottom);
  StatusPanel->SetHeight(23);
  StatusPanel->SetBevelOuter(TPanelBevel::bvLowered);
  StatusPanel->SetAlignment(TAlignment::taLeftJustify);
  // The lower row carries the hints and the long commands' texts; the upper row fills the rest of
  // the status bar.
  StatusPanel->Tag = 3;

  UpperStatusRow = new TPanel(static_cast<TWinControl&>(*StatusBarPanel));
  UpperStatusRow->SetAlign(TAlign::alClient);
  UpperStatusRow->SetBevelOuter(TPanelBevel::bvNone);

  // The upper row's widths are Open 160, Key 219, Filter 39 and Range 23 on the left, and Lock 23
  // on the right. Records takes what is left.
  OpenPanel = StatusCell(*UpperStatusRow, TAlign::alLeft, 160, 4);
  ModeImage = StatusImage(*OpenPanel, 3, 16);
  EditableImage = StatusImage(*OpenPanel, 21, 16);
  ModeLabel = StatusLabel(*OpenPanel, 38);
  KeyPanel = StatusCell(*UpperStatusRow, TAlign::alLeft, 219, 5);
  KeyImage = StatusImage(*KeyPanel, 3, 16);
  KeyLabel = StatusLabel(*KeyPanel, 20);
  FilterPanel = StatusCell(*UpperStatusRow, TAlign::alLeft, 39, 6);
  FilterImage = StatusImage(*FilterPanel, 3, 32);
  RangePanel = StatusCell(*UpperStatusRow, TAlign::alLeft, 23, 7);
  RangeImage = StatusImage(*RangePanel, 3, 16);
  LockPanel = StatusCell(*UpperStatusRow, TAlign::alRight, 23, 9);
  LockImage = StatusImage(*LockPanel, 3, 16);
  RecordsPanel = StatusCell(*UpperStatusRow, TAlign::alClient, 0, 8);
  RecordsPanel->SetAlignment(TAlignment::taLeftJustify);
}

void TMainForm::FormCreate(TComponent*) {
  // These application handlers are cleared again in FormDestroy.
  Application().OnHint = [this](TComponent* s) { DisplayHint(s); };
  Application().OnIdle = [this](TComponent* s, bool& done) { AppIdle(s, done); };
  Application().OnException = [this](TComponent* s, const std::exception& e) { AppException(s, e); };
  // The help file is looked for beside the executable.
  Application().HelpFile = (std::filesystem::path(Application().ExeName()).parent_path() / HelpFileName).string();
  Screen().OnActiveFormChange = [this](TComponent* s) { UpdateMenuItems(s); };
  busy_ = false;
  HistMenu->LoadHistory();
  if (HistMenu->ItemCount() == 0) {
    // Earlier builds kept the list right under the program's key: taken from there once, since the
    // next save writes it to the subkey.
    HistMenu->Name = std::string();
    Guarded(this, [this] { HistMenu->LoadHistory(); });
    HistMenu->Name = "HistMenu";
  }
  ClearStatusBar();
  // The first command-line argument is opened by the first idle pass in AppIdle, not during
  // creation; it is empty when none is given.
  pendingFile_ = Application().ParamStr(1);
}

void TMainForm::FormClose(TComponent*, TCloseAction&) {
  // The children are closed from a list taken in advance, the last one first.
  for (TForm* child : MDIChildrenLastFirst()) child->Close();
}

void TMainForm::FormDestroy(TComponent*) {
  // The handlers are cleared so that the application and the screen no longer call into this form
  // once it is gone.
  Guarded(this, [this] { HistMenu->SaveHistory(); });
  Screen().OnActiveFormChange = nullptr;
  // The instance is checked, since it may already be gone while the program shuts down.
  if (TApplication* app = TApplication::Instance()) {
    app->OnHint = nullptr;
    app->OnIdle = nullptr;
    app->OnException = nullptr;
  }
}

void TMainForm::DisplayHint(TComponent*) {
  // While a hint is shown, ApplyStatusBar leaves the lower row alone.
  hintShown_ = !Application().Hint().empty();
  StatusPanel->SetCaption(" " + Application().Hint());
}

void TMainForm::AppIdle(TComponent*, bool& done) {
  // done is set so the loop is not asked for another idle pass at once.
  done = true;
  UpdateMenuItems(this);
  if (pendingFile_.empty()) return;
  const std::string file = pendingFile_;
  // The pending name is cleared before opening, so a file that fails to open is not tried again on
  // every idle pass.
  pendingFile_.clear();
  THourglass hourglass;
  // The history tag records the mode the file opens in below: shared and writable.
  HistMenu->AddItem(file, HistoryTag({}));
  OpenDataFileWindow(file, false, false);
}

void TMainForm::AppException(TComponent*, const std::exception& e) {
  MessageDlg(e.what(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

void TMainForm::SetBusy(bool busy) {
  busy_ = busy;
  // Closes and other commands look at the application's busy state; a command that sets the flag
  // already holds it.
  if (!busy) {
    busyScope_.reset();
  } else if (!busyScope_ && !Application().Busy()) {
    busyScope_ = std::make_unique<TBusyScope>();
  }
  UpdateMenuItems(this);
}

void TMainForm::SetStatusText(const std::string& text) {
  hintShown_ = false;
  // hintShown_ is cleared so the next status bar pass may replace this text, and Repaint shows it
  // at once during a long command.
  StatusPanel->SetCaption(text);
  StatusPanel->Repaint();
}

std::vector<TForm*> TMainForm::MDIChildrenLastFirst() const {
  // Taken before any is touched: the frame lists its children by activation, and a child minimized or
  // closed changes that order under an index.
  std::vector<TForm*> children;
  // The children are walked from the last index down to 0, and any null entries are skipped.
  for (int i = MDIChildCount() - 1; i >= 0; --i) {
    if (TForm* child = MDIChildren(i)) children.push_back(child);
  }
  return children;
}

TBrowseForm* TMainForm::ActiveBrowseForm() const { return dynamic_cast<TBrowseForm*>(ActiveMDIChild()); }

TWindowStateSnapshot TMainForm::Snapshot() const {
  TWindowStateSnapshot state;
  // The busy state counts this form's flag and the application's alike.
  state.Busy = busy_ || Application().Busy();
  state.ChildCount = MDIChildCount();
  // Table state is read only when the active child is a browse window.
  if (TBrowseForm* browse = ActiveBrowseForm()) ReadTableState(*browse->Table1, state);
  return state;
}

void TMainForm::ApplyCommandStates(const TWindowStateSnapshot& state) {
  const std::set<TCommand> enabled = EnabledCommands(state);
  // Only what changes is touched, so an idle pass that finds nothing new leaves the loop asleep.
  for (const TCommandControls& c : commands_) {
    const bool on = enabled.count(c.Command) > 0;
    if (c.Item->Enabled() != on) c.Item->SetEnabled(on);
    if (c.Button && c.Button->Enabled() != on) c.Button->SetEnabled(on);
  }
  const bool navigator = enabled.count(TCommand::Navigator) > 0;
  if (MainDBNavigator->Enabled() != navigator) MainDBNavigator->SetEnabled(navigator);
}

void TMainForm::UpdateMenuItems(TComponent*) {
  const TWindowStateSnapshot state = Snapshot();
  ApplyCommandStates(state);
  // While busy, only the enabled states change; the navigator's source and the status bar are left
  // as they are.
  if (state.Busy) return;
  TBrowseForm* browse = ActiveBrowseForm();
  TDataSource* source = browse ? browse->DataSource1 : nullptr;
  if (MainDBNavigator->DataSource() != source) MainDBNavigator->SetDataSource(source);
  if (!browse) {
    ClearStatusBar();
    return;
  }
  // The state-change handler is bound again on each pass, so the active window's data source
  // always reports to this form.
  source->OnStateChange = [this](TDataSource&) { DataSource1StateChange(this); };
  ApplyStatusBar(StatusBarTexts(state));
}

void TMainForm::UpdateStatusBar() {
  TBrowseForm* browse = ActiveBrowseForm();
  if (!browse) return;
  // Only the table part of the snapshot is filled: busy and the child count stay at their
  // defaults.
  TWindowStateSnapshot state;
  ReadTableState(*browse->Table1, state);
  ApplyStatusBar(StatusBarTexts(state));
}

void TMainForm::ClearStatusBar() { ApplyStatusBar(ClearedStatusBar()); }

void TMainForm::ApplyStatusBar(const TStatusBarTexts& texts) {
  // Written only where they change: idle passes that repaint nothing let the loop sleep, and a hint
  // shown in the lower row stays until the state it stands over changes.
  const TStatusBarTexts shown = shownStatusBar_.value_or(TStatusBarTexts{});
  // The first call writes every label, picture and caption, whatever the cache held.
  const bool first = !shownStatusBar_;
  // The lower row is shared with the long commands' texts, which it follows once they are emptied, and
  // with the hints, which stay while they are shown.
  const bool status = texts.SetsStatus && !hintShown_ && StatusPanel->Caption() != texts.Status;
  // When nothing differs there is nothing to write or repaint; the cache already equals texts.
  if (!first && !status && shown == texts) return;
  bool changed = first || status;
  if (status) StatusPanel->SetCaption(texts.Status);
  const std::pair<TLabel*, std::string TStatusBarTexts::*> labels[] = {{ModeLabel, &TStatusBarTexts::Mode},
                                                                       {KeyLabel, &TStatusBarTexts::Key}};
  for (const auto& [label, text] : labels) {
    if (first || shown.*text != texts.*text) {
      label->SetCaption(texts.*text);
      changed = true;
    }
  }
  if (first || shown.Records != texts.Records) {
    RecordsPanel->SetCaption(texts.Records);
    changed = true;
  }
  const std::pair<TImage*, TStatusPicture TStatusBarTexts::*> images[] = {
      {ModeImage, &TStatusBarTexts::ModePicture},   {EditableImage, &TStatusBarTexts::EditablePicture},
      {KeyImage, &TStatusBarTexts::KeyPicture},     {FilterImage, &TStatusBarTexts::FilterPicture},
      {RangeImage, &TStatusBarTexts::RangePicture}, {LockImage, &TStatusBarTexts::LockPicture},
  };
  for (const auto& [image, picture] : images) {
    if (!first && shown.*picture == texts.*picture) continue;
    changed = true;
    // Pictures set to None empty their image instead of loading a picture.
    if (texts.*picture == TStatusPicture::None) {
      image->Clear();
    } else {
      image->SetPicture(StatusPicture(texts.*picture));
    }
  }
  // The cache is updated even when nothing changed, so the next call compares against these texts.
  shownStatusBar_ = texts;
  if (!changed) return;
  // When anything changed, all seven panels are repainted once at the end.
  for (TPanel* panel : {StatusPanel, OpenPanel, KeyPanel, FilterPanel, RangePanel, RecordsPanel, LockPanel}) {
    panel->Repaint();
  }
}

void TMainForm::DataSource1StateChange(TComponent*) { UpdateStatusBar(); }

void TMainForm::RunCommand(const std::function<void()>& command, bool hourglass) {
  // The command is refused silently while this form is busy.
  if (busy_) return;
  // The menus follow what the command left (a window more, or one less), also after a failure, and
  // not only once the loop goes idle: input already queued comes first.
  struct TAfterCommand {
    TMainForm* form;
    ~TAfterCommand() {
      Guarded(form, [this] { form->UpdateMenuItems(form); });
    }
  } after{this};
  // Refuses (silently) while another command runs or an engine call waits.
  TBusyScope running;
  // Without the hourglass, the command runs with the cursor unchanged.
  if (!hourglass) {
    command();
    return;
  }
  THourglass shown;
  command();
}

std::string TMainForm::WorkingDirectory() { return WorkingFolder(*RegistrySettings); }

void TMainForm::OpenDataFileWindow(const std::string& fileName, bool exclusive, bool readOnly) {
  // On any failure the new window is freed and the exception passed on, so no half-opened window
  // is left behind.
  auto* browse = Application().CreateForm<TBrowseForm>(*this);
  try {
    browse->SetCaption(BrowseCaption(fileName));
    browse->SetIcon(BrowseIcon(exclusive));
    const TTablePath path = SplitTablePath(fileName);
    dataset::TKAVRINTable& table = *browse->Table1;
    table.SetDatabaseName(path.DatabaseName);
    table.SetTableName(path.TableName);
    table.SetExclusive(exclusive);
    table.SetReadOnly(readOnly);
    // The settings are read for each file, so a change made in Options applies to the next file
    // opened.
    const UtilitySettings settings = ReadUtilitySettings(*RegistrySettings);
    table.SetLockRetryCount(settings.LockRetryCount);
    table.SetLockWaitTime(settings.LockRetryWaitTime);
    table.SetTransactionsInMemory(settings.TransactionsInMemory);
    table.Open();
    browse->ShowStructure();
  } catch (...) {
    Free(browse);
    throw;
  }
  UpdateMenuItems(this);
}

void TMainForm::OpenWithDialog(bool exclusive) {
  OpenDialog->InitialDir = WorkingDirectory();
  OpenDialog->FileName.clear();
  OpenDialog->Title = exclusive ? "Select data file(s) to open exclusively" : "Select data file(s) to open shared";
  // Options are replaced, not added to, which clears ofReadOnly; the dialog's read-only box sets
  // it again and it is read back below.
  OpenDialog->Options = {TOpenOption::ofAllowMultiSelect};
  if (!OpenDialog->Execute()) return;
  const bool readOnly = OpenDialog->Options.Has(TOpenOption::ofReadOnly);
  const std::vector<std::string> files = OpenDialog->Files;
  // Each file enters the history before it is opened. A failure ends the loop, but the windows
  // already opened stay open and the failed file stays in the history.
  for (const std::string& file : files) {
    THourglass hourglass;
    HistMenu->AddItem(file, HistoryTag({exclusive, readOnly}));
    OpenDataFileWindow(file, exclusive, readOnly);
  }
}

void TMainForm::FileOpenSharedItemClick(TComponent*) {
  RunCommand([this] { OpenWithDialog(false); });
}

void TMainForm::OpenExclBtnClick(TComponent*) {
  RunCommand([this] { OpenWithDialog(true); });
}

void TMainForm::OpenRemembered(const std::string& fileName, std::int32_t tag) {
  THourglass hourglass;
  HistMenu->AddItem(fileName, tag);
  const TOpenMode mode = OpenModeOfTag(tag);
  OpenDataFileWindow(fileName, mode.Exclusive, mode.ReadOnly);
}

void TMainForm::HistMenuClick(TComponent*, const std::string& caption, std::int32_t tag) {
  // The lambda captures by reference, which holds because RunCommand calls it before returning.
  RunCommand([&] { OpenRemembered(caption, tag); });
}

void TMainForm::ConnectStructureDlg() {
  // The dialogs and the restructure callbacks are bound again before each use of the structure
  // dialog.
  StructureDlg->FieldDetailsDlg = FieldDetailsDlg;
  StructureDlg->KeyFieldsDlg = KeyFieldsDlg;
  StructureDlg->ProgressDlg = ProgressDlg;
  StructureDlg->OnRestructureBegin = [this](const std::string& dataFileName) { BeginRestructure(dataFileName); };
  StructureDlg->OnRestructureEnd = [this] { EndRestructure(); };
}

void TMainForm::FileNewItemClick(TComponent*) {
  RunCommand([this] {
    if (!StructureDlg) return;
    ConnectStructureDlg();
    StructureDlg->NewStructure();
    StructureDlg->ShowModal();
  });
}

void TMainForm::ModifyBtnClick(TComponent*) {
  RunCommand([this] {
    if (!StructureDlg) return;
    OpenDialog->InitialDir = WorkingDirectory();
    OpenDialog->FileName.clear();
    OpenDialog->Title = "Select data file(s) to restructure";
    // Multi-select is off, so exactly one file is restructured.
    OpenDialog->Options = {TOpenOption::ofHideReadOnly};
    if (!OpenDialog->Execute()) return;
    ConnectStructureDlg();
    StructureDlg->LoadStructure(OpenDialog->FileName);
    StructureDlg->ShowModal();
  });
}

void TMainForm::BeginRestructure(const std::string& dataFileName) {
  // The cursor is set directly rather than through THourglass, since EndRestructure is the paired
  // call that brings it back.
  Screen().SetCursor(crHourGlass);
  SetStatusText(RestructuringStatusText);
  // SetBusy(true) also updates the menus, so commands are disabled while the restructure runs.
  SetBusy(true);
  if (ProgressDlg) {
    ProgressDlg->SetCaption(RestructureProgressCaption + dataFileName);
    ProgressDlg->ProgressLabel->SetCaption(RestructureProgressLabel);
    ProgressDlg->ShowExposed();
  }
}

void TMainForm::EndRestructure() {
  if (ProgressDlg) ProgressDlg->Hide();
  SetStatusText("");
  SetBusy(false);
  Screen().SetCursor(crDefault);
}

void TMainForm::RebuildIndexesItemClick(TComponent*) {
  RunCommand([this] { RunMaintenance(*this, TMaintenanceCommand::Repair); });
}

void TMainForm::EmptyDataFileItemClick(TComponent*) {
  RunCommand([this] { RunMaintenance(*this, TMaintenanceCommand::Empty); });
}

void TMainForm::CopyDataFileItemClick(TComponent*) {
  RunCommand([this] { RunMaintenance(*this, TMaintenanceCommand::Copy); });
}

void TMainForm::RenameDataFileItemClick(TComponent*) {
  RunCommand([this] { RunMaintenance(*this, TMaintenanceCommand::Rename); });
}

void TMainForm::DeleteDataFileItemClick(TComponent*) {
  RunCommand([this] { RunMaintenance(*this, TMaintenanceCommand::Delete); });
}

void TMainForm::RunOnActiveTable(const std::function<void(dataset::TKAVRINTable&)>& command, bool hourglass) {
  // command is captured by reference; this is valid because RunCommand runs it synchronously.
  RunCommand(
      [this, &command] {
        // The window is looked up inside: a command refused while another runs must not touch it.
        if (TBrowseForm* browse = ActiveBrowseForm()) command(*browse->Table1);
      },
      hourglass);
}

// Lock failures, like every engine failure of a command, reach the application's error box.
void TMainForm::LockItemClick(TComponent*) {
  RunOnActiveTable([](dataset::TKAVRINTable& table) { table.LockTable(dataset::TTable::TLockType::ltWriteLock); });
}

// An exclusive table keeps its changes in memory until it closes: the user's way to have them on disk now.
void TMainForm::FlushBuffersItemClick(TComponent*) {
  RunOnActiveTable(
      [](dataset::TKAVRINTable& table) {
        // A table without an engine handle flushes nothing.
        if (engine::TDataFile* file = table.Handle()) file->Flush();
      },
      true);
}

void TMainForm::UnlockItemClick(TComponent*) {
  RunOnActiveTable([](dataset::TKAVRINTable& table) { table.UnlockTable(dataset::TTable::TLockType::ltWriteLock); });
}

// step is a pointer to a TDatabase member, called on the active table's database; a table without
// a database does nothing.
void TMainForm::RunTransactionStep(const char* statusText, void (TDatabase::*step)()) {
  RunOnActiveTable(
      [this, statusText, step](dataset::TKAVRINTable& table) {
        TDatabase* database = table.Database();
        if (!database) return;
        struct TClearStatus {
          TMainForm* form;
          bool set;
          ~TClearStatus() {
            // The status text is cleared on every exit, including one by an exception, but only
            // when one was set.
            if (set) form->SetStatusText("");
          }
        } clear{this, statusText != nullptr};
        if (statusText) SetStatusText(statusText);
        (database->*step)();
        // The menus are updated right after the step, while the status text still shows, so the
        // transaction buttons follow its new state.
        UpdateMenuItems(this);
      },
      true);
}

// Start passes no status text, so nothing is shown or cleared.
void TMainForm::StartTxnBtnClick(TComponent*) { RunTransactionStep(nullptr, &TDatabase::StartTransaction); }

void TMainForm::CommitTxnBtnClick(TComponent*) { RunTransactionStep(" Committing changes...", &TDatabase::Commit); }

void TMainForm::RollbackTxnBtnClick(TComponent*) {
  RunTransactionStep(" Rolling back changes...", &TDatabase::Rollback);
}

void TMainForm::OrderBtnClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) {
    if (SelectKeyDlg) SelectKeyDlg->ChooseOrder(table);
  });
}

void TMainForm::SearchBtnClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) {
    if (SearchDlg) SearchDlg->SearchTable(table);
  });
}

void TMainForm::RangeBtnClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) {
    if (RangeDlg) RangeDlg->RangeTable(table);
  });
}

void TMainForm::GotoRecordItemClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) {
    if (GotoRecordDlg) GotoRecordDlg->GotoRecord(table);
  });
}

void TMainForm::FilterBtnClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) {
    if (FilterDlg) FilterDlg->FilterTable(table);
  });
}

void TMainForm::FindItemClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) {
    if (FindDlg) FindDlg->FindInTable(table);
  });
}

void TMainForm::GenerateCreateTablesUnit(const std::vector<std::string>& files, bool readOnly,
                                         const std::string& creationFolder, const std::string& outputFileName) {
  TReverseEngineerRequest request;
  request.Files = files;
  request.ReadOnly = readOnly;
  request.CreationFolder = creationFolder;
  request.OutputFileName = outputFileName;
  request.PasswordHandler = Session().PasswordHandler();
  utility::GenerateCreateTablesUnit(request);
}

void TMainForm::ReverseEngineerItemClick(TComponent*) {
  RunCommand([this] {
    if (!ReverseEngineerOptionsDlg) return;
    // Read before any dialog: an accepted one changes the current folder the setting defaults to.
    const std::string workingDirectory = WorkingDirectory();
    ReverseEngineerOptionsDlg->DirectoryEdit->SetText(workingDirectory);
    if (ReverseEngineerOptionsDlg->ShowModal() != mrOk) return;
    std::error_code ignored;
    // With the error_code overload, a failure gives an empty folder instead of throwing.
    const std::string folderBeforeOpen = std::filesystem::current_path(ignored).string();
    OpenDialog->InitialDir = workingDirectory;
    OpenDialog->FileName.clear();
    OpenDialog->Title = ReverseEngineerOpenTitle;
    OpenDialog->Options = {TOpenOption::ofAllowMultiSelect};
    if (!OpenDialog->Execute()) return;
    const bool readOnly = OpenDialog->Options.Has(TOpenOption::ofReadOnly);
    const std::vector<std::string> files = OpenDialog->Files;
    SaveCodeDialog->InitialDir = folderBeforeOpen;
    SaveCodeDialog->FileName = ReverseEngineerDefaultFile;
    SaveCodeDialog->Title = ReverseEngineerSaveTitle;
    if (!SaveCodeDialog->Execute()) return;
    {
      // The status text and the cursor are restored even when generation throws; the information
      // box appears only after a success, once the cursor is back.
      struct TRestore {
        TMainForm* form;
        ~TRestore() {
          form->SetStatusText("");
          Screen().SetCursor(crDefault);
        }
      } restore{this};
      Screen().SetCursor(crHourGlass);
      SetStatusText(GeneratingStatusText);
      GenerateCreateTablesUnit(files, readOnly, ReverseEngineerOptionsDlg->DirectoryEdit->Text(),
                               SaveCodeDialog->FileName);
    }
    MessageDlg(ReverseEngineeredMessage(files), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
  });
}

void TMainForm::ImportItemClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) { RunTextImport(*this, table); });
}

void TMainForm::ExportItemClick(TComponent*) {
  RunOnActiveTable([this](dataset::TKAVRINTable& table) { RunTextExport(*this, table); });
}

void TMainForm::FileCloseItemClick(TComponent*) {
  // Close does not go through RunCommand, so it is not refused while busy_ is set.
  if (TForm* child = ActiveMDIChild()) child->Close();
}

void TMainForm::PrintSetupItemClick(TComponent*) {
  RunCommand([this] { PrinterSetupDialog->Execute(); });
}

void TMainForm::PrintBtnClick(TComponent*) {
  RunCommand([this] { RunPrintCommand(*this); });
}

void TMainForm::OptionsItemClick(TComponent*) {
  RunCommand([this] {
    if (OptionsDlg) RunOptionsCommand(*OptionsDlg, *RegistrySettings);
  });
}

// Close runs FormClose, which closes every child first.
void TMainForm::FileExitItemClick(TComponent*) { Close(); }

namespace {

enum class TClipboardStep { Cut, Copy, Paste };

// The step goes to the edit that has the keyboard focus, the grid's cell editor included.
void ClipboardCommand(TClipboardStep step) {
  // A null focus widget, or any widget other than these three edit kinds, gets nothing.
  QWidget* focused = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
    if (step == TClipboardStep::Cut) edit->cut();
    if (step == TClipboardStep::Copy) edit->copy();
    if (step == TClipboardStep::Paste) edit->paste();
  } else if (auto* memo = qobject_cast<QTextEdit*>(focused)) {
    if (step == TClipboardStep::Cut) memo->cut();
    if (step == TClipboardStep::Copy) memo->copy();
    if (step == TClipboardStep::Paste) memo->paste();
  } else if (auto* plainEdit = qobject_cast<QPlainTextEdit*>(focused)) {
    if (step == TClipboardStep::Cut) plainEdit->cut();
    if (step == TClipboardStep::Copy) plainEdit->copy();
    if (step == TClipboardStep::Paste) plainEdit->paste();
  }
}

}  // namespace

void TMainForm::CutItemClick(TComponent*) { ClipboardCommand(TClipboardStep::Cut); }

void TMainForm::CopyItemClick(TComponent*) { ClipboardCommand(TClipboardStep::Copy); }

void TMainForm::PasteItemClick(TComponent*) { ClipboardCommand(TClipboardStep::Paste); }

void TMainForm::WindowCascadeItemClick(TComponent*) { Cascade(); }
void TMainForm::WindowTileItemClick(TComponent*) { Tile(); }
void TMainForm::WindowArrangeItemClick(TComponent*) { ArrangeIcons(); }

void TMainForm::WindowMinimizeItemClick(TComponent*) {
  // The list is taken before any child is minimized, since minimizing changes the order of the
  // children.
  for (TForm* child : MDIChildrenLastFirst()) child->SetWindowState(TWindowState::wsMinimized);
}

void TMainForm::HelpContentsItemClick(TComponent*) { Application().HelpCommand(HELP_CONTENTS, 0); }

void TMainForm::HelpAboutItemClick(TComponent*) {
  RunCommand([this] {
    if (AboutBox) AboutBox->ShowModal();
  });
}

// The item acts on the control the popup was opened over.
void TMainForm::WhatsThisItemClick(TComponent*) { ShowWhatsThis(HelpPopup->PopupComponent()); }

}  // namespace kavrin::utility
