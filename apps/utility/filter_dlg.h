// The filter dialog: composes an expression from the table's fields and operators and makes it the
// table's filter, or turns the filter off.
#pragma once

#include "apps/utility/expression_dlg.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

inline constexpr const char* FilterDlgCaption = "Set a Filter";

class TFilterDlg : public TExpressionDlg {
 public:
  explicit TFilterDlg(classlib::TComponent* owner);

  classlib::TButton* OKBtn;
  classlib::TButton* ClearBtn;
  classlib::TButton* CancelBtn;

  // The main window's command: prepares the dialog for the table and shows it modally.
  void FilterTable(dataset::TKAVRINTable& table);

  void OKBtnClick(classlib::TComponent* sender);
  void ClearBtnClick(classlib::TComponent* sender);
};

}  // namespace kavrin::utility
