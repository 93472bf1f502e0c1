/*
 * Builds a fixed-size dialog that collects the settings of a text import: a file name (typed, or
 * picked with the open dialog), one of three record options, the delimiter and a FoxPro flag. Each
 * show resets the controls, Choice() reads them back into a TTextImportChoice, and a close with OK
 * is held back until the named file exists.
 */
#include "apps/utility/ascii_import_dlg.h"

namespace kavrin::utility {

using namespace classlib;

TASCIIImportDlg::TASCIIImportDlg(TComponent* owner) : TForm(owner) {
  Name = "ASCIIImportDlg";
  SetCaption(ASCIIImportDlgCaption);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(410);
  SetHeight(268);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  // The edit and the Select button are made inside this group box, and their bounds fit within its
  // 394 by 56 area.
  InputFileGroupBox = new TGroupBox(*this);
  InputFileGroupBox->SetBounds(8, 8, 394, 56);
  InputFileGroupBox->SetCaption("Input ASCII File");
  InputFileEdit = new TEdit(*InputFileGroupBox);
  InputFileEdit->SetBounds(10, 24, 286, 22);
  InputFileEdit->Tag = 20;
  SelectButton = new TButton(*InputFileGroupBox);
  SelectButton->SetBounds(304, 22, 80, 25);
  SelectButton->SetCaption("Select...");
  SelectButton->Tag = 21;

  OptionsRadioGroup = new TRadioGroup(*this);
  OptionsRadioGroup->SetBounds(8, 72, 394, 88);
  OptionsRadioGroup->SetCaption("Import Options");
  OptionsRadioGroup->Tag = 22;
  // The order of the items is the value Choice() returns as Option: 0 replaces all records, 1
  // appends and updates, 2 only updates.
  OptionsRadioGroup->Items().Add("Replace all Records with Input File");
  OptionsRadioGroup->Items().Add("Append New and Update Existing Records");
  OptionsRadioGroup->Items().Add("Update Existing Records");

  FileTypeGroupBox = new TGroupBox(*this);
  FileTypeGroupBox->SetBounds(8, 168, 394, 56);
  FileTypeGroupBox->SetCaption("Input File Type");
  FileTypeGroupBox->Tag = 23;
  CommaDelimRadioButton = new TRadioButton(*FileTypeGroupBox);
  CommaDelimRadioButton->SetBounds(10, 24, 120, 18);
  CommaDelimRadioButton->SetCaption("Comma Delimited");
  CommaDelimRadioButton->Tag = 23;
  TabDelimRadioButton = new TRadioButton(*FileTypeGroupBox);
  TabDelimRadioButton->SetBounds(136, 24, 110, 18);
  TabDelimRadioButton->SetCaption("Tab Delimited");
  TabDelimRadioButton->Tag = 23;
  FoxProCheckBox = new TCheckBox(*FileTypeGroupBox);
  FoxProCheckBox->SetBounds(252, 24, 136, 18);
  FoxProCheckBox->SetCaption("FoxPro Format File");
  FoxProCheckBox->Tag = 24;

  OKButton = new TButton(*this);
  OKButton->SetBounds(234, 234, 80, 25);
  OKButton->SetCaption("&Import");
  OKButton->Tag = 25;
  // Only a close with this result makes FormCloseQuery check the file.
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = new TButton(*this);
  CancelButton->SetBounds(322, 234, 80, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->Tag = 26;
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  OpenDialog = new TOpenDialog(this);
  OpenDialog->Name = "OpenDialog";
  OpenDialog->DefaultExt = "TXT";
  OpenDialog->Filter = TextFilesFilter;
  OpenDialog->Options = {TOpenOption::ofHideReadOnly};
  OpenDialog->Title = ImportOpenDialogTitle;

  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

TTextImportChoice TASCIIImportDlg::Choice() const {
  TTextImportChoice choice;
  choice.FileName = InputFileEdit->Text();
  // Tab delimited whenever the comma button is unchecked; FormShow checks it on each show, so an
  // untouched dialog gives false.
  choice.TabDelimited = !CommaDelimRadioButton->Checked();
  choice.FoxPro = FoxProCheckBox->Checked();
  choice.Option = OptionsRadioGroup->ItemIndex();
  return choice;
}

// Runs on every show, so a reused dialog never starts with the previous import's file or options.
void TASCIIImportDlg::FormShow(TComponent*) {
  InputFileEdit->SetText("");
  CommaDelimRadioButton->SetChecked(true);
  FoxProCheckBox->SetChecked(false);
  OptionsRadioGroup->SetItemIndex(0);
  SetActiveControl(InputFileEdit);
}

void TASCIIImportDlg::SelectButtonClick(TComponent*) {
  // A cancelled open dialog leaves the typed name as it was.
  if (OpenDialog->Execute()) InputFileEdit->SetText(OpenDialog->FileName);
}

void TASCIIImportDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // Cancel and every other result close at once; with OK, a name that ImportFileExists accepts
  // closes too, and otherwise the error is shown and canClose is cleared so the user can give
  // another name.
  if (ModalResult() != mrOk || ImportFileExists(InputFileEdit->Text())) return;
  MessageDlg(ImportFileMissingText, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  canClose = false;
}

}  // namespace kavrin::utility
