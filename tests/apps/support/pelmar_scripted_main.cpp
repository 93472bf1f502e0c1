// PELMAR's program block with a script that works the main window as a user does, for tests that end
// the program from outside: argv[1] names the script. "ready" on stdout says the script is done and the
// message loop runs; what the script left (posted incidents, a pending edit, an open box) then waits
// for the test's signal.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <string>

#include "apps/support/about_box.h"
#include "apps/support/main_form.h"
#include "apps/support/pelmar_program.h"
#include "classlib/widgets/db_controls.h"
#include "dataset/kavrintb.h"

namespace {

using namespace kavrin;
using namespace kavrin::support;

void Ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

// A new incident with its reporter typed into the Details page.
void Type(TMainForm& form, const std::string& reporter) {
  form.PageControl1->SetActivePage(form.DetailsSheet);
  QTest::mouseClick(form.Navigator->Button(classlib::TNavigateBtn::nbInsert), Qt::LeftButton);
  QWidget* edit = form.ReportedByEdit->Widget();
  edit->setFocus();
  QTest::keyClicks(edit, QString::fromStdString(reporter));
}

void Post(TMainForm& form, const std::string& reporter) {
  Type(form, reporter);
  QTest::mouseClick(form.Navigator->Button(classlib::TNavigateBtn::nbPost), Qt::LeftButton);
}

void RunScript(TMainForm& form, const std::string& script) {
  Post(form, "Posted one");
  Post(form, "Posted two");
  if (script == "posted") return Ready();
  if (script == "mailing") {
    // The mail command (the test's, a slow one) still runs when the signal comes.
    Ready();
    form.FileSend(&form);
    return;
  }
  if (script == "deleted") {
    // The incident just posted. The confirmation would wait for an answer: the guard is the window's, the flush is the
    // point here.
    form.IncidentTable->BeforeDelete = nullptr;
    QTest::mouseClick(form.Navigator->Button(classlib::TNavigateBtn::nbDelete), Qt::LeftButton);
    return Ready();
  }
  Type(form, "Pending one");
  if (script == "invalid") {
    QWidget* date = form.ReportedOnEdit->Widget();
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Home);
    QTest::keyClicks(date, "13452024");
  }
  if (script == "modal") {
    Ready();
    form.AboutBox->ShowModal();
    return;
  }
  Ready();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string script = argc > 1 ? argv[1] : "posted";
  return RunPelmar(argc, argv,
                   [script](TMainForm& form) { QTimer::singleShot(0, [&form, script] { RunScript(form, script); }); });
}
