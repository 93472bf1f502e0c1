// The incident table as PELMAR creates it, read back from the engine's descriptors; the number a new
// incident takes after deletions; the staff marker found as a table file is.
#include "apps/support/incident_table.h"

#include <gtest/gtest.h>

#include <fstream>

#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "engine/data_file.h"
#include "engine/data_file_format.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::support {
namespace {

// Builds an empty incident table with the test helper, then opens the file with the engine
// directly, so the checks see the stored field and index descriptors rather than anything the
// dataset layer adds on top.
TEST(IncidentTableTest, CreatedWithTheFieldsAndIndexesOfTheDataModel) {
  kavrin::testing::TempDir dir;
  testing::MakeIncidentTable(dir.Path(), {});
  engine::TDataFile file;
  file.SetFileName(IncidentTablePath(dir.Path()));
  file.Open();
  struct Expected {
    const char* name;
    std::uint8_t type, subtype, size;  // the engine keeps a size for strings only
  };
  // Entries are in field-number order: entry i is compared with field i + 1, so inserting a field
  // into the model shifts every later entry here too.
  const Expected fields[] = {
      {"IncidentNum", engine::ftInteger, 0, 0},
      {"ReportedBy", engine::ftString, 0, 40},
      {"ReportedOn", engine::ftDate, 0, 0},
      {"ReportRelease", engine::ftString, 0, 30},
      {"Area", engine::ftString, 0, 30},
      {"Severity", engine::ftString, 0, 30},
      {"Keywords", engine::ftString, 0, 60},
      {"Description", engine::ftBlob, engine::fstMemo, 0},
      {"InternalNotes", engine::ftBlob, engine::fstMemo, 0},
      {"Resolution", engine::ftString, 0, 30},
      {"ResolvedOn", engine::ftDate, 0, 0},
      {"FixRelease", engine::ftString, 0, 30},
      {"Submitted", engine::ftBoolean, 0, 0},
  };
  // The count is asserted first so that the loop below can never index past the end of the
  // expected array when the table has more fields.
  ASSERT_EQ(file.FieldCount(), std::size(fields));
  for (std::uint16_t i = 0; i < file.FieldCount(); ++i) {
    engine::TFieldDescriptor d;
    // Engine field numbers are one-based, hence i + 1; the descriptor is filled through the out
    // parameter.
    file.FieldDefByNumber(static_cast<std::int16_t>(i + 1), d);
    // SCOPED_TRACE puts the field name on every failure inside this iteration, so a mismatch says
    // which field broke.
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(d.FieldNumber, i + 1);
    EXPECT_EQ(d.Name, fields[i].name);
    EXPECT_EQ(d.Type, fields[i].type);
    EXPECT_EQ(d.Subtype, fields[i].subtype);
    EXPECT_EQ(d.Size, fields[i].size);
    // No field is required, so a record can be posted with any of them left empty.
    EXPECT_FALSE(d.Required);
  }
  // Primary on IncidentNum, then one case-sensitive index per field, named as the field.
  const std::pair<const char*, std::int16_t> indexes[] = {
      {"", 1},         {"ReportedBy", 2},  {"ReportedOn", 3},  {"ReportRelease", 4}, {"Area", 5},
      {"Severity", 6}, {"Resolution", 10}, {"ResolvedOn", 11}, {"FixRelease", 12}};
  // IndexCount counts the secondary indexes; entry 0 is the primary.
  ASSERT_EQ(file.IndexCount() + 1u, std::size(indexes));
  // The bound is inclusive because entry 0 is the primary: eight secondary indexes plus the
  // primary give nine passes, one per entry in the expected list.
  for (std::uint8_t i = 0; i <= file.IndexCount(); ++i) {
    const engine::TIndexDescriptor d = file.GetIndexDef(i);
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(d.Name, indexes[i].first);
    EXPECT_EQ(d.KeyFieldCount, 1);
    // KeyFields holds field numbers. For example, Resolution is field 10, so its index keys on 10
    // alone. Keywords, Description, InternalNotes and Submitted (7, 8, 9, 13) have no index.
    EXPECT_EQ(d.KeyFields[0], indexes[i].second);
    EXPECT_EQ(d.CaseInsensitive, 0);
    EXPECT_EQ(d.Descending, 0);
  }
  // Description and InternalNotes are memo blobs, so the engine must report blob fields for this
  // file.
  EXPECT_TRUE(file.HasBlobFields());
  file.Close();
}

// Opens the table through the dataset wrapper, applies SetIncidentFieldProperties and reads each
// field's label, visibility and date format back. Severity and Resolution are not among the cases,
// so their settings go unchecked here.
TEST(IncidentTableTest, FieldsShowAsTheWindowShowsThem) {
  kavrin::testing::TempDir dir;
  testing::MakeIncidentTable(dir.Path(), {});
  auto table = testing::IncidentTableIn(dir.Path());
  table->Open();
  SetIncidentFieldProperties(*table);
  const struct {
    const char* field;
    const char* label;
    bool visible;
  } cases[] = {{"IncidentNum", "Incident #", true},
               {"ReportedBy", "Reported By", true},
               {"ReportedOn", "Reported On", true},
               {"ReportRelease", "Report Release", true},
               {"Area", "Area", true},
               {"Keywords", "Keywords", true},
               {"Description", "Description", false},
               {"InternalNotes", "Notes", false},
               {"ResolvedOn", "Resolved On", true},
               {"FixRelease", "Fix Release", true},
               {"Submitted", "Submitted", false}};
  for (const auto& c : cases) {
    const classlib::TField* f = table->FieldByName(c.field);
    EXPECT_EQ(f->DisplayLabel(), c.label) << c.field;
    EXPECT_EQ(f->Visible(), c.visible) << c.field;
  }
  for (const char* name : {"ReportedOn", "ResolvedOn"}) {
    // The cast checks that both date columns are date-time fields; the ASSERT stops the iteration
    // before a null pointer is dereferenced.
    const auto* date = dynamic_cast<const classlib::TDateTimeField*>(table->FieldByName(name));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->DisplayFormat(), "m/d/yyyy");
    EXPECT_EQ(date->EditMask(), "!99/99/9999;1; ");
  }
}

// The highest number + 1, whichever records were deleted: record count + 1 would hand out a live number.
TEST(IncidentTableTest, ANewIncidentTakesTheHighestNumberPlusOne) {
  // Each case starts from incidents 1 to 4. Deleting 2 leaves 1, 3 and 4, so the next number is 5.
  // Deleting 4 leaves 1 to 3, so it is 4. Deleting all four gives 1.
  const struct {
    const char* name;
    std::vector<std::int32_t> deleted;
    std::int32_t expected;
  } cases[] = {
      {"nothing deleted", {}, 5},
      {"one below the highest", {2}, 5},
      {"the highest", {4}, 4},
      {"all", {1, 2, 3, 4}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory and table per case keep one case's deletions out of the next.
    kavrin::testing::TempDir dir;
    testing::MakeIncidentTable(dir.Path(), {});
    testing::AppendIncidents(dir.Path(), 1, 4);
    auto table = testing::IncidentTableIn(dir.Path());
    table->SetExclusive(true);
    table->SetIndexName(IncidentIndexName);
    table->Open();
    // Each deletion scans from the first record for the matching number and stops at the first
    // match, so the scan never goes on from wherever Delete leaves the cursor.
    for (std::int32_t n : c.deleted) {
      for (table->First(); !table->Eof(); table->Next()) {
        if (table->FieldByName("IncidentNum")->AsInteger() == n) {
          table->Delete();
          break;
        }
      }
    }
    // Moves to the second record, or to the end when only one is left, and remembers its Keywords.
    // The check after NextIncidentNum then shows that the cursor was left where it was.
    table->First();
    table->Next();
    // An empty table, as in the "all" case, has no record to remember.
    const std::string before = table->IsEmpty() ? "" : table->FieldByName("Keywords")->AsString();
    EXPECT_EQ(NextIncidentNum(*table), c.expected);
    // The table stays where it was, on its own index.
    EXPECT_EQ(table->IndexName(), IncidentIndexName);
    if (!table->IsEmpty()) {
      EXPECT_EQ(table->FieldByName("Keywords")->AsString(), before);
    }
    // The number is free: an incident stored under it posts.
    table->Append();
    table->FieldByName("IncidentNum")->SetAsInteger(c.expected);
    // Post succeeds only if no live record already holds the number on the IncidentNum primary
    // index.
    EXPECT_NO_THROW(table->Post());
  }
}

// Each case creates the named files in a fresh directory. A single file matches whatever its case.
// Two names that differ only in case give false. A longer name never matches.
TEST(IncidentTableTest, TheStaffMarkerIsFoundAsATableFileIs) {
  const struct {
    const char* name;
    std::vector<const char*> files;
    bool staff;
  } cases[] = {
      {"none", {}, false},
      {"exact", {"SYSTEM.UNL"}, true},
      {"lower case", {"system.unl"}, true},
      {"two that differ in case", {"system.unl", "System.Unl"}, false},
      {"another name", {"SYSTEM.UNL.bak"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kavrin::testing::TempDir dir;
    // Writing an empty string just creates the file; only its name matters.
    for (const char* f : c.files) std::ofstream(dir.PathOf(f)) << "";
    EXPECT_EQ(StaffMarkerExists(dir.Path()), c.staff);
  }
  // DataDirectoryOf adds DATA with exactly one separator, with or without a trailing slash on the
  // folder.
  EXPECT_EQ(DataDirectoryOf("/srv/support"), "/srv/support/DATA");
  EXPECT_EQ(DataDirectoryOf("/srv/support/"), "/srv/support/DATA");
}

}  // namespace
}  // namespace kavrin::support
