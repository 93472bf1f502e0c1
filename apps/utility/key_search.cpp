// (being written)
#include "apps/utility/key_search.h"
