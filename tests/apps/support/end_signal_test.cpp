// A real PELMAR process, its user scripted inside it, ended from outside: every incident saved with
// the check mark is on disk even when the process is killed, and SIGTERM, SIGHUP and SIGINT end it as
// File > Exit does without a question. The table is then read back by another reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/support/incident_table.h"
#include "apps/support/support_settings.h"
#include "classlib/data/field.h"
#include "classlib/data/variant.h"
#include "components/reg_files.h"
#include "dataset/table.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/helpers/registry_folder.h"
#include "tests/helpers/temp_dir.h"

extern char** environ;

namespace kavrin::support::testing {
namespace {

using Reporters = std::vector<std::string>;

// The scripted program on its own process, its stdout on a pipe.
class ScriptedPelmar {
 public:
  explicit ScriptedPelmar(const std::string& script) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = KAVRIN_PELMAR_SCRIPTED;
    std::string argument = script;
    char* argv[] = {program.data(), argument.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~ScriptedPelmar() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Whether it said "ready" within the time.
  bool WaitReady(int ms = 20000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find("ready\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Sends the signal and waits for the end: the exit status, -1 for a kill by a signal or no end in time.
  int End(int signal, int ms = 20000) {
    ::kill(pid_, signal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    for (;;) {
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) break;
      if (ended < 0 && errno != EINTR) {
        std::fprintf(stderr, "waitpid: %s\n", std::strerror(errno));
        return -2;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class EndSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = DataDirectoryOf(dir.Path());
    std::filesystem::create_directories(data);
    components::regfiles::TRegFile r;
    r.SetRootKey(components::regfiles::TRootKey::hkLocalMachine);
    r.SetKey(SupportRegistryKey);
    r.WriteValue(WorkingDirectoryValue, classlib::Variant(dir.Path()));
    MakeIncidentTable(data, {});
  }
  // The reporters of the incidents on disk, in number order, read by a reader of their own. A process
  // forked by the ended one's libraries may hold its files for a moment after the end: asked again then.
  Reporters OnDisk() {
    for (int tries = 0;; ++tries) {
      try {
        return ReadBack();
      } catch (const std::exception& e) {
        if (tries == 100 || std::string(e.what()).find("11013") == std::string::npos) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  Reporters ReadBack() {
    dataset::TTable table;
    table.SetDatabaseName(data);
    table.SetTableName(IncidentTableName);
    table.SetExclusive(true);
    table.Open();
    Reporters reporters;
    for (table.First(); !table.Eof(); table.Next()) reporters.push_back(table.FieldByName("ReportedBy")->AsString());
    table.Close();
    return reporters;
  }

  kavrin::testing::RegistryFolder registry;
  kavrin::testing::TempDir dir;
  std::string data;
};

TEST_F(EndSignalTest, SavedIncidentsAreOnDiskWhenTheProcessIsKilled) {
  const struct {
    const char* script;
    Reporters expected;
  } cases[] = {
      {"posted", {"Posted one", "Posted two"}},
      {"deleted", {"Posted one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    MakeIncidentTable(data, {});
    ScriptedPelmar pelmar(c.script);
    ASSERT_TRUE(pelmar.WaitReady());
    EXPECT_EQ(pelmar.End(SIGKILL), -1);
    EXPECT_EQ(OnDisk(), c.expected);
  }
}

TEST_F(EndSignalTest, SignalsEndTheProgramAsExitDoesWithoutAQuestion) {
  const struct {
    const char* script;
    int signal;
    Reporters expected;
  } cases[] = {
      {"posted", SIGTERM, {"Posted one", "Posted two"}},
      {"pending", SIGTERM, {"Posted one", "Posted two", "Pending one"}},
      {"pending", SIGHUP, {"Posted one", "Posted two", "Pending one"}},
      {"pending", SIGINT, {"Posted one", "Posted two", "Pending one"}},
      // A pending edit that cannot be posted is dropped.
      {"invalid", SIGTERM, {"Posted one", "Posted two"}},
      // An open box is closed unanswered first.
      {"modal", SIGTERM, {"Posted one", "Posted two", "Pending one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + std::to_string(c.signal));
    MakeIncidentTable(data, {});
    ScriptedPelmar pelmar(c.script);
    ASSERT_TRUE(pelmar.WaitReady());
    EXPECT_EQ(pelmar.End(c.signal), 0);
    EXPECT_EQ(OnDisk(), c.expected);
  }
}

// A send by the mail command under way is stopped without a box, and the program still ends normally.
TEST_F(EndSignalTest, ASendUnderWayIsStoppedQuietly) {
  const std::string script = dir.PathOf("slow-sendmail");
  std::ofstream(script) << "#!/bin/sh\ncat > /dev/null\nsleep 30\n";
  ::chmod(script.c_str(), 0755);
  const char* old = std::getenv("KAVRIN_MAIL_COMMAND");
  const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("KAVRIN_MAIL_COMMAND", script.c_str(), 1);
  {
    ScriptedPelmar pelmar("mailing");
    ASSERT_TRUE(pelmar.WaitReady());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(pelmar.End(SIGTERM, 10000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  }
  EXPECT_EQ(OnDisk(), (Reporters{"Posted one", "Posted two"}));
  if (previous) {
    ::setenv("KAVRIN_MAIL_COMMAND", previous->c_str(), 1);
  } else {
    ::unsetenv("KAVRIN_MAIL_COMMAND");
  }
}

}  // namespace
}  // namespace kavrin::support::testing
