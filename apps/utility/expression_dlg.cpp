// (being written)
#include "apps/utility/expression_dlg.h"
