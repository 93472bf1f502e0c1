// The Utilities menu's file commands: repair, empty, copy, rename and delete of data files that need not
// be open, each on a bare engine table object. What a command asks of the window that runs it (its file
// dialogs, boxes, status text, hourglass, busy flag and progress window) goes through TMaintenanceUi.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_file.h"

namespace kavrin::utility {

enum class TMaintenanceCommand { Repair, Empty, Copy, Rename, Delete };

class TMaintenanceUi {
 public:
  virtual ~TMaintenanceUi() = default;
  // The open dialog, several files allowed, at the working folder with no file name; the files chosen in
  // the dialog's order, none when it was cancelled.
  virtual std::vector<std::string> PickFiles(const std::string& title, bool readOnlyBoxShown) = 0;
  // The save dialog, at the working folder with no file name; nothing when it was cancelled. With
  // askBeforeReplacing a name that exists is confirmed first.
  virtual std::optional<std::string> PickTarget(const std::string& title, bool askBeforeReplacing) = 0;
  // A confirmation box with Yes and No: whether Yes was chosen.
  virtual bool Confirm(const std::string& text) = 0;
  // An information box with OK.
  virtual void Inform(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetHourglass(bool shown) = 0;
  // The main window's busy flag: while set, its menus and tool bar are off.
  virtual void SetBusy(bool busy) = 0;
  virtual void BeginProgress(const std::string& caption, const std::string& label) = 0;
  virtual void StepProgress(std::int32_t record, std::int32_t percent) = 0;
  virtual void EndProgress() = 0;
  // What the engine calls while a table's password is not known.
  virtual engine::TPasswordHandler PasswordHandler() = 0;
};

// A command refused before it touched any file (a copy onto the table itself, a rename onto a table that
// exists); the message says why.
class EMaintenanceRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* CopyOntoItselfMessage = "A data file cannot be copied onto itself.";
// "The data file " + target + " already exists."
std::string RenameTargetExistsMessage(const std::string& target);

// Runs the command from its file dialog to its last message. A failure of the engine, or a refusal,
// passes on as an exception once the file's clean-up has run and the engine object is freed: the files
// after the failing one are not handled and no success message is shown.
void RunMaintenanceCommand(TMaintenanceCommand command, TMaintenanceUi& ui);

}  // namespace kavrin::utility
