/*
 * Defines the incident table's thirteen fields and nine indexes and works out the paths around it.
 * DefineIncidentTable fills the component's field and index definitions from kFields and
 * kSecondaryIndexes. SetIncidentFieldProperties applies labels, visibility and date formats from
 * the same kFields to an open table. NextIncidentNum finds the next number by reading the highest
 * key through the primary index.
 */
#include "apps/support/incident_table.h"

#include "classlib/data/data_set.h"
#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "dataset/table.h"
#include "engine/primitives.h"
#include "platform/folders.h"
#include "platform/win_file.h"

namespace kavrin::support {

namespace {

using classlib::TFieldType;

// One row per table field; Size is nonzero only for the string fields.
struct TIncidentField {
  const char* Name;
  TFieldType Type;
  std::int32_t Size;
  const char* Label;  // null: the field's name
  bool Visible;
};

// The fields are defined in this order; the two memos and Submitted are hidden.
constexpr TIncidentField kFields[] = {
    {"IncidentNum", TFieldType::ftInteger, 0, "Incident #", true},
    {"ReportedBy", TFieldType::ftString, 40, "Reported By", true},
    {"ReportedOn", TFieldType::ftDate, 0, "Reported On", true},
    {"ReportRelease", TFieldType::ftString, 30, "Report Release", true},
    {"Area", TFieldType::ftString, 30, nullptr, true},
    {"Severity", TFieldType::ftString, 30, nullptr, true},
    {"Keywords", TFieldType::ftString, 60, nullptr, true},
    {"Description", TFieldType::ftMemo, 0, nullptr, false},
    {"InternalNotes", TFieldType::ftMemo, 0, "Notes", false},
    {"Resolution", TFieldType::ftString, 30, nullptr, true},
    {"ResolvedOn", TFieldType::ftDate, 0, "Resolved On", true},
    {"FixRelease", TFieldType::ftString, 30, "Fix Release", true},
    {"Submitted", TFieldType::ftBoolean, 0, nullptr, false},
};

// Each secondary index takes the name of the single field it covers, with options 0.
constexpr const char* kSecondaryIndexes[] = {"ReportedBy", "ReportedOn", "ReportRelease", "Area",
                                             "Severity",   "Resolution", "ResolvedOn",    "FixRelease"};

}  // namespace

std::string DataDirectoryOf(const std::string& workingDirectory) {
  return engine::AddBackslash(platform::AbsoluteFolder(workingDirectory)) + DataDirectoryName;
}

std::string IncidentTablePath(const std::string& dataDirectory) {
  return engine::AddBackslash(dataDirectory) + IncidentTableName;
}

bool StaffMarkerExists(const std::string& dataDirectory) {
  return platform::FileExists(engine::AddBackslash(dataDirectory) + StaffMarkerName);
}

void DefineIncidentTable(dataset::TTable& table) {
  // Both lists are cleared first, so calling this twice does not duplicate fields or indexes.
  table.FieldDefs().Clear();
  table.IndexDefs().Clear();
  for (const TIncidentField& f : kFields) table.FieldDefs().Add(f.Name, f.Type, f.Size, false);
  // The primary index has an empty name, which is how NextIncidentNum selects it with
  // SetIndexName("").
  table.IndexDefs().Add("", "IncidentNum", classlib::ixPrimary);
  for (const char* name : kSecondaryIndexes) table.IndexDefs().Add(name, name, 0);
}

void SetIncidentFieldProperties(classlib::TDataSet& table) {
  for (const TIncidentField& f : kFields) {
    classlib::TField* field = table.FindField(f.Name);
    // A field absent from the open table is skipped.
    if (!field) continue;
    if (f.Label) field->SetDisplayLabel(f.Label);
    field->SetVisible(f.Visible);
    // Only date fields (those that are TDateTimeField) get the m/d/yyyy format and its mask.
    if (auto* date = dynamic_cast<classlib::TDateTimeField*>(field)) {
      date->SetDisplayFormat(IncidentDateFormat);
      date->SetEditMask(IncidentDateMask);
    }
  }
}

std::int32_t NextIncidentNum(dataset::TTable& table) {
  if (table.IsEmpty()) return 1;
  // The current index and record are saved so that the user's order and position come back after
  // the lookup.
  const std::string index = table.IndexName();
  const classlib::TBookmark here = table.GetBookmark();
  table.DisableControls();
  std::int32_t highest = 0;
  try {
    table.SetIndexName("");
    // Under the primary index the last record holds the highest IncidentNum. Example: numbers 1, 2
    // and 5 give 6, and 3 and 4 stay unused.
    table.Last();
    highest = table.FieldByName("IncidentNum")->AsInteger();
    table.SetIndexName(index);
    table.GotoBookmark(here);
  } catch (...) {
    table.EnableControls();
    throw;
  }
  table.EnableControls();
  return highest + 1;
}

}  // namespace kavrin::support
