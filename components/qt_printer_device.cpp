/*
 * Renders each print job with QPainter into a hidden temporary PDF, then delivers it in EndDoc: a
 * rename onto the target file, a hand-over to lp for a queue, or a rename into the documents
 * folder under a free name. LoadQueue takes the page size and printing offset from the queue. A
 * printer built on a choice re-reads that choice through Follow at each query while no job runs.
 * BeginDoc, then NewPage, then EndDoc or Abort must come in that order. writer_ marks a running
 * job, and Discard undoes whatever part of one exists.
 */
#include "components/qt_printer_device.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cerrno>
#include <cmath>
#include <vector>

extern char** environ;

namespace kavrin::components::rptworks {

namespace {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path counts as taken unless access reports ENOENT, so one that cannot be checked (for example,
// EACCES) is passed over as if it existed.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

// Starts lp with an argument vector and waits for it; false when it cannot run or fails.
bool RunLp(const std::string& queue, const std::string& title, const std::string& file) {
  // No shell is involved, so the title goes through as one argument, and "--" keeps a file name
  // that starts with "-" from being read as an option.
  std::vector<std::string> args{"lp", "-d", queue, "-t", title.empty() ? "Untitled" : title, "--", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "lp", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal that interrupts the wait does not end it; any other error counts as a failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

QtPrinterDevice::QtPrinterDevice(std::string queue) : page_size_(QPageSize::Letter) { LoadQueue(std::move(queue)); }

QtPrinterDevice::QtPrinterDevice(const classlib::TPrinterChoice& choice)
    : page_size_(QPageSize::Letter), choice_(&choice) {
  Follow();
}

void QtPrinterDevice::SetQueue(std::string queue) {
  if (writer_) throw EPrinter("Printing in progress");
  port_.clear();
  LoadQueue(std::move(queue));
}

void QtPrinterDevice::Follow() {
  if (!choice_ || writer_) return;
  // Only a changed queue name is looked up again; the file to print to is taken over on every
  // call.
  if (choice_->Queue != queue_) LoadQueue(choice_->Queue);
  chosen_file_ = choice_->PrintToFile ? choice_->FileName : std::string();
}

void QtPrinterDevice::LoadQueue(std::string queue) {
  queue_ = std::move(queue);
  // Every load starts from Letter paper and a zero offset, and these stay when the queue is empty
  // or unknown to Qt.
  page_size_ = QPageSize(QPageSize::Letter);
  portrait_offset_ = {0, 0};
  if (queue_.empty()) return;
  const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(queue_));
  if (info.isNull()) return;
  QPrinter printer(info, QPrinter::HighResolution);
  if (info.defaultPageSize().isValid()) page_size_ = info.defaultPageSize();
  printer.setPageSize(page_size_);
  const QPageLayout layout = printer.pageLayout();
  const QMarginsF margins = layout.minimumMargins();  // in the layout's units
  // Pixels per margin unit at 600 dpi: about 23.62 per millimetre, 600 per inch, and any other
  // unit is taken as points, at 600/72 ≈ 8.33. So a 6.35 mm margin becomes 150 pixels.
  const qreal per_unit = layout.units() == QPageLayout::Millimeter ? kResolution / 25.4
                         : layout.units() == QPageLayout::Inch     ? kResolution
                                                                   : kResolution / 72.0;
  portrait_offset_ = {static_cast<std::int32_t>(std::lround(margins.left() * per_unit)),
                      static_cast<std::int32_t>(std::lround(margins.top() * per_unit))};
}

QtPrinterDevice& ProcessPrinter() {
  static QtPrinterDevice printer(classlib::PrinterChoice());
  return printer;
}

QtPrinterDevice::~QtPrinterDevice() { Discard(); }

void QtPrinterDevice::SetOrientation(TPrinterOrientation orientation) {
  if (writer_ && orientation != orientation_) throw EPrinter("Printing in progress");
  orientation_ = orientation;
}

TPoint QtPrinterDevice::PhysicalPageSize() {
  Follow();
  const QSize size = page_size_.sizePixels(kResolution);
  // Letter at 600 dpi is 5100 × 6600 pixels; landscape swaps it to 6600 × 5100.
  if (Landscape()) return {size.height(), size.width()};
  return {size.width(), size.height()};
}

TPoint QtPrinterDevice::PrintingOffset() {
  Follow();
  // The portrait margins turn with the sheet: a left/top offset of (150, 100) becomes (100, 150).
  if (Landscape()) return {portrait_offset_.Y, portrait_offset_.X};
  return portrait_offset_;
}

std::string QtPrinterDevice::DeviceName() {
  Follow();
  return queue_.empty() ? std::string("PDF") : queue_;
}

std::string QtPrinterDevice::PdfNameOf(const std::string& title) {
  std::string name;
  for (char c : title) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    // A blank is skipped at the start and after another blank, so "  a/b  c " becomes "a_b c" once
    // the trailing blank is trimmed. Bytes from 0x80 up pass unchanged, so UTF-8 titles keep their
    // letters.
    if (c == ' ' && (name.empty() || name.back() == ' ')) continue;
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? std::string("Untitled") : name;
}

std::string QtPrinterDevice::NoQueuePath() const {
  const std::string base = classlib::DocumentsFolder() + "/" + PdfNameOf(title_);
  std::string path = base + ".pdf";
  // With the title "Sales", the result is the first free name of "Sales.pdf", "Sales (2).pdf",
  // "Sales (3).pdf" and so on.
  for (int n = 2; Exists(path); ++n) path = base + " (" + std::to_string(n) + ").pdf";
  return path;
}

std::string QtPrinterDevice::Port() {
  Follow();
  if (!FileTarget().empty()) return FileTarget();
  if (!queue_.empty()) return queue_;
  last_default_port_ = NoQueuePath();
  return last_default_port_;
}

void QtPrinterDevice::SetPort(const std::string& port) {
  Follow();
  // Setting back what Port gave for the chosen file, the queue or the documents folder keeps that
  // default, so a later choice takes effect.
  const std::string& chosen = !chosen_file_.empty() ? chosen_file_ : !queue_.empty() ? queue_ : last_default_port_;
  if (port == chosen) {
    port_.clear();
  } else {
    port_ = port;
  }
}

void QtPrinterDevice::BeginDoc() {
  if (writer_) throw EPrinter("Printing in progress");
  Follow();
  last_default_file_.clear();
  // The PDF is made beside its destination, so that delivering it is a rename.
  const std::string target = !FileTarget().empty() ? FileTarget() : !queue_.empty() ? std::string() : NoQueuePath();
  std::string pattern = (target.empty() ? std::string(P_tmpdir) : DirectoryOf(target)) + "/.rptworks-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw EPrinter("Cannot create the print file in " + DirectoryOf(pattern));
  // The job's file becomes the output by a rename, so it takes the mode a newly created file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temp_path_ = pattern;
  writer_ = std::make_unique<QPdfWriter>(QString::fromStdString(temp_path_));
  writer_->setResolution(kResolution);
  writer_->setTitle(QString::fromStdString(title_));
  writer_->setCreator(QStringLiteral("KAVRIN"));
  writer_->setPageLayout(
      QPageLayout(page_size_, Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  if (!painter_.begin(writer_.get())) {
    Discard();
    throw EPrinter("Cannot start the print job");
  }
  // writer_ is already set, so Follow does nothing here, and the offset is the one the queue had
  // before the job.
  const TPoint offset = PrintingOffset();
  canvas_.Attach(&painter_, QPoint(offset.X, offset.Y));
}

void QtPrinterDevice::NewPage() {
  if (!writer_) throw EPrinterNotPrinting();
  if (!writer_->newPage()) throw EPrinter("Cannot start a new page");
  const TPoint offset = PrintingOffset();
  canvas_.Attach(&painter_, QPoint(offset.X, offset.Y));
}

void QtPrinterDevice::Discard() noexcept {
  // The canvas is detached first, and the painter ends before the writer it paints on is dropped;
  // only then is the temporary file removed.
  canvas_.Detach();
  if (painter_.isActive()) painter_.end();
  writer_.reset();
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

void QtPrinterDevice::Abort() {
  if (!writer_) throw EPrinterNotPrinting();
  Discard();
}

void QtPrinterDevice::EndDoc() {
  if (!writer_) throw EPrinterNotPrinting();
  canvas_.Detach();
  const bool written = painter_.end();
  writer_.reset();
  if (!written) {
    Discard();
    throw EPrinter("Cannot write the print file");
  }
  if (!FileTarget().empty()) {
    // rename replaces an existing file in one step, so a failed delivery leaves the old output
    // whole.
    if (::rename(temp_path_.c_str(), FileTarget().c_str()) != 0) {
      Discard();
      throw EPrinter("Cannot write " + FileTarget());
    }
    // Cleared so that Discard and the destructor leave the delivered file alone.
    temp_path_.clear();
    return;
  }
  if (!queue_.empty()) {
    const bool queued = RunLp(queue_, title_, temp_path_);
    Discard();
    if (!queued) throw EPrinter("The print queue " + queue_ + " did not take the job");
    return;
  }
  // Never over a file, even one that appeared while the job ran.
  for (;;) {
    const std::string path = NoQueuePath();
    if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      // Kept for LastDefaultFile. BeginDoc clears it, so it names only the last finished job.
      last_default_file_ = path;
      break;
    }
    // On EEXIST the loop calls NoQueuePath again, which picks the next free name.
    if (errno != EEXIST) {
      Discard();
      throw EPrinter("Cannot write " + path);
    }
  }
  temp_path_.clear();
}

}  // namespace kavrin::components::rptworks
