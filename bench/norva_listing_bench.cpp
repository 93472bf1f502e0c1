// What a printed listing costs NORVA: on sample tables of each size asked for, the main window's Print
// command with "Listing" of the current data file, printed to a PDF file through Qt's printer, as a user
// with no printer gets it. Measured: the time of the whole command, the pages and records a second, the
// PDF's size, the peak memory of the process before and after the job (ru_maxrss) and the anonymous
// memory resident along the job (at its 10th page, its middle and its last page): a listing reads one
// record at a time and draws one page at a time, so the figures stay the same from the smallest table to
// the largest.
//
//   norva_listing_bench [--records=10000,1000000] [--dir=/tmp] [--keep] [--in-process]
//
// The tables are made first, each once, by MakeSampleTable in a child process; each listing runs in a
// child of its own so that each size's memory is its own (--in-process runs them in the bench's own
// process, for a memory profiler that does not follow a fork).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/report_layout.h"
#include "apps/utility/sample_table.h"
#include "bench/norva_bench_support.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/scripted_ui.h"
#include "components/program_report_printer.h"
#include "components/qt_printer_device.h"

namespace {

namespace cl = kavrin::classlib;
namespace rw = kavrin::components::rptworks;
namespace ut = kavrin::utility;
using namespace kavrin::bench;

// Qt's printer writing PDF, counting its sheets and taking the resident memory at some of them.
class TSamplingPrinter : public rw::QtPrinterDevice {
 public:
  explicit TSamplingPrinter(std::int32_t expectedPages) : QtPrinterDevice(std::string()), middle_(expectedPages / 2) {}
  void BeginDoc() override {
    QtPrinterDevice::BeginDoc();
    Sheets = 1;
  }
  void NewPage() override {
    QtPrinterDevice::NewPage();
    ++Sheets;
    if (Sheets == 10) AtTenth = ResidentNow().anon;
    if (Sheets == middle_) AtMiddle = ResidentNow().anon;
  }
  void EndDoc() override {
    AtLast = ResidentNow().anon;
    QtPrinterDevice::EndDoc();
  }
  std::int32_t Sheets = 0;
  double AtTenth = 0;
  double AtMiddle = 0;
  double AtLast = 0;

 private:
  std::int32_t middle_;
};

struct TRun {
  double commandMs = 0;
  double peakBefore = 0;
  double peakAfter = 0;
  std::int32_t sheets = 0;
  double atTenth = 0;
  double atMiddle = 0;
  double atLast = 0;
  std::uintmax_t pdfBytes = 0;
  std::vector<std::string> problems;
};

TRun PrintListing(cl::TApplication& app, const std::string& folder, std::int32_t records) {
  TRun run;
  auto* main = app.CreateForm<ut::TMainForm>();
  main->PrintButtonOptionsDlg = app.CreateForm<ut::TPrintButtonOptionsDlg>();
  ShowMain(app, *main);

  const std::int32_t perPage = ut::RowsPerPage(ut::TReportPage::Listing, 8.5);
  const std::int32_t expected = std::max<std::int32_t>(1, (records + perPage - 1) / perPage);
  TSamplingPrinter printer(expected);
  const std::string pdf = folder + "/listing.pdf";
  printer.SetPort(pdf);
  main->ReportPrinter = std::make_unique<rw::ProgramReportPrinter>(main, printer);
  main->OpenDataFileWindow(folder + "/" + ut::SampleTableName + ".DAT", false, false);
  app.ProcessMessages();

  cl::ScriptedUi ui;
  ui.ExpectModal(ut::PrintOptionsCaption, [&](cl::TForm&) {
    main->PrintButtonOptionsDlg->OutputRadioGroup->SetItemIndex(ut::PrintListingOutput);
    main->PrintButtonOptionsDlg->OptionsRadioGroup->SetItemIndex(ut::PrintCurrentDataFile);
    main->PrintButtonOptionsDlg->OKButton->Click();
  });
  run.peakBefore = MaxRssMiB();
  const auto start = Clock::now();
  cl::Guarded(main, [&] { main->PrintBtnClick(main); });
  run.commandMs = MilliSince(start);
  run.peakAfter = MaxRssMiB();
  ui.Verify();
  for (const std::string& failure : ui.Failures()) run.problems.push_back("scripted ui: " + failure);
  run.sheets = printer.Sheets;
  run.atTenth = printer.AtTenth;
  run.atMiddle = printer.AtMiddle;
  run.atLast = printer.AtLast;
  std::error_code ec;
  run.pdfBytes = std::filesystem::file_size(pdf, ec);
  if (ec) run.problems.push_back("no PDF was written");
  if (run.sheets != expected) {
    run.problems.push_back(std::to_string(run.sheets) + " pages, " + std::to_string(expected) + " expected");
  }
  std::filesystem::remove(pdf, ec);
  return run;
}

bool PrintAndReport(cl::TApplication& app, const std::string& folder, std::int32_t records) {
  const TRun r = PrintListing(app, folder, records);
  const double seconds = r.commandMs / 1000.0;
  std::printf("| %d | %.0f | %d | %.0f | %.0f | %.1f | %.1f | %.1f | %.1f / %.1f / %.1f | %s |\n", records, r.commandMs,
              r.sheets, r.sheets / seconds, records / seconds, static_cast<double>(r.pdfBytes) / (1024.0 * 1024.0),
              r.peakBefore, r.peakAfter, r.atTenth, r.atMiddle, r.atLast, r.problems.empty() ? "yes" : "NO");
  PrintProblems(records, r.problems);
  return r.problems.empty();
}

}  // namespace

int main(int argc, char** argv) {
  TBenchArgs args;
  if (!ParseArgs(argc, argv, "norva_listing_bench [--records=N,M] [--dir=DIR] [--keep] [--in-process]", true, args)) {
    return 2;
  }
  return RunEachSize(args, "kavrin-norva-listing",
                     "| records | command ms | pages | pages/s | records/s | PDF MiB | peak MiB before | peak MiB "
                     "after | anon MiB at page 10 / middle / last | all pages |\n|---|---|---|---|---|---|---|---|---|"
                     "---|\n",
                     argv[0], PrintAndReport);
}
