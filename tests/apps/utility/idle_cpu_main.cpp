// A real NORVA process with a table open, left alone: over a few idle seconds it may use only a sliver
// of one core's time. Run offscreen and under Xvfb (the platform comes from the environment).
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "apps/utility/sample_table.h"
#include "tests/helpers/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// User and system time of the process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // Fields after the command, which may hold blanks, start after its closing parenthesis.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int n = 3; rest >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) {
      stime = std::stol(field);
      return utime + stime;
    }
  }
  return -1;
}

bool HoldsFile(pid_t pid, const std::filesystem::path& file) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec) == file) return true;
  }
  return false;
}

bool Alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NORVA\n", argv[0]);
    return 2;
  }
  kavrin::testing::TempDir dir;
  kavrin::utility::MakeSampleTable(dir.Path(), "IDLE", 300);
  const std::filesystem::path table = dir.PathOf("IDLE.DAT");
  const std::string registry = dir.PathOf("registry");
  std::filesystem::create_directory(registry);
  setenv("KAVRIN_REGISTRY_DIR", registry.c_str(), 1);

  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::execl(argv[1], argv[1], table.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  struct TKill {
    pid_t pid;
    ~TKill() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } kill_at_end{pid};

  // The table opens from the first idle pass, once the window is up.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!HoldsFile(pid, table)) {
    if (!Alive(pid) || std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "NORVA did not open %s\n", table.c_str());
      return 1;
    }
    std::this_thread::sleep_for(50ms);
  }
  // The first paints and the font caches come with the window; what counts is the time after them.
  std::this_thread::sleep_for(1500ms);
  const long before = CpuTicks(pid);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const long after = CpuTicks(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  if (before < 0 || after < 0 || !Alive(pid)) {
    std::fprintf(stderr, "NORVA ended while idle\n");
    return 1;
  }
  const double cpu = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::printf("NORVA idle with a table open: %.3f s of CPU in %.3f s\n", cpu, wall);
  // Idle is no work at all; the bound leaves room for a stray timer and a slow, shared machine.
  if (cpu > 0.03 * wall) {
    std::fprintf(stderr, "NORVA used %.0f %% of a core while idle\n", 100.0 * cpu / wall);
    return 1;
  }
  return 0;
}
