// TSearchDlg (unit search): the field to search and the text to look for, from the first incident or
// from the one after the current.
#pragma once

#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::support {

inline constexpr const char* SearchDlgCaption = "Search for Incident";

class TSearchDlg : public classlib::TForm {
 public:
  explicit TSearchDlg(classlib::TComponent* owner);

  classlib::TGroupBox* ParametersGroupBox;
  classlib::TLabel *SearchFieldLabel, *SearchTextLabel;
  classlib::TComboBox* SearchFieldComboBox;
  classlib::TEdit* SearchTextEdit;
  classlib::TButton *FirstButton, *NextButton, *CancelButton;

  // Set by "&First", cleared by "&Next"; a new dialog searches from the first incident.
  bool SearchFromFirst = true;

  void FormCreate(classlib::TComponent* sender);
  void FormShow(classlib::TComponent* sender);
  // On First or Next with a date field the value must be a date; an error box keeps the dialog up otherwise.
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

}  // namespace kavrin::support
