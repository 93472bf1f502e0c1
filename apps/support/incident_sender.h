// Sending the incident report to the support desk, by Simple MAPI or by the SMTP component on the
// program's message loop, and copying it to a text file. The SMTP send's outcome arrives only through
// the component's events; while a send runs no second one starts and the window must not close.
#pragma once

#include <cstdint>
#include <string>

#include "apps/support/Inetmail.h"
#include "apps/support/incident_report.h"
#include "apps/support/support_settings.h"

namespace kavrin::support {

class TSupportUi;

inline constexpr const char* SupportName = "Support - Trevane Software";
inline constexpr const char* SupportAddress = "support@trevane.example";
inline constexpr const char* MapiSendFailed = "Error sending incident report via MAPI mail transport.";
inline constexpr const char* SmtpSendFailed = "Error sending incident report via SMTP mail transport.";
inline constexpr const char* SendDialogCaption = "Sending Message";
// The send dialog's status while the mail command of a MAPI send runs.
inline constexpr const char* MapiSendingStatus = "Sending Message";
inline constexpr const char* TextFileDialogTitle = "Select the name of the text file";
inline constexpr const char* TextFileDialogFilter = "Text Files (*.TXT)|*.TXT";
inline constexpr const char* TextFileDefaultExt = "TXT";
inline constexpr const char* TextFileProposal = "new.txt";

// The error box's text for a SendMailError code; empty for a code without one.
std::string MailErrorText(SendMailError code);
// The box after a text file was written, or failed to be.
std::string TextFileCreatedText(const std::string& fileName);
std::string TextFileFailedText(const std::string& fileName);
// The MAPI message's texts as the mail programs get them (ISO-8859-1).
struct TMapiTexts {
  std::string Subject, NoteText, RecipientName, RecipientAddress;
};
TMapiTexts MapiTextsOf(const TIncidentReport& report);

class TIncidentSender {
 public:
  explicit TIncidentSender(TSupportUi& ui);
  // A send still running is cancelled: it never outlives its owner, and no event of it arrives later.
  ~TIncidentSender();
  TIncidentSender(const TIncidentSender&) = delete;
  TIncidentSender& operator=(const TIncidentSender&) = delete;

  SendMail& SendMail1() { return mail_; }
  // From the start of an SMTP send to its one OnDone, and while the mail command of a MAPI send runs.
  bool Sending() const { return sending_ || mapiSending_; }
  std::int64_t ProgressTotal() const { return total_; }

  // By the transport "MailTransport" names: 0 Simple MAPI, any other value SMTP. Ignored while a send runs.
  void Send(const TIncidentReport& report, const TMailSettings& settings);
  void SendByMapi(const TIncidentReport& report);
  void SendBySmtp(const TIncidentReport& report, const TMailSettings& settings);
  // The send dialog's "&Cancel".
  void CancelSend();
  // The program is ending: the send under way stops without any box. Safe from a message handler run
  // during the send itself.
  void Abandon();

  void MailInfo(SendMailInfo info, const std::string& text);
  void MailError(SendMailError error, const std::string& text);
  void Done();

  // Asks for the file's name, then writes the report there and says how it went.
  void CopyToTextFile(const TIncidentReport& report);
  // Writes the file (replacing one there); raises on failure, leaving what was written.
  static void WriteReportFile(const std::string& fileName, const TIncidentReport& report);

 private:
  void SetProgress(const std::string& done);

  TSupportUi& ui_;
  SendMail mail_;
  bool sending_ = false;
  bool mapiSending_ = false;
  bool quiet_ = false;
  std::int64_t total_ = 0;
};

}  // namespace kavrin::support
