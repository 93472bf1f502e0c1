// PELMAR's main window on Qt's offscreen platform with real engine tables and a scripted seam: the start,
// the incident rules on the real controls, the guards, the close, the options, the copy to a text file,
// sending through the real SMTP server on Qt's loop, a second process holding the table, and the records
// a large table costs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "apps/support/about_box.h"
#include "apps/support/incident_sender.h"
#include "apps/support/incident_table.h"
#include "apps/support/mail_options_form.h"
#include "apps/support/main_form.h"
#include "apps/support/pelmar_program.h"
#include "apps/support/send_mail_dlg.h"
#include "apps/support/support_settings.h"
#include "apps/support/support_ui.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "classlib/widgets/keys.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "engine/primitives.h"
#include "runtime/abort.h"
#include "runtime/date_time.h"
#include "tests/apps/support/pelmar_window_fixture.h"
#include "tests/apps/support/scripted_peer.h"
#include "tests/apps/support/smtp_server_process.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/helpers/holder_process.h"
#include "tests/helpers/registry_folder.h"
#include "tests/helpers/temp_dir.h"

// Passed to posix_spawn below, so the spawned program inherits the test's environment, registry
// folder settings included.
extern char** environ;

namespace kavrin::support {
namespace {

using namespace classlib;
using kavrin::testing::PumpUntil;
using testing::TIncidentRow;

// The OK-only button set that every expected error or information box in this file is shown with.
constexpr TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};

// Binds a scripted peer only to learn a port the system handed out, then releases it when the peer
// is destroyed. The refused-connection case sends to that port.
std::uint16_t FreePort() {
  kavrin::testing::ScriptedPeer peer({});
  return peer.Port();  // nobody listens there once the peer is gone
}

using PelmarTest = testing::PelmarWindowTest;
using testing::Row;

// A dataset call that a guard may abandon, as the program's guarded handlers run it.
void Quietly(const std::function<void()>& call) {
  // EAbort is how a guard abandons a call. Swallowing only that exception lets the test check the
  // state afterwards, while any other exception still fails the test.
  try {
    call();
  } catch (const runtime::EAbort&) {
  }
}

// Starts from no data folder and checks that the start creates the table under the working
// directory. The table must be open exclusively on the ReportedOn index and empty, with a blank
// status line.
TEST_F(PelmarTest, AFirstStartCreatesTheTableInTheDataDirectoryAndOpensIt) {
  std::filesystem::remove_all(data);  // below the working directory nothing exists yet
  ASSERT_TRUE(Start()) << main->StartError();
  EXPECT_EQ(main->DataDirectory(), dir.Path() + "/DATA");
  EXPECT_TRUE(std::filesystem::exists(IncidentTablePath(data)));
  EXPECT_TRUE(Table().Active());
  EXPECT_TRUE(Table().Exclusive());
  EXPECT_EQ(Table().IndexName(), "ReportedOn");
  EXPECT_TRUE(Table().IsEmpty());
  EXPECT_EQ(main->StatusBar1->SimpleText(), "");
  // Only the help file's name after the last slash is compared, so the folder it is looked up in
  // does not matter.
  EXPECT_EQ(Application().HelpFile.substr(Application().HelpFile.rfind('/') + 1), "PELMAR.HLP");
}

TEST_F(PelmarTest, AnEncryptedTableOpensWithoutAPrompt) {
  // The program's own definition, encrypted with the built-in password, straight through the engine.
  kavrin::testing::TempDir plain;
  // A plain table made by the helper supplies the descriptors, so the encrypted copy has exactly
  // the program's fields and indexes.
  testing::MakeIncidentTable(plain.Path(), {});
  engine::TDataFile source;
  source.SetFileName(IncidentTablePath(plain.Path()));
  source.Open();
  std::vector<engine::TFieldDescriptor> fields(source.FieldCount());
  for (std::uint16_t i = 0; i < source.FieldCount(); ++i) {
    source.FieldDefByNumber(static_cast<std::int16_t>(i + 1), fields[i]);
  }
  std::vector<engine::TIndexDescriptor> indexes;
  // The bound is inclusive because index 0 is the primary and must be copied as well.
  for (std::uint8_t i = 0; i <= source.IndexCount(); ++i) indexes.push_back(source.GetIndexDef(i));
  source.Close();
  engine::TDataFile target;
  target.SetFileName(IncidentTablePath(data));
  target.SetExclusive(true);
  // Writes the copied descriptors into a new table at the data path using IncidentTablePassword;
  // Encrypted() below confirms the engine stored it encrypted.
  target.CreateTable(true, IncidentTablePassword, indexes, fields, 512, "");
  ASSERT_TRUE(Start()) << main->StartError();  // a password prompt would fail the scripted seam
  EXPECT_TRUE(Table().Encrypted());
}

// Per case: send covers Send and Copy in both menu and toolbar, and it is on only when an
// unsubmitted incident is browsed. Print and Search are on whenever a record exists. Customer
// controls lock for submitted incidents, and staff controls lock for anyone who is not staff.
TEST_F(PelmarTest, TheIncidentDecidesCommandsAndTheLookOfTheControls) {
  const struct {
    const char* name;
    std::vector<TIncidentRow> rows;
    bool staff;
    TDataSetState state;
    bool send, print;
    bool customerLocked, staffLocked;
  } cases[] = {
      {"customer's incident", {Row(1)}, false, TDataSetState::dsBrowse, true, true, false, true},
      {"customer's incident, editing", {Row(1)}, false, TDataSetState::dsEdit, false, true, false, true},
      {"customer's new incident", {Row(1)}, false, TDataSetState::dsInsert, false, true, false, true},
      {"staff", {Row(1)}, true, TDataSetState::dsBrowse, true, true, false, false},
      {"submitted", {Row(1, true)}, false, TDataSetState::dsBrowse, false, true, true, true},
      {"submitted, staff", {Row(1, true)}, true, TDataSetState::dsBrowse, false, true, true, false},
      {"submitted, staff editing", {Row(1, true)}, true, TDataSetState::dsEdit, false, true, true, false},
  };
  // Each case rebuilds the data folder, the staff marker and the window, because the rows and the
  // marker are read at start.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    testing::MakeIncidentTable(data, c.rows);
    if (c.staff) MakeStaff();
    ASSERT_TRUE(Start()) << main->StartError();
    if (c.state == TDataSetState::dsEdit) Table().Edit();
    if (c.state == TDataSetState::dsInsert) main->NewItemClick(main);
    ASSERT_EQ(Table().State(), c.state);
    EXPECT_EQ(main->SendItem->Enabled(), c.send);
    EXPECT_EQ(main->SendButton->Enabled(), c.send);
    EXPECT_EQ(main->CopyTextItem->Enabled(), c.send);
    EXPECT_EQ(main->CopyTextButton->Enabled(), c.send);
    EXPECT_EQ(main->PrintButton->Enabled(), c.print);
    EXPECT_EQ(main->SearchItem->Enabled(), c.print);
    // A new incident in insert state is never submitted: its customer fields are open.
    const bool customerLocked = c.customerLocked && c.state != TDataSetState::dsInsert;
    for (TWinControl* control : main->CustomerControls()) {
      // A locked control is painted silver and leaves the tab order; an open one keeps the window
      // color and its tab stop.
      EXPECT_EQ(control->Color(), customerLocked ? clSilver : clWindow) << control->Name();
      EXPECT_EQ(control->TabStop(), !customerLocked);
    }
    for (TWinControl* control : main->StaffControls()) {
      EXPECT_EQ(control->Color(), c.staffLocked ? clSilver : clWindow);
      EXPECT_EQ(control->TabStop(), !c.staffLocked);
    }
    EXPECT_EQ(main->ReportedByEdit->ReadOnly(), customerLocked);
    EXPECT_EQ(main->NotesMemo->ReadOnly(), c.staffLocked);
    EXPECT_EQ(main->ResolutionCombo->ReadOnly(), c.staffLocked);
    // Cancel leaves edit or insert before the window is freed. The child forms are freed before
    // main, and main is set to null so nothing later uses the freed window.
    Table().Cancel();
    for (TForm* f : std::initializer_list<TForm*>{main->AboutBox, main->MailOptionsForm, main->SendMailDlg}) Free(f);
    Free(main);
    main = nullptr;
  }
}

// With no rows, every command that needs a current incident is disabled in both the menu and the
// toolbar.
TEST_F(PelmarTest, AnEmptyTableDisablesSendCopyPrintAndSearch) {
  ASSERT_TRUE(Start());
  for (TMenuItem* item : {main->SendItem, main->CopyTextItem, main->SearchItem, main->PrintMenu}) {
    EXPECT_FALSE(item->Enabled()) << item->Caption();
  }
  for (TSpeedButton* b : {main->SendButton, main->CopyTextButton, main->PrintButton, main->SearchButton}) {
    EXPECT_FALSE(b->Enabled()) << b->Caption();
  }
  main->FileSend(main);  // a disabled command does nothing, even when reached
  main->PageControl1->SetActivePage(main->DetailsSheet);
  // The change handler, run after switching to the details page, sets the navigation hint and
  // detaches the grid from its data source.
  main->PageControl1Change(main);
  EXPECT_EQ(main->StatusBar1->SimpleText(), "Use PageUp and PageDown keys to navigate through records");
  EXPECT_EQ(main->DBGrid1->DataSource(), nullptr);
}

TEST_F(PelmarTest, SubmittedIncidentsAreEditedOnlyByStaffAndNeverDeleted) {
  // Incident 1 is submitted and incident 2 is not, so both delete paths can be exercised.
  testing::MakeIncidentTable(data, {Row(1, true), Row(2)});
  ASSERT_TRUE(Start());
  GoTo(1);
  // As a customer, Edit on a submitted incident is abandoned and the state stays browse.
  Quietly([&] { Table().Edit(); });
  EXPECT_EQ(Table().State(), TDataSetState::dsBrowse);
  Quietly([&] { Table().Delete(); });  // silently refused, no question
  EXPECT_EQ(Table().RecordCount(), 2);
  // After MakeStaff, in the same window and without a restart, Edit on the submitted incident
  // succeeds.
  MakeStaff();
  Table().Edit();
  EXPECT_EQ(Table().State(), TDataSetState::dsEdit);
  Table().FieldByName("Resolution")->SetAsString("Fixed Problem");
  Table().Post();
  // Staff cannot delete a submitted incident either; the count stays 2.
  Quietly([&] { Table().Delete(); });
  EXPECT_EQ(Table().RecordCount(), 2);

  GoTo(2);
  // The unsubmitted incident asks first. No keeps the record; the second attempt with Yes deletes
  // it.
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete this incident?", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrNo);
  Quietly([&] { Table().Delete(); });
  EXPECT_EQ(Table().RecordCount(), 2);
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete this incident?", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
  Table().Delete();
  EXPECT_EQ(Table().RecordCount(), 1);
}

// Deleting 2 of incidents 1 to 4 leaves 4 as the highest, so the new incident takes 5. Record
// count + 1 would give 4, a live number.
TEST_F(PelmarTest, ANewIncidentAfterDeletionsTakesAFreeNumberAndTheDefaults) {
  testing::MakeIncidentTable(data, {Row(1), Row(2), Row(3), Row(4)});
  ASSERT_TRUE(Start());
  GoTo(2);
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete this incident?", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
  Table().Delete();
  main->NewItemClick(main);
  EXPECT_EQ(Table().FieldByName("IncidentNum")->AsInteger(), 5);
  // The new record is filled with today's date and fixed defaults for Area, Severity and
  // Resolution, so it posts without further input.
  EXPECT_EQ(Table().FieldByName("ReportedOn")->AsDateTime(), runtime::Date());
  EXPECT_EQ(Table().FieldByName("Area")->AsString(), "Installation");
  EXPECT_EQ(Table().FieldByName("Severity")->AsString(), "System Unusable");
  EXPECT_EQ(Table().FieldByName("Resolution")->AsString(), "Investigating");
  EXPECT_NO_THROW(Table().Post());
  // Three remaining records plus the new one make 4.
  EXPECT_EQ(Table().RecordCount(), 4);
}

TEST_F(PelmarTest, ClosingWithAnEditAsksAndAFailedPostKeepsTheWindow) {
  testing::MakeIncidentTable(data, {Row(1), Row(2)});
  ASSERT_TRUE(Start());
  const TMsgDlgButtons ync{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
  const char* question = "Save changes to the current incident report ?";
  GoTo(2);
  Table().Edit();
  // Renumbering incident 2 as 1 makes any post fail with a duplicate key on the primary index.
  Table().FieldByName("IncidentNum")->SetAsInteger(1);  // a key violation on post
  // Cancel on the save question keeps the window open and the edit pending.
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, question, ync, mrCancel);
  EXPECT_FALSE(main->CloseQuery());
  ui.Verify();
  EXPECT_EQ(Table().State(), TDataSetState::dsEdit);

  // Yes tries to post. The engine's duplicate-key error is shown, and the window stays open with
  // the edit and its changed number intact.
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, question, ync, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtError,
                   "KAVRIN Engine Error # 9729 Duplicate key found in data file " + data + "/INCIDENT.IDX.", kOk, mrOk);
  EXPECT_FALSE(main->CloseQuery());
  ui.Verify();
  // Three boxes in all: the first question, the second question, then the error at index 2.
  ASSERT_EQ(ui.Messages().size(), 3u);
  EXPECT_EQ(ui.Messages()[2].Type, TMsgDlgType::mtError);
  EXPECT_NE(ui.Messages()[2].Text.find("9729"), std::string::npos) << ui.Messages()[2].Text;
  EXPECT_EQ(Table().State(), TDataSetState::dsEdit);
  EXPECT_EQ(Table().FieldByName("IncidentNum")->AsInteger(), 1);

  // No discards the edit, so the record returns to browse with its stored number 2 and the window
  // may close.
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, question, ync, mrNo);
  EXPECT_TRUE(main->CloseQuery());
  EXPECT_EQ(Table().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Table().FieldByName("IncidentNum")->AsInteger(), 2);
}

// PageDown on the list page passes the key through and leaves the record alone. On the details
// page it moves one record and zeroes the key to show it was consumed. With Ctrl held, PageUp is
// passed through untouched.
TEST_F(PelmarTest, PageKeysMoveOnTheDetailsPageOnly) {
  testing::MakeIncidentTable(data, {Row(1), Row(2), Row(3)});
  ASSERT_TRUE(Start());
  Table().First();
  const std::int32_t first = Table().FieldByName("IncidentNum")->AsInteger();
  Word key = VK_NEXT;
  main->FormKeyDown(main, key, {});
  EXPECT_EQ(key, VK_NEXT);
  EXPECT_EQ(Table().FieldByName("IncidentNum")->AsInteger(), first);
  main->PageControl1->SetActivePage(main->DetailsSheet);
  main->FormKeyDown(main, key, {});
  EXPECT_EQ(key, 0);
  EXPECT_NE(Table().FieldByName("IncidentNum")->AsInteger(), first);
  key = VK_PRIOR;
  TShiftState shift;
  shift.Ctrl = true;
  main->FormKeyDown(main, key, shift);
  EXPECT_EQ(key, VK_PRIOR);
  // A plain PageUp moves back one, which returns to the first record.
  main->FormKeyDown(main, key, {});
  EXPECT_EQ(Table().FieldByName("IncidentNum")->AsInteger(), first);
}

TEST_F(PelmarTest, OptionsShowDefaultsWriteOnOkAndRefuseABadPort) {
  ASSERT_TRUE(Start());
  // ExpectModal runs the lambda when a modal form with that caption appears. Cancel must write
  // nothing, as the registry check below confirms.
  ui.ExpectModal(MailOptionsCaption, [](TForm& form) {
    auto& options = dynamic_cast<TMailOptionsForm&>(form);
    EXPECT_EQ(options.TransportRadioGroup->ItemIndex(), 0);
    EXPECT_EQ(options.SMTPPortEdit->Text(), "25");
    EXPECT_EQ(options.SMTPServerNameEdit->Text(), "SMTP");
    options.SMTPServerNameEdit->SetText("not kept");
    options.CancelButton->Click();
  });
  main->OptionsItemClick(main);
  ui.Verify();
  components::regfiles::TRegFile r;
  r.SetRootKey(components::regfiles::TRootKey::hkLocalMachine);
  r.SetKey(SupportRegistryKey);
  EXPECT_FALSE(r.ReadValue(SMTPServerValue, Variant()).HasValue());

  // Out of range, zero, empty and non-numeric ports each keep the dialog open after OK and show
  // BadSmtpPortMessage; the lambda then cancels.
  for (const char* bad : {"70000", "0", "", "25a"}) {
    ui.ExpectModal(MailOptionsCaption, [bad](TForm& form) {
      auto& options = dynamic_cast<TMailOptionsForm&>(form);
      options.SMTPPortEdit->SetText(bad);
      options.OKButton->Click();
      EXPECT_TRUE(options.Modal()) << "a port of \"" << bad << "\" closed the dialog";
      options.CancelButton->Click();
    });
    ui.ExpectMessage(TMsgDlgType::mtError, BadSmtpPortMessage, kOk, mrOk);
    main->OptionsItemClick(main);
    ui.Verify();
  }
  // None of the refused ports ever reached the registry.
  EXPECT_FALSE(r.ReadValue(SMTPPortValue, Variant()).HasValue());

  ui.ExpectModal(MailOptionsCaption, [](TForm& form) {
    auto& options = dynamic_cast<TMailOptionsForm&>(form);
    options.TransportRadioGroup->SetItemIndex(1);
    options.SMTPPortEdit->SetText("2525");
    options.SMTPServerNameEdit->SetText("mail.example");
    options.FromNameEdit->SetText("Jim");
    options.FromAddressEdit->SetText("jim@example.com");
    // OK with valid entries writes every field; the transport index is stored as a 32-bit integer.
    options.OKButton->Click();
  });
  main->OptionsItemClick(main);
  ui.Verify();
  EXPECT_EQ(r.ReadValue(MailTransportValue, Variant()), Variant(std::int32_t{1}));
  EXPECT_EQ(ReadMailSettings(r), (TMailSettings{1, "2525", "mail.example", "Jim", "jim@example.com"}));
}

TEST_F(PelmarTest, CopyToTextWritesTheFileAndReplacesOneAfterThePrompt) {
  testing::MakeIncidentTable(data, {Row(1)});
  ASSERT_TRUE(Start());
  const std::string path = dir.PathOf("incident.txt");
  // An existing file longer than the report shows that the report replaces it whole rather than
  // overwriting only its start.
  std::ofstream(path) << "an older, longer file that the report replaces whole";
  ui.ExpectSave("Select the name of the text file", path);
  ui.ExpectMessage(TMsgDlgType::mtWarning, path + " already exists.\nDo you want to replace it?",
                   {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtInformation,
                   "The text file " + path + " containing the current incident report was created successfuly.", kOk,
                   mrOk);
  main->CopyTextButtonClick(main);
  ui.Verify();
  const std::string bytes = testing::FileBytes(path);
  // 48 bytes are a CRLF, the 42-character title, its CRLF and a blank CRLF.
  EXPECT_EQ(bytes.substr(0, 48), "\r\nIncident Report for KAVRIN Database System\r\n\r\n");
  EXPECT_NE(bytes.find("Reported By: Customer 1\r\n"), std::string::npos);
  // Memo text keeps its line breaks as CRLF in the file.
  EXPECT_NE(bytes.find("Line one\r\nline two\r\n"), std::string::npos);
  // The last 11 bytes are "Notes: " (7) plus two CRLFs: an empty Notes line and a blank line.
  EXPECT_EQ(bytes.substr(bytes.size() - 11), "Notes: \r\n\r\n");

  // A path below a regular file cannot be created, so the copy fails and the error box names that
  // path.
  const std::string bad = dir.PathOf("incident.txt") + "/x.txt";
  ui.ExpectSave("Select the name of the text file", bad);
  ui.ExpectMessage(TMsgDlgType::mtError,
                   "There was an error in attempting to copy the current incident report to the text file " + bad + ".",
                   kOk, mrOk);
  main->CopyTextButtonClick(main);
}

// The SMTP send through the window, on Qt's loop, against the real server: twice, so that a second send
// shows the support address once as well.
TEST_F(PelmarTest, AReportReachesTheRealServerAndTheDialogGoes) {
  // A real SMTP server runs in a separate process; port 0 means it did not start.
  kavrin::testing::SmtpServerProcess server(dir.Path());
  ASSERT_NE(server.Port(), 0) << "the aiosmtpd test server did not start";
  UseSmtp(server.Port());
  TIncidentRow row = Row(1);
  // A reporter name with non-ASCII letters inside Latin-1 exercises how names are encoded on the
  // way to the server.
  row.ReportedBy = "Jürgen";
  testing::MakeIncidentTable(data, {row});
  ASSERT_TRUE(Start());
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    main->FileSend(main);
    // FileSend returns with the send still running and its dialog up. PumpUntil then runs Qt's
    // loop for up to 8000 ms until the send ends.
    EXPECT_TRUE(main->Sender().Sending());
    EXPECT_TRUE(main->SendMailDlg->Visible());
    ASSERT_TRUE(PumpUntil([&] { return !main->Sender().Sending(); }, 8000));
    EXPECT_FALSE(main->SendMailDlg->Visible());
    EXPECT_EQ(main->SendMailDlg->ProgressBar1->Position(), 100);
    // The server's count grows by one per send, so message n is the one just sent.
    ASSERT_EQ(server.Count(), n);
    const auto m = server.Message(n);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->All("rcpt"), (std::vector<std::vector<std::string>>{{"support@trevane.example"}}));
    EXPECT_EQ(m->First("mail_from"), "jw@customer.example");
    const auto to = m->All("address");
    std::vector<std::vector<std::string>> expected{{"From", "Jürgen Weiß", "jw@customer.example"},
                                                   {"To", "Support - Trevane Software", "support@trevane.example"}};
    // Expected names are passed through Utf8ToLatin1 to match the bytes the server reports.
    for (auto& e : expected)
      for (auto& f : e) f = Utf8ToLatin1(f);
    EXPECT_EQ(to, expected);
    const auto headers = m->All("header");
    EXPECT_NE(std::find(headers.begin(), headers.end(),
                        std::vector<std::string>{"Subject", "Incident Report for KAVRIN Database System  "}),
              headers.end())
        << ::testing::PrintToString(headers);
    const auto parts = m->All("part");
    ASSERT_EQ(parts.size(), 1u);
    // The single part is the report body built from the current record, converted to Latin-1 and
    // ending with CRLF.
    EXPECT_EQ(parts[0][2], Utf8ToLatin1(BuildIncidentReport(IncidentTextsOf(Table())).Body) + "\r\n");
    EXPECT_EQ(m->First("defects"), "0");
  }
}

// A sender name beyond ISO-8859-1 arrives whole, as UTF-8 encoded words an independent reader decodes.
TEST_F(PelmarTest, ASenderNameBeyondLatin1ReachesTheServerWhole) {
  kavrin::testing::SmtpServerProcess server(dir.Path());
  ASSERT_NE(server.Port(), 0) << "the aiosmtpd test server did not start";
  UseSmtp(server.Port());
  testing::MakeIncidentTable(data, {Row(1)});
  // The second name has quotes, angle brackets and a 60-letter run, as well as letters outside
  // Latin-1.
  const std::string names[] = {"Łukasz Wróbel", "Ωμέγα (\"Q\") <x@y> " + std::string(60, 'z') + " Ł"};
  ASSERT_TRUE(Start());
  int n = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The sender name is written to the settings before each send of the same started window, and
    // the server sees each one, so it is read at send time.
    Write(SMTPNameValue, Variant(name));
    main->FileSend(main);
    ASSERT_TRUE(PumpUntil([&] { return !main->Sender().Sending(); }, 8000));
    ASSERT_EQ(server.Count(), ++n);
    const auto m = server.Message(n);
    ASSERT_TRUE(m.has_value());
    // The decoded From entry must carry the name exactly and the sender address.
    const auto from = m->All("address_utf8");
    ASSERT_FALSE(from.empty());
    EXPECT_EQ(from[0], (std::vector<std::string>{"From", name, "jw@customer.example"}));
    EXPECT_EQ(m->First("defects"), "0");
  }
}

// Records each UI call in order, keeping progress values in a list of their own so the status
// texts can be compared on their own. No text file name is ever given.
class RecordingUi : public TSupportUi {
 public:
  void ShowError(const std::string& text) override { calls.push_back("error: " + text); }
  void ShowInformation(const std::string& text) override { calls.push_back("info: " + text); }
  bool AskTextFileName(std::string&) override { return false; }
  void ShowSendDialog() override { calls.push_back("show"); }
  void HideSendDialog() override { calls.push_back("hide"); }
  void SetSendStatus(const std::string& text) override { calls.push_back(text); }
  void SetSendProgress(int percent) override { progress.push_back(percent); }
  std::vector<std::string> calls;
  std::vector<int> progress;
};

// Drives TIncidentSender directly, without the window, and checks every status text and progress
// step against the real server.
TEST_F(PelmarTest, StatusTextsComeInOrderAndProgressEndsAt100) {
  kavrin::testing::SmtpServerProcess server(dir.Path());
  ASSERT_NE(server.Port(), 0);
  RecordingUi recorder;
  TIncidentSender sender(recorder);
  // A 5000-byte body plus a short last line makes progress be reported several times between 0 and
  // 100, with "Sending Message" shown three times.
  TIncidentReport report{IncidentReportTitle, std::string(5000, 'x') + "\r\nend"};
  sender.SendBySmtp(report, TMailSettings{1, std::to_string(server.Port()), "127.0.0.1", "Jim", "jim@example.com"});
  ASSERT_TRUE(PumpUntil([&] { return !sender.Sending(); }, 8000));
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"show", "Connecting to 127.0.0.1", "Connected to 127.0.0.1",
                                      "To: support@trevane.example", "Sending Message", "Sending Message",
                                      "Sending Message", "Message sent", "Disconnected", "hide"}));
  EXPECT_EQ(recorder.progress, (std::vector<int>{0, 0, 40, 81, 100}));
}

// Each failure: the error event's box, then the send's own, and the dialog goes.
TEST_F(PelmarTest, FailedSendsShowTwoBoxes) {
  using kavrin::testing::Hangup;
  using kavrin::testing::Hear;
  using kavrin::testing::HearUntilClosed;
  using kavrin::testing::Say;
  // The first box's text depends on how the exchange fails; the second box is always
  // SmtpSendFailed.
  const std::string refused =
      "The mail server refused the connection. Make sure that you have entered the correct value in setup for your "
      "SMTP server.";
  const std::string unexpected =
      "An unexpected response was received from the mail server. Make sure that you have entered the correct value in "
      "setup for your SMTP port.";
  const std::string closed = "The connection was unexpectedly closed by the remote server";
  const struct {
    const char* name;
    std::vector<kavrin::testing::PeerStep> steps;  // none: nobody listens
    std::string first;
  } cases[] = {
      {"refused connection", {}, refused},
      {"5xx to RCPT",
       {Say("220 ready\r\n"), Hear(), Say("250 hello\r\n"), Hear(), Say("250 ok\r\n"), Hear(),
        Say("550 no such user\r\n"), Hear(), Say("554 no valid recipients\r\n"), HearUntilClosed()},
       unexpected},
      {"closed during DATA",
       {Say("220 ready\r\n"), Hear(), Say("250 hello\r\n"), Hear(), Say("250 ok\r\n"), Hear(), Say("250 ok\r\n"),
        Hear(), Say("354 go\r\n"), Hear(), Hangup()},
       closed},
  };
  testing::MakeIncidentTable(data, {Row(1)});
  ASSERT_TRUE(Start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<kavrin::testing::ScriptedPeer> peer;
    // Only scripted cases get a peer; the case with no steps sends to a port nobody listens on, so
    // the connection is refused.
    if (!c.steps.empty()) peer = std::make_unique<kavrin::testing::ScriptedPeer>(c.steps);
    UseSmtp(peer ? peer->Port() : FreePort());
    ui.ExpectMessage(TMsgDlgType::mtError, c.first, kOk, mrOk);
    ui.ExpectMessage(TMsgDlgType::mtError, SmtpSendFailed, kOk, mrOk);
    main->FileSend(main);
    ASSERT_TRUE(PumpUntil([&] { return !main->Sender().Sending(); }, 8000));
    // The boxes can come after Sending turns false, so the loop runs a little longer before
    // Verify.
    kavrin::testing::PumpIdle(100);
    ui.Verify();
    EXPECT_FALSE(main->SendMailDlg->Visible());
  }
}

TEST_F(PelmarTest, WhileASendRunsNothingClosesAndNoSecondSendStarts) {
  using kavrin::testing::Pause;
  // The peer keeps the connection open without answering, which holds the send in progress.
  kavrin::testing::ScriptedPeer silent({Pause(3000)});
  UseSmtp(silent.Port());
  testing::MakeIncidentTable(data, {Row(1)});
  ASSERT_TRUE(Start());
  int done = 0;
  SendMail& mail = main->Sender().SendMail1();
  // Wraps OnDone to count how often it fires, still calling the original so the window's own
  // handling runs.
  auto onDone = mail.OnDone;
  mail.OnDone = [&](SendMail* s) {
    ++done;
    onDone(s);
  };
  main->FileSend(main);
  // Waits for the connection, so the second send and the exit attempt both happen mid-send.
  ASSERT_TRUE(PumpUntil([&] { return mail.Connected(); }, 3000));
  main->FileSend(main);
  main->FileExit(main);
  EXPECT_TRUE(main->CloseQuery() == false);
  EXPECT_FALSE(Application().Terminated());
  EXPECT_TRUE(main->SendMailDlg->Visible());

  // The cancel asked for is told first, then the done event's box.
  ui.ExpectMessage(TMsgDlgType::mtError, "The sending of mail was canceled.", kOk, mrOk);
  ui.ExpectMessage(TMsgDlgType::mtError, SmtpSendFailed, kOk, mrOk);
  main->SendMailDlg->Stop->Click();
  ASSERT_TRUE(PumpUntil([&] { return !main->Sender().Sending(); }, 3000));
  kavrin::testing::PumpIdle(200);
  // OnDone fired exactly once although FileSend was called twice: the second send never started.
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(main->SendMailDlg->Visible());
  EXPECT_TRUE(main->CloseQuery());
}

// The mail command runs while the window does: it repaints and answers, the send dialog shows the send,
// its Cancel stops the command, and no second send starts meanwhile.
TEST_F(PelmarTest, TheMailCommandRunsWhileTheWindowAnswersAndCancelStopsIt) {
  testing::MakeIncidentTable(data, {Row(1)});
  const std::string script = dir.PathOf("slow-sendmail");
  // The script saves its input to a file and then sleeps 5 seconds. The 3-second bound below is
  // met only if Cancel stops the command.
  std::ofstream(script) << "#!/bin/sh\ncat > '" << dir.PathOf("message") << "'\nsleep 5\nexit 0\n";
  ::chmod(script.c_str(), 0755);
  const char* old = std::getenv("KAVRIN_MAIL_COMMAND");
  // Keeps any existing value of the variable so it can be put back at the end.
  const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("KAVRIN_MAIL_COMMAND", script.c_str(), 1);
  // With transport 0 the window runs the command named in KAVRIN_MAIL_COMMAND, and stopping it
  // shows MapiSendFailed.
  Write(MailTransportValue, Variant(std::int32_t{0}));
  ASSERT_TRUE(Start());
  bool shown = false, closable = true, painted = false;
  // The paint of a label changed meanwhile shows the window answering.
  struct PaintWatch : QObject {
    bool* painted;
    explicit PaintWatch(bool* p) : painted(p) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) *painted = true;
      // Returning false only observes the paint and lets it reach the label.
      return false;
    }
  } watch(&painted);
  // FileSend does not return until the command ends, so the checks run from timers inside the loop
  // it spins. After 300 ms they record the state, try a second send and change the label; 200 ms
  // later they click Stop.
  QTimer::singleShot(300, [&] {
    shown = main->SendMailDlg->Visible();
    closable = main->CloseQuery();
    main->FileSend(main);  // refused: one send at a time
    main->SendMailDlg->Status->Widget()->installEventFilter(&watch);
    main->SendMailDlg->Status->SetCaption("Still sending");
    QTimer::singleShot(200, [&] {
      // A real mouse click on the Qt button goes through Qt's event path rather than calling
      // Click.
      QTest::mouseClick(static_cast<QAbstractButton*>(main->SendMailDlg->Stop->Widget()), Qt::LeftButton);
    });
  });
  ui.ExpectMessage(TMsgDlgType::mtError, MapiSendFailed, kOk, mrOk);
  const auto begun = std::chrono::steady_clock::now();
  main->FileSend(main);
  const auto took = std::chrono::steady_clock::now() - begun;
  ui.Verify();
  EXPECT_TRUE(shown) << "the send dialog did not show the send";
  EXPECT_FALSE(closable) << "the window could close under the send";
  EXPECT_TRUE(painted) << "the window did not repaint";
  EXPECT_LT(took, std::chrono::seconds(3)) << "Cancel did not stop the mail command";
  EXPECT_FALSE(main->SendMailDlg->Visible());
  EXPECT_FALSE(main->Sender().Sending());
  EXPECT_TRUE(main->CloseQuery());
  // Restores the environment variable, or removes it if it was not set before.
  if (previous) {
    ::setenv("KAVRIN_MAIL_COMMAND", previous->c_str(), 1);
  } else {
    ::unsetenv("KAVRIN_MAIL_COMMAND");
  }
}

// Settings that cannot be read end the start as a table that cannot be opened does: nothing is made,
// and the reason is told, in an error box where a display is up.
TEST_F(PelmarTest, UnreadableSettingsEndTheStartWithoutMakingAnything) {
  std::filesystem::remove_all(data);
  // A root file that is not a registry export makes reading the settings fail at start.
  std::ofstream(registry.RootFile("HKEY_LOCAL_MACHINE")) << "this is no registry export\n[HKEY_LOCAL_MACHINE\n";
  EXPECT_FALSE(Start());
  EXPECT_TRUE(main->StartFailed());
  EXPECT_NE(main->StartError().find("Reg Error: 000003F7"), std::string::npos) << main->StartError();
  EXPECT_FALSE(Table().Active());
  // The data folder stays absent: the start ended before creating anything.
  EXPECT_FALSE(std::filesystem::exists(data));
  ui.ExpectMessage(TMsgDlgType::mtError, main->StartError(), kOk, mrOk);
  // With a display the failure is an error box. The false call below shows no box, so no further
  // message is expected.
  ReportStartFailure(main->StartError(), true);
  ui.Verify();
  ReportStartFailure(main->StartError(), false);  // no box without a display
}

// The real program on each start that cannot go on: it ends non-zero and says why on stderr, and the data
// folder stays as it was.
TEST_F(PelmarTest, TheProgramEndsNonZeroWhenItCannotStart) {
  // Bytes that are not a table are written over the file.
  const std::string damaged = "\x04 not an incident table at all";
  const struct {
    const char* name;
    std::function<void()> prepare;
    const char* reason;
  } cases[] = {
      {"another process holds the table", [] {}, "INCIDENT.DAT"},
      {"a damaged table",
       [&] { std::ofstream(IncidentTablePath(data), std::ios::binary | std::ios::trunc) << damaged; }, "INCIDENT.DAT"},
      {"unreadable settings",
       [&] {
         std::filesystem::remove_all(data);
         std::ofstream(registry.RootFile("HKEY_LOCAL_MACHINE")) << "no registry export\n[HKEY_LOCAL_MACHINE\n";
       },
       "Reg Error: 000003F7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(data);
    testing::MakeIncidentTable(data, {Row(1)});
    std::optional<kavrin::testing::HolderProcess> holder;
    if (std::string(c.name) == "another process holds the table") {
      // Another process opens the table for shared reading and must report Ready before the
      // program is spawned.
      holder.emplace(IncidentTablePath(data), kavrin::testing::HolderAccess::Read,
                     kavrin::testing::HolderShare::Shared);
      ASSERT_TRUE(holder->Ready());
    }
    c.prepare();
    // Records whether the folder exists and the table's bytes, to prove afterwards that the
    // program changed neither.
    const bool hadData = std::filesystem::exists(data);
    const std::string before = hadData ? testing::FileBytes(IncidentTablePath(data)) : std::string();
    const std::string err = dir.PathOf("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr (descriptor 2) goes to a file, so the reason it prints can be searched.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = KAVRIN_PELMAR;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must end by exiting, not by a signal, and with a non-zero status.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string reason = testing::FileBytes(err);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(std::filesystem::exists(data), hadData);
    if (hadData) {
      EXPECT_TRUE(testing::FileBytes(IncidentTablePath(data)) == before) << "the table was written";
    }
    // Removes any broken root file and writes the working directory back, so the next case starts
    // with readable settings.
    std::filesystem::remove(registry.RootFile("HKEY_LOCAL_MACHINE"));
    Write(WorkingDirectoryValue, Variant(dir.Path()));
  }
}

// With 100000 records, opening the table, jumping to the end with Ctrl+End and adding an incident
// must each read fewer than 500 records, so none of them walks the whole table.
TEST_F(PelmarTest, ALargeTableCostsABoundedNumberOfRecordReads) {
  testing::MakeIncidentTable(data, {});
  testing::AppendIncidents(data, 1, 100000);
  ASSERT_TRUE(Start());
  engine::TDataFile& cursor = *Table().Handle();
  const std::int64_t opened = cursor.RecordsFetched();
  EXPECT_LT(opened, 500);
  std::int64_t before = cursor.RecordsFetched();
  Word key = VK_END;
  TShiftState ctrl;
  ctrl.Ctrl = true;
  main->DBGrid1->KeyDown(key, ctrl);
  // After Ctrl+End the cursor is either past the end or on a real incident.
  EXPECT_TRUE(Table().Eof() || Table().FieldByName("IncidentNum")->AsInteger() > 0);
  EXPECT_LT(cursor.RecordsFetched() - before, 500);
  before = cursor.RecordsFetched();
  main->NewItemClick(main);
  // The new number is the highest, 100000, plus one, reached within the same read bound.
  EXPECT_EQ(Table().FieldByName("IncidentNum")->AsInteger(), 100001);
  Table().Post();
  EXPECT_LT(cursor.RecordsFetched() - before, 500);
}

}  // namespace
}  // namespace kavrin::support
