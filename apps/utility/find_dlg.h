// (being written)
// The find dialog: composes an expression as the filter dialog does and moves to the first, last, next or prior record
// that satisfies it.
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TFindDlg : public classlib::TForm {
 public:
  explicit TFindDlg(classlib::TComponent* owner);

  // The main window's command: prepares the dialog for the table and shows it modally.
  void FindInTable(dataset::TKAVRINTable& table);
};

}  // namespace kavrin::utility
