// What a restructure costs NORVA: on sample tables of each size asked for, a restructure through the
// main window's Restructure command and the structure editor, with a change a user makes (a field added,
// one retyped, one dropped, a secondary index added) and Save. Measured: the time of the whole command
// and of the save alone; the peak memory of the process before the save and after it (ru_maxrss, which
// also counts the pages of the table files the engine reads through a mapping), and the memory resident
// at the copy's last record, anonymous and mapped from files apart; the progress events, the gauge
// positions the progress window showed and its repaints; whether the main window's menus stayed off
// throughout; and afterwards whether every index of the new table equals a scan.
//
//   norva_restructure_bench [--records=10000,1000000] [--dir=/tmp] [--keep] [--expose-progress] [--in-process]
//
// The tables are made first, each once, by MakeSampleTable in a child process. Each restructure runs
// in a child of its own, so each size's figures are its own: anonymous memory that stays the same from the
// smallest table to the largest shows that the restructure holds its caches and a record at a time, not
// the table; the mapped pages of the files the kernel takes back when it needs them.
//
// The progress window is shown and repainted from inside the save, with no event loop between: a window
// the platform has not yet exposed paints nothing. --expose-progress lets the loop run once, without
// user input, at the first progress event, so the window is exposed from then on and the cost of its
// repaints shows in the figures. --in-process runs the restructures in the bench's own process, for a
// memory profiler that does not follow a fork.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/field_details_dlg.h"
#include "apps/utility/key_fields_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/structure_checks.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/utility_routines.h"
#include "bench/norva_bench_support.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/keys.h"
#include "classlib/widgets/scripted_ui.h"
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

// The resident memory of this process now, anonymous (heap and stacks) and mapped from files, in MiB.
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

// The table at path opened read-only for the check that its every index equals a scan.
std::vector<std::string> IndexesAgainstScan(const std::string& path, std::int32_t& live) {
  en::TDataFile file;
  file.SetFileName(path);
  file.SetReadOnly(true);
  file.Open();
  std::vector<std::string> problems = kavrin::testing::IndexesAgainstScan(file, live);
  file.Close();
  return problems;
}

// The questions of the bench's change answered, and the editor's progress event counted from the first
// question on: a dropped field asks at the first record, before its progress is reported.
class TBenchUi : public cl::ScriptedUi {
 public:
  TBenchUi(ut::TStructureDlg& dialog, ut::TProgressDlg& progress, bool expose)
      : dialog_(dialog), progress_(progress), expose_(expose) {}

  cl::TModalResult MessageBox(const cl::TMessageRequest& request) override {
    if (!counting_ && request.Text == ut::DataLossMessage(en::TDataLossCause::FieldDropped)) {
      counting_ = true;
      auto* gauge = qobject_cast<QProgressBar*>(progress_.ProgressGauge->Widget());
      en::TProgressEvent shown = dialog_.DataFile().OnRestructureProgress;
      dialog_.DataFile().OnRestructureProgress = [this, shown, gauge](void* sender, std::int32_t current,
                                                                      std::int32_t percent) {
        if (expose_ && Events == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (Events == 0) ExposedAtFirst = IsExposed(progress_);
        if (shown) shown(sender, current, percent);
        ++Events;
        if (percent < LastPercent) Falling = true;
        LastPercent = percent;
        if (gauge) ShownPercents.insert(gauge->value());
        if (current != LastRecord + 1) Skipped = true;
        LastRecord = current;
        // The copy's last record, the tables still open.
        if (percent == 100 && !AtEnd) {
          AtEnd = true;
          AtLastRecord = ResidentNow();
        }
      };
    }
    return ScriptedUi::MessageBox(request);
  }

  std::int64_t Events = 0;
  std::int32_t LastPercent = -1;
  std::int32_t LastRecord = 0;
  bool Falling = false;
  bool Skipped = false;
  std::set<int> ShownPercents;
  bool ExposedAtFirst = false;
  bool AtEnd = false;
  TResident AtLastRecord;

 private:
  static bool IsExposed(ut::TProgressDlg& progress) {
    const QWindow* window = progress.FrameWidget()->windowHandle();
    return window && window->isExposed();
  }

  ut::TStructureDlg& dialog_;
  ut::TProgressDlg& progress_;
  bool expose_;
  bool counting_ = false;
};

// Paint events of the widgets it watches.
class TPaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
  std::int64_t Paints = 0;
};

struct TRun {
  double commandMs = 0;
  double saveMs = 0;
  double peakBeforeSave = 0;
  double peakAfter = 0;
  std::int64_t events = 0;
  std::size_t percents = 0;
  int firstPercent = -1;
  int lastPercent = -1;
  bool rising = false;
  bool exposed = false;
  TResident atLastRecord;
  std::int64_t gaugePaints = 0;
  std::int64_t labelPaints = 0;
  std::int64_t gaugeMoves = 0;
  std::int64_t busyMoves = 0;
  std::int32_t live = 0;
  std::vector<std::string> problems;
};

int Row(const char* name, ut::TStructureModel& m) {
  for (int row = 1; row <= m.FieldRowCount(); ++row) {
    if (m.FieldCell(ut::fcName, row) == name) return row;
  }
  throw std::runtime_error(std::string("the editor shows no field ") + name);
}

// The change of a user: Email added, Visits made an Integer, Credit dropped, ByVisits added.
void ChangeStructure(ut::TStructureDlg& d) {
  ut::TStructureModel& m = d.Model();
  const int visits = Row("Visits", m);
  m.SetFieldCell(ut::fcType, visits, "Integer");
  m.SetFieldCell(ut::fcLength, visits, ut::TStructureModel::LengthAfterTypeChange("Integer", "0"));
  const int added = m.FieldRowCount() + 1;
  m.SetFieldRowCount(added);
  m.FieldsGridNewRow(added);
  m.SetFieldCell(ut::fcName, added, "Email");
  m.SetFieldCell(ut::fcLength, added, "40");
  // Ctrl+Delete on the row, as the grid takes it; its question is answered Yes.
  d.FieldsGrid->SetRow(Row("Credit", m));
  cl::Word key = cl::VK_DELETE;
  cl::TShiftState ctrl;
  ctrl.Ctrl = true;
  d.FieldsGrid->KeyDown(key, ctrl);
  const int index = m.KeyRowCount() + 1;
  m.SetKeyRowCount(index);
  m.KeysGridNewRow(index);
  m.SetKeyCell(ut::kcName, index, "ByVisits");
  m.SetIndexFields(index, {{"Visits", m.FieldNumberOfRow(Row("Visits", m))}});
  d.Changed();
}

// One restructure of the table in folder through NORVA's windows, in this process.
TRun Restructure(cl::TApplication& app, const std::string& folder, bool expose) {
  TRun run;
  auto* main = app.CreateForm<ut::TMainForm>();
  main->StructureDlg = app.CreateForm<ut::TStructureDlg>();
  main->ProgressDlg = app.CreateForm<ut::TProgressDlg>();
  main->KeyFieldsDlg = app.CreateForm<ut::TKeyFieldsDlg>();
  main->FieldDetailsDlg = app.CreateForm<ut::TFieldDetailsDlg>();
  main->SetBounds(0, 0, 1000, 700);
  main->Show();
  app.ProcessMessages();

  ut::TProgressDlg& progress = *main->ProgressDlg;
  auto* gauge = qobject_cast<QProgressBar*>(progress.ProgressGauge->Widget());
  TPaintCounter gaugePaints;
  TPaintCounter labelPaints;
  progress.ProgressGauge->Widget()->installEventFilter(&gaugePaints);
  progress.RecordLabel->Widget()->installEventFilter(&labelPaints);
  int previous = -1;
  QObject::connect(gauge, &QProgressBar::valueChanged, gauge, [&](int value) {
    ++run.gaugeMoves;
    if (previous >= 0 && value < previous) run.problems.push_back("the gauge went back");
    previous = value;
    const bool menusOff = !main->FileMenu->Enabled() && !main->UtilitiesMenu->Enabled() && main->Busy();
    if (menusOff && progress.Visible()) ++run.busyMoves;
  });

  const std::string path = folder + "/" + ut::SampleTableName + ".DAT";
  TBenchUi ui(*main->StructureDlg, progress, expose);
  ui.ExpectOpen("Select data file(s) to restructure", {path});
  Clock::time_point saveStart;
  ui.ExpectModal(std::string(ut::ModifyStructureCaption) + path, [&](cl::TForm&) {
    ut::TStructureDlg& d = *main->StructureDlg;
    ui.ExpectMessage(cl::TMsgDlgType::mtConfirmation, "Delete this field ?",
                     {cl::TMsgDlgBtn::mbYes, cl::TMsgDlgBtn::mbNo}, cl::mrYes);
    ChangeStructure(d);
    ui.ExpectMessage(cl::TMsgDlgType::mtError, ut::DataLossMessage(en::TDataLossCause::FieldDropped),
                     {cl::TMsgDlgBtn::mbYes, cl::TMsgDlgBtn::mbNo, cl::TMsgDlgBtn::mbCancel, cl::TMsgDlgBtn::mbAll},
                     cl::mrAll);
    run.peakBeforeSave = MaxRssMiB();
    saveStart = Clock::now();
    qobject_cast<QAbstractButton*>(d.OKBtn->Widget())->click();
    run.saveMs = MilliSince(saveStart);
  });
  const auto start = Clock::now();
  main->ModifyBtnClick(main);
  run.commandMs = MilliSince(start);
  run.peakAfter = MaxRssMiB();
  ui.Verify();
  for (const std::string& failure : ui.Failures()) run.problems.push_back("scripted ui: " + failure);
  if (main->StructureDlg->Visible()) run.problems.push_back("the editor stayed open");
  run.events = ui.Events;
  run.percents = ui.ShownPercents.size();
  if (!ui.ShownPercents.empty()) {
    run.firstPercent = *ui.ShownPercents.begin();
    run.lastPercent = *ui.ShownPercents.rbegin();
  }
  run.rising = !ui.Falling && !ui.Skipped;
  run.exposed = ui.ExposedAtFirst;
  run.atLastRecord = ui.AtLastRecord;
  run.gaugePaints = gaugePaints.Paints;
  run.labelPaints = labelPaints.Paints;

  for (const std::string& problem : IndexesAgainstScan(path, run.live)) run.problems.push_back(problem);
  return run;
}

// A restructure in a child process of its own, which prints its row of the table.
// One size's restructure and its row of the table; the exit code of its process.
int RestructureAndPrint(const std::string& folder, std::int32_t records, const std::string& registry, char* program,
                        bool expose) {
  int code = 0;
  try {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KAVRIN_REGISTRY_DIR", registry.c_str(), 1);
    qInstallMessageHandler(QuietOffscreen);
    int appArgc = 1;
    char* appArgv[] = {program, nullptr};
    cl::TApplication app(appArgc, appArgv);
    const TRun r = Restructure(app, folder, expose);
    const bool whole = r.live == records && r.problems.empty();
    std::printf(
        "| %d | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f / %.1f | %lld | %zu (%d..%d, %s) | %s | %lld / %lld | %lld of "
        "%lld | %s "
        "|\n",
        records, r.commandMs, r.saveMs, records / (r.saveMs / 1000.0), r.peakBeforeSave, r.peakAfter,
        r.atLastRecord.anon, r.atLastRecord.file, static_cast<long long>(r.events), r.percents, r.firstPercent,
        r.lastPercent, r.rising ? "rising" : "NOT rising", r.exposed ? "yes" : "no",
        static_cast<long long>(r.gaugePaints), static_cast<long long>(r.labelPaints),
        static_cast<long long>(r.busyMoves), static_cast<long long>(r.gaugeMoves), whole ? "yes" : "NO");
    if (r.gaugePaints == 0) std::fprintf(stderr, "%d records: the progress window was never painted\n", records);
    for (const std::string& problem : r.problems) std::fprintf(stderr, "%d records: %s\n", records, problem.c_str());
    if (r.live != records) std::fprintf(stderr, "%d records: %d after the restructure\n", records, r.live);
    code = whole && r.rising && r.lastPercent == 100 && r.busyMoves == r.gaugeMoves ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%d records: %s\n", records, e.what());
    code = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

// In a child process of its own, unless inProcess (for memory profilers, which do not follow a fork).
bool RestructureInChild(const std::string& folder, std::int32_t records, const std::string& registry, char* program,
                        bool expose, bool inProcess) {
  std::fflush(stdout);
  if (inProcess) return RestructureAndPrint(folder, records, registry, program, expose) == 0;
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) _exit(RestructureAndPrint(folder, records, registry, program, expose));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sizes{10000, 1000000};
  std::string base = "/tmp";
  bool keep = false;
  bool expose = false;
  bool inProcess = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      sizes = Sizes(arg.substr(10));
    } else if (arg.rfind("--dir=", 0) == 0) {
      base = arg.substr(6);
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--expose-progress") {
      expose = true;
    } else if (arg == "--in-process") {
      inProcess = true;
    } else {
      std::fprintf(
          stderr,
          "usage: norva_restructure_bench [--records=N,M] [--dir=DIR] [--keep] [--expose-progress] [--in-process]\n");
      return 2;
    }
  }
  std::sort(sizes.begin(), sizes.end());

  std::vector<std::string> folders(sizes.size());
  std::printf("| records | make s |\n|---|---|\n");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    kavrin::bench::TMade made;
    const bool madeOk = kavrin::bench::MakeInChild(base, "kavrin-norva-restructure", sizes[i], made);
    folders[i] = made.folder;
    if (!madeOk) {
      std::fprintf(stderr, "the table of %d records could not be made\n", sizes[i]);
      return 1;
    }
    std::printf("| %d | %.2f |\n", sizes[i], made.seconds);
  }

  // The registry NORVA reads its settings from is a folder of the bench's own.
  const std::string registry = base + "/kavrin-norva-restructure-registry";
  std::filesystem::create_directories(registry);
  std::printf(
      "\n| records | command ms | save ms | records/s | peak MiB before save | peak MiB after | at the last record: "
      "anon / file-mapped MiB | progress events | "
      "gauge positions shown | window exposed | gauge / label paints | gauge moves with menus off and the window shown "
      "| "
      "every index = a scan |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool ok = true;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    ok = RestructureInChild(folders[i], sizes[i], registry, argv[0], expose, inProcess) && ok;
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
