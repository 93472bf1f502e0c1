// Incident tables for PELMAR's tests: made as the program makes them, filled through the dataset layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dataset/kavrintb.h"

namespace kavrin::support::testing {

struct TIncidentRow {
  std::int32_t Num = 0;
  std::string ReportedBy, ReportedOn, ReportRelease, Area, Severity, Keywords, Description, InternalNotes, Resolution,
      ResolvedOn, FixRelease;
  bool Submitted = false;
  bool operator==(const TIncidentRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TIncidentRow& row);

// A closed table component on dir/INCIDENT.DAT with the program's definitions and short lock waits.
std::unique_ptr<dataset::TKAVRINTable> IncidentTableIn(const std::string& dir);
// Creates dir/INCIDENT.DAT and appends the rows.
void MakeIncidentTable(const std::string& dir, const std::vector<TIncidentRow>& rows);
// Creates dir/fileName from the incident table's definitions as redefine changes them, and appends the rows
// (a value whose field the table lacks is left out).
void MakeTableLike(const std::string& dir, const std::string& fileName, const std::vector<TIncidentRow>& rows,
                   const std::function<void(dataset::TTable&)>& redefine);
// The rows of dir/fileName in IncidentNum order (the table must have the incident table's fields).
std::vector<TIncidentRow> ReadIncidents(const std::string& dir, const std::string& fileName = "INCIDENT.DAT");
// Appends count plain incidents numbered from first.
void AppendIncidents(const std::string& dir, std::int32_t first, std::int32_t count);
// The whole file, or empty when it cannot be read.
std::string FileBytes(const std::string& path);

}  // namespace kavrin::support::testing
