/*
 * Builds the structure editor dialog in code: a page control with a fields page and a secondary
 * indexes page, each with a TStructureGrid, totals, details buttons, and Save and Cancel. The
 * grids' cells serve as the TStructureModel's tables through GridCells, and Site lets the model
 * ask questions, show errors and make a page, control or row current. Grid and control events go
 * to the model and then to Changed, which enables Save and refreshes the totals; showing_ holds
 * control events back while the dialog writes the model's values into its controls. On close, both
 * grids are validated and DecideClose chooses; saving creates a new data file by way of a
 * temporary table, or restructures the loaded one with progress and data-loss callbacks.
 */
#include "apps/utility/structure_dlg.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "apps/utility/check_mark.h"
#include "apps/utility/field_details_dlg.h"
#include "apps/utility/key_fields_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/structure_columns.h"
#include "apps/utility/utility_routines.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/session.h"
#include "engine/generated_names.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

using namespace classlib;
using components::editgrid::TAlignment;

namespace {

// Help contexts of "What's This ?".
constexpr int kDescriptionContext = 127;
constexpr int kEncryptedContext = 128;
constexpr int kPasswordContext = 129;
constexpr int kTotalFieldsContext = 130;
constexpr int kRecordSizeContext = 131;
constexpr int kBlobBlockSizeContext = 132;
constexpr int kFieldDetailsContext = 133;
constexpr int kPrimaryOptionsContext = 134;
constexpr int kFieldsGridContext = 135;
constexpr int kSaveContext = 136;
constexpr int kCancelContext = 137;
constexpr int kTotalKeysContext = 144;
constexpr int kKeysGridContext = 145;
constexpr int kKeyDetailsContext = 146;

// The width of the fields grid's hidden field number column, which no one sees.
constexpr int kFieldNumberColumnWidth = 64;

// The tag carries the help context that "What's This ?" shows for the control.
TLabel* CaptionLabel(TWinControl& parent, const char* text, int left, int top, int tag) {
  auto* label = new TLabel(parent);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(text);
  label->Tag = tag;
  return label;
}

TEdit* Edit(TWinControl& parent, int left, int top, int width, int tag) {
  auto* edit = new TEdit(parent);
  // Every edit gets the same height of 21; only its place and width vary.
  edit->SetBounds(left, top, width, 21);
  edit->Tag = tag;
  return edit;
}

// The totals: silver, read-only, skipped by Tab.
TEdit* TotalEdit(TWinControl& parent, int left, int top, int width, int tag) {
  TEdit* edit = Edit(parent, left, top, width, tag);
  TFieldDetailsDlg::SetEditWritable(*edit, false);
  return edit;
}

TCheckBox* CheckBox(TWinControl& parent, const char* text, int left, int top, int width, int tag) {
  auto* box = new TCheckBox(parent);
  box->SetBounds(left, top, width, 17);
  box->SetCaption(text);
  box->Tag = tag;
  return box;
}

TPanel* Band(TWinControl& parent, TAlign align, int height) {
  auto* panel = new TPanel(parent);
  panel->SetAlign(align);
  panel->SetHeight(height);
  panel->SetBevelOuter(TPanelBevel::bvNone);
  return panel;
}

TButton* Button(TWinControl& parent, const char* caption, int left, int top, int width, int tag) {
  auto* button = new TButton(parent);
  button->SetBounds(left, top, width, 25);
  button->SetCaption(caption);
  button->Tag = tag;
  return button;
}

// Left and any value the switch does not list come out left-justified.
TAlignment GridAlignment(TCellAlignment alignment) {
  switch (alignment) {
    case TCellAlignment::Right: return TAlignment::taRightJustify;
    case TCellAlignment::Center: return TAlignment::taCenter;
    case TCellAlignment::Left: break;
  }
  return TAlignment::taLeftJustify;
}

// What a check mark cell says: "Yes" or "No" in any of the forms the grids read; nothing for other text.
std::optional<bool> YesNoOf(const std::string& text) {
  try {
    return YesNoToBool(text);
  } catch (const runtime::EConvertError&) {
    return std::nullopt;
  }
}

// A cell of a check mark column: its background and, for "Yes", the tick. A text that is neither is
// drawn as text.
void DrawCheckMarkCell(TStringGrid& grid, std::span<const TStructureColumn> columns, int col, const TRect& rect,
                       const std::string& text, bool& drawn) {
  // A column without a check mark leaves `drawn` as it was, so the grid draws the cell itself.
  if (!ShowsCheckMark(columns, col)) return;
  // An empty cell counts as "No": its background is filled, with no tick.
  const std::optional<bool> yes = text.empty() ? std::optional<bool>(false) : YesNoOf(text);
  // Text that reads as neither Yes nor No leaves `drawn` false and is shown as plain text.
  if (!yes) return;
  grid.Canvas().FillRect(rect);
  if (*yes) DrawCheckMark(grid.Canvas(), rect);
  drawn = true;
}

TKeyModifiers ModifiersOf(TShiftState shift) { return {shift.Shift, shift.Ctrl, shift.Alt}; }

// The character a key stands for where a key picks a type or sets "Yes" or "No": Space, a letter or a
// digit, the keypad's digits as digits; 0 for any other key. Function and keypad keys share the codes
// of the lower-case letters, and must not change a cell.
std::uint16_t CellKeyOf(Word key) {
  // Letters arrive as the upper-case key codes, and those are handed on unchanged.
  if (key == VK_SPACE || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return key;
  // Example: VK_NUMPAD0 + 7 becomes '7', the same character the top-row 7 gives.
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return static_cast<std::uint16_t>('0' + (key - VK_NUMPAD0));
  return 0;
}

std::string DirectoryOf(const std::string& fileName) {
  // Only '/' separates folders. The folder keeps its trailing slash, so "/data/a.DAT" gives
  // "/data/", and a bare name gives an empty folder.
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// The name and the exclusive, writable mode are set before CreateTable, which works on the file
// named.
void CreateTableFiles(engine::TDataFile& file, const std::string& fileName, const TStructureDefinitions& d) {
  file.SetFileName(fileName);
  file.SetExclusive(true);
  file.SetReadOnly(false);
  file.CreateTable(d.Encrypted, d.Password, d.Indexes, d.Fields, d.BlobBlockSize, d.Description);
}

// Whatever is left of a table that is not wanted; a file that will not go stays.
void DiscardTableFiles(engine::TDataFile& file, const std::string& fileName) noexcept {
  try {
    file.SetFileName(fileName);
    // A table that is not there is no error; anything DeleteTable raises is swallowed so the
    // caller's own exception is the one that leaves.
    if (file.FileFound()) file.DeleteTable();
  } catch (...) {
  }
}

// A new table under fileName. An existing table of that name (the save dialog had its replacement
// confirmed) gives way only once the new one is made, so a definition the engine refuses, or a table
// another window or program has open, leaves it as it was.
void CreateDataFile(engine::TDataFile& file, const std::string& fileName, const TStructureDefinitions& d) {
  file.SetFileName(fileName);
  // No table of that name yet: it is created directly under the final name.
  if (!file.FileFound()) {
    CreateTableFiles(file, fileName, d);
    return;
  }
  std::vector<engine::TIndexDescriptor> indexes = d.Indexes;
  std::vector<engine::TFieldDescriptor> fields = d.Fields;
  // The definition is checked against copies before any file is made, so a refused definition
  // raises while the existing table is still untouched.
  engine::TDataFile::ValidateDefinition(d.Encrypted, d.Password, indexes, fields, d.BlobBlockSize, fileName);
  // The temporary table goes in the target's folder, so the final rename stays within one folder.
  const std::string temp = engine::UniqueTempFileName(DirectoryOf(file.FileName()), false);
  try {
    CreateTableFiles(file, temp, d);
  } catch (...) {
    // A half-made temporary table is removed before the failure goes on to the caller.
    DiscardTableFiles(file, temp);
    throw;
  }
  try {
    file.SetFileName(fileName);
    // The old table is deleted only now that the new one exists; if it will not go, for instance
    // because it is open elsewhere, the temporary table is removed and the old one stays.
    file.DeleteTable();
  } catch (...) {
    DiscardTableFiles(file, temp);
    throw;
  }
  file.SetFileName(temp);
  // The new table takes the name the user chose.
  file.RenameTable(fileName);
}

}  // namespace

// --- TStructureGrid ------------------------------------------------------------------------------------

void TStructureGrid::KeyDown(Word& key, TShiftState shift) {
  // The base handles the key first, so OnKeyHandled, and with it Changed, sees the grid as the key
  // left it.
  TEditStringGrid::KeyDown(key, shift);
  if (OnKeyHandled) OnKeyHandled();
}

void TStructureGrid::SizeChanged(int oldColCount, int oldRowCount) {
  TEditStringGrid::SizeChanged(oldColCount, oldRowCount);
  // Only a real change of the row count is reported, not a change of columns alone.
  if (OnRowCountChanged && RowCount() != oldRowCount) OnRowCountChanged();
}

// --- What the model asks of the dialog -----------------------------------------------------------------

class TStructureDlg::Site : public TStructureSite {
 public:
  explicit Site(TStructureDlg& dialog) : dialog_(dialog) {}

  bool Confirm(const std::string& question) override {
    // Any answer other than Yes counts as No.
    return MessageDlg(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
  }
  TYesNoCancel ConfirmWithCancel(const std::string& question) override {
    switch (MessageDlg(question, TMsgDlgType::mtConfirmation,
                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel})) {
      case mrYes: return TYesNoCancel::Yes;
      case mrNo: return TYesNoCancel::No;
      // Cancel and a box closed without a button both give Cancel.
      default: return TYesNoCancel::Cancel;
    }
  }
  TDataLossAnswer AskDataLoss(const std::string& message) override {
    switch (MessageDlg(message, TMsgDlgType::mtError,
                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAll})) {
      case mrYes: return TDataLossAnswer::Yes;
      case mrNo: return TDataLossAnswer::No;
      case mrAll: return TDataLossAnswer::All;
      // A box closed without an answer stops and keeps the editor open: nothing is lost either way.
      default: return TDataLossAnswer::Cancel;
    }
  }
  void Error(const std::string& message) override { MessageDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}); }
  // The page that holds the control is made active first, and then the row is set and the control
  // focused.
  void MakeCurrent(TStructureControl control, int row) override {
    TStructureDlg& d = dialog_;
    // PageOf's Structure page is the fields sheet; any other page is taken as the keys sheet.
    d.Notebook->SetActivePage(PageOf(control) == TStructurePage::Structure ? d.FieldsSheet : d.KeysSheet);
    switch (control) {
      case TStructureControl::FieldsGrid:
        d.FieldsGrid->SetRow(row);
        d.FieldsGrid->SetFocus();
        break;
      case TStructureControl::KeysGrid:
        d.KeysGrid->SetRow(row);
        d.KeysGrid->SetFocus();
        break;
      case TStructureControl::DescriptionEdit: d.DescriptionEdit->SetFocus(); break;
      case TStructureControl::PasswordEdit: d.PasswordEdit->SetFocus(); break;
      case TStructureControl::BlobBlockSizeEdit: d.BlobBlockSizeEdit->SetFocus(); break;
    }
  }

 private:
  TStructureDlg& dialog_;
};

// The model's cells are the grid's own, so the rows the grid inserts, appends and removes are the model's
// at once.
class TStructureDlg::GridCells : public TStructureTable {
 public:
  explicit GridCells(TStringGrid& grid) : grid_(grid) {}
  int ColCount() const override { return grid_.ColCount(); }
  int RowCount() const override { return grid_.RowCount(); }
  // A grid left without a data row would give up its fixed title row.
  void SetRowCount(int count) override { grid_.SetRowCount(std::max(count, grid_.FixedRows() + 1)); }
  std::string Cell(int col, int row) const override { return grid_.Cells(col, row); }
  void SetCell(int col, int row, const std::string& text) override { grid_.SetCells(col, row, text); }

 private:
  TStringGrid& grid_;
};

// --- Building ------------------------------------------------------------------------------------------

TStructureDlg::TStructureDlg(TComponent* owner) : TForm(owner) {
  Name = "StructureDlg";
  SetCaption(NewStructureCaption);
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(620);
  SetHeight(440);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  // The registry file gives the working folder the save dialog opens in.
  registry_ = new components::regfiles::TRegFile(this);
  UseUtilityKey(*registry_);

  Notebook = new TPageControl(*this);
  Notebook->SetBounds(8, 8, 604, 386);
  BuildStructurePage();
  BuildKeysPage();
  Notebook->SetActivePage(FieldsSheet);

  OKBtn = Button(*this, "&Save", 456, 404, 75, kSaveContext);
  OKBtn->ModalResult = mrOk;
  OKBtn->SetDefault(true);
  // Save stays disabled until Changed finds the model modified.
  OKBtn->SetEnabled(false);
  CancelBtn = Button(*this, "&Cancel", 537, 404, 75, kCancelContext);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetCancel(true);

  SaveDialog = new TSaveDialog(this);
  SaveDialog->Title = SaveNewDataFileTitle;
  SaveDialog->DefaultExt = "DAT";
  SaveDialog->FileName = NewDataFileName;
  SaveDialog->Filter = "KAVRIN Data Files (*.DAT)|*.DAT";
  // The overwrite prompt lets an existing name be chosen; CreateDataFile then replaces that table
  // only once the new one is made.
  SaveDialog->Options = {TOpenOption::ofOverwritePrompt, TOpenOption::ofHideReadOnly, TOpenOption::ofNoReadOnlyReturn};

  // The grids were made by BuildStructurePage and BuildKeysPage above, so the cell adapters can
  // wrap them here.
  dataFile_ = std::make_unique<engine::TDataFile>(this);
  site_ = std::make_unique<Site>(*this);
  fieldCells_ = std::make_unique<GridCells>(*FieldsGrid);
  keyCells_ = std::make_unique<GridCells>(*KeysGrid);
  // The grids take their columns before the model fills them.
  WireFieldsGrid();
  WireKeysGrid();
  // The model takes the site and both cell tables, so it comes after all three exist.
  model_ = std::make_unique<TStructureModel>(*site_, *fieldCells_, *keyCells_);

  Notebook->OnChanging = [this](TComponent* s, bool& allow) { NotebookChanging(s, allow); };
  DescriptionEdit->OnChange = [this](TComponent*) {
    // While ShowControls writes the model's values into the controls, their change events must not
    // feed them back or mark the structure modified.
    if (showing_) return;
    model_->SetDescription(DescriptionEdit->Text());
    Changed();
  };
  EncryptedCheckBox->OnClick = [this](TComponent*) {
    if (showing_) return;
    model_->SetEncrypted(EncryptedCheckBox->Checked());
    // Encryption decides whether the password can be written, so the password edit is redrawn from
    // the model.
    ShowPassword();
    Changed();
  };
  PasswordEdit->OnChange = [this](TComponent*) {
    if (showing_) return;
    model_->SetPassword(PasswordEdit->Text());
    Changed();
  };
  PrimaryKeyDescendCheckBox->OnClick = [this](TComponent*) {
    if (showing_) return;
    model_->SetPrimaryDescending(PrimaryKeyDescendCheckBox->Checked());
    Changed();
  };
  PrimaryKeyCaseCheckBox->OnClick = [this](TComponent*) {
    if (showing_) return;
    model_->SetPrimaryCaseInsensitive(PrimaryKeyCaseCheckBox->Checked());
    Changed();
  };
  BlobBlockSizeEdit->OnChange = [this](TComponent*) {
    if (showing_) return;
    model_->SetBlobBlockSize(BlobBlockSizeEdit->Text());
    Changed();
  };
  // A key the model refuses is set to 0, which drops it.
  BlobBlockSizeEdit->OnKeyPress = [](TComponent*, char& key) {
    if (!TStructureModel::BlobBlockSizeAcceptsKey(key)) key = 0;
  };
  FieldDetailsButton->OnClick = [this](TComponent* s) { FieldDetailsButtonClick(s); };
  SecondaryKeyDetailsButton->OnClick = [this](TComponent* s) { SecondaryKeyDetailsButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };

  // The dialog opens on an empty new structure until LoadStructure is called.
  NewStructure();
}

TStructureDlg::~TStructureDlg() = default;

void TStructureDlg::BuildStructurePage() {
  FieldsSheet = new TTabSheet(*Notebook);
  FieldsSheet->SetCaption("&Structure");

  TPanel* top = Band(*FieldsSheet, TAlign::alTop, 68);
  DescriptionLabel = CaptionLabel(*top, "Description", 8, 10, kDescriptionContext);
  DescriptionEdit = Edit(*top, 80, 6, 270, kDescriptionContext);
  // The edit stops typing at the model's description limit.
  DescriptionEdit->SetMaxLength(DescriptionLimit);
  DescriptionLabel->FocusControl = DescriptionEdit;
  EncryptedCheckBox = CheckBox(*top, "Encrypted", 8, 38, 80, kEncryptedContext);
  PasswordLabel = CaptionLabel(*top, "Password", 100, 40, kPasswordContext);
  PasswordEdit = Edit(*top, 160, 36, 190, kPasswordContext);
  PasswordEdit->SetMaxLength(PasswordLimit);
  // The password is shown only as asterisks.
  PasswordEdit->SetPasswordChar('*');
  PasswordLabel->FocusControl = PasswordEdit;
  PrimaryKeyGroupBox = new TGroupBox(*top);
  PrimaryKeyGroupBox->SetBounds(368, 2, 190, 60);
  PrimaryKeyGroupBox->SetCaption("Primary Index Options");
  PrimaryKeyGroupBox->Tag = kPrimaryOptionsContext;
  PrimaryKeyDescendCheckBox = CheckBox(*PrimaryKeyGroupBox, "Descending", 10, 18, 170, kPrimaryOptionsContext);
  PrimaryKeyCaseCheckBox = CheckBox(*PrimaryKeyGroupBox, "Case-Insensitive", 10, 37, 170, kPrimaryOptionsContext);

  FieldsGrid = new TStructureGrid(*FieldsSheet);
  FieldsGrid->SetAlign(TAlign::alClient);
  FieldsGrid->Tag = kFieldsGridContext;

  TPanel* bottom = Band(*FieldsSheet, TAlign::alBottom, 36);
  TotalFieldsLabel = CaptionLabel(*bottom, "# of Fields", 6, 11, kTotalFieldsContext);
  TotalFieldsEdit = TotalEdit(*bottom, 72, 7, 44, kTotalFieldsContext);
  RecordSizeLabel = CaptionLabel(*bottom, "Total Record Size", 126, 11, kRecordSizeContext);
  RecordSizeEdit = TotalEdit(*bottom, 228, 7, 56, kRecordSizeContext);
  BlobBlockSizeLabel = CaptionLabel(*bottom, "BLOB Block Size", 294, 11, kBlobBlockSizeContext);
  BlobBlockSizeEdit = Edit(*bottom, 392, 7, 60, kBlobBlockSizeContext);
  BlobBlockSizeLabel->FocusControl = BlobBlockSizeEdit;
  FieldDetailsButton = Button(*bottom, "&Details...", 496, 5, 90, kFieldDetailsContext);
}

void TStructureDlg::BuildKeysPage() {
  KeysSheet = new TTabSheet(*Notebook);
  KeysSheet->SetCaption("Secondary &Indexes");

  KeysGrid = new TStructureGrid(*KeysSheet);
  KeysGrid->SetAlign(TAlign::alClient);
  KeysGrid->Tag = kKeysGridContext;

  TPanel* bottom = Band(*KeysSheet, TAlign::alBottom, 36);
  TotalKeysLabel = CaptionLabel(*bottom, "# of Secondary Indexes", 6, 11, kTotalKeysContext);
  TotalKeysEdit = TotalEdit(*bottom, 150, 7, 44, kTotalKeysContext);
  SecondaryKeyDetailsButton = Button(*bottom, "&Details...", 496, 5, 90, kKeyDetailsContext);
}

void TStructureDlg::WireFieldsGrid() {
  TStructureGrid& grid = *FieldsGrid;
  grid.SetColCount(FieldsGridColumnCount);
  // One title row and one empty data row, the least the grid keeps.
  grid.SetRowCount(2);
  grid.SetFixedRows(1);
  grid.SetFixedCols(1);
  grid.SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                   TGridOption::goHorzLine, TGridOption::goEditing});
  grid.SetScrollBars(TGridScrollBars::ssVertical);
  grid.SetMaxRows(StructureFieldsMaxRows);
  // Columns from StructureFieldsFirstUntabbedColumn on are passed over by Tab.
  for (int col = StructureFieldsFirstUntabbedColumn; col < FieldsGridColumnCount; ++col) grid.SetTabStops(col, false);
  // The field number column gets a fixed width, since it has no count of characters to fit.
  grid.SetColWidths(fcFieldNumber, kFieldNumberColumnWidth);
  grid.SetColumnsToFit(StructureFieldsFittedColumns);
  KeepStructureColumnsFitted(grid, StructureFieldsColumns, StructureFieldsFittedColumns);

  grid.OnNewRow = [this](int row) {
    model_->FieldsGridNewRow(row);
    Changed();
  };
  grid.OnGetRowIsEmpty = [this](int row, bool& empty) { empty = model_->FieldRowIsEmpty(row); };
  // A row that fails keeps the cursor; either way Changed refreshes Save and the totals.
  grid.OnRowExit = [this](int row, bool& canExit) {
    canExit = FieldsGridRowExit(*model_, row);
    Changed();
  };
  grid.OnCanDeleteRow = [this](int row, bool& canDelete) {
    canDelete = model_->CanDeleteFieldRow(row);
    Changed();
  };
  // The grid's own answer stands unless the model also allows editing this column on the current
  // row.
  grid.OnCanEditShow = [this](int col, bool& canShow) {
    canShow = canShow && model_->FieldCellEditable(col, FieldsGrid->Row());
  };
  grid.OnGetEditLimit = [](int col, int& limit) { limit = TStructureModel::FieldEditLimit(col); };
  grid.OnCanEditAcceptKey = [](int col, char key, bool& canAccept) {
    canAccept = canAccept && TStructureModel::FieldEditAcceptsKey(col, key);
  };
  // A key the model takes, picking a type or setting Yes or No, is kept from the grid so it does
  // not also open the editor with it.
  grid.OnCanGridAcceptKey = [this](int col, Word key, TShiftState shift, bool& canAccept) {
    const std::uint16_t cellKey = CellKeyOf(key);
    if (cellKey != 0 && model_->FieldsGridKey(col, FieldsGrid->Row(), cellKey, ModifiersOf(shift))) {
      canAccept = false;
      Changed();
    }
  };
  // Any typed text marks the structure modified.
  grid.OnSetEditText = [this](TComponent*, int, int, const std::string&) {
    model_->MarkModified();
    Changed();
  };
  grid.OnGetTextAlignment = [](int col, TAlignment& alignment) {
    alignment = GridAlignment(AlignmentOf(StructureFieldsColumns, col));
  };
  grid.OnDrawDataCell = [this](int col, int, const TRect& rect, const std::string& text, TGridDrawState, TAlignment,
                               bool& drawn) {
    // Drawing also refreshes the totals, which write their edits only when the text differs, so
    // repeated drawing costs little.
    DrawCheckMarkCell(*FieldsGrid, StructureFieldsColumns, col, rect, text, drawn);
    UpdateFieldTotals();
  };
  // Moving a row changes the row order, so the model renumbers its rows.
  grid.OnRowMoved = [this](TComponent*, int, int) { model_->RenumberFieldRows(); };
  grid.OnRowCountChanged = [this] { UpdateFieldTotals(); };
  grid.OnKeyHandled = [this] { Changed(); };
  grid.OnMouseDown = [this](TComponent* s, TMouseButton button, TShiftState shift, int x, int y) {
    FieldsGridMouseDown(s, button, shift, x, y);
  };
  grid.OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    FieldsGridDragOver(s, source, x, y, state, accept);
  };
  grid.OnDragDrop = [this](TComponent* s, TControl* source, int x, int y) { FieldsGridDragDrop(s, source, x, y); };
}

void TStructureDlg::WireKeysGrid() {
  TStructureGrid& grid = *KeysGrid;
  grid.SetColCount(StructureKeysColumnCount);
  grid.SetRowCount(2);
  grid.SetFixedRows(1);
  // The keys grid has no fixed column; its first column can be edited.
  grid.SetFixedCols(0);
  grid.SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                   TGridOption::goHorzLine, TGridOption::goEditing});
  // The columns fill the width; nothing lies beyond them to scroll to.
  grid.SetScrollBars(TGridScrollBars::ssVertical);
  grid.SetMaxRows(StructureKeysMaxRows);
  // The key field list travels with its row in a column no one sees or reaches.
  grid.SetTabStops(KeysListColumn, false);
  // Width 0 together with no tab stop keeps the key field list out of sight and out of reach.
  grid.SetColWidths(KeysListColumn, 0);
  grid.SetColumnsToFit(StructureKeysFittedColumns);
  KeepStructureColumnsFitted(grid, KeysGridColumns, StructureKeysFittedColumns);

  grid.OnNewRow = [this](int row) {
    model_->KeysGridNewRow(row);
    Changed();
  };
  grid.OnGetRowIsEmpty = [this](int row, bool& empty) { empty = model_->KeyRowIsEmpty(row); };
  grid.OnRowExit = [this](int row, bool& canExit) {
    canExit = KeysGridRowExit(*model_, row);
    Changed();
  };
  grid.OnCanDeleteRow = [this](int row, bool& canDelete) {
    canDelete = model_->CanDeleteKeyRow(row);
    Changed();
  };
  // Whether a key cell can be edited depends on its column only, not on its row.
  grid.OnCanEditShow = [this](int col, bool& canShow) { canShow = canShow && model_->KeyCellEditable(col); };
  grid.OnGetEditLimit = [](int col, int& limit) { limit = TStructureModel::KeyEditLimit(col); };
  // As for the fields grid, a key the model uses for the current row does not reach the grid.
  grid.OnCanGridAcceptKey = [this](int col, Word key, TShiftState shift, bool& canAccept) {
    const std::uint16_t cellKey = CellKeyOf(key);
    if (cellKey != 0 && model_->KeysGridKey(col, KeysGrid->Row(), cellKey, ModifiersOf(shift))) {
      canAccept = false;
      Changed();
    }
  };
  grid.OnSetEditText = [this](TComponent*, int, int, const std::string&) {
    model_->MarkModified();
    Changed();
  };
  grid.OnGetTextAlignment = [](int col, TAlignment& alignment) {
    alignment = GridAlignment(AlignmentOf(KeysGridColumns, col));
  };
  grid.OnDrawDataCell = [this](int col, int, const TRect& rect, const std::string& text, TGridDrawState, TAlignment,
                               bool& drawn) {
    DrawCheckMarkCell(*KeysGrid, KeysGridColumns, col, rect, text, drawn);
    UpdateIndexTotals();
  };
  grid.OnRowCountChanged = [this] { UpdateIndexTotals(); };
  grid.OnKeyHandled = [this] { Changed(); };
  grid.OnMouseDown = [this](TComponent* s, TMouseButton button, TShiftState shift, int x, int y) {
    KeysGridMouseDown(s, button, shift, x, y);
  };
}

// --- State -----------------------------------------------------------------------------------------------

void TStructureDlg::ShowPassword() {
  // The caller's guard is restored rather than cleared: ShowPassword runs both from ShowControls
  // and from the Encrypted click.
  const bool was = showing_;
  showing_ = true;
  PasswordEdit->SetText(model_->Password());
  // The edit is writable only when the model says the password can be written.
  TFieldDetailsDlg::SetEditWritable(*PasswordEdit, model_->PasswordWritable());
  showing_ = was;
}

void TStructureDlg::ShowControls() {
  showing_ = true;
  DescriptionEdit->SetText(model_->Description());
  EncryptedCheckBox->SetChecked(model_->Encrypted());
  BlobBlockSizeEdit->SetText(model_->BlobBlockSize());
  PrimaryKeyDescendCheckBox->SetChecked(model_->PrimaryDescending());
  PrimaryKeyCaseCheckBox->SetChecked(model_->PrimaryCaseInsensitive());
  // Cleared before ShowPassword, which sets and restores the guard itself.
  showing_ = false;
  ShowPassword();
  // The caption comes from the model, not from any single control.
  SetCaption(model_->Caption());
}

void TStructureDlg::ResetCurrentCells() {
  // The fixed rows and columns are set again and the cursor goes to the first data row's name
  // column, as for a fresh structure.
  FieldsGrid->SetFixedRows(1);
  FieldsGrid->SetFixedCols(1);
  FieldsGrid->SetTopRow(1);
  FieldsGrid->SetRow(1);
  FieldsGrid->SetCol(fcName);
  KeysGrid->SetFixedRows(1);
  KeysGrid->SetFixedCols(0);
  KeysGrid->SetTopRow(1);
  KeysGrid->SetRow(1);
  KeysGrid->SetCol(kcName);
}

void TStructureDlg::Changed() {
  // Save is enabled only while the model reports a modified structure.
  OKBtn->SetEnabled(model_->StructureModified());
  UpdateFieldTotals();
  UpdateIndexTotals();
}

void TStructureDlg::UpdateFieldTotals() {
  const std::string count = model_->FieldCountText();
  const std::string size = model_->RecordSizeText();
  // The edits are rewritten only on a change, since this runs on every cell the fields grid draws.
  if (TotalFieldsEdit->Text() != count) TotalFieldsEdit->SetText(count);
  if (RecordSizeEdit->Text() != size) RecordSizeEdit->SetText(size);
}

void TStructureDlg::UpdateIndexTotals() {
  const std::string count = model_->IndexCountText();
  if (TotalKeysEdit->Text() != count) TotalKeysEdit->SetText(count);
}

void TStructureDlg::NewStructure() {
  // The model is reset before the cursor, controls and Save state are taken from it.
  model_->NewStructure();
  ResetCurrentCells();
  ShowControls();
  Changed();
}

void TStructureDlg::LoadStructure(const std::string& fileName) {
  // The session's password handler is passed on for an encrypted file; whatever the load raises
  // leaves before the controls are redrawn.
  model_->LoadStructureFile(*dataFile_, fileName, Session().PasswordHandler());
  ResetCurrentCells();
  ShowControls();
  Changed();
}

// --- Events ----------------------------------------------------------------------------------------------

void TStructureDlg::FormShow(TComponent*) {
  // The columns are fitted again once the dialog is shown, against its client width at that point.
  FitStructureColumns(*FieldsGrid, StructureFieldsColumns, StructureFieldsFittedColumns);
  FitStructureColumns(*KeysGrid, KeysGridColumns, StructureKeysFittedColumns);
  // Each showing starts with Save disabled, whatever Changed set before.
  OKBtn->SetEnabled(false);
  Notebook->SetActivePage(FieldsSheet);
  // The fields grid has the focus on the structure page whenever the dialog is shown.
  SetActiveControl(FieldsGrid);
}

void TStructureDlg::NotebookChanging(TComponent*, bool& allowChange) {
  // Only the grid on the page being left is validated; a failing row keeps that page.
  TStructureGrid* leaving = Notebook->ActivePage() == KeysSheet ? KeysGrid : FieldsGrid;
  allowChange = leaving->ValidateGrid();
  Changed();
}

void TStructureDlg::FieldDetailsButtonClick(TComponent*) {
  // Without a details dialog the button does nothing.
  if (!FieldDetailsDlg) return;
  const int row = FieldsGrid->Row();
  const std::optional<TFieldDetailsTexts> texts = EditFieldDetails(
      *FieldDetailsDlg, model_->FieldCell(fcName, row), model_->FieldCell(fcType, row), model_->FieldDetails(row));
  // No texts means the details dialog was cancelled, and the model is left as it was.
  if (!texts) return;
  model_->SetFieldDetails(row, *texts);
  Changed();
}

void TStructureDlg::SecondaryKeyDetailsButtonClick(TComponent*) {
  // Nothing happens without a key fields dialog, or when the model will not show the index
  // details.
  if (!KeyFieldsDlg || !model_->CanShowIndexDetails()) return;
  const int row = KeysGrid->Row();
  std::vector<TKeyField> fields;
  // The choice offers every field row, by name and field number, in row order.
  for (int fieldRow = 1; fieldRow <= model_->FieldRowCount(); ++fieldRow) {
    fields.push_back({model_->FieldCell(fcName, fieldRow), model_->FieldNumberOfRow(fieldRow)});
  }
  const std::optional<std::vector<TKeyField>> chosen = ChooseKeyFields(
      *KeyFieldsDlg, model_->KeyCell(kcName, row), fields, model_->IndexFields(row).value_or(std::vector<TKeyField>()));
  if (!chosen) return;
  // Focus goes back to the keys grid before the model takes the new list.
  KeysGrid->SetFocus();
  model_->SetIndexFields(row, *chosen);
  Changed();
}

void TStructureDlg::FieldsGridMouseDown(TComponent*, TMouseButton button, TShiftState shift, int x, int y) {
  if (button != TMouseButton::mbLeft) return;
  int col = -1;
  int row = -1;
  FieldsGrid->MouseToCell(x, y, col, row);
  // Double clicks on the type, required and primary index cells go to the model; other clicks may
  // start a drag.
  if (shift.Double && (col == fcType || col == fcRequired || col == fcPrimaryIndex)) {
    // The first click made the cell current; a refused move leaves it alone.
    if (col == FieldsGrid->Col() && row == FieldsGrid->Row() && model_->FieldsGridDoubleClick(col, row)) Changed();
    return;
  }
  if (model_->CanStartFieldDrag(col, row)) {
    // The row being dragged is kept for the drag-over and drop handlers.
    dragRow_ = row;
    FieldsGrid->BeginDrag(false);
  }
}

void TStructureDlg::FieldsGridDragOver(TComponent*, TControl* source, int x, int y, TDragState, bool& accept) {
  accept = false;
  if (source != FieldsGrid) return;
  int col = -1;
  int row = -1;
  FieldsGrid->MouseToCell(x, y, col, row);
  const int top = FieldsGrid->TopRow();
  const int lastVisible = top + FieldsGrid->VisibleRowCount() - 1;
  // Over the title row the grid scrolls up one row while rows lie hidden above; at or past the
  // last visible row it scrolls down one while rows lie below. Example: top row 5 with 10 visible
  // rows gives a last visible row of 14, and with 20 rows the top becomes 6.
  if (row >= 0 && row < FieldsGrid->FixedRows() && top > FieldsGrid->FixedRows()) {
    FieldsGrid->SetTopRow(top - 1);
  } else if (row >= lastVisible && lastVisible < FieldsGrid->RowCount() - 1) {
    FieldsGrid->SetTopRow(top + 1);
  }
  // Whether the drop is allowed is the model's decision, made from the target cell and the dragged
  // row.
  accept = model_->CanDropField(col, row, dragRow_);
}

void TStructureDlg::FieldsGridDragDrop(TComponent*, TControl* source, int x, int y) {
  if (source != FieldsGrid) return;
  int col = -1;
  int row = -1;
  FieldsGrid->MouseToCell(x, y, col, row);
  // The drop is checked again, since the pointer may have moved after the last drag-over.
  if (!model_->CanDropField(col, row, dragRow_)) return;
  model_->DropField(dragRow_, row);
  Changed();
}

void TStructureDlg::KeysGridMouseDown(TComponent*, TMouseButton button, TShiftState shift, int x, int y) {
  // Only left double clicks count on the keys grid.
  if (button != TMouseButton::mbLeft || !shift.Double) return;
  int col = -1;
  int row = -1;
  KeysGrid->MouseToCell(x, y, col, row);
  // The cell must already be current, as on the fields grid, before the model acts on the double
  // click.
  if (col == KeysGrid->Col() && row == KeysGrid->Row() && model_->KeysGridDoubleClick(col, row)) Changed();
}

// --- Closing: create and restructure ---------------------------------------------------------------------

void TStructureDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // A row that fails either grid's checks keeps the dialog open before any decision is taken.
  if (!FieldsGrid->ValidateGrid() || !KeysGrid->ValidateGrid()) {
    canClose = false;
    Changed();
    return;
  }
  // A ModalResult of mrOk means the Save button closed the dialog.
  const TCloseDecision decision = DecideClose(*model_, ModalResult() == mrOk);
  Changed();
  // Close leaves canClose as it came in.
  if (decision == TCloseDecision::Close) return;
  // Until the engine is done, and whenever it raises.
  canClose = false;
  if (decision == TCloseDecision::StayOpen) return;
  // A new structure is saved as a new file, a loaded one restructured; anything either raises
  // leaves with canClose already false.
  canClose = model_->IsNewStructure() ? SaveNewDataFile() : RestructureDataFile();
}

bool TStructureDlg::SaveNewDataFile() {
  SaveDialog->FileName = NewDataFileName;
  SaveDialog->InitialDir = WorkingFolder(*registry_);
  // Cancelling the save dialog keeps the editor open with nothing written.
  if (!SaveDialog->Execute()) return false;
  // The definitions are built before any file is touched, so a text Windows-1252 cannot hold stops
  // the save with no file made.
  const TStructureDefinitions definitions = BuildDefinitions(*model_);
  CreateDataFile(*dataFile_, SaveDialog->FileName, definitions);
  return true;
}

bool TStructureDlg::RestructureDataFile() {
  // Built before the run begins, so a conversion failure raises before OnRestructureBegin is
  // called.
  const TStructureDefinitions definitions = BuildDefinitions(*model_);
  // Whatever happens, the main window's busy state ends and the events let go of this dialog.
  struct TRestructureRun {
    TStructureDlg& dialog;
    // If OnRestructureBegin raises, End is called here, since the destructor of an object whose
    // construction failed never runs.
    explicit TRestructureRun(TStructureDlg& d) : dialog(d) {
      if (!dialog.OnRestructureBegin) return;
      try {
        dialog.OnRestructureBegin(dialog.dataFile_->FileName());
      } catch (...) {
        End();
        throw;
      }
    }
    ~TRestructureRun() {
      // The callbacks are detached on every way out, so the data file does not call back into the
      // dialog after the run.
      dialog.dataFile_->OnRestructureProgress = nullptr;
      dialog.dataFile_->OnDataLost = nullptr;
      End();
    }
    void End() {
      if (dialog.OnRestructureEnd) Guarded(&dialog, [this] { dialog.OnRestructureEnd(); });
    }
    TRestructureRun(const TRestructureRun&) = delete;
    TRestructureRun& operator=(const TRestructureRun&) = delete;
  } run(*this);
  // Reset for each run; a Cancel answer to the data-loss question clears it.
  restructureOK_ = true;
  dataFile_->OnRestructureProgress = [this](void* sender, std::int32_t current, std::int32_t percent) {
    RestructureDataFileProgress(sender, current, percent);
  };
  dataFile_->OnDataLost = [this](void* sender, engine::TDataLossCause cause, bool& continueRestructure,
                                 bool& stopAsking) {
    RestructureDataLost(sender, cause, continueRestructure, stopAsking);
  };
  dataFile_->SetExclusive(true);
  dataFile_->SetReadOnly(false);
  dataFile_->RestructureTable(definitions.Encrypted, definitions.Password, definitions.Indexes, definitions.Fields,
                              definitions.BlobBlockSize, definitions.Description);
  // A restructure that ran through but met Cancel still keeps the editor open.
  return restructureOK_;
}

void TStructureDlg::RestructureDataFileProgress(void*, std::int32_t currentRecord, std::int32_t percentDone) {
  if (!ProgressDlg) return;
  ProgressDlg->RecordLabel->SetCaption(std::to_string(currentRecord));
  // A stepped gauge always repaints; otherwise the repaint waits.
  const bool stepped = ProgressDlg->ProgressGauge->Position() != percentDone;
  ProgressDlg->ProgressGauge->SetPosition(percentDone);
  // A repaint costs far more than the copy of a record: the window is repainted at each step of the
  // gauge and otherwise at most ten times a second, so the record number still runs on a slow table.
  const auto now = std::chrono::steady_clock::now();
  // Example: a call 40 ms after the last repaint with an unchanged percentage only updates the
  // label's caption, without a repaint.
  if (!stepped && now - progressPainted_ < std::chrono::milliseconds(100)) return;
  progressPainted_ = now;
  ProgressDlg->RecordLabel->Repaint();
  ProgressDlg->ProgressGauge->Repaint();
}

void TStructureDlg::RestructureDataLost(void*, engine::TDataLossCause cause, bool& continueRestructure,
                                        bool& stopAsking) {
  // The answer is handled by the shared routine, which may clear restructureOK_.
  utility::RestructureDataLost(*site_, cause, continueRestructure, stopAsking, restructureOK_);
}

}  // namespace kavrin::utility
