// The search for an incident: a text in one field, case-insensitive, from the first incident or from the
// one after the current; and the date check that the search and report dialogs make on their texts.
#pragma once

#include <array>
#include <string>

namespace kavrin::dataset {
class TTable;
}

namespace kavrin::support {

inline constexpr const char* SearchNotFoundText = "Search value not found.";
inline constexpr const char* SearchDateInvalidText = "You must enter a valid date for searching on this field.";

struct TSearchField {
  const char* Caption;
  const char* FieldName;
  bool Dates;
};

// The search dialog's list, by position.
inline constexpr std::array<TSearchField, 9> SearchFields{{
    {"Reported By", "ReportedBy", false},
    {"Reported On", "ReportedOn", true},
    {"Report Release", "ReportRelease", false},
    {"Area of Product", "Area", false},
    {"Severity", "Severity", false},
    {"Keywords", "Keywords", false},
    {"Resolution", "Resolution", false},
    {"Resolved On", "ResolvedOn", true},
    {"Fix Release", "FixRelease", false},
}};

// Whether the text is a date in the system's short date format.
bool IsDateText(const std::string& text);
// Whether value occurs in text, both upper-cased as the system's character set does (UTF-8 texts).
bool ContainsIgnoringCase(const std::string& text, const std::string& value);

// From the first incident (fromFirst) or the one after the current, moves to the first whose field at the
// list position holds value; false when none does, the table then on its last incident. The table's
// controls see only the end position.
bool SearchIncidents(dataset::TTable& table, int fieldPosition, const std::string& value, bool fromFirst);

}  // namespace kavrin::support
