// (being written)
// The key search dialog: a value per key field of the active index; Search goes to the key, exact or nearest.
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TSearchDlg : public classlib::TForm {
 public:
  explicit TSearchDlg(classlib::TComponent* owner);

  // The main window's command: prepares the dialog for the table and shows it modally.
  void SearchTable(dataset::TKAVRINTable& table);
};

}  // namespace kavrin::utility
