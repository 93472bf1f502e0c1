#include "apps/support/incident_import.h"

#include <filesystem>

#include "apps/support/incident_table.h"
#include "classlib/data/data_set.h"
#include "dataset/table.h"
#include "platform/win_file.h"

namespace kavrin::support {

namespace fs = std::filesystem;

std::string ImportProgressText(const std::string& path) { return "Importing new incident data from " + path; }

std::string ImportFailedText(const std::string& path, const std::string& reason) {
  return "The incidents could not be imported from " + path + ": " + reason +
         ". Your local incidents were left as they were.";
}

std::string ImportNotRestoredText(const std::string& reason) {
  return "Your local incidents could not be put back as they were: " + reason;
}

bool IsIncidentTableFile(const std::string& path, const std::string& dataDirectory) {
  return platform::SameFile(path, IncidentTablePath(dataDirectory));
}

TIncidentImport::TIncidentImport(TImportUi& ui, dataset::TTable& incidentTable, std::function<void()> reopen)
    : ui_(ui),
      incidentTable_(incidentTable),
      reopen_(std::move(reopen)),
      importTable_(std::make_unique<dataset::TTable>()) {
  importTable_->SetExclusive(true);
  // The given table is only read: not even its header is written back.
  importTable_->SetReadOnly(true);
  copyTable_.ImportType = TImportType::itReplace;
  copyTable_.SourceTable = importTable_.get();
  copyTable_.DestTable = &incidentTable_;
  copyTable_.OnImportProgress = [this](classlib::TComponent&, std::uint16_t, std::int32_t current, std::int32_t,
                                       bool&) { CopyTableImportProgress(current); };
  copyTable_.OnImportError = [this](classlib::TComponent&, const std::exception& e) {
    errorShown_ = true;
    ui_.ShowError(ImportFailedText(path_, e.what()));
  };
}

TIncidentImport::~TIncidentImport() = default;

void TIncidentImport::Run(const std::string& dataDirectory) {
  if (!ui_.ConfirmImport(ImportQuestion)) return;
  std::string path;
  if (!ui_.AskImportFile(path)) return;
  ImportFrom(path, dataDirectory);
}

void TIncidentImport::CopyTableImportProgress(std::int32_t currentRecord) { ui_.SetProgressRecord(currentRecord); }

void TIncidentImport::ImportFrom(const std::string& path, const std::string& dataDirectory) {
  // Before anything closes: the table would be emptied and then copied from itself.
  if (IsIncidentTableFile(path, dataDirectory)) {
    ui_.ShowError(ImportOwnTableText);
    return;
  }
  path_ = path;
  errorShown_ = false;
  incidentTable_.Close();
  // The guards and the defaults of a new incident belong to the user's edits, not to the copy: the user
  // agreed to lose every local incident, submitted ones too, and each record arrives as it was given.
  // So does the write-through after each post and delete: the copy is one transaction, and closing the
  // table at its end writes it whole.
  classlib::TDataSet::TDataSetNotifyEvent beforeInsert = std::move(incidentTable_.BeforeInsert),
                                          onNewRecord = std::move(incidentTable_.OnNewRecord),
                                          beforeEdit = std::move(incidentTable_.BeforeEdit),
                                          beforeDelete = std::move(incidentTable_.BeforeDelete),
                                          afterPost = std::move(incidentTable_.AfterPost),
                                          afterDelete = std::move(incidentTable_.AfterDelete);
  incidentTable_.BeforeInsert = nullptr;
  incidentTable_.OnNewRecord = nullptr;
  incidentTable_.BeforeEdit = nullptr;
  incidentTable_.BeforeDelete = nullptr;
  incidentTable_.AfterPost = nullptr;
  incidentTable_.AfterDelete = nullptr;
  struct TReopen {
    TIncidentImport& self;
    classlib::TDataSet::TDataSetNotifyEvent& beforeInsert;
    classlib::TDataSet::TDataSetNotifyEvent& onNewRecord;
    classlib::TDataSet::TDataSetNotifyEvent& beforeEdit;
    classlib::TDataSet::TDataSetNotifyEvent& beforeDelete;
    classlib::TDataSet::TDataSetNotifyEvent& afterPost;
    classlib::TDataSet::TDataSetNotifyEvent& afterDelete;
    ~TReopen() {
      self.incidentTable_.BeforeInsert = std::move(beforeInsert);
      self.incidentTable_.OnNewRecord = std::move(onNewRecord);
      self.incidentTable_.BeforeEdit = std::move(beforeEdit);
      self.incidentTable_.BeforeDelete = std::move(beforeDelete);
      self.incidentTable_.AfterPost = std::move(afterPost);
      self.incidentTable_.AfterDelete = std::move(afterDelete);
      try {
        self.importTable_->Close();
      } catch (...) {
      }
      try {
        if (self.reopen_) self.reopen_();
      } catch (const std::exception& e) {
        self.ui_.ShowError(e.what());
      }
    }
  } reopen{*this, beforeInsert, onNewRecord, beforeEdit, beforeDelete, afterPost, afterDelete};

  const fs::path chosen(path);
  importTable_->Close();
  importTable_->SetDatabaseName(chosen.has_parent_path() ? chosen.parent_path().string() : std::string("."));
  importTable_->SetTableName(chosen.filename().string());
  try {
    importTable_->Open();
  } catch (const std::exception& e) {
    // Nothing was deleted yet: the user is told so, as for a failure during the copy.
    ui_.ShowError(ImportFailedText(path, e.what()));
    return;
  }
  ui_.ShowProgress(ImportProgressText(path));
  struct THide {
    TImportUi& ui;
    ~THide() { ui.HideProgress(); }
  } hide{ui_};
  try {
    copyTable_.Import();
  } catch (const std::exception& e) {
    // After the copy's own failure was told, this is the rollback's: the table is not as it was.
    ui_.ShowError(errorShown_ ? ImportNotRestoredText(e.what()) : ImportFailedText(path, e.what()));
  }
}

}  // namespace kavrin::support
