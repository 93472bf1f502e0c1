// (being written)
// The logic of the index order, key search, range and go to record commands on a table.
#pragma once

namespace kavrin::utility {}  // namespace kavrin::utility
