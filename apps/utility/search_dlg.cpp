// (being written)
#include "apps/utility/search_dlg.h"

namespace kavrin::utility {

TSearchDlg::TSearchDlg(classlib::TComponent* owner) : TForm(owner) { Name = "SearchDlg"; }

void TSearchDlg::SearchTable(dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
