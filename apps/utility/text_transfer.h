// The Action menu's text import and export: the records of a browse window's table from or to a comma- or
// tab-separated file through the main window's text file component. What a command asks of the window
// (its dialogs, the transaction offer, boxes, progress window, status text, hourglass and busy flag) goes
// through TTextTransferUi.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "components/ascifile.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

// The import dialog's answer: the file, "Tab Delimited" rather than "Comma Delimited", the FoxPro box and
// the import option (0 replace all, 1 append new and update existing, 2 update existing).
struct TTextImportChoice {
  std::string FileName;
  bool TabDelimited = false;
  bool FoxPro = false;
  int Option = 0;
};

// The export dialog's answer; option 0 replaces the file's contents, 1 appends to them.
struct TTextExportChoice {
  std::string FileName;
  bool TabDelimited = false;
  bool FoxPro = false;
  int Option = 0;
};

class TTextTransferUi {
 public:
  virtual ~TTextTransferUi() = default;
  // The transaction offer before an import: a warning box with Yes and No; whether Yes was chosen.
  virtual bool OfferTransaction(const std::string& text) = 0;
  // The dialogs, shown modally; nothing when closed other than with their OK button.
  virtual std::optional<TTextImportChoice> AskImport() = 0;
  virtual std::optional<TTextExportChoice> AskExport() = 0;
  // An information box with OK.
  virtual void Inform(const std::string& text) = 0;
  // An error box with OK.
  virtual void ShowError(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetHourglass(bool shown) = 0;
  // The main window's busy flag: while set, its menus and tool bar are off.
  virtual void SetBusy(bool busy) = 0;
  // Shows the progress window with its caption and label and lets pending messages run.
  virtual void BeginProgress(const std::string& caption, const std::string& label) = 0;
  // The record label's text and the gauge's position; pending messages run.
  virtual void StepProgress(const std::string& record, int percent) = 0;
  virtual void EndProgress() = 0;
};

inline constexpr const char* TransactionOfferText =
    "It is recommended that before executing any import process that you start a transaction on the table so "
    "that if any errors occur you have the option of rolling back any changes.  Would you like to start a "
    "transaction on the table?";
inline constexpr const char* ImportConversionErrorText =
    "A data type conversion error was encountered while importing the ASCII file.  Please check your visible "
    "fields setup for the table and make sure that they correspond properly to the incoming data fields in the "
    "import file.";
inline constexpr const char* ExportConversionErrorText =
    "A data type conversion error was encountered while exporting the data to the ASCII file.";
inline constexpr const char* ImportingStatusText = " Importing...";
inline constexpr const char* ExportingStatusText = " Exporting...";
inline constexpr const char* ImportFileMissingText =
    "The specified ASCII import file does not exist, please re-enter the import file name.";

// "The table <name> cannot be locked. Other users may be have some records or the entire file locked."
std::string TableLockFailedMessage(const std::string& dataFileName);
std::string ImportProgressCaption(const std::string& dataFileName);
std::string ImportProgressLabel(const std::string& fileName);
std::string ExportProgressCaption(const std::string& dataFileName);
std::string ExportProgressLabel(const std::string& fileName);

// How an import ended, for its last box.
struct TImportOutcome {
  bool Errors = false;
  bool InTransaction = false;
  // Known to be as it was before the command: nothing was changed, or the component undid its run.
  bool TableUnchanged = false;
};
std::string ImportFinalMessage(const std::string& fileName, const TImportOutcome& outcome);
std::string ExportFinalMessage(const std::string& fileName, bool errors);
// The question before exporting onto an existing file, by the export option.
std::string ExportFileExistsQuestion(bool append);

// What the error boxes of a run show: the conversion texts for a conversion error, else the message.
std::string ImportErrorText(const std::exception& error);
std::string ExportErrorText(const std::exception& error);

// Whether the import dialog may close on this name: an existing file that is not a folder.
bool ImportFileExists(const std::string& fileName);
// Whether the export dialog asks before closing on this name.
bool ExportFileExists(const std::string& fileName);

// The dialogs' choices on the component; its other settings stay as they are.
void ApplyImportChoice(components::ascifile::TAsciiFile& file, const TTextImportChoice& choice);
void ApplyExportChoice(components::ascifile::TAsciiFile& file, const TTextExportChoice& choice);

// "&Import..." on the table, from the transaction offer to the last box. The component's events are the
// command's for the run and are put back afterwards. Failures of the run end in the boxes, never in an
// exception, except a transaction the offer could not start.
void RunTextImportCommand(dataset::TKAVRINTable& table, components::ascifile::TAsciiFile& file, TTextTransferUi& ui);
// "&Export..." on the table. A failure outside the per-record work (the file cannot be made or written)
// passes on as an exception once the progress window, the busy flag and the controls are back; no last
// box is shown then.
void RunTextExportCommand(dataset::TKAVRINTable& table, components::ascifile::TAsciiFile& file, TTextTransferUi& ui);

}  // namespace kavrin::utility
