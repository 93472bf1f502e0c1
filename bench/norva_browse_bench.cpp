// What browsing a large table costs NORVA: on sample tables of each size asked for, the time and the
// records read to open a browse window on it shared, to draw the grid's first screen, to jump to the
// last record and back to the first, and to show the count in the records panel; and the peak memory.
//
//   norva_browse_bench [--records=10000,1000000] [--rounds=5] [--dir=/tmp] [--keep]
//
// The tables are made first, each once, by MakeSampleTable in a child process, so the make's time and
// memory are its own and the browsing process starts clean. Each step's time is the median over the
// rounds (a round opens the table and makes the grid anew); records read are counted through the
// dataset's OnCalcFields, which runs once for every record read into a record buffer.
#include <sys/resource.h>

#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "apps/utility/sample_table.h"
#include "bench/norva_bench_support.h"
#include "classlib/data/data_source.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/db_grids.h"
#include "classlib/widgets/form.h"
#include "dataset/kavrintb.h"

namespace {

using namespace kavrin::bench;
using kavrin::classlib::TDataSet;
using kavrin::dataset::TKAVRINTable;

struct TStep {
  const char* name;
  std::vector<double> ms;
  int read = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One round on the table in folder through NORVA's own windows: every step timed and its records
// counted; the records panel's text given. The browse window reads its first records inside the open,
// before a count can be hooked to its table, so the open's reads are those the grid holds after it.
std::string BrowseRound(kavrin::utility::TMainForm& main, const std::string& folder, std::vector<TStep>& steps) {
  auto& app = kavrin::classlib::Application();
  const std::string path = folder + "/" + kavrin::utility::SampleTableName + ".DAT";
  kavrin::utility::TBrowseForm* browse = nullptr;
  TKAVRINTable* table = nullptr;
  int read = 0;
  std::string records;

  const std::function<void()> actions[] = {
      [&] {
        main.OpenDataFileWindow(path, false, false);
        browse = main.ActiveBrowseForm();
        table = browse->Table1;
        table->OnCalcFields = [&read](TDataSet&) { ++read; };
        read = browse->DBGrid1->DataLink().RecordCount();
      },
      [&] {
        app.ProcessMessages();
        browse->DBGrid1->MouseWidget()->repaint();  // the first screen drawn, not only filled
      },
      [&] { table->Last(); },
      [&] { table->First(); },
      [&] {
        main.UpdateStatusBar();
        records = main.RecordsPanel->Caption();
      },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    read = 0;
    const auto start = Clock::now();
    actions[i]();
    steps[i].ms.push_back(MilliSince(start));
    steps[i].read = read;
  }
  table->OnCalcFields = nullptr;
  table->Close();
  kavrin::classlib::Free(browse);
  app.ProcessMessages();
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchArgs args;
  int rounds = 5;
  const bool parsed = ParseArgs(argc, argv, "norva_browse_bench [--records=N,M] [--rounds=R] [--dir=DIR] [--keep]",
                                false, args, [&](const std::string& arg) {
                                  if (arg.rfind("--rounds=", 0) != 0) return false;
                                  rounds = std::max(1, std::atoi(arg.c_str() + 9));
                                  return true;
                                });
  if (!parsed) return 2;
  const std::vector<std::int32_t>& sizes = args.sizes;

  std::vector<TMade> made;
  if (!MakeTables(args, "kavrin-norva-bench", true, made)) return 1;
  std::fflush(stdout);

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietOffscreen);
  int appArgc = 1;
  kavrin::classlib::TApplication app(appArgc, argv);
  // The registry NORVA reads its settings from is a folder of the bench's own.
  const std::string registry = args.base + "/kavrin-norva-bench-registry";
  std::filesystem::create_directories(registry);
  setenv("KAVRIN_REGISTRY_DIR", registry.c_str(), 1);
  auto* main = app.CreateForm<kavrin::utility::TMainForm>();
  main->SetBounds(0, 0, 1000, 700);
  main->Show();
  std::printf("\n| records | step | ms, first round | ms, median of %d | records read |\n|---|---|---|---|---|\n",
              rounds);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::vector<TStep> steps{{"browse window opened shared", {}, 0},
                             {"grid's first screen drawn", {}, 0},
                             {"last record", {}, 0},
                             {"first record", {}, 0},
                             {"records panel", {}, 0}};
    std::string records;
    for (int round = 0; round < rounds; ++round) records = BrowseRound(*main, made[i].folder, steps);
    if (records != " Record 1 of " + std::to_string(sizes[i])) {
      std::fprintf(stderr, "the records panel shows \"%s\" for %d records\n", records.c_str(), sizes[i]);
    }
    for (const TStep& step : steps) {
      std::printf("| %d | %s | %.2f | %.2f | %d |\n", sizes[i], step.name, step.ms.front(), Median(step.ms), step.read);
    }
    std::printf("| %d | peak memory so far (ru_maxrss) | %.1f MiB | | |\n", sizes[i], MaxRssMiB(RUSAGE_SELF));
    std::fflush(stdout);
  }
  kavrin::classlib::Free(main);
  std::filesystem::remove_all(registry);
  CleanUp(made, args.keep);
  return 0;
}
