// The memo field dialog: a browse window's memo field in a data-aware memo, its display options, Import
// and Export of a text file, and the field's stored size.
#pragma once

#include "apps/utility/blob_field_dlg.h"

namespace kavrin::utility {

class TMemoDlg : public TBlobFieldDlg {
 public:
  explicit TMemoDlg(classlib::TComponent* owner);

  classlib::TDBMemo* DBMemo1;
  classlib::TCheckBox* TabsCheckBox;
  classlib::TCheckBox* WrapCheckBox;
  classlib::TLabel* MemoSizeLabel;

  void WrapCheckBoxClick(classlib::TComponent* sender);
  void TabsCheckBoxClick(classlib::TComponent* sender);

 protected:
  void BeforeExport() override;
};

}  // namespace kavrin::utility
