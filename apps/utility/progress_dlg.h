// The modeless progress window of restructure, repair and text import and export: its users set the
// caption and ProgressLabel, show it, update RecordLabel and ProgressGauge as they go and hide it.
#pragma once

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
};

}  // namespace kavrin::utility
