// (being written)
#include "apps/utility/ascii_export_dlg.h"

namespace kavrin::utility {

TASCIIExportDlg::TASCIIExportDlg(classlib::TComponent* owner) : TForm(owner) { Name = "ASCIIExportDlg"; }

}  // namespace kavrin::utility
