// The modeless dialog that shows an SMTP send under way: its status line, its progress and "&Cancel".
#pragma once

#include <functional>

#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::support {

class TSendMailDlg : public classlib::TForm {
 public:
  explicit TSendMailDlg(classlib::TComponent* owner);
  classlib::TLabel* Status;
  classlib::TProgressBar* ProgressBar1;
  classlib::TButton* Stop;
  // What "&Cancel" does: the main window cancels its send.
  std::function<void()> OnStop;
};

}  // namespace kavrin::support
