/*
 * Builds the main window in code and drives the incident table through it. The constructor creates
 * the table, its data source, the dialogs, and the helpers for sending, copying and importing,
 * then the menus, tool bar and pages. FormCreate then reads the data directory and opens the
 * table. Data-source events call UpdateView, which turns the table's state into a TIncidentView
 * that enables commands and sets the look of the customer and staff controls. Table events number
 * and fill new records, refuse edits or deletes the rules forbid, and flush the files after each
 * post and delete.
 */
#include "apps/support/main_form.h"

#include <filesystem>
#include <system_error>

#include "apps/support/about_box.h"
#include "apps/support/incident_import.h"
#include "apps/support/incident_report.h"
#include "apps/support/incident_search.h"
#include "apps/support/incident_sender.h"
#include "apps/support/incident_table.h"
#include "apps/support/mail_options_form.h"
#include "apps/support/report_dlg.h"
#include "apps/support/search_dlg.h"
#include "apps/support/send_mail_dlg.h"
#include "apps/support/support_settings.h"
#include "apps/support/window_support_ui.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/help.h"
#include "classlib/widgets/keys.h"
#include "classlib/widgets/screen.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "engine/primitives.h"
#include "runtime/abort.h"
#include "runtime/date_time.h"

namespace kavrin::support {

using namespace classlib;
using components::qelformenh::TQelFormEnh;
using components::regfiles::TRegFile;

namespace {

// Help context number kept in the form's Tag and passed to help by WhatsThisItemClick.
constexpr int kFormHelpContext = 8;

// Only Silver maps to the silver colour; every other value gives the window colour.
TColor ColourOf(TControlColour colour) { return colour == TControlColour::Silver ? clSilver : clWindow; }

// Colour and tab stop go to every control. ReadOnly reaches only data-aware edits, memos and combo
// boxes; other kinds ignore it.
void ApplyLook(TWinControl& control, const TControlLook& look) {
  control.SetColor(ColourOf(look.Colour));
  control.SetTabStop(look.TabStop);
  if (auto* edit = dynamic_cast<TDBEdit*>(&control)) edit->SetReadOnly(look.ReadOnly);
  if (auto* memo = dynamic_cast<TDBMemo*>(&control)) memo->SetReadOnly(look.ReadOnly);
  if (auto* combo = dynamic_cast<TDBComboBox*>(&control)) combo->SetReadOnly(look.ReadOnly);
}

// Recurses through windowed children, so controls nested in panels and tab sheets get the popup
// too. It is called after all pages are built, and controls created later would lack the popup.
void AttachHelpPopup(TWinControl& root, TPopupMenu* popup) {
  root.SetPopupMenu(popup);
  for (int i = 0; i < root.ControlCount(); ++i) {
    TControl* control = root.Controls(i);
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) {
      AttachHelpPopup(*windowed, popup);
    } else {
      control->SetPopupMenu(popup);
    }
  }
}

}  // namespace

TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
  Name = "MainForm";
  SetCaption(MainFormCaption);
  SetWidth(640);
  SetHeight(453);
  // Lets FormKeyDown see Page Up and Page Down before the focused control does.
  SetKeyPreview(true);
  Tag = kFormHelpContext;

  // The registry key holds the working directory read by SetDataDirectory and the mail settings
  // read and written by the send and options commands.
  RegistrySettings = new TRegFile(this);
  RegistrySettings->SetRootKey(components::regfiles::TRootKey::hkLocalMachine);
  RegistrySettings->SetKey(SupportRegistryKey);

  IncidentTable = new dataset::TKAVRINTable(this);
  IncidentTable->SetExclusive(true);
  IncidentTable->SetIndexName(IncidentIndexName);
  // Runs on each open, including the reopen after an import, so field properties never depend on
  // which path opened the table.
  IncidentTable->AfterOpen = [](TDataSet& table) { SetIncidentFieldProperties(table); };
  // BeforeInsert and OnNewRecord work as a pair: the first computes the next number, the second
  // writes it into the new record.
  IncidentTable->BeforeInsert = [this](TDataSet&) { IncidentTableBeforeInsert(); };
  IncidentTable->OnNewRecord = [this](TDataSet&) { IncidentTableNewRecord(); };
  IncidentTable->BeforeEdit = [this](TDataSet&) { IncidentTableBeforeEdit(); };
  IncidentTable->BeforeDelete = [this](TDataSet&) { IncidentTableBeforeDelete(); };
  // Each post and delete is flushed at once; see the header.
  IncidentTable->AfterPost = [this](TDataSet&) { FlushIncidentTable(); };
  IncidentTable->AfterDelete = [this](TDataSet&) { FlushIncidentTable(); };
  IncidentSource = new TDataSource(this);
  IncidentSource->SetDataSet(IncidentTable);
  IncidentSource->OnDataChange = [this](TDataSource&, TField* field) { IncidentSourceDataChange(field); };
  // Send and Copy follow the editing state too: a report of an edit not yet posted would not be what is stored.
  IncidentSource->OnStateChange = [this](TDataSource&) { UpdateView(); };

  SaveDialog = new TSaveDialog(this);
  OpenDialog = new TOpenDialog(this);
  PrintDialog = new TPrintDialog(this);
  PrintDialog->Options = {TPrintDialogOption::poWarning};
  PrinterSetupDialog = new TPrinterSetupDialog(this);
  ReportPrinter = std::make_unique<components::rptworks::ProgramReportPrinter>(this);
  // The support UI is built before the sender because the sender keeps a reference to it; the
  // import UI and import follow in the same order.
  ui_ = std::make_unique<TWindowSupportUi>(*SaveDialog, SendMailDlg);
  sender_ = std::make_unique<TIncidentSender>(*ui_);
  importUi_ = std::make_unique<TWindowImportUi>(*OpenDialog, ProgressDlg);
  // The import is given a callback that reopens the table through OpenIncidentTable, so a reopen
  // goes through the same creation and view update as the start.
  import_ = std::make_unique<TIncidentImport>(*importUi_, *IncidentTable, [this] { OpenIncidentTable(); });

  HelpPopup = new TPopupMenu(this);
  WhatsThisItem = new TMenuItem(this);
  WhatsThisItem->SetCaption("What's This ?");
  WhatsThisItem->OnClick = [this](TComponent* s) { WhatsThisItemClick(s); };
  HelpPopup->Items().Add(WhatsThisItem);

  // The order matters: the tool bar's navigator and the pages' data controls need IncidentSource,
  // and AttachHelpPopup must come after every control exists.
  BuildMenus();
  BuildToolBar();
  StatusBar1 = new TStatusBar(*this);
  StatusBar1->SetAlign(TAlign::alBottom);
  StatusBar1->SetSimplePanel(true);
  BuildPages();
  AttachHelpPopup(*this, HelpPopup);

  // Saves and restores the window's position and size under the support registry key. FormCreate
  // turns saving off when the start fails.
  QelFormEnh1 = new TQelFormEnh(this);
  QelFormEnh1->SetRootKey(components::qelformenh::TRootKey::rkLocalMachine);
  QelFormEnh1->SetSavePosition(true);
  QelFormEnh1->SetSaveSize(true);
  QelFormEnh1->SetSubKey(std::string("\\") + SupportRegistryKey);
  QelFormEnh1->Loaded();

  OnCreate = [this](TComponent* s) { FormCreate(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
  OnDestroy = [this](TComponent* s) { FormDestroy(s); };
  OnKeyDown = [this](TComponent* s, Word& key, TShiftState shift) { FormKeyDown(s, key, shift); };
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildMenus() {
  MainMenu = new TMainMenu(this);
  // With a null parent the item goes on the menu bar, otherwise it goes into the parent's submenu.
  auto menu = [this](TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    if (parent) {
      parent->Add(item);
    } else {
      MainMenu->Items().Add(item);
    }
    return item;
  };
  // Binds a member handler, so a menu item and a tool button can share one handler, as Send and
  // Copy do.
  auto item = [this](TMenuItem* parent, const char* caption, void (TMainForm::*handler)(TComponent*)) {
    auto* entry = new TMenuItem(this);
    entry->SetCaption(caption);
    entry->OnClick = [this, handler](TComponent* s) { (this->*handler)(s); };
    parent->Add(entry);
    return entry;
  };
  // Adds an entry captioned "-" as a divider between groups.
  auto line = [this](TMenuItem* parent) {
    auto* entry = new TMenuItem(this);
    entry->SetCaption("-");
    parent->Add(entry);
  };

  FileMenu = menu(nullptr, "&File");
  NewItem = item(FileMenu, "&New", &TMainForm::NewItemClick);
  SearchItem = item(FileMenu, "&Search...", &TMainForm::SearchButtonClick);
  line(FileMenu);
  PrintSetupItem = item(FileMenu, "Print &Setup...", &TMainForm::PrintSetupItemClick);
  PrintMenu = menu(FileMenu, "&Print");
  ListingItem = item(PrintMenu, "&Listing...", &TMainForm::ListingItemClick);
  CurrentIncidentItem = item(PrintMenu, "&Current Incident...", &TMainForm::CurrentIncidentItemClick);
  line(FileMenu);
  SendItem = item(FileMenu, "&Send...", &TMainForm::FileSend);
  CopyTextItem = item(FileMenu, "&Copy to Text File...", &TMainForm::CopyTextButtonClick);
  ImportItem = item(FileMenu, "&Import...", &TMainForm::ImportButtonClick);
  line(FileMenu);
  OptionsItem = item(FileMenu, "&Options...", &TMainForm::OptionsItemClick);
  line(FileMenu);
  ExitItem = item(FileMenu, "E&xit", &TMainForm::FileExit);

  HelpMenu = menu(nullptr, "&Help");
  HelpContentsItem = item(HelpMenu, "&Help Contents", &TMainForm::HelpContentsItemClick);
  line(HelpMenu);
  AboutItem = item(HelpMenu, "&About...", &TMainForm::About);
  SetMenu(MainMenu);
}

void TMainForm::BuildToolBar() {
  ToolBar = new TPanel(*this);
  ToolBar->SetAlign(TAlign::alTop);
  ToolBar->SetHeight(31);
  ToolBar->SetBevelOuter(TPanelBevel::bvRaised);
  ToolBar->SetShowHint(true);
  int left = 4;
  // Each button takes the next 52-pixel slot, so the buttons start at 4, 56, 108, 160 and 212, and
  // left ends at 264.
  auto button = [this, &left](const char* caption, const char* hint, void (TMainForm::*handler)(TComponent*)) {
    auto* b = new TSpeedButton(*ToolBar);
    b->SetBounds(left, 3, 52, 25);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->OnClick = [this, handler](TComponent* s) { (this->*handler)(s); };
    left += 52;
    return b;
  };
  SearchButton = button("Search", "Search for an incident report", &TMainForm::SearchButtonClick);
  PrintButton = button("Print", "Print current incident report", &TMainForm::PrintButtonClick);
  SendButton = button("Send", "Send current incident report via e-mail", &TMainForm::FileSend);
  CopyTextButton = button("Copy", "Copy current incident report to a text file", &TMainForm::CopyTextButtonClick);
  ImportButton = button("Import", "Import new incident reports", &TMainForm::ImportButtonClick);
  Navigator = new TDBNavigator(*ToolBar);
  // The navigator starts 8 past the last button, at 272.
  Navigator->SetBounds(left + 8, 3, 240, 25);
  Navigator->SetDataSource(IncidentSource);
  // The delete question comes from IncidentTableBeforeDelete, so the navigator asks none of its
  // own.
  Navigator->ConfirmDelete = false;
}

void TMainForm::BuildPages() {
  PageControl1 = new TPageControl(*this);
  PageControl1->SetAlign(TAlign::alClient);
  BrowseSheet = new TTabSheet(*PageControl1);
  BrowseSheet->SetCaption("Browse");
  DBGrid1 = new TDBGrid(*BrowseSheet);
  DBGrid1->SetAlign(TAlign::alClient);
  // Browse is for choosing records only; the Details page does the editing.
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetOptions({TDBGridOption::dgTitles, TDBGridOption::dgIndicator, TDBGridOption::dgColumnResize,
                       TDBGridOption::dgColLines, TDBGridOption::dgRowLines, TDBGridOption::dgTabs,
                       TDBGridOption::dgRowSelect, TDBGridOption::dgAlwaysShowSelection});
  DBGrid1->Columns().SetFieldNames({BrowseColumns.begin(), BrowseColumns.end()});
  DBGrid1->SetDataSource(IncidentSource);
  DetailsSheet = new TTabSheet(*PageControl1);
  DetailsSheet->SetCaption("Details");
  BuildDetails();
  // The handler is attached only after Browse is made the active page.
  PageControl1->SetActivePage(BrowseSheet);
  PageControl1->OnChange = [this](TComponent* s) { PageControl1Change(s); };
}

void TMainForm::BuildDetails() {
  Panel3 = new TPanel(*DetailsSheet);
  Panel3->SetAlign(TAlign::alClient);
  Panel3->SetBevelOuter(TPanelBevel::bvNone);
  auto label = [this](const char* caption, int left, int top) {
    auto* l = new TLabel(*Panel3);
    l->SetBounds(left, top, 120, 16);
    l->SetCaption(caption);
    return l;
  };
  auto edit = [this](const char* field, int left, int top, int width) {
    auto* e = new TDBEdit(*Panel3);
    e->SetBounds(left, top, width, 21);
    e->SetDataSource(IncidentSource);
    e->SetDataField(field);
    return e;
  };
  auto combo = [this](const char* field, const auto& items, int left, int top, int width) {
    auto* c = new TDBComboBox(*Panel3);
    c->SetBounds(left, top, width, 21);
    c->SetStyle(TComboBoxStyle::csDropDownList);
    for (const char* text : items) c->Items().Add(text);
    c->SetDataSource(IncidentSource);
    c->SetDataField(field);
    return c;
  };
  label("Reported By", 8, 8);
  ReportedByEdit = edit("ReportedBy", 8, 24, 200);
  label("Reported On", 216, 8);
  ReportedOnEdit = edit("ReportedOn", 216, 24, 90);
  label("Report Release", 314, 8);
  ReportReleaseEdit = edit("ReportRelease", 314, 24, 100);
  label("Resolution", 422, 8);
  ResolutionCombo = combo("Resolution", ResolutionItems, 422, 24, 190);
  label("Area", 8, 52);
  AreaCombo = combo("Area", AreaItems, 8, 68, 200);
  label("Severity", 216, 52);
  SeverityCombo = combo("Severity", SeverityItems, 216, 68, 198);
  label("Resolved On", 422, 52);
  ResolvedOnEdit = edit("ResolvedOn", 422, 68, 90);
  label("Fix Release", 520, 52);
  FixReleaseEdit = edit("FixRelease", 520, 68, 92);
  label("Keywords", 8, 96);
  KeywordsEdit = edit("Keywords", 8, 112, 604);
  // Keywords are typed in upper case whatever the user enters.
  KeywordsEdit->SetCharCase(TEditCharCase::ecUpperCase);
  DescriptionLabel = label("Problem Description", 8, 190);
  DescriptionMemo = new TDBMemo(*Panel3);
  // These positions are only a start; Panel3Resize recomputes the memos' tops, heights and widths
  // on each resize.
  DescriptionMemo->SetBounds(132, 144, 480, 100);
  DescriptionMemo->SetScrollBars(TScrollStyle::ssVertical);
  DescriptionMemo->SetDataSource(IncidentSource);
  DescriptionMemo->SetDataField("Description");
  NotesLabel = label("Notes", 8, 280);
  NotesMemo = new TDBMemo(*Panel3);
  NotesMemo->SetBounds(132, 252, 480, 60);
  NotesMemo->SetScrollBars(TScrollStyle::ssVertical);
  NotesMemo->SetDataSource(IncidentSource);
  NotesMemo->SetDataField("InternalNotes");
  Panel3->OnResize = [this](TComponent* s) { Panel3Resize(s); };
}

// ApplyLook uses these lists to give the customer's fields and the staff's fields their separate
// looks from view_.
std::vector<TWinControl*> TMainForm::CustomerControls() const {
  return {ReportedByEdit, ReportedOnEdit, ReportReleaseEdit, AreaCombo, SeverityCombo, KeywordsEdit, DescriptionMemo};
}

std::vector<TWinControl*> TMainForm::StaffControls() const {
  return {ResolutionCombo, ResolvedOnEdit, FixReleaseEdit, NotesMemo};
}

void TMainForm::FormCreate(TComponent*) {
  const std::string exe = Application().ExeName();
  // AddBackslash makes sure a separator comes before the file name, so the help file is found next
  // to the executable.
  Application().HelpFile = engine::AddBackslash(std::filesystem::path(exe).parent_path().string()) + HelpFileName;
  // A failure here ends the program; the program block says why. Settings that cannot be read are one:
  // nothing is created without them.
  try {
    // The order matters: the data directory must be known, and the password added, before the
    // table is opened.
    SetDataDirectory();
    Session().AddPassword(IncidentTablePassword);
    OpenIncidentTable();
  } catch (const std::exception& e) {
    // Set before the error text, so StartFailed reports the failure even when the exception's text
    // is empty.
    startFailed_ = true;
    // A window never shown has no placement to keep, and the settings may be what failed.
    QelFormEnh1->SetSavePosition(false);
    QelFormEnh1->SetSaveSize(false);
    startError_ = e.what();
    // An exception with no text still leaves a message for StartError.
    if (startError_.empty()) startError_ = "The incident table could not be opened.";
  }
}

// The working directory comes from the registry, and the data directory is derived from it.
void TMainForm::SetDataDirectory() { dataDirectory_ = DataDirectoryOf(ReadWorkingDirectory(*RegistrySettings)); }

void TMainForm::OpenIncidentTable() {
  SetStatusText(OpeningStatusText);
  // The table is closed first, so its location can be set again; this is also the reopen path
  // after an import.
  IncidentTable->Close();
  IncidentTable->SetDatabaseName(dataDirectory_);
  IncidentTable->SetTableName(IncidentTableName);
  IncidentTable->SetTableType(dataset::TTableType::ttDefault);
  if (!platform::FileExists(IncidentTablePath(dataDirectory_))) {
    // A first start below a working directory that has no data directory yet gets one.
    std::error_code ec;
    // The error_code form does not throw, so a directory that already exists, or cannot be made,
    // leaves table creation to report the problem.
    std::filesystem::create_directories(dataDirectory_, ec);
    DefineIncidentTable(*IncidentTable);
    IncidentTable->CreateTable();
  }
  IncidentTable->Open();
  SetStatusText("");
  // Commands and looks are recomputed once the table is open, because UpdateView does nothing
  // while it is closed.
  UpdateView();
}

void TMainForm::FlushIncidentTable() {
  // A table with no open file handle has nothing to flush.
  if (engine::TDataFile* file = IncidentTable->Handle()) file->Flush();
}

bool TMainForm::ReadyToEnd() {
  // Returns false after abandoning a send, even though the send has already been dropped.
  if (!sender_ || !sender_->Sending()) return true;
  sender_->Abandon();
  return false;
}

void TMainForm::FormShow(TComponent*) { SetStatusText(""); }

void TMainForm::FormDestroy(TComponent*) {
  // The send goes with the window that started it; none of its events, nor the table's, may reach
  // controls going away.
  sender_.reset();
  IncidentSource->OnDataChange = nullptr;
  IncidentSource->OnStateChange = nullptr;
}

bool TMainForm::Submitted() const {
  // A missing field or a null value counts as not submitted.
  const TField* field = IncidentTable->FindField("Submitted");
  return field && !field->IsNull() && field->AsBoolean();
}

void TMainForm::UpdateView() {
  // Before a successful open, and after a failed start, the window keeps whatever state it had.
  if (!IncidentTable->Active()) return;
  TIncidentSituation s;
  s.Empty = IncidentTable->IsEmpty();
  // An empty table is never treated as submitted, and Submitted is not asked about a record that
  // does not exist.
  s.Submitted = !s.Empty && Submitted();
  s.StaffMode = StaffMarkerExists(dataDirectory_);
  s.Browsing = IncidentTable->State() == TDataSetState::dsBrowse;
  s.DetailsPage = PageControl1->ActivePage() == DetailsSheet;
  view_ = IncidentViewOf(s);
  SendItem->SetEnabled(view_.SendEnabled);
  SendButton->SetEnabled(view_.SendEnabled);
  CopyTextItem->SetEnabled(view_.CopyEnabled);
  CopyTextButton->SetEnabled(view_.CopyEnabled);
  for (TMenuItem* i : {ListingItem, CurrentIncidentItem}) i->SetEnabled(view_.PrintEnabled);
  PrintMenu->SetEnabled(view_.PrintEnabled);
  PrintButton->SetEnabled(view_.PrintEnabled);
  SearchItem->SetEnabled(view_.SearchEnabled);
  SearchButton->SetEnabled(view_.SearchEnabled);
  // Looks are applied only when the view provides them; otherwise the controls keep their current
  // look.
  if (view_.Customer) {
    for (TWinControl* c : CustomerControls()) ApplyLook(*c, *view_.Customer);
  }
  if (view_.Staff) {
    for (TWinControl* c : StaffControls()) ApplyLook(*c, *view_.Staff);
  }
  SetStatusText(view_.StatusText);
}

void TMainForm::IncidentSourceDataChange(TField* field) {
  // Only calls with no field recompute the view; a call that names a changed field does not.
  if (field == nullptr) UpdateView();
}

// The number is computed before the insert adds a row, so NextIncidentNum sees only the stored
// records.
void TMainForm::IncidentTableBeforeInsert() { nextIncidentNum_ = NextIncidentNum(*IncidentTable); }

void TMainForm::IncidentTableNewRecord() {
  IncidentTable->FieldByName("IncidentNum")->SetAsInteger(nextIncidentNum_);
  // A new incident is dated today and gets the first item of each pick list.
  IncidentTable->FieldByName("ReportedOn")->SetAsDateTime(runtime::Date());
  IncidentTable->FieldByName("Area")->SetAsString(AreaItems[0]);
  IncidentTable->FieldByName("Severity")->SetAsString(SeverityItems[0]);
  IncidentTable->FieldByName("Resolution")->SetAsString(ResolutionItems[0]);
}

void TMainForm::IncidentTableBeforeEdit() {
  // Abort stops the edit before it starts, so a record the rules forbid never enters edit mode.
  if (!MayEditIncident(Submitted(), StaffMarkerExists(dataDirectory_))) runtime::Abort();
}

void TMainForm::IncidentTableBeforeDelete() {
  if (DeleteGuardOf(Submitted()) == TDeleteGuard::Refuse) runtime::Abort();
  // Any answer but Yes, including closing the box, keeps the record.
  if (MessageDlg(DeleteIncidentQuestion, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
    runtime::Abort();
  }
}

void TMainForm::FormCloseQuery(TComponent*, bool& canClose) {
  // Refused until the send's one OnDone: its events need this window.
  if (sender_ && sender_->Sending()) {
    canClose = false;
    return;
  }
  // With the table closed, as after a failed start, the window closes without questions.
  if (!IncidentTable->Active()) return;
  const TDataSetState state = IncidentTable->State();
  if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) return;
  // Yes posts the edit, No discards it, and Cancel or closing the box keeps the window open.
  switch (MessageDlg(SaveChangesQuestion, TMsgDlgType::mtConfirmation,
                     {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel})) {
    case mrYes: try { IncidentTable->Post();
      } catch (const std::exception& e) {
        // The edit stays, and so does the window, so that nothing typed is lost.
        Application().ShowException(e);
        canClose = false;
      }
      break;
    case mrNo: IncidentTable->Cancel(); break;
    default: canClose = false; break;
  }
}

void TMainForm::FormKeyDown(TComponent*, Word& key, TShiftState shift) {
  // Only on the Details page, and only with no Shift, Ctrl or Alt held.
  if (PageControl1->ActivePage() != DetailsSheet || !shift.NoKeyModifier()) return;
  if (key == VK_PRIOR) {
    IncidentTable->Prior();
    // Clearing the key stops the focused control from also handling Page Up.
    key = 0;
  } else if (key == VK_NEXT) {
    IncidentTable->Next();
    key = 0;
  }
}

void TMainForm::PageControl1Change(TComponent*) {
  // While Details is showing, the grid has no data source; switching back to Browse attaches it
  // again.
  DBGrid1->SetDataSource(PageControl1->ActivePage() == DetailsSheet ? nullptr : IncidentSource);
  SetStatusText(PageControl1->ActivePage() == DetailsSheet ? DetailsStatusText : "");
}

void TMainForm::Panel3Resize(TComponent*) {
  // Collects the current sizes and offsets for DetailsLayoutOf, which returns the new tops, the
  // description memo's height, and the three widths applied below.
  TDetailsLayoutInput in;
  in.PanelWidth = Panel3->Width();
  in.PanelHeight = Panel3->Height();
  in.NotesMemoHeight = NotesMemo->Height();
  in.NotesLabelHeight = NotesLabel->Height();
  in.DescriptionMemoTop = DescriptionMemo->Top();
  in.DescriptionLabelHeight = DescriptionLabel->Height();
  in.KeywordsLeft = KeywordsEdit->Left();
  in.DescriptionLeft = DescriptionMemo->Left();
  in.NotesLeft = NotesMemo->Left();
  const TDetailsLayout out = DetailsLayoutOf(in);
  NotesLabel->SetTop(out.NotesLabelTop);
  NotesMemo->SetTop(out.NotesMemoTop);
  DescriptionMemo->SetHeight(out.DescriptionMemoHeight);
  DescriptionLabel->SetTop(out.DescriptionLabelTop);
  KeywordsEdit->SetWidth(out.KeywordsWidth);
  DescriptionMemo->SetWidth(out.DescriptionWidth);
  NotesMemo->SetWidth(out.NotesWidth);
}

void TMainForm::SetStatusText(const std::string& text) { StatusBar1->SetSimpleText(text); }

// The insert triggers IncidentTableBeforeInsert and IncidentTableNewRecord, which number and fill
// the new record.
void TMainForm::NewItemClick(TComponent*) { IncidentTable->Insert(); }
void TMainForm::PrintSetupItemClick(TComponent*) { PrinterSetupDialog->Execute(); }

void TMainForm::SearchButtonClick(TComponent*) {
  // Nothing happens before the program block creates the dialog, or while the view disables
  // search.
  if (!SearchDlg || !view_.SearchEnabled) return;
  if (SearchDlg->ShowModal() != mrOk) return;
  if (!SearchIncidents(*IncidentTable, SearchDlg->SearchFieldComboBox->ItemIndex(), SearchDlg->SearchTextEdit->Text(),
                       SearchDlg->SearchFromFirst)) {
    MessageDlg(SearchNotFoundText, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
  }
}

void TMainForm::ListingItemClick(TComponent*) {
  if (!ReportDlg || !view_.PrintEnabled) return;
  if (ReportDlg->ShowModal() != mrOk) return;
  const int order = ReportDlg->OrderFieldComboBox->ItemIndex();
  // A combo with no selection (-1) falls back to the first order choice.
  listing_.OrderCaption = OrderChoices[static_cast<std::size_t>(order < 0 ? 0 : order)].Caption;
  listing_.FromText = ReportDlg->FromTextEdit->Text();
  listing_.ToText = ReportDlg->ToTextEdit->Text();
  printMode_ = ListingMode;
  PrintIncidents();
}

void TMainForm::CurrentIncidentItemClick(TComponent*) {
  if (!view_.PrintEnabled) return;
  printMode_ = ReportMode;
  PrintIncidents();
}

void TMainForm::PrintButtonClick(TComponent* sender) { CurrentIncidentItemClick(sender); }

void TMainForm::PrintIncidents() {
  // A second print is ignored while the report printer is still running one.
  if (!ReportPrinter || ReportPrinter->Report().Running()) return;
  // The print time is taken before the print dialog is shown.
  const std::string printedOn = PrintTimeText();
  if (!PrintDialog->Execute()) return;
  const bool listing = printMode_ == ListingMode;
  Screen().SetCursor(crHourGlass);
  SetStatusText(listing ? PrintingListingStatus : PrintingReportStatus);
  {
    // The destructor puts back the status text and cursor even if printing throws. Its own try
    // keeps a status-bar failure from skipping the cursor reset.
    struct TRestore {
      TMainForm& form;
      ~TRestore() {
        try {
          form.SetStatusText("");
        } catch (...) {
        }
        Screen().SetCursor(crDefault);
      }
    } restore{*this};
    if (listing) {
      PrintIncidentListing(ReportPrinter->Report(), *IncidentTable, listing_, printedOn);
    } else {
      PrintIncidentReport(ReportPrinter->Report(), *IncidentTable, printedOn);
    }
  }
  // A job no printer took is a PDF in the documents folder: the user is told where.
  if (const std::string file = ReportPrinter->Printer().LastDefaultFile(); !file.empty()) {
    MessageDlg("The report was written to " + file, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
  }
}

void TMainForm::ImportButtonClick(TComponent*) { import_->Run(dataDirectory_); }

void TMainForm::FileSend(TComponent*) {
  // Ignored while a send is running, so only one send exists at a time.
  if (!sender_ || !view_.SendEnabled || sender_->Sending()) return;
  if (SendMailDlg)
    SendMailDlg->OnStop = [this] {
      if (sender_) sender_->CancelSend();
    };
  const TMailSettings settings = ReadMailSettings(*RegistrySettings);
  // The mail command runs on while the window does: the send dialog shows it and can cancel it.
  const bool byMapi = settings.MailTransport == MapiTransport && SendMailDlg;
  if (byMapi) {
    SendMailDlg->ProgressBar1->SetPosition(0);
    SendMailDlg->Status->SetCaption(MapiSendingStatus);
    SendMailDlg->Show();
  }
  sender_->Send(BuildIncidentReport(IncidentTextsOf(*IncidentTable)), settings);
  // The dialog is hidden once Send returns.
  if (byMapi) SendMailDlg->Hide();
}

void TMainForm::CopyTextButtonClick(TComponent*) {
  if (!sender_ || !view_.CopyEnabled) return;
  sender_->CopyToTextFile(BuildIncidentReport(IncidentTextsOf(*IncidentTable)));
}

void TMainForm::OptionsItemClick(TComponent*) {
  if (!MailOptionsForm) return;
  MailOptionsForm->Fill(ReadMailSettings(*RegistrySettings));
  // Settings are written only on OK, and the dialog's own close check has already refused a bad
  // port by then.
  if (MailOptionsForm->ShowModal() == mrOk) WriteMailSettings(*RegistrySettings, MailOptionsForm->Settings());
}

// Close goes through FormCloseQuery, so a running send or an unsaved edit can stop the exit.
void TMainForm::FileExit(TComponent*) { Close(); }

void TMainForm::HelpContentsItemClick(TComponent*) { Application().HelpCommand(HELP_CONTENTS, 0); }

void TMainForm::About(TComponent*) {
  if (AboutBox) AboutBox->ShowModal();
}

void TMainForm::WhatsThisItemClick(TComponent*) {
  const TControl* control = HelpPopup->PopupComponent();
  // Only windowed controls answer, with their Tag as the help context. Labels and other
  // non-windowed controls get the popup, but choosing the item over them does nothing.
  if (control && control->IsWindowed()) Application().HelpCommand(HELP_CONTEXTPOPUP, control->Tag);
}

}  // namespace kavrin::support
