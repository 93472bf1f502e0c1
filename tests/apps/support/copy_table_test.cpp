// The table copier on real engine tables: replacing, updating and appending by key, its progress, and its
// failures: fields the destination lacks, an engine failure at a record, a handler's failure, a stop, no
// error handler. Whatever ends a run, the destination holds every record or is as it was.
#include "apps/support/copy_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/support/incident_table.h"
#include "classlib/data/field.h"
#include "classlib/data/index_defs.h"
#include "dataset/kavrintb.h"
#include "tests/apps/support/support_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::support {
namespace {

using testing::TIncidentRow;
using Rows = std::vector<TIncidentRow>;

TIncidentRow Incident(std::int32_t num, const std::string& by, bool submitted = false) {
  TIncidentRow r;
  r.Num = num;
  r.ReportedBy = by;
  r.ReportedOn = "5/" + std::to_string(num % 28 + 1) + "/2023";
  r.Area = "Performance";
  r.Keywords = "KEY " + by;
  r.Description = "What " + by + " saw\r\non a second line";
  r.InternalNotes = submitted ? "Answered by the desk" : "";
  r.Resolution = submitted ? "Fixed Problem" : "";
  r.Submitted = submitted;
  return r;
}

Rows Incidents(std::int32_t first, std::int32_t count, const std::string& by) {
  Rows rows;
  for (std::int32_t n = first; n < first + count; ++n) rows.push_back(Incident(n, by + std::to_string(n), n % 2 == 0));
  return rows;
}

// One copy: a local incident table and a given one in directories of their own, the given one open, and
// what the copier reported.
struct TCopyRun {
  TCopyRun(const Rows& local, const Rows& given, const std::function<void(dataset::TTable&)>& redefine = nullptr) {
    testing::MakeIncidentTable(localDir.Path(), local);
    testing::MakeTableLike(givenDir.Path(), IncidentTableName, given, redefine);
    dest = testing::IncidentTableIn(localDir.Path());
    dest->SetExclusive(true);
    source = testing::IncidentTableIn(givenDir.Path());
    source->SetExclusive(true);
    source->Open();
    copy.SourceTable = source.get();
    copy.DestTable = dest.get();
    copy.OnImportProgress = [this](classlib::TComponent&, std::uint16_t percent, std::int32_t current,
                                   std::int32_t total, bool& abortProcess) {
      progress.push_back(std::to_string(current) + "/" + std::to_string(total) + " " + std::to_string(percent) + "%");
      if (stopAt == static_cast<int>(progress.size())) abortProcess = true;
    };
    copy.OnImportError = [this](classlib::TComponent&, const std::exception& e) { errors.push_back(e.what()); };
  }
  Rows Local() {
    if (source->Active()) source->Close();
    if (dest->Active()) dest->Close();
    return testing::ReadIncidents(localDir.Path());
  }

  kavrin::testing::TempDir localDir, givenDir;
  std::unique_ptr<dataset::TKAVRINTable> dest, source;
  TCopyTable copy;
  std::vector<std::string> progress, errors;
  int stopAt = 0;
};

TEST(CopyTableTest, ReplaceLeavesExactlyTheSourceRecordsWithTheirMemosAndFlags) {
  const struct {
    const char* name;
    int local, given;
    std::vector<std::string> progress;
  } cases[] = {
      {"3 into 10",
       10,
       3,
       {"1/10 10%", "2/10 20%", "3/10 30%", "4/10 40%", "5/10 50%", "6/10 60%", "7/10 70%", "8/10 80%", "9/10 90%",
        "10/10 100%", "1/3 33%", "2/3 66%", "3/3 100%"}},
      {"an empty source empties the table", 4, 0, {"1/4 25%", "2/4 50%", "3/4 75%", "4/4 100%"}},
      {"into an empty table", 0, 2, {"1/2 50%", "2/2 100%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Local numbers overlap the given ones: the copy must not trip over keys it is replacing.
    const Rows given = Incidents(1, c.given, "Given ");
    TCopyRun run(Incidents(1, c.local, "Local "), given);
    run.copy.Import();
    EXPECT_FALSE(run.dest->Active()) << "the destination is closed again";
    EXPECT_EQ(run.Local(), given);
    EXPECT_EQ(run.progress, c.progress);
    EXPECT_EQ(run.errors, std::vector<std::string>{});
  }
}

TEST(CopyTableTest, UpdateModesFindRecordsByTheDestinationsKey) {
  const struct {
    TImportType type;
    std::vector<std::string> by;
  } cases[] = {
      {TImportType::itAppendUpdate, {"Local 1", "Given 2", "Given 3"}},
      {TImportType::itUpdate, {"Local 1", "Given 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The given table's own order differs from its key: it is searched by the destination's key fields,
    // paired by name, not by position.
    TCopyRun run({Incident(1, "Local 1"), Incident(2, "Local 2")}, {Incident(3, "Given 3"), Incident(2, "Given 2")},
                 [](dataset::TTable& t) {
                   t.IndexDefs().Clear();
                   t.IndexDefs().Add("", "ReportedBy", classlib::ixPrimary);
                 });
    run.copy.ImportType = c.type;
    run.copy.Import();
    std::vector<std::string> by;
    for (const TIncidentRow& r : run.Local()) by.push_back(r.ReportedBy);
    EXPECT_EQ(by, c.by);
    EXPECT_EQ(run.errors, std::vector<std::string>{});
  }
}

// A failure at any point of the run leaves every local incident as it was, and is told once.
TEST(CopyTableTest, AFailureLeavesTheDestinationAsItWas) {
  const Rows local = Incidents(1, 5, "Local ");
  const auto otherNames = [](dataset::TTable& t) {
    t.FieldDefs().Clear();
    t.IndexDefs().Clear();
    t.FieldDefs().Add("IncidentNum", classlib::TFieldType::ftInteger);
    t.FieldDefs().Add("Reporter", classlib::TFieldType::ftString, 40);
    t.IndexDefs().Add("", "IncidentNum", classlib::ixPrimary);
  };
  // Keyed by ReportedBy, so that two given incidents can carry one number: the destination's key
  // refuses the second.
  const auto repeatedNumbers = [](dataset::TTable& t) {
    t.IndexDefs().Clear();
    t.IndexDefs().Add("", "ReportedBy", classlib::ixPrimary);
  };
  Rows repeated = Incidents(1, 4, "Given ");
  repeated[2].Num = 1;
  const struct {
    const char* name;
    std::function<void(dataset::TTable&)> redefine;
    Rows given;
    int failPost;  // the destination's post that fails, from 1; 0 none
    std::string error;
    int progressCalls;
  } cases[] = {
      {"a field the incident table lacks", otherNames, {}, 0, "The destination has no field 'Reporter'", 0},
      {"a key violation at the third record", repeatedNumbers, repeated, 0, "", 5 + 2},
      {"the destination's handler fails at the second record", nullptr, Incidents(1, 3, "Given "), 2,
       "refused by a handler", 5 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCopyRun run(local, c.given, c.redefine);
    int posts = 0;
    run.dest->BeforePost = [&](classlib::TDataSet&) {
      if (++posts == c.failPost) throw std::runtime_error("refused by a handler");
    };
    run.copy.Import();
    EXPECT_EQ(run.Local(), local);
    ASSERT_EQ(run.errors.size(), 1u);
    if (!c.error.empty()) {
      EXPECT_EQ(run.errors[0], c.error);
    } else {
      EXPECT_NE(run.errors[0].find("9729"), std::string::npos) << run.errors[0];
    }
    EXPECT_EQ(static_cast<int>(run.progress.size()), c.progressCalls);
  }
}

TEST(CopyTableTest, AStopAskedForByTheProgressHandlerPutsTheDestinationBackQuietly) {
  const Rows local = Incidents(1, 3, "Local ");
  for (int stopAt : {2, 3 + 2}) {  // while emptying, and while copying
    SCOPED_TRACE(stopAt);
    TCopyRun run(local, Incidents(1, 4, "Given "));
    run.stopAt = stopAt;
    run.copy.Import();
    EXPECT_EQ(run.Local(), local);
    EXPECT_EQ(run.errors, std::vector<std::string>{});
    // A stop while emptying is heard once the table is empty, before anything is copied.
    EXPECT_EQ(static_cast<int>(run.progress.size()), stopAt <= 3 ? 3 : stopAt);
  }
}

TEST(CopyTableTest, WithoutAnErrorHandlerTheFailureIsRaised) {
  TCopyRun run(Incidents(1, 2, "Local "), Incidents(1, 2, "Given "));
  run.copy.OnImportError = nullptr;
  run.dest->BeforePost = [](classlib::TDataSet&) { throw std::runtime_error("refused by a handler"); };
  EXPECT_THROW(run.copy.Import(), std::runtime_error);
  EXPECT_EQ(run.Local(), Incidents(1, 2, "Local "));
}

TEST(CopyTableTest, RefusesMissingTablesAndATableOntoItself) {
  TCopyRun run(Incidents(1, 2, "Local "), {});
  run.copy.DestTable = run.source.get();
  run.copy.CopyRecords();
  run.copy.DestTable = nullptr;
  run.copy.CopyRecords();
  EXPECT_EQ(run.errors, (std::vector<std::string>{CopyTableOntoItself, CopyTablesMissing}));
  EXPECT_EQ(run.Local(), Incidents(1, 2, "Local "));
}

}  // namespace
}  // namespace kavrin::support
