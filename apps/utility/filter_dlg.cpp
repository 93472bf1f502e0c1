/*
 * Adds Set, Clear and Cancel to the shared expression dialog. Set applies the composed expression
 * as the served table's filter; Clear turns the filter off. Each records the table through
 * Remember and closes with mrOk. Only Cancel closes through its ModalResult.
 */
#include "apps/utility/filter_dlg.h"

#include "apps/utility/expression_builder.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;

TFilterDlg::TFilterDlg(TComponent* owner)
    : TExpressionDlg(owner, TExpressionDescription{"FilterDlg", FilterDlgCaption, "Enter the Filter Expression",
                                                   "Filter Options", 49}) {
  OKBtn = CommandButton("&Set", 54, 0);
  // Set and Clear have no ModalResult, so a failed filter leaves the dialog open; they close
  // through SetModalResult only on success.
  OKBtn->SetDefault(true);
  ClearBtn = CommandButton("&Clear", 55, 1);
  CancelBtn = CommandButton("&Cancel", 56, 2);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetCancel(true);
  OKBtn->OnClick = [this](TComponent* s) { OKBtnClick(s); };
  ClearBtn->OnClick = [this](TComponent* s) { ClearBtnClick(s); };
}

void TFilterDlg::FilterTable(dataset::TKAVRINTable& table) { Run(table); }

void TFilterDlg::OKBtnClick(TComponent*) {
  dataset::TKAVRINTable* table = Served();
  // With no table served, the click does nothing and the dialog stays open.
  if (!table) return;
  std::string error;
  {
    // Scoped so the hourglass is gone before any error box appears.
    const THourglass shown;
    error = ApplyFilter(*table, ExpressionText(), NoPartialCheckBox->Checked(), CaseInsensitiveCheckBox->Checked());
  }
  if (!error.empty()) {
    ShowExpressionError(error);
    return;
  }
  Remember(*table);
  SetModalResult(mrOk);
}

void TFilterDlg::ClearBtnClick(TComponent*) {
  dataset::TKAVRINTable* table = Served();
  if (!table) return;
  ClearFilter(*table);
  Remember(*table);
  SetModalResult(mrOk);
}

}  // namespace kavrin::utility
