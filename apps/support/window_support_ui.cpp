/*
 * Puts both logic interfaces onto the class-library widgets. Boxes go through MessageDlg and file
 * names through the open and save dialogs handed in. The send and progress dialogs are reached
 * through references to the program's pointers, so a dialog made after this object is still seen.
 * While such a pointer is null, every call that uses it does nothing. Import progress repaints at
 * most once per 100 ms.
 */
#include "apps/support/window_support_ui.h"

#include <filesystem>

#include "apps/support/incident_sender.h"
#include "apps/support/progress_dlg.h"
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
  // Every setting is applied again on each call, so nothing left on the dialog by an earlier use
  // carries over.
  save_.Title = TextFileDialogTitle;
  save_.Filter = TextFileDialogFilter;
  save_.DefaultExt = TextFileDefaultExt;
  save_.Options = {TOpenOption::ofOverwritePrompt, TOpenOption::ofPathMustExist, TOpenOption::ofHideReadOnly};
  save_.FileName = fileName;
  // On cancel fileName keeps the proposal it came in with.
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

bool TWindowImportUi::ConfirmImport(const std::string& question) {
  // Only Yes counts; No or closing the box returns false.
  return MessageDlg(question, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

bool TWindowImportUi::AskImportFile(std::string& path) {
  open_.Title = ImportDialogTitle;
  open_.Filter = ImportDialogFilter;
  open_.DefaultExt = ImportDefaultExt;
  open_.Options = {TOpenOption::ofPathMustExist, TOpenOption::ofFileMustExist, TOpenOption::ofHideReadOnly};
  std::error_code ec;
  // When the current directory cannot be read, the initial directory is an empty string.
  open_.InitialDir = std::filesystem::current_path(ec).string();
  // Cleared so the previous import's file is not offered again.
  open_.FileName.clear();
  if (!open_.Execute()) return false;
  path = open_.FileName;
  return true;
}

void TWindowImportUi::ShowProgress(const std::string& operation) {
  if (!progress_) return;
  progress_->ProgressLabel->SetCaption(operation);
  progress_->RecordLabel->SetCaption("");
  progress_->Show();
  progress_->Repaint();
  // Starting the clock here means a record reported within 100 ms of the show does not repaint a
  // second time.
  painted_ = std::chrono::steady_clock::now();
}

void TWindowImportUi::SetProgressRecord(std::int32_t record) {
  if (!progress_) return;
  // The caption changes on every record, but the screen shows it only at the next repaint.
  progress_->RecordLabel->SetCaption(std::to_string(record));
  // A few paints a second show the count moving without slowing a large import down.
  const auto now = std::chrono::steady_clock::now();
  // Example: shown at 0 ms, records at 40 and 90 ms only set the caption; a record at 120 ms
  // repaints and moves painted_ to 120.
  if (now - painted_ < std::chrono::milliseconds(100)) return;
  painted_ = now;
  progress_->Repaint();
}

void TWindowImportUi::HideProgress() {
  if (progress_) progress_->Hide();
}

void TWindowImportUi::ShowError(const std::string& text) { MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}); }

}  // namespace kavrin::support
