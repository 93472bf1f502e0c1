#include "bench/norva_bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "apps/utility/sample_table.h"

namespace kavrin::bench {

double MilliSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double MaxRssMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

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
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  made.seconds = MilliSince(start) / 1000.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  made.peakMiB = MaxRssMiB(RUSAGE_CHILDREN);  // the largest child so far: sizes come in the order asked
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    made.bytes += std::filesystem::file_size(folder + "/" + kavrin::utility::SampleTableName + extension);
  }
  return true;
}

void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.contains("XDG_RUNTIME_DIR")) return;
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

}  // namespace kavrin::bench
