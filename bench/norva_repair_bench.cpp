// What a repair costs NORVA: on sample tables of each size asked for, the main window's Repair command
// from its open dialog to its message, as the user runs it. Measured: the time of the whole command, the
// peak memory of the process before and after it (ru_maxrss, which also counts the pages of the table
// files the engine reads through a mapping) and the memory resident at the repair's last record,
// anonymous and mapped from files apart; the gauge positions the progress window showed, its repaints and
// the record numbers it showed; whether the main window's menus stayed off and the hourglass on
// throughout; and afterwards whether every index of the table equals a scan.
//
//   norva_repair_bench [--records=10000,1000000] [--dir=/tmp] [--keep] [--in-process]
//
// The tables are made first, each once, by MakeSampleTable in a child process, and a half-written record
// is left at the end of each, for the repair to cut off. Each repair runs in a child of its own, so each
// size's figures are its own; --in-process runs them in the bench's own process, for a memory profiler
// that does not follow a fork.
#include <QProgressBar>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "bench/norva_bench_support.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/screen.h"
#include "classlib/widgets/scripted_ui.h"

namespace {

namespace cl = kavrin::classlib;
namespace ut = kavrin::utility;
using namespace kavrin::bench;

struct TRun {
  double commandMs = 0;
  double peakBefore = 0;
  double peakAfter = 0;
  TResident atLastRecord;
  std::set<int> percents;
  std::int64_t gaugeMoves = 0;
  std::int64_t busyMoves = 0;  // with the menus off, the hourglass on and the window shown
  std::int64_t gaugePaints = 0;
  std::int64_t labelPaints = 0;
  std::int64_t lastRecord = 0;
  std::int32_t live = 0;
  std::vector<std::string> problems;
};

TRun Repair(cl::TApplication& app, const std::string& folder) {
  TRun run;
  auto* main = app.CreateForm<ut::TMainForm>();
  main->ProgressDlg = app.CreateForm<ut::TProgressDlg>();
  ShowMain(app, *main);

  ut::TProgressDlg& progress = *main->ProgressDlg;
  const TProgressPaints paints(progress);
  TGaugeWatch gauge(progress, [&] {
    return !main->FileMenu->Enabled() && !main->UtilitiesMenu->Enabled() && main->Busy() &&
           cl::Screen().Cursor() == cl::crHourGlass && progress.Visible();
  });
  gauge.OnMove = [&](int) { run.lastRecord = std::stoll(progress.RecordLabel->Caption()); };

  const std::string path = folder + "/" + ut::SampleTableName + ".DAT";
  cl::ScriptedUi ui;
  ui.ExpectOpen("Select data file(s) to repair", {path});
  ui.ExpectMessage(cl::TMsgDlgType::mtInformation, "The data file " + path + " was successfully repaired.",
                   {cl::TMsgDlgBtn::mbOK}, cl::mrOk);
  run.peakBefore = MaxRssMiB();
  const auto start = Clock::now();
  main->RebuildIndexesItemClick(main);
  run.commandMs = MilliSince(start);
  run.peakAfter = MaxRssMiB();
  run.problems = gauge.Problems;
  ui.Verify();
  for (const std::string& failure : ui.Failures()) run.problems.push_back("scripted ui: " + failure);
  run.percents = gauge.Shown;
  run.gaugeMoves = gauge.Moves;
  run.busyMoves = gauge.BusyMoves;
  run.atLastRecord = gauge.AtEnd;
  run.gaugePaints = paints.Gauge();
  run.labelPaints = paints.Label();
  for (const std::string& problem : IndexesAgainstScan(path, run.live)) run.problems.push_back(problem);
  return run;
}

bool RepairAndPrint(cl::TApplication& app, const std::string& folder, std::int32_t records) {
  const TRun r = Repair(app, folder);
  const bool whole = r.live == records && r.problems.empty();
  const bool steps = r.percents.size() == 100 && *r.percents.begin() == 1 && *r.percents.rbegin() == 100;
  std::printf(
      "| %d | %.0f | %.0f | %.1f | %.1f | %.1f / %.1f | %zu (%d..%d) | %lld of %lld | %lld / %lld | %lld | %s |\n",
      records, r.commandMs, records / (r.commandMs / 1000.0), r.peakBefore, r.peakAfter, r.atLastRecord.anon,
      r.atLastRecord.file, r.percents.size(), r.percents.empty() ? -1 : *r.percents.begin(),
      r.percents.empty() ? -1 : *r.percents.rbegin(), static_cast<long long>(r.busyMoves),
      static_cast<long long>(r.gaugeMoves), static_cast<long long>(r.gaugePaints),
      static_cast<long long>(r.labelPaints), static_cast<long long>(r.lastRecord), whole ? "yes" : "NO");
  PrintProblems(records, r.problems);
  if (r.live != records) std::fprintf(stderr, "%d records: %d after the repair\n", records, r.live);
  return whole && steps && r.busyMoves == r.gaugeMoves && r.lastRecord == records;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchArgs args;
  if (!ParseArgs(argc, argv, "norva_repair_bench [--records=N,M] [--dir=DIR] [--keep] [--in-process]", true, args)) {
    return 2;
  }
  return RunEachSize(
      args, "kavrin-norva-repair",
      "| records | command ms | records/s | peak MiB before | peak MiB after | at the last record: anon / "
      "file-mapped MiB | gauge positions shown | gauge moves with menus off, hourglass on and the window shown | "
      "gauge / label paints | last record shown | every index = a scan "
      "|\n|---|---|---|---|---|---|---|---|---|---|---|\n",
      argv[0], RepairAndPrint, [](const std::string& folder) {
        // A half-written record at the end, as a crash in the middle of an insert leaves it.
        std::ofstream(folder + "/" + ut::SampleTableName + ".DAT", std::ios::binary | std::ios::app)
            << std::string(10, '\x5A');
      });
}
