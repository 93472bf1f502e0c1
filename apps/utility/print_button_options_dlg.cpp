/*
 * Builds the Print command's options dialog in code: two radio groups choose which data files and
 * which kind of output, Print and Cancel close it with mrOk or mrCancel, and Setup opens the
 * printer dialog without closing it. Each show resets both groups, so the previous choice does not
 * carry over to the next use.
 */
#include "apps/utility/print_button_options_dlg.h"

namespace kavrin::utility {

using namespace classlib;

TPrintButtonOptionsDlg::TPrintButtonOptionsDlg(TComponent* owner) : TForm(owner) {
  Name = "PrintButtonOptionsDlg";
  SetCaption(PrintOptionsCaption);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(330);
  SetHeight(172);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  OptionsRadioGroup = new TRadioGroup(*this);
  OptionsRadioGroup->SetBounds(8, 8, 200, 72);
  OptionsRadioGroup->SetCaption("Select Option");
  OptionsRadioGroup->Tag = 106;
  OptionsRadioGroup->Items().Add("Current Data File Only");
  OptionsRadioGroup->Items().Add("All Open Data Files");

  OutputRadioGroup = new TRadioGroup(*this);
  OutputRadioGroup->SetBounds(8, 88, 200, 72);
  OutputRadioGroup->SetCaption("Select Output Type");
  OutputRadioGroup->Tag = 105;
  OutputRadioGroup->Items().Add("Structure");
  OutputRadioGroup->Items().Add("Listing");

  OKButton = new TButton(*this);
  OKButton->SetBounds(224, 14, 96, 25);
  OKButton->SetCaption("&Print");
  OKButton->Tag = 107;
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  // Setup has no ModalResult, so clicking it runs its handler and leaves the dialog open, unlike
  // Print and Cancel.
  SetupButton = new TButton(*this);
  SetupButton->SetBounds(224, 46, 96, 25);
  SetupButton->SetCaption("&Setup");
  SetupButton->Tag = 108;
  CancelButton = new TButton(*this);
  CancelButton->SetBounds(224, 78, 96, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->Tag = 109;
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  // Owned by the form, so it goes with it; Setup opens it with poWarning as its only option.
  PrintDialog = new TPrintDialog(this);
  PrintDialog->Options = {TPrintDialogOption::poWarning};

  SetupButton->OnClick = [this](TComponent* s) { SetupButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TPrintButtonOptionsDlg::FormShow(TComponent*) {
  // Done on every show rather than once in the constructor: structure output and the current data
  // file, both item 0 of their groups.
  OutputRadioGroup->SetItemIndex(PrintStructureOutput);
  OptionsRadioGroup->SetItemIndex(PrintCurrentDataFile);
  // Focus starts on the output type.
  SetActiveControl(OutputRadioGroup);
}

// Execute's result is not looked at: whatever the user does in the printer dialog, this dialog
// stays open.
void TPrintButtonOptionsDlg::SetupButtonClick(TComponent*) { PrintDialog->Execute(); }

}  // namespace kavrin::utility
