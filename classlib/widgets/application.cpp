/*
 * Binds the class library's application object to Qt. There is one TApplication per program,
 * reachable through g_application. It owns or borrows the QApplication, installs an
 * ApplicationEvents filter, and hooks the platform message loop, exception handler and password
 * dialog, removing them again in the destructor. While platform code waits through
 * RunHookedMessages, the filter drops user input except to a modal window opened during the wait
 * or a form with InputWhileWaiting. The filter also sets hints on mouse entry and handles Ctrl+F6
 * MDI switching. Idle runs when the dispatcher is about to block after events have arrived, and
 * exceptions pass through HandleException to OnException or an error box.
 */
#include "classlib/widgets/application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <stdexcept>

#include "classlib/data/exceptions.h"
#include "classlib/data/session.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/help.h"
#include "classlib/widgets/hint_text.h"
#include "classlib/widgets/qt_message_loop.h"
#include "classlib/widgets/screen.h"
#include "classlib/widgets/session_dialogs.h"
#include "platform/message_window.h"
#include "platform/ticks.h"
#include "runtime/abort.h"

namespace kavrin::classlib {

namespace {

// Set by the constructor and cleared by the destructor; Instance returns it, so it is null before
// and after.
TApplication* g_application = nullptr;

}  // namespace

// Reached through the platform message hook. Nested waits raise messageDepth_ past 1, and while it
// is above 0 the filter drops input.
void TApplication::RunHookedMessages() {
  TApplication* app = g_application;
  if (!app) return;
  // Input to the windows is dropped meanwhile: a key or click would start a second engine call under
  // the waiting one. Paints and timers go on.
  ++app->messageDepth_;
  // The destructor also runs if ProcessMessages throws. It lowers the depth and puts back the
  // modal widget saved on entry, so an outer wait keeps its own.
  struct TLeave {
    TApplication* app;
    QWidget* modal;
    ~TLeave() {
      --app->messageDepth_;
      app->modalAtWait_ = modal;
    }
  } leave{app, app->modalAtWait_};
  // Only the outermost wait records the modal widget already open. Input to that widget stays
  // blocked; only modals opened later receive it.
  if (app->messageDepth_ == 1) app->modalAtWait_ = QApplication::activeModalWidget();
  app->ProcessMessages();
}

// Opening a second scope while the application is busy calls runtime::Abort instead of nesting.
// Without an application the scope does nothing.
TBusyScope::TBusyScope() : app_(TApplication::Instance()) {
  if (!app_) return;
  if (app_->Busy()) runtime::Abort();
  ++app_->busyCount_;
}

TBusyScope::~TBusyScope() {
  if (app_) --app_->busyCount_;
}

// The application's connections to Qt's own signals, and its watch over every widget's events.
class ApplicationEvents : public QObject {
 public:
  explicit ApplicationEvents(TApplication* app) : app_(app) {}
  TApplication* app_;

  // Every event marks that something arrived since the last idle. Returning true swallows the
  // event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    app_->eventSinceIdle_ = true;
    if (app_->messageDepth_ > 0 && IsInput(event->type()) && !InDialogOfTheWait(watched)) return true;
    if (event->type() == QEvent::Enter && watched->isWidgetType()) {
      // Callbacks here run under Guarded, as all of this file's Qt callbacks do.
      Guarded(app_, [this, watched] { MouseEntered(static_cast<QWidget*>(watched)); });
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      // The keypad flag is masked out, so the keys work whatever the keypad state. The key is
      // consumed only if a child was switched; otherwise it goes on as usual.
      if (key->key() == Qt::Key_F6 &&
          (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        bool switched = false;
        Guarded(app_,
                [&] { switched = SwitchMDIChild(static_cast<QWidget*>(watched), !mods.testFlag(Qt::ShiftModifier)); });
        return switched;
      }
    }
    return false;
  }

 private:
  // Ctrl+F6 and Ctrl+Shift+F6 in the MDI frame's window activate the next or the previous child.
  bool SwitchMDIChild(const QWidget* widget, bool next) {
    TForm* frame = app_->MainForm();
    if (!frame || !frame->MDIArea() || frame->MDIChildCount() == 0) return false;
    // Only keys pressed in the frame's own window switch children, not keys in other top-level
    // windows.
    if (widget->window() != frame->Widget()->window()) return false;
    next ? frame->Next() : frame->Previous();
    return true;
  }

  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::Drop: return true;
      default: return false;
    }
  }
  // A modal window opened during the wait (a question the waiting code asks) takes its input as usual,
  // and so does a window the waiting code serves.
  bool InDialogOfTheWait(QObject* watched) const {
    QObject* target = watched;
    // Shortcut events go to actions and shortcuts: the widget they belong to decides.
    while (target && !target->isWidgetType()) target = target->parent();
    if (!target) return false;
    auto* widget = static_cast<QWidget*>(target);
    if (auto* form = dynamic_cast<TForm*>(TControl::FromWidget(widget->window()))) {
      if (form->InputWhileWaiting) return true;
    }
    QWidget* modal = QApplication::activeModalWidget();
    // Without a modal, or with the same modal that was open when the wait began, input is dropped.
    if (!modal || modal == app_->modalAtWait_) return false;
    return widget == modal || modal->isAncestorOf(widget);
  }

  // The hint of the control under the mouse, or of the nearest parent that has one.
  void MouseEntered(const QWidget* widget) {
    const TControl* c = TControl::FromWidget(widget);
    while (c && c->Hint().empty()) c = c->Parent();
    app_->SetHint(c ? GetLongHint(c->Hint()) : std::string());
  }
};

TApplication::TApplication(int& argc, char** argv) {
  // A second construction throws before anything is changed.
  if (g_application) throw std::logic_error("a program has one application object");
  // An existing QApplication is reused. Otherwise one is created and owned, and it is destroyed
  // last in the destructor.
  qt_ = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!qt_) {
    ownedQt_ = std::make_unique<QApplication>(argc, argv);
    qt_ = ownedQt_.get();
  }
  // Closing windows does not quit; only Terminate ends Run.
  qt_->setQuitOnLastWindowClosed(false);
  g_application = this;
  screen_ = std::make_unique<TScreen>();
  // The title defaults to the executable's name without its last suffix, so
  // "/opt/app/report.tool.bin" gives "report.tool".
  title_ = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
  events_ = new ApplicationEvents(this);
  qt_->installEventFilter(events_);
  QObject::connect(qt_, &QApplication::focusChanged, events_,
                   [this](QWidget*, QWidget* now) { Guarded(this, [this, now] { FocusChanged(now); }); });
  // A change of focus window asks the screen to recheck which form is active.
  QObject::connect(qt_, &QGuiApplication::focusWindowChanged, events_, [this](QWindow*) {
    Guarded(this, [] {
      if (TScreen* s = TScreen::Instance()) s->ActiveFormMayHaveChanged(false);
    });
  });
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    // Once per emptied queue: a loop that wakes for nothing it delivers does not idle again.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, events_, [this] {
      if (eventSinceIdle_) Idle();
    });
  }
  platform::SetMessageHook(&TApplication::RunHookedMessages);
  messageLoop_ = std::make_unique<QtMessageLoop>();
  platform::SetMessageLoop(messageLoop_.get());
  // The data layers' errors and password questions reach the user through the application.
  SetApplicationExceptionHandler([this](const std::exception& e) { HandleException(this, e); });
  SetEventExceptionSink([this](TComponent* sender) { HandleException(sender); });
  SetPasswordDialog(&SessionPasswordDialog);
}

TApplication::~TApplication() {
  // Components go first, while the loop, hook and handlers are still in place for them.
  DestroyComponents();
  SetApplicationExceptionHandler(nullptr);
  SetEventExceptionSink(nullptr);
  SetPasswordDialog(nullptr);
  // After the components, whose sockets and windows leave the loop as they go.
  if (&platform::CurrentMessageLoop() == messageLoop_.get()) platform::SetMessageLoop(nullptr);
  messageLoop_.reset();
  if (platform::GetMessageHook() == &TApplication::RunHookedMessages) platform::SetMessageHook(nullptr);
  delete events_;
  events_ = nullptr;
  screen_.reset();
  g_application = nullptr;
  // The owned QApplication goes last, after every Qt object this class made.
  ownedQt_.reset();
}

TApplication* TApplication::Instance() { return g_application; }

// Unlike Instance, which returns null without an application, this throws.
TApplication& Application() {
  if (!g_application) throw std::logic_error("no application object");
  return *g_application;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

std::string TApplication::ExeName() const { return QCoreApplication::applicationFilePath().toStdString(); }

// The program name is not counted, so "prog a b" gives 2.
int TApplication::ParamCount() const { return static_cast<int>(QCoreApplication::arguments().size()) - 1; }

// Index 0 gives the full executable path from Qt rather than argv[0]. A negative or too-large
// index gives an empty string.
std::string TApplication::ParamStr(int index) const {
  if (index == 0) return ExeName();
  const QStringList args = QCoreApplication::arguments();
  if (index < 0 || index >= args.size()) return {};
  return args[index].toStdString();
}

void TApplication::SetHint(const std::string& hint) {
  // Setting the same hint again does not fire OnHint.
  if (hint == hint_) return;
  hint_ = hint;
  if (OnHint) Guarded(this, [this] { OnHint(this); });
}

// Meant for a catch block. Without a current exception it does nothing, and a non-standard
// exception is shown as "Unknown exception".
void TApplication::HandleException(TComponent* sender) {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    HandleException(sender, e);
  } catch (...) {
    HandleException(sender, std::runtime_error("Unknown exception"));
  }
}

void TApplication::HandleException(TComponent* sender, const std::exception& e) {
  // EAbort is silent by design.
  if (dynamic_cast<const runtime::EAbort*>(&e)) return;
  // inHandler_ stays set while OnException or the error box runs, including any message loop
  // inside them.
  if (inHandler_) {
    // An exception inside the handler itself: show it plainly rather than loop.
    std::fprintf(stderr, "%s\n", e.what());
    return;
  }
  inHandler_ = true;
  try {
    if (OnException) {
      OnException(sender, e);
    } else {
      ShowException(e);
    }
  } catch (const std::exception& inner) {
    std::fprintf(stderr, "exception handler failed: %s\n", inner.what());
  } catch (...) {
    std::fprintf(stderr, "exception handler failed\n");
  }
  // Both catch clauses above swallow everything, so this reset is always reached.
  inHandler_ = false;
}

void TApplication::ShowException(const std::exception& e) {
  std::string message = e.what();
  // The class library ends a message with a full stop unless it already ends in punctuation.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  TMessageRequest request;
  request.Type = TMsgDlgType::mtError;
  request.Text = message;
  request.Caption = title_;
  request.Buttons = TMsgDlgButtons{TMsgDlgBtn::mbOK};
  CurrentUi().MessageBox(request);
}

void TApplication::ProcessMessages() {
  if (qt_) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Idle() {
  // Reentrant calls and calls after Terminate are ignored. The flag is cleared before OnIdle, so
  // events during it schedule another idle.
  if (inIdle_ || terminated_) return;
  inIdle_ = true;
  eventSinceIdle_ = false;
  bool done = true;
  Guarded(this, [&] {
    if (OnIdle) OnIdle(this, done);
  });
  inIdle_ = false;
  // Not done: idle again at once, as long as nothing else arrives.
  if (!done) QTimer::singleShot(0, events_, [] {});
}

void TApplication::Run() {
  if (terminated_) return;
  // exec is entered again after any return that Terminate did not cause.
  if (mainForm_ && ShowMainForm) mainForm_->Show();
  while (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
  // The flag is set before exit so that Run's loop stops instead of re-entering exec.
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::FormCreated(TForm* form) {
  // The first form created becomes the main form; later forms do not replace it.
  if (!mainForm_) mainForm_ = form;
}

void TApplication::FocusChanged(QWidget* now) {
  if (!now) return;
  TControl* c = TControl::FromWidget(now);
  while (c && !c->IsWindowed()) c = c->Parent();
  auto* win = dynamic_cast<TWinControl*>(c);
  if (!win || dynamic_cast<TForm*>(win)) return;
  if (TForm* form = win->ParentForm()) form->SetActiveControl(win);
}

bool TApplication::HelpContext(int context) { return WinHelp(HelpFile, HELP_CONTEXT, context); }

bool TApplication::HelpCommand(unsigned command, long data) { return WinHelp(HelpFile, command, data); }

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  TMessageRequest request;
  request.Text = text;
  request.Caption = caption;
  // The icon bits select the dialog type and the low four bits the buttons.
  // MB_YESNO|MB_ICONQUESTION gives a confirmation with Yes and No, and unknown values give a
  // custom type with OK.
  switch (flags & 0xF0u) {
    case MB_ICONERROR: request.Type = TMsgDlgType::mtError; break;
    case MB_ICONQUESTION: request.Type = TMsgDlgType::mtConfirmation; break;
    case MB_ICONWARNING: request.Type = TMsgDlgType::mtWarning; break;
    case MB_ICONINFORMATION: request.Type = TMsgDlgType::mtInformation; break;
    default: request.Type = TMsgDlgType::mtCustom; break;
  }
  using B = TMsgDlgBtn;
  switch (flags & 0xFu) {
    case MB_OKCANCEL: request.Buttons = {B::mbOK, B::mbCancel}; break;
    case MB_ABORTRETRYIGNORE: request.Buttons = {B::mbAbort, B::mbRetry, B::mbIgnore}; break;
    case MB_YESNOCANCEL: request.Buttons = {B::mbYes, B::mbNo, B::mbCancel}; break;
    case MB_YESNO: request.Buttons = {B::mbYes, B::mbNo}; break;
    case MB_RETRYCANCEL: request.Buttons = {B::mbRetry, B::mbCancel}; break;
    default: request.Buttons = {B::mbOK}; break;
  }
  // Modal results and MessageBox answers share their numbers.
  return CurrentUi().MessageBox(request);
}

}  // namespace kavrin::classlib
