/*
 * Builds the range dialog for a table's active index: a key-value grid for the range's beginning
 * and one for its end, with Set, Clear and Cancel. RangeTable holds the table only for the modal
 * run. Prepare keeps the grids' entries while the remembered key still matches the index, the
 * table and the key fields. Set and Clear record that key, so the next run keeps the values typed.
 * Set applies the range through SetKeyRange and, when it is refused, shows the message and puts
 * focus on the refused row.
 */
#include "apps/utility/range_dlg.h"

#include "apps/utility/search_dlg.h"
#include "classlib/widgets/dialogs.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;
using components::editgrid::TEditStringGrid;

TRangeDlg::TRangeDlg(TComponent* owner) : TForm(owner) {
  Name = "RangeDlg";
  SetCaption("Set a Range");
  SetWidth(360);
  SetHeight(332);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  // Both grids are built alike, 141 high, and differ only in caption, top and help context; each
  // key filter captures its own grid, so the key field is read from the grid being edited.
  auto rangeGrid = [this](TGroupBox*& group, const char* caption, int top, int helpContext) {
    TEditStringGrid* grid = NewKeyValueGroup(*this, group, caption, top, 141, helpContext);
    grid->OnCanEditAcceptKey = [this, grid](int, char key, bool& canAccept) {
      RangeGridCanEditAcceptKey(*grid, key, canAccept);
    };
    return grid;
  };
  BegRangeGrid = rangeGrid(BegRangeGroupBox, "Enter the key field values for the beginning of the range", 8, 110);
  EndRangeGrid = rangeGrid(EndRangeGroupBox, "Enter the key field values for the end of the range", 155, 111);

  OKBtn = NewKeyDlgButton(*this, "&Set", 115, 302, 112);
  OKBtn->SetDefault(true);
  OKBtn->OnClick = [this](TComponent* s) { OKBtnClick(s); };
  ClearBtn = NewKeyDlgButton(*this, "&Clear", 196, 302, 113);
  ClearBtn->OnClick = [this](TComponent* s) { ClearBtnClick(s); };
  CancelBtn = NewKeyDlgCancelButton(*this, 277, 302, 114);

  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TRangeDlg::RangeTable(dataset::TKAVRINTable& table) {
  // Held until ShowModal returns, so table_ refers to this table for the whole modal run.
  const TTableForRun held(table_, table);
  Prepare(ActiveKeyFields(table));
  ShowModal();
}

void TRangeDlg::Prepare(const std::vector<std::string>& keyFields) {
  // With no table, or a different index, table or key field list, the old entries are dropped and
  // both grids rebuilt; otherwise the values typed before stay.
  if (!table_ || !remembered_.Matches(table_->IndexName(), table_->TableName(), keyFields)) {
    remembered_.Forget();
    FillKeyValueGrid(*BegRangeGrid, keyFields);
    FillKeyValueGrid(*EndRangeGrid, keyFields);
  }
  MoveToFirstValue(*BegRangeGrid);
  MoveToFirstValue(*EndRangeGrid);
}

void TRangeDlg::OKBtnClick(TComponent*) {
  if (!table_) return;
  // Open editors are closed before the cells are read.
  BegRangeGrid->HideEditor();
  EndRangeGrid->HideEditor();
  const TRangeOutcome outcome = SetKeyRange(*table_, KeyValuesOf(*BegRangeGrid), KeyValuesOf(*EndRangeGrid));
  if (outcome.Refused) {
    MessageDlg(outcome.Refused->Message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    // A refusal in the end values focuses the end grid, and any other refusal the beginning grid,
    // at the refused row.
    FocusKeyValue(outcome.RefusedIn == TRangeEnd::End ? *EndRangeGrid : *BegRangeGrid, outcome.Refused->Row);
    return;
  }
  remembered_.Remember(*table_);
  SetModalResult(mrOk);
}

void TRangeDlg::ClearBtnClick(TComponent*) {
  if (!table_) return;
  table_->CancelRange();
  // The values entered stay for the next use.
  remembered_.Remember(*table_);
  SetModalResult(mrOk);
}

void TRangeDlg::RangeGridCanEditAcceptKey(TEditStringGrid& grid, char key, bool& canAccept) {
  // Only narrows an acceptance already given: a key refused earlier stays refused, and with no
  // table nothing changes.
  if (canAccept && table_) canAccept = KeyFieldAccepts(*table_, grid.Cells(kcKeyField, grid.Row()), key);
}

void TRangeDlg::FormShow(TComponent*) {
  // The key-field column is taken out of tabbing, so Tab moves among the values only.
  BegRangeGrid->SetTabStops(kcKeyField, false);
  EndRangeGrid->SetTabStops(kcKeyField, false);
  BegRangeGrid->SetFocus();
}

}  // namespace kavrin::utility
