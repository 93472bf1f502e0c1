// PELMAR's main window as the program block makes it, on Qt's offscreen platform with a scripted seam, a
// registry folder of its own and a working directory whose data directory holds the incident table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/support/about_box.h"
#include "apps/support/incident_table.h"
#include "apps/support/mail_options_form.h"
#include "apps/support/main_form.h"
#include "apps/support/progress_dlg.h"
#include "apps/support/report_dlg.h"
#include "apps/support/search_dlg.h"
#include "apps/support/send_mail_dlg.h"
#include "apps/support/support_settings.h"
#include "classlib/data/field.h"
#include "dataset/kavrintb.h"
#include "engine/primitives.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/helpers/registry_folder.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::support::testing {

using namespace classlib;

// Every test gets a registry folder, a temporary directory and a scripted-dialog checker of its
// own; the data directory lives inside the temporary directory.
class PelmarWindowTest : public kavrin::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The data directory is derived from the temporary directory and created before the working
    // directory is recorded in the registry, so the window finds the data directory already there
    // when it starts.
    data = DataDirectoryOf(dir.Path());
    std::filesystem::create_directories(data);
    Write(WorkingDirectoryValue, Variant(dir.Path()));
  }
  void TearDown() override {
    if (main) {
      // A pending insert or edit is cancelled before anything is freed, so the table is not left
      // in either state while the forms go away.
      if (main->IncidentTable->Active() && (main->IncidentTable->State() == TDataSetState::dsEdit ||
                                            main->IncidentTable->State() == TDataSetState::dsInsert)) {
        main->IncidentTable->Cancel();
      }
      // The dialogs are freed before the main window, and only those that Start created.
      for (TForm* f : std::initializer_list<TForm*>{main->AboutBox, main->SearchDlg, main->ReportDlg, main->ProgressDlg,
                                                    main->MailOptionsForm, main->SendMailDlg}) {
        if (f) Free(f);
      }
      Free(main);
      main = nullptr;
    }
    // Checks the scripted dialog expectations after all windows are gone.
    ui.Verify();
    WidgetTest::TearDown();
  }

  // Every value goes under the support key of the local-machine root in the test's own registry
  // folder.
  void Write(const char* name, const Variant& value) {
    components::regfiles::TRegFile r;
    r.SetRootKey(components::regfiles::TRootKey::hkLocalMachine);
    r.SetKey(SupportRegistryKey);
    r.WriteValue(name, value);
  }
  void UseSmtp(std::uint16_t port) {
    // Transport value 1 together with server, port, name and address; the port is stored as a
    // string and the name holds non-ASCII letters.
    Write(MailTransportValue, Variant(std::int32_t{1}));
    Write(SMTPPortValue, Variant(std::to_string(port)));
    Write(SMTPServerValue, Variant("127.0.0.1"));
    Write(SMTPNameValue, Variant("Jürgen Weiß"));
    Write(SMTPAddressValue, Variant("jw@customer.example"));
  }
  // The main window as the program block makes it; true when its table opened.
  bool Start() {
    main = Application().CreateForm<TMainForm>();
    // The first form created must become the main form; a form left over from an earlier test
    // would break that.
    EXPECT_EQ(Application().MainForm(), main) << "a form of an earlier test is still the main form";
    main->AboutBox = Application().CreateForm<TAboutBox>();
    main->SearchDlg = Application().CreateForm<TSearchDlg>();
    main->ReportDlg = Application().CreateForm<TReportDlg>();
    main->ProgressDlg = Application().CreateForm<TProgressDlg>();
    main->MailOptionsForm = Application().CreateForm<TMailOptionsForm>();
    main->SendMailDlg = Application().CreateForm<TSendMailDlg>();
    // Returns before Show when the window reports that its start failed, for example when the
    // table did not open.
    if (main->StartFailed()) return false;
    main->Show();
    return true;
  }
  dataset::TKAVRINTable& Table() { return *main->IncidentTable; }
  // Walks from the first record; on success the cursor stays on the match, otherwise it ends at
  // Eof and the test is marked failed.
  void GoTo(std::int32_t num) {
    for (Table().First(); !Table().Eof(); Table().Next()) {
      if (Table().FieldByName("IncidentNum")->AsInteger() == num) return;
    }
    ADD_FAILURE() << "no incident " << num;
  }
  // An empty marker file in the data directory; only its presence is written.
  void MakeStaff() { std::ofstream(engine::AddBackslash(data) + StaffMarkerName) << ""; }

  kavrin::testing::RegistryFolder registry;
  kavrin::testing::TempDir dir;
  kavrin::testing::GTestScriptedUi ui;
  std::string data;
  TMainForm* main = nullptr;
};

// An incident of the customer's: numbered, reported on 3/7/2024 in "Performance", with a two-line description.
inline TIncidentRow Row(std::int32_t num, bool submitted = false) {
  TIncidentRow r;
  r.Num = num;
  r.ReportedBy = "Customer " + std::to_string(num);
  r.ReportedOn = "3/7/2024";
  r.Keywords = "KEY" + std::to_string(num);
  r.Description = "Line one\nline two";
  r.Area = "Performance";
  r.Submitted = submitted;
  return r;
}

}  // namespace kavrin::support::testing
