// (being written)
#include "apps/utility/blob_dialog_rules.h"
