// PELMAR's program block.
#include <cstdio>

#include "apps/support/about_box.h"
#include "apps/support/mail_options_form.h"
#include "apps/support/main_form.h"
#include "apps/support/progress_dlg.h"
#include "apps/support/report_dlg.h"
#include "apps/support/search_dlg.h"
#include "apps/support/send_mail_dlg.h"
#include "classlib/widgets/application.h"

int main(int argc, char** argv) {
  using namespace kavrin;
  classlib::TApplication application(argc, argv);
  application.SetTitle(support::MainFormCaption);
  application.HelpFile = support::HelpFileName;
  auto* mainForm = application.CreateForm<support::TMainForm>();
  if (mainForm->StartFailed()) {
    std::fprintf(stderr, "%s\n", mainForm->StartError().c_str());
    return 1;
  }
  mainForm->AboutBox = application.CreateForm<support::TAboutBox>();
  mainForm->SearchDlg = application.CreateForm<support::TSearchDlg>();
  mainForm->ReportDlg = application.CreateForm<support::TReportDlg>();
  mainForm->ProgressDlg = application.CreateForm<support::TProgressDlg>();
  mainForm->MailOptionsForm = application.CreateForm<support::TMailOptionsForm>();
  mainForm->SendMailDlg = application.CreateForm<support::TSendMailDlg>();
  application.Run();
  return 0;
}
