/*
 * Runs the class library's dialogs with Qt widgets: message boxes, modal forms, open and save,
 * print, printer setup and folder selection. Each method fills a Qt dialog from its request, runs
 * it modally over the active window, and writes the user's answers back into the request only on
 * acceptance. The two file dialogs share setup through PrepareFileDialog and read-back through
 * TakeFiles. The print dialogs convert between TPrinterChoice and QPrinter with ShowChoice and
 * TakeChoice.
 */
#include "classlib/widgets/qt_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <cctype>
#include <map>

#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/form.h"

namespace kavrin::classlib {

namespace {

// Null when no window is active, and the dialog is then top-level.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// Each description/patterns pair becomes one "Description (patterns)" entry in the form
// QFileDialog parses.
QStringList NameFilters(const std::string& filter) {
  QStringList out;
  for (const auto& [description, patterns] : ParseFilter(filter)) {
    out << QString::fromStdString(description + " (" + CaseInsensitiveNameFilter(patterns) + ")");
  }
  return out;
}

// Uses Qt's own widget dialog, whose layout ExecuteOpen extends with a check box.
void PrepareFileDialog(QFileDialog& fd, const TOpenDialog& dialog) {
  fd.setOption(QFileDialog::DontUseNativeDialog, true);
  fd.setWindowTitle(QString::fromStdString(dialog.ShownTitle()));
  if (!dialog.InitialDir.empty()) fd.setDirectory(QString::fromStdString(dialog.InitialDir));
  const QStringList filters = NameFilters(dialog.Filter);
  if (!filters.isEmpty()) {
    fd.setNameFilters(filters);
    // FilterIndex counts from 1. Zero or out-of-range values leave Qt's default, the first filter.
    const int index = dialog.FilterIndex - 1;
    if (index >= 0 && index < filters.size()) fd.selectNameFilter(filters[index]);
  }
  if (!dialog.DefaultExt.empty()) fd.setDefaultSuffix(QString::fromStdString(dialog.DefaultExt));
  if (!dialog.FileName.empty()) fd.selectFile(QString::fromStdString(dialog.FileName));
}

// FileName becomes the first selected file, or empty. FilterIndex changes only when the chosen
// filter is found.
void TakeFiles(QFileDialog& fd, TOpenDialog& dialog) {
  dialog.Files.clear();
  for (const QString& f : fd.selectedFiles()) dialog.Files.push_back(f.toStdString());
  dialog.FileName = dialog.Files.empty() ? std::string() : dialog.Files.front();
  const QStringList filters = fd.nameFilters();
  const int index = static_cast<int>(filters.indexOf(fd.selectedNameFilter()));
  if (index >= 0) dialog.FilterIndex = index + 1;
}

}  // namespace

// Semicolons become spaces, Qt's separator, and each letter matches either case: "*.txt;*.Doc"
// becomes "*.[tT][xX][tT] *.[dD][oO][cC]".
std::string CaseInsensitiveNameFilter(const std::string& patterns) {
  std::string out;
  for (char c : patterns) {
    if (c == ';') {
      out += ' ';
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      out += '[';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

TModalResult QtUi::MessageBox(const TMessageRequest& request) {
  QMessageBox box(DialogParent());
  switch (request.Type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: box.setIcon(QMessageBox::NoIcon); break;
  }
  // An empty caption falls back to the standard caption for the message type.
  box.setWindowTitle(QString::fromStdString(request.Caption.empty() ? MessageCaption(request.Type) : request.Caption));
  box.setText(QString::fromStdString(request.Text));
  struct Choice {
    TMsgDlgBtn Button;
    const char* Caption;
    QMessageBox::ButtonRole Role;
  };
  // The table order fixes the button order, and the first button present becomes the default.
  static const Choice choices[] = {
      {TMsgDlgBtn::mbYes, "&Yes", QMessageBox::YesRole},
      {TMsgDlgBtn::mbNo, "&No", QMessageBox::NoRole},
      {TMsgDlgBtn::mbOK, "OK", QMessageBox::AcceptRole},
      {TMsgDlgBtn::mbCancel, "Cancel", QMessageBox::RejectRole},
      {TMsgDlgBtn::mbAbort, "&Abort", QMessageBox::RejectRole},
      {TMsgDlgBtn::mbRetry, "&Retry", QMessageBox::AcceptRole},
      {TMsgDlgBtn::mbIgnore, "&Ignore", QMessageBox::AcceptRole},
      {TMsgDlgBtn::mbAll, "&All", QMessageBox::YesRole},
      {TMsgDlgBtn::mbHelp, "&Help", QMessageBox::HelpRole},
  };
  std::map<QAbstractButton*, TModalResult> results;
  QPushButton* first = nullptr;
  QPushButton* escape = nullptr;
  for (const auto& c : choices) {
    if (!request.Buttons.Has(c.Button)) continue;
    QPushButton* b = box.addButton(c.Caption, c.Role);
    results[b] = ButtonResult(c.Button);
    if (!first) first = b;
    // Escape maps to Cancel when present, else to the first No. Yes|No|Cancel escapes to Cancel;
    // Yes|No escapes to No.
    if (c.Button == TMsgDlgBtn::mbCancel || (!escape && c.Button == TMsgDlgBtn::mbNo)) escape = b;
  }
  // An empty button set still gets a lone OK.
  if (results.empty()) {
    QPushButton* b = box.addButton("OK", QMessageBox::AcceptRole);
    results[b] = mrOk;
    first = b;
  }
  box.setDefaultButton(first);
  if (escape) box.setEscapeButton(escape);
  box.exec();
  auto it = results.find(box.clickedButton());
  // Closing without a listed button, where clickedButton is null or unknown, gives mrCancel.
  return it == results.end() ? mrCancel : it->second;
}

// The three steps must run in this order; EndModal's result is the form's modal result.
TModalResult QtUi::ShowModal(TForm& form) {
  form.BeginModal();
  form.RunModalLoop();
  return form.EndModal();
}

bool QtUi::ExecuteOpen(TOpenDialog& dialog) {
  QFileDialog fd(DialogParent());
  PrepareFileDialog(fd, dialog);
  fd.setAcceptMode(QFileDialog::AcceptOpen);
  // Multi-select wins over must-exist. With neither option, any name is accepted, even one that
  // does not exist.
  if (dialog.Options.Has(TOpenOption::ofAllowMultiSelect)) {
    fd.setFileMode(QFileDialog::ExistingFiles);
  } else if (dialog.Options.Has(TOpenOption::ofFileMustExist)) {
    fd.setFileMode(QFileDialog::ExistingFile);
  } else {
    fd.setFileMode(QFileDialog::AnyFile);
  }
  QCheckBox* readOnly = nullptr;
  // Unless hidden, the box starts from ofReadOnly. It is placed on a new full-width row only when
  // the layout is a grid.
  if (!dialog.Options.Has(TOpenOption::ofHideReadOnly)) {
    readOnly = new QCheckBox("Open as &read-only", &fd);
    readOnly->setChecked(dialog.Options.Has(TOpenOption::ofReadOnly));
    if (auto* grid = qobject_cast<QGridLayout*>(fd.layout())) grid->addWidget(readOnly, grid->rowCount(), 0, 1, -1);
  }
  if (fd.exec() != QDialog::Accepted) return false;
  TakeFiles(fd, dialog);
  // The read-only flag is written back only on acceptance and only when the box was shown.
  if (readOnly) dialog.Options.Set(TOpenOption::ofReadOnly, readOnly->isChecked());
  // Accepting with no file selected still returns false.
  return !dialog.Files.empty();
}

bool QtUi::ExecuteSave(TSaveDialog& dialog) {
  QFileDialog fd(DialogParent());
  PrepareFileDialog(fd, dialog);
  fd.setAcceptMode(QFileDialog::AcceptSave);
  fd.setFileMode(QFileDialog::AnyFile);
  // The overwrite question goes through the seam, asked by the save dialog itself.
  fd.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (fd.exec() != QDialog::Accepted) return false;
  TakeFiles(fd, dialog);
  return !dialog.Files.empty();
}

namespace {

// A printer as the dialogs show it: the choice's queue, or a PDF file.
void ShowChoice(QPrinter& printer, const TPrinterChoice& choice) {
  // A file wins over a queue. An empty queue and no file leave Qt's default printer.
  if (choice.PrintToFile) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(choice.FileName));
  } else if (!choice.Queue.empty()) {
    printer.setPrinterName(QString::fromStdString(choice.Queue));
  }
}

// What the user left in the dialog: the file when one was named, else the queue picked (none on a
// machine without printers).
TPrinterChoice TakeChoice(const QPrinter& printer) {
  // Any output file name left in the dialog means printing to that file, whatever queue is also
  // set.
  if (!printer.outputFileName().isEmpty()) {
    return PrintFile(printer.outputFileName().toStdString());
  }
  return PrinterQueue(printer.printerName().toStdString());
}

}  // namespace

bool QtUi::ExecutePrint(TPrintDialog& dialog) {
  QPrinter printer(QPrinter::HighResolution);
  ShowChoice(printer, dialog.Choice);
  QPrintDialog pd(&printer, DialogParent());
  QAbstractPrintDialog::PrintDialogOptions options;
  if (dialog.Options.Has(TPrintDialogOption::poPageNums)) options |= QAbstractPrintDialog::PrintPageRange;
  if (dialog.Options.Has(TPrintDialogOption::poSelection)) options |= QAbstractPrintDialog::PrintSelection;
  // Without a printer a PDF file is the only output, so only an explicit refusal takes it away.
  if (!dialog.Options.Has(TPrintDialogOption::poDisablePrintToFile)) options |= QAbstractPrintDialog::PrintToFile;
  options |= QAbstractPrintDialog::PrintShowPageSize;
  pd.setOptions(options);
  // Page limits apply only when MaxPage is positive, and the initial range only when FromPage is
  // positive.
  if (dialog.MaxPage > 0) pd.setMinMax(dialog.MinPage, dialog.MaxPage);
  if (dialog.FromPage > 0) pd.setFromTo(dialog.FromPage, dialog.ToPage);
  if (pd.exec() != QDialog::Accepted) return false;
  // Copies, pages and the choice are read back only after acceptance.
  dialog.Copies = printer.copyCount();
  dialog.FromPage = pd.fromPage();
  dialog.ToPage = pd.toPage();
  dialog.Choice = TakeChoice(printer);
  // Any range other than selection or page numbers, such as the current page, counts as all pages.
  switch (pd.printRange()) {
    case QAbstractPrintDialog::Selection: dialog.PrintRange = TPrintRange::prSelection; break;
    case QAbstractPrintDialog::PageRange: dialog.PrintRange = TPrintRange::prPageNums; break;
    default: dialog.PrintRange = TPrintRange::prAllPages; break;
  }
  return true;
}

// Qt's page setup dialog cannot pick a printer; its print dialog can, so the setup shows that one
// under the setup's own title, with OK in place of Print.
bool QtUi::ExecutePrinterSetup(TPrinterSetupDialog& dialog) {
  // High resolution matches the printer ExecutePrint builds.
  QPrinter printer(QPrinter::HighResolution);
  ShowChoice(printer, dialog.Choice);
  // Without a queue the file is the only output: the default one is offered.
  if (!dialog.Choice.PrintToFile && dialog.Choice.Queue.empty() && !dialog.Choice.FileName.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dialog.Choice.FileName));
  }
  QPrintDialog pd(&printer, DialogParent());
  pd.setWindowTitle(QStringLiteral("Print Setup"));
  pd.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
  // The Ok button is relabelled only when a button box with one is found; otherwise its label is
  // left as it is.
  if (auto* buttons = pd.findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
  }
  if (pd.exec() != QDialog::Accepted) return false;
  // Only an accepted dialog changes the choice; cancelling keeps the old one.
  dialog.Choice = TakeChoice(printer);
  return true;
}

// Returns false on cancel or an empty selection. Otherwise Directory becomes the first selected
// path.
bool QtUi::SelectFolder(TFolderRequest& request) {
  QFileDialog fd(DialogParent());
  fd.setOption(QFileDialog::DontUseNativeDialog, true);
  fd.setOption(QFileDialog::ShowDirsOnly, true);
  fd.setFileMode(QFileDialog::Directory);
  fd.setWindowTitle(QString::fromStdString(request.Title));
  if (!request.Directory.empty()) fd.setDirectory(QString::fromStdString(request.Directory));
  if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return false;
  request.Directory = fd.selectedFiles().front().toStdString();
  return true;
}

}  // namespace kavrin::classlib
