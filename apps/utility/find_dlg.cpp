/*
 * Adds First, Prior, Next, Last and Cancel to the shared expression dialog. Each move button runs
 * Find with its step on the served table, using the expression and the two option boxes. An
 * expression error keeps the dialog open with the error shown. Success records the table through
 * Remember and closes with mrOk.
 */
#include "apps/utility/find_dlg.h"

#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;

TFindDlg::TFindDlg(TComponent* owner)
    : TExpressionDlg(
          owner, TExpressionDescription{"FindDlg", FindDlgCaption, "Enter the Find Expression", "Find Options", 57}) {
  FirstBtn = CommandButton("&First", 62, 0);
  FirstBtn->SetDefault(true);
  PriorBtn = CommandButton("&Prior", 63, 1);
  NextBtn = CommandButton("&Next", 64, 2);
  LastBtn = CommandButton("&Last", 65, 3);
  CancelBtn = CommandButton("&Cancel", 66, 4);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetCancel(true);
  FirstBtn->OnClick = [this](TComponent* s) { FirstBtnClick(s); };
  PriorBtn->OnClick = [this](TComponent* s) { PriorBtnClick(s); };
  NextBtn->OnClick = [this](TComponent* s) { NextBtnClick(s); };
  LastBtn->OnClick = [this](TComponent* s) { LastBtnClick(s); };
}

// This member shares the free function's name, which is why Find calls it as utility::FindInTable.
void TFindDlg::FindInTable(dataset::TKAVRINTable& table) { Run(table); }

void TFindDlg::Find(TFindStep step) {
  dataset::TKAVRINTable* table = Served();
  // With no table served, the button does nothing.
  if (!table) return;
  TFindOutcome outcome;
  {
    // Next and Prior let a failure pass on to the application's error box, the hourglass gone.
    const THourglass shown;
    outcome = utility::FindInTable(*table, step, ExpressionText(), NoPartialCheckBox->Checked(),
                                   CaseInsensitiveCheckBox->Checked());
  }
  // Only an expression error is shown here; the dialog then stays open for the text to be
  // corrected.
  if (!outcome.Error.empty()) {
    ShowExpressionError(outcome.Error);
    return;
  }
  Remember(*table);
  // Set only after a successful step, since the move buttons carry no ModalResult.
  SetModalResult(mrOk);
}

void TFindDlg::FirstBtnClick(TComponent*) { Find(TFindStep::First); }
void TFindDlg::LastBtnClick(TComponent*) { Find(TFindStep::Last); }
void TFindDlg::NextBtnClick(TComponent*) { Find(TFindStep::Next); }
void TFindDlg::PriorBtnClick(TComponent*) { Find(TFindStep::Prior); }

}  // namespace kavrin::utility
