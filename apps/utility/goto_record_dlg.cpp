// (being written)
#include "apps/utility/goto_record_dlg.h"

namespace kavrin::utility {

TGotoRecordDlg::TGotoRecordDlg(classlib::TComponent* owner) : TForm(owner) { Name = "GotoRecordDlg"; }

void TGotoRecordDlg::GotoRecord(dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
