// The column widths of the structure grids, a browse window's and the structure editor's: each fitted
// column as wide as its count of "0"s, and the widest of them taking what the grid's client leaves.
#pragma once

#include <span>

#include "apps/utility/structure_pages.h"

namespace kavrin::classlib {
class TStringGrid;
}
namespace kavrin::components::editgrid {
class TEditStringGrid;
}

namespace kavrin::utility {

// Each column with a count of "0"s gets that text's width, never less than its heading's; of the first
// fitted columns the widest then takes what the client width leaves, down to its heading, so the others
// keep their headings whole. Columns without a count keep their widths.
void FitStructureColumns(classlib::TStringGrid& grid, std::span<const TStructureColumn> columns, int fitted);

// Fits the columns now and again after every change of the grid's client, once the grid has handled it:
// a scroll bar that comes or goes changes the client without changing the grid. The grid's own fitting
// is switched off: on a narrow client it cuts columns down to nothing, headings and all. The columns
// must outlive the grid.
void KeepStructureColumnsFitted(components::editgrid::TEditStringGrid& grid, std::span<const TStructureColumn> columns,
                                int fitted);

}  // namespace kavrin::utility
