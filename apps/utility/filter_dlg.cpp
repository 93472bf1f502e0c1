// (being written)
#include "apps/utility/filter_dlg.h"

namespace kavrin::utility {

TFilterDlg::TFilterDlg(classlib::TComponent* owner) : TForm(owner) { Name = "FilterDlg"; }

void TFilterDlg::FilterTable(dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
