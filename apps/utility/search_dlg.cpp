/*
 * Provides shared builders for key-value dialogs: a two-column grid of key field names and
 * editable values, a group box around it, and plain and Cancel buttons. Helpers fill the grid from
 * a list of key field names, read it back as TKeyValue pairs, and place the cursor on a value
 * cell. TSearchDlg uses them as follows. SearchTable holds the table for one modal run, and
 * Prepare refills the grid unless the remembered values match the table's index, table name and
 * key fields. OKBtnClick runs SearchKeyValues; it either refuses with a message and focuses the
 * offending row, or remembers the values and closes with mrOk.
 */
#include "apps/utility/search_dlg.h"

#include <algorithm>

#include "classlib/widgets/dialogs.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;
using components::editgrid::TEditStringGrid;

TEditStringGrid* NewKeyValueGrid(TWinControl& parent, int helpContext) {
  auto* grid = new TEditStringGrid(parent);
  // Tag carries the help context passed in.
  grid->Tag = helpContext;
  grid->SetColCount(2);
  grid->SetRowCount(2);
  grid->SetFixedCols(0);
  grid->SetFixedRows(1);
  grid->SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                    TGridOption::goHorzLine, TGridOption::goEditing, TGridOption::goTabs, TGridOption::goColSizing});
  grid->SetScrollBars(TGridScrollBars::ssVertical);
  grid->SetCells(kcKeyField, 0, "Key Field");
  grid->SetCells(kcValue, 0, "Value");
  // The names are the grid's labels: never edited, and the rows are the key's.
  grid->OnCanEditShow = [](int col, bool& canShow) { canShow = canShow && col != kcKeyField; };
  // Rows are never deleted, because each row belongs to one key field.
  grid->OnCanDeleteRow = [](int, bool& canDelete) { canDelete = false; };
  return grid;
}

TEditStringGrid* NewKeyValueGroup(TWinControl& dialog, TGroupBox*& group, const char* caption, int top, int height,
                                  int helpContext) {
  group = new TGroupBox(dialog);
  group->SetBounds(8, top, 344, height);
  group->SetCaption(caption);
  TEditStringGrid* grid = NewKeyValueGrid(*group, helpContext);
  grid->SetBounds(8, 18, 328, height - 26);
  grid->SetColWidths(kcKeyField, 120);
  grid->SetColWidths(kcValue, 170);
  return grid;
}

TButton* NewKeyDlgButton(TWinControl& dialog, const char* caption, int left, int top, int helpContext) {
  auto* button = new TButton(dialog);
  button->SetBounds(left, top, 75, 25);
  button->SetCaption(caption);
  button->Tag = helpContext;
  return button;
}

TButton* NewKeyDlgCancelButton(TWinControl& dialog, int left, int top, int helpContext) {
  TButton* button = NewKeyDlgButton(dialog, "&Cancel", left, top, helpContext);
  button->SetCancel(true);
  button->ModalResult = mrCancel;
  return button;
}

void FillKeyValueGrid(TEditStringGrid& grid, const std::vector<std::string>& keyFields) {
  grid.HideEditor();
  // The grid always has at least one data row. For example, three key fields give RowCount 4,
  // while none gives RowCount 2 with one empty name.
  const int rows = std::max<int>(static_cast<int>(keyFields.size()), 1);
  grid.SetRowCount(rows + 1);
  grid.SetCells(kcKeyField, 0, "Key Field");
  grid.SetCells(kcValue, 0, "Value");
  for (int r = 0; r < rows; ++r) {
    grid.SetCells(kcKeyField, r + 1,
                  r < static_cast<int>(keyFields.size()) ? keyFields[static_cast<std::size_t>(r)] : "");
    // Refilling also clears every value, so nothing typed for an earlier key remains.
    grid.SetCells(kcValue, r + 1, "");
  }
}

std::vector<TKeyValue> KeyValuesOf(const TEditStringGrid& grid) {
  std::vector<TKeyValue> values;
  // Starts after the fixed header row, so only the data rows become pairs, in key field order.
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) {
    values.push_back(TKeyValue{grid.Cells(kcKeyField, r), grid.Cells(kcValue, r)});
  }
  return values;
}

void MoveToFirstValue(TEditStringGrid& grid) {
  grid.HideEditor();
  grid.SetRow(grid.FixedRows());
  grid.SetCol(kcValue);
  // The names stay in view: a grid not yet shown takes itself for narrower than it is.
  grid.SetLeftCol(kcKeyField);
}

void FocusKeyValue(TEditStringGrid& grid, int row) {
  grid.SetFocus();
  // row counts from the first data row, so 0 is the first key field.
  grid.SetRow(grid.FixedRows() + row);
  grid.SetCol(kcValue);
}

TSearchDlg::TSearchDlg(TComponent* owner) : TForm(owner) {
  Name = "SearchDlg";
  SetCaption("Search for Record");
  SetWidth(360);
  SetHeight(268);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  SearchGrid = NewKeyValueGroup(*this, SearchGroupBox, "Enter the key field values to search for", 8, 161, 120);
  SearchGrid->OnKeyPress = [this](TComponent* s, char& key) { SearchGridKeyPress(s, key); };

  OptionsGroupBox = new TGroupBox(*this);
  OptionsGroupBox->SetBounds(8, 175, 344, 49);
  OptionsGroupBox->SetCaption("Search Options");
  OptionsGroupBox->Tag = 119;
  FindNearestCheckBox = new TCheckBox(*OptionsGroupBox);
  FindNearestCheckBox->SetBounds(8, 20, 320, 17);
  FindNearestCheckBox->SetCaption("Find nearest match when searching");
  FindNearestCheckBox->Tag = 119;

  OKBtn = NewKeyDlgButton(*this, "&Search", 196, 234, 121);
  OKBtn->SetDefault(true);
  OKBtn->OnClick = [this](TComponent* s) { OKBtnClick(s); };
  CancelBtn = NewKeyDlgCancelButton(*this, 277, 234, 122);

  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TSearchDlg::SearchTable(dataset::TKAVRINTable& table) {
  // held is created before Prepare and lives until ShowModal returns. Prepare and the handlers
  // reach the table through table_.
  const TTableForRun held(table_, table);
  Prepare(ActiveKeyFields(table));
  ShowModal();
}

void TSearchDlg::Prepare(const std::vector<std::string>& keyFields) {
  // Values typed earlier are kept only for the same index, table name and key fields. In every
  // other case, including when no table is held, they are forgotten and the grid starts empty.
  if (!table_ || !remembered_.Matches(table_->IndexName(), table_->TableName(), keyFields)) {
    remembered_.Forget();
    FillKeyValueGrid(*SearchGrid, keyFields);
  }
  // Runs whether or not the grid was refilled, so each run starts on the first value.
  MoveToFirstValue(*SearchGrid);
}

void TSearchDlg::OKBtnClick(TComponent*) {
  if (!table_) return;
  // The in-place editor is closed before the cells are read.
  SearchGrid->HideEditor();
  const TSearchOutcome outcome = SearchKeyValues(*table_, KeyValuesOf(*SearchGrid), FindNearestCheckBox->Checked());
  if (outcome.Refused) {
    MessageDlg(outcome.Refused->Message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    // The dialog stays open with the cursor on the row the search refused.
    FocusKeyValue(*SearchGrid, outcome.Refused->Row);
    return;
  }
  // A miss still shows its message, remembers the values and closes with mrOk.
  if (outcome.NotFound) MessageDlg(KeyNotFoundMessage, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  remembered_.Remember(*table_);
  SetModalResult(mrOk);
}

void TSearchDlg::SearchGridKeyPress(TComponent*, char& key) {
  // Setting key to 0 drops the keystroke. Whether the key is accepted depends on the key field
  // named in the cursor's row; a key that is already 0 is left alone.
  if (table_ && key != 0 && !KeyFieldAccepts(*table_, SearchGrid->Cells(kcKeyField, SearchGrid->Row()), key)) key = 0;
}

void TSearchDlg::FormShow(TComponent*) {
  // The Tab key skips the read-only name column.
  SearchGrid->SetTabStops(kcKeyField, false);
  SearchGrid->SetFocus();
}

}  // namespace kavrin::utility
