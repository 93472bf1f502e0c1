/*
 * Builds a browse window for one table as a child window of the main form: a data page with an
 * editable record grid, a structure page and a secondary-index page, all created in code by the
 * constructor. The table's edit, post and delete errors go through AnswerTableError to the shared
 * error logic, which asks its questions through WindowUi. The main form supplies the status line,
 * the memo, graphic, visible-field and field-detail dialogs and the working directory.
 * ShowStructure dereferences the table's handle, so it is called once the table is open.
 * questionsUp_ counts questions on screen so FormCloseQuery refuses a close during them, and
 * FormClose closes the table and frees the form.
 */
#include "apps/utility/browse_form.h"

#include <span>

#include "apps/utility/check_mark.h"
#include "apps/utility/field_details_dlg.h"
#include "apps/utility/graphic_dlg.h"
#include "apps/utility/help_popup.h"
#include "apps/utility/main_form.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/structure_columns.h"
#include "apps/utility/utility_routines.h"
#include "apps/utility/utility_settings.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/data/field.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/screen.h"

namespace kavrin::utility {

using namespace classlib;
using components::editgrid::TEditStringGrid;
using components::rdonckbx::TReadOnlyCheckBox;

namespace {

// Shown as the word-wrapped caption of MemoLabel in the top band of the data page.
constexpr const char* kMemoHint =
    "If the current data file contains memos or graphics, simply double-click on the field to view and/or modify "
    "the field contents";

// The read-only edits of the structure pages: silver, skipped by Tab.
TEdit* ShownEdit(TWinControl& parent, int left, int top, int width, int tag) {
  // The height is fixed at 21, so callers give only the position, the width and the tag.
  auto* edit = new TEdit(parent);
  edit->SetBounds(left, top, width, 21);
  edit->SetReadOnly(true);
  edit->SetColor(clSilver);
  edit->SetTabStop(false);
  edit->Tag = tag;
  return edit;
}

// Only the left and top are set, so the label's size is left to its own defaults.
TLabel* CaptionLabel(TWinControl& parent, const char* text, int left, int top) {
  auto* label = new TLabel(parent);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(text);
  return label;
}

// The same pattern as ShownEdit with a height of 17: the box is read-only, so the user cannot
// toggle it, and ShowStructure sets its checked state.
TReadOnlyCheckBox* ShownCheckBox(TWinControl& parent, const char* text, int left, int top, int width, int tag) {
  auto* box = new TReadOnlyCheckBox(parent);
  box->SetBounds(left, top, width, 17);
  box->SetCaption(text);
  box->SetReadOnly(true);
  box->Tag = tag;
  return box;
}

// A borderless panel docked to the top or the bottom; a control given alClient later takes the
// space left between the bands.
TPanel* Band(TWinControl& parent, TAlign align, int height) {
  auto* panel = new TPanel(parent);
  panel->SetAlign(align);
  panel->SetHeight(height);
  panel->SetBevelOuter(TPanelBevel::bvNone);
  return panel;
}

// Right and Center map to their grid equivalents; Left breaks out of the switch, and any value
// outside the switch also falls through to left-justify.
components::editgrid::TAlignment GridAlignment(TCellAlignment alignment) {
  switch (alignment) {
    case TCellAlignment::Right: return components::editgrid::TAlignment::taRightJustify;
    case TCellAlignment::Center: return components::editgrid::TAlignment::taCenter;
    case TCellAlignment::Left: break;
  }
  return components::editgrid::TAlignment::taLeftJustify;
}

// Writes each column heading into fixed row 0, then lets FitStructureColumns size the first fitted
// columns to the grid.
void SetHeadings(TEditStringGrid& grid, std::span<const TStructureColumn> columns, int fitted) {
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    grid.SetCells(c, 0, columns[static_cast<std::size_t>(c)].Heading);
  FitStructureColumns(grid, columns, fitted);
}

}  // namespace

// The questions and boxes of the window's logic, through the modal seam, and the main window's status.
class TBrowseForm::WindowUi : public TBrowseCloseUi {
 public:
  // Adapts the error and close logic to message boxes, the main form's status text and the
  // application cursor.
  explicit WindowUi(TMainForm& main) : main_(main) {}
  bool Ask(const std::string& text) override {
    // Only a Yes answer returns true; No, or dismissing the box, counts as a refusal.
    return MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
  }
  void ShowError(const std::string& text) override { MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}); }
  void SetStatus(const std::string& text) override { main_.SetStatusText(text); }
  // The cursor is set on the global screen, so the hourglass shows over the whole application, not
  // just this window.
  void SetHourglass(bool busy) override { Screen().SetCursor(busy ? crHourGlass : crDefault); }

 private:
  TMainForm& main_;
};

TBrowseForm::TBrowseForm(TComponent* owner, TMainForm& mainForm)
    : TForm(owner), main_(mainForm), ui_(std::make_unique<WindowUi>(mainForm)) {
  // Each window keeps its own placement under its own name, as a second instance of a form is named.
  Name = "BrowseForm";
  // The loop stops once the name is free or names this form itself. For example, with BrowseForm
  // and BrowseForm_1 already taken, a third window ends up as BrowseForm_2. With no owner the loop
  // does not run.
  for (int n = 1; owner && owner->FindComponent(Name()) != this && owner->FindComponent(Name()); ++n) {
    Name = "BrowseForm_" + std::to_string(n);
  }
  SetFormStyle(TFormStyle::fsMDIChild);
  SetPosition(TPosition::poDefaultPosOnly);
  SetWidth(560);
  SetHeight(380);
  SetKeyPreview(true);

  // The table's three error events pass the kind of operation that failed to AnswerTableError. The
  // action written back tells the dataset whether to retry, abort or fail that operation.
  Table1 = new dataset::TKAVRINTable(this);
  Table1->SetTransactionsInMemory(false);
  Table1->SetLockRetryCount(15);
  Table1->SetLockWaitTime(0);
  Table1->OnEditError = [this](TDataSet&, const EDatabaseError& e, TDataAction& action) {
    action = AnswerTableError(TBrowseErrorEvent::Edit, e);
  };
  Table1->OnPostError = [this](TDataSet&, const EDatabaseError& e, TDataAction& action) {
    action = AnswerTableError(TBrowseErrorEvent::Post, e);
  };
  Table1->OnDeleteError = [this](TDataSet&, const EDatabaseError& e, TDataAction& action) {
    action = AnswerTableError(TBrowseErrorEvent::Delete, e);
  };
  // The data-change event fires as the grid moves between records or a field changes, and
  // DataSource1DataChange refreshes the Last Updated edit from it.
  DataSource1 = new TDataSource(this);
  DataSource1->SetDataSet(Table1);
  DataSource1->OnDataChange = [this](TDataSource&, TField* field) { DataSource1DataChange(this, field); };

  PageControl = new TPageControl(*this);
  PageControl->SetAlign(TAlign::alClient);
  // BuildDataSheet creates DBGrid1, so it must run before SetActiveControl below.
  BuildDataSheet();
  BuildStructureSheet();
  BuildIndexKeysSheet();
  PageControl->SetActivePage(DataSheet);
  // The window opens on the records, not on the button above them.
  SetActiveControl(DBGrid1);
  AttachHelpPopup(*this, main_.HelpPopup);
  // The pages are the page control's own, not among its controls: without this their controls would show
  // the page control's help.
  for (int i = 0; i < PageControl->PageCount(); ++i) AttachHelpPopup(*PageControl->Pages(i), main_.HelpPopup);

  // Position and size are saved under the utility registry subkey at the local-machine root. The
  // name loop above runs first, since each window's placement is kept under its own name. Loaded
  // runs after every setting is in place.
  QelFormEnh1 = new components::qelformenh::TQelFormEnh(this);
  QelFormEnh1->SetRootKey(components::qelformenh::TRootKey::rkLocalMachine);
  QelFormEnh1->SetSavePosition(true);
  QelFormEnh1->SetSaveSize(true);
  QelFormEnh1->SetSubKey(std::string("\\") + UtilityRegistryKey);
  QelFormEnh1->Loaded();

  // FormCloseQuery decides whether the window may close; FormClose then tears it down.
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
}

TBrowseForm::~TBrowseForm() = default;

// Raises the count on construction and lowers it on destruction, so the count falls back even if
// the answer logic throws.
TBrowseForm::TQuestionsUp::TQuestionsUp(int& count) : count_(count) { ++count_; }
TBrowseForm::TQuestionsUp::~TQuestionsUp() { --count_; }

void TBrowseForm::BuildDataSheet() {
  DataSheet = new TTabSheet(*PageControl);
  DataSheet->SetCaption("Browse &Data");
  DataSheet->Tag = 27;
  // The top band holds the memo hint and the field-selection button, the bottom band holds Last
  // Updated, and the record grid fills the space between them.
  TPanel* top = Band(*DataSheet, TAlign::alTop, 44);
  MemoLabel = new TLabel(*top);
  MemoLabel->SetAutoSize(false);
  MemoLabel->SetWordWrap(true);
  MemoLabel->SetBounds(6, 4, 380, 36);
  MemoLabel->SetCaption(kMemoHint);
  SelectFieldsButton = new TButton(*top);
  SelectFieldsButton->SetBounds(396, 9, 150, 25);
  SelectFieldsButton->SetCaption("Select Visible Fields...");
  SelectFieldsButton->Tag = 28;
  SelectFieldsButton->OnClick = [this](TComponent* s) { SelectFieldsButtonClick(s); };

  TPanel* bottom = Band(*DataSheet, TAlign::alBottom, 30);
  LastUpdateLabel = CaptionLabel(*bottom, "Last Updated On", 6, 8);
  LastUpdateEdit = ShownEdit(*bottom, 110, 4, 180, 29);

  DBGrid1 = new TDBGrid(*DataSheet);
  DBGrid1->SetAlign(TAlign::alClient);
  DBGrid1->SetDataSource(DataSource1);
  // dgEditing lets records be edited in place, and dgConfirmDelete asks before the grid deletes a
  // record.
  DBGrid1->SetOptions({TDBGridOption::dgEditing, TDBGridOption::dgTitles, TDBGridOption::dgIndicator,
                       TDBGridOption::dgColumnResize, TDBGridOption::dgColLines, TDBGridOption::dgRowLines,
                       TDBGridOption::dgTabs, TDBGridOption::dgConfirmDelete});
  DBGrid1->Tag = 30;
  // A double-click opens the memo or graphic dialog for the selected field.
  DBGrid1->OnDblClick = [this](TComponent* s) { DBGrid1DblClick(s); };
}

void TBrowseForm::BuildStructureSheet() {
  StructureSheet = new TTabSheet(*PageControl);
  StructureSheet->SetCaption("&Structure");
  StructureSheet->Tag = 31;
  // The top band shows the description, the encryption state, the password and the primary-index
  // options; the bottom band shows the sizes and counts.
  TPanel* top = Band(*StructureSheet, TAlign::alTop, 84);
  CaptionLabel(*top, "Description", 6, 9);
  DescriptionEdit = ShownEdit(*top, 80, 6, 300, 33);
  EncryptedCheckBox = ShownCheckBox(*top, "Encrypted", 80, 34, 90, 34);
  CaptionLabel(*top, "Password", 180, 35);
  // Read-only, so no limit on its length: one would cut what it shows for an encrypted table.
  PasswordEdit = ShownEdit(*top, 240, 32, 140, 35);
  PrimaryKeyGroupBox = new TGroupBox(*top);
  PrimaryKeyGroupBox->SetBounds(392, 2, 150, 60);
  PrimaryKeyGroupBox->SetCaption("Primary Index Options");
  PrimaryKeyGroupBox->Tag = 41;
  PrimaryKeyDescendCheckBox = ShownCheckBox(*PrimaryKeyGroupBox, "Descending", 10, 18, 130, 41);
  PrimaryKeyCaseCheckBox = ShownCheckBox(*PrimaryKeyGroupBox, "Case-Insensitive", 10, 37, 130, 41);

  TPanel* bottom = Band(*StructureSheet, TAlign::alBottom, 34);
  CaptionLabel(*bottom, "Total Record Size", 6, 10);
  RecordSizeEdit = ShownEdit(*bottom, 104, 6, 60, 38);
  CaptionLabel(*bottom, "# of Fields", 172, 10);
  TotalFieldsEdit = ShownEdit(*bottom, 232, 6, 44, 37);
  CaptionLabel(*bottom, "BLOB Block Size", 284, 10);
  BlobBlockSizeEdit = ShownEdit(*bottom, 376, 6, 52, 39);
  DetailsButton = new TButton(*bottom);
  DetailsButton->SetBounds(446, 4, 90, 25);
  DetailsButton->SetCaption("&Details...");
  DetailsButton->Tag = 40;
  DetailsButton->OnClick = [this](TComponent* s) { FieldDetailsButtonClick(s); };

  FieldsGrid = new TEditStringGrid(*StructureSheet);
  FieldsGrid->SetAlign(TAlign::alClient);
  FieldsGrid->Tag = 36;
  // Two rows with one fixed row leave a data row before any fill. Column 0 is fixed, so scrolling
  // keeps it in view.
  FieldsGrid->SetColCount(FieldsGridColumnCount);
  FieldsGrid->SetRowCount(2);
  FieldsGrid->SetFixedRows(1);
  FieldsGrid->SetFixedCols(1);
  // goRowSelect selects the whole row, so FieldsGrid->Row() names the field that
  // FieldDetailsButtonClick reads.
  FieldsGrid->SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                          TGridOption::goHorzLine, TGridOption::goRowSelect, TGridOption::goColSizing});
  FieldsGrid->SetScrollBars(TGridScrollBars::ssVertical);
  // Only the first FieldsGridFittedColumns columns are fitted to the width; the rest keep their
  // own sizes.
  FieldsGrid->SetColumnsToFit(FieldsGridFittedColumns);
  KeepStructureColumnsFitted(*FieldsGrid, FieldsGridColumns, FieldsGridFittedColumns);
  // Rows are never deletable, so the grid cannot lose lines of the structure it shows.
  FieldsGrid->OnCanDeleteRow = [](int, bool& canDelete) { canDelete = false; };
  FieldsGrid->OnGetTextAlignment = [](int col, components::editgrid::TAlignment& alignment) {
    alignment = GridAlignment(AlignmentOf(FieldsGridColumns, col));
  };
  // Check-mark columns are painted by DrawCheckMarkCell; for other columns the grid draws the text
  // itself.
  FieldsGrid->OnDrawDataCell = [this](int col, int row, const TRect& rect, const std::string& text, TGridDrawState,
                                      components::editgrid::TAlignment, bool& drawn) {
    DrawCheckMarkCell(*FieldsGrid, FieldsGridColumns, col, row, rect, text, drawn);
  };
}

void TBrowseForm::BuildIndexKeysSheet() {
  IndexKeysSheet = new TTabSheet(*PageControl);
  IndexKeysSheet->SetCaption("Secondary &Indexes");
  IndexKeysSheet->Tag = 32;
  TPanel* bottom = Band(*IndexKeysSheet, TAlign::alBottom, 34);
  CaptionLabel(*bottom, "# of Secondary Indexes", 6, 10);
  TotalKeysEdit = ShownEdit(*bottom, 150, 6, 44, 42);

  KeysGrid = new TEditStringGrid(*IndexKeysSheet);
  KeysGrid->SetAlign(TAlign::alClient);
  KeysGrid->Tag = 43;
  KeysGrid->SetColCount(KeysGridColumnCount);
  KeysGrid->SetRowCount(2);
  KeysGrid->SetFixedRows(1);
  // Unlike FieldsGrid, no column is fixed, and every column is fitted to the width.
  KeysGrid->SetFixedCols(0);
  KeysGrid->SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                        TGridOption::goHorzLine, TGridOption::goRowSelect, TGridOption::goColSizing});
  KeysGrid->SetColumnsToFit(KeysGridColumnCount);
  KeepStructureColumnsFitted(*KeysGrid, KeysGridColumns, KeysGridColumnCount);
  KeysGrid->OnCanDeleteRow = [](int, bool& canDelete) { canDelete = false; };
  KeysGrid->OnGetTextAlignment = [](int col, components::editgrid::TAlignment& alignment) {
    alignment = GridAlignment(AlignmentOf(KeysGridColumns, col));
  };
  KeysGrid->OnDrawDataCell = [this](int col, int row, const TRect& rect, const std::string& text, TGridDrawState,
                                    components::editgrid::TAlignment, bool& drawn) {
    DrawCheckMarkCell(*KeysGrid, KeysGridColumns, col, row, rect, text, drawn);
  };
}

void TBrowseForm::DrawCheckMarkCell(TEditStringGrid& grid, std::span<const TStructureColumn> columns, int col, int,
                                    const TRect& rect, const std::string& text, bool& drawn) {
  // Columns without a check mark return with drawn unchanged, so the grid draws their text as
  // usual.
  if (!ShowsCheckMark(columns, col)) return;
  grid.Canvas().FillRect(rect);
  // The background is filled and the text itself never drawn: an empty cell stays blank without
  // calling YesNoToBool, and a non-empty cell gets a tick only when YesNoToBool accepts its text.
  if (!text.empty() && YesNoToBool(text)) DrawCheckMark(grid.Canvas(), rect);
  // Setting drawn tells the grid this cell is finished, so it does not draw the text over the
  // tick.
  drawn = true;
}

void TBrowseForm::ShowStructure() {
  // Stored before the fills, since FillFieldsGrid and FillKeysGrid read structure_, and
  // Structure() later returns the same value.
  structure_ = ReadStructurePages(*Table1->Handle());
  DescriptionEdit->SetText(structure_.Description);
  EncryptedCheckBox->SetChecked(structure_.Encrypted);
  PasswordEdit->SetText(structure_.PasswordText);
  RecordSizeEdit->SetText(structure_.RecordSize);
  BlobBlockSizeEdit->SetText(structure_.BlobBlockSize);
  TotalFieldsEdit->SetText(structure_.FieldCount);
  LastUpdateEdit->SetText(structure_.LastUpdated);
  TotalKeysEdit->SetText(structure_.IndexCount);
  PrimaryKeyDescendCheckBox->SetChecked(structure_.PrimaryDescending);
  PrimaryKeyCaseCheckBox->SetChecked(structure_.PrimaryCaseInsensitive);
  FillFieldsGrid();
  FillKeysGrid();
  // Applies the structure's BCD masks to the table's fields, so the record grid displays those
  // values through them.
  ApplyBcdDisplayMasks(*Table1, structure_.BcdMasks);
}

void TBrowseForm::FillFieldsGrid() {
  const int rows = static_cast<int>(structure_.Fields.size());
  // One extra row for the headings: with 5 fields, RowCount is 6 and the fields take rows 1 to 5.
  FieldsGrid->SetRowCount(rows + 1);
  FieldsGrid->SetMaxRows(rows);
  SetHeadings(*FieldsGrid, FieldsGridColumns, FieldsGridFittedColumns);
  for (int r = 0; r < rows; ++r) {
    const TFieldRow& row = structure_.Fields[static_cast<std::size_t>(r)];
    // Each row's Cells is indexed up to FieldsGridColumnCount, so every row must carry at least
    // that many entries.
    for (int c = 0; c < FieldsGridColumnCount; ++c)
      FieldsGrid->SetCells(c, r + 1, row.Cells[static_cast<std::size_t>(c)]);
  }
  // Column 0 is fixed, so column 1 is the first one that can be current.
  FieldsGrid->SetCol(1);
  FieldsGrid->SetRow(1);
}

void TBrowseForm::FillKeysGrid() {
  const int rows = static_cast<int>(structure_.Keys.size());
  KeysGrid->SetRowCount(rows + 1);
  KeysGrid->SetMaxRows(rows);
  SetHeadings(*KeysGrid, KeysGridColumns, KeysGridColumnCount);
  for (int r = 0; r < rows; ++r) {
    const TKeyRow& row = structure_.Keys[static_cast<std::size_t>(r)];
    for (int c = 0; c < KeysGridColumnCount; ++c) KeysGrid->SetCells(c, r + 1, row.Cells[static_cast<std::size_t>(c)]);
  }
  // The grid has no fixed column: the index name is the first column to show, not one scrolled away.
  KeysGrid->SetCol(0);
  KeysGrid->SetRow(1);
}

void TBrowseForm::DBGrid1DblClick(TComponent*) {
  TField* field = DBGrid1->SelectedField();
  if (!field) return;
  // A callable, not a value, so the dialog reads the main form's working directory when it uses
  // it, not as it stood at this click.
  auto workingDirectory = [this] { return main_.WorkingDirectory(); };
  // Only graphic and memo fields open a dialog, and only if the main form has created it; other
  // field types ignore the double-click.
  if (field->DataType() == TFieldType::ftGraphic && main_.GraphicDlg) {
    main_.GraphicDlg->WorkingDirectory = workingDirectory;
    main_.GraphicDlg->ShowModalFor(*DataSource1, *field);
  } else if (field->DataType() == TFieldType::ftMemo && main_.MemoDlg) {
    main_.MemoDlg->WorkingDirectory = workingDirectory;
    main_.MemoDlg->ShowModalFor(*DataSource1, *field);
  }
}

void TBrowseForm::SelectFieldsButtonClick(TComponent*) {
  TVisibleFieldsDlg* dialog = main_.VisibleFieldsDlg;
  if (!dialog) return;
  // The dialog belongs to the main form, so each window points it at its own table before showing
  // it.
  dialog->DataSet = Table1;
  dialog->ShowModal();
}

void TBrowseForm::FieldDetailsButtonClick(TComponent*) {
  TFieldDetailsDlg* dialog = main_.FieldDetailsDlg;
  const int row = FieldsGrid->Row();
  // The guard ignores the heading row and any row outside the grid, and does nothing if the main
  // form has no details dialog.
  if (!dialog || row < FieldsGrid->FixedRows() || row >= FieldsGrid->RowCount()) return;
  auto cell = [&](TFieldsColumn col) { return FieldsGrid->Cells(col, row); };
  // Passes the name, description, default, minimum and maximum cells of the selected row.
  ViewFieldDetails(*dialog, cell(fcName), {cell(fcDescription), cell(fcDefault), cell(fcMinimum), cell(fcMaximum)});
}

void TBrowseForm::DataSource1DataChange(TComponent*, TField*) {
  // Only an open table has a handle; while the table is closed the edit keeps its last text.
  if (engine::TDataFile* cursor = Table1->Handle()) LastUpdateEdit->SetText(LastUpdatedText(*cursor));
}

TDataAction TBrowseForm::AnswerTableError(TBrowseErrorEvent event, const EDatabaseError& error) {
  // The count stays raised while AnswerBrowseError may have a message box up, so FormCloseQuery
  // refuses a close during it.
  const TQuestionsUp up(questionsUp_);
  return AnswerBrowseError(event, error, *ui_);
}

void TBrowseForm::FormCloseQuery(TComponent*, bool& canClose) {
  // While a question is up the table is in the middle of an edit, a post, a delete or this close: a
  // close now would close the table under it. It can be asked again once the answer is in.
  if (questionsUp_ > 0) {
    canClose = false;
    return;
  }
  // With the table not open there is nothing to settle, and canClose keeps the value it came in
  // with.
  if (!Table1->Handle()) return;
  // The close's own questions are counted too, so a second close request while they are up is
  // refused.
  const TQuestionsUp up(questionsUp_);
  canClose = SettleBrowseClose(*Table1, *ui_);
}

void TBrowseForm::FormClose(TComponent*, TCloseAction& action) {
  // The table is closed before the form is freed; caFree has the form destroy itself after this
  // handler.
  Table1->Close();
  action = TCloseAction::caFree;
}

}  // namespace kavrin::utility
