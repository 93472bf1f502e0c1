// What NORVA's benches share: the sizes asked for, the sample tables made in child processes, the
// clock and the peak memory, and a quiet offscreen platform.
#pragma once

#include <sys/resource.h>

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::bench {

using Clock = std::chrono::steady_clock;

double MilliSince(Clock::time_point start);

// The peak resident memory of this process (RUSAGE_SELF) or of its largest child so far, in MiB.
double MaxRssMiB(int who = RUSAGE_SELF);

// "10000,1000000" as its numbers.
std::vector<std::int32_t> Sizes(const std::string& list);

struct TMade {
  std::string folder;
  double seconds = 0;
  double peakMiB = 0;  // the child's
  std::uintmax_t bytes = 0;
};

// A sample table of records made in a new folder under base named prefix-XXXXXX, by a child process
// started before any application exists: the child's time and memory are not this process's.
bool MakeInChild(const std::string& base, const std::string& prefix, std::int32_t records, TMade& made);

// The offscreen platform's remarks about raise() and the runtime folder say nothing about a bench.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace kavrin::bench
