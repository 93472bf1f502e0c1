// The go to record dialog: moves the table to a record number.
#pragma once

#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TGotoRecordDlg : public classlib::TForm {
 public:
  explicit TGotoRecordDlg(classlib::TComponent* owner);

  classlib::TGroupBox* RecordGroupBox;
  classlib::TLabel* RecordNumberLabel;
  classlib::TEdit* RecordNumberEdit;
  classlib::TButton* OKBtn;
  classlib::TButton* CancelBtn;

  // The main window's command: prepares the dialog for the table and shows it modally; after Go the
  // table moves to the number entered (a text that is no number raises the conversion error).
  void GotoRecord(dataset::TKAVRINTable& table);

  void FormShow(classlib::TComponent* sender);
  void RecordNumberEditKeyPress(classlib::TComponent* sender, char& key);
};

}  // namespace kavrin::utility
