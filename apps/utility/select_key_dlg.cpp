/*
 * Builds the index order dialog in code and runs it for one table. ChooseOrder points table_ at
 * the table, reads its index order, fills the grid through FillKeys and shows the dialog modally;
 * table_ goes back to null when ChooseOrder returns. Moving to another grid row calls ShowDetails,
 * which copies the hidden columns of that row into the read-only details controls. Select, or a
 * double click, sets the table's index from the current row through IndexNameOfRow and closes with
 * mrOk.
 */
#include "apps/utility/select_key_dlg.h"

#include "apps/utility/utility_routines.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;
using components::editgrid::TEditStringGrid;
using components::rdonckbx::TReadOnlyCheckBox;

namespace {

// A check box in the details group at left 8, 160 by 17, read-only so it shows a detail the user
// cannot change.
TReadOnlyCheckBox* DetailCheckBox(TWinControl& parent, const char* caption, int top) {
  auto* box = new TReadOnlyCheckBox(parent);
  box->SetBounds(8, top, 160, 17);
  box->SetCaption(caption);
  box->SetReadOnly(true);
  box->Tag = 124;
  return box;
}

// An empty cell shows unchecked without going to YesNoToBool; any other text is read by
// YesNoToBool as it stands.
bool ShowsYes(const std::string& text) { return !text.empty() && YesNoToBool(text); }

}  // namespace

TSelectKeyDlg::TSelectKeyDlg(TComponent* owner) : TForm(owner) {
  Name = "SelectKeyDlg";
  SetCaption("Select index order");
  SetWidth(432);
  SetHeight(262);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  KeysGroupBox = new TGroupBox(*this);
  KeysGroupBox->SetBounds(8, 8, 225, 245);
  KeysGroupBox->SetCaption("Available Indexes");
  KeysGrid = new TEditStringGrid(*KeysGroupBox);
  KeysGrid->SetBounds(8, 18, 209, 219);
  KeysGrid->Tag = 123;
  KeysGrid->SetColCount(ocColumnCount);
  // The fixed header row and one data row, so the grid has a data row before FillKeys runs.
  KeysGrid->SetRowCount(2);
  KeysGrid->SetFixedCols(0);
  KeysGrid->SetFixedRows(1);
  KeysGrid->SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                        TGridOption::goHorzLine, TGridOption::goRowSelect});
  KeysGrid->SetScrollBars(TGridScrollBars::ssVertical);
  // The name fills the grid; the other columns only carry the details.
  for (int c = ocFields; c < ocColumnCount; ++c) KeysGrid->SetColWidths(c, 0);
  KeysGrid->SetColumnsToFit(1);
  KeysGrid->SetFitColumns(true);
  KeysGrid->SetCells(ocName, 0, "Index Name");
  // No row can be deleted and no cell editor is shown: the grid is only a list to choose from.
  KeysGrid->OnCanDeleteRow = [](int, bool& canDelete) { canDelete = false; };
  KeysGrid->OnCanEditShow = [](int, bool& canShow) { canShow = false; };
  KeysGrid->OnRowEnter = [this](int row, bool&) { KeysGridRowEnter(row); };
  // A grid without editing moves without asking its row events: a new current row shows its details too.
  KeysGrid->OnSelectCell = [this](TComponent*, int, int row, bool&) {
    // The new row is compared with the current one, so a click on another column of the same row
    // does not refresh the details.
    if (row != KeysGrid->Row()) KeysGridRowEnter(row);
  };
  // A double click on an index acts as Select.
  KeysGrid->OnDblClick = [this](TComponent* s) { OKBtnClick(s); };

  DetailsGroupBox = new TGroupBox(*this);
  DetailsGroupBox->SetBounds(241, 8, 183, 129);
  DetailsGroupBox->SetCaption("Index Details");
  DetailsGroupBox->Tag = 124;
  FieldsLabel = new TLabel(*DetailsGroupBox);
  FieldsLabel->SetLeft(8);
  FieldsLabel->SetTop(20);
  FieldsLabel->SetCaption("Fields");
  KeyFieldsEdit = new TEdit(*DetailsGroupBox);
  KeyFieldsEdit->SetBounds(8, 36, 167, 21);
  KeyFieldsEdit->SetReadOnly(true);
  KeyFieldsEdit->SetColor(clSilver);
  KeyFieldsEdit->Tag = 124;
  DescendingCheckBox = DetailCheckBox(*DetailsGroupBox, "Descending", 64);
  CaseInsensitiveCheckBox = DetailCheckBox(*DetailsGroupBox, "Case-Insensitive", 84);
  UniqueCheckBox = DetailCheckBox(*DetailsGroupBox, "Unique", 104);

  OKBtn = new TButton(*this);
  OKBtn->SetBounds(268, 228, 75, 25);
  OKBtn->SetCaption("&Select");
  OKBtn->SetDefault(true);
  OKBtn->Tag = 125;
  OKBtn->OnClick = [this](TComponent* s) { OKBtnClick(s); };
  CancelBtn = new TButton(*this);
  CancelBtn->SetBounds(349, 228, 75, 25);
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->SetCancel(true);
  // Cancel ends the modal run with mrCancel and leaves the table's index unchanged.
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->Tag = 126;

  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TSelectKeyDlg::ChooseOrder(dataset::TKAVRINTable& table) {
  // Its destructor sets table_ back to null when ChooseOrder leaves, on a normal return or an
  // exception from ShowModal, so OKBtnClick outside a run finds no table.
  struct TForget {
    dataset::TKAVRINTable*& table;
    ~TForget() { table = nullptr; }
  } forget{table_};
  table_ = &table;
  FillKeys(ReadIndexOrder(table));
  ShowModal();
}

void TSelectKeyDlg::FillKeys(const TIndexOrder& order) {
  order_ = order;
  const int rows = static_cast<int>(order.Rows.size());
  // At least one data row below the header: 3 indexes give 4 rows, an empty order gives 2 with one
  // empty data row.
  KeysGrid->SetRowCount(std::max(rows, 1) + 1);
  KeysGrid->SetCells(ocName, 0, "Index Name");
  for (int r = 0; r < rows; ++r) {
    const TIndexOrderRow& row = order.Rows[static_cast<std::size_t>(r)];
    const std::string cells[ocColumnCount] = {row.Name, row.Fields, row.Descending, row.CaseInsensitive, row.Unique};
    for (int c = 0; c < ocColumnCount; ++c) KeysGrid->SetCells(c, r + 1, cells[c]);
  }
  KeysGrid->SetCol(ocName);
  // Selected is 0-based and row 0 is the header, so Selected 0 makes row 1 current.
  KeysGrid->SetRow(order.Selected + 1);
  // The details of the row just made current are shown directly.
  ShowDetails(KeysGrid->Row());
}

void TSelectKeyDlg::ShowDetails(int row) {
  KeyFieldsEdit->SetText(KeysGrid->Cells(ocFields, row));
  DescendingCheckBox->SetChecked(ShowsYes(KeysGrid->Cells(ocDescending, row)));
  CaseInsensitiveCheckBox->SetChecked(ShowsYes(KeysGrid->Cells(ocCaseInsensitive, row)));
  UniqueCheckBox->SetChecked(ShowsYes(KeysGrid->Cells(ocUnique, row)));
}

void TSelectKeyDlg::KeysGridRowEnter(int row) { ShowDetails(row); }

void TSelectKeyDlg::OKBtnClick(TComponent*) {
  // Without a table for the run the click neither changes an index nor closes the dialog.
  if (!table_) return;
  // Row() - 1 turns the grid row back into the 0-based row of order_; with an empty order the one
  // empty data row gives 0.
  table_->SetIndexName(IndexNameOfRow(order_, KeysGrid->Row() - 1));
  SetModalResult(mrOk);
}

void TSelectKeyDlg::FormShow(TComponent*) {
  KeysGrid->SetTabStops(ocFields, false);
  KeysGrid->SetFocus();
}

}  // namespace kavrin::utility
