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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QObject>
#include <QProgressBar>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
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
#include "engine/data_file.h"
#include "tests/helpers/index_scan_check.h"

namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;
namespace ut = kavrin::utility;
using kavrin::bench::Clock;
using kavrin::bench::MaxRssMiB;
using kavrin::bench::MilliSince;
using kavrin::bench::QuietOffscreen;
using kavrin::bench::Sizes;

struct TResident {
  double anon = 0;
  double file = 0;
};
TResident ResidentNow() {
  TResident r;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return r;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    long kib = 0;
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) r.anon = static_cast<double>(kib) / 1024.0;
    if (std::sscanf(line, "RssFile: %ld", &kib) == 1) r.file = static_cast<double>(kib) / 1024.0;
  }
  std::fclose(status);
  return r;
}

std::vector<std::string> IndexesAgainstScan(const std::string& path, std::int32_t& live) {
  en::TDataFile file;
  file.SetFileName(path);
  file.SetReadOnly(true);
  file.Open();
  std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(file, live);
  file.Close();
  return problems;
}

class TPaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
  std::int64_t Paints = 0;
};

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
  main->SetBounds(0, 0, 1000, 700);
  main->Show();
  app.ProcessMessages();

  ut::TProgressDlg& progress = *main->ProgressDlg;
  auto* gauge = qobject_cast<QProgressBar*>(progress.ProgressGauge->Widget());
  TPaintCounter gaugePaints;
  TPaintCounter labelPaints;
  progress.ProgressGauge->Widget()->installEventFilter(&gaugePaints);
  progress.RecordLabel->Widget()->installEventFilter(&labelPaints);
  int previous = -1;
  QObject::connect(gauge, &QProgressBar::valueChanged, gauge, [&](int value) {
    if (value == 0) return;  // the window's own start as it is shown
    ++run.gaugeMoves;
    run.percents.insert(value);
    if (previous >= 0 && value < previous) run.problems.push_back("the gauge went back");
    previous = value;
    const bool off = !main->FileMenu->Enabled() && !main->UtilitiesMenu->Enabled() && main->Busy() &&
                     cl::Screen().Cursor() == cl::crHourGlass && progress.Visible();
    if (off) ++run.busyMoves;
    run.lastRecord = std::stoll(progress.RecordLabel->Caption());
    if (value == 100) run.atLastRecord = ResidentNow();
  });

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
  ui.Verify();
  for (const std::string& failure : ui.Failures()) run.problems.push_back("scripted ui: " + failure);
  run.gaugePaints = gaugePaints.Paints;
  run.labelPaints = labelPaints.Paints;
  for (const std::string& problem : IndexesAgainstScan(path, run.live)) run.problems.push_back(problem);
  return run;
}

int RepairAndPrint(const std::string& folder, std::int32_t records, const std::string& registry, char* program) {
  int code = 0;
  try {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KAVRIN_REGISTRY_DIR", registry.c_str(), 1);
    qInstallMessageHandler(QuietOffscreen);
    int appArgc = 1;
    char* appArgv[] = {program, nullptr};
    cl::TApplication app(appArgc, appArgv);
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
    for (const std::string& problem : r.problems) std::fprintf(stderr, "%d records: %s\n", records, problem.c_str());
    if (r.live != records) std::fprintf(stderr, "%d records: %d after the repair\n", records, r.live);
    code = whole && steps && r.busyMoves == r.gaugeMoves && r.lastRecord == records ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%d records: %s\n", records, e.what());
    code = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

bool RepairInChild(const std::string& folder, std::int32_t records, const std::string& registry, char* program,
                   bool inProcess) {
  std::fflush(stdout);
  if (inProcess) return RepairAndPrint(folder, records, registry, program) == 0;
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) _exit(RepairAndPrint(folder, records, registry, program));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sizes{10000, 1000000};
  std::string base = "/tmp";
  bool keep = false;
  bool inProcess = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      sizes = Sizes(arg.substr(10));
    } else if (arg.rfind("--dir=", 0) == 0) {
      base = arg.substr(6);
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--in-process") {
      inProcess = true;
    } else {
      std::fprintf(stderr, "usage: norva_repair_bench [--records=N,M] [--dir=DIR] [--keep] [--in-process]\n");
      return 2;
    }
  }
  std::sort(sizes.begin(), sizes.end());

  std::vector<std::string> folders(sizes.size());
  std::printf("| records | make s |\n|---|---|\n");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    kavrin::bench::TMade made;
    const bool madeOk = kavrin::bench::MakeInChild(base, "kavrin-norva-repair", sizes[i], made);
    folders[i] = made.folder;
    if (!madeOk) {
      std::fprintf(stderr, "the table of %d records could not be made\n", sizes[i]);
      return 1;
    }
    // A half-written record at the end, as a crash in the middle of an insert leaves it.
    std::ofstream(made.folder + "/" + ut::SampleTableName + ".DAT", std::ios::binary | std::ios::app)
        << std::string(10, '\x5A');
    std::printf("| %d | %.2f |\n", sizes[i], made.seconds);
  }

  const std::string registry = base + "/kavrin-norva-repair-registry";
  std::filesystem::create_directories(registry);
  std::printf(
      "\n| records | command ms | records/s | peak MiB before | peak MiB after | at the last record: anon / "
      "file-mapped MiB | gauge positions shown | gauge moves with menus off, hourglass on and the window shown | "
      "gauge / label paints | last record shown | every index = a scan "
      "|\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool ok = true;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    ok = RepairInChild(folders[i], sizes[i], registry, argv[0], inProcess) && ok;
  std::filesystem::remove_all(registry);
  for (const std::string& folder : folders) {
    if (keep) {
      std::printf("kept %s\n", folder.c_str());
    } else {
      std::filesystem::remove_all(folder);
    }
  }
  return ok ? 0 : 1;
}
