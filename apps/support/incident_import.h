// The Import command: after the user agrees and picks a data file, the local incidents are replaced by
// the records of that table through the table copier, with the incident table closed meanwhile and
// reopened however the import ends. Either every record arrives or the local table stays as it was,
// and a failure is told in an error box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/support/copy_table.h"

namespace kavrin::dataset {
class TTable;
}

namespace kavrin::support {

inline constexpr const char* ImportQuestion =
    "This procedure will erase of all the existing incidents in your local database. If you have incident "
    "reports that you have added but have not submitted via e-mail yet, you should not run this process. Do "
    "you wish to continue?";
inline constexpr const char* ImportDialogTitle = "Select data file to import";
inline constexpr const char* ImportDialogFilter = "KAVRIN Data Files (*.DAT)|*.DAT";
inline constexpr const char* ImportDefaultExt = "DAT";
inline constexpr const char* ImportOwnTableText =
    "The chosen file is the incident table itself. Choose the incident table you were given to import.";

// "Importing new incident data from " and the path.
std::string ImportProgressText(const std::string& path);
// The box after a failed import: where from, why, and that nothing changed.
std::string ImportFailedText(const std::string& path, const std::string& reason);
// The box when the table could not be put back after a failure.
std::string ImportNotRestoredText(const std::string& reason);
// Whether path names the table file in the data directory, as the engine would open it (a link to it, or
// the same name in another case).
bool IsIncidentTableFile(const std::string& path, const std::string& dataDirectory);

// What the command asks of its window.
class TImportUi {
 public:
  virtual ~TImportUi() = default;
  // The warning with Yes and No; true for Yes.
  virtual bool ConfirmImport(const std::string& question) = 0;
  // The open dialog; false when cancelled, else path holds the chosen file.
  virtual bool AskImportFile(std::string& path) = 0;
  // The modeless progress window with its operation text, the count of the records handled, and its end.
  virtual void ShowProgress(const std::string& operation) = 0;
  virtual void SetProgressRecord(std::int32_t record) = 0;
  virtual void HideProgress() = 0;
  virtual void ShowError(const std::string& text) = 0;
};

class TIncidentImport {
 public:
  // reopen opens the incident table again (and may raise).
  TIncidentImport(TImportUi& ui, dataset::TTable& incidentTable, std::function<void()> reopen);
  ~TIncidentImport();
  TIncidentImport(const TIncidentImport&) = delete;
  TIncidentImport& operator=(const TIncidentImport&) = delete;

  // The table read, exclusive, opened on the chosen file.
  dataset::TTable& ImportTable() { return *importTable_; }
  TCopyTable& CopyTable() { return copyTable_; }

  // The whole command, from the question on.
  void Run(const std::string& dataDirectory);
  // The import of one file, once the user agreed and chose it.
  void ImportFrom(const std::string& path, const std::string& dataDirectory);

 private:
  void CopyTableImportProgress(std::int32_t currentRecord);

  TImportUi& ui_;
  dataset::TTable& incidentTable_;
  std::function<void()> reopen_;
  std::unique_ptr<dataset::TTable> importTable_;
  TCopyTable copyTable_;
  std::string path_;
  bool errorShown_ = false;
};

}  // namespace kavrin::support
