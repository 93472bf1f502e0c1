/*
 * Builds printer choices, finds the documents folder used for default print files, and holds one
 * process-wide choice.
 */
#include "classlib/widgets/printer_choice.h"

#include <QPrinterInfo>
#include <cstdlib>
#include <utility>

namespace kavrin::classlib {

// A queue choice prints to no file and names none.
TPrinterChoice PrinterQueue(std::string queue) { return TPrinterChoice{std::move(queue), false, {}}; }

TPrinterChoice PrintFile(std::string fileName) {
  TPrinterChoice choice;
  choice.PrintToFile = true;
  choice.FileName = std::move(fileName);
  return choice;
}

std::string DocumentsFolder() {
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  const char* home = std::getenv("HOME");
  // A variable set to an empty value counts as unset.
  std::string dir = docs && *docs ? docs : home && *home ? home : ".";
  // Drops one trailing slash but keeps a lone "/": "/home/u/" becomes "/home/u".
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string DefaultPrintFileName() { return DocumentsFolder() + "/rptworks.prn"; }

TPrinterChoice& PrinterChoice() {
  // Set on the first call from the system default name, which is empty when there is no default
  // printer.
  static TPrinterChoice choice = PrinterQueue(QPrinterInfo::defaultPrinterName().toStdString());
  return choice;
}

}  // namespace kavrin::classlib
