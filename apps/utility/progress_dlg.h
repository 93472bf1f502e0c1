// The modeless progress window of restructure, repair and text import and export: its users set the
// caption and ProgressLabel, show it, update RecordLabel and ProgressGauge as they go and hide it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

class TProgressDlg : public classlib::TForm {
 public:
  explicit TProgressDlg(classlib::TComponent* owner);

  classlib::TLabel* ProgressLabel;
  classlib::TLabel* RecordLabel;
  classlib::TProgressBar* ProgressGauge;

  // RecordLabel goes just after ProgressLabel's text as it was set for this run; the gauge starts at 0.
  void FormShow(classlib::TComponent* sender);
  // Shows the window and lets the window system expose it: the long commands run inside a handler,
  // where no event loop turns until they return, and a window not yet exposed paints nothing.
  void ShowExposed();

  // A long job's progress, reported at each record. The record number and the gauge are set and painted at
  // once at each step of the gauge, and otherwise a few times a second so the number still moves on a slow
  // table; then the application runs its messages (the commands stay refused meanwhile: the main window
  // is busy). Letting it run them costs far more than a record, so between those times nothing is done.
  // StartSteps starts the clock.
  void StartSteps();
  void Step(std::int32_t record, int percent);
  void Step(const std::string& record, int percent);

 private:
  bool StepDue(int percent);
  void ShowStep(const std::string& record, int percent);

  std::chrono::steady_clock::time_point messagesRun_;
};

}  // namespace kavrin::utility
