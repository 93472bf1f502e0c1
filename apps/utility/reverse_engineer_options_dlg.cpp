/*
 * Builds the creation-folder options dialog in code: a group box with an explanatory label, an
 * edit for the folder, a Select button that fills the edit through a folder picker, and Continue
 * and Cancel buttons that set the modal result. Showing the form puts focus in the edit. Closing
 * runs FormCloseQuery, which keeps the form open only when Continue was pressed while the edit's
 * text does not name an existing folder.
 */
#include "apps/utility/reverse_engineer_options_dlg.h"

#include "apps/utility/utility_settings.h"
#include "classlib/widgets/dialogs.h"

namespace kavrin::utility {

using namespace classlib;

TReverseEngineerOptionsDlg::TReverseEngineerOptionsDlg(TComponent* owner) : TForm(owner) {
  Name = "ReverseEngineerOptionsDlg";
  SetCaption(ReverseEngineerOptionsCaption);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(410);
  SetHeight(158);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  CreationFolderGroupBox = new TGroupBox(*this);
  CreationFolderGroupBox->SetBounds(8, 8, 394, 104);
  CreationFolderGroupBox->SetCaption("Creation Folder Options");
  CreationFolderLabel = new TLabel(*CreationFolderGroupBox);
  CreationFolderLabel->SetAutoSize(false);
  CreationFolderLabel->SetWordWrap(true);
  CreationFolderLabel->SetBounds(10, 22, 374, 44);
  CreationFolderLabel->SetCaption(
      "The following folder will be used by the reverse-engineering process as the DatabaseName property for each "
      "TKAVRINTable created in code.");
  DirectoryEdit = new TEdit(*CreationFolderGroupBox);
  DirectoryEdit->SetBounds(10, 72, 286, 22);
  DirectoryEdit->Tag = 115;
  CreationFolderLabel->FocusControl = DirectoryEdit;
  SelectButton = new TButton(*CreationFolderGroupBox);
  SelectButton->SetBounds(304, 70, 80, 25);
  SelectButton->SetCaption("&Select...");
  SelectButton->Tag = 116;

  OKButton = new TButton(*this);
  OKButton->SetBounds(234, 122, 80, 25);
  OKButton->SetCaption("Con&tinue");
  OKButton->Tag = 117;
  // Pressing Continue sets the form's ModalResult to mrOk, which is the one result FormCloseQuery
  // checks before the form may close.
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = new TButton(*this);
  CancelButton->SetBounds(322, 122, 80, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->Tag = 118;
  // Cancel and the Escape key give mrCancel, which FormCloseQuery lets through without looking at
  // the folder.
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  FolderBrowse = new TFolderBrowse(this);
  FolderBrowse->Name = "FolderBrowse";
  FolderBrowse->Title = CreationFolderPickerTitle;

  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TReverseEngineerOptionsDlg::FormShow(TComponent*) { SetActiveControl(DirectoryEdit); }

void TReverseEngineerOptionsDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // Returns without touching canClose for every close other than Continue, and for Continue when
  // the folder exists. The text is checked exactly as typed, with nothing trimmed, so only
  // Continue with a missing folder stops the close.
  if (ModalResult() != mrOk || FolderExists(DirectoryEdit->Text())) return;
  MessageDlg(InvalidCreationFolderText, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  // The dialog stays open with the typed text unchanged, so the user can correct it or press
  // Cancel.
  canClose = false;
}

void TReverseEngineerOptionsDlg::SelectButtonClick(TComponent*) {
  // Shows the picker with this form as its parent and passes DirectoryEdit along to receive the
  // chosen folder.
  SelectFolderInto(*FolderBrowse, *DirectoryEdit, this);
}

}  // namespace kavrin::utility
