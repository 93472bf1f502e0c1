// (being written)
#include "apps/utility/ascii_import_dlg.h"

namespace kavrin::utility {

TASCIIImportDlg::TASCIIImportDlg(classlib::TComponent* owner) : TForm(owner) { Name = "ASCIIImportDlg"; }

}  // namespace kavrin::utility
