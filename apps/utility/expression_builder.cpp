// (being written)
#include "apps/utility/expression_builder.h"
