// The main window's side of the file commands: its file dialogs, boxes, status text, busy flag, hourglass
// and progress window, and the default session's password callback.
#pragma once

#include "apps/utility/maintenance_commands.h"

namespace kavrin::utility {

class TMainForm;

// Runs the command as the main window's Utilities menu offers it.
void RunMaintenance(TMainForm& form, TMaintenanceCommand command);

}  // namespace kavrin::utility
