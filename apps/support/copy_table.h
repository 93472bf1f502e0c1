// TCopyTable (unit CopyTbl): copies the records of one table component into another, replacing the
// destination's records, or updating and appending them by the destination's active key.
//
// Fields pair by name: every visible field of the source needs a field of that name in the destination,
// which is checked before anything changes. The copy runs in one transaction of the destination's
// database (unless one is already open there, which the caller then ends): a failure, or a stop asked
// for by the progress handler, rolls it back, so the destination ends either complete or as it was.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "classlib/data/component.h"

namespace kavrin::dataset {
class TTable;
}

namespace kavrin::support {

enum class TImportType { itReplace, itAppendUpdate, itUpdate };
enum class TExportType { etReplace, etAppend };

using TProgressEvent = std::function<void(classlib::TComponent& sender, std::uint16_t percentDone,
                                          std::int32_t currentRecord, std::int32_t totalRecords, bool& abortProcess)>;
using TErrorEvent = std::function<void(classlib::TComponent& sender, const std::exception& error)>;

// The texts of the copy's own refusals.
inline constexpr const char* CopyTablesMissing = "The source and the destination table must both be set";
inline constexpr const char* CopyTableOntoItself = "A table cannot be copied onto itself";
// "The destination has no field '%s'", for the source's visible field.
std::string MissingDestinationFieldText(const std::string& fieldName);

class TCopyTable : public classlib::TComponent {
 public:
  explicit TCopyTable(classlib::TComponent* owner = nullptr) : TComponent(owner) {}

  TImportType ImportType = TImportType::itReplace;
  // Kept for the form that sets it; no operation reads it.
  TExportType ExportType = TExportType::etReplace;
  dataset::TTable* SourceTable = nullptr;
  dataset::TTable* DestTable = nullptr;

  // After each record emptied and each record copied.
  TProgressEvent OnImportProgress;
  // The failure that ended the copy; it is not raised further. Without a handler it is raised.
  TErrorEvent OnImportError;
  // Never fired.
  TProgressEvent OnExportProgress;
  TErrorEvent OnExportError;

  // Opens the destination, runs CopyRecords with its controls disabled, and closes it again. The source
  // must be open.
  void Import();
  // The record loop on the open tables.
  void CopyRecords();

 private:
  void CheckFields();
  void Empty();
  // False when the progress handler asked to stop.
  bool Progress(std::int32_t done, std::int32_t total);
  void CopyFields();
  bool FindDestinationKey();
};

}  // namespace kavrin::support
