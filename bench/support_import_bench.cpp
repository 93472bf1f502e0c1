// PELMAR's Import command on incident tables of the sizes asked for: a given table of n incidents, every
// fifth with a description and notes, replaces a local table of 100 incidents through the import and its
// table copier, in one transaction. Per size: the time of the import and records per second, the peak
// resident memory of the process from the import's start ("peak", VmHWM reset before the import, which
// counts the pages of the files the engine maps) and the largest anonymous resident memory sampled at
// each progress step ("heap": the engine's caches, the transaction log's, the allocator's pools). The
// tables are made in a child process, so their making leaves nothing in the figures.
//
//   support_import_bench [--records=100000] [--dir=/tmp] [--keep]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/support/incident_import.h"
#include "apps/support/incident_table.h"
#include "classlib/data/field.h"
#include "dataset/kavrintb.h"

namespace {

using namespace kavrin;
namespace fs = std::filesystem;

double StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr);
  }
  return 0;
}

// Lets VmHWM start again from the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class TBenchUi : public support::TImportUi {
 public:
  bool ConfirmImport(const std::string&) override { return true; }
  bool AskImportFile(std::string&) override { return false; }
  void ShowProgress(const std::string&) override {}
  void SetProgressRecord(std::int32_t record) override {
    Last = record;
    if (record % 256 == 0) HeapKiB = std::max(HeapKiB, StatusKiB("RssAnon"));
  }
  void HideProgress() override {}
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  std::int32_t Last = 0;
  double HeapKiB = 0;
  std::vector<std::string> Errors;
};

void MakeTable(const std::string& dir, std::int32_t count) {
  dataset::TKAVRINTable table;
  table.SetDatabaseName(dir);
  table.SetTableName(support::IncidentTableName);
  table.SetExclusive(true);
  support::DefineIncidentTable(table);
  table.CreateTable();
  table.Open();
  for (std::int32_t n = 1; n <= count; ++n) {
    table.Append();
    table.FieldByName("IncidentNum")->SetAsInteger(n);
    table.FieldByName("ReportedBy")->SetAsString("Customer " + std::to_string(n % 997));
    table.FieldByName("ReportedOn")->SetAsDateTime(40000 + n % 3650);
    table.FieldByName("ReportRelease")->SetAsString("1.0" + std::to_string(n % 7));
    table.FieldByName("Area")->SetAsString(support::AreaItems[static_cast<std::size_t>(n) % support::AreaItems.size()]);
    table.FieldByName("Severity")->SetAsString(support::SeverityItems[static_cast<std::size_t>(n) % 5]);
    table.FieldByName("Keywords")->SetAsString("KEYWORD " + std::to_string(n));
    table.FieldByName("Resolution")->SetAsString(support::ResolutionItems[static_cast<std::size_t>(n) % 5]);
    if (n % 5 == 0) {
      table.FieldByName("Description")->SetAsString(std::string(200 + n % 300, 'd') + "\r\nend");
      table.FieldByName("InternalNotes")->SetAsString("Answered " + std::to_string(n));
      table.FieldByName("Submitted")->SetAsBoolean(true);
    }
    table.Post();
  }
  table.Close();
}

// Makes the tables in a child; false when it failed.
bool MakeTables(const std::string& local, const std::string& given, std::int32_t count) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      MakeTable(local, 100);
      MakeTable(given, count);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "making the tables failed: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uintmax_t FolderBytes(const std::string& dir) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(dir)) bytes += entry.file_size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sizes{100000};
  std::string base = fs::temp_directory_path().string();
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      sizes.clear();
      std::stringstream list(arg.substr(10));
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoi(item));
    } else if (arg.rfind("--dir=", 0) == 0) {
      base = arg.substr(6);
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--records=n,...] [--dir=path] [--keep]\n", argv[0]);
      return 2;
    }
  }
  for (std::int32_t count : sizes) {
    const std::string root = base + "/support_import_bench_" + std::to_string(getpid()) + "_" + std::to_string(count);
    const std::string local = root + "/DATA";
    const std::string given = root + "/GIVEN";
    fs::create_directories(local);
    fs::create_directories(given);
    if (!MakeTables(local, given, count)) return 1;

    dataset::TKAVRINTable incidents;
    incidents.SetDatabaseName(local);
    incidents.SetTableName(support::IncidentTableName);
    incidents.SetExclusive(true);
    incidents.SetIndexName(support::IncidentIndexName);
    incidents.Open();
    TBenchUi ui;
    support::TIncidentImport import(ui, incidents, [&] { incidents.Open(); });
    ResetPeak();
    const double startKiB = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    import.ImportFrom(given + "/" + support::IncidentTableName, local);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peakKiB = StatusKiB("VmHWM");
    const std::int32_t imported = incidents.RecordCount();
    incidents.Close();
    std::printf(
        "%d incidents (given table %.1f MiB): import %.2f s, %.0f records/s; peak %.1f MiB (%.1f MiB at "
        "start), heap %.1f MiB; %d in the local table%s\n",
        count, FolderBytes(given) / 1048576.0, seconds, count / seconds, peakKiB / 1024, startKiB / 1024,
        ui.HeapKiB / 1024, imported, ui.Errors.empty() ? "" : (", error: " + ui.Errors[0]).c_str());
    if (!keep) fs::remove_all(root);
    if (!ui.Errors.empty() || imported != count) return 1;
  }
  return 0;
}
