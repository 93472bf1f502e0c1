/*
 * Builds a string grid control on a Qt scroll area, with a line edit laid over the viewport as the
 * in-place cell editor. GridWidget passes scroll bar actions, wheel, resize, focus and paint to
 * TStringGrid, and GridEditorEvents sends the editor's key presses to EditorKey, which decides
 * whether the editor or the grid handles each one. TStringGrid keeps the cells, column widths, row
 * heights and tab stops sized to the column and row counts. It also keeps the current cell (col_,
 * row_) and the scroll origin (topRow_, leftCol_) inside the area past the fixed rows and columns.
 * Screen positions come from adding each shown cell's size plus gridLineWidth_, skipping the cells
 * scrolled off between the fixed ones and leftCol_ or topRow_. Virtual hooks such as SelectCell,
 * the CanEdit checks, GetVerticalScrollInfo, VerticalScroll and DoMouseWheel let a derived grid
 * take over those steps.
 */
#include "classlib/widgets/grids.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <stdexcept>

#include "classlib/widgets/form.h"

namespace kavrin::classlib {

namespace {

// Only Shift, Ctrl and Alt are filled in; every other field of the shift state keeps its default.
TShiftState ShiftOf(Qt::KeyboardModifiers mods) {
  TShiftState s;
  s.Shift = mods.testFlag(Qt::ShiftModifier);
  s.Ctrl = mods.testFlag(Qt::ControlModifier);
  s.Alt = mods.testFlag(Qt::AltModifier);
  return s;
}

}  // namespace

// The vertical bar works in one of two modes. When ownsVertical is false, its value is the data
// row offset, topRow_ minus fixedRows_. When it is true, the range comes from the owner's
// GetVerticalScrollInfo and bar actions become VerticalScroll codes.
class GridWidget : public QAbstractScrollArea {
 public:
  explicit GridWidget(TStringGrid* owner) : owner_(owner) {
    // The viewport's policy passes on to its focus proxy, the grid, so the grid's own comes last.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    QScrollBar* bar = verticalScrollBar();
    bar->installEventFilter(this);
    // Default mode only: value v makes row FixedRows()+v the top, so with one fixed row a value of
    // 3 puts row 4 on top. While syncing is set, the value is being written by UpdateScrollBars
    // and must not come back into SetTopRow.
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this](int v) {
      if (!syncing && !ownsVertical) Guarded(owner_, [this, v] { owner_->SetTopRow(owner_->FixedRows() + v); });
    });
    // Owned mode only: each slider action becomes a scroll code, and actions not listed are
    // dropped. The slider position is passed, since the owner decides what the bar's value
    // becomes.
    QObject::connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
      if (syncing || !ownsVertical) return;
      TScrollCode code = TScrollCode::scTrack;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::scLineUp; break;
        case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::scLineDown; break;
        case QAbstractSlider::SliderPageStepSub: code = TScrollCode::scPageUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::scPageDown; break;
        case QAbstractSlider::SliderToMinimum: code = TScrollCode::scTop; break;
        case QAbstractSlider::SliderToMaximum: code = TScrollCode::scBottom; break;
        case QAbstractSlider::SliderMove:
          // A drag acts when the thumb is let go; a move without the thumb held is a jump.
          if (bar->isSliderDown()) return;
          code = TScrollCode::scPosition;
          break;
        default: return;
      }
      Scroll(code, bar->sliderPosition());
    });
    // Pairs with the SliderMove case, which skips moves while the thumb is held: the drag's final
    // position is reported once, as scPosition, when the thumb is let go.
    QObject::connect(bar, &QScrollBar::sliderReleased, this, [this, bar] {
      if (!syncing && ownsVertical) Scroll(TScrollCode::scPosition, bar->sliderPosition());
    });
    // The horizontal bar has no owned mode: value v always makes column FixedCols()+v the leftmost
    // scrolled column.
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      if (!syncing) Guarded(owner_, [this, v] { owner_->SetLeftCol(owner_->FixedCols() + v); });
    });
  }
  // syncing is true only while UpdateScrollBars writes ranges and values. ownsVertical holds the
  // last answer of the owner's GetVerticalScrollInfo.
  bool syncing = false;
  bool ownsVertical = false;

 protected:
  // A wheel step the owner does not use goes to the scroll area. That moves the vertical bar,
  // which in default mode reaches SetTopRow through valueChanged.
  void wheelEvent(QWheelEvent* event) override {
    if (Wheel(event)) {
      event->accept();
    } else {
      QAbstractScrollArea::wheelEvent(event);
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Over a bar the owner fills, a wheel step is the owner's too rather than a jump of the thumb.
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel && ownsVertical) {
      return Wheel(static_cast<QWheelEvent*>(event));
    }
    return QAbstractScrollArea::eventFilter(watched, event);
  }
  // The owner paints the whole exposed rectangle, fixed cells included; nothing is drawn by the
  // scroll area itself.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(viewport());
    owner_->Paint(painter, event->rect());
  }
  // A new size changes how many rows and columns fit, so the bar ranges are worked out again after
  // the base class has laid out the viewport.
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    Guarded(owner_, [this] { owner_->UpdateScrollBars(); });
  }
  // Paint draws the focus rectangle and the selection highlight only while the grid or its editor
  // has focus, so every focus change repaints.
  void focusInEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
  }
  // Returning false keeps Tab and Backtab from moving focus at the widget level, so they arrive as
  // key presses and the grid's goTabs handling can use them.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  // Only the vertical angle delta is read, and a purely horizontal step returns false. used starts
  // true, so if the owner's call does not complete, the event still counts as taken.
  bool Wheel(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) return false;
    bool used = true;
    Guarded(owner_, [&] { used = owner_->DoMouseWheel(ShiftOf(event->modifiers()), delta); });
    return used;
  }
  // The bar always ends up showing where the owner stands, whatever the action did.
  void Scroll(TScrollCode code, int position) {
    Guarded(owner_, [&] { owner_->VerticalScroll(code, position); });
    Guarded(owner_, [this] { owner_->UpdateScrollBars(); });
  }

  TStringGrid* owner_;
};

// An event filter on the cell editor that acts only on key presses. original holds the text the
// editor opened with, and Esc puts it back.
class GridEditorEvents : public QObject {
 public:
  explicit GridEditorEvents(TStringGrid* owner) : owner_(owner) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    // A key whose handler raised goes no further: the grid would take the same step again.
    bool consumed = true;
    Guarded(owner_, [&] { consumed = owner_->EditorKey(static_cast<QKeyEvent*>(event)); });
    return consumed;
  }
  std::string original;

 private:
  TStringGrid* owner_;
};

// The editor is a child of the viewport, so it is clipped with the cells. The cells, widths,
// heights and tab stops all start at five by five, and every column starts as a tab stop.
// UpdateScrollBars comes last because it needs the sizes and bounds set above.
TStringGrid::TStringGrid(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  grid_ = new GridWidget(this);
  editor_ = new QLineEdit(grid_->viewport());
  editor_->setFrame(false);
  editor_->hide();
  editorEvents_ = new GridEditorEvents(this);
  editor_->installEventFilter(editorEvents_);
  // A form whose constructor failed has its widgets deleted, the editor among them, before this grid.
  QObject::connect(editor_, &QObject::destroyed, editorEvents_, [this] { editor_ = nullptr; });
  // textEdited comes only from the user's typing, not from setText, so each keystroke writes the
  // new text straight into the current cell through SetEditText.
  QObject::connect(editor_, &QLineEdit::textEdited, editor_, [this](const QString& text) {
    if (!updatingEditor_) Guarded(this, [this, text] { SetEditText(col_, row_, text.toStdString()); });
  });
  Attach(grid_);
  RegisterPart(grid_->viewport());
  cells_.Resize(5, 5);
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  tabStops_.assign(5, true);
  SetBounds(0, 0, 320, 120);
  SetColor(clWindow);
  canvas_.Font.Assign(Font());
  UpdateScrollBars();
}

// The filter is removed only while the editor still exists; editor_ becomes null once the editor's
// destroyed signal has fired.
TStringGrid::~TStringGrid() {
  if (editor_) editor_->removeEventFilter(editorEvents_);
  delete editorEvents_;
}

QWidget* TStringGrid::MouseWidget() const { return grid_->viewport(); }
QWidget* TStringGrid::FocusWidget() const { return grid_; }

// At least one column is kept, and fixedCols_ is capped at value-1 so at least one data column
// remains. For example, shrinking 5 columns with 2 fixed to 2 leaves 1 fixed column and clamps
// col_ and leftCol_ to 1. SizeChanged receives the old counts.
void TStringGrid::SetColCount(int value) {
  value = std::max(1, value);
  const int oldCols = ColCount();
  if (value == oldCols) return;
  HideEditor();
  cells_.Resize(value, RowCount());
  colWidths_.resize(static_cast<std::size_t>(value), defaultColWidth_);
  tabStops_.resize(static_cast<std::size_t>(value), true);
  fixedCols_ = std::min(fixedCols_, value - 1);
  col_ = std::clamp(col_, fixedCols_, value - 1);
  leftCol_ = std::clamp(leftCol_, fixedCols_, value - 1);
  SizeChanged(oldCols, RowCount());
  UpdateScrollBars();
  Invalidate();
}

void TStringGrid::SetRowCount(int value) {
  value = std::max(1, value);
  const int oldRows = RowCount();
  if (value == oldRows) return;
  HideEditor();
  cells_.Resize(ColCount(), value);
  rowHeights_.resize(static_cast<std::size_t>(value), defaultRowHeight_);
  fixedRows_ = std::min(fixedRows_, value - 1);
  row_ = std::clamp(row_, fixedRows_, value - 1);
  topRow_ = std::clamp(topRow_, fixedRows_, value - 1);
  SizeChanged(ColCount(), oldRows);
  UpdateScrollBars();
  Invalidate();
}

// The value is capped at ColCount()-1 so a data column remains. The current and left columns move
// forward past the new fixed ones: with 5 columns, setting 3 fixed moves col_ from 1 to 3.
void TStringGrid::SetFixedCols(int value) {
  fixedCols_ = std::clamp(value, 0, ColCount() - 1);
  col_ = std::max(col_, fixedCols_);
  leftCol_ = std::max(leftCol_, fixedCols_);
  UpdateScrollBars();
  Invalidate();
}

void TStringGrid::SetFixedRows(int value) {
  fixedRows_ = std::clamp(value, 0, RowCount() - 1);
  row_ = std::max(row_, fixedRows_);
  topRow_ = std::max(topRow_, fixedRows_);
  UpdateScrollBars();
  Invalidate();
}

// Every column's width is reset to the new default, including widths set one by one.
void TStringGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = std::max(0, value);
  std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
  ColWidthsChanged();
  UpdateScrollBars();
  Invalidate();
}

void TStringGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = std::max(0, value);
  std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
  RowHeightsChanged();
  UpdateScrollBars();
  Invalidate();
}

// A read out of range gives 0, while SetColWidths throws for the same index.
int TStringGrid::ColWidths(int col) const {
  if (col < 0 || col >= ColCount()) return 0;
  return colWidths_[static_cast<std::size_t>(col)];
}

void TStringGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= ColCount()) throw std::out_of_range("Grid index out of range");
  // Setting the same width does nothing, so the repeated calls from a column-sizing drag repaint
  // only when the width really changes.
  if (colWidths_[static_cast<std::size_t>(col)] == std::max(0, width)) return;
  colWidths_[static_cast<std::size_t>(col)] = std::max(0, width);
  ColWidthsChanged();
  UpdateScrollBars();
  Invalidate();
}

int TStringGrid::RowHeights(int row) const {
  if (row < 0 || row >= RowCount()) return 0;
  return rowHeights_[static_cast<std::size_t>(row)];
}

void TStringGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= RowCount()) throw std::out_of_range("Grid index out of range");
  rowHeights_[static_cast<std::size_t>(row)] = std::max(0, height);
  RowHeightsChanged();
  UpdateScrollBars();
  Invalidate();
}

// The line width shifts every cell after the first, so the column-width hook runs.
void TStringGrid::SetGridLineWidth(int value) {
  gridLineWidth_ = std::max(0, value);
  ColWidthsChanged();
  Invalidate();
}

bool TStringGrid::TabStops(int col) const {
  if (col < 0 || col >= ColCount()) return false;
  return tabStops_[static_cast<std::size_t>(col)];
}

void TStringGrid::SetTabStops(int col, bool value) {
  if (col < 0 || col >= ColCount()) throw std::out_of_range("Grid index out of range");
  tabStops_[static_cast<std::size_t>(col)] = value;
}

void TStringGrid::SetOptions(TGridOptions options) {
  options_ = options;
  if (!options_.Has(TGridOption::goEditing)) HideEditor();
  Invalidate();
}

void TStringGrid::SetFixedColor(TColor color) {
  fixedColor_ = color;
  Invalidate();
}

void TStringGrid::SetScrollBars(TGridScrollBars value) {
  scrollBars_ = value;
  UpdateScrollBars();
}

// When the current cell is being edited, the editor shows the new text as well. updatingEditor_
// keeps that setText from being treated as an edit of its own.
void TStringGrid::SetCells(int col, int row, const std::string& text) {
  cells_.SetText(col, row, text);
  if (col == col_ && row == row_ && EditorMode() && !updatingEditor_) {
    updatingEditor_ = true;
    editor_->setText(QString::fromStdString(text));
    updatingEditor_ = false;
  }
  InvalidateCell(col, row);
}

void TStringGrid::SetObjects(int col, int row, TItemObject object) { cells_.SetObject(col, row, object); }

void TStringGrid::SetCol(int col) { FocusCell(col, row_); }
void TStringGrid::SetRow(int row) { FocusCell(col_, row); }

// The target is clamped into the data area, so MoveBy past an edge lands on the edge. The same
// cell returns true with no events, and a SelectCell veto changes nothing. The editor is hidden
// while col_ and row_ still name the old cell, and the old row is repainted before the move, the
// new one after. ClampInView then scrolls the new cell into view.
bool TStringGrid::FocusCell(int col, int row) {
  col = std::clamp(col, fixedCols_, ColCount() - 1);
  row = std::clamp(row, fixedRows_, RowCount() - 1);
  if (col == col_ && row == row_) return true;
  if (!SelectCell(col, row)) return false;
  HideEditor();
  InvalidateRow(row_);
  col_ = col;
  row_ = row;
  ClampInView();
  InvalidateRow(row_);
  if (options_.Has(TGridOption::goAlwaysShowEditor)) ShowEditor();
  return true;
}

// With goRowSelect the selection is the current row's whole data part; otherwise it is the current
// cell alone.
TGridRect TStringGrid::Selection() const {
  if (options_.Has(TGridOption::goRowSelect)) return TGridRect{fixedCols_, row_, ColCount() - 1, row_};
  return TGridRect{col_, row_, col_, row_};
}

// The upper bound is at least fixedRows_. ShowEditor on an open editor only moves it to the cell's
// new place, keeping its text. TopLeftChanged fires last, once the bars and the editor match the
// new origin.
void TStringGrid::SetTopRow(int row) {
  row = std::clamp(row, fixedRows_, std::max(fixedRows_, RowCount() - 1));
  if (row == topRow_) return;
  topRow_ = row;
  UpdateScrollBars();
  if (EditorMode()) ShowEditor();
  Invalidate();
  TopLeftChanged();
}

void TStringGrid::SetLeftCol(int col) {
  col = std::clamp(col, fixedCols_, std::max(fixedCols_, ColCount() - 1));
  if (col == leftCol_) return;
  leftCol_ = col;
  UpdateScrollBars();
  if (EditorMode()) ShowEditor();
  Invalidate();
  TopLeftChanged();
}

// Only rows that fit wholly are counted. For example, a 100-pixel viewport with one fixed row of
// height 24 and line width 1 leaves 75. Three 24-pixel data rows bring that to exactly 0, and a
// fourth would make it negative, so the count is 3.
int TStringGrid::VisibleRowCount() const {
  int height = grid_->viewport()->height();
  for (int r = 0; r < fixedRows_; ++r) height -= RowHeights(r) + gridLineWidth_;
  int count = 0;
  for (int r = topRow_; r < RowCount(); ++r) {
    height -= RowHeights(r) + gridLineWidth_;
    if (height < 0) break;
    ++count;
  }
  return count;
}

int TStringGrid::VisibleColCount() const {
  int width = grid_->viewport()->width();
  for (int c = 0; c < fixedCols_; ++c) width -= ColWidths(c) + gridLineWidth_;
  int count = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    width -= ColWidths(c) + gridLineWidth_;
    if (width < 0) break;
    ++count;
  }
  return count;
}

// Columns and rows are walked in screen order, skipping the scrolled-off ones. Each spans its size
// plus the grid line after it, so a click on a line picks the cell to its left or above. A point
// past the last cell leaves -1.
void TStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
  col = -1;
  row = -1;
  int pos = 0;
  for (int c = 0; c < ColCount(); ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    const int next = pos + ColWidths(c) + gridLineWidth_;
    if (x >= pos && x < next) {
      col = c;
      break;
    }
    pos = next;
  }
  pos = 0;
  for (int r = 0; r < RowCount(); ++r) {
    if (r >= fixedRows_ && r < topRow_) continue;
    const int next = pos + RowHeights(r) + gridLineWidth_;
    if (y >= pos && y < next) {
      row = r;
      break;
    }
    pos = next;
  }
}

// Cells out of range or scrolled off give an empty rectangle. For example, with one fixed column,
// leftCol_ 3, widths of 64 and line width 1, column 4 starts at x = 65 (column 0) + 65 (column 3)
// = 130. A cell past the right edge still gets a rectangle, lying outside the viewport.
TRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return TRect{};
  if ((col >= fixedCols_ && col < leftCol_) || (row >= fixedRows_ && row < topRow_)) return TRect{};
  int x = 0;
  for (int c = 0; c < col; ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    x += ColWidths(c) + gridLineWidth_;
  }
  int y = 0;
  for (int r = 0; r < row; ++r) {
    if (r >= fixedRows_ && r < topRow_) continue;
    y += RowHeights(r) + gridLineWidth_;
  }
  return Bounds(x, y, ColWidths(col), RowHeights(row));
}

// The repainted area includes the grid lines to the right and below, which Paint draws as part of
// the cell.
void TStringGrid::InvalidateCell(int col, int row) {
  const TRect r = CellRect(col, row);
  grid_->viewport()->update(QRect(r.Left, r.Top, r.Width() + gridLineWidth_, r.Height() + gridLineWidth_));
}

void TStringGrid::InvalidateRow(int row) {
  const TRect r = CellRect(fixedCols_ < ColCount() ? 0 : 0, row);
  grid_->viewport()->update(QRect(0, r.Top, grid_->viewport()->width(), r.Height() + gridLineWidth_));
}

// The editor's visibility is the editing state, so while the grid itself is hidden this reads
// false.
bool TStringGrid::EditorMode() const { return editor_->isVisible(); }

void TStringGrid::SetEditorMode(bool value) {
  if (value) {
    ShowEditor();
  } else {
    HideEditor();
  }
}

// This both opens the editor and moves an open one after a scroll. The text is loaded, and
// original saved for Esc, only on the first show, so typed text survives a scroll. A cell with no
// area, such as one scrolled off, is not edited. An edit limit of 0 means the 32767-character cap.
// Focus goes to the editor on the first show, or later when the grid holds it.
void TStringGrid::ShowEditor() {
  if (!CanEditShow()) return;
  const TRect r = CellRect(col_, row_);
  if (r.Width() <= 0 || r.Height() <= 0) return;
  const bool wasShown = editor_->isVisible();
  editor_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  editor_->setFont(Font().ToQFont());
  const int limit = GetEditLimit();
  editor_->setMaxLength(limit > 0 ? limit : 32767);
  if (!wasShown) {
    updatingEditor_ = true;
    const std::string text = GetEditText(col_, row_);
    editorEvents_->original = text;
    editor_->setText(QString::fromStdString(text));
    updatingEditor_ = false;
    editor_->selectAll();
  }
  editor_->setReadOnly(!CanEditModify());
  editor_->show();
  if (grid_->hasFocus() || !wasShown) editor_->setFocus(Qt::OtherFocusReason);
}

// Focus returns to the grid only if the editor had it, so focus elsewhere is not taken. No text is
// stored here, since every edit has already gone to SetEditText.
void TStringGrid::HideEditor() {
  if (!editor_->isVisible()) return;
  const bool hadFocus = editor_->hasFocus();
  editor_->hide();
  if (hadFocus) grid_->setFocus(Qt::OtherFocusReason);
  InvalidateCell(col_, row_);
}

// The new row gets the default height. The current and top rows keep their numbers, so after an
// insert above them they name the row that was before them.
void TStringGrid::InsertRow(int index) {
  HideEditor();
  const int oldRows = RowCount();
  cells_.InsertRow(index);
  rowHeights_.insert(rowHeights_.begin() + index, defaultRowHeight_);
  SizeChanged(ColCount(), oldRows);
  UpdateScrollBars();
  Invalidate();
}

// The grid always keeps at least one data row.
void TStringGrid::DeleteRow(int index) {
  if (RowCount() <= fixedRows_ + 1) throw std::out_of_range("Cannot delete the last data row");
  HideEditor();
  const int oldRows = RowCount();
  cells_.DeleteRow(index);
  rowHeights_.erase(rowHeights_.begin() + index);
  row_ = std::clamp(row_, fixedRows_, RowCount() - 1);
  topRow_ = std::clamp(topRow_, fixedRows_, RowCount() - 1);
  SizeChanged(ColCount(), oldRows);
  UpdateScrollBars();
  Invalidate();
}

// For example, with heights a b c d e, moving 1 to 3 gives a c d b e, and moving 3 to 1 gives a d
// b c e.
void TStringGrid::MoveRow(int from, int to) {
  HideEditor();
  cells_.MoveRow(from, to);
  // The height travels with its row, as the cells do.
  const auto it = rowHeights_.begin();
  if (from < to) {
    std::rotate(it + from, it + from + 1, it + to + 1);
  } else {
    std::rotate(it + to, it + from, it + from + 1);
  }
  Invalidate();
  RowMoved(from, to);
}

// Walks Qt's focus chain from the grid, skipping the editor, the viewport and widgets in other
// windows. The first visible, enabled widget that takes Tab focus gets it. The walk ends if it
// comes back to the grid, and after at most 1000 steps.
void TStringGrid::SelectNextControl(bool forward) {
  HideEditor();
  QWidget* start = grid_;
  QWidget* w = start;
  for (int guard = 0; guard < 1000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == start) return;
    if (w == editor_ || w == grid_->viewport() || w->window() != start->window()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

// The default text is drawn 2 pixels in from the cell's corner, and OnDrawCell then draws over it.
void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  if (DefaultDrawing) canvas_.TextRect(rect, rect.Left + 2, rect.Top + 2, Cells(col, row));
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

bool TStringGrid::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, col, row, can);
  return can;
}

// Editing needs goEditing without goRowSelect, and a current cell outside the fixed rows and
// columns.
bool TStringGrid::CanEditShow() {
  return options_.Has(TGridOption::goEditing) && !options_.Has(TGridOption::goRowSelect) && col_ >= fixedCols_ &&
         row_ >= fixedRows_;
}

bool TStringGrid::CanEditModify() { return options_.Has(TGridOption::goEditing); }
bool TStringGrid::CanEditAcceptKey(char) { return true; }
bool TStringGrid::CanGridAcceptKey(Word, TShiftState) { return true; }
int TStringGrid::GetEditLimit() { return 0; }

// OnGetEditText may change the text the editor opens with; the cell itself is not changed by it.
std::string TStringGrid::GetEditText(int col, int row) {
  std::string value = Cells(col, row);
  if (OnGetEditText) OnGetEditText(this, col, row, value);
  return value;
}

// The cell is stored before OnSetEditText runs, so the handler already sees the new value in
// Cells.
void TStringGrid::SetEditText(int col, int row, const std::string& value) {
  cells_.SetText(col, row, value);
  if (OnSetEditText) OnSetEditText(this, col, row, value);
}

void TStringGrid::ColWidthsChanged() {}
void TStringGrid::RowHeightsChanged() {}
void TStringGrid::TopLeftChanged() {
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}
void TStringGrid::SizeChanged(int, int) {}
void TStringGrid::RowMoved(int from, int to) {
  if (OnRowMoved) OnRowMoved(this, from, to);
}

// Scans from the column after from, in the step's direction, over data columns only, and returns
// -1 when none is a tab stop. Passing fixedCols_-1 or ColCount() starts the scan from either end
// of the row.
int TStringGrid::NextTabCol(int from, int step) const {
  for (int c = from + step; c >= fixedCols_ && c < ColCount(); c += step) {
    if (TabStops(c)) return c;
  }
  return -1;
}

void TStringGrid::MoveBy(int dcol, int drow) { FocusCell(col_ + dcol, row_ + drow); }

// The base handler runs first and may zero the key. CanGridAcceptKey can then swallow any key.
// Each key handled below is zeroed at the end, and the keys that return early are left for others.
// A page is the number of rows wholly shown, at least 1.
void TStringGrid::KeyDown(Word& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == 0) return;
  if (!CanGridAcceptKey(key, shift)) {
    key = 0;
    return;
  }
  const int page = std::max(1, VisibleRowCount());
  switch (key) {
    case VK_UP: MoveBy(0, -1); break;
    case VK_DOWN: MoveBy(0, 1); break;
    case VK_LEFT:
      if (!options_.Has(TGridOption::goRowSelect)) MoveBy(-1, 0);
      break;
    case VK_RIGHT:
      if (!options_.Has(TGridOption::goRowSelect)) MoveBy(1, 0);
      break;
    case VK_PRIOR: FocusCell(col_, row_ - page); break;
    case VK_NEXT: FocusCell(col_, row_ + page); break;
    case VK_HOME: shift.Ctrl ? FocusCell(col_, fixedRows_) : FocusCell(fixedCols_, row_); break;
    case VK_END: shift.Ctrl ? FocusCell(col_, RowCount() - 1) : FocusCell(ColCount() - 1, row_); break;
    case VK_F2: ShowEditor(); break;
    // Esc puts back the text the editor opened with, in both the editor and the cell. The editor
    // stays open under goAlwaysShowEditor. With no editor open, Esc is left unhandled.
    case VK_ESCAPE:
      if (!EditorMode()) return;
      updatingEditor_ = true;
      editor_->setText(QString::fromStdString(editorEvents_->original));
      updatingEditor_ = false;
      SetEditText(col_, row_, editorEvents_->original);
      if (!options_.Has(TGridOption::goAlwaysShowEditor)) HideEditor();
      break;
    // Tab moves to the next tab-stop column in the row, or else wraps to the first (Shift+Tab:
    // last) tab stop of the next (previous) row. From the first or last data row the focus leaves
    // the grid. For example, with 5 columns, 1 fixed and all tab stops, Tab on column 4 of row 2
    // goes to column 1 of row 3.
    case VK_TAB: {
      if (!options_.Has(TGridOption::goTabs)) return;
      const int step = shift.Shift ? -1 : 1;
      int c = NextTabCol(col_, step);
      if (c >= 0) {
        FocusCell(c, row_);
      } else if (row_ + step >= fixedRows_ && row_ + step < RowCount()) {
        c = step > 0 ? NextTabCol(fixedCols_ - 1, 1) : NextTabCol(ColCount(), -1);
        if (c >= 0) FocusCell(c, row_ + step);
      } else {
        SelectNextControl(step > 0);
      }
      break;
    }
    default: return;
  }
  key = 0;
}

// Only runs while the editor is closed and the key is printable (32 or above); the editor's own
// characters go through EditorKey.
void TStringGrid::KeyPress(char& key) {
  TWinControl::KeyPress(key);
  if (key == 0 || EditorMode()) return;
  const auto ch = static_cast<unsigned char>(key);
  if (ch >= 32 && options_.Has(TGridOption::goEditing) && CanEditShow() && CanEditAcceptKey(key)) {
    // A typed character opens the editor with it as the new text.
    ShowEditor();
    if (EditorMode() && CanEditModify()) {
      // The key is a Latin-1 character; the cell's text is UTF-8.
      const QString typed{QChar(ch)};
      editor_->setText(typed);
      SetEditText(col_, row_, typed.toStdString());
    }
    key = 0;
  }
}

// Under goColSizing, a left press within 2 pixels of a column's right border starts sizing that
// column. It must fall in the fixed header rows, or anywhere when there are none, and it records
// the column, start x and start width and skips cell selection. Any other left press on a data
// cell makes it current, and a double click on the cell already current opens the editor.
void TStringGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && !grid_->hasFocus() && !editor_->hasFocus()) SetFocus();
  if (button == TMouseButton::mbLeft && options_.Has(TGridOption::goColSizing)) {
    const TRect firstData = CellRect(fixedCols_ < ColCount() ? fixedCols_ : 0, fixedRows_);
    if (y < firstData.Top || fixedRows_ == 0) {
      for (int c = 0; c < ColCount(); ++c) {
        const TRect r = CellRect(c, 0);
        if (r.Width() <= 0 && r.Height() <= 0) continue;
        if (x >= r.Right - 2 && x <= r.Right + gridLineWidth_ + 2) {
          sizingCol_ = c;
          sizingStartX_ = x;
          sizingStartWidth_ = ColWidths(c);
          TControl::MouseDown(button, shift, x, y);
          return;
        }
      }
    }
  }
  if (button == TMouseButton::mbLeft) {
    int col = -1, row = -1;
    MouseToCell(x, y, col, row);
    if (col >= fixedCols_ && row >= fixedRows_) {
      if (col == col_ && row == row_) {
        if (shift.Double && options_.Has(TGridOption::goEditing)) ShowEditor();
      } else {
        FocusCell(col, row);
      }
    }
  }
  TControl::MouseDown(button, shift, x, y);
}

// For example, a column 64 wide at x=100, dragged to x=130, becomes 94 wide, never less than 0.
void TStringGrid::MouseMove(TShiftState shift, int x, int y) {
  if (sizingCol_ >= 0) SetColWidths(sizingCol_, std::max(0, sizingStartWidth_ + x - sizingStartX_));
  TControl::MouseMove(shift, x, y);
}

// Any release ends column sizing.
void TStringGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  sizingCol_ = -1;
  TControl::MouseUp(button, shift, x, y);
}

// Decides for each editor key whether the editor keeps it or the grid handles it, returning true
// when the editor must not see it. The form sees every key first when it has KeyPreview. Enter can
// press the form's default button, unless the grid takes Return itself. Keys that would change
// read-only text are swallowed.
bool TStringGrid::EditorKey(QKeyEvent* event) {
  TShiftState shift = ShiftOf(event->modifiers());
  if (event->key() == Qt::Key_Backtab) shift.Shift = true;
  Word key = VirtualKeyFromQtKey(event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
  // With text selected, neither is true, so arrows and Home or End act inside the editor rather
  // than moving to another cell.
  const bool atStart = editor_->cursorPosition() == 0 && !editor_->hasSelectedText();
  const bool atEnd = editor_->cursorPosition() == editor_->text().size() && !editor_->hasSelectedText();
  bool toGrid = false;
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_ESCAPE: toGrid = true; break;
    case VK_INSERT: toGrid = shift.NoKeyModifier(); break;
    case VK_LEFT:
    case VK_HOME: toGrid = atStart || shift.Ctrl; break;
    case VK_RIGHT:
    case VK_END: toGrid = atEnd || shift.Ctrl; break;
    case VK_TAB: toGrid = !shift.Alt; break;
    case VK_DELETE: toGrid = shift.Ctrl; break;
    default: break;
  }
  TForm* form = ParentForm();
  const bool preview = form && form->KeyPreview();
  if (toGrid) {
    if (preview) form->KeyDown(key, shift);
    if (key != 0) KeyDown(key, shift);
    return true;
  }
  if (key != 0) {
    if (preview) form->KeyDown(key, shift);
    if (key != 0 && OnKeyDown) OnKeyDown(this, key, shift);
    if (key == 0) return true;
    if (key == VK_RETURN && shift.NoKeyModifier() && !TakesReturn() && form && form->DialogKey(key)) return true;
    if (key == VK_DELETE && !CanEditModify()) return true;
  }
  const QString text = event->text();
  // Only a single character in the Latin-1 range goes through KeyPress; anything else reaches the
  // editor unchanged.
  if (text.size() != 1 || text[0].unicode() > 0xFF) return false;
  char ch = static_cast<char>(text[0].unicode());
  if (preview) form->KeyPress(ch);
  if (ch != 0) KeyPress(ch);
  if (ch == 0) return true;
  const auto u = static_cast<unsigned char>(ch);
  if (u >= 32 && !CanEditAcceptKey(ch)) return true;
  if (ch == '\t' || ch == 27) return true;
  if (ch == '\r') {
    editor_->selectAll();
    return true;
  }
  // Printable characters and the listed control characters would change the text, so they are
  // swallowed when the cell may not be changed.
  if ((u >= 32 || ch == 8 || ch == 22 || ch == 24) && !CanEditModify()) return true;
  return false;
}

// Scrolls as little as needed to show the current cell wholly. For example, with topRow_ 1, five
// rows shown and row_ 8, the top becomes 8-5+1 = 4.
void TStringGrid::ClampInView() {
  int top = topRow_;
  if (row_ < top) top = row_;
  const int visible = std::max(1, VisibleRowCount());
  if (row_ >= top + visible) top = row_ - visible + 1;
  int left = leftCol_;
  if (col_ < left) left = col_;
  const int visibleCols = std::max(1, VisibleColCount());
  if (col_ >= left + visibleCols) left = col_ - visibleCols + 1;
  if (top != topRow_) SetTopRow(top);
  if (left != leftCol_) SetLeftCol(left);
}

// syncing is set around the writes so that setRange and setValue signals do not run back into
// SetTopRow or SetLeftCol. In default mode, the range is the data rows less one when all rows are
// taller than the viewport, else 0. For example, 20 rows with 1 fixed gives 0..18, at value
// topRow_-1.
void TStringGrid::UpdateScrollBars() {
  grid_->syncing = true;
  const bool vertical = scrollBars_ == TGridScrollBars::ssVertical || scrollBars_ == TGridScrollBars::ssBoth;
  const bool horizontal = scrollBars_ == TGridScrollBars::ssHorizontal || scrollBars_ == TGridScrollBars::ssBoth;
  grid_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  grid_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  int totalHeight = 0;
  for (int r = 0; r < RowCount(); ++r) totalHeight += RowHeights(r) + gridLineWidth_;
  int totalWidth = 0;
  for (int c = 0; c < ColCount(); ++c) totalWidth += ColWidths(c) + gridLineWidth_;
  const int dataRows = RowCount() - fixedRows_;
  const int dataCols = ColCount() - fixedCols_;
  TScrollInfo info;
  grid_->ownsVertical = GetVerticalScrollInfo(info);
  QScrollBar* bar = grid_->verticalScrollBar();
  if (grid_->ownsVertical) {
    bar->setRange(0, std::max(0, info.Max));
    bar->setPageStep(std::max(1, info.Page));
    bar->setValue(std::clamp(info.Position, 0, std::max(0, info.Max)));
  } else {
    bar->setRange(0, totalHeight > grid_->viewport()->height() ? std::max(0, dataRows - 1) : 0);
    bar->setValue(topRow_ - fixedRows_);
  }
  grid_->horizontalScrollBar()->setRange(0, totalWidth > grid_->viewport()->width() ? std::max(0, dataCols - 1) : 0);
  grid_->horizontalScrollBar()->setValue(leftCol_ - fixedCols_);
  grid_->syncing = false;
}

// By default the owner does not own the vertical bar and does not use wheel steps.
bool TStringGrid::GetVerticalScrollInfo(TScrollInfo&) { return false; }
void TStringGrid::VerticalScroll(TScrollCode, int) {}
bool TStringGrid::DoMouseWheel(TShiftState, int) { return false; }

// Fills the whole area with Color() first, then draws the shown cells row by row until the
// viewport edge. Fixed cells take fixedColor_. Selected cells take clHighlight while focused,
// except the current cell, which takes it only with goDrawFocusSelected or goRowSelect and
// otherwise gets the dotted focus rectangle. Each cell is clipped while DrawCell runs, and the
// grid lines are drawn after it, in the gap to its right and below.
void TStringGrid::Paint(QPainter& painter, const QRect& area) {
  canvas_.Attach(&painter);
  const bool focused = grid_->hasFocus() || editor_->hasFocus();
  const TGridRect sel = Selection();
  const QColor fixedLine = ToQColor(clBlack);
  const QColor dataLine = ToQColor(clSilver);
  const int vw = grid_->viewport()->width();
  const int vh = grid_->viewport()->height();
  painter.fillRect(area, ToQColor(Color()));
  int y = 0;
  for (int r = 0; r < RowCount() && y < vh; ++r) {
    if (r >= fixedRows_ && r < topRow_) continue;
    const int h = RowHeights(r);
    int x = 0;
    for (int c = 0; c < ColCount() && x < vw; ++c) {
      if (c >= fixedCols_ && c < leftCol_) continue;
      const int w = ColWidths(c);
      const TRect rect = Bounds(x, y, w, h);
      const bool fixed = c < fixedCols_ || r < fixedRows_;
      TGridDrawState state;
      if (fixed) state.Include(TGridDrawStateItem::gdFixed);
      const bool selected = !fixed && c >= sel.Left && c <= sel.Right && r >= sel.Top && r <= sel.Bottom;
      if (selected) state.Include(TGridDrawStateItem::gdSelected);
      const bool isCurrent = c == col_ && r == row_;
      if (isCurrent && focused) state.Include(TGridDrawStateItem::gdFocused);
      // The font is set again for each cell, since the highlight or a draw handler may have
      // changed it for the previous one.
      canvas_.Font.Assign(Font());
      canvas_.Brush.Style = TBrushStyle::bsSolid;
      const bool highlight =
          selected && focused &&
          (!isCurrent || options_.Has(TGridOption::goDrawFocusSelected) || options_.Has(TGridOption::goRowSelect));
      if (fixed) {
        canvas_.Brush.Color = fixedColor_;
      } else if (highlight) {
        canvas_.Brush.Color = clHighlight;
        canvas_.Font.SetColor(clHighlightText);
      } else {
        canvas_.Brush.Color = Color();
      }
      if (DefaultDrawing) canvas_.FillRect(rect);
      painter.save();
      painter.setClipRect(QRect(x, y, w, h));
      Guarded(this, [&] { DrawCell(c, r, rect, state); });
      painter.restore();
      if (DefaultDrawing && fixed && Ctl3D) {
        painter.setPen(ToQColor(clBtnHighlight));
        painter.drawLine(x, y, x + w - 1, y);
        painter.drawLine(x, y, x, y + h - 1);
      }
      if (isCurrent && focused && !fixed && !options_.Has(TGridOption::goRowSelect) && !EditorMode()) {
        painter.setPen(QPen(ToQColor(clBlack), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(x, y, w - 1, h - 1);
      }
      if (gridLineWidth_ > 0) {
        const bool vLine = fixed ? options_.Has(TGridOption::goFixedVertLine) : options_.Has(TGridOption::goVertLine);
        const bool hLine = fixed ? options_.Has(TGridOption::goFixedHorzLine) : options_.Has(TGridOption::goHorzLine);
        const QColor line = fixed ? fixedLine : dataLine;
        if (vLine) painter.fillRect(x + w, y, gridLineWidth_, h + gridLineWidth_, line);
        if (hLine) painter.fillRect(x, y + h, w + gridLineWidth_, gridLineWidth_, line);
      }
      x += w + gridLineWidth_;
    }
    y += h + gridLineWidth_;
  }
  canvas_.Detach();
}

// grid_ is null until the constructor has created it.
void TStringGrid::ApplyColor() {
  if (grid_) grid_->viewport()->update();
}

void TStringGrid::ApplyFont() {
  TControl::ApplyFont();
  canvas_.Font.Assign(Font());
}

}  // namespace kavrin::classlib
