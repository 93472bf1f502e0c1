/*
 * Builds the send dialog in code: a status label with AutoSize off, so it keeps its fixed
 * 296-pixel bounds whatever the text, a 0 to 100 bar, and a Cancel button.
 */
#include "apps/support/send_mail_dlg.h"

#include "apps/support/incident_sender.h"

namespace kavrin::support {

using namespace classlib;

TSendMailDlg::TSendMailDlg(TComponent* owner) : TForm(owner) {
  Name = "SendMailDlg";
  SetCaption(SendDialogCaption);
  SetWidth(320);
  SetHeight(124);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  // Its Cancel is pressed while the wait for the mail command runs pending messages.
  InputWhileWaiting = true;

  Status = new TLabel(*this);
  Status->SetAutoSize(false);
  Status->SetBounds(12, 12, 296, 16);
  ProgressBar1 = new TProgressBar(*this);
  ProgressBar1->SetBounds(12, 36, 296, 18);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(100);
  Stop = new TButton(*this);
  Stop->SetBounds(122, 64, 75, 25);
  Stop->SetCaption("&Cancel");
  Stop->SetCancel(true);
  // The button has no ModalResult, so the dialog does not close itself; the click only calls
  // OnStop, and does nothing when OnStop is empty.
  Stop->OnClick = [this](TComponent*) {
    if (OnStop) OnStop();
  };
}

}  // namespace kavrin::support
