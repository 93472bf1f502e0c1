// (being written)
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::utility {

class TMemoDlg : public classlib::TForm {
 public:
  explicit TMemoDlg(classlib::TComponent* owner);
};

}  // namespace kavrin::utility
