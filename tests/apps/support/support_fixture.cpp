#include "tests/apps/support/support_fixture.h"

#include <fstream>
#include <sstream>

#include "apps/support/incident_table.h"
#include "classlib/data/field.h"
#include "runtime/date_time.h"

namespace kavrin::support::testing {

namespace {

void SetText(dataset::TKAVRINTable& t, const char* name, const std::string& value) {
  if (!value.empty()) t.FieldByName(name)->SetAsString(value);
}

}  // namespace

std::unique_ptr<dataset::TKAVRINTable> IncidentTableIn(const std::string& dir) {
  auto table = std::make_unique<dataset::TKAVRINTable>();
  table->SetDatabaseName(dir);
  table->SetTableName(IncidentTableName);
  table->SetLockRetryCount(0);
  table->SetLockWaitTime(1);
  return table;
}

void MakeIncidentTable(const std::string& dir, const std::vector<TIncidentRow>& rows) {
  auto table = IncidentTableIn(dir);
  DefineIncidentTable(*table);
  table->CreateTable();
  table->Open();
  for (const TIncidentRow& r : rows) {
    table->Append();
    table->FieldByName("IncidentNum")->SetAsInteger(r.Num);
    SetText(*table, "ReportedBy", r.ReportedBy);
    SetText(*table, "ReportedOn", r.ReportedOn);
    SetText(*table, "ReportRelease", r.ReportRelease);
    SetText(*table, "Area", r.Area);
    SetText(*table, "Severity", r.Severity);
    SetText(*table, "Keywords", r.Keywords);
    SetText(*table, "Description", r.Description);
    SetText(*table, "InternalNotes", r.InternalNotes);
    SetText(*table, "Resolution", r.Resolution);
    SetText(*table, "ResolvedOn", r.ResolvedOn);
    SetText(*table, "FixRelease", r.FixRelease);
    if (r.Submitted) table->FieldByName("Submitted")->SetAsBoolean(true);
    table->Post();
  }
  table->Close();
}

void AppendIncidents(const std::string& dir, std::int32_t first, std::int32_t count) {
  auto table = IncidentTableIn(dir);
  table->SetExclusive(true);
  table->Open();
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
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace kavrin::support::testing
