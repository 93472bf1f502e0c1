#include "apps/utility/maintenance_commands.h"

#include <utility>

#include "platform/win_file.h"

namespace kavrin::utility {

namespace {

struct TCommandTexts {
  const char* Title;
  bool ReadOnlyBox;
  const char* Verb;  // as the success messages end
};

const TCommandTexts& TextsOf(TMaintenanceCommand command) {
  static const TCommandTexts repair{"Select data file(s) to repair", false, "repaired."};
  static const TCommandTexts empty{"Select data file(s) to empty", false, "emptied"};
  static const TCommandTexts copy{"Select data file(s) to copy", true, "copied"};
  static const TCommandTexts rename{"Select data file(s) to rename", false, "renamed"};
  static const TCommandTexts remove{"Select data file(s) to delete", false, "deleted"};
  switch (command) {
    case TMaintenanceCommand::Repair: return repair;
    case TMaintenanceCommand::Empty: return empty;
    case TMaintenanceCommand::Copy: return copy;
    case TMaintenanceCommand::Rename: return rename;
    case TMaintenanceCommand::Delete: break;
  }
  return remove;
}

// Runs its step when the scope ends, also by an exception; a clean-up step never replaces the failure
// that is passing.
template <class F>
class TFinally {
 public:
  explicit TFinally(F step) : step_(std::move(step)) {}
  ~TFinally() {
    try {
      step_();
    } catch (...) {
    }
  }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F step_;
};

// The session's password callback on the engine object for the length of one engine call.
class TPasswordScope {
 public:
  TPasswordScope(engine::TDataFile& table, TMaintenanceUi& ui) : table_(table) {
    table_.SetPasswordHandler(ui.PasswordHandler());
  }
  ~TPasswordScope() { table_.SetPasswordHandler(nullptr); }
  TPasswordScope(const TPasswordScope&) = delete;
  TPasswordScope& operator=(const TPasswordScope&) = delete;

 private:
  engine::TDataFile& table_;
};

// The hourglass and a status text for one file; both go when it is done, whatever happened.
class TFileStatus {
 public:
  TFileStatus(TMaintenanceUi& ui, const char* text) : ui_(ui) {
    ui_.SetHourglass(true);
    ui_.SetStatusText(text);
  }
  ~TFileStatus() {
    try {
      ui_.SetStatusText("");
    } catch (...) {
    }
    try {
      ui_.SetHourglass(false);
    } catch (...) {
    }
  }
  TFileStatus(const TFileStatus&) = delete;
  TFileStatus& operator=(const TFileStatus&) = delete;

 private:
  TMaintenanceUi& ui_;
};

void RepairFile(engine::TDataFile& table, const std::string& file, TMaintenanceUi& ui) {
  table.SetFileName(file);
  table.SetExclusive(true);
  ui.SetHourglass(true);
  TFinally restore([&ui] {
    TFinally last([&ui] {
      ui.SetStatusText("");
      ui.SetHourglass(false);
    });
    TFinally busy([&ui] { ui.SetBusy(false); });
    ui.EndProgress();
  });
  ui.SetStatusText(" Repairing...");
  ui.SetBusy(true);
  ui.BeginProgress("Repairing data file " + table.FileName(), "Repairing record #");
  TFinally events([&table] { table.OnRepairProgress = nullptr; });
  table.OnRepairProgress = [&ui](void*, std::int32_t record, std::int32_t percent) {
    ui.StepProgress(record, percent);
  };
  TPasswordScope password(table, ui);
  table.RepairTable();
}

void EmptyFile(engine::TDataFile& table, const std::string& file, TMaintenanceUi& ui) {
  table.SetFileName(file);
  table.SetExclusive(true);
  TPasswordScope password(table, ui);
  table.Open();
  TFileStatus status(ui, " Emptying...");
  try {
    table.EmptyTable();
  } catch (...) {
    // The emptying's own failure is the one to report; what the cursor could not write goes with it.
    try {
      table.Close();
    } catch (...) {
      table.CloseWithoutWriting();
    }
    throw;
  }
  try {
    table.Close();
  } catch (...) {
    table.CloseWithoutWriting();
    throw;
  }
}

void DeleteDataFile(engine::TDataFile& table, const std::string& file, TMaintenanceUi& ui) {
  table.SetFileName(file);
  TFileStatus status(ui, " Deleting...");
  TPasswordScope password(table, ui);
  table.DeleteTable();
}

// Rename or copy of one file; false when its save dialog was cancelled, which ends the command.
bool MoveOrCopyFile(engine::TDataFile& table, const std::string& file, bool copy, TMaintenanceUi& ui) {
  table.SetFileName(file);
  // A rename never replaces a table, so its dialog does not offer to.
  const std::optional<std::string> target =
      ui.PickTarget((copy ? "Select destination data file name for " : "Select new data file name for ") + file, copy);
  if (!target) return false;
  // Found as opening finds them: another spelling of the path, or a name differing only in case or in its
  // extension, reaches the same table.
  const std::string targetData = table.FixFileName(*target);
  if (copy && platform::SameFile(targetData, table.FileName())) throw EMaintenanceRefused(CopyOntoItselfMessage);
  if (!copy && platform::FileExists(targetData)) throw EMaintenanceRefused(RenameTargetExistsMessage(*target));
  TFileStatus status(ui, copy ? " Copying..." : " Renaming...");
  TPasswordScope password(table, ui);
  if (copy) {
    table.CopyTable(*target);
  } else {
    table.RenameTable(*target);
  }
  return true;
}

}  // namespace

std::string RenameTargetExistsMessage(const std::string& target) {
  return "The data file " + target + " already exists.";
}

void RunMaintenanceCommand(TMaintenanceCommand command, TMaintenanceUi& ui) {
  const TCommandTexts& texts = TextsOf(command);
  const std::vector<std::string> files = ui.PickFiles(texts.Title, texts.ReadOnlyBox);
  if (files.empty()) return;
  const bool one = files.size() == 1;
  if (command == TMaintenanceCommand::Empty || command == TMaintenanceCommand::Delete) {
    const std::string verb = command == TMaintenanceCommand::Empty ? "empty" : "delete";
    const std::string what = one ? "the data file " + files.front() : std::string("the selected data files");
    if (!ui.Confirm("Are you sure you want to " + verb + " " + what + ", all data will be lost ?")) return;
  }
  {
    // One engine object for the run, freed before any message, also when a file fails.
    engine::TDataFile table;
    for (const std::string& file : files) {
      switch (command) {
        case TMaintenanceCommand::Repair: RepairFile(table, file, ui); break;
        case TMaintenanceCommand::Empty: EmptyFile(table, file, ui); break;
        case TMaintenanceCommand::Delete: DeleteDataFile(table, file, ui); break;
        case TMaintenanceCommand::Copy:
        case TMaintenanceCommand::Rename:
          if (!MoveOrCopyFile(table, file, command == TMaintenanceCommand::Copy, ui)) return;
          break;
      }
    }
  }
  ui.Inform((one ? "The data file " + files.front() + " was" : std::string("The selected data files were")) +
            " successfully " + texts.Verb);
}

}  // namespace kavrin::utility
