/*
 * Helpers for the benchmarks: reading arguments, timing, memory figures, making sample tables and
 * running per-size checks. RunEachSize ties them together. It makes a table of each requested size
 * in a forked child, recording time, file size and peak memory. It then runs the caller's check
 * for each size inside an offscreen TApplication, normally in a child of its own. Finally it
 * removes the folders. The event filters and TGaugeWatch let a check count paints and follow the
 * progress gauge while the application runs.
 */
#include "bench/norva_bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QProgressBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "classlib/widgets/application.h"
#include "engine/data_file.h"
#include "tests/helpers/index_scan_check.h"

namespace kavrin::bench {

double MilliSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// who is RUSAGE_SELF or RUSAGE_CHILDREN. For children, ru_maxrss is the largest peak of any
// waited-for child, not their sum.
double MaxRssMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Fields missing from /proc/self/status, or an unreadable file, leave the values TResident
// default-constructs.
TResident ResidentNow() {
  TResident r;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return r;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    long kib = 0;
    // Each line is tried against both patterns and matches at most one. For example, "RssAnon:
    // 2048 kB" gives anon 2.0.
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) r.anon = static_cast<double>(kib) / 1024.0;
    if (std::sscanf(line, "RssFile: %ld", &kib) == 1) r.file = static_cast<double>(kib) / 1024.0;
  }
  std::fclose(status);
  return r;
}

// For example, "1000,50000" gives {1000, 50000}. A trailing comma ends the loop cleanly, but an
// empty or non-numeric piece makes std::stol throw.
std::vector<std::int32_t> Sizes(const std::string& list) {
  std::vector<std::int32_t> sizes;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    sizes.push_back(static_cast<std::int32_t>(std::stol(list.substr(start, comma - start))));
    start = comma + 1;
  }
  return sizes;
}

// Arguments this function does not know go to own. If own is empty or returns false, the usage
// line is printed and parsing stops with false. A later --records or --dir replaces an earlier
// one.
bool ParseArgs(int argc, char** argv, const char* usage, bool offersInProcess, TBenchArgs& args,
               const std::function<bool(const std::string& arg)>& own) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      args.sizes = Sizes(arg.substr(10));
    } else if (arg.rfind("--dir=", 0) == 0) {
      args.base = arg.substr(6);
    } else if (arg == "--keep") {
      args.keep = true;
    } else if (offersInProcess && arg == "--in-process") {
      args.inProcess = true;
    } else if (!own || !own(arg)) {
      std::fprintf(stderr, "usage: %s\n", usage);
      return false;
    }
  }
  // Ascending order matters because MakeInChild reads the peak of all children so far. With sizes
  // in order, that peak belongs to the newest, largest table.
  std::sort(args.sizes.begin(), args.sizes.end());
  return true;
}

// The table is built in a forked child so that its memory peak is measured apart from the parent.
// The folder is stored before the fork so the caller knows it even when making fails.
bool MakeInChild(const std::string& base, const std::string& prefix, std::int32_t records, TMade& made) {
  std::string folder = base + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return false;
  }
  made.folder = folder;
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) {
    try {
      kavrin::utility::MakeSampleTable(folder, kavrin::utility::SampleTableName, records);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent.
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The time covers the fork, the build and the wait, and is recorded even when the child fails.
  made.seconds = MilliSince(start) / 1000.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  made.peakMiB = MaxRssMiB(RUSAGE_CHILDREN);  // the largest child so far: sizes come in the order asked
  // Sizes add onto made.bytes, which MakeTables starts at zero. file_size throws if any of the
  // three files is absent.
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    made.bytes += std::filesystem::file_size(folder + "/" + kavrin::utility::SampleTableName + extension);
  }
  return true;
}

// Drops two notices the offscreen platform prints and formats every other message as Qt would.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.contains("XDG_RUNTIME_DIR")) return;
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// made ends up with one entry per size, in the order of args.sizes. The first failure stops the
// loop and returns false.
bool MakeTables(const TBenchArgs& args, const std::string& prefix, bool figures, std::vector<TMade>& made,
                const std::function<void(const std::string& folder)>& after) {
  made.assign(args.sizes.size(), TMade{});
  std::printf(figures ? "| records | make s | records/s | files MiB | make peak MiB |\n|---|---|---|---|---|\n"
                      : "| records | make s |\n|---|---|\n");
  for (std::size_t i = 0; i < args.sizes.size(); ++i) {
    const std::int32_t records = args.sizes[i];
    if (!MakeInChild(args.base, prefix, records, made[i])) {
      std::fprintf(stderr, "the table of %d records could not be made\n", records);
      return false;
    }
    if (after) after(made[i].folder);
    if (figures) {
      // For example, 100000 records made in 2.5 s print 40000 records/s. Bytes are divided by
      // 1<<20 to give MiB.
      std::printf("| %d | %.2f | %.0f | %.1f | %.1f |\n", records, made[i].seconds,
                  static_cast<double>(records) / made[i].seconds, static_cast<double>(made[i].bytes) / (1 << 20),
                  made[i].peakMiB);
    } else {
      std::printf("| %d | %.2f |\n", records, made[i].seconds);
    }
  }
  return true;
}

void CleanUp(const std::vector<TMade>& made, bool keep) {
  for (const TMade& m : made) {
    if (keep) {
      std::printf("kept %s\n", m.folder.c_str());
    } else {
      std::filesystem::remove_all(m.folder);
    }
  }
}

namespace {

// One size's run in an offscreen application of its own; the exit code of its process.
int RunWithApplication(const TSizeRun& run, const std::string& folder, std::int32_t records,
                       const std::string& registry, char* program) {
  int code = 0;
  try {
    // The environment must be set before TApplication is constructed, so that Qt picks the
    // offscreen platform and the settings registry folder.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KAVRIN_REGISTRY_DIR", registry.c_str(), 1);
    qInstallMessageHandler(QuietOffscreen);
    int appArgc = 1;
    char* appArgv[] = {program, nullptr};
    classlib::TApplication app(appArgc, appArgv);
    code = run(app, folder, records) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%d records: %s\n", records, e.what());
    code = 1;
  }
  // The child leaves through _exit, which would discard anything still buffered.
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

// In a child process of its own, unless inProcess (for memory profilers, which do not follow a fork).
bool RunInChild(const TSizeRun& run, const std::string& folder, std::int32_t records, const std::string& registry,
                char* program, bool inProcess) {
  // Flushing before the fork keeps the child from printing a second copy of buffered output.
  std::fflush(stdout);
  if (inProcess) return RunWithApplication(run, folder, records, registry, program) == 0;
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  // The child never returns here; its exit code carries the run's result.
  if (child == 0) _exit(RunWithApplication(run, folder, records, registry, program));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int RunEachSize(const TBenchArgs& args, const std::string& prefix, const char* header, char* program,
                const TSizeRun& run, const std::function<void(const std::string& folder)>& afterMake) {
  std::vector<TMade> made;
  if (!MakeTables(args, prefix, false, made, afterMake)) return 1;
  // The registry NORVA reads its settings from is a folder of the bench's own.
  const std::string registry = args.base + "/" + prefix + "-registry";
  std::filesystem::create_directories(registry);
  // The run's table header follows the make table; the header text supplies its own separating
  // lines.
  std::printf("\n%s", header);
  bool ok = true;
  for (std::size_t i = 0; i < args.sizes.size(); ++i) {
    // RunInChild is placed first in the expression so that every size still runs after an earlier
    // one fails.
    ok = RunInChild(run, made[i].folder, args.sizes[i], registry, program, args.inProcess) && ok;
  }
  // The registry is removed even with --keep; only the table folders are kept.
  std::filesystem::remove_all(registry);
  CleanUp(made, args.keep);
  return ok ? 0 : 1;
}

void PrintProblems(std::int32_t records, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::fprintf(stderr, "%d records: %s\n", records, problem.c_str());
}

// live is filled in by the shared test helper alongside the list of problems.
std::vector<std::string> IndexesAgainstScan(const std::string& path, std::int32_t& live) {
  engine::TDataFile file;
  file.SetFileName(path);
  file.SetReadOnly(true);
  file.Open();
  std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(file, live);
  file.Close();
  return problems;
}

bool TPaintCounter::eventFilter(QObject*, QEvent* event) {
  // The filter returns false, so the paint is still delivered to the widget.
  if (event->type() == QEvent::Paint) ++Paints;
  return false;
}

void ShowMain(classlib::TApplication& app, utility::TMainForm& main) {
  main.SetBounds(0, 0, 1000, 700);
  main.Show();
  // Lets the pending show and paint events be handled before the caller measures anything.
  app.ProcessMessages();
}

// Only a reference to the dialog is held, so the dialog must outlive this object for the
// destructor's removeEventFilter calls.
TProgressPaints::TProgressPaints(utility::TProgressDlg& progress) : progress_(progress) {
  progress.ProgressGauge->Widget()->installEventFilter(&gauge_);
  progress.RecordLabel->Widget()->installEventFilter(&label_);
}

TProgressPaints::~TProgressPaints() {
  progress_.ProgressGauge->Widget()->removeEventFilter(&gauge_);
  progress_.RecordLabel->Widget()->removeEventFilter(&label_);
}

// The lambda updates this object's counters. A value of 0 is ignored entirely, not even stored as
// previous, unless countStart is set. For example, the values 0, 10, 5 with countStart false give
// Moves 2 and one "went back" problem. At 100, the resident memory is recorded in AtEnd.
TGaugeWatch::TGaugeWatch(utility::TProgressDlg& progress, std::function<bool()> busy, bool countStart) {
  auto* gauge = qobject_cast<QProgressBar*>(progress.ProgressGauge->Widget());
  if (!gauge) {
    Problems.push_back("the progress window has no gauge");
    return;
  }
  QObject::connect(gauge, &QProgressBar::valueChanged, this,
                   [this, busy = std::move(busy), countStart, previous = -1](int value) mutable {
                     if (value == 0 && !countStart) return;
                     ++Moves;
                     Shown.insert(value);
                     if (previous >= 0 && value < previous) Problems.push_back("the gauge went back");
                     previous = value;
                     if (busy()) ++BusyMoves;
                     if (value == 100) AtEnd = ResidentNow();
                     if (OnMove) OnMove(value);
                   });
}

}  // namespace kavrin::bench
