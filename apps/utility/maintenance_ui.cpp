// (being written)
#include "apps/utility/maintenance_ui.h"

namespace kavrin::utility {

void RunMaintenance(TMainForm&, TMaintenanceCommand) {}

}  // namespace kavrin::utility
