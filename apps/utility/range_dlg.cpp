// (being written)
#include "apps/utility/range_dlg.h"

namespace kavrin::utility {

TRangeDlg::TRangeDlg(classlib::TComponent* owner) : TForm(owner) { Name = "RangeDlg"; }

void TRangeDlg::RangeTable(dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
