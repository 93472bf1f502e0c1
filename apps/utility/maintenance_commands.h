// (being written)
// The Utilities menu's file commands: repair, empty, copy, rename and delete of data files that need not
// be open, each on a bare engine table object.
#pragma once

namespace kavrin::utility {

enum class TMaintenanceCommand { Repair, Empty, Copy, Rename, Delete };

}  // namespace kavrin::utility
