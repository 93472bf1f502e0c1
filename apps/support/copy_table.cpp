/*
 * Copies records from a source table into a destination table. The copy either replaces the
 * destination's records or matches them by the destination's active key. Import opens the
 * destination and hands over to CopyRecords. CopyRecords checks its inputs and fields, opens a
 * transaction only if none is open, empties the destination for a replace, then walks the source
 * and reports progress after each record. Any exception, including the EStopped thrown for a
 * progress stop, cancels a pending edit and rolls back a transaction this code began. Only real
 * failures reach OnImportError, or are rethrown when no handler is set.
 */
#include "apps/support/copy_table.h"

#include <algorithm>
#include <string>

#include "classlib/data/exceptions.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "dataset/table.h"

namespace kavrin::support {

namespace {

using classlib::TDataSetState;

// The share of whole done, kept in 0..100: 3 of 8 gives 300 / 8 = 37. A zero or negative whole
// gives 100 once anything is done, else 0.
std::uint16_t Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return part > 0 ? 100 : 0;
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(part * 100 / whole, 0, 100));
}

// The progress handler's stop, ending the run like a failure that nobody is told of.
class EStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "Copy stopped"; }
};

// The states in which a record is being edited, inserted or keyed, which must be cancelled before
// a rollback.
bool Pending(const dataset::TTable& table) {
  const TDataSetState state = table.State();
  return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert || state == TDataSetState::dsSetKey;
}

}  // namespace

std::string MissingDestinationFieldText(const std::string& fieldName) {
  return "The destination has no field '" + fieldName + "'";
}

void TCopyTable::Import() {
  // Checked here as well, since the destination is opened before CopyRecords makes its own check.
  if (!SourceTable || !DestTable) classlib::DatabaseError(CopyTablesMissing);
  DestTable->Open();
  DestTable->DisableControls();
  // Runs whether CopyRecords returns or throws, so the controls are always enabled again and a
  // close is always tried.
  struct TRestore {
    dataset::TTable& table;
    ~TRestore() {
      table.EnableControls();
      try {
        table.Close();
      } catch (...) {
        // The copy's own outcome is what its caller hears of; a table that cannot write stays open.
      }
    }
  } restore{*DestTable};
  CopyRecords();
}

void TCopyTable::CheckFields() {
  for (int i = 0; i < SourceTable->FieldCount(); ++i) {
    const classlib::TField& field = *SourceTable->Fields(i);
    if (field.Visible() && !DestTable->FindField(field.FieldName())) {
      classlib::DatabaseError(MissingDestinationFieldText(field.FieldName()));
    }
  }
  // A replace inserts every record and looks up no key, so it needs only the field check above.
  if (ImportType == TImportType::itReplace) return;
  // The key is looked up with the source's values of the destination's key fields, by name.
  for (int i = 0; i < DestTable->FieldCount(); ++i) {
    const classlib::TField& field = *DestTable->Fields(i);
    // The result is discarded; these are the lookups FindDestinationKey makes later, made now
    // before any record changes.
    if (field.IsIndexField()) SourceTable->FieldByName(field.FieldName());
  }
}

bool TCopyTable::Progress(std::int32_t done, std::int32_t total) {
  bool abortProcess = false;
  // Without a handler, abortProcess stays false and the copy runs on.
  if (OnImportProgress) OnImportProgress(*this, Percent(done, total), done, total, abortProcess);
  return !abortProcess;
}

void TCopyTable::Empty() {
  // Taken before deleting, so the counts run 1 to total: with 4 records, 25, 50, 75, 100 percent.
  const std::int32_t total = DestTable->RecordCount();
  std::int32_t count = 0;
  bool go = true;
  DestTable->First();
  while (!DestTable->IsEmpty()) {
    DestTable->Delete();
    // A stop asked for while emptying takes effect once the destination is empty, before any copying.
    go = Progress(++count, total) && go;
  }
  if (!go) throw EStopped();
}

void TCopyTable::CopyFields() {
  for (int i = 0; i < SourceTable->FieldCount(); ++i) {
    const classlib::TField* field = SourceTable->Fields(i);
    // Only visible fields are copied, and CheckFields has made sure each has a destination field
    // of that name.
    if (field->Visible()) DestTable->FieldByName(field->FieldName())->Assign(field);
  }
}

bool TCopyTable::FindDestinationKey() {
  // The key buffer gets each of the destination's index fields from the source field of the same
  // name; GotoKey tells whether a record matched.
  DestTable->SetKey();
  for (int i = 0; i < DestTable->FieldCount(); ++i) {
    classlib::TField* field = DestTable->Fields(i);
    if (field->IsIndexField()) field->Assign(SourceTable->FieldByName(field->FieldName()));
  }
  return DestTable->GotoKey();
}

void TCopyTable::CopyRecords() {
  classlib::TDatabase* database = nullptr;
  bool started = false;
  try {
    if (!SourceTable || !DestTable) classlib::DatabaseError(CopyTablesMissing);
    if (SourceTable == DestTable) classlib::DatabaseError(CopyTableOntoItself);
    SourceTable->CheckActive();
    DestTable->CheckActive();
    DestTable->CheckBrowseMode();
    CheckFields();
    database = DestTable->Database();
    // A transaction already open belongs to the caller, so this code neither commits nor rolls it
    // back.
    if (database && !database->InTransaction()) {
      database->StartTransaction();
      started = true;
    }
    if (ImportType == TImportType::itReplace) Empty();
    const std::int32_t total = SourceTable->RecordCount();
    std::int32_t count = 0;
    SourceTable->First();
    while (!SourceTable->Eof()) {
      // itReplace always inserts, itAppendUpdate edits a match or else inserts, and itUpdate edits
      // a match or else skips the source record.
      const bool found = ImportType != TImportType::itReplace && FindDestinationKey();
      if (found) {
        DestTable->Edit();
        CopyFields();
        DestTable->Post();
      } else if (ImportType != TImportType::itUpdate) {
        DestTable->Insert();
        CopyFields();
        DestTable->Post();
      }
      SourceTable->Next();
      // Counted after Next, so count is the number of source records handled; a stop here is
      // rolled back below.
      if (!Progress(++count, total)) throw EStopped();
    }
    if (started) {
      // Cleared before Commit, so a failing commit is not followed by a rollback in the handler
      // below.
      started = false;
      database->Commit();
    }
  } catch (const std::exception& failure) {
    // A failure while putting things back is kept, so the original failure is still reported
    // first.
    std::exception_ptr cleanupFailure;
    try {
      if (DestTable && DestTable->Active() && Pending(*DestTable)) DestTable->Cancel();
      if (started) {
        database->Rollback();
        DestTable->First();
      }
    } catch (...) {
      cleanupFailure = std::current_exception();
    }
    // A stop the handler asked for is no failure to report.
    const bool stopped = dynamic_cast<const EStopped*>(&failure) != nullptr;
    if (!stopped) {
      // Rethrows the original exception object with its own type.
      if (!OnImportError) throw;
      OnImportError(*this, failure);
    }
    // A destination that could not be put back must not pass for one that was.
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
  }
}

}  // namespace kavrin::support
