/*
 * Sends the incident report to the support desk either through Simple MAPI, which blocks inside
 * MAPISendMail while the windows keep running, or through the SMTP component. The component is
 * started by SetAction and reports back only through the info, error and done events wired in the
 * constructor. sending_ spans an SMTP send from SendBySmtp to Done, mapiSending_ spans the MAPI
 * call, and quiet_ silences the error boxes once Abandon stops a send. total_ holds the size the
 * component announces, so progress can be shown as a percentage; CopyToTextFile separately writes
 * ReportFileText to a chosen file.
 */
#include "apps/support/incident_sender.h"

#include <algorithm>
#include <charconv>

#include "apps/support/support_ui.h"
#include "engine/file_handler.h"
#include "platform/mapi.h"

namespace kavrin::support {

namespace {

// Splits on CR LF only. A text without one gives one line, an empty text gives one empty line, and
// a trailing CR LF gives a trailing empty line; "a\r\nb" gives "a" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  lines.push_back(text.substr(from));
  return lines;
}

// The whole text must be a decimal integer, with an optional leading minus; anything else,
// including spaces or an empty text, gives nothing.
std::optional<std::int64_t> NumberOf(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Codes that share a message are grouped; a code with no message gives an empty text, for which
// MailError shows no box.
std::string MailErrorText(SendMailError code) {
  switch (code) {
    case 1:
      return "The winsock interface could not be initialized. Make sure that winsock is installed on your system.";
    case 3:
    case 16:
      return "Mail transport could not find your SMTP mail server. Check that you are connected to your service "
             "provider and that your setup information is correct.";
    case 4:
    case 5:
    case 15: return "An unexpected error occured";
    case 6:
    case 7:
    case 17: return "The connection was unexpectedly closed by the remote server";
    case 8: return "The connection attempt to the server timed out.";
    case 9: return "The winsock is out of sockets. Close a winsock application before trying again.";
    case 12:
      return "The mail server refused the connection. Make sure that you have entered the correct value in setup "
             "for your SMTP server.";
    case 13:
      return "An unexpected response was received from the mail server. Make sure that you have entered the correct "
             "value in setup for your SMTP port.";
    case 14: return "The sending of mail was canceled.";
    case 18: return "No recipients were specified for the message.";
    case 2:
    case 10:
    case 11:
    case 19: return "The network is down. Make sure that you have established a connection to the network.";
    default: return {};
  }
}

std::string TextFileCreatedText(const std::string& fileName) {
  return "The text file " + fileName + " containing the current " + "incident report was created successfuly.";
}

std::string TextFileFailedText(const std::string& fileName) {
  return "There was an error in attempting to copy the current incident report to the text file " + fileName + ".";
}

// All four texts go to the mail program as ISO-8859-1, so characters beyond it arrive as "?".
TMapiTexts MapiTextsOf(const TIncidentReport& report) {
  return {Utf8ToLatin1(report.Title), Utf8ToLatin1(report.Body), SupportName, SupportAddress};
}

TIncidentSender::TIncidentSender(TSupportUi& ui) : ui_(ui) {
  // The handlers capture this, so the destructor must clear them before the component could raise
  // another event.
  mail_.OnMailInfo = [this](SendMail*, SendMailInfo info, const std::string& text) { MailInfo(info, text); };
  mail_.OnMailError = [this](SendMail*, SendMailError error, const std::string& text) { MailError(error, text); };
  mail_.OnDone = [this](SendMail*) { Done(); };
}

TIncidentSender::~TIncidentSender() {
  mail_.OnMailInfo = nullptr;
  mail_.OnMailError = nullptr;
  mail_.OnDone = nullptr;
  // The handlers are cleared first, so events raised by this cancel find no handler of this
  // object.
  if (mail_.Busy()) mail_.SetAction(TMailAction::Cancel_SendMail);
}

void TIncidentSender::Send(const TIncidentReport& report, const TMailSettings& settings) {
  if (sending_) return;
  if (settings.MailTransport == MapiTransport) {
    SendByMapi(report);
  } else {
    SendBySmtp(report, settings);
  }
}

void TIncidentSender::SendByMapi(const TIncidentReport& report) {
  TMapiTexts texts = MapiTextsOf(report);
  platform::MapiRecipDesc recipient;
  recipient.ulRecipClass = platform::MAPI_TO;
  // The recipient and message hold pointers into texts, which lives until MAPISendMail returns.
  recipient.lpszName = texts.RecipientName.c_str();
  recipient.lpszAddress = texts.RecipientAddress.c_str();
  platform::MapiMessage message;
  message.lpszSubject = texts.Subject.c_str();
  message.lpszNoteText = texts.NoteText.c_str();
  message.nRecipCount = 1;
  message.lpRecips = &recipient;
  // The windows run while the mail command does; a second send or a close waits for its end.
  mapiSending_ = true;
  // quiet_ is reset so that only an Abandon during this call suppresses the failure box.
  quiet_ = false;
  // MAPI_LOGON_UI and MAPI_DIALOG let the mail program log on and show its compose window;
  // MAPI_NEW_SESSION opens a session for this send alone.
  const platform::ULONG result = platform::MAPISendMail(
      0, 0, &message, platform::MAPI_LOGON_UI | platform::MAPI_NEW_SESSION | platform::MAPI_DIALOG, 0);
  mapiSending_ = false;
  // Any result other than success, including the user closing the compose window, shows the box
  // unless Abandon set quiet_.
  if (result != platform::SUCCESS_SUCCESS && !quiet_) ui_.ShowError(MapiSendFailed);
}

void TIncidentSender::SendBySmtp(const TIncidentReport& report, const TMailSettings& settings) {
  // Checked again because SendBySmtp is public and can be called without going through Send.
  if (sending_) return;
  // A Word would wrap 70000 to 4464: a port out of range is refused before anything is sent.
  const std::optional<std::uint16_t> port = ParseSmtpPort(settings.SMTPPort);
  if (!port) {
    ui_.ShowError(BadSmtpPortMessage);
    return;
  }
  mail_.Subject = Utf8ToLatin1(report.Title);
  // The body reaches the component as a list of lines, split after the Latin-1 conversion.
  mail_.MailText = LinesOf(Utf8ToLatin1(report.Body));
  mail_.SMTP_Port = *port;
  mail_.SetSMTP_Server(settings.SMTPServer);
  mail_.FROM_Name = Utf8DisplayName(settings.SMTPName);
  mail_.FROM_Address = Utf8ToLatin1(settings.SMTPAddress);
  mail_.TO_Name = SupportName;
  mail_.TO_Address = SupportAddress;
  mail_.KeepConnectionOpen = false;
  mail_.TimeoutConnect = 0;
  mail_.TimeoutArp = 0;
  // total_ is reset so that a size left from an earlier send cannot scale this send's progress.
  total_ = 0;
  sending_ = true;
  quiet_ = false;
  ui_.SetSendProgress(0);
  ui_.ShowSendDialog();
  ui_.SetSendStatus("Connecting to " + mail_.SMTP_Server());
  // SetAction only starts the send; its outcome arrives later through MailInfo, MailError and
  // Done, and sending_ stays true until Done.
  mail_.SetAction(TMailAction::Send_Mail);
}

void TIncidentSender::Abandon() {
  // quiet_ is set first so that the error and done events raised by the cancel show no box.
  quiet_ = true;
  if (mapiSending_) {
    platform::MAPICancelSend();
  } else if (sending_ && mail_.Busy()) {
    mail_.SetAction(TMailAction::Cancel_SendMail);
  }
}

void TIncidentSender::CancelSend() {
  if (mapiSending_) {
    platform::MAPICancelSend();
    return;
  }
  // Nothing is cancelled when no SMTP send runs or the component is already idle.
  if (!sending_ || !mail_.Busy()) return;
  // The component marks a send it cancels with 14 but raises no error event for it: the user hears of
  // the cancel asked for, before the done event's box. A send already ending keeps its own code.
  const SendMailError before = mail_.LastMailError;
  mail_.LastMailError = 0;
  mail_.SetAction(TMailAction::Cancel_SendMail);
  if (mail_.LastMailError == smeCancelled) {
    MailError(smeCancelled, {});
  } else {
    mail_.LastMailError = before;
  }
}

void TIncidentSender::SetProgress(const std::string& done) {
  const std::optional<std::int64_t> count = NumberOf(done);
  // The count of a send that never told its total, or told a wrong one, must not divide by 0 or leave 0..100.
  if (!count || total_ <= 0) return;
  // Example: a total of 2000 and a count of "500" give 500 * 100 / 2000 = 25; a count above the
  // total is held at 100.
  ui_.SetSendProgress(static_cast<int>(std::clamp<std::int64_t>(*count * 100 / total_, 0, 100)));
}

void TIncidentSender::MailInfo(SendMailInfo info, const std::string& text) {
  switch (info) {
    case smiConnected:
    case smiResolved: ui_.SetSendStatus("Connected to " + text); break;
    case smiDisconnected: ui_.SetSendStatus("Disconnected"); break;
    case smiAccepted: ui_.SetSendStatus("Message sent"); break;
    case smiAttachment: ui_.SetSendStatus("Sending attachment " + text); break;
    case smiBase64Size:
    case smiTextSize:
      // A size text that is not a number sets total_ to 0, which turns progress updates off for
      // this send.
      total_ = NumberOf(text).value_or(0);
      ui_.SetSendProgress(0);
      break;
    case smiBase64Progress: SetProgress(text); break;
    case smiRecipientRejected: ui_.SetSendStatus("Recipient " + text + " rejected"); break;
    case smiRecipient: ui_.SetSendStatus("To: " + text); break;
    case smiTextProgress:
      ui_.SetSendStatus("Sending Message");
      SetProgress(text);
      break;
    case smiResolving: ui_.SetSendStatus("Resolving " + text); break;
    default: break;
  }
}

void TIncidentSender::MailError(SendMailError error, const std::string&) {
  // After Abandon every error is dropped, and an empty text never shows a box.
  if (quiet_) return;
  const std::string text = MailErrorText(error);
  if (!text.empty()) ui_.ShowError(text);
}

void TIncidentSender::Done() {
  // MessageSent is read before sending_ clears, and the dialog is hidden even after a failure box.
  const bool sent = mail_.MessageSent;
  sending_ = false;
  // A failed send can show two boxes: the code's own one from MailError and then this general one.
  if (!sent && !quiet_) ui_.ShowError(SmtpSendFailed);
  ui_.HideSendDialog();
}

void TIncidentSender::CopyToTextFile(const TIncidentReport& report) {
  std::string fileName = TextFileProposal;
  // A cancelled file dialog ends here without any box.
  if (!ui_.AskTextFileName(fileName)) return;
  try {
    WriteReportFile(fileName, report);
  } catch (const std::exception&) {
    ui_.ShowError(TextFileFailedText(fileName));
    return;
  }
  ui_.ShowInformation(TextFileCreatedText(fileName));
}

void TIncidentSender::WriteReportFile(const std::string& fileName, const TIncidentReport& report) {
  engine::TFileHandler file;
  file.SetFileName(fileName);
  file.SetExclusive(true);
  file.NewFile();
  // The file is closed on both paths; a failure is rethrown after the close so that CopyToTextFile
  // can report it.
  try {
    file.Seek(0, 0);
    const std::string text = ReportFileText(report);
    // The whole text, UTF-8 bytes, goes out in one buffer, its size cast to 32 bits.
    file.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
  } catch (...) {
    file.CloseFile();
    throw;
  }
  file.CloseFile();
}

}  // namespace kavrin::support
