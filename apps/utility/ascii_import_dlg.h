// (being written)
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::utility {

class TASCIIImportDlg : public classlib::TForm {
 public:
  explicit TASCIIImportDlg(classlib::TComponent* owner);
};

}  // namespace kavrin::utility
