/*
 * Runs the text import and export commands on a table through the text-file component, keeping all
 * window work behind TTextTransferUi. Each run stacks scope guards in a fixed order (progress
 * window and busy flag, then disabled controls, then bound events, then hourglass and status), so
 * they unwind in reverse even when the component throws. Import may take a write lock first and
 * release it afterwards, gathers what happened into a TImportOutcome and reports one final box
 * built from it. The small text builders and file checks serve the commands and the dialogs.
 */
#include "apps/utility/text_transfer.h"

#include <filesystem>
#include <string>
#include <utility>

#include "classlib/data/session.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "runtime/abort.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

namespace {

using components::ascifile::TAsciiFile;
using components::ascifile::TErrorEvent;
using components::ascifile::TExportProgressEvent;
using components::ascifile::TExportType;
using components::ascifile::TFileType;
using components::ascifile::TImportProgressEvent;
using components::ascifile::TImportType;

// Prefers the open cursor's file name; with no cursor it falls back to the table's name.
std::string DataFileName(dataset::TKAVRINTable& table) {
  engine::TDataFile* cursor = table.Handle();
  return cursor ? cursor->FileName() : table.TableName();
}

// No cursor counts as no transaction.
bool InTransaction(dataset::TKAVRINTable& table) {
  engine::TDataFile* cursor = table.Handle();
  return cursor && cursor->InTransaction();
}

// A failed lock, as opposed to any other failure of the lock call.
bool IsLockConflict(const std::exception& error) {
  // Anything that is not an engine error, a conversion error for instance, is never a lock
  // conflict.
  const auto* engineError = dynamic_cast<const engine::EDBEngineError*>(&error);
  if (!engineError) return false;
  const auto code = engineError->Code();
  return code == engine::ec::TableLocked || code == engine::ec::RecordLocked || code == engine::ec::GeneralLockFailure;
}

// The silent exception: the user already answered (a locked record not tried again), so no box.
bool IsAbort(const std::exception& error) { return dynamic_cast<const runtime::EAbort*>(&error) != nullptr; }

bool IsConversionError(const std::exception& error) {
  return dynamic_cast<const runtime::EConvertError*>(&error) != nullptr;
}

// The component's four events are the command's for one run; whatever was bound before comes back.
class TBoundEvents {
 public:
  // Copies the four current handlers aside; the command then overwrites the component's event
  // fields.
  explicit TBoundEvents(TAsciiFile& file)
      : file_(file),
        importProgress_(file.OnImportProgress),
        importError_(file.OnImportError),
        exportProgress_(file.OnExportProgress),
        exportError_(file.OnExportError) {}
  // Moved back in the destructor, so the earlier handlers return on every exit from the run's
  // scope, exceptions included.
  ~TBoundEvents() {
    file_.OnImportProgress = std::move(importProgress_);
    file_.OnImportError = std::move(importError_);
    file_.OnExportProgress = std::move(exportProgress_);
    file_.OnExportError = std::move(exportError_);
  }
  TBoundEvents(const TBoundEvents&) = delete;
  TBoundEvents& operator=(const TBoundEvents&) = delete;

 private:
  TAsciiFile& file_;
  TImportProgressEvent importProgress_;
  TErrorEvent importError_;
  TExportProgressEvent exportProgress_;
  TErrorEvent exportError_;
};

// The table's data-aware controls stay still while the run moves its cursor.
class TControlsDisabled {
 public:
  // Every DisableControls here is matched by exactly one EnableControls at scope end.
  explicit TControlsDisabled(dataset::TKAVRINTable& table) : table_(table) { table_.DisableControls(); }
  ~TControlsDisabled() { table_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  dataset::TKAVRINTable& table_;
};

// The hourglass and the status text for the run itself.
class TRunShown {
 public:
  TRunShown(TTextTransferUi& ui, const char* status) : ui_(ui) {
    ui_.SetHourglass(true);
    ui_.SetStatusText(status);
  }
  // Clears in the reverse of the order set.
  ~TRunShown() {
    ui_.SetStatusText("");
    ui_.SetHourglass(false);
  }
  TRunShown(const TRunShown&) = delete;
  TRunShown& operator=(const TRunShown&) = delete;

 private:
  TTextTransferUi& ui_;
};

// The progress window and the busy flag from the start of the work to its end.
class TBusyProgress {
 public:
  // Busy is set before the window is shown. If BeginProgress throws, the destructor will not run
  // for a half-built object, so End is called here to clear the busy flag before rethrowing.
  TBusyProgress(TTextTransferUi& ui, const std::string& caption, const std::string& label) : ui_(ui) {
    ui_.SetBusy(true);
    try {
      ui_.BeginProgress(caption, label);
    } catch (...) {
      End();
      throw;
    }
  }
  ~TBusyProgress() { End(); }
  TBusyProgress(const TBusyProgress&) = delete;
  TBusyProgress& operator=(const TBusyProgress&) = delete;

 private:
  // EndProgress runs even when BeginProgress failed partway, then the busy flag is cleared.
  void End() {
    ui_.EndProgress();
    ui_.SetBusy(false);
  }
  TTextTransferUi& ui_;
};

}  // namespace

std::string TableLockFailedMessage(const std::string& dataFileName) {
  return "The table " + dataFileName +
         " cannot be locked. Other users may be have some records or the entire file locked.";
}

std::string ImportProgressCaption(const std::string& dataFileName) {
  return "Importing into data file " + dataFileName;
}

std::string ImportProgressLabel(const std::string& fileName) { return "Importing ASCII file " + fileName; }

std::string ExportProgressCaption(const std::string& dataFileName) {
  return "Exporting from data file " + dataFileName;
}

std::string ExportProgressLabel(const std::string& fileName) {
  return "Exporting data to ASCII file " + fileName + " record # ";
}

// Chosen by Errors first, then InTransaction, then TableUnchanged; e.g. errors with no transaction
// and TableUnchanged set give the "left as it was" text, while a clean run inside a transaction
// adds the commit reminder.
std::string ImportFinalMessage(const std::string& fileName, const TImportOutcome& outcome) {
  if (outcome.Errors) {
    const std::string errors = "Errors were encountered while importing the ASCII file " + fileName + ".";
    if (outcome.InTransaction) return errors + " You may rollback any changes to the table at this time.";
    // Nothing to correct by hand when the run changed nothing or was undone.
    if (outcome.TableUnchanged) return errors + " The table was left as it was.";
    return errors +
           " Unfortunately there was no transaction in progress so any errors must be manually corrected at this "
           "time.";
  }
  const std::string done = "The ASCII file " + fileName + " was successfully imported.";
  if (outcome.InTransaction) {
    return done +
           " After reviewing the data for proper content please be sure to commit the current transaction in order "
           "to save your changes.";
  }
  return done;
}

std::string ExportFinalMessage(const std::string& fileName, bool errors) {
  if (errors) return "Errors were encountered while exporting the data to the ASCII file " + fileName + ".";
  return "The data was successfully exported to the ASCII file " + fileName + ".";
}

std::string ExportFileExistsQuestion(bool append) {
  if (append) {
    return "The specified ASCII export file already exists and any new data will be appended to the file.  Do you "
           "wish to contine with the export?";
  }
  return "The specified ASCII export file already exists and any new data will overwrite the existing data present "
         "in the file.  Do you wish to contine with the export?";
}

std::string ImportErrorText(const std::exception& error) {
  // A conversion error shows the fixed text instead of its own message; any other error shows
  // what().
  return IsConversionError(error) ? ImportConversionErrorText : error.what();
}

std::string ExportErrorText(const std::exception& error) {
  return IsConversionError(error) ? ExportConversionErrorText : error.what();
}

bool ImportFileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code error;
  const auto status = std::filesystem::status(fileName, error);
  // A status error, such as a path that cannot be read, counts as not existing, and a folder is
  // refused.
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool ExportFileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code error;
  // Unlike the import check, a folder counts as existing here, and a status error counts as not
  // existing.
  return std::filesystem::exists(fileName, error);
}

void ApplyImportChoice(TAsciiFile& file, const TTextImportChoice& choice) {
  // Indexed by the dialog's option 0 to 2, in radio group order.
  static constexpr TImportType kTypes[] = {TImportType::itReplace, TImportType::itAppendUpdate, TImportType::itUpdate};
  file.SetFileType(choice.TabDelimited ? TFileType::ftTab : TFileType::ftCSV);
  file.SetFoxproFormat(choice.FoxPro);
  file.SetFileName(choice.FileName);
  // A radio group without a choice falls back to the first item, as the dialog shows it.
  file.SetImportType(choice.Option >= 0 && choice.Option < 3 ? kTypes[choice.Option] : TImportType::itReplace);
}

void ApplyExportChoice(TAsciiFile& file, const TTextExportChoice& choice) {
  file.SetFileType(choice.TabDelimited ? TFileType::ftTab : TFileType::ftCSV);
  file.SetFoxproFormat(choice.FoxPro);
  file.SetFileName(choice.FileName);
  // Any option other than 1, including -1, replaces.
  file.SetExportType(choice.Option == 1 ? TExportType::etAppend : TExportType::etReplace);
}

void RunTextImportCommand(dataset::TKAVRINTable& table, TAsciiFile& file, TTextTransferUi& ui) {
  // The offer comes before the dialog, so cancelling the dialog still leaves a transaction the
  // offer started open.
  if (!InTransaction(table) && ui.OfferTransaction(TransactionOfferText)) {
    table.Database()->StartTransaction();
  }
  const std::optional<TTextImportChoice> choice = ui.AskImport();
  if (!choice) return;

  TImportOutcome outcome;
  const std::string dataFileName = DataFileName(table);
  // Inside a transaction the engine takes no table lock (its records stay locked until the end instead); a
  // lock the user took with "Lock Entire File" is theirs, and stays.
  const bool lockHere = !InTransaction(table) && !table.TableLocked();
  bool locked = false;
  // A lock that fails ends the command without a run: nothing was touched, so TableUnchanged is
  // set, and a lock conflict gets the explanatory box instead of the raw message.
  if (lockHere) {
    try {
      table.LockTable(dataset::TTable::TLockType::ltWriteLock);
      locked = true;
    } catch (const std::exception& error) {
      outcome.Errors = true;
      outcome.TableUnchanged = true;
      if (IsLockConflict(error)) {
        ui.Inform(TableLockFailedMessage(dataFileName));
      } else {
        ui.ShowError(error.what());
      }
    }
  }
  // The run happens when no lock was needed or the lock was taken.
  if (!lockHere || locked) {
    bool runFailed = false;
    std::string failure;
    try {
      // Guard order matters: the progress window and busy flag come up first and go last, after
      // the controls and events are back.
      TBusyProgress progress(ui, ImportProgressCaption(dataFileName), ImportProgressLabel(choice->FileName));
      TControlsDisabled still(table);
      TBoundEvents bound(file);
      // Only the percent reaches the window; the record label stays empty on import.
      file.OnImportProgress = [&ui](classlib::TComponent&, std::uint16_t percent, std::int32_t, std::int32_t, bool&) {
        ui.StepProgress("", percent);
      };
      // Each record error is reported as it happens; an EAbort means the user already answered, so
      // only the flags are set.
      file.OnImportError = [&](classlib::TComponent&, const std::exception& error) {
        runFailed = true;
        outcome.Errors = true;
        if (!IsAbort(error)) ui.ShowError(ImportErrorText(error));
      };
      ApplyImportChoice(file, *choice);
      file.SetTable(&table);
      // Without a transaction of the caller's, a replace runs in one of the component's own and is undone
      // when it fails.
      classlib::TDatabase* database = table.Database();
      // Taken after ApplyImportChoice, so the import type is the one just set, and before
      // ImportFile, while the database still shows whether the caller had a transaction open.
      const bool undoneOnFailure =
          file.ImportType() == TImportType::itReplace && database && !database->InTransaction();
      try {
        TRunShown shown(ui, ImportingStatusText);
        file.ImportFile();
        // A reported failure of a replace run in the component's own transaction means the run was
        // undone.
        if (runFailed && undoneOnFailure) outcome.TableUnchanged = true;
      } catch (const std::exception& error) {
        // Raised before the run began (the file cannot be opened) it changed nothing; raised after a
        // failure the run could not be undone.
        outcome.Errors = true;
        outcome.TableUnchanged = !runFailed;
        failure = error.what();
      }
    } catch (const std::exception& error) {
      // Failures of the guards or setup, before ImportFile, land here; TableUnchanged is left as
      // it was.
      outcome.Errors = true;
      failure = error.what();
    }
    // Unlocked only if this command locked it, after the guards have unwound. An unlock failure is
    // kept only when nothing failed earlier, so at most one error box follows.
    if (locked) {
      try {
        table.UnlockTable(dataset::TTable::TLockType::ltWriteLock);
      } catch (const std::exception& error) {
        outcome.Errors = true;
        if (failure.empty()) failure = error.what();
      }
    }
    if (!failure.empty()) ui.ShowError(failure);
  }
  // Read after the run, so the final text reflects the transaction state at the end, including one
  // the offer started.
  outcome.InTransaction = InTransaction(table);
  ui.Inform(ImportFinalMessage(choice->FileName, outcome));
}

void RunTextExportCommand(dataset::TKAVRINTable& table, TAsciiFile& file, TTextTransferUi& ui) {
  const std::optional<TTextExportChoice> choice = ui.AskExport();
  if (!choice) return;
  // Export has no lock or transaction step. The guards live in this block so the progress window,
  // busy flag and controls are back before the final box.
  bool errors = false;
  {
    TBusyProgress progress(ui, ExportProgressCaption(DataFileName(table)), ExportProgressLabel(choice->FileName));
    TControlsDisabled still(table);
    TBoundEvents bound(file);
    file.OnExportProgress = [&ui](classlib::TComponent&, std::uint16_t percent, std::int32_t record, std::int32_t,
                                  bool&) { ui.StepProgress(std::to_string(record), percent); };
    file.OnExportError = [&](classlib::TComponent&, const std::exception& error) {
      errors = true;
      if (!IsAbort(error)) ui.ShowError(ExportErrorText(error));
    };
    ApplyExportChoice(file, *choice);
    file.SetTable(&table);
    TRunShown shown(ui, ExportingStatusText);
    file.ExportFile();
  }
  ui.Inform(ExportFinalMessage(choice->FileName, errors));
}

}  // namespace kavrin::utility
