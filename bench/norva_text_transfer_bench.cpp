// What a text export and import cost NORVA: on sample tables of each size asked for, "&Export..." of the
// table to a comma-separated file and "&Import..." of that file into an empty table of the same layout,
// each through the main window's command, its dialog and its boxes. Measured: the time of each command, the
// peak memory of the process after each (ru_maxrss, which also counts the pages of the table files the
// engine reads through a mapping), the memory resident at the run's last progress step, anonymous and
// mapped from files apart, the gauge positions shown and the repaints, whether the menus stayed off, and
// afterwards whether the copy holds every record and its every index equals a scan.
//
//   norva_text_transfer_bench [--records=10000,1000000] [--dir=/tmp] [--keep]
//
// The tables are made first, each once, by MakeSampleTable in a child process; each size's commands run in
// a child of their own, so each size's figures are its own: anonymous memory that stays the same from the
// smallest table to the largest shows that the commands hold a record and a line at a time, not the table.
#include <QAbstractButton>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/text_transfer.h"
#include "bench/norva_bench_support.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/scripted_ui.h"
#include "dataset/kavrintb.h"

namespace {

namespace cl = kavrin::classlib;
namespace ut = kavrin::utility;
using namespace kavrin::bench;

// One command's figures.
struct TRun {
  double ms = 0;
  double peakAfter = 0;
  TResident atEnd;
  std::set<int> shown;  // gauge positions
  std::int64_t moves = 0;
  std::int64_t movesBusy = 0;
  std::int64_t paints = 0;
};

void Press(cl::TButton* button) { qobject_cast<QAbstractButton*>(button->Widget())->click(); }

// Runs command while the gauge is watched.
TRun Measure(ut::TMainForm& main, const std::function<void()>& command) {
  TRun run;
  ut::TProgressDlg& progress = *main.ProgressDlg;
  TPaintCounter paints;
  QWidget* gauge = progress.ProgressGauge->Widget();
  gauge->installEventFilter(&paints);
  {
    TGaugeWatch watch(progress, [&] {
      return main.Busy() && !main.FileMenu->Enabled() && !main.ActionMenu->Enabled() && progress.Visible();
    });
    const auto start = Clock::now();
    command();
    run.ms = MilliSince(start);
    run.peakAfter = MaxRssMiB();
    run.shown = watch.Shown;
    run.moves = watch.Moves;
    run.movesBusy = watch.BusyMoves;
    run.atEnd = watch.AtEnd;
  }
  gauge->removeEventFilter(&paints);
  run.paints = paints.Paints;
  return run;
}

bool TransferAndPrint(cl::TApplication& app, const std::string& folder, std::int32_t records) {
  auto* main = app.CreateForm<ut::TMainForm>();
  main->ProgressDlg = app.CreateForm<ut::TProgressDlg>();
  main->ASCIIImportDlg = app.CreateForm<ut::TASCIIImportDlg>();
  main->ASCIIExportDlg = app.CreateForm<ut::TASCIIExportDlg>();
  ShowMain(app, *main);
  std::vector<std::string> problems;
  cl::ScriptedUi ui([&](const std::string& failure) { problems.push_back("scripted ui: " + failure); });
  const cl::TMsgDlgButtons ok{cl::TMsgDlgBtn::mbOK};

  const std::string text = folder + "/SAMPLE.TXT";
  main->OpenDataFileWindow(folder + "/" + ut::SampleTableName + ".DAT", false, false);
  ui.ExpectModal(ut::ASCIIExportDlgCaption, [&](cl::TForm&) {
    main->ASCIIExportDlg->OutputFileEdit->SetText(text);
    Press(main->ASCIIExportDlg->OKButton);
  });
  ui.ExpectMessage(cl::TMsgDlgType::mtInformation, ut::ExportFinalMessage(text, false), ok, cl::mrOk);
  const TRun exported = Measure(*main, [&] { main->ExportItemClick(main); });

  ut::MakeSampleTable(folder, "COPY", 0);
  main->OpenDataFileWindow(folder + "/COPY.DAT", false, false);
  ui.ExpectMessage(cl::TMsgDlgType::mtWarning, ut::TransactionOfferText, {cl::TMsgDlgBtn::mbYes, cl::TMsgDlgBtn::mbNo},
                   cl::mrNo);
  ui.ExpectModal(ut::ASCIIImportDlgCaption, [&](cl::TForm&) {
    main->ASCIIImportDlg->InputFileEdit->SetText(text);
    Press(main->ASCIIImportDlg->OKButton);
  });
  ui.ExpectMessage(cl::TMsgDlgType::mtInformation, "The ASCII file " + text + " was successfully imported.", ok,
                   cl::mrOk);
  const TRun imported = Measure(*main, [&] { main->ImportItemClick(main); });
  ui.Verify();
  const std::uintmax_t bytes = std::filesystem::file_size(text);

  // Every window closed, then the copy checked on a cursor of its own.
  for (int i = main->MDIChildCount() - 1; i >= 0; --i) {
    if (auto* browse = dynamic_cast<ut::TBrowseForm*>(main->MDIChildren(i))) {
      browse->Table1->Close();
      cl::Free(browse);
    }
  }
  std::int32_t live = 0;
  for (const std::string& problem : IndexesAgainstScan(folder + "/COPY.DAT", live)) problems.push_back(problem);
  const bool whole = live == records && problems.empty();

  auto row = [&](const char* what, const TRun& r) {
    std::printf("| %d | %s | %.0f | %.0f | %.1f | %.1f / %.1f | %zu | %lld | %lld of %lld |\n", records, what, r.ms,
                records / (r.ms / 1000.0), r.peakAfter, r.atEnd.anon, r.atEnd.file, r.shown.size(),
                static_cast<long long>(r.paints), static_cast<long long>(r.movesBusy), static_cast<long long>(r.moves));
  };
  row("export", exported);
  row("import", imported);
  std::printf("| %d | text file %.1f MiB, copy whole and every index = a scan: %s |\n", records,
              static_cast<double>(bytes) / 1048576.0, whole ? "yes" : "NO");
  PrintProblems(records, problems);
  return whole && exported.shown.size() == 100 && imported.shown.size() == 100 &&
         exported.movesBusy == exported.moves && imported.movesBusy == imported.moves;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchArgs args;
  if (!ParseArgs(argc, argv, "norva_text_transfer_bench [--records=N,M] [--dir=DIR] [--keep]", false, args)) return 2;
  return RunEachSize(args, "kavrin-norva-text",
                     "| records | command | ms | records/s | peak MiB after | at the last step: anon / file-mapped MiB "
                     "| gauge positions shown | gauge paints | gauge moves with menus off and the window shown |\n"
                     "|---|---|---|---|---|---|---|---|---|\n",
                     argv[0], TransferAndPrint);
}
