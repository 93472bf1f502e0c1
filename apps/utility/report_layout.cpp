// (being written)
#include "apps/utility/report_layout.h"
