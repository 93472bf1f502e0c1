// (being written)
// The filter dialog: composes an expression from the table's fields and operators and makes it the table's filter.
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TFilterDlg : public classlib::TForm {
 public:
  explicit TFilterDlg(classlib::TComponent* owner);

  // The main window's command: prepares the dialog for the table and shows it modally.
  void FilterTable(dataset::TKAVRINTable& table);
};

}  // namespace kavrin::utility
