/*
 * Runs a form as a Qt window. Each form owns a FormWindow whose vertical layout holds an optional
 * menu bar above a client widget. An MDI child's window is placed inside a QMdiSubWindow in the
 * main form's QMdiArea, and the frame and child keep pointers to each other that the destructor
 * unlinks. Close requests from the window system go to Close, which lets CloseQuery and OnClose
 * decide. A modal run uses modal_, modalResult_ and modalLoop_ across BeginModal, RunModalLoop and
 * EndModal. Freeing is queued on the event loop and retried while the application is busy.
 */
#include "classlib/widgets/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "classlib/widgets/application.h"
#include "classlib/widgets/mdi_layout.h"
#include "classlib/widgets/menus.h"
#include "classlib/widgets/screen.h"

namespace kavrin::classlib {

namespace {
// Name of the subwindow property that holds the owning form's address as a quintptr; FromSubWindow
// reads it back.
constexpr const char* kFormProperty = "kavrinForm";
// Delay in milliseconds before FreeWhenIdle tries again while the application reports itself busy.
constexpr int kBusyFreeRetryMs = 20;
}  // namespace

// Whether Tab may put the focus on w, a widget inside the form's window root: an MDI frame's walk
// leaves out its children's windows, which walk on their own.
bool TabStopIn(const QWidget* root, const QWidget* w, const QWidget* mdiArea) {
  // Rejects the root itself, anything outside it, and the MDI area with everything inside it; a
  // null mdiArea rejects nothing extra.
  if (w == root || !root->isAncestorOf(w) || (mdiArea && (w == mdiArea || mdiArea->isAncestorOf(w)))) return false;
  // The policy must contain every TabFocus bit, so StrongFocus and WheelFocus qualify and
  // ClickFocus does not. A widget with a focus proxy is skipped, as are hidden and disabled ones.
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible() && w->isEnabled();
}

// The next (or previous) tab stop inside root after from, in Qt's focus chain; null when there is none.
QWidget* NextTabStop(const QWidget* root, QWidget* from, bool next, const QWidget* mdiArea) {
  // Walks Qt's focus chain from `from` until it finds a tab stop inside root.
  QWidget* w = from;
  for (;;) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    // When the chain ends or comes back to the start, `from` is returned only if it is a stop
    // itself. A form with one stop therefore keeps the focus on it.
    if (!w || w == from) return TabStopIn(root, from, mdiArea) ? from : nullptr;
    if (TabStopIn(root, w, mdiArea)) return w;
  }
}

// The top-level window of a form (or the widget inside an MDI child's subwindow).
class FormWindow : public QWidget {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}

  // The form's first tab stop, leaving page tabs out: a window opens on its first control.
  QWidget* FirstTabStop() const {
    // The walk starts from the window itself, so the first stop in chain order is found.
    QWidget* w = NextTabStop(this, const_cast<FormWindow*>(this), true, form_->MDIArea());
    // Skips QTabBar stops. If every stop is a tab bar, the walk returns to the first one and that
    // bar is used. Example: a chain of a tab bar and then an edit gives the edit.
    for (QWidget* first = w; w && qobject_cast<QTabBar*>(w);) {
      w = NextTabStop(this, w, true, form_->MDIArea());
      if (w == first) return first;
    }
    return w;
  }

 protected:
  // Tab and Shift+Tab walk the form's own controls only: an MDI child's window is no window to Qt, whose
  // walk would go on into the frame and the other children.
  bool focusNextPrevChild(bool next) override {
    QWidget* from = QApplication::focusWidget();
    // Focus outside this window, or no focus at all, starts the walk from the window.
    if (!from || !isAncestorOf(from)) from = this;
    if (QWidget* to = NextTabStop(this, from, next, form_->MDIArea())) {
      to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    // Reports the key as handled even when no stop was found, so Qt never runs its own walk past
    // the form.
    return true;
  }

  void closeEvent(QCloseEvent* event) override {
    // The window system's close box: the form decides, and hides or frees itself.
    event->ignore();
    // Ignoring the event keeps Qt from closing the widget; Close hides, minimizes or frees the
    // form as its handlers choose.
    Guarded(form_, [this] { form_->Close(); });
  }

 private:
  TForm* form_;
};

// Close requests on an MDI child's subwindow go to the form.
class SubWindowEvents : public QObject {
 public:
  explicit SubWindowEvents(TForm* form) : form_(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Only Close events are taken; every other event passes to the subwindow.
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    Guarded(form_, [this] { form_->Close(); });
    // Consumes the event so QMdiSubWindow does not close itself; the form decides through Close.
    return true;
  }

 private:
  TForm* form_;
};

// A form has no parent control; its window is a top-level widget until SetFormStyle makes it an
// MDI child.
TForm::TForm(TComponent* owner) : TWinControl(owner, nullptr) {
  window_ = new FormWindow(this);
  layout_ = new QVBoxLayout(window_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  client_ = new QWidget(window_);
  layout_->addWidget(client_);
  // A new form starts hidden; Show or ShowModal makes it visible.
  SetVisibleFlag(false);
  window_->resize(320, 240);
  Attach(window_);
  RegisterPart(client_);
  ApplyColor();
  if (TScreen* screen = TScreen::Instance()) screen->FormAdded(this);
}

// Unlinks the form from everything that points at it: the application's main form, its MDI frame's
// child list, its own children's back pointers, and its subwindow.
TForm::~TForm() {
  if (TApplication* app = TApplication::Instance(); app && app->mainForm_ == this) app->mainForm_ = nullptr;
  if (mdiFrame_) {
    auto& list = mdiFrame_->mdiChildren_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  for (TForm* child : mdiChildren_) child->mdiFrame_ = nullptr;
  if (subWindow_) {
    // Takes window_ out of the subwindow before deleting it, so the subwindow's deletion does not
    // also delete the form's window as a child.
    subWindow_->setWidget(nullptr);
    delete subWindow_;
    subWindow_ = nullptr;
  }
  if (TScreen* screen = TScreen::Instance()) screen->FormGone(this);
}

void TForm::AfterConstruction() {
  Guarded(this, [this] {
    if (OnCreate) OnCreate(this);
  });
  // An MDI child shows itself as soon as it is built; a plain form waits for Show.
  if (IsMDIChild()) Show();
}

void TForm::BeforeDestruction() {
  // Returns on a second call, so OnDestroy fires once.
  if (Destroying()) return;
  TComponent::BeforeDestruction();
  // Ends a running modal loop so RunModalLoop can return while the form is being destroyed.
  if (modalLoop_) modalLoop_->quit();
  Guarded(this, [this] {
    if (OnDestroy) OnDestroy(this);
  });
  DestroyComponents();
}

void TForm::SetFormStyle(TFormStyle style) {
  if (style == formStyle_) return;
  // Becoming an MDI child needs the application's main form to be an MDI frame; otherwise it
  // throws and the style stays unchanged.
  if (style == TFormStyle::fsMDIChild) {
    TApplication* app = TApplication::Instance();
    TForm* frame = app ? app->MainForm() : nullptr;
    if (!frame || !frame->mdiArea_) throw EInvalidOperation("Cannot create form. No MDI forms are currently active");
    // The size is read before the window moves into the subwindow and given to the subwindow
    // afterwards, so the child keeps its size.
    const QSize size = window_->size();
    formStyle_ = style;
    mdiFrame_ = frame;
    subWindow_ = new QMdiSubWindow;
    // Stores this form's address so FromSubWindow can map the subwindow back to the form.
    subWindow_->setProperty(kFormProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    subWindow_->setWidget(window_);
    auto* closeFilter = new SubWindowEvents(this);
    // Parented to the subwindow, the filter is deleted along with it.
    closeFilter->setParent(subWindow_);
    subWindow_->installEventFilter(closeFilter);
    subWindow_->setWindowTitle(QString::fromStdString(Caption()));
    frame->mdiArea_->addSubWindow(subWindow_);
    subWindow_->resize(size);
    frame->mdiChildren_.push_back(this);
    // Returns early because ApplyWindowFlags does nothing for an MDI child.
    return;
  }
  formStyle_ = style;
  // The MDI area is created only once; setting fsMDIForm again reuses it.
  if (style == TFormStyle::fsMDIForm && !mdiArea_) {
    mdiArea_ = new QMdiArea(client_);
    mdiArea_->setBackground(ToQColor(Color()));
    // Children moved or sized past the area stay reachable.
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->show();
    // Activating a subwindow fires that child's OnActivate and lets the screen recheck which form
    // is active.
    QObject::connect(mdiArea_, &QMdiArea::subWindowActivated, mdiArea_, [this](QMdiSubWindow* window) {
      Guarded(this, [window] {
        if (TForm* child = FromSubWindow(window); child && child->OnActivate) child->OnActivate(child);
        if (TScreen* screen = TScreen::Instance()) screen->ActiveFormMayHaveChanged(true);
      });
    });
    AlignControls();
  }
  ApplyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  // Flags apply only to a top-level window; an MDI child or an embedded window keeps what Qt gave
  // it.
  if (IsMDIChild() || !window_ || window_->parentWidget()) return;
  Qt::WindowFlags flags = Qt::Window;
  switch (borderStyle_) {
    case TFormBorderStyle::bsNone: flags |= Qt::FramelessWindowHint; break;
    // bsDialog and the tool styles replace the base Window flag instead of adding to it.
    case TFormBorderStyle::bsDialog: flags = Qt::Dialog; break;
    case TFormBorderStyle::bsToolWindow:
    case TFormBorderStyle::bsSizeToolWin: flags = Qt::Tool; break;
    default: break;
  }
  if (borderStyle_ != TFormBorderStyle::bsNone) {
    // CustomizeWindowHint makes the window show only the buttons requested below. Example:
    // bsDialog with biSystemMenu and biMinimize gives Dialog, title and close button, but no
    // minimize button.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_.Has(TBorderIcon::biSystemMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    const bool dialogLike =
        borderStyle_ == TFormBorderStyle::bsDialog || borderStyle_ == TFormBorderStyle::bsToolWindow;
    if (!dialogLike && borderIcons_.Has(TBorderIcon::biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
    if (!dialogLike && borderIcons_.Has(TBorderIcon::biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
    if (borderIcons_.Has(TBorderIcon::biHelp)) flags |= Qt::WindowContextHelpButtonHint;
  }
  if (formStyle_ == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // Qt hides a widget whose flags change, so the visibility and geometry are saved first and
  // restored afterwards.
  const bool wasVisible = window_->isVisible();
  const QRect geometry = window_->geometry();
  window_->setWindowFlags(flags);
  window_->setGeometry(geometry);
  const bool fixed = borderStyle_ != TFormBorderStyle::bsSizeable && borderStyle_ != TFormBorderStyle::bsSizeToolWin &&
                     borderStyle_ != TFormBorderStyle::bsNone;
  // A fixed border locks the window to its current size; the other styles remove any earlier lock.
  if (fixed) {
    window_->setFixedSize(geometry.size());
  } else {
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (wasVisible) window_->show();
}

TWindowState TForm::WindowState() const {
  const QWidget* w = FrameWidget();
  // Before Qt has a window, or while a top-level form is hidden, the state is the one requested
  // for the next show.
  if (!w) return pendingState_;
  if (!w->isVisible() && !IsMDIChild()) return pendingState_;
  if (w->isMinimized()) return TWindowState::wsMinimized;
  if (w->isMaximized()) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  // The state is always remembered, so a form that is still hidden takes it on when SetVisible
  // shows it.
  pendingState_ = state;
  QWidget* w = FrameWidget();
  if (!w || (!w->isVisible() && !IsMDIChild())) return;
  switch (state) {
    case TWindowState::wsMinimized: w->showMinimized(); break;
    case TWindowState::wsMaximized: w->showMaximized(); break;
    case TWindowState::wsNormal: w->showNormal(); break;
  }
}

void TForm::SetIcon(const TIcon& icon) {
  icon_ = icon;
  window_->setWindowIcon(icon.Icon());
  if (subWindow_) subWindow_->setWindowIcon(icon.Icon());
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  layout_->setMenuBar(menu ? menu->MenuBar() : nullptr);
}

void TForm::SetActiveControl(TWinControl* control) {
  // Returns on the same control, so DoExit and DoEnter do not fire.
  if (control == activeControl_) return;
  TWinControl* old = activeControl_;
  activeControl_ = control;
  if (old) Guarded(old, [old] { old->DoExit(); });
  // Rechecks activeControl_ because the old control's DoExit may have moved the focus; in that
  // case the superseded control gets no DoEnter.
  if (control && activeControl_ == control) Guarded(control, [control] { control->DoEnter(); });
}

void TForm::ControlGone(const TWinControl* control) {
  // Drops every pointer to a control that is going away, so DialogKey and the focus code never use
  // it.
  if (activeControl_ == control) activeControl_ = nullptr;
  std::erase(defaultButtons_, control);
  std::erase(cancelButtons_, control);
}

// Removing the button first keeps it in each list at most once. The lists keep registration order,
// which decides which button DialogKey tries first.
void TForm::SetDialogButton(TWinControl* button, bool isDefault, bool isCancel) {
  std::erase(defaultButtons_, button);
  std::erase(cancelButtons_, button);
  if (isDefault) defaultButtons_.push_back(button);
  if (isCancel) cancelButtons_.push_back(button);
}

void TForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  // Inside ButtonPressed, deferClose_ holds the close back until the click handler has finished.
  if (modal_ && result != mrNone && !deferClose_) CheckModalClose();
}

// Sets the button's modal result and runs its click handler with closing deferred, then checks
// whether the modal run should end. A nested call restores the outer deferral, so only the
// outermost call closes.
void TForm::ButtonPressed(TModalResult result, const std::function<void()>& click) {
  const bool wasDeferred = deferClose_;
  deferClose_ = true;
  if (result != mrNone) modalResult_ = result;
  try {
    click();
  } catch (...) {
    // On an exception the deferral is restored and no close is attempted; the exception goes on to
    // the caller.
    deferClose_ = wasDeferred;
    throw;
  }
  deferClose_ = wasDeferred;
  if (!deferClose_) CheckModalClose();
}

bool TForm::DialogKey(Word key) {
  // Only Escape and Enter are handled. Escape uses the cancel buttons and Enter the default
  // buttons.
  if (key != VK_ESCAPE && key != VK_RETURN) return false;
  const auto& buttons = key == VK_ESCAPE ? cancelButtons_ : defaultButtons_;
  for (TWinControl* button : buttons) {
    // The first registered button that is showing and enabled gets the click; hidden or disabled
    // ones are skipped.
    if (!button->Showing() || !button->Enabled()) continue;
    button->Click();
    return true;
  }
  return false;
}

void TForm::CheckModalClose() {
  if (!modal_ || modalResult_ == mrNone) return;
  // ok starts false, so the close counts as refused unless the guarded block ends with both checks
  // passed.
  bool ok = false;
  Guarded(this, [&] {
    ok = CloseQuery();
    if (ok) {
      TCloseAction action = TCloseAction::caHide;
      ok = DoClose(action);
      // caFree marks the form for release, which EndModal carries out once modal_ is cleared.
      if (action == TCloseAction::caFree) releasing_ = true;
    }
  });
  if (!ok) {
    // A refused close resets the result to mrNone, so RunModalLoop keeps waiting.
    modalResult_ = mrNone;
    return;
  }
  if (modalLoop_) modalLoop_->quit();
}

bool TForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
  // caNone refuses the close; every other action lets it go ahead.
  return action != TCloseAction::caNone;
}

void TForm::SetVisible(bool visible) {
  if (IsMDIChild()) {
    // An MDI child stays visible; showing brings it to the front.
    if (!visible) throw EInvalidOperation("Cannot hide an MDI Child Form");
    // OnShow, placement and inheriting the maximized state happen only on the child's first show.
    const bool first = !shownOnce_;
    SetVisibleFlag(true);
    if (first) {
      shownOnce_ = true;
      Guarded(this, [this] {
        if (OnShow) OnShow(this);
      });
      PlaceInMdiArea();
      // A new child opens maximized over a maximized one, which stays so, as the frame's children do.
      QMdiSubWindow* active = mdiFrame_->mdiArea_->activeSubWindow();
      if (pendingState_ == TWindowState::wsNormal && active && active != subWindow_ && active->isMaximized()) {
        pendingState_ = TWindowState::wsMaximized;
      }
    }
    // Showing and activating the subwindow focuses its first widget in Qt's chain, the page tabs
    // perhaps, and makes that the active control.
    TWinControl* wanted = activeControl_;
    subWindow_->show();
    SetWindowState(pendingState_);
    mdiFrame_->mdiArea_->setActiveSubWindow(subWindow_);
    if (wanted) {
      wanted->SetFocus();
    } else if (QWidget* firstControl = window_->FirstTabStop()) {
      firstControl->setFocus(Qt::TabFocusReason);
    }
    return;
  }
  // Returns only when both the flag and the Qt window already match the request.
  if (visible == Visible() && visible == window_->isVisible()) return;
  SetVisibleFlag(visible);
  if (visible) {
    Guarded(this, [this] {
      if (OnShow) OnShow(this);
    });
    // An OnShow handler that hid the form again stops the show here.
    if (!Visible()) return;
    // Showing focuses the first control, which would overwrite the one OnShow asked for.
    TWinControl* wanted = activeControl_;
    FirstShowPlacement();
    switch (pendingState_) {
      case TWindowState::wsMinimized: window_->showMinimized(); break;
      case TWindowState::wsMaximized: window_->showMaximized(); break;
      default: window_->show(); break;
    }
    window_->raise();
    window_->activateWindow();
    // Focuses the control chosen before showing, or else the one that became active during the
    // show.
    if (TWinControl* focus = wanted ? wanted : activeControl_) focus->SetFocus();
  } else {
    Guarded(this, [this] {
      if (OnHide) OnHide(this);
    });
    window_->hide();
  }
  // Any change of visibility may change which form is active, so the screen is told to recheck.
  if (TScreen* screen = TScreen::Instance()) screen->ActiveFormMayHaveChanged(false);
}

void TForm::FirstShowPlacement() {
  // Placement and flags are applied on the first show only; later shows keep wherever the window
  // was moved.
  if (shownOnce_) return;
  shownOnce_ = true;
  ApplyWindowFlags();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  QRect g = window_->geometry();
  TForm* reference = nullptr;
  if (position_ == TPosition::poMainFormCenter || position_ == TPosition::poOwnerFormCenter) {
    // The owner counts only when it is a form. Otherwise, and for poMainFormCenter, the main form
    // is used.
    reference = position_ == TPosition::poOwnerFormCenter ? dynamic_cast<TForm*>(Owner()) : nullptr;
    if (!reference && TApplication::Instance()) reference = TApplication::Instance()->MainForm();
    // A reference that is this form or is not showing is dropped, and the form falls back to
    // centering on the screen.
    if (reference == this || (reference && !reference->Showing())) reference = nullptr;
  }
  if (position_ == TPosition::poScreenCenter ||
      ((position_ == TPosition::poMainFormCenter || position_ == TPosition::poOwnerFormCenter) && !reference)) {
    // Example: on a 1920×1080 screen at the origin, a 320×240 window moves to (800, 420). Other
    // positions leave the geometry as it is.
    g.moveTopLeft(QPoint(area.x() + (area.width() - g.width()) / 2, area.y() + (area.height() - g.height()) / 2));
    window_->setGeometry(g);
  } else if (reference) {
    const QRect r = reference->window_->geometry();
    g.moveTopLeft(QPoint(r.x() + (r.width() - g.width()) / 2, r.y() + (r.height() - g.height()) / 2));
    window_->setGeometry(g);
  }
}

TModalResult TForm::ShowModal() {
  // Already modal, an MDI child, or visible both in flag and on screen: none of these can start a
  // modal run.
  if (modal_ || IsMDIChild() || (Visible() && window_->isVisible())) {
    throw EInvalidOperation("Cannot make a visible window modal");
  }
  return CurrentUi().ShowModal(*this);
}

void TForm::BeginModal() {
  modal_ = true;
  // Clears the result before showing, so a result left over from an earlier run cannot end this
  // one at once.
  modalResult_ = mrNone;
  // Application modality blocks input to every other window while this form is shown.
  window_->setWindowModality(Qt::ApplicationModal);
  Show();
}

TModalResult TForm::RunModalLoop() {
  QEventLoop loop;
  modalLoop_ = &loop;
  // exec returns when CheckModalClose or BeforeDestruction quits the loop. The loop rechecks the
  // result and destruction each time and restarts exec until one of them ends the run.
  while (modalResult_ == mrNone && !Destroying()) {
    TApplication* app = TApplication::Instance();
    if (app && app->Terminated()) {
      // A terminating application ends the run as if cancelled.
      modalResult_ = mrCancel;
      break;
    }
    loop.exec();
  }
  // modalLoop_ points at a local and is cleared before the local goes out of scope.
  modalLoop_ = nullptr;
  return modalResult_;
}

TModalResult TForm::EndModal() {
  const TModalResult result = modalResult_;
  modal_ = false;
  // A form being destroyed is not hidden, and its modality is not reset.
  if (!Destroying()) {
    Hide();
    window_->setWindowModality(Qt::NonModal);
  }
  // A release asked for during the run is carried out now, since modal_ is false and Release
  // queues the free.
  if (releasing_) Release();
  return result;
}

void TForm::Close() {
  if (modal_) {
    // A modal form closes by cancelling its run, through the same CloseQuery and OnClose checks.
    SetModalResult(mrCancel);
    return;
  }
  // Code further down the stack (a lock wait's message handlers run above the engine call) may be
  // using what the form owns; the close can be asked again later.
  if (TApplication* app = TApplication::Instance(); app && app->Busy()) return;
  if (!CloseQuery()) return;
  // An MDI child minimizes by default if it has a minimize button, and otherwise refuses to close;
  // other forms hide.
  TCloseAction action =
      IsMDIChild() ? (borderIcons_.Has(TBorderIcon::biMinimize) ? TCloseAction::caMinimize : TCloseAction::caNone)
                   : TCloseAction::caHide;
  if (!DoClose(action)) return;
  TApplication* app = TApplication::Instance();
  // Closing the main form ends the application, whatever action OnClose chose.
  if (app && app->MainForm() == this) {
    app->Terminate();
    return;
  }
  switch (action) {
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); break;
    case TCloseAction::caFree: Release(); break;
    case TCloseAction::caNone: break;
  }
}

bool TForm::CloseQuery() {
  if (formStyle_ == TFormStyle::fsMDIForm) {
    // Works on a copy, so a child's handler that changes the frame's list does not disturb the
    // walk. The first child that refuses stops the frame from closing.
    const auto children = mdiChildren_;
    for (TForm* child : children) {
      if (!child->CloseQuery()) return false;
    }
  }
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Release() {
  releasing_ = true;
  // During a modal run the flag alone is set; EndModal calls Release again afterwards.
  if (modal_) return;  // freed when its modal run ends
  // Freed from the event loop, after the handler that asked for it has returned.
  QObject* guard = window_;
  QMetaObject::invokeMethod(
      guard, [this] { FreeWhenIdle(); }, Qt::QueuedConnection);
}

void TForm::FreeWhenIdle() {
  if (TApplication* app = TApplication::Instance(); app && app->Busy()) {
    // Asked again shortly: a queued call posted now could run within the same nested message run.
    QTimer::singleShot(kBusyFreeRetryMs, window_, [this] { FreeWhenIdle(); });
    return;
  }
  Guarded(nullptr, [this] { Free(this); });
}

void TForm::BringToFront() {
  // An MDI child is activated inside its frame instead of raising a top-level window.
  if (subWindow_ && mdiFrame_) {
    mdiFrame_->mdiArea_->setActiveSubWindow(subWindow_);
  } else {
    window_->raise();
    window_->activateWindow();
  }
}

void TForm::PlaceInMdiArea() {
  QWidget* viewport = mdiFrame_->mdiArea_->viewport();
  const int areaWidth = viewport->width();
  const int areaHeight = viewport->height();
  // Returns while the viewport has no size yet, for example before the frame has been laid out.
  if (areaWidth <= 0 || areaHeight <= 0) return;
  QRect place = subWindow_->geometry();
  // Cascades only children with a default position that were not moved before their first show.
  if (!positionGiven_ && (position_ == TPosition::poDefault || position_ == TPosition::poDefaultPosOnly)) {
    // Four places a step apart, taken in turn, so the newest window never lies on the three before it.
    constexpr int kCascadePlaces = 4;
    // Example: with the fifth child, four others give 4 % 4 = 0, so it opens at the origin again.
    const int others = static_cast<int>(mdiFrame_->mdiChildren_.size()) - 1;
    const int offset = (std::max(0, others) % kCascadePlaces) * kCascadeStep;
    place.moveTo(offset, offset);
  }
  // Keeps at least half the area visible beside the window's corner. Example: a 700-wide window at
  // x 600 in an 800-wide area shrinks to 800 − 400 = 400, and the clamp below moves it to x 400.
  place.setWidth(std::min(place.width(), areaWidth - std::min(place.x(), areaWidth / 2)));
  place.setHeight(std::min(place.height(), areaHeight - std::min(place.y(), areaHeight / 2)));
  place.setWidth(std::min(place.width(), areaWidth));
  place.setHeight(std::min(place.height(), areaHeight));
  place.moveTo(std::clamp(place.x(), 0, areaWidth - place.width()),
               std::clamp(place.y(), 0, areaHeight - place.height()));
  if (place != subWindow_->geometry()) subWindow_->setGeometry(place);
}

void TForm::SetBounds(int left, int top, int width, int height) {
  // Moving an MDI child before its first show counts as a given position and turns off cascading.
  if (IsMDIChild() && !shownOnce_ && (left != Left() || top != Top())) positionGiven_ = true;
  // A border without sizing holds the size it is given now, not the one it had when the style was set.
  if (!IsMDIChild() && window_ && !window_->parentWidget() && window_->minimumSize() == window_->maximumSize() &&
      borderStyle_ != TFormBorderStyle::bsSizeable && borderStyle_ != TFormBorderStyle::bsSizeToolWin &&
      borderStyle_ != TFormBorderStyle::bsNone) {
    window_->setFixedSize(std::max(0, width), std::max(0, height));
  }
  TWinControl::SetBounds(left, top, width, height);
}

int TForm::ClientWidth() const { return client_->width(); }
int TForm::ClientHeight() const { return client_->height(); }
// The frame's extra size is kept. Example: Width 336 with ClientWidth 320 and SetClientWidth(400)
// gives a width of 416.
void TForm::SetClientWidth(int value) { SetWidth(Width() - ClientWidth() + value); }
void TForm::SetClientHeight(int value) { SetHeight(Height() - ClientHeight() + value); }
QWidget* TForm::ClientWidget() const { return client_; }
QWidget* TForm::FocusWidget() const { return window_; }
// For an MDI child the subwindow is the frame that Qt minimizes, maximizes and moves.
QWidget* TForm::FrameWidget() const { return subWindow_ ? static_cast<QWidget*>(subWindow_) : Widget(); }
QWidget* TForm::MouseWidget() const { return client_; }

void TForm::ApplyCaption() {
  window_->setWindowTitle(QString::fromStdString(Caption()));
  if (subWindow_) subWindow_->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::ApplyColor() {
  // Returns while client_ is not yet set.
  if (!client_) return;
  for (QWidget* w : {static_cast<QWidget*>(window_), client_}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(Color()));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }
  if (mdiArea_) mdiArea_->setBackground(ToQColor(Color()));
}

void TForm::PlaceClientRemainder(const TRect& remaining) {
  // The client area left after aligned controls goes to the MDI area, if there is one.
  if (mdiArea_) mdiArea_->setGeometry(remaining.Left, remaining.Top, remaining.Width(), remaining.Height());
}

int TForm::MDIChildCount() const { return static_cast<int>(mdiChildren_.size()); }
TForm* TForm::MDIChildren(int index) const {
  // The class library lists the most recently activated child first.
  if (!mdiArea_) return nullptr;
  // Qt lists the activation history oldest first, so it is read backwards to put the latest child
  // first.
  const auto windows = mdiArea_->subWindowList(QMdiArea::ActivationHistoryOrder);
  std::vector<TForm*> ordered;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (TForm* f = FromSubWindow(*it)) ordered.push_back(f);
  }
  // Children that were never activated follow in the order they joined the frame.
  for (TForm* f : mdiChildren_) {
    if (std::find(ordered.begin(), ordered.end(), f) == ordered.end()) ordered.push_back(f);
  }
  if (index < 0 || index >= static_cast<int>(ordered.size())) return nullptr;
  return ordered[static_cast<std::size_t>(index)];
}

TForm* TForm::ActiveMDIChild() const {
  if (!mdiArea_) return nullptr;
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  // activeSubWindow is null while the frame is not the active window; the current subwindow stands
  // in for it.
  if (!active) active = mdiArea_->currentSubWindow();
  return FromSubWindow(active);
}

TForm* TForm::FromSubWindow(const QMdiSubWindow* window) {
  if (!window) return nullptr;
  const QVariant v = window->property(kFormProperty);
  // A subwindow without the property maps to no form.
  return v.isValid() ? reinterpret_cast<TForm*>(v.value<quintptr>()) : nullptr;
}

TRect TForm::MDIClientRect() const {
  if (!mdiArea_) return TRect{};
  const QRect g = mdiArea_->geometry();
  return Bounds(g.x(), g.y(), g.width(), g.height());
}

void TForm::Cascade() {
  if (!mdiArea_) return;
  std::vector<QMdiSubWindow*> windows;
  // Only visible, non-minimized windows are cascaded, in stacking order. Raising each in turn
  // keeps that order with the last one on top.
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::StackingOrder)) {
    if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
  }
  const QRect vp = mdiArea_->viewport()->rect();
  const auto rects = CascadeLayout(Bounds(0, 0, vp.width(), vp.height()), static_cast<int>(windows.size()));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // Restores a maximized window first, because a maximized subwindow keeps filling the area
    // whatever geometry it is given.
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    windows[i]->setGeometry(rects[i].Left, rects[i].Top, rects[i].Width(), rects[i].Height());
    windows[i]->raise();
  }
}

void TForm::Tile() {
  if (!mdiArea_) return;
  std::vector<QMdiSubWindow*> windows;
  // Tiles in creation order, so each window keeps its tile however the stacking order changes.
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
  }
  const QRect vp = mdiArea_->viewport()->rect();
  const auto rects = TileLayout(Bounds(0, 0, vp.width(), vp.height()), static_cast<int>(windows.size()), TileMode);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    windows[i]->setGeometry(rects[i].Left, rects[i].Top, rects[i].Width(), rects[i].Height());
  }
}

void TForm::ArrangeIcons() {
  if (!mdiArea_) return;
  std::vector<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    // Only minimized windows are arranged. They are moved but keep their minimized size.
    if (w->isMinimized()) windows.push_back(w);
  }
  const QRect vp = mdiArea_->viewport()->rect();
  const auto rects = IconLayout(Bounds(0, 0, vp.width(), vp.height()), static_cast<int>(windows.size()));
  for (std::size_t i = 0; i < windows.size(); ++i) windows[i]->move(rects[i].Left, rects[i].Top);
}

void TForm::Next() {
  if (mdiArea_) mdiArea_->activateNextSubWindow();
}
void TForm::Previous() {
  if (mdiArea_) mdiArea_->activatePreviousSubWindow();
}

void TForm::SetWindowMenu(TMenuItem* item) {
  windowMenu_ = item;
  // The list is rebuilt each time the menu is about to open, so it shows the current children and
  // captions.
  if (item) item->OnPopupRefresh = [this] { RefreshWindowMenu(); };
}

void TForm::RefreshWindowMenu() {
  if (!windowMenu_) return;
  std::vector<std::pair<std::string, std::function<void()>>> entries;
  TForm* active = ActiveMDIChild();
  int n = 0;
  for (TForm* child : mdiChildren_) {
    ++n;
    // Numbers entries from 1 with an accelerator in the caption, in the order the children joined
    // the frame.
    std::string caption = "&" + std::to_string(n) + " " + child->Caption();
    entries.emplace_back(caption, [child] { child->BringToFront(); });
  }
  windowMenu_->SetWindowList(
      entries,
      active ? static_cast<int>(std::find(mdiChildren_.begin(), mdiChildren_.end(), active) - mdiChildren_.begin())
             : -1);
}

}  // namespace kavrin::classlib
