/*
 * Draws a tick by taking each stroke CheckMarkStrokes gives for the rectangle's bounds and drawing
 * it as a line with the canvas pen.
 */
#include "apps/utility/check_mark.h"

#include "apps/utility/utility_routines.h"

namespace kavrin::utility {

void DrawCheckMark(classlib::TCanvas& canvas, const classlib::TRect& rect) {
  canvas.Pen.Color = canvas.Font.Color();
  canvas.Pen.Width = 1;
  for (const TMarkStroke& stroke : CheckMarkStrokes(rect.Left, rect.Top, rect.Right, rect.Bottom)) {
    canvas.MoveTo(stroke.From.X, stroke.From.Y);
    canvas.LineTo(stroke.To.X, stroke.To.Y);
  }
}

}  // namespace kavrin::utility
