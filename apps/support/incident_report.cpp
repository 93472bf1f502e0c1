/*
 * Turns the current incident's field texts into a mail-ready report and into the text-file form of
 * it. IncidentTextsOf reads each named field of the data set into a TIncidentTexts.
 * BuildIncidentReport lays those texts out as CR LF lines under the fixed title, and
 * ReportFileText wraps that title and body for the file. WithCrLf makes the memo line ends inside
 * the body match the report's own lines, and Utf8ToLatin1 converts finished texts for mail
 * programs that take ISO-8859-1.
 */
#include "apps/support/incident_report.h"

#include "classlib/data/data_set.h"
#include "classlib/data/field.h"

namespace kavrin::support {

namespace {

constexpr const char* kCrLf = "\r\n";

// Strips only spaces, at both ends; an empty text or one of nothing but spaces gives an empty
// string. Example: "  Bob " gives "Bob".
std::string Trimmed(const std::string& text) {
  const std::size_t from = text.find_first_not_of(' ');
  if (from == std::string::npos) return {};
  // find_last_not_of cannot be npos here because a non-space was found at from, so the length is
  // at least 1.
  return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// A field the data set lacks reads as an empty text instead of failing, so the report still builds
// with that line blank.
std::string TextOf(const classlib::TDataSet& table, const char* name) {
  const classlib::TField* field = table.FindField(name);
  return field ? field->AsString() : std::string();
}

}  // namespace

TIncidentTexts IncidentTextsOf(const classlib::TDataSet& table) {
  TIncidentTexts t;
  t.ReportedBy = TextOf(table, "ReportedBy");
  t.ReportedOn = TextOf(table, "ReportedOn");
  t.ReportRelease = TextOf(table, "ReportRelease");
  t.Keywords = TextOf(table, "Keywords");
  t.Description = TextOf(table, "Description");
  t.Area = TextOf(table, "Area");
  t.Severity = TextOf(table, "Severity");
  t.Resolution = TextOf(table, "Resolution");
  t.ResolvedOn = TextOf(table, "ResolvedOn");
  t.FixRelease = TextOf(table, "FixRelease");
  t.InternalNotes = TextOf(table, "InternalNotes");
  return t;
}

TIncidentReport BuildIncidentReport(const TIncidentTexts& t) {
  std::string b;
  // Only the name, area, severity and resolution are trimmed; dates, releases and keywords go in
  // as they are, and "Keywords:" has no space after its colon.
  b += "Reported By: " + Trimmed(t.ReportedBy) + kCrLf;
  b += "Reported On: " + t.ReportedOn + kCrLf;
  b += "Report Release: " + t.ReportRelease + kCrLf + kCrLf;
  b += "Keywords:" + t.Keywords + kCrLf;
  // The description is a memo whose lines may end in a bare LF or CR, so WithCrLf makes every one
  // CR LF.
  b += std::string("Description of Problem or Request:") + kCrLf + WithCrLf(t.Description) + kCrLf + kCrLf;
  b += "Area of Product: " + Trimmed(t.Area) + kCrLf;
  b += "Severity: " + Trimmed(t.Severity) + kCrLf + kCrLf;
  b += "Resolution: " + Trimmed(t.Resolution) + kCrLf;
  b += "Resolved On: " + t.ResolvedOn + kCrLf;
  b += "Fix Release: " + t.FixRelease + kCrLf + kCrLf;
  // The notes close the body without a final CR LF; ReportFileText adds one after the body.
  b += std::string("Notes: ") + kCrLf + WithCrLf(t.InternalNotes);
  return {IncidentReportTitle, b};
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += kCrLf;
      // A CR followed by an LF is one line end: the LF is skipped, so "a\r\nb" gives one CR LF,
      // not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Utf8ToLatin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The lead byte sets the sequence length: F0..F7 four bytes, E0..EF three, C2..DF two; 80..C1
    // (continuation bytes and overlong two-byte leads) give 0 and count as invalid.
    std::size_t length = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // Bytes F8..FF would otherwise land in the three-byte case above; they start no UTF-8
    // sequence.
    if (b >= 0xF8) length = 0;
    char32_t cp = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    // A sequence cut off by the end of the text is invalid.
    bool valid = length != 0 && i + length <= s.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // An invalid sequence turns only its lead byte into "?" and resumes at the next byte, so each
    // stray continuation byte after it also becomes "?".
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    // A code point above 0xFF has no Latin-1 byte. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9
    // and is kept; E2 82 AC gives 0x20AC and becomes "?".
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    i += length;
  }
  return out;
}

std::string ReportFileText(const TIncidentReport& report) {
  return std::string(kCrLf) + report.Title + kCrLf + kCrLf + report.Body + kCrLf;
}

}  // namespace kavrin::support
