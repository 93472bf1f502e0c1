// TProgressDlg (unit Progress): the modeless window of an import, with the operation, the count of the
// records handled after it, and a bar.
#pragma once

#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::support {

class TProgressDlg : public classlib::TForm {
 public:
  explicit TProgressDlg(classlib::TComponent* owner);

  classlib::TLabel* ProgressLabel;
  classlib::TLabel* RecordLabel;
  classlib::TProgressBar* ProgressGauge;

  // RecordLabel goes 6 pixels right of the end of ProgressLabel's text; the bar starts at 0.
  void FormShow(classlib::TComponent* sender);
  // Lets the window paint what changed: the import runs inside a handler, where no event loop turns.
  void Repaint();
};

}  // namespace kavrin::support
