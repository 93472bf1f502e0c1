/*
 * A string grid that hands key, mouse, focus, drawing and editing decisions to a
 * TEditStringGridController, which sees the grid only through View, an EditGridView that forwards
 * to the grid's own members. ViewportEvents watches the viewport's resizes to refit the columns. A
 * focusChanged connection remembers the last widget in the same window that gained focus outside
 * the grid, so focus can be handed back to it. Each override asks the controller first and falls
 * back to the TStringGrid behaviour when the controller does not take over.
 */
#include "components/edit_string_grid.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

#include "classlib/widgets/form.h"

namespace kavrin::components::editgrid {

using classlib::TShiftState;
using classlib::Word;

namespace {

GridKey KeyOf(Word key) {
  switch (key) {
    case classlib::VK_DOWN: return GridKey::Down;
    case classlib::VK_UP: return GridKey::Up;
    case classlib::VK_TAB: return GridKey::Tab;
    case classlib::VK_RIGHT: return GridKey::Right;
    case classlib::VK_LEFT: return GridKey::Left;
    case classlib::VK_DELETE: return GridKey::Delete;
    case classlib::VK_INSERT: return GridKey::Insert;
    case classlib::VK_HOME: return GridKey::Home;
    case classlib::VK_END: return GridKey::End;
    default: return GridKey::Other;
  }
}

classlib::TColor ClassColor(TColor color) { return static_cast<classlib::TColor>(color); }

}  // namespace

class TEditStringGrid::View : public EditGridView {
 public:
  explicit View(TEditStringGrid& grid) : grid_(grid) {}

  int ColCount() const override { return grid_.ColCount(); }
  int RowCount() const override { return grid_.RowCount(); }
  void SetRowCount(int count) override { grid_.SetRowCount(count); }
  int FixedCols() const override { return grid_.FixedCols(); }
  int FixedRows() const override { return grid_.FixedRows(); }
  int Col() const override { return grid_.Col(); }
  int Row() const override { return grid_.Row(); }
  void SetCol(int col) override { grid_.SetCol(col); }
  void SetRow(int row) override { grid_.SetRow(row); }
  bool TabStop(int col) const override { return grid_.TabStops(col); }
  // Calls the base CanEditModify, not this class's override, because the override asks the
  // controller itself and would loop back through the view.
  bool GridEditable() const override { return grid_.TStringGrid::CanEditModify(); }
  std::string Cell(int col, int row) const override { return grid_.Cells(col, row); }
  void SetCell(int col, int row, const std::string& text) override { grid_.SetCells(col, row, text); }
  void ShowEditor() override { grid_.ShowEditor(); }
  void HideEditor() override { grid_.HideEditor(); }
  void FocusNextControl(bool forward) override { grid_.SelectNextControl(forward); }
  // The client width is the viewport widget's width.
  int ClientWidth() const override { return grid_.MouseWidget()->width(); }
  int ColWidth(int col) const override { return grid_.ColWidths(col); }
  void SetColWidth(int col, int width) override { grid_.SetColWidths(col, width); }

  // The viewport while it lasts: a form whose constructor failed has its widgets deleted, the viewport
  // and its event filter with them, before its components go.
  QPointer<QWidget> viewport;

 private:
  TEditStringGrid& grid_;
};

// The viewport's resize is the grid's WM_SIZE: only then is the client width known.
class TEditStringGrid::ViewportEvents : public QObject {
 public:
  explicit ViewportEvents(TEditStringGrid& grid) : grid_(grid) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) classlib::Guarded(&grid_, [this] { grid_.controller_->Fit(); });
    // Returns false, so the resize still reaches the viewport after the columns have been
    // refitted.
    return false;
  }

 private:
  TEditStringGrid& grid_;
};

TEditStringGrid::TEditStringGrid(classlib::TWinControl& parent)
    : TStringGrid(parent),
      view_(std::make_unique<View>(*this)),
      controller_(std::make_unique<TEditStringGridController>(*view_)) {
  view_->viewport = MouseWidget();
  viewport_events_ = new ViewportEvents(*this);
  // With the filter parented to the viewport, deleting the viewport also deletes the filter. The
  // focus connection uses the filter as its context, so it ends at the same time.
  viewport_events_->setParent(MouseWidget());
  MouseWidget()->installEventFilter(viewport_events_);
  QObject::connect(qApp, &QApplication::focusChanged, viewport_events_, [this](QWidget*, QWidget* now) {
    // Ignores the grid itself, its in-place editor and widgets in other windows, so
    // previous_focus_ names a control outside the grid.
    if (now && now != FocusWidget() && now != InplaceEditor() && now->window() == FocusWidget()->window()) {
      previous_focus_ = now;
    }
  });
}

TEditStringGrid::~TEditStringGrid() {
  // The filter is the viewport's child: gone with it, and its focus connection with it.
  if (QWidget* viewport = view_->viewport) {
    viewport->removeEventFilter(viewport_events_);
    delete viewport_events_;
  }
}

void TEditStringGrid::KeyDown(Word& key, TShiftState shift) {
  ShiftState s{shift.Shift, shift.Ctrl, shift.Alt};
  // A key the controller handles is set to 0 so nothing else processes it. Any other key goes to
  // the base grid, and the current cell is repainted.
  if (controller_->KeyDown(KeyOf(key), s)) {
    key = 0;
    return;
  }
  TStringGrid::KeyDown(key, shift);
  InvalidateCell(Col(), Row());
}

void TEditStringGrid::KeyPress(char& key) {
  // The controller sees the character first; the unsigned cast keeps bytes above 127 from turning
  // negative.
  controller_->KeyPress(static_cast<unsigned char>(key));
  TStringGrid::KeyPress(key);
}

void TEditStringGrid::MouseDown(classlib::TMouseButton button, TShiftState shift, int x, int y) {
  HideEditor();
  if (CanFocus() && !Focused()) {
    SetFocus();
    classlib::TForm* form = ParentForm();
    // If the click's focus request did not make this grid the form's active control, the click
    // goes no further.
    if (form && form->ActiveControl() != this) return;
  }
  int col = -1;
  int row = -1;
  MouseToCell(x, y, col, row);
  // Clicks on fixed cells or outside the cells (-1) keep the base grid's handling.
  if (col < FixedCols() || row < FixedRows()) {
    TStringGrid::MouseDown(button, shift, x, y);
    return;
  }
  if (button == classlib::TMouseButton::mbLeft) {
    controller_->MouseDown(col, row, shift.Double);
  }
  // Only left clicks reach the controller, together with their double-click flag. TControl is
  // called directly, bypassing TStringGrid's cell selection.
  TControl::MouseDown(button, shift, x, y);
}

void TEditStringGrid::DoEnter() {
  // When the controller refuses focus, it goes back to the remembered control, through
  // TWinControl::SetFocus when the widget belongs to one and through Qt otherwise. The base enter
  // handling is skipped in both cases.
  if (controller_->FocusEnter() == FocusEnterAnswer::GiveBack) {
    if (previous_focus_) {
      if (auto* control = dynamic_cast<classlib::TWinControl*>(TControl::FromWidget(previous_focus_))) {
        control->SetFocus();
      } else {
        previous_focus_->setFocus(Qt::OtherFocusReason);
      }
    }
    return;
  }
  TStringGrid::DoEnter();
}

void TEditStringGrid::DoExit() {
  // When the controller keeps focus, the grid takes it back and the base exit handling is skipped.
  if (controller_->FocusExit() == FocusExitAnswer::TakeBack) {
    SetFocus();
    return;
  }
  TStringGrid::DoExit();
}

void TEditStringGrid::DrawCell(int col, int row, const classlib::TRect& rect, classlib::TGridDrawState state) {
  classlib::TCanvas& canvas = Canvas();
  // A focused in-place editor counts as the grid having focus.
  const bool focused = Focused() || (InplaceEditor() && InplaceEditor()->hasFocus());
  const CellPlan plan = controller_->PlanCell(col, row, state.Has(classlib::TGridDrawStateItem::gdSelected), focused,
                                              static_cast<TColor>(Color()), static_cast<TColor>(FixedColor()));
  canvas.Font.Assign(Font());
  if (OnGetFont) OnGetFont(col, row, canvas.Font);
  canvas.Brush.Style = classlib::TBrushStyle::bsSolid;
  // Highlighted cells use the system highlight colours, which replace the planned colour and any
  // font colour set by OnGetFont.
  if (plan.highlighted) {
    canvas.Brush.Color = classlib::clHighlight;
    canvas.Font.SetColor(classlib::clHighlightText);
  } else {
    canvas.Brush.Color = ClassColor(plan.color);
  }
  bool drawn = false;
  // OnDrawDataCell can draw a non-fixed cell itself by setting drawn. OnDrawCell runs afterwards
  // for every cell either way.
  if (!state.Has(classlib::TGridDrawStateItem::gdFixed) && OnDrawDataCell) {
    OnDrawDataCell(col, row, rect, plan.text, state, plan.alignment, drawn);
  }
  if (!drawn) {
    // The text position comes from the text's width and the width of "0" for the plan's alignment.
    const int x = TEditStringGridController::TextLeft(rect.Left, rect.Right, canvas.TextWidth(plan.text),
                                                      canvas.TextWidth("0"), plan.alignment);
    canvas.TextRect(rect, x, TEditStringGridController::TextTop(rect.Top), plan.text);
  }
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

bool TEditStringGrid::CanEditShow() {
  // The editor opens only when the base grid, the controller's edit rule and the controller's rule
  // for the current column all allow it.
  return TStringGrid::CanEditShow() && controller_->CanEditModify() && controller_->CanEditShow(Col());
}

bool TEditStringGrid::CanEditModify() { return controller_->CanEditModify(); }

bool TEditStringGrid::CanEditAcceptKey(char key) {
  // OnCanEditAcceptKey sees the combined answer and may change it either way.
  bool can = TStringGrid::CanEditAcceptKey(key) && CanEditModify();
  if (OnCanEditAcceptKey) OnCanEditAcceptKey(Col(), key, can);
  return can;
}

bool TEditStringGrid::CanGridAcceptKey(Word key, TShiftState shift) {
  bool can = TStringGrid::CanGridAcceptKey(key, shift);
  if (OnCanGridAcceptKey) OnCanGridAcceptKey(Col(), key, shift, can);
  return can;
}

int TEditStringGrid::GetEditLimit() {
  int limit = TStringGrid::GetEditLimit();
  if (OnGetEditLimit) OnGetEditLimit(Col(), limit);
  return limit;
}

void TEditStringGrid::SetEditText(int col, int row, const std::string& value) {
  // Only a value that differs from the cell reaches the base grid.
  if (value != Cells(col, row)) TStringGrid::SetEditText(col, row, value);
}

void TEditStringGrid::ColWidthsChanged() {
  TStringGrid::ColWidthsChanged();
  // Column widths and scrolling both change what is visible, so the columns are refitted after
  // each.
  controller_->Fit();
}

void TEditStringGrid::TopLeftChanged() {
  TStringGrid::TopLeftChanged();
  controller_->Fit();
}

void TEditStringGrid::SizeChanged(int oldColCount, int oldRowCount) {
  TStringGrid::SizeChanged(oldColCount, oldRowCount);
  // The controller is told only about a change in the column count; a row count change alone is
  // not passed on.
  if (ColCount() != oldColCount) controller_->ColCountChanged();
}

}  // namespace kavrin::components::editgrid
