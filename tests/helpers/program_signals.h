// A program of the system started as a process of its own and ended by a signal from outside, as a
// logout or a shutdown ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kavrin::testing {

class SignalledProgram {
 public:
  // Starts program with args in this process's environment.
  SignalledProgram(const std::string& program, const std::vector<std::string>& args = {});
  // Kills a process still running.
  ~SignalledProgram();
  SignalledProgram(const SignalledProgram&) = delete;
  SignalledProgram& operator=(const SignalledProgram&) = delete;

  // Whether the process catches signal within the time (its handler is installed), so that a signal
  // sent now meets the handler, not the default end.
  bool Catches(int signal, int ms = 20000) const;
  // Sends signal and waits: the exit status, or -1 when a signal ended it or it did not end in time.
  int End(int signal, int ms = 20000);

 private:
  pid_t pid_ = -1;
};

}  // namespace kavrin::testing
