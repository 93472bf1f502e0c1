/*
 * Builds, fills and reads incident table files for tests. IncidentTableIn makes an unopened table
 * for a directory with lock retries turned off. MakeTableLike defines the incident columns, lets a
 * caller change the definition, creates and opens the file, appends the given rows and closes it
 * again. ReadIncidents reads every row back into TIncidentRow, AppendIncidents adds generated rows
 * under exclusive access, and FileBytes returns a file's raw bytes.
 */
#include "tests/apps/support/support_fixture.h"

#include <fstream>
#include <sstream>

#include "apps/support/incident_table.h"
#include "classlib/data/field.h"
#include "runtime/date_time.h"

namespace kavrin::support::testing {

namespace {

void SetText(dataset::TKAVRINTable& t, const char* name, const std::string& value) {
  // An empty value is not written, so the field keeps its empty state; a missing column is
  // skipped, so tables redefined without it still load.
  if (value.empty()) return;
  if (classlib::TField* field = t.FindField(name)) field->SetAsString(value);
}

void AppendRows(dataset::TKAVRINTable& table, const std::vector<TIncidentRow>& rows) {
  for (const TIncidentRow& r : rows) {
    table.Append();
    if (classlib::TField* field = table.FindField("IncidentNum")) field->SetAsInteger(r.Num);
    SetText(table, "ReportedBy", r.ReportedBy);
    SetText(table, "ReportedOn", r.ReportedOn);
    SetText(table, "ReportRelease", r.ReportRelease);
    SetText(table, "Area", r.Area);
    SetText(table, "Severity", r.Severity);
    SetText(table, "Keywords", r.Keywords);
    SetText(table, "Description", r.Description);
    SetText(table, "InternalNotes", r.InternalNotes);
    SetText(table, "Resolution", r.Resolution);
    SetText(table, "ResolvedOn", r.ResolvedOn);
    SetText(table, "FixRelease", r.FixRelease);
    // Submitted is written only when true, so rows that are not submitted leave the field empty.
    if (classlib::TField* field = table.FindField("Submitted"); field && r.Submitted) field->SetAsBoolean(true);
    table.Post();
  }
}

}  // namespace

std::unique_ptr<dataset::TKAVRINTable> IncidentTableIn(const std::string& dir) {
  auto table = std::make_unique<dataset::TKAVRINTable>();
  table->SetDatabaseName(dir);
  table->SetTableName(IncidentTableName);
  // No lock retries and a lock wait time of 1.
  table->SetLockRetryCount(0);
  table->SetLockWaitTime(1);
  return table;
}

void MakeIncidentTable(const std::string& dir, const std::vector<TIncidentRow>& rows) {
  MakeTableLike(dir, IncidentTableName, rows, nullptr);
}

void MakeTableLike(const std::string& dir, const std::string& fileName, const std::vector<TIncidentRow>& rows,
                   const std::function<void(dataset::TTable&)>& redefine) {
  auto table = IncidentTableIn(dir);
  table->SetTableName(fileName);
  DefineIncidentTable(*table);
  // Runs after the standard definition and before CreateTable, so it can change or drop columns of
  // the file being made.
  if (redefine) redefine(*table);
  table->CreateTable();
  table->Open();
  AppendRows(*table, rows);
  table->Close();
}

std::vector<TIncidentRow> ReadIncidents(const std::string& dir, const std::string& fileName) {
  auto table = IncidentTableIn(dir);
  table->SetTableName(fileName);
  table->Open();
  std::vector<TIncidentRow> rows;
  const auto text = [&](const char* name) { return table->FieldByName(name)->AsString(); };
  for (table->First(); !table->Eof(); table->Next()) {
    TIncidentRow r;
    r.Num = table->FieldByName("IncidentNum")->AsInteger();
    r.ReportedBy = text("ReportedBy");
    r.ReportedOn = text("ReportedOn");
    r.ReportRelease = text("ReportRelease");
    r.Area = text("Area");
    r.Severity = text("Severity");
    r.Keywords = text("Keywords");
    r.Description = text("Description");
    r.InternalNotes = text("InternalNotes");
    r.Resolution = text("Resolution");
    r.ResolvedOn = text("ResolvedOn");
    r.FixRelease = text("FixRelease");
    // An empty Submitted field reads as false.
    r.Submitted = !table->FieldByName("Submitted")->IsNull() && table->FieldByName("Submitted")->AsBoolean();
    rows.push_back(r);
  }
  table->Close();
  return rows;
}

std::ostream& operator<<(std::ostream& out, const TIncidentRow& r) {
  return out << "#" << r.Num << " " << r.ReportedBy << " | " << r.ReportedOn << " | " << r.Area << " | " << r.Keywords
             << " | " << r.Description << " | " << r.InternalNotes << " | " << (r.Submitted ? "submitted" : "open");
}

void AppendIncidents(const std::string& dir, std::int32_t first, std::int32_t count) {
  auto table = IncidentTableIn(dir);
  // Opened exclusively, so the rows are added without sharing the file.
  table->SetExclusive(true);
  table->Open();
  // Row n gets "Customer " and n mod 97, the date serial 40000 plus n mod 3650, and the area at n
  // mod the item count; n = 100 gives Customer 3 and serial 40100.
  for (std::int32_t n = first; n < first + count; ++n) {
    table->Append();
    table->FieldByName("IncidentNum")->SetAsInteger(n);
    table->FieldByName("ReportedBy")->SetAsString("Customer " + std::to_string(n % 97));
    table->FieldByName("ReportedOn")->SetAsDateTime(40000 + n % 3650);
    table->FieldByName("Area")->SetAsString(AreaItems[static_cast<std::size_t>(n) % AreaItems.size()]);
    table->FieldByName("Keywords")->SetAsString("KEYWORD " + std::to_string(n));
    table->Post();
  }
  table->Close();
}

std::string FileBytes(const std::string& path) {
  // Read in binary mode, so CR LF and other bytes come back exactly as stored.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace kavrin::support::testing
