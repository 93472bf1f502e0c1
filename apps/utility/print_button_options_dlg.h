// (being written)
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::utility {

class TPrintButtonOptionsDlg : public classlib::TForm {
 public:
  explicit TPrintButtonOptionsDlg(classlib::TComponent* owner);
};

}  // namespace kavrin::utility
