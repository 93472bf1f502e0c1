/*
 * Connects Qt widgets to the library's controls. Attach tags each widget with its control's
 * address and installs a ControlEvents filter. The filter turns key, mouse, context-menu and
 * resize events into the control's virtual handlers, each call made through Guarded. One file-wide
 * DragSession carries the library's own drag from BeginDrag through DragMoveTo to FinishDrag.
 * Geometry lives in designBounds_ until a widget exists and is read from the frame widget after
 * that. TWinControl keeps the child list, lays out aligned children and tells forms when windowed
 * controls join or leave them.
 */
#include "classlib/widgets/control.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "classlib/widgets/form.h"
#include "classlib/widgets/hint_text.h"
#include "classlib/widgets/menus.h"
#include "classlib/widgets/ui.h"

namespace kavrin::classlib {

namespace {

// Name of the widget property that holds the owning control's address as a quintptr; FromWidget
// and FromOwnPart read it back.
constexpr const char* kControlProperty = "kavrinControl";

// Buttons default to none, so key events carry only the modifier flags.
TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton) {
  TShiftState s;
  s.Shift = mods.testFlag(Qt::ShiftModifier);
  s.Ctrl = mods.testFlag(Qt::ControlModifier);
  s.Alt = mods.testFlag(Qt::AltModifier);
  s.Left = buttons.testFlag(Qt::LeftButton);
  s.Right = buttons.testFlag(Qt::RightButton);
  s.Middle = buttons.testFlag(Qt::MiddleButton);
  return s;
}

// Any button other than right or middle, such as a side button, is reported as left.
TMouseButton ButtonFromQt(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::mbRight;
  if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
  return TMouseButton::mbLeft;
}

// One drag of the class library's own kind (inside the program, control to control).
struct DragSession {
  // A null Source means no drag is pending. Active stays false until the mouse has moved Threshold
  // pixels (Manhattan distance) from Start. Target is the control last under the cursor, and
  // Accepted is its last DragOver answer.
  TControl* Source = nullptr;
  bool Active = false;
  QPoint Start;
  int Threshold = 5;
  TControl* Target = nullptr;
  bool Accepted = false;
};
// Only one drag exists program-wide; BeginDrag overwrites whatever is here.
DragSession g_drag;

// Set while HandleKey resends a changed character, so the filter lets the replacement through to
// the widget instead of running the handlers on it again.
bool g_replayingKey = false;

// Converts to the control's client coordinates through MouseWidget, so a scroll area's point is
// relative to its viewport.
TPoint LocalOf(const TControl* c, const QPoint& global) {
  const QPoint p = c->MouseWidget()->mapFromGlobal(global);
  return TPoint{p.x(), p.y()};
}

// When the control under the cursor changes, the old one gets dsDragLeave (its answer is ignored)
// and the new one gets dsDragEnter instead of dsDragMove. Accepted is reset on every move, so only
// the current target's answer counts. No control, or a disabled one, leaves it false. FromWidget
// climbs from widgetAt, so a point over an inner widget counts for its control.
void DragMoveTo(const QPoint& global) {
  TControl* source = g_drag.Source;
  TControl* target = TControl::FromWidget(QApplication::widgetAt(global));
  TDragState state = TDragState::dsDragMove;
  if (target != g_drag.Target) {
    if (TControl* old = g_drag.Target) {
      bool ignored = false;
      const TPoint p = LocalOf(old, global);
      Guarded(old, [&] { old->DragOver(source, p.X, p.Y, TDragState::dsDragLeave, ignored); });
    }
    g_drag.Target = target;
    state = TDragState::dsDragEnter;
  }
  g_drag.Accepted = false;
  if (target && target->Enabled()) {
    bool accept = false;
    const TPoint p = LocalOf(target, global);
    Guarded(target, [&] { target->DragOver(source, p.X, p.Y, state, accept); });
    g_drag.Accepted = accept;
  }
}

void FinishDrag(const QPoint& global, bool drop) {
  // The session is copied and the global cleared before any handler runs, so a handler that starts
  // a new drag sees a clean state. A session that never became Active ends with no events at all.
  DragSession session = g_drag;
  g_drag = DragSession{};
  if (!session.Active) return;
  // A drop goes only to a target whose last DragOver accepted. Otherwise OnEndDrag gets a null
  // target and the point 0,0.
  TControl* target = drop && session.Accepted ? session.Target : nullptr;
  TPoint p{0, 0};
  if (target) {
    p = LocalOf(target, global);
    Guarded(target, [&] { target->DragDrop(session.Source, p.X, p.Y); });
  }
  if (session.Source->OnEndDrag) {
    Guarded(session.Source, [&] { session.Source->OnEndDrag(session.Source, target, p.X, p.Y); });
  }
}

}  // namespace

// Catches everything, so no exception unwinds through Qt's event dispatch; HandleEventException
// decides what the user sees.
void Guarded(TComponent* sender, const std::function<void()>& f) noexcept {
  try {
    f();
  } catch (...) {
    HandleEventException(sender);
  }
}

TComponent* ControlOwner(TWinControl& parent) {
  if (TForm* form = parent.ParentForm()) return form;
  return &parent;
}

// Routes the Qt events of one control's widgets to it.
class ControlEvents : public QObject {
 public:
  // The control owns this filter and deletes it in its destructor; control_ is not owned here.
  explicit ControlEvents(TControl* control) : control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key whose handler raised has had its answer (the error shown, or the step aborted): passed on,
    // the next handler (the widget's own, the grid's scrolling) would take the same step again.
    const QEvent::Type type = event->type();
    // For non-key events a throwing handler leaves consumed false, so Qt still delivers the event
    // to the widget.
    bool consumed = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    Guarded(control_, [&] { consumed = Handle(watched, event); });
    return consumed;
  }

 private:
  bool Handle(QObject* watched, QEvent* event) {
    // Returning true stops Qt from passing the event on to the watched widget.
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: return HandleKey(watched, static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        return FromOwnPart(watched, mouse) ? false : HandleMouse(mouse);
      }
      case QEvent::ContextMenu: {
        // Walks up to the nearest control with a popup menu and records that control as the menu's
        // PopupComponent. With none found, false leaves the event to the widget's own context
        // menu.
        TControl* c = control_;
        while (c && !c->PopupMenu()) c = c->Parent();
        if (!c) return false;
        const QPoint g = static_cast<QContextMenuEvent*>(event)->globalPos();
        c->PopupMenu()->SetPopupComponent(c);
        c->PopupMenu()->Popup(g.x(), g.y());
        return true;
      }
      case QEvent::Resize:
        // Aligned children are laid out again whenever the client widget resizes. OnResize fires
        // only for the control's main widget, not for a separate viewport.
        if (auto* win = dynamic_cast<TWinControl*>(control_); win && watched == win->ClientWidget()) {
          win->AlignControls();
        }
        if (watched == control_->Widget()) control_->Resized();
        return false;
      default: return false;
    }
  }

  bool HandleKey(QObject* watched, QKeyEvent* key) {
    // A replayed key goes straight to the widget.
    if (g_replayingKey) return false;
    auto* win = dynamic_cast<TWinControl*>(control_);
    // Keys count only for a windowed control and only on the focused widget itself. The same key
    // propagated to a parent widget's filter is ignored, and a widget carrying several controls'
    // filters is handled only by the control registered on it.
    if (!win || watched != QApplication::focusWidget()) return false;
    if (TControl::FromWidget(static_cast<QWidget*>(watched)) != control_) return false;
    // Esc ends a pending drag without dropping, even before the threshold is passed.
    if (key->key() == Qt::Key_Escape && g_drag.Source) {
      FinishDrag(QCursor::pos(), false);
      return true;
    }
    TShiftState shift = ShiftFromQt(key->modifiers());
    // A vk of 0 means the Qt key has no virtual-key value; such keys skip the KeyDown and KeyUp
    // steps.
    Word vk = VirtualKeyFromQtKey(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
    // Qt reports Shift+Tab as Key_Backtab; setting Shift makes the handlers see the shift that key
    // implies.
    if (key->key() == Qt::Key_Backtab) shift.Shift = true;
    TForm* form = win->ParentForm();
    // The form previews only keys aimed at another control, so a form's own keys are not handled
    // twice.
    const bool preview = form && form != win && form->KeyPreview();
    const bool down = key->type() == QEvent::KeyPress;
    // Any handler may set vk to 0 to consume the key. The order is the previewing form, then the
    // control, then the form's DialogKey. DialogKey runs only when NoKeyModifier holds, and Enter
    // is kept from it for controls whose TakesReturn is true.
    if (vk != 0) {
      if (preview) down ? form->KeyDown(vk, shift) : form->KeyUp(vk, shift);
      if (vk == 0) return true;
      down ? win->KeyDown(vk, shift) : win->KeyUp(vk, shift);
      if (vk == 0) return true;
      if (down && form && shift.NoKeyModifier() && !(vk == VK_RETURN && win->TakesReturn()) && form->DialogKey(vk)) {
        return true;
      }
    }
    if (!down) return false;
    // Tab moves the focus; a key filter never sees it.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    const QString text = key->text();
    // Only a single character in the Latin-1 range reaches KeyPress. For example "é" (U+00E9) goes
    // through, while "€" (U+20AC) passes to the widget untouched.
    if (text.size() != 1 || text[0].unicode() > 0xFF) return false;
    char ch = static_cast<char>(text[0].unicode());
    const char original = ch;
    if (preview) form->KeyPress(ch);
    if (ch != 0) win->KeyPress(ch);
    if (ch == 0) return true;
    // If a handler changed the character, say 'a' to 'A', the original is eaten. A KeyPress with
    // the same key code and modifiers but text 'A' is sent to the same widget, which then inserts
    // 'A'. Casting through unsigned char keeps 0x80–0xFF from turning negative.
    if (ch != original) {
      QKeyEvent replacement(QEvent::KeyPress, key->key(), key->modifiers(),
                            QString(QChar(static_cast<unsigned char>(ch))));
      g_replayingKey = true;
      QCoreApplication::sendEvent(watched, &replacement);
      g_replayingKey = false;
      return true;
    }
    return false;
  }

  // Qt passes a mouse event that a part of this control left unaccepted on to the part's parent: when
  // that is a part of the same control, the control has had the event already.
  bool FromOwnPart(QObject* watched, const QMouseEvent* mouse) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The position is local to the watched widget. The walk goes from the deepest child under the
    // point up to, but not including, that widget. Widgets of child controls carry other addresses
    // and do not count.
    QWidget* under = widget ? widget->childAt(mouse->position().toPoint()) : nullptr;
    for (; under && under != widget; under = under->parentWidget()) {
      if (under->property(kControlProperty).value<quintptr>() == reinterpret_cast<quintptr>(control_)) return true;
    }
    return false;
  }

  bool HandleMouse(QMouseEvent* mouse) {
    const QPoint global = mouse->globalPosition().toPoint();
    const TPoint p = LocalOf(control_, global);
    TShiftState shift = ShiftFromQt(mouse->modifiers(), mouse->buttons());
    switch (mouse->type()) {
      case QEvent::MouseButtonPress: {
        if (mouse->button() == Qt::LeftButton) shift.Left = true;
        control_->MouseDown(ButtonFromQt(mouse->button()), shift, p.X, p.Y);
        // MouseDown runs first, then a left press on an automatic-drag control starts a pending
        // drag, unless one is already pending.
        if (control_->DragMode() == TDragMode::dmAutomatic && mouse->button() == Qt::LeftButton && !g_drag.Source) {
          control_->BeginDrag(false);
        }
        return false;
      }
      case QEvent::MouseButtonDblClick:
        shift.Double = true;
        control_->DblClick();
        control_->MouseDown(ButtonFromQt(mouse->button()), shift, p.X, p.Y);
        return false;
      case QEvent::MouseMove:
        if (g_drag.Source == control_) {
          // Distance is Manhattan: from (100,100) to (103,102) is 5, enough for the default
          // threshold. Once active, moves are eaten and go to DragMoveTo instead of MouseMove.
          if (!g_drag.Active && (global - g_drag.Start).manhattanLength() >= g_drag.Threshold) g_drag.Active = true;
          if (g_drag.Active) {
            DragMoveTo(global);
            return true;
          }
        }
        control_->MouseMove(shift, p.X, p.Y);
        return false;
      case QEvent::MouseButtonRelease: {
        // A release ends any pending drag with a drop. If the drag never became active, the
        // release still goes on to MouseUp and Click, so a plain click on an automatic-drag
        // control still clicks.
        if (g_drag.Source == control_) {
          const bool wasActive = g_drag.Active;
          FinishDrag(global, true);
          if (wasActive) return true;
        }
        // A MouseUp handler may destroy the control, and with it the widget. The null guard then
        // stops any further use of control_.
        QPointer<QWidget> alive = control_->Widget();
        control_->MouseUp(ButtonFromQt(mouse->button()), shift, p.X, p.Y);
        // Click fires only if the release lies inside the client rectangle, so pressing, moving
        // out and releasing is no click.
        if (alive && control_->ClicksOnMouseUp() && mouse->button() == Qt::LeftButton &&
            control_->ClientRect().Contains(p)) {
          control_->Click();
        }
        return false;
      }
      default: return false;
    }
  }

  TControl* control_;
};

TControl::TControl(TComponent* owner, TWinControl* parent) : TComponent(owner), parent_(parent) {
  // Font changes are pushed to the widget; before Attach, ApplyFont returns early.
  font_.OnChange = [this] { ApplyFont(); };
}

TControl::~TControl() {
  // Drag state pointing here is cleared so later mouse moves never reach a freed control.
  if (g_drag.Source == this) g_drag = DragSession{};
  if (g_drag.Target == this) g_drag.Target = nullptr;
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // The filter is deleted before the widget, which drops the destroyed-signal connection made in
  // Attach. The property is cleared and widget_ nulled first, so nothing reached during teardown
  // finds this control or its widget.
  delete events_;
  events_ = nullptr;
  if (widget_) {
    widget_->setProperty(kControlProperty, QVariant());
    QWidget* w = widget_;
    widget_ = nullptr;
    delete w;
  }
}

QWidget* TControl::Widget() const { return widget_; }

// The control joins its parent's child list only here, so Controls lists only controls that have a
// widget. Bounds set before Attach are kept; an empty size takes the widget's own size.
void TControl::Attach(QWidget* widget) {
  widget_ = widget;
  events_ = new ControlEvents(this);
  // Qt may delete the widget with its parent before the control goes.
  QObject::connect(widget, &QObject::destroyed, events_, [this] { widget_ = nullptr; });
  RegisterPart(widget);
  if (designBounds_.Width() == 0 && designBounds_.Height() == 0) {
    designBounds_ = Bounds(0, 0, widget->width(), widget->height());
  }
  if (parent_) {
    parent_->controls_.push_back(this);
    PlaceInParent();
  }
  ApplyFont();
}

void TControl::RegisterPart(QWidget* part) {
  part->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  part->installEventFilter(events_);
}

// With no parent the widget is reparented to null; visibility is applied only when hosted, so a
// parentless widget is never shown as a window here.
void TControl::PlaceInParent() {
  if (!widget_) return;
  QWidget* host = parent_ ? parent_->ClientWidget() : nullptr;
  widget_->setParent(host);
  widget_->setGeometry(designBounds_.Left, designBounds_.Top, designBounds_.Width(), designBounds_.Height());
  if (host) widget_->setVisible(visible_);
  if (parent_) parent_->AlignControls();
}

// Climbs from the widget to the first ancestor carrying the property, so any inner widget maps to
// its control.
TControl* TControl::FromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kControlProperty);
    if (v.isValid()) return reinterpret_cast<TControl*>(v.value<quintptr>());
  }
  return nullptr;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  auto* win = dynamic_cast<TWinControl*>(this);
  TForm* oldForm = ParentForm();
  // The control leaves its old form only when the new parent lies on a different form or on none.
  if (win && oldForm && oldForm != this && (!parent || parent->ParentForm() != oldForm)) win->LeaveForm(*oldForm);
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    parent_->AlignControls();
  }
  // Current bounds are captured before leaving, so the control keeps its position numbers inside
  // the new parent.
  designBounds_ = BoundsRect();
  parent_ = parent;
  if (parent_) parent_->controls_.push_back(this);
  PlaceInParent();
  // Default and cancel buttons answer Enter and Esc on the form they now lie on.
  if (TForm* newForm = ParentForm(); win && newForm && newForm != this && newForm != oldForm) win->JoinForm(*newForm);
}

// Returns the first TForm up the parent chain, starting with the control itself.
TForm* TControl::ParentForm() const {
  for (const TControl* c = this; c; c = c->parent_) {
    if (auto* f = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(f);
  }
  return nullptr;
}

// Before a widget exists, geometry reads come from the design bounds.
int TControl::Left() const { return FrameWidget() ? FrameWidget()->x() : designBounds_.Left; }
int TControl::Top() const { return FrameWidget() ? FrameWidget()->y() : designBounds_.Top; }
int TControl::Width() const { return FrameWidget() ? FrameWidget()->width() : designBounds_.Width(); }
int TControl::Height() const { return FrameWidget() ? FrameWidget()->height() : designBounds_.Height(); }
// Each setter goes through SetBounds with the current values of the other three.
void TControl::SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
void TControl::SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
void TControl::SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
void TControl::SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }

void TControl::SetBounds(int left, int top, int width, int height) {
  // Negative sizes clamp to zero: SetWidth(-5) stores width 0.
  designBounds_ = Bounds(left, top, std::max(0, width), std::max(0, height));
  if (QWidget* frame = FrameWidget()) {
    if (frame->isWindow()) {
      // A window's x() and y() are those of its frame, as move() takes them, so Left and Top read back
      // what was set; setGeometry would place the client there and a window saved and restored would
      // creep by its frame each time.
      frame->resize(std::max(0, width), std::max(0, height));
      frame->move(left, top);
    } else {
      frame->setGeometry(left, top, std::max(0, width), std::max(0, height));
    }
  }
  // Only an aligned control makes the parent lay out again; moving an alNone control changes
  // nothing else.
  if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
}

TRect TControl::BoundsRect() const { return Bounds(Left(), Top(), Width(), Height()); }
// Client size comes from MouseWidget, falling back to the bounds before a widget exists.
int TControl::ClientWidth() const { return MouseWidget() ? MouseWidget()->width() : Width(); }
int TControl::ClientHeight() const { return MouseWidget() ? MouseWidget()->height() : Height(); }

TPoint TControl::ClientToScreen(TPoint p) const {
  const QPoint g = MouseWidget()->mapToGlobal(QPoint(p.X, p.Y));
  return TPoint{g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const QPoint l = MouseWidget()->mapFromGlobal(QPoint(p.X, p.Y));
  return TPoint{l.x(), l.y()};
}

void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  align_ = align;
  if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  // Only a widget with a parent widget is shown or hidden here; PlaceInParent applies the stored
  // flag later.
  if (widget_ && widget_->parentWidget()) widget_->setVisible(visible);
  if (parent_) parent_->AlignControls();
}

bool TControl::Showing() const { return widget_ && widget_->isVisible(); }

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  UpdateToolTip();
}

bool TControl::ShowHint() const {
  // While parentShowHint_ is set the answer comes from the nearest ancestor that has its own flag.
  // The defaults give false unless someone sets ShowHint.
  if (parentShowHint_ && parent_) return parent_->ShowHint();
  return showHint_;
}

void TControl::SetShowHint(bool show) {
  showHint_ = show;
  // Setting the flag explicitly stops inheriting it. The direct children's tips are refreshed
  // because they may read this flag.
  parentShowHint_ = false;
  UpdateToolTip();
  if (auto* win = dynamic_cast<TWinControl*>(this)) {
    for (int i = 0; i < win->ControlCount(); ++i) win->Controls(i)->UpdateToolTip();
  }
}

void TControl::SetParentShowHint(bool value) {
  parentShowHint_ = value;
  UpdateToolTip();
}

void TControl::UpdateToolTip() {
  if (!widget_) return;
  // The tooltip shows only the short part of the hint, or nothing when hints are off.
  widget_->setToolTip(ShowHint() ? QString::fromStdString(GetShortHint(hint_)) : QString());
}

void TControl::SetColor(TColor color) {
  color_ = color;
  ApplyColor();
}

void TControl::ApplyColor() {
  if (!widget_) return;
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, ToQColor(color_));
  widget_->setPalette(pal);
  // Without auto-fill the widget would not paint the Window colour it was given.
  widget_->setAutoFillBackground(true);
}

void TControl::ApplyFont() {
  if (!widget_) return;
  widget_->setFont(font_.ToQFont());
  QPalette pal = widget_->palette();
  // The disabled group keeps the style's grey text, so a disabled control looks disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::WindowText, ToQColor(font_.Color()));
    pal.setColor(group, QPalette::Text, ToQColor(font_.Color()));
    pal.setColor(group, QPalette::ButtonText, ToQColor(font_.Color()));
  }
  widget_->setPalette(pal);
}

void TControl::SetCaption(const std::string& caption) {
  caption_ = caption;
  ApplyCaption();
}

// Empty here; controls that display a caption override it.
void TControl::ApplyCaption() {}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (!widget_) return;
  // Cursors with no case here, such as crArrow or crHelp, fall back to the widget's default
  // cursor.
  switch (cursor) {
    case crHourGlass: widget_->setCursor(Qt::WaitCursor); break;
    case crIBeam: widget_->setCursor(Qt::IBeamCursor); break;
    case crHandPoint: widget_->setCursor(Qt::PointingHandCursor); break;
    case crCross: widget_->setCursor(Qt::CrossCursor); break;
    case crDrag: widget_->setCursor(Qt::DragMoveCursor); break;
    case crNoDrop:
    case crNo: widget_->setCursor(Qt::ForbiddenCursor); break;
    case crSizeWE:
    case crHSplit: widget_->setCursor(Qt::SizeHorCursor); break;
    case crSizeNS:
    case crVSplit: widget_->setCursor(Qt::SizeVerCursor); break;
    default: widget_->unsetCursor(); break;
  }
}

void TControl::BeginDrag(bool immediate, int threshold) {
  // Any drag already in progress is dropped without OnEndDrag. A negative threshold means 5, and
  // an immediate drag sends dsDragEnter at once.
  g_drag = DragSession{};
  g_drag.Source = this;
  g_drag.Start = QCursor::pos();
  g_drag.Threshold = threshold < 0 ? 5 : threshold;
  g_drag.Active = immediate;
  if (immediate) DragMoveTo(QCursor::pos());
}

// True only once the threshold has been passed, not while the drag is merely pending.
bool TControl::Dragging() const { return g_drag.Source == this && g_drag.Active; }

void TControl::EndDrag(bool drop) {
  if (g_drag.Source == this) FinishDrag(QCursor::pos(), drop);
}

// Invalidate schedules a paint; Repaint paints at once.
void TControl::Invalidate() {
  if (widget_) MouseWidget()->update();
}
void TControl::Repaint() {
  if (widget_) MouseWidget()->repaint();
}
void TControl::BringToFront() {
  if (widget_) widget_->raise();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// Both default to the widget itself; controls with a viewport or an outer frame override them.
QWidget* TControl::MouseWidget() const { return widget_; }
QWidget* TControl::FrameWidget() const { return widget_; }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::DragOver(TControl* source, int x, int y, TDragState state, bool& accept) {
  // Without a handler the drop is refused. With one, Accept starts true, so the handler only needs
  // to refuse.
  accept = false;
  if (OnDragOver) {
    accept = true;
    OnDragOver(this, source, x, y, state, accept);
  }
}

void TControl::DragDrop(TControl* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::Resized() {
  if (OnResize) OnResize(this);
}

TWinControl::TWinControl(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {}

TWinControl::~TWinControl() {
  // The control leaves its form before its own widget goes.
  if (TForm* form = ParentForm(); form && form != static_cast<TControl*>(this)) LeaveForm(*form);
  // Children's parent pointers are cleared so that, when they are destroyed later, they do not
  // touch this control's list.
  for (TControl* c : controls_) c->parent_ = nullptr;
}

void TWinControl::JoinForm(TForm& form) {
  // The base only recurses into windowed children; subclasses that register with a form override
  // it.
  for (TControl* c : controls_) {
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->JoinForm(form);
  }
}

void TWinControl::LeaveForm(TForm& form) {
  // The form drops this control and then each windowed descendant from what it tracks.
  form.ControlGone(this);
  for (TControl* c : controls_) {
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->LeaveForm(form);
  }
}

void TWinControl::SetTabStop(bool value) {
  tabStop_ = value;
  if (QWidget* w = FocusWidget()) {
    // A tab stop takes both Tab and click focus. Otherwise a click focuses it only if
    // TakesClickFocus, else nothing does.
    w->setFocusPolicy(value ? Qt::StrongFocus : TakesClickFocus() ? Qt::ClickFocus : Qt::NoFocus);
  }
}

bool TWinControl::CanFocus() const {
  // Checks the stored Enabled and Visible flags of the control and every parent, not the widgets'
  // current state.
  if (!Widget() || !Enabled() || !Visible()) return false;
  for (const TControl* c = Parent(); c; c = c->Parent()) {
    if (!c->Enabled() || !c->Visible()) return false;
  }
  return true;
}

void TWinControl::SetFocus() {
  if (QWidget* w = FocusWidget()) {
    // Focus goes through the form's SetActiveControl so exit and enter events run.
    if (TForm* form = ParentForm(); form && form != this) {
      form->SetActiveControl(this);
      // The control being left refused, or this one gave the focus back: it stays where it went.
      if (form->ActiveControl() != this) return;
    }
    w->setFocus(Qt::OtherFocusReason);
  }
}

bool TWinControl::Focused() const {
  QWidget* w = FocusWidget();
  return w && QApplication::focusWidget() == w;
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }
QWidget* TWinControl::FocusWidget() const { return Widget(); }

void TWinControl::AlignControls() {
  // The aligning_ guard stops re-entry. setGeometry below raises Resize events, which call back
  // into AlignControls.
  if (aligning_ || !ClientWidget()) return;
  aligning_ = true;
  std::vector<AlignItem> items;
  std::vector<TControl*> aligned;
  for (TControl* c : controls_) {
    if (c->Align() == TAlign::alNone) continue;
    items.push_back(AlignItem{c->Align(), c->designBounds_, c->Visible()});
    aligned.push_back(c);
  }
  const QWidget* client = ClientWidget();
  TRect remaining;
  // placed[i] answers items[i], in child-list order, over the whole client rectangle.
  const auto placed = kavrin::classlib::AlignControls(TRect{0, 0, client->width(), client->height()}, items, remaining);
  for (std::size_t i = 0; i < aligned.size(); ++i) {
    // Hidden children, or those without a widget, keep their design bounds untouched.
    if (!aligned[i]->Visible() || !aligned[i]->Widget()) continue;
    const TRect& r = placed[i];
    aligned[i]->Widget()->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    // The size along the aligned edge stays what the program set; the other follows the parent.
    auto& d = aligned[i]->designBounds_;
    // For example, an alTop child 40 high on a 400-wide client gets width 400 in its design bounds
    // while its height stays 40.
    if (items[i].Align == TAlign::alTop || items[i].Align == TAlign::alBottom) {
      d = Bounds(r.Left, r.Top, r.Width(), d.Height());
    } else if (items[i].Align == TAlign::alLeft || items[i].Align == TAlign::alRight) {
      d = Bounds(r.Left, r.Top, d.Width(), r.Height());
    } else {
      d = r;
    }
  }
  // The base class ignores the remaining area.
  PlaceClientRemainder(remaining);
  aligning_ = false;
}

void TWinControl::PlaceClientRemainder(const TRect&) {}

// Handlers take the key by reference; setting it to 0 makes HandleKey stop there.
void TWinControl::KeyDown(Word& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(Word& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

}  // namespace kavrin::classlib
