// The incident listing and the incident report on the report printer: their page heads, the places of
// every value (inches from the top-left corner of the drawing area of a portrait page with margins of
// 0.2 inch), the listing's order and range, and the table's position put back after a listing.
#pragma once

#include <array>
#include <string>

namespace kavrin::components::rptworks {
class TReportWorks;
}
namespace kavrin::dataset {
class TTable;
}

namespace kavrin::support {

inline constexpr const char* ListingMode = "Listing";
inline constexpr const char* ReportMode = "Report";
inline constexpr const char* ListingJobTitle = "KAVRIN Customer Support System Incident Listing ";
inline constexpr const char* ReportJobTitle = "KAVRIN Customer Support System Incident Report ";
inline constexpr const char* PrintingListingStatus = "Printing incident listing...";
inline constexpr const char* PrintingReportStatus = "Printing incident report...";
inline constexpr const char* IncidentReportFont = "Arial";
inline constexpr const char* ReportFromDateInvalidText = "You must enter a valid date for the From Value.";
inline constexpr const char* ReportToDateInvalidText = "You must enter a valid date for the To Value.";

struct TOrderChoice {
  const char* Caption;
  const char* IndexName;
  bool Dates;
};

// The listing's orders as the report dialog offers them.
inline constexpr std::array<TOrderChoice, 8> OrderChoices{{
    {"Reported By", "ReportedBy", false},
    {"Reported On", "ReportedOn", true},
    {"Report Release", "ReportRelease", false},
    {"Area of Product", "Area", false},
    {"Severity", "Severity", false},
    {"Resolution", "Resolution", false},
    {"Resolved On", "ResolvedOn", true},
    {"Fix Release", "FixRelease", false},
}};
// The order of a caption; the first for an unknown one.
const TOrderChoice& OrderChoiceOf(const std::string& caption);

// What the report dialog chose for a listing.
struct TListingSettings {
  std::string OrderCaption;
  std::string FromText;
  std::string ToText;
};

enum class TPrintAlign { Left, Right };
// A text in a box.
struct TPrintedText {
  const char* Text;
  TPrintAlign Align;
  double Left, Top, Right, Bottom;
};
// A field's value in a box; a listing entry's boxes are relative to the entry's top.
struct TPrintedValue {
  const char* FieldName;
  double Left, Top, Right, Bottom;
};

inline constexpr double ListingFirstEntryTop = 2.8;
inline constexpr double ListingEntryPitch = 1.3;
// An entry is printed at y while y + 1 lies above this.
inline constexpr double ListingEntryLimit = 10;
extern const std::array<TPrintedText, 9> ListingColumnCaptions;
extern const std::array<TPrintedValue, 9> ListingEntryValues;
extern const std::array<TPrintedText, 9> ReportLabels;
extern const std::array<TPrintedValue, 9> ReportValues;
// The line the report's memos start on, and their margins.
inline constexpr int ReportMemoLine = 18;
inline constexpr double ReportMemoMargin = 0.64;

// "Page: " and the number; "Printed On: " and the job's date and time.
std::string PageText(int page);
std::string PrintedOnText(const std::string& dateTime);
// The job's date and time as the heads show it.
std::string PrintTimeText();

// One job each on the report printer, which must not be running; the table must be open and is left on
// the incident it was on, in "ReportedOn" order, with no range, however the job ends. A failure leaves
// the report printer idle and passes on.
void PrintIncidentListing(components::rptworks::TReportWorks& report, dataset::TTable& table,
                          const TListingSettings& settings, const std::string& printedOn);
void PrintIncidentReport(components::rptworks::TReportWorks& report, dataset::TTable& table,
                         const std::string& printedOn);

}  // namespace kavrin::support
