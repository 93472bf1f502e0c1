// The report text: golden bytes from a real incident table (memos with every kind of line end,
// letters beyond ASCII, blanks around the trimmed fields) and from an empty incident, and the text
// conversions the mail programs and the text file get.
#include "apps/support/incident_report.h"

#include <gtest/gtest.h>

#include "apps/support/incident_table.h"
#include "classlib/data/field.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::support {
namespace {

using testing::TIncidentRow;

TIncidentReport ReportOfFirst(const std::string& dir) {
  auto table = testing::IncidentTableIn(dir);
  table->SetExclusive(true);
  table->Open();
  SetIncidentFieldProperties(*table);
  table->First();
  TIncidentReport report = BuildIncidentReport(IncidentTextsOf(*table));
  table->Close();
  return report;
}

TEST(IncidentReportTest, AFullIncidentGivesTheseBytes) {
  kavrin::testing::TempDir dir;
  TIncidentRow row;
  row.Num = 7;
  row.ReportedBy = "  Jürgen Weiß";
  row.ReportedOn = "3/7/2024";
  row.ReportRelease = " 2.01 ";
  row.Area = "  Performance";
  row.Severity = " Irritating Behavior";
  row.Keywords = "SLOW GRID";
  row.Description = "First line\nsecond line\rthird line\r\nCafé";
  row.InternalNotes = "Note one\nNote two";
  row.Resolution = " Fixed Problem";
  row.ResolvedOn = "12/25/2024";
  row.FixRelease = "2.02";
  testing::MakeIncidentTable(dir.Path(), {row});

  const TIncidentReport report = ReportOfFirst(dir.Path());
  EXPECT_EQ(report.Title, "Incident Report for KAVRIN Database System");
  EXPECT_EQ(report.Body,
            "Reported By: Jürgen Weiß\r\n"
            "Reported On: 3/7/2024\r\n"
            "Report Release:  2.01\r\n"
            "\r\n"
            "Keywords:SLOW GRID\r\n"
            "Description of Problem or Request:\r\n"
            "First line\r\nsecond line\r\nthird line\r\nCafé\r\n"
            "\r\n"
            "Area of Product: Performance\r\n"
            "Severity: Irritating Behavior\r\n"
            "\r\n"
            "Resolution: Fixed Problem\r\n"
            "Resolved On: 12/25/2024\r\n"
            "Fix Release: 2.02\r\n"
            "\r\n"
            "Notes: \r\n"
            "Note one\r\nNote two");
}

TEST(IncidentReportTest, AnEmptyIncidentKeepsEveryLabelAndLineBreak) {
  kavrin::testing::TempDir dir;
  TIncidentRow row;
  row.Num = 1;
  testing::MakeIncidentTable(dir.Path(), {row});
  EXPECT_EQ(ReportOfFirst(dir.Path()).Body,
            "Reported By: \r\nReported On: \r\nReport Release: \r\n\r\nKeywords:\r\n"
            "Description of Problem or Request:\r\n\r\n\r\n"
            "Area of Product: \r\nSeverity: \r\n\r\nResolution: \r\nResolved On: \r\nFix Release: \r\n\r\n"
            "Notes: \r\n");
}

TEST(IncidentReportTest, LineEndsBecomeCrLf) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"a\r\rb", "a\r\n\r\nb"},
      {"a\n\r\nb", "a\r\n\r\nb"},  // LF, then a CR LF: two line ends
      {"a\r\n\rb\n", "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithCrLf(c.in), c.out) << c.in;
}

TEST(IncidentReportTest, Utf8BecomesLatin1WithQuestionMarksForTheRest) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"Jürgen Weiß", "J\xFCrgen Wei\xDF"},
      {"\xC3\xBF", "\xFF"},         // the last Latin-1 letter
      {"€ 5", "? 5"},               // beyond Latin-1
      {"\xF0\x9F\x98\x80!", "?!"},  // four bytes, one character
      {"\xC3", "?"},                // cut short
      {"\xC3(", "?("},              // no continuation byte
      {"\xC0\xAF", "??"},           // an over-long form is no character
      {"\xFF\xFE", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToLatin1(c.in), c.out) << c.in;
}

TEST(IncidentReportTest, TheTextFileFramesTitleAndBody) {
  EXPECT_EQ(ReportFileText({"Title", "Body\r\nend"}), "\r\nTitle\r\n\r\nBody\r\nend\r\n");
}

}  // namespace
}  // namespace kavrin::support
