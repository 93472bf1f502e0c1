/*
 * Builds the text export options dialog in code. FormShow resets every control on each show: empty
 * file, comma delimited, the format box unchecked, and the replace option. Select fills the file
 * edit from a save dialog. FormCloseQuery asks for confirmation on Export when the file already
 * exists, in the words of the chosen option. Choice() turns the controls into a TTextExportChoice.
 */
#include "apps/utility/ascii_export_dlg.h"

#include "apps/utility/ascii_import_dlg.h"

namespace kavrin::utility {

using namespace classlib;

TASCIIExportDlg::TASCIIExportDlg(TComponent* owner) : TForm(owner) {
  Name = "ASCIIExportDlg";
  SetCaption(ASCIIExportDlgCaption);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(410);
  SetHeight(248);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  OutputFileGroupBox = new TGroupBox(*this);
  OutputFileGroupBox->SetBounds(8, 8, 394, 56);
  OutputFileGroupBox->SetCaption("Output ASCII File");
  OutputFileEdit = new TEdit(*OutputFileGroupBox);
  OutputFileEdit->SetBounds(10, 24, 286, 22);
  OutputFileEdit->Tag = 13;
  SelectButton = new TButton(*OutputFileGroupBox);
  SelectButton->SetBounds(304, 22, 80, 25);
  SelectButton->SetCaption("Select...");
  SelectButton->Tag = 14;

  OptionsRadioGroup = new TRadioGroup(*this);
  OptionsRadioGroup->SetBounds(8, 72, 394, 68);
  OptionsRadioGroup->SetCaption("Export Options");
  OptionsRadioGroup->Tag = 15;
  // The item order fixes the option numbers: 0 replaces and 1 appends, as FormCloseQuery and
  // Choice() read them.
  OptionsRadioGroup->Items().Add("Replace all Records in Output File");
  OptionsRadioGroup->Items().Add("Append New Records to Output File");

  FileTypeGroupBox = new TGroupBox(*this);
  FileTypeGroupBox->SetBounds(8, 148, 394, 56);
  FileTypeGroupBox->SetCaption("Output File Type");
  FileTypeGroupBox->Tag = 16;
  // Both radio buttons share FileTypeGroupBox as parent, so checking one clears the other.
  CommaDelimRadioButton = new TRadioButton(*FileTypeGroupBox);
  CommaDelimRadioButton->SetBounds(10, 24, 120, 18);
  CommaDelimRadioButton->SetCaption("Comma Delimited");
  CommaDelimRadioButton->Tag = 16;
  TabDelimRadioButton = new TRadioButton(*FileTypeGroupBox);
  TabDelimRadioButton->SetBounds(136, 24, 110, 18);
  TabDelimRadioButton->SetCaption("Tab Delimited");
  TabDelimRadioButton->Tag = 16;
  FoxProCheckBox = new TCheckBox(*FileTypeGroupBox);
  FoxProCheckBox->SetBounds(252, 24, 136, 18);
  FoxProCheckBox->SetCaption("FoxPro Format File");
  FoxProCheckBox->Tag = 17;

  OKButton = new TButton(*this);
  OKButton->SetBounds(234, 214, 80, 25);
  OKButton->SetCaption("&Export");
  OKButton->Tag = 18;
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = new TButton(*this);
  CancelButton->SetBounds(322, 214, 80, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->Tag = 19;
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  // No overwrite prompt here: closing the dialog asks, in the words of the chosen option.
  SaveDialog = new TSaveDialog(this);
  SaveDialog->Name = "SaveDialog";
  SaveDialog->DefaultExt = "TXT";
  SaveDialog->Filter = TextFilesFilter;
  // Only hide-read-only is set, so neither an existing file nor a missing path is refused here.
  SaveDialog->Options = {TOpenOption::ofHideReadOnly};
  SaveDialog->Title = ExportSaveDialogTitle;

  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

TTextExportChoice TASCIIExportDlg::Choice() const {
  TTextExportChoice choice;
  choice.FileName = OutputFileEdit->Text();
  // Derived from the comma button alone: with comma unchecked the choice is tab, which the two
  // radio buttons make the same thing.
  choice.TabDelimited = !CommaDelimRadioButton->Checked();
  choice.FoxPro = FoxProCheckBox->Checked();
  // The raw index, 0 or 1 after FormShow, passed on unchanged.
  choice.Option = OptionsRadioGroup->ItemIndex();
  return choice;
}

void TASCIIExportDlg::FormShow(TComponent*) {
  // Earlier entries are discarded on every show, so each export starts from the same defaults.
  OutputFileEdit->SetText("");
  CommaDelimRadioButton->SetChecked(true);
  FoxProCheckBox->SetChecked(false);
  OptionsRadioGroup->SetItemIndex(0);
  SetActiveControl(OutputFileEdit);
}

void TASCIIExportDlg::SelectButtonClick(TComponent*) {
  // A cancelled save dialog leaves the edit as it was.
  if (SaveDialog->Execute()) OutputFileEdit->SetText(SaveDialog->FileName);
}

void TASCIIExportDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // Cancel, or a file that does not exist yet, closes without a question.
  if (ModalResult() != mrOk || !ExportFileExists(OutputFileEdit->Text())) return;
  // Append is true only for item 1; every other index gets the replace wording.
  const bool append = OptionsRadioGroup->ItemIndex() == 1;
  // No, or closing the box, keeps the dialog up so the file or the option can be changed.
  if (MessageDlg(ExportFileExistsQuestion(append), TMsgDlgType::mtConfirmation,
                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
    canClose = false;
  }
}

}  // namespace kavrin::utility
