// (being written)
// The filter and find dialogs' logic: the field list with its index marks, the text a double-click inserts, and
// applying an expression to a table.
#pragma once

namespace kavrin::utility {}  // namespace kavrin::utility
