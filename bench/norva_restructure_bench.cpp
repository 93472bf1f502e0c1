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
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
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

namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;
namespace ut = kavrin::utility;
using namespace kavrin::bench;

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
  ShowMain(app, *main);

  ut::TProgressDlg& progress = *main->ProgressDlg;
  const TProgressPaints paints(progress);
  // The window's start at 0 counts too: it is shown with the menus already off.
  TGaugeWatch gauge(
      progress,
      [&] {
        const bool menusOff = !main->FileMenu->Enabled() && !main->UtilitiesMenu->Enabled() && main->Busy();
        return menusOff && progress.Visible();
      },
      true);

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
  run.problems = gauge.Problems;
  run.gaugeMoves = gauge.Moves;
  run.busyMoves = gauge.BusyMoves;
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
  run.gaugePaints = paints.Gauge();
  run.labelPaints = paints.Label();

  for (const std::string& problem : IndexesAgainstScan(path, run.live)) run.problems.push_back(problem);
  return run;
}

// One size's restructure and its row of the table.
bool RestructureAndPrint(cl::TApplication& app, const std::string& folder, std::int32_t records, bool expose) {
  const TRun r = Restructure(app, folder, expose);
  const bool whole = r.live == records && r.problems.empty();
  std::printf(
      "| %d | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f / %.1f | %lld | %zu (%d..%d, %s) | %s | %lld / %lld | %lld of "
      "%lld | %s "
      "|\n",
      records, r.commandMs, r.saveMs, records / (r.saveMs / 1000.0), r.peakBeforeSave, r.peakAfter, r.atLastRecord.anon,
      r.atLastRecord.file, static_cast<long long>(r.events), r.percents, r.firstPercent, r.lastPercent,
      r.rising ? "rising" : "NOT rising", r.exposed ? "yes" : "no", static_cast<long long>(r.gaugePaints),
      static_cast<long long>(r.labelPaints), static_cast<long long>(r.busyMoves), static_cast<long long>(r.gaugeMoves),
      whole ? "yes" : "NO");
  if (r.gaugePaints == 0) std::fprintf(stderr, "%d records: the progress window was never painted\n", records);
  PrintProblems(records, r.problems);
  if (r.live != records) std::fprintf(stderr, "%d records: %d after the restructure\n", records, r.live);
  return whole && r.rising && r.lastPercent == 100 && r.busyMoves == r.gaugeMoves;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchArgs args;
  bool expose = false;
  const bool parsed = ParseArgs(
      argc, argv, "norva_restructure_bench [--records=N,M] [--dir=DIR] [--keep] [--expose-progress] [--in-process]",
      true, args, [&](const std::string& arg) {
        if (arg != "--expose-progress") return false;
        expose = true;
        return true;
      });
  if (!parsed) return 2;
  return RunEachSize(
      args, "kavrin-norva-restructure",
      "| records | command ms | save ms | records/s | peak MiB before save | peak MiB after | at the last record: "
      "anon / file-mapped MiB | progress events | "
      "gauge positions shown | window exposed | gauge / label paints | gauge moves with menus off and the window shown "
      "| "
      "every index = a scan |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
      argv[0], [&](cl::TApplication& app, const std::string& folder, std::int32_t records) {
        return RestructureAndPrint(app, folder, records, expose);
      });
}
