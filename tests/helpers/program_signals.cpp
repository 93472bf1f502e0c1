/*
 * Starts a program with posix_spawn and watches it through /proc. Catches polls the SigCgt mask
 * every 10 ms until the signal's bit appears. End sends a signal, then polls waitpid until the
 * child is reaped. A pid_ of -1 marks a process that never started or was already reaped; then
 * Catches returns false, End returns -1 and the destructor does nothing.
 */
#include "tests/helpers/program_signals.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

extern char** environ;

namespace kavrin::testing {

namespace {

// The mask of caught signals from /proc, 0 when it cannot be read.
std::uint64_t CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The mask is hex, with bit n-1 for signal n; substr(7) skips the label.
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

}  // namespace

SignalledProgram::SignalledProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which must outlive the spawn call.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

SignalledProgram::~SignalledProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool SignalledProgram::Catches(int signal, int ms) const {
  if (pid_ <= 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    // SIGTERM (15), for example, is bit 14, mask 0x4000.
    if (CaughtSignals(pid_) & (std::uint64_t{1} << (signal - 1))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int SignalledProgram::End(int signal, int ms) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once reaped, the destructor must not kill or wait on a pid the system may reuse.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kavrin::testing
