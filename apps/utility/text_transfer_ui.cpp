// (being written)
#include "apps/utility/text_transfer_ui.h"

namespace kavrin::utility {

void RunTextImport(TMainForm&, dataset::TKAVRINTable&) {}
void RunTextExport(TMainForm&, dataset::TKAVRINTable&) {}

}  // namespace kavrin::utility
