// TReportDlg (unit Report): the listing's order and its range of values.
#pragma once

#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::support {

inline constexpr const char* ReportDlgCaption = "Report Settings";

class TReportDlg : public classlib::TForm {
 public:
  explicit TReportDlg(classlib::TComponent* owner);

  classlib::TGroupBox* ParametersGroupBox;
  classlib::TLabel *OrderFieldLabel, *FromTextLabel, *ToTextLabel;
  classlib::TComboBox* OrderFieldComboBox;
  classlib::TEdit *FromTextEdit, *ToTextEdit;
  classlib::TButton *StartButton, *CancelButton;

  void FormShow(classlib::TComponent* sender);
  // On Start with a date order both texts must be dates; an error box keeps the dialog up otherwise.
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

}  // namespace kavrin::support
