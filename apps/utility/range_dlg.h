// (being written)
// The range dialog: beginning and end values per key field of the active index; Set applies the range, Clear cancels
// it.
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TRangeDlg : public classlib::TForm {
 public:
  explicit TRangeDlg(classlib::TComponent* owner);

  // The main window's command: prepares the dialog for the table and shows it modally.
  void RangeTable(dataset::TKAVRINTable& table);
};

}  // namespace kavrin::utility
