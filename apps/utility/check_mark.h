// The check mark that NORVA's grids draw for a "Yes" cell.
#pragma once

#include "classlib/widgets/geometry.h"
#include "classlib/widgets/graphics.h"

namespace kavrin::utility {

// Draws the tick in rect with a one-pixel pen in the canvas font's colour, so a selected cell's
// highlight text colour applies to it too.
void DrawCheckMark(classlib::TCanvas& canvas, const classlib::TRect& rect);

}  // namespace kavrin::utility
