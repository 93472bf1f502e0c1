/*
 * Starts the application: sets its title and help file and creates the main form, and if the main
 * form failed to start, reports why and returns 1. Otherwise it creates the dialogs the main form
 * uses and lets termination signals end the program once the main form agrees. It then calls the
 * optional started hook and runs the event loop.
 */
#include "apps/support/pelmar_program.h"

#include <QGuiApplication>
#include <cstdio>

#include "apps/support/about_box.h"
#include "apps/support/mail_options_form.h"
#include "apps/support/main_form.h"
#include "apps/support/progress_dlg.h"
#include "apps/support/report_dlg.h"
#include "apps/support/search_dlg.h"
#include "apps/support/send_mail_dlg.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/dialogs.h"
#include "components/end_signals.h"

namespace kavrin::support {

void ReportStartFailure(const std::string& reason, bool displayUp) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  std::fflush(stderr);
  // The reason always goes to stderr; the message box appears only when a screen can show it.
  if (displayUp) classlib::MessageDlg(reason, classlib::TMsgDlgType::mtError, {classlib::TMsgDlgBtn::mbOK});
}

int RunPelmar(int& argc, char** argv, const std::function<void(TMainForm&)>& started) {
  classlib::TApplication application(argc, argv);
  application.SetTitle(MainFormCaption);
  application.HelpFile = HelpFileName;
  auto* mainForm = application.CreateForm<TMainForm>();
  if (mainForm->StartFailed()) {
    // Only a screen nobody sees has no user to answer the box.
    const QString platform = QGuiApplication::platformName();
    ReportStartFailure(mainForm->StartError(), platform != "offscreen" && platform != "minimal");
    return 1;
  }
  mainForm->AboutBox = application.CreateForm<TAboutBox>();
  mainForm->SearchDlg = application.CreateForm<TSearchDlg>();
  mainForm->ReportDlg = application.CreateForm<TReportDlg>();
  mainForm->ProgressDlg = application.CreateForm<TProgressDlg>();
  mainForm->MailOptionsForm = application.CreateForm<TMailOptionsForm>();
  mainForm->SendMailDlg = application.CreateForm<TSendMailDlg>();
  components::EndOnSignals([mainForm] { return mainForm->ReadyToEnd(); });
  // started runs after every dialog exists, just before the event loop starts.
  if (started) started(*mainForm);
  application.Run();
  return 0;
}

}  // namespace kavrin::support
