// The logic's window interface on the class-library widgets: boxes and the save dialog through the modal
// seam, the send dialog shown and hidden modeless.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "apps/support/incident_import.h"
#include "apps/support/support_ui.h"

namespace kavrin::classlib {
class TOpenDialog;
class TSaveDialog;
}  // namespace kavrin::classlib

namespace kavrin::support {

class TProgressDlg;
class TSendMailDlg;

class TWindowSupportUi : public TSupportUi {
 public:
  TWindowSupportUi(classlib::TSaveDialog& saveDialog, TSendMailDlg*& sendDialog)
      : save_(saveDialog), send_(sendDialog) {}
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  bool AskTextFileName(std::string& fileName) override;
  void ShowSendDialog() override;
  void HideSendDialog() override;
  void SetSendStatus(const std::string& text) override;
  void SetSendProgress(int percent) override;

 private:
  classlib::TSaveDialog& save_;
  TSendMailDlg*& send_;  // made by the program block after the main window
};

// The import's questions through the modal seam, its progress in the modeless progress window.
class TWindowImportUi : public TImportUi {
 public:
  TWindowImportUi(classlib::TOpenDialog& openDialog, TProgressDlg*& progress)
      : open_(openDialog), progress_(progress) {}
  bool ConfirmImport(const std::string& question) override;
  bool AskImportFile(std::string& path) override;
  void ShowProgress(const std::string& operation) override;
  void SetProgressRecord(std::int32_t record) override;
  void HideProgress() override;
  void ShowError(const std::string& text) override;

 private:
  classlib::TOpenDialog& open_;
  TProgressDlg*& progress_;  // made by the program block after the main window
  std::chrono::steady_clock::time_point painted_;
};

}  // namespace kavrin::support
