// The incident table: its file, fields and indexes as PELMAR creates them, how its fields show, the
// data directory and the support-staff marker beside the table, and the number a new incident takes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kavrin::classlib {
class TDataSet;
}
namespace kavrin::dataset {
class TTable;
}

namespace kavrin::support {

inline constexpr const char* IncidentTableName = "INCIDENT.DAT";
inline constexpr const char* IncidentIndexName = "ReportedOn";
inline constexpr const char* StaffMarkerName = "SYSTEM.UNL";
// Added to the session's passwords before the open, so that an encrypted incident table opens quietly.
inline constexpr const char* IncidentTablePassword = "WREN&TALC";
inline constexpr const char* DataDirectoryName = "DATA";
inline constexpr const char* IncidentDateFormat = "m/d/yyyy";
inline constexpr const char* IncidentDateMask = "!99/99/9999;1; ";

inline constexpr std::array<const char*, 8> AreaItems{"Installation",
                                                      "Help Files",
                                                      "Utilities (NORVA.EXE)",
                                                      "Utilities (PELMAR.EXE)",
                                                      "Utilities (GASKORN.EXE)",
                                                      "Performance",
                                                      "Network / Multi-User",
                                                      "Data Access Components"};
inline constexpr std::array<const char*, 5> SeverityItems{
    "System Unusable", "Workarounds Available", "Harmless Screen Defect", "Irritating Behavior", "Needs Improvement"};
inline constexpr std::array<const char*, 5> ResolutionItems{"Investigating", "Could Not Reproduce", "Fixed Problem",
                                                            "Scheduled for Next Release", "Cannot Implement"};

// The grid's columns on the Browse page, in order.
inline constexpr std::array<const char*, 9> BrowseColumns{"Keywords",   "Area",       "Severity",
                                                          "ReportedBy", "ReportedOn", "ReportRelease",
                                                          "Resolution", "ResolvedOn", "FixRelease"};

// The data directory below a working directory, absolute: "" is the current folder, "~" the home, a
// relative name is taken below the current folder, all as they are now.
std::string DataDirectoryOf(const std::string& workingDirectory);
// The table's file in a data directory.
std::string IncidentTablePath(const std::string& dataDirectory);
// Staff mode: "SYSTEM.UNL" in the data directory, found as a table file is (exact, else one match up to case).
bool StaffMarkerExists(const std::string& dataDirectory);

// Field and index definitions of the table, replacing what the component held.
void DefineIncidentTable(dataset::TTable& table);
// Display labels, formats, masks and visibility of the open table's fields.
void SetIncidentFieldProperties(classlib::TDataSet& table);
// The highest IncidentNum + 1 (1 for an empty table), read through the primary index: a number freed by
// a deletion below the highest is never handed out again while a higher one lives. The table stays on
// its record and index; it must be in browse state.
std::int32_t NextIncidentNum(dataset::TTable& table);

}  // namespace kavrin::support
