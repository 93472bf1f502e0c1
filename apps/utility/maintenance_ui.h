// (being written)
// The main window's side of the file commands: its file dialogs, boxes, status text, busy flag and
// progress window.
#pragma once

#include "apps/utility/maintenance_commands.h"

namespace kavrin::utility {

class TMainForm;

void RunMaintenance(TMainForm& form, TMaintenanceCommand command);

}  // namespace kavrin::utility
