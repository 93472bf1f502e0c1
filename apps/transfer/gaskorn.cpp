// GASKORN's program block.
#include "apps/transfer/about_box.h"
#include "apps/transfer/main_form.h"
#include "classlib/widgets/application.h"
#include "components/end_signals.h"

int main(int argc, char** argv) {
  using namespace kavrin;
  classlib::TApplication application(argc, argv);
  application.SetTitle(transfer::MainFormCaption);
  application.HelpFile = transfer::HelpFileName;
  auto* mainForm = application.CreateForm<transfer::TMainForm>();
  mainForm->AboutBox = application.CreateForm<transfer::TAboutBox>();
  // A transfer under way ends first: killed during one it would leave its temporary files.
  components::EndOnSignals([mainForm] { return !mainForm->Transferring(); });
  application.Run();
  return 0;
}
