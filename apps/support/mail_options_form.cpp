/*
 * Builds the mail options dialog in code and moves settings between it and a TMailSettings. Fill
 * puts stored settings into the controls, Settings reads them back, and FormCloseQuery keeps the
 * dialog open when OK is pressed with a port that ParseSmtpPort rejects. The order of use is Fill,
 * then ShowModal, then Settings only on OK.
 */
#include "apps/support/mail_options_form.h"

#include "apps/support/incident_sender.h"
#include "classlib/widgets/dialogs.h"

namespace kavrin::support {

using namespace classlib;

namespace {

constexpr int kHelpContext = 3;

// Adds one labelled row to the group and returns only the edit. The label starts at 12 and is 90
// wide, so the edit at 104 sits just to its right. The label is set 3 pixels lower to line up with
// the edit's text, and the call sites space rows 28 apart.
TEdit* LabelledEdit(TGroupBox& group, const char* caption, int top) {
  auto* label = new TLabel(group);
  label->SetBounds(12, top + 3, 90, 16);
  label->SetCaption(caption);
  auto* edit = new TEdit(group);
  edit->SetBounds(104, top, 200, 21);
  // Each edit carries the same help context number as the form.
  edit->Tag = kHelpContext;
  return edit;
}

}  // namespace

TMailOptionsForm::TMailOptionsForm(TComponent* owner) : TForm(owner) {
  Name = "MailOptionsForm";
  SetCaption(MailOptionsCaption);
  SetWidth(340);
  SetHeight(360);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  Tag = kHelpContext;

  TransportRadioGroup = new TRadioGroup(*this);
  TransportRadioGroup->SetBounds(8, 8, 316, 46);
  TransportRadioGroup->SetCaption("Select Mail Transport");
  TransportRadioGroup->SetColumns(2);
  TransportRadioGroup->Items().Add("MAPI");
  TransportRadioGroup->Items().Add("SMTP");
  // MAPI at index 0 stays the choice until Fill sets the stored transport.
  TransportRadioGroup->SetItemIndex(0);
  TransportRadioGroup->Tag = kHelpContext;

  SMTPGroupBox = new TGroupBox(*this);
  SMTPGroupBox->SetBounds(8, 62, 316, 136);
  SMTPGroupBox->SetCaption("SMTP Options");
  SMTPPortEdit = LabelledEdit(*SMTPGroupBox, "Port", 20);
  SMTPServerNameEdit = LabelledEdit(*SMTPGroupBox, "Server Name", 48);
  FromNameEdit = LabelledEdit(*SMTPGroupBox, "From Name", 76);
  FromAddressEdit = LabelledEdit(*SMTPGroupBox, "From Address", 104);

  ExplanationLabel = new TLabel(*this);
  ExplanationLabel->SetAutoSize(false);
  ExplanationLabel->SetWordWrap(true);
  ExplanationLabel->SetBounds(8, 206, 316, 80);
  ExplanationLabel->SetCaption(
      std::string(
          "The Customer Support System internally assigns the correct destination e-mail address for incident "
          "reports.  If for any reason the destination address is not present, the e-mail address should be: ") +
      SupportAddress);

  OKButton = new TButton(*this);
  OKButton->SetBounds(84, 294, 75, 25);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = new TButton(*this);
  CancelButton->SetBounds(172, 294, 75, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TMailOptionsForm::Fill(const TMailSettings& s) {
  // Any transport other than MAPI is shown as the SMTP item.
  TransportRadioGroup->SetItemIndex(s.MailTransport == MapiTransport ? 0 : 1);
  SMTPPortEdit->SetText(s.SMTPPort);
  SMTPServerNameEdit->SetText(s.SMTPServer);
  FromNameEdit->SetText(s.SMTPName);
  FromAddressEdit->SetText(s.SMTPAddress);
}

TMailSettings TMailOptionsForm::Settings() const {
  TMailSettings s;
  // No selection (-1) reads back as MAPI, and any index above 0 as SMTP.
  s.MailTransport = TransportRadioGroup->ItemIndex() <= 0 ? MapiTransport : SmtpTransport;
  s.SMTPPort = SMTPPortEdit->Text();
  s.SMTPServer = SMTPServerNameEdit->Text();
  s.SMTPName = FromNameEdit->Text();
  s.SMTPAddress = FromAddressEdit->Text();
  return s;
}

void TMailOptionsForm::FormCloseQuery(TComponent*, bool& canClose) {
  // Cancel, or any result other than OK, closes with no check. The port is checked on OK even when
  // MAPI is chosen.
  if (ModalResult() != mrOk || ParseSmtpPort(SMTPPortEdit->Text())) return;
  MessageDlg(BadSmtpPortMessage, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  SMTPPortEdit->SetFocus();
  // Refusing the close keeps everything typed in the dialog, so only the port needs correcting.
  canClose = false;
}

}  // namespace kavrin::support
