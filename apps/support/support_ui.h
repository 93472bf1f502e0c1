// What PELMAR's logic asks of its window: boxes, the text file's name, and the send dialog with its
// status and progress. The program maps it onto its modal seam and its send dialog; tests record it.
#pragma once

#include <string>

namespace kavrin::support {

class TSupportUi {
 public:
  virtual ~TSupportUi() = default;
  // An error box with OK.
  virtual void ShowError(const std::string& text) = 0;
  // An information box with OK.
  virtual void ShowInformation(const std::string& text) = 0;
  // The save dialog for the report's text file; false when cancelled. fileName holds the proposal on the
  // way in and the chosen file on the way out.
  virtual bool AskTextFileName(std::string& fileName) = 0;
  // The modeless send dialog.
  virtual void ShowSendDialog() = 0;
  virtual void HideSendDialog() = 0;
  virtual void SetSendStatus(const std::string& text) = 0;
  virtual void SetSendProgress(int percent) = 0;
};

}  // namespace kavrin::support
