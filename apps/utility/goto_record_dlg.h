// (being written)
// The go to record dialog: moves the table to a record number.
#pragma once

#include "classlib/widgets/form.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TGotoRecordDlg : public classlib::TForm {
 public:
  explicit TGotoRecordDlg(classlib::TComponent* owner);

  // The main window's command: prepares the dialog for the table and shows it modally.
  void GotoRecord(dataset::TKAVRINTable& table);
};

}  // namespace kavrin::utility
