// The send handlers without a window: the SMTP events' texts and progress, the boxes after a send, the
// Simple MAPI send through a real mail command (a fake program that keeps what it gets), the choice of
// transport, and the copy to a text file.
#include "apps/support/incident_sender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "apps/support/support_ui.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::support {
namespace {

// Keeps every call the sender makes on the UI as one text line, in order, so a test can compare
// the whole sequence of boxes, status texts and progress values at once.
class RecordingUi : public TSupportUi {
 public:
  void ShowError(const std::string& text) override { calls.push_back("error: " + text); }
  void ShowInformation(const std::string& text) override { calls.push_back("info: " + text); }
  // Logs the name the sender proposes. With no answer set, it acts as a cancelled dialog and
  // leaves the name alone; otherwise it hands back the answer as the chosen path.
  bool AskTextFileName(std::string& fileName) override {
    calls.push_back("ask: " + fileName);
    if (!answer) return false;
    fileName = *answer;
    return true;
  }
  void ShowSendDialog() override { calls.push_back("show"); }
  void HideSendDialog() override { calls.push_back("hide"); }
  void SetSendStatus(const std::string& text) override { calls.push_back("status: " + text); }
  void SetSendProgress(int percent) override { calls.push_back("progress: " + std::to_string(percent)); }

  std::optional<std::string> answer;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// One sender serves every step, so a size event sets the total that the later progress events
// divide by. Progress is count * 100 / total with the fraction dropped: 2048 of 5000 gives 40, and
// 4096 gives 81.
TEST(IncidentSenderTest, InfoEventsSetStatusAndProgress) {
  RecordingUi ui;
  TIncidentSender sender(ui);
  const struct {
    SendMailInfo info;
    const char* text;
    Calls calls;
  } steps[] = {
      {smiResolving, "mail.example", {"status: Resolving mail.example"}},
      {smiResolved, "10.0.0.1", {"status: Connected to 10.0.0.1"}},
      {smiConnected, "10.0.0.1", {"status: Connected to 10.0.0.1"}},
      {smiReply, "220 ready", {}},
      {smiSending, "HELO x", {}},
      {smiRecipient, "support@trevane.example", {"status: To: support@trevane.example"}},
      {smiRecipientRejected, "support@trevane.example", {"status: Recipient support@trevane.example rejected"}},
      // Before any total: no division by 0.
      {smiTextProgress, "10", {"status: Sending Message"}},
      {smiTextSize, "5000", {"progress: 0"}},
      {smiTextProgress, "2048", {"status: Sending Message", "progress: 40"}},
      {smiTextProgress, "4096", {"status: Sending Message", "progress: 81"}},
      {smiTextProgress, "5000", {"status: Sending Message", "progress: 100"}},
      // A count past the total stays at 100; one that is no number changes nothing.
      {smiTextProgress, "9000", {"status: Sending Message", "progress: 100"}},
      {smiTextProgress, "lots", {"status: Sending Message"}},
      {smiAttachment, "a.txt", {"status: Sending attachment a.txt"}},
      {smiBase64Size, "0", {"progress: 0"}},
      {smiBase64Progress, "57", {}},
      {smiBase64Size, "114", {"progress: 0"}},
      {smiBase64Progress, "57", {"progress: 50"}},
      {smiAttachmentFailed, "b.txt", {}},
      {smiBusy, "", {}},
      {smiAccepted, "", {"status: Message sent"}},
      {smiDisconnected, "", {"status: Disconnected"}},
  };
  // Calls are cleared before each step, so each row lists only what that one event causes. Reply,
  // sending, attachment-failed and busy events are expected to cause nothing.
  for (const auto& step : steps) {
    ui.calls.clear();
    sender.MailInfo(step.info, step.text);
    EXPECT_EQ(ui.calls, step.calls) << "info " << step.info << " " << step.text;
  }
}

// Only the code picks the box; the component's own text is ignored. Several codes share one
// message, such as 2, 10, 11 and 19 for the network being down.
TEST(IncidentSenderTest, ErrorCodesGiveTheirBoxes) {
  const std::string notFound =
      "Mail transport could not find your SMTP mail server. Check that you are connected to your service provider "
      "and that your setup information is correct.";
  const std::string closed = "The connection was unexpectedly closed by the remote server";
  const std::string down = "The network is down. Make sure that you have established a connection to the network.";
  const std::string unexpected = "An unexpected error occured";
  const struct {
    SendMailError code;
    std::string text;
  } cases[] = {
      {1, "The winsock interface could not be initialized. Make sure that winsock is installed on your system."},
      {2, down},
      {3, notFound},
      {4, unexpected},
      {5, unexpected},
      {6, closed},
      {7, closed},
      {8, "The connection attempt to the server timed out."},
      {9, "The winsock is out of sockets. Close a winsock application before trying again."},
      {10, down},
      {11, down},
      {12,
       "The mail server refused the connection. Make sure that you have entered the correct value in setup for "
       "your SMTP server."},
      {13,
       "An unexpected response was received from the mail server. Make sure that you have entered the correct "
       "value in setup for your SMTP port."},
      {14, "The sending of mail was canceled."},
      {15, unexpected},
      {16, notFound},
      {17, closed},
      {18, "No recipients were specified for the message."},
      {19, down},
  };
  // Each code gets a fresh UI and sender, so each run must show exactly one error box.
  for (const auto& c : cases) {
    RecordingUi ui;
    TIncidentSender sender(ui);
    sender.MailError(c.code, "whatever the component says");
    EXPECT_EQ(ui.calls, Calls{"error: " + c.text}) << c.code;
  }
  RecordingUi ui;
  TIncidentSender sender(ui);
  // Code 20 lies past the mapped range and must show nothing at all.
  sender.MailError(20, "");
  EXPECT_TRUE(ui.calls.empty());
}

// With the component's sent flag false, the failure box must come before the dialog is hidden. In
// both cases, the sender must no longer report a send in progress.
TEST(IncidentSenderTest, DoneHidesTheDialogAfterTheFailureBoxOfAMessageNotSent) {
  for (bool sent : {false, true}) {
    RecordingUi ui;
    TIncidentSender sender(ui);
    sender.SendMail1().MessageSent = sent;
    sender.Done();
    EXPECT_EQ(ui.calls, (sent ? Calls{"hide"} : Calls{"error: " + std::string(SmtpSendFailed), "hide"}));
    EXPECT_FALSE(sender.Sending());
  }
}

// A mail command as sendmail is started: its arguments and standard input kept in files beside it.
class MailCommandTest : public ::testing::Test {
 protected:
  // Saves the mail command variable so that TearDown can put the environment back as it was, or
  // unset it, for the tests that run later.
  void SetUp() override {
    if (const char* old = std::getenv("KAVRIN_MAIL_COMMAND")) previous_ = old;
  }
  void TearDown() override {
    if (previous_) {
      setenv("KAVRIN_MAIL_COMMAND", previous_->c_str(), 1);
    } else {
      unsetenv("KAVRIN_MAIL_COMMAND");
    }
  }
  // Writes a shell script that stores its arguments one per line in "args" and its standard input
  // in "message", then exits with the given code. The chmod makes the script runnable, and the
  // variable points the sender at it.
  void UseProgram(int exitCode) {
    const std::string script = dir.PathOf("fake-sendmail");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.PathOf("args") << "'\ncat > '"
                          << dir.PathOf("message") << "'\nexit " << exitCode << "\n";
    ::chmod(script.c_str(), 0755);
    setenv("KAVRIN_MAIL_COMMAND", script.c_str(), 1);
  }
  // The script's redirect creates "message", so the file exists only if the program really ran.
  bool Called() const { return std::filesystem::exists(dir.PathOf("message")); }
  std::string Message() const { return testing::FileBytes(dir.PathOf("message")); }

  kavrin::testing::TempDir dir;
  std::optional<std::string> previous_;
};

// The reporter's text holds command substitution, backquotes, pipes, quotes and redirects. It must
// come out word for word in the message and must never run, which the missing "pwned" file proves.
TEST_F(MailCommandTest, TheMessageReachesTheMailCommandWithShellCharactersAsData) {
  UseProgram(0);
  RecordingUi ui;
  TIncidentSender sender(ui);
  const std::string hostile = "$(touch " + dir.PathOf("pwned") + "); `id` | rm -rf ~ 'q' \"d\" > x";
  const TIncidentReport report{IncidentReportTitle, "Reported By: " + hostile + "\r\nKeywords:Müller"};
  sender.Send(report, TMailSettings{});
  EXPECT_TRUE(ui.calls.empty()) << ::testing::PrintToString(ui.calls);
  ASSERT_TRUE(Called());
  // Exactly the sendmail flags -t and -oi: recipients come from the message headers, and a line
  // holding only a dot does not end the input.
  EXPECT_EQ(testing::FileBytes(dir.PathOf("args")), "-t\n-oi\n");
  const std::string message = Message();
  EXPECT_NE(message.find("Support - Trevane Software"), std::string::npos) << message;
  EXPECT_NE(message.find("<support@trevane.example>"), std::string::npos) << message;
  EXPECT_NE(message.find("Subject: Incident Report for KAVRIN Database System"), std::string::npos) << message;
  EXPECT_NE(message.find(hostile), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(dir.PathOf("pwned")));
}

// A program that runs but exits with 1 still receives the message, yet it counts as a failure. A
// path with no program behind it gives the same single box.
TEST_F(MailCommandTest, AFailingOrMissingProgramGivesTheMapiBox) {
  const Calls failed{"error: Error sending incident report via MAPI mail transport."};
  {
    UseProgram(1);
    RecordingUi ui;
    TIncidentSender sender(ui);
    sender.SendByMapi({IncidentReportTitle, "body"});
    EXPECT_TRUE(Called());
    EXPECT_EQ(ui.calls, failed);
  }
  {
    setenv("KAVRIN_MAIL_COMMAND", dir.PathOf("no-such-program").c_str(), 1);
    RecordingUi ui;
    TIncidentSender sender(ui);
    sender.SendByMapi({IncidentReportTitle, "body"});
    EXPECT_EQ(ui.calls, failed);
  }
}

// 0 is Simple MAPI whatever the SMTP settings say; any other value is SMTP, which here refuses its port
// before it connects anywhere.
TEST_F(MailCommandTest, TheTransportSettingChoosesTheWay) {
  // The message file is removed before each round so that Called() reflects only this round. Port
  // 70000 is past the largest TCP port, 65535.
  for (std::int32_t transport : {0, 1, 2, -1}) {
    SCOPED_TRACE(transport);
    std::filesystem::remove(dir.PathOf("message"));
    UseProgram(0);
    RecordingUi ui;
    TIncidentSender sender(ui);
    TMailSettings settings{transport, "70000", "127.0.0.1", "Jim", "jim@example.com"};
    sender.Send({IncidentReportTitle, "body"}, settings);
    EXPECT_EQ(Called(), transport == 0);
    EXPECT_EQ(ui.calls, (transport == 0 ? Calls{} : Calls{"error: " + std::string(BadSmtpPortMessage)}));
    EXPECT_FALSE(sender.Sending());
  }
}

// The old file holds 5000 bytes, more than the report, so any write that failed to truncate would
// leave trailing x's behind the expected bytes.
TEST(IncidentSenderTest, TheTextFileHoldsTheReportAndReplacesAnOldOne) {
  kavrin::testing::TempDir dir;
  const std::string path = dir.PathOf("report.txt");
  std::ofstream(path) << std::string(5000, 'x');
  RecordingUi ui;
  ui.answer = path;
  TIncidentSender sender(ui);
  const TIncidentReport report{IncidentReportTitle, "Reported By: Jürgen\r\nNotes: \r\nend"};
  sender.CopyToTextFile(report);
  // The sender proposes "new.txt" first, and the success box names the path that was chosen.
  EXPECT_EQ(ui.calls, (Calls{"ask: new.txt", "info: The text file " + path +
                                                 " containing the current incident report was created successfuly."}));
  EXPECT_EQ(testing::FileBytes(path),
            "\r\nIncident Report for KAVRIN Database System\r\n\r\nReported By: Jürgen\r\nNotes: \r\nend\r\n");
}

// A path beneath a regular file cannot be opened for writing, so the error box must name that
// path.
TEST(IncidentSenderTest, AFailingWriteGivesItsBoxAndCancelWritesNothing) {
  kavrin::testing::TempDir dir;
  std::ofstream(dir.PathOf("plain")) << "a file, not a folder";
  const std::string path = dir.PathOf("plain") + "/report.txt";
  RecordingUi ui;
  ui.answer = path;
  TIncidentSender sender(ui);
  sender.CopyToTextFile({IncidentReportTitle, "body"});
  EXPECT_EQ(ui.calls, (Calls{"ask: new.txt",
                             "error: There was an error in attempting to copy the current incident report to "
                             "the text file " +
                                 path + "."}));
  // With no answer, the dialog counts as cancelled: only the question is logged, with no box and
  // no write.
  RecordingUi cancelled;
  TIncidentSender other(cancelled);
  other.CopyToTextFile({IncidentReportTitle, "body"});
  EXPECT_EQ(cancelled.calls, Calls{"ask: new.txt"});
}

}  // namespace
}  // namespace kavrin::support
