// (being written)
#include "apps/utility/select_key_dlg.h"

namespace kavrin::utility {

TSelectKeyDlg::TSelectKeyDlg(classlib::TComponent* owner) : TForm(owner) { Name = "SelectKeyDlg"; }

void TSelectKeyDlg::ChooseOrder(dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
