// (being written)
#include "apps/utility/find_dlg.h"

namespace kavrin::utility {

TFindDlg::TFindDlg(classlib::TComponent* owner) : TForm(owner) { Name = "FindDlg"; }

void TFindDlg::FindInTable(dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
