// (being written)
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::utility {

class TGraphicDlg : public classlib::TForm {
 public:
  explicit TGraphicDlg(classlib::TComponent* owner);
};

}  // namespace kavrin::utility
