// Under a real X server (Xvfb): PELMAR's main window on a table of a few incidents, its Browse page with
// the grid and its Details page with the incident's controls, and the options and send dialogs. Every
// picture is written to the folder given and checked to hold a picture.
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "apps/support/about_box.h"
#include "apps/support/incident_table.h"
#include "apps/support/mail_options_form.h"
#include "apps/support/main_form.h"
#include "apps/support/send_mail_dlg.h"
#include "apps/support/support_settings.h"
#include "classlib/widgets/application.h"
#include "components/reg_files.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/classlib/widgets/screenshot_check.h"

namespace {

using namespace kavrin;
using kavrin::testing::HoldsAPicture;
using kavrin::testing::Settle;
using kavrin::testing::ShotOf;

// A failed write gives false with a line on stderr. Otherwise the result is what HoldsAPicture
// says of the image.
bool Save(const QImage& shot, const std::string& folder, const char* name) {
  if (!shot.save(QString::fromStdString(folder + "/" + name))) {
    std::fprintf(stderr, "%s: cannot be written\n", name);
    return false;
  }
  return HoldsAPicture(shot, name);
}

// Settle runs first so pending events are handled before the grab. The grab takes the frame
// geometry, so the window's frame is in the picture along with its client area.
bool ShootForm(classlib::TForm& form, const std::string& folder, const char* name) {
  Settle(400);
  return Save(ShotOf(form.FrameWidget()->frameGeometry()), folder, name);
}

// Run returns 0 only when all five pictures were written and passed the check. Any step returning
// false still lets the later shots run.
int Run(const std::string& folder, const std::string& working, char* program) {
  const std::string data = support::DataDirectoryOf(working);
  std::filesystem::create_directories(data);
  std::vector<support::testing::TIncidentRow> rows;
  const char* people[] = {"Jim Kirk", "Nyota Uhura", "Hikaru Sulu", "Pavel Chekov"};
  for (int i = 0; i < 4; ++i) {
    support::testing::TIncidentRow r;
    r.Num = i + 1;
    r.ReportedBy = people[i];
    // i = 0 gives "3/10/2024" and i = 3 gives "6/13/2024".
    r.ReportedOn = std::to_string(i + 3) + "/1" + std::to_string(i) + "/2024";
    r.ReportRelease = "1.0" + std::to_string(i);
    // Area takes every second entry of AreaItems (indexes 0, 2, 4, 6). Severity takes the first
    // four entries of SeverityItems.
    r.Area = support::AreaItems[static_cast<std::size_t>(i) * 2];
    r.Severity = support::SeverityItems[static_cast<std::size_t>(i)];
    r.Keywords = i == 0 ? "GRID SCROLLS SLOWLY" : "KEYWORDS " + std::to_string(i);
    r.Description = "The grid takes a long time to scroll\nto the last record of a large table.";
    r.Resolution = support::ResolutionItems[0];
    rows.push_back(r);
  }
  support::testing::MakeIncidentTable(data, rows);
  {
    components::regfiles::TRegFile r;
    r.SetRootKey(components::regfiles::TRootKey::hkLocalMachine);
    r.SetKey(support::SupportRegistryKey);
    r.WriteValue(support::WorkingDirectoryValue, classlib::Variant(working));
  }

  // The application sees only the program name, in a null-terminated argv. The output folder
  // argument never reaches it.
  int appArgc = 1;
  char* appArgv[] = {program, nullptr};
  classlib::TApplication app(appArgc, appArgv);
  app.SetTitle(support::MainFormCaption);
  auto* main = app.CreateForm<support::TMainForm>();
  // When the main form reports a failed start, its error is printed and no picture is taken.
  if (main->StartFailed()) {
    std::fprintf(stderr, "%s\n", main->StartError().c_str());
    return 1;
  }
  // The three dialogs are created and attached to the main form only after the start check.
  main->AboutBox = app.CreateForm<support::TAboutBox>();
  main->MailOptionsForm = app.CreateForm<support::TMailOptionsForm>();
  main->SendMailDlg = app.CreateForm<support::TSendMailDlg>();
  main->Show();
  // Moving to the first record makes the Browse grid open at the top of the table.
  main->IncidentTable->First();
  const bool browse = ShootForm(*main, folder, "pelmar_browse.png");
  // Switching the page is followed by an explicit call to the change handler, so the form's
  // page-change work is done before the Details shot.
  main->PageControl1->SetActivePage(main->DetailsSheet);
  main->PageControl1Change(main);
  const bool details = ShootForm(*main, folder, "pelmar_details.png");
  // The options dialog is filled from a default-constructed TMailSettings.
  main->MailOptionsForm->Fill(support::TMailSettings{});
  main->MailOptionsForm->Show();
  const bool options = ShootForm(*main->MailOptionsForm, folder, "pelmar_options.png");
  main->MailOptionsForm->Hide();
  // A fixed status text and a progress of 40 show the send dialog part-way through.
  main->SendMailDlg->Status->SetCaption("Sending Message");
  main->SendMailDlg->ProgressBar1->SetPosition(40);
  main->SendMailDlg->Show();
  const bool send = ShootForm(*main->SendMailDlg, folder, "pelmar_send.png");
  main->SendMailDlg->Hide();
  // The about box is hidden again inside the lambda, whatever the shot's result.
  const bool about = [&] {
    main->AboutBox->Show();
    const bool ok = ShootForm(*main->AboutBox, folder, "pelmar_about.png");
    main->AboutBox->Hide();
    return ok;
  }();
  return browse && details && options && send && about ? 0 : 1;
}

}  // namespace

// The output folder is the first argument, or the current directory. The registry and working
// folders are temporary and are removed when main returns.
int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  std::filesystem::create_directories(folder);
  QTemporaryDir registryDir;
  QTemporaryDir workingDir;
  if (!registryDir.isValid() || !workingDir.isValid()) return 1;
  // KAVRIN_REGISTRY_DIR is set, overwriting any value, before Run creates any registry component.
  // An exception escaping Run is printed and ends the program with 1.
  setenv("KAVRIN_REGISTRY_DIR", registryDir.path().toUtf8().constData(), 1);
  try {
    return Run(folder, workingDir.path().toStdString(), argv[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
