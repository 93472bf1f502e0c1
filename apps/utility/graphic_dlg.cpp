// (being written)
#include "apps/utility/graphic_dlg.h"

namespace kavrin::utility {

TGraphicDlg::TGraphicDlg(classlib::TComponent* owner) : TForm(owner) { Name = "GraphicDlg"; }

}  // namespace kavrin::utility
