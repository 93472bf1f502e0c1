// The incident report: its title and body as the mail and the text file carry them, built from the
// current incident's displayed field texts; and the texts' conversions for the mail programs.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::classlib {
class TDataSet;
}

namespace kavrin::support {

inline constexpr const char* IncidentReportTitle = "Incident Report for KAVRIN Database System";

// The displayed texts of one incident (UTF-8; dates as "m/d/yyyy", empty when blank).
struct TIncidentTexts {
  std::string ReportedBy, ReportedOn, ReportRelease, Keywords, Description, Area, Severity, Resolution, ResolvedOn,
      FixRelease, InternalNotes;
};

struct TIncidentReport {
  std::string Title;
  std::string Body;  // lines ended by CR LF, the notes last without a line end
};

TIncidentTexts IncidentTextsOf(const classlib::TDataSet& table);
TIncidentReport BuildIncidentReport(const TIncidentTexts& texts);
// A memo's text with every line end (LF, CR, CR LF) made CR LF.
std::string WithCrLf(std::string_view text);
// UTF-8 as ISO-8859-1; a character it cannot hold, or a byte that is no UTF-8, becomes "?".
std::string Utf8ToLatin1(std::string_view utf8);
// What the text file holds: CR LF, the title, CR LF, CR LF, the body, CR LF (UTF-8).
std::string ReportFileText(const TIncidentReport& report);

}  // namespace kavrin::support
