#include "apps/support/window_support_ui.h"

#include "apps/support/incident_sender.h"
#include "apps/support/send_mail_dlg.h"
#include "classlib/widgets/dialogs.h"

namespace kavrin::support {

using namespace classlib;

void TWindowSupportUi::ShowError(const std::string& text) {
  MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

void TWindowSupportUi::ShowInformation(const std::string& text) {
  MessageDlg(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}

bool TWindowSupportUi::AskTextFileName(std::string& fileName) {
  save_.Title = TextFileDialogTitle;
  save_.Filter = TextFileDialogFilter;
  save_.DefaultExt = TextFileDefaultExt;
  save_.Options = {TOpenOption::ofOverwritePrompt, TOpenOption::ofPathMustExist, TOpenOption::ofHideReadOnly};
  save_.FileName = fileName;
  if (!save_.Execute()) return false;
  fileName = save_.FileName;
  return true;
}

void TWindowSupportUi::ShowSendDialog() {
  if (send_) send_->Show();
}

void TWindowSupportUi::HideSendDialog() {
  if (send_) send_->Hide();
}

void TWindowSupportUi::SetSendStatus(const std::string& text) {
  if (send_) send_->Status->SetCaption(text);
}

void TWindowSupportUi::SetSendProgress(int percent) {
  if (send_) send_->ProgressBar1->SetPosition(percent);
}

}  // namespace kavrin::support
