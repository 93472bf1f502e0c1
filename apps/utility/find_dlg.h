// The find dialog: composes an expression as the filter dialog does and moves to the first, last, next
// or prior record that satisfies it, without turning the table's filter on.
#pragma once

#include "apps/utility/expression_builder.h"
#include "apps/utility/expression_dlg.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

inline constexpr const char* FindDlgCaption = "Find a Record";

class TFindDlg : public TExpressionDlg {
 public:
  explicit TFindDlg(classlib::TComponent* owner);

  classlib::TButton* FirstBtn;
  classlib::TButton* PriorBtn;
  classlib::TButton* NextBtn;
  classlib::TButton* LastBtn;
  classlib::TButton* CancelBtn;

  // The main window's command: prepares the dialog for the table and shows it modally.
  void FindInTable(dataset::TKAVRINTable& table);

  void FirstBtnClick(classlib::TComponent* sender);
  void LastBtnClick(classlib::TComponent* sender);
  void NextBtnClick(classlib::TComponent* sender);
  void PriorBtnClick(classlib::TComponent* sender);

 private:
  void Find(TFindStep step);
};

}  // namespace kavrin::utility
