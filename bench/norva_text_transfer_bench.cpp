// What a text export and import cost NORVA: on sample tables of each size asked for, "&Export..." of the
// table to a comma-separated file and "&Import..." of that file into an empty table of the same layout,
// each through the main window's command, its dialog and its boxes. Measured: the time of each command, the
// peak memory of the process after each (ru_maxrss, which also counts the pages of the table files the
// engine reads through a mapping), the memory resident at the run's last progress step, anonymous and
// mapped from files apart, the gauge positions shown and the repaints, whether the menus stayed off, and
// afterwards whether the copy holds every record and its every index equals a scan.
//
//   norva_text_transfer_bench [--records=10000,1000000] [--dir=/tmp] [--keep]
//
// The tables are made first, each once, by MakeSampleTable in a child process; each size's commands run in
// a child of their own, so each size's figures are its own: anonymous memory that stays the same from the
// smallest table to the largest shows that the commands hold a record and a line at a time, not the table.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QEvent>
#include <QObject>
#include <QProgressBar>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/text_transfer.h"
#include "bench/norva_bench_support.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/scripted_ui.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "tests/helpers/index_scan_check.h"

namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;
namespace ut = kavrin::utility;
using kavrin::bench::Clock;
using kavrin::bench::MaxRssMiB;
using kavrin::bench::MilliSince;
using kavrin::bench::QuietOffscreen;
using kavrin::bench::Sizes;

struct TResident {
  double anon = 0;
  double file = 0;
};
TResident ResidentNow() {
  TResident r;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return r;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    long kib = 0;
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) r.anon = static_cast<double>(kib) / 1024.0;
    if (std::sscanf(line, "RssFile: %ld", &kib) == 1) r.file = static_cast<double>(kib) / 1024.0;
  }
  std::fclose(status);
  return r;
}

class TPaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
  std::int64_t Paints = 0;
};

// One command's figures.
struct TRun {
  double ms = 0;
  double peakAfter = 0;
  TResident atEnd;
  std::set<int> shown;  // gauge positions
  std::int64_t moves = 0;
  std::int64_t movesBusy = 0;
  std::int64_t paints = 0;
};

void Press(cl::TButton* button) { qobject_cast<QAbstractButton*>(button->Widget())->click(); }

// Runs command while the gauge is watched.
TRun Measure(ut::TMainForm& main, const std::function<void()>& command) {
  TRun run;
  ut::TProgressDlg& progress = *main.ProgressDlg;
  auto* gauge = qobject_cast<QProgressBar*>(progress.ProgressGauge->Widget());
  TPaintCounter paints;
  gauge->installEventFilter(&paints);
  const QMetaObject::Connection watch = QObject::connect(gauge, &QProgressBar::valueChanged, gauge, [&](int value) {
    if (value == 0) return;
    ++run.moves;
    run.shown.insert(value);
    if (main.Busy() && !main.FileMenu->Enabled() && !main.ActionMenu->Enabled() && progress.Visible()) {
      ++run.movesBusy;
    }
    if (value == 100) run.atEnd = ResidentNow();
  });
  const auto start = Clock::now();
  command();
  run.ms = MilliSince(start);
  run.peakAfter = MaxRssMiB();
  QObject::disconnect(watch);
  gauge->removeEventFilter(&paints);
  run.paints = paints.Paints;
  return run;
}

int TransferAndPrint(const std::string& folder, std::int32_t records, const std::string& registry, char* program) {
  int code = 0;
  try {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KAVRIN_REGISTRY_DIR", registry.c_str(), 1);
    qInstallMessageHandler(QuietOffscreen);
    int appArgc = 1;
    char* appArgv[] = {program, nullptr};
    cl::TApplication app(appArgc, appArgv);
    auto* main = app.CreateForm<ut::TMainForm>();
    main->ProgressDlg = app.CreateForm<ut::TProgressDlg>();
    main->ASCIIImportDlg = app.CreateForm<ut::TASCIIImportDlg>();
    main->ASCIIExportDlg = app.CreateForm<ut::TASCIIExportDlg>();
    main->SetBounds(0, 0, 1000, 700);
    main->Show();
    app.ProcessMessages();
    std::vector<std::string> problems;
    cl::ScriptedUi ui([&](const std::string& failure) { problems.push_back("scripted ui: " + failure); });
    const cl::TMsgDlgButtons ok{cl::TMsgDlgBtn::mbOK};

    const std::string text = folder + "/SAMPLE.TXT";
    main->OpenDataFileWindow(folder + "/" + ut::SampleTableName + ".DAT", false, false);
    ui.ExpectModal(ut::ASCIIExportDlgCaption, [&](cl::TForm&) {
      main->ASCIIExportDlg->OutputFileEdit->SetText(text);
      Press(main->ASCIIExportDlg->OKButton);
    });
    ui.ExpectMessage(cl::TMsgDlgType::mtInformation, ut::ExportFinalMessage(text, false), ok, cl::mrOk);
    const TRun exported = Measure(*main, [&] { main->ExportItemClick(main); });

    ut::MakeSampleTable(folder, "COPY", 0);
    main->OpenDataFileWindow(folder + "/COPY.DAT", false, false);
    ui.ExpectMessage(cl::TMsgDlgType::mtWarning, ut::TransactionOfferText,
                     {cl::TMsgDlgBtn::mbYes, cl::TMsgDlgBtn::mbNo}, cl::mrNo);
    ui.ExpectModal(ut::ASCIIImportDlgCaption, [&](cl::TForm&) {
      main->ASCIIImportDlg->InputFileEdit->SetText(text);
      Press(main->ASCIIImportDlg->OKButton);
    });
    ui.ExpectMessage(cl::TMsgDlgType::mtInformation, "The ASCII file " + text + " was successfully imported.", ok,
                     cl::mrOk);
    const TRun imported = Measure(*main, [&] { main->ImportItemClick(main); });
    ui.Verify();
    const std::uintmax_t bytes = std::filesystem::file_size(text);

    // Every window closed, then the copy checked on a cursor of its own.
    for (int i = main->MDIChildCount() - 1; i >= 0; --i) {
      if (auto* browse = dynamic_cast<ut::TBrowseForm*>(main->MDIChildren(i))) {
        browse->Table1->Close();
        cl::Free(browse);
      }
    }
    en::TDataFile copy;
    copy.SetFileName(folder + "/COPY.DAT");
    copy.SetReadOnly(true);
    copy.Open();
    std::int32_t live = 0;
    for (const std::string& problem : kavrin::testing::IndexesAgainstScan(copy, live)) problems.push_back(problem);
    copy.Close();
    const bool whole = live == records && problems.empty();

    auto row = [&](const char* what, const TRun& r) {
      std::printf("| %d | %s | %.0f | %.0f | %.1f | %.1f / %.1f | %zu | %lld | %lld of %lld |\n", records, what, r.ms,
                  records / (r.ms / 1000.0), r.peakAfter, r.atEnd.anon, r.atEnd.file, r.shown.size(),
                  static_cast<long long>(r.paints), static_cast<long long>(r.movesBusy),
                  static_cast<long long>(r.moves));
    };
    row("export", exported);
    row("import", imported);
    std::printf("| %d | text file %.1f MiB, copy whole and every index = a scan: %s |\n", records,
                static_cast<double>(bytes) / 1048576.0, whole ? "yes" : "NO");
    for (const std::string& problem : problems) std::fprintf(stderr, "%d records: %s\n", records, problem.c_str());
    code = whole && exported.shown.size() == 100 && imported.shown.size() == 100 &&
                   exported.movesBusy == exported.moves && imported.movesBusy == imported.moves
               ? 0
               : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%d records: %s\n", records, e.what());
    code = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

bool TransferInChild(const std::string& folder, std::int32_t records, const std::string& registry, char* program) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) _exit(TransferAndPrint(folder, records, registry, program));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sizes{10000, 1000000};
  std::string base = "/tmp";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      sizes = Sizes(arg.substr(10));
    } else if (arg.rfind("--dir=", 0) == 0) {
      base = arg.substr(6);
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: norva_text_transfer_bench [--records=N,M] [--dir=DIR] [--keep]\n");
      return 2;
    }
  }
  std::sort(sizes.begin(), sizes.end());

  std::vector<std::string> folders(sizes.size());
  std::printf("| records | make s |\n|---|---|\n");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    kavrin::bench::TMade made;
    const bool madeOk = kavrin::bench::MakeInChild(base, "kavrin-norva-text", sizes[i], made);
    folders[i] = made.folder;
    if (!madeOk) {
      std::fprintf(stderr, "the table of %d records could not be made\n", sizes[i]);
      return 1;
    }
    std::printf("| %d | %.2f |\n", sizes[i], made.seconds);
  }

  const std::string registry = base + "/kavrin-norva-text-registry";
  std::filesystem::create_directories(registry);
  std::printf(
      "\n| records | command | ms | records/s | peak MiB after | at the last step: anon / file-mapped MiB | gauge "
      "positions shown | gauge paints | gauge moves with menus off and the window shown |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  bool ok = true;
  for (std::size_t i = 0; i < sizes.size(); ++i) ok = TransferInChild(folders[i], sizes[i], registry, argv[0]) && ok;
  std::filesystem::remove_all(registry);
  for (const std::string& folder : folders) {
    if (keep) {
      std::printf("kept %s\n", folder.c_str());
    } else {
      std::filesystem::remove_all(folder);
    }
  }
  return ok ? 0 : 1;
}
