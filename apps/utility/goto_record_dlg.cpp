/*
 * Builds a small form with one number edit, Go and Cancel. GotoRecord fills the edit with the
 * table's current record number, shows the form, and moves the table only after Go. On show, the
 * edit's text is selected, and each key typed passes through RecordNumberAccepts.
 */
#include "apps/utility/goto_record_dlg.h"

#include "apps/utility/key_search.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;

TGotoRecordDlg::TGotoRecordDlg(TComponent* owner) : TForm(owner) {
  Name = "GotoRecordDlg";
  SetCaption("Go to Record");
  SetWidth(260);
  SetHeight(128);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  RecordGroupBox = new TGroupBox(*this);
  RecordGroupBox->SetBounds(8, 8, 244, 75);
  RecordGroupBox->SetCaption("Record Options");
  RecordNumberLabel = new TLabel(*RecordGroupBox);
  RecordNumberLabel->SetLeft(12);
  RecordNumberLabel->SetTop(20);
  RecordNumberLabel->SetCaption("Enter record # to move to");
  RecordNumberEdit = new TEdit(*RecordGroupBox);
  RecordNumberEdit->SetBounds(12, 40, 220, 21);
  // The tags on the edit and buttons are the help contexts What's This shows for them.
  RecordNumberEdit->Tag = 67;
  // Keys are filtered as typed, but pasted text is not, so Go can still receive text that is not a
  // number.
  RecordNumberEdit->OnKeyPress = [this](TComponent* s, char& key) { RecordNumberEditKeyPress(s, key); };

  OKBtn = new TButton(*this);
  OKBtn->SetBounds(96, 93, 75, 25);
  OKBtn->SetCaption("&Go");
  OKBtn->SetDefault(true);
  OKBtn->ModalResult = mrOk;
  OKBtn->Tag = 68;
  CancelBtn = new TButton(*this);
  CancelBtn->SetBounds(177, 93, 75, 25);
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->SetCancel(true);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->Tag = 69;

  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TGotoRecordDlg::GotoRecord(dataset::TKAVRINTable& table) {
  RecordNumberEdit->SetText(RecordNumberText(table));
  // Cancel or Escape leaves the table where it was.
  if (ShowModal() == mrOk) GotoRecordNumber(table, RecordNumberEdit->Text());
}

void TGotoRecordDlg::FormShow(TComponent*) {
  RecordNumberEdit->SetFocus();
  // Selecting the whole prefilled number lets the first key typed replace it.
  RecordNumberEdit->SelectAll();
}

void TGotoRecordDlg::RecordNumberEditKeyPress(TComponent*, char& key) {
  // Setting the key to 0 swallows the keystroke before it reaches the edit.
  if (!RecordNumberAccepts(key)) key = 0;
}

}  // namespace kavrin::utility
