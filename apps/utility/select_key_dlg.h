// (being written)
// The index order dialog: lists the table's indexes with their details; Select makes the chosen one the table's index.
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TSelectKeyDlg : public classlib::TForm {
 public:
  explicit TSelectKeyDlg(classlib::TComponent* owner);

  // The main window's command: prepares the dialog for the table and shows it modally.
  void ChooseOrder(dataset::TKAVRINTable& table);
};

}  // namespace kavrin::utility
