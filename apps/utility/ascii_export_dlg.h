// (being written)
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::utility {

class TASCIIExportDlg : public classlib::TForm {
 public:
  explicit TASCIIExportDlg(classlib::TComponent* owner);
};

}  // namespace kavrin::utility
