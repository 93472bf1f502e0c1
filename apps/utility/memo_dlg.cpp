// (being written)
#include "apps/utility/memo_dlg.h"

namespace kavrin::utility {

TMemoDlg::TMemoDlg(classlib::TComponent* owner) : TForm(owner) { Name = "MemoDlg"; }

}  // namespace kavrin::utility
