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
};

}  // namespace kavrin::utility
