// What NORVA's benches share: the options and sizes asked for, the sample tables made in child processes,
// each size's run in a child of its own with an application of its own, the clock and the memory, the
// progress window watched, and the check of every index against a scan afterwards.
#pragma once

#include <sys/resource.h>

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QEvent;

namespace kavrin::classlib {
class TApplication;
}

namespace kavrin::utility {
class TMainForm;
class TProgressDlg;
}  // namespace kavrin::utility

namespace kavrin::bench {

using Clock = std::chrono::steady_clock;

double MilliSince(Clock::time_point start);

// The peak resident memory of this process (RUSAGE_SELF) or of its largest child so far, in MiB.
double MaxRssMiB(int who = RUSAGE_SELF);

// The resident memory of this process now, anonymous (heap and stacks) and mapped from files, in MiB.
struct TResident {
  double anon = 0;
  double file = 0;
};
TResident ResidentNow();

// "10000,1000000" as its numbers.
std::vector<std::int32_t> Sizes(const std::string& list);

// The options every bench takes: --records=N,M (sorted), --dir=DIR, --keep, and --in-process where the
// bench offers it, for a memory profiler that does not follow a fork.
struct TBenchArgs {
  std::vector<std::int32_t> sizes{10000, 1000000};
  std::string base = "/tmp";
  bool keep = false;
  bool inProcess = false;
};
// False, with the usage line on stderr, for an option the bench does not take; own takes the bench's own
// options and says whether it knew the one given.
bool ParseArgs(int argc, char** argv, const char* usage, bool offersInProcess, TBenchArgs& args,
               const std::function<bool(const std::string& arg)>& own = nullptr);

struct TMade {
  std::string folder;
  double seconds = 0;
  double peakMiB = 0;  // the child's
  std::uintmax_t bytes = 0;
};

// A sample table of records made in a new folder under base named prefix-XXXXXX, by a child process
// started before any application exists: the child's time and memory are not this process's.
bool MakeInChild(const std::string& base, const std::string& prefix, std::int32_t records, TMade& made);

// A table of each size, made in a child, each printed as a row (with its speed, size and memory when
// figures); after, when given, runs on each folder made. False, with a message, when one could not be made.
bool MakeTables(const TBenchArgs& args, const std::string& prefix, bool figures, std::vector<TMade>& made,
                const std::function<void(const std::string& folder)>& after = nullptr);

// The folders made removed, or named when kept.
void CleanUp(const std::vector<TMade>& made, bool keep);

// The offscreen platform's remarks about raise() and the runtime folder say nothing about a bench.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The run of one size: its figures printed as a row of the table; true when all went as it should.
using TSizeRun = std::function<bool(classlib::TApplication& app, const std::string& folder, std::int32_t records)>;

// The whole of a bench whose sizes each run in a child process of their own (in this one with inProcess),
// with an offscreen application and a registry folder of the bench's own: the tables made first, then
// the header printed and each size run; the files removed at the end unless kept. The exit code.
int RunEachSize(const TBenchArgs& args, const std::string& prefix, const char* header, char* program,
                const TSizeRun& run, const std::function<void(const std::string& folder)>& afterMake = nullptr);

// The problems of a run as lines on stderr, each with the size.
void PrintProblems(std::int32_t records, const std::vector<std::string>& problems);

// The table at path opened read-only for the check that its every index equals a scan.
std::vector<std::string> IndexesAgainstScan(const std::string& path, std::int32_t& live);

// Paint events of the widgets it watches.
class TPaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
  std::int64_t Paints = 0;
};

// The main window shown as a user has it, 1000 by 700, the application's messages run once.
void ShowMain(classlib::TApplication& app, utility::TMainForm& main);

// The paints of the progress window's gauge and record number, counted while this lives.
class TProgressPaints {
 public:
  explicit TProgressPaints(utility::TProgressDlg& progress);
  ~TProgressPaints();
  TProgressPaints(const TProgressPaints&) = delete;
  TProgressPaints& operator=(const TProgressPaints&) = delete;
  std::int64_t Gauge() const { return gauge_.Paints; }
  std::int64_t Label() const { return label_.Paints; }

 private:
  utility::TProgressDlg& progress_;
  TPaintCounter gauge_;
  TPaintCounter label_;
};

// The progress window's gauge as a long command moves it: the positions shown, the moves, those made
// while busy() held (the menus off and the window shown, as each bench checks it), and the resident
// memory at its move to 100. The window's own start at 0 as it is shown is left out unless countStart.
class TGaugeWatch : public QObject {
 public:
  TGaugeWatch(utility::TProgressDlg& progress, std::function<bool()> busy, bool countStart = false);
  // Runs at each move counted, after the counts.
  std::function<void(int value)> OnMove;

  std::set<int> Shown;
  std::int64_t Moves = 0;
  std::int64_t BusyMoves = 0;
  std::vector<std::string> Problems;  // each move back
  TResident AtEnd;
};

}  // namespace kavrin::bench
