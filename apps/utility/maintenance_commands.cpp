// (being written)
#include "apps/utility/maintenance_commands.h"
