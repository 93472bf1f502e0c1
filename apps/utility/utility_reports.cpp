// (being written)
#include "apps/utility/utility_reports.h"

namespace kavrin::utility {

void RunPrintCommand(TMainForm&) {}

}  // namespace kavrin::utility
