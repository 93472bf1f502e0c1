// The logic's window interface on the class-library widgets: boxes and the save dialog through the modal
// seam, the send dialog shown and hidden modeless.
#pragma once

#include <string>

#include "apps/support/support_ui.h"

namespace kavrin::classlib {
class TSaveDialog;
}

namespace kavrin::support {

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

}  // namespace kavrin::support
