/*
 * Runs the common dialogs and message boxes through CurrentUi(), then settles what the answers
 * mean for the caller. Open and save names get the default extension when they have none. The
 * print and printer-setup dialogs load the process's printer choice into Choice before showing and
 * write it back only when accepted. The message helpers fill a TMessageRequest whose caption comes
 * from the message type.
 */
#include "classlib/widgets/dialogs.h"

#include <filesystem>

#include "classlib/widgets/application.h"
#include "platform/win_file.h"

namespace kavrin::classlib {

namespace fs = std::filesystem;

// Splits on every '|' and keeps empty pieces, then pairs them up. "Text|*.txt|All|*.*" gives two
// pairs. A leftover odd piece is paired with itself, so "Text|*.txt|*.c" also gives ("*.c","*.c").
// A lone piece with no bar, or an empty filter, gives no pairs.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using <= lets a trailing bar add an empty last piece, so "a|" pairs "a" with an empty pattern.
  while (start <= filter.size()) {
    const auto bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) out.emplace_back(parts[i], parts[i + 1]);
  if (parts.size() % 2 == 1 && !parts.back().empty() && parts.size() > 1) out.emplace_back(parts.back(), parts.back());
  return out;
}

// The extension test is std::filesystem's: "report" with "txt" becomes "report.txt" and
// "archive.tar" stays. A name such as ".profile" has no extension by that rule, so it becomes
// ".profile.txt".
std::string WithDefaultExt(const std::string& name, const std::string& defaultExt) {
  if (name.empty() || defaultExt.empty()) return name;
  const fs::path p(name);
  if (p.has_extension()) return name;
  return name + "." + defaultExt;
}

bool TOpenDialog::Execute() {
  if (!CurrentUi().ExecuteOpen(*this)) return false;
  for (auto& file : Files) {
    std::error_code ec;
    // Only names that do not exist get the extension, so an existing file without one is kept as
    // chosen. With the error_code overload a failed check counts as not existing instead of
    // throwing.
    if (!fs::exists(file, ec)) file = WithDefaultExt(file, DefaultExt);
  }
  FileName = Files.empty() ? std::string() : Files.front();
  return true;
}

bool TSaveDialog::Execute() {
  // The loop shows the dialog again after a No to the replace question.
  for (;;) {
    if (!CurrentUi().ExecuteSave(*this)) return false;
    // FileName is extended before Files is set, so both hold the same final name.
    FileName = WithDefaultExt(FileName, DefaultExt);
    Files = {FileName};
    // Found as opening finds it: a name that differs only in case names the same file.
    if (Options.Has(TOpenOption::ofOverwritePrompt) && platform::FileExists(FileName)) {
      TMessageRequest request;
      request.Type = TMsgDlgType::mtWarning;
      request.Text = FileName + " already exists.\nDo you want to replace it?";
      request.Caption = ShownTitle();
      request.Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
      // No goes back to the dialog, as the system dialog does.
      if (CurrentUi().MessageBox(request) != mrYes) continue;
    }
    return true;
  }
}

bool TPrintDialog::Execute() {
  // Choice is reloaded on each run, so anything left in it from before is overwritten by the
  // process's printer.
  Choice = PrinterChoice();
  if (!CurrentUi().ExecutePrint(*this)) return false;
  PrinterChoice() = Choice;
  PrintToFile = Choice.PrintToFile;
  return true;
}

bool TPrinterSetupDialog::Execute() {
  Choice = PrinterChoice();
  // The default print file name is filled in before showing and is kept with the rest only when
  // accepted.
  if (Choice.FileName.empty()) Choice.FileName = DefaultPrintFileName();
  if (!CurrentUi().ExecutePrinterSetup(*this)) return false;
  PrinterChoice() = Choice;
  return true;
}

bool SelectFolder(const std::string& title, std::string& directory) {
  // The request starts at the given folder; directory is left alone when nothing is chosen.
  TFolderRequest request{title, directory};
  if (!CurrentUi().SelectFolder(request)) return false;
  directory = request.Directory;
  return true;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  TMessageRequest request;
  request.Type = type;
  request.Text = text;
  request.Caption = MessageCaption(type);
  request.Buttons = buttons;
  request.HelpContext = helpContext;
  return CurrentUi().MessageBox(request);
}

void ShowMessage(const std::string& text) {
  TMessageRequest request;
  request.Type = TMsgDlgType::mtCustom;
  request.Text = text;
  request.Caption = MessageCaption(TMsgDlgType::mtCustom);
  request.Buttons = {TMsgDlgBtn::mbOK};
  CurrentUi().MessageBox(request);
}

}  // namespace kavrin::classlib
