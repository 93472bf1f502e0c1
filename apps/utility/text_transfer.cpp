// (being written)
#include "apps/utility/text_transfer.h"
