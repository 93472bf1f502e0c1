/*
 * Sets the column widths of the structure grids from each column's count of characters and keeps
 * them fitted as the grid's client changes. FitStructureColumns gives every counted column the
 * wider of its "0"s text and its heading, sums the first `fitted` of them with their grid lines,
 * and lets the widest of those take up or give back the difference from the client width.
 * KeepStructureColumnsFitted switches off the grid's own fitting, fits once, and hangs a
 * TRefitOnResize filter on the grid's mouse widget that queues a fresh fit after each resize.
 */
#include "apps/utility/structure_columns.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "apps/utility/utility_routines.h"
#include "classlib/widgets/grids.h"
#include "components/edit_string_grid.h"

namespace kavrin::utility {

using classlib::TStringGrid;

namespace {

// Room around a heading's text inside its column.
constexpr int kHeadingMargin = 8;

int HeadingWidth(TStringGrid& grid, const TStructureColumn& column) {
  return grid.Canvas().TextWidth(column.Heading) + kHeadingMargin;
}

// Refits after the grid's own handling of a resize of its client: the grid fits its columns its own way
// first, and a fit made during the event would be undone by it.
class TRefitOnResize : public QObject {
 public:
  // Parented to the mouse widget, the filter is destroyed with it and needs no owner of its own;
  // it keeps only a view of the columns, so they must stay alive as long as the grid does.
  TRefitOnResize(TStringGrid& grid, std::span<const TStructureColumn> columns, int fitted)
      : QObject(grid.MouseWidget()), grid_(grid), columns_(columns), fitted_(fitted) {
    grid.MouseWidget()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      // A zero-delay single shot runs once the event loop is back, after the grid has handled the
      // resize; with `this` as context, a call still queued when the filter is gone is dropped.
      QTimer::singleShot(
          0, this, [this] { classlib::Guarded(&grid_, [this] { FitStructureColumns(grid_, columns_, fitted_); }); });
    }
    // The resize is only watched, never eaten, so the grid still gets it.
    return false;
  }

 private:
  TStringGrid& grid_;
  std::span<const TStructureColumn> columns_;
  int fitted_;
};

}  // namespace

// Example with a grid line width of 1 and a client width of 500: fitted columns of 100, 150 and 80
// make sum 101 + 151 + 81 = 333, so column 1, the widest, becomes max(heading, 150 + 500 - 333) =
// 317.
void FitStructureColumns(TStringGrid& grid, std::span<const TStructureColumn> columns, int fitted) {
  int sum = 0;
  int widest = -1;
  int widestWidth = 0;
  // Stops at whichever ends first, the column descriptions or the grid's columns.
  for (int col = 0; col < static_cast<int>(columns.size()) && col < grid.ColCount(); ++col) {
    const TStructureColumn& column = columns[static_cast<std::size_t>(col)];
    // A column with no count is neither resized nor counted in the sum, and cannot become the
    // widest.
    if (column.WidthChars == 0) continue;
    const int width =
        std::max(grid.Canvas().TextWidth(ReplicateText("0", static_cast<std::uint16_t>(column.WidthChars))),
                 HeadingWidth(grid, column));
    grid.SetColWidths(col, width);
    // Columns from `fitted` on get their measured width but take no part in the sum or the choice
    // of the widest.
    if (col >= fitted) continue;
    sum += width + grid.GridLineWidth();
    if (width > widestWidth) {
      widest = col;
      widestWidth = width;
    }
  }
  // No counted column among the fitted ones: the measured widths stand as they are.
  if (widest < 0) return;
  const int least = HeadingWidth(grid, columns[static_cast<std::size_t>(widest)]);
  // On a client narrower than the sum the widest column shrinks, but never below its heading's
  // width.
  grid.SetColWidths(widest, std::max(least, widestWidth + grid.ClientWidth() - sum));
}

void KeepStructureColumnsFitted(components::editgrid::TEditStringGrid& grid, std::span<const TStructureColumn> columns,
                                int fitted) {
  grid.SetFitColumns(false);
  FitStructureColumns(grid, columns, fitted);
  new TRefitOnResize(grid, columns, fitted);
}

}  // namespace kavrin::utility
