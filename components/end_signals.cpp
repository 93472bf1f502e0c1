#include "components/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>

#include "classlib/data/data_set.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/form.h"

namespace kavrin::components {

namespace {

using classlib::TDataSetState;

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

// Every pending edit of every dataset of every session: posted, or cancelled when the post fails; then
// every open transaction rolled back.
void SettleData() {
  classlib::TSessionList& sessions = classlib::Sessions();
  for (int s = 0; s < sessions.Count(); ++s) {
    classlib::TSession& session = *sessions.Sessions(s);
    for (int d = 0; d < session.DatabaseCount(); ++d) {
      classlib::TDatabase& database = *session.Databases(d);
      for (int i = 0; i < database.DataSetCount(); ++i) {
        classlib::TDataSet& dataSet = *database.DataSets(i);
        const TDataSetState state = dataSet.State();
        if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) continue;
        try {
          dataSet.Post();
        } catch (...) {
          try {
            dataSet.Cancel();
          } catch (...) {
          }
        }
      }
      if (!database.InTransaction()) continue;
      try {
        database.Rollback();
      } catch (...) {
      }
    }
  }
}

// Closes the topmost modal window as its Cancel would.
bool CloseModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  if (auto* form = dynamic_cast<classlib::TForm*>(classlib::TControl::FromWidget(modal))) {
    form->SetModalResult(classlib::mrCancel);
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->done(QDialog::Rejected);
  } else {
    modal->close();
  }
  return true;
}

class TSignalEnd : public QObject {
 public:
  TSignalEnd(TReadyToEnd ready, QObject* parent)
      : QObject(parent), ready_(std::move(ready)), notifier_(g_pipe[0], QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] {
      char bytes[16];
      while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
      }
      Attempt();
    });
    retry_.setSingleShot(true);
    retry_.setInterval(50);
    connect(&retry_, &QTimer::timeout, this, [this] { Attempt(); });
  }

 private:
  void Attempt() {
    bool ended = false;
    // Nothing may leave through Qt's loop.
    try {
      ended = EndQuietly(ready_);
    } catch (...) {
    }
    if (!ended) retry_.start();
  }

  TReadyToEnd ready_;
  QSocketNotifier notifier_;
  QTimer retry_;
};

}  // namespace

bool EndQuietly(const TReadyToEnd& ready) {
  classlib::TApplication* app = classlib::TApplication::Instance();
  if (!app || app->Terminated()) return true;
  // Each closed window's caller carries on with its Cancel first; the end comes on a later attempt.
  if (CloseModal()) return false;
  // Asked first, also under a running command: it is what tells a long wait (a send) to stop.
  if (ready && !ready()) return false;
  if (app->Busy()) return false;
  SettleData();
  if (classlib::TForm* main = app->MainForm()) {
    main->Close();
  } else {
    app->Terminate();
  }
  return app->Terminated();
}

void EndOnSignals(TReadyToEnd ready) {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  // Lives as long as the Qt application.
  new TSignalEnd(std::move(ready), qApp);
}

}  // namespace kavrin::components
