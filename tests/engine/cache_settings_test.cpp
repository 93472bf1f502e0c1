// The cache settings change only when the engine writes, never what it writes: the same random
// workload under the smallest and a large table cache budget leaves byte-identical files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/cache_budget.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/error_codes.h"
#include "platform/io_counters.h"
#include "runtime/date_time.h"
#include "tests/engine/stress_workload.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine {
namespace {

using kavrin::testing::ReadWholeFile;
using kavrin::testing::TempDir;

// 64 << 20 is 67108864 bytes, the large end of each comparison against MinimumTableCacheBudget; it
// also appears in file names such as "C67108864.DAT".
constexpr std::size_t kLargeBudget = std::size_t{64} << 20;

// ID integer (primary), Code string 12 (unique), Group smallint (not unique), Pad bytes 60.
std::vector<TFieldDescriptor> Fields() {
  return {testing::Field(1, "ID", ftInteger), testing::Field(2, "Code", ftString, 12),
          testing::Field(3, "Group", ftSmallInt), testing::Field(4, "Pad", ftBytes, 60)};
}
// Index 0 is the unnamed unique primary key on ID, 1 the unique Code index and 2 the non-unique
// Group index, which the eviction test later walks with SelectIndex(2).
std::vector<TIndexDescriptor> Indexes() {
  return {testing::Index("", {1}, true), testing::Index("Code", {2}, true), testing::Index("Group", {3}, false)};
}

// Inserts, updates that move every key, and deletes in random key order, on an exclusive table. With
// violations, changes that break a unique key come between them (at the primary key, or at the
// unique secondary after the primary has taken its key): each must fail and leave no trace.
void ExclusiveWorkload(const std::string& path, std::uint32_t seed, bool violations = false) {
  testing::CreateTableAt(path, Fields(), Indexes());
  TDataFile table;
  table.SetExclusive(true);
  table.SetFileName(path);
  table.Open();
  std::mt19937 random(seed);
  // probe carries only the searched ID into FindKey, so building a key never disturbs the record
  // being assembled in image.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  std::vector<std::uint8_t> probe(image.size());
  // The live primary keys, so that updates and deletes always pick a record that exists.
  std::vector<std::int32_t> ids;
  auto fill = [&](std::int32_t id, std::uint32_t salt) {
    char code[16];
    std::snprintf(code, sizeof code, "C%08X", static_cast<std::uint32_t>(id) * 2654435761u);  // unique per id
    // Group lies in 0..36 and repeats across records; for example, id 10 with salt 3 gives 13.
    const auto group = static_cast<std::int16_t>((static_cast<std::uint32_t>(id) + salt) % 37);
    std::vector<std::uint8_t> pad(60);
    // The values wrap to 8 bits: id 1 with salt 0 gives 7, 8, 9 and so on.
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<std::uint8_t>(id * 7 + salt + i);
    table.SetField(1, image.data(), &id);
    table.SetField(2, image.data(), code);
    table.SetField(3, image.data(), &group);
    table.SetField(4, image.data(), pad.data());
  };
  auto find = [&](std::int32_t id) {
    table.InitRecord(probe.data());
    table.SetField(1, probe.data(), &id);
    return table.FindKey(false, probe.data(), image.data(), 0, false, 0);
  };
  // Builds the same code that fill gives an id, so violate can copy an existing record's code.
  auto codeOf = [&](std::int32_t id) {
    std::vector<char> code(16);
    std::snprintf(code.data(), code.size(), "C%08X", static_cast<std::uint32_t>(id) * 2654435761u);
    return code;
  };
  // A generator of its own, drawn from only when violations is set, so the sequence from random,
  // and with it every committed change, matches the run without violations.
  std::mt19937 breaker(seed + 1);
  auto violate = [&](int op) {
    const std::int32_t existing = ids[breaker() % ids.size()];
    // 5000000 + op is above both the insert range 1..200000 and the moved ids from 1000001, so
    // this primary key is always free.
    const std::int32_t fresh = 5000000 + op;
    // Kind 0 inserts an existing primary key, kind 1 inserts a free primary key with a taken code,
    // and kind 2 updates a record to a free primary key with a taken code.
    const unsigned kind = breaker() % 3;
    if (kind == 2) {
      // An update whose new primary key is free but whose code another record has.
      const std::int32_t target = ids[breaker() % ids.size()];
      // A record given its own code breaks no key, so this draw makes no attempt.
      if (target == existing) return;
      ASSERT_TRUE(find(target));
      table.GetCurrent(image.data(), true);
      fill(fresh, static_cast<std::uint32_t>(op));
    } else {
      table.InitRecord(image.data());
      fill(kind == 0 ? existing : fresh, static_cast<std::uint32_t>(op));
    }
    // For kind 0 the code already matches existing, so both keys collide; for kinds 1 and 2 only
    // the Code index does.
    table.SetField(2, image.data(), codeOf(existing).data());
    const bool isUpdate = kind == 2;
    try {
      if (isUpdate) {
        table.UpdateRecord(image.data(), true);
      } else {
        table.InsertRecord(image.data());
      }
      // Reaching this line means the change was accepted, which the test counts as a failure.
      ADD_FAILURE() << "no key violation, kind " << kind;
    } catch (const EDBEngineError& error) {
      EXPECT_EQ(error.Code(), ec::KeyViolation);
    }
  };
  std::int32_t nextId = 1;
  for (int op = 0; op < 6000; ++op) {
    // About one operation in four is preceded by a failing change, once at least one record
    // exists.
    if (violations && !ids.empty() && breaker() % 4 == 0) violate(op);
    const unsigned choice = random() % 100;
    // A choice of 0–54 inserts (as does every operation while the table is empty), 55–84 updates
    // and 85–99 deletes.
    if (ids.empty() || choice < 55) {
      const std::int32_t id = static_cast<std::int32_t>(random() % 200000) + 1;
      // A drawn ID that already exists skips the operation; it still counts towards the 6000.
      if (find(id)) continue;
      table.InitRecord(image.data());
      fill(id, static_cast<std::uint32_t>(op));
      table.InsertRecord(image.data());
      ids.push_back(id);
    } else if (choice < 85) {
      const std::size_t at = random() % ids.size();
      ASSERT_TRUE(find(ids[at]));
      table.GetCurrent(image.data(), true);
      // The ID, code, group and pad all change, and moved ids start at 1000001, above every
      // inserted id, so the update never collides.
      const std::int32_t moved = 1000000 + nextId++;
      fill(moved, static_cast<std::uint32_t>(op));
      table.UpdateRecord(image.data(), true);
      ids[at] = moved;
    } else {
      const std::size_t at = random() % ids.size();
      ASSERT_TRUE(find(ids[at]));
      table.DeleteRecord();
      // Swap-and-pop keeps ids dense; picks are by random position, so order does not matter.
      ids[at] = ids.back();
      ids.pop_back();
    }
  }
  table.Close();
}

// One process of the stress workload on a shared table: blobs, locks and change checks included.
void SharedWorkload(const std::string& path, std::uint32_t seed) {
  testing::CreateTableAt(path, stress::StressFields(), stress::StressIndexes());
  stress::TPlan plan;
  plan.TablePath = path;
  plan.Operations = 1500;
  plan.Seed = seed;
  plan.KeySpace = 3000;
  plan.CodeSpace = 6000;
  const stress::TLedger ledger = stress::RunWorker(plan);
  ASSERT_TRUE(ledger.Faults.empty()) << ledger.Faults.front();
  // Makes sure the worker really filled the table, so the byte comparison covers real content.
  ASSERT_GT(ledger.Inserts, 100);
}

TEST(KeyViolationTest, FailedChangesLeaveTheFilesByteIdentical) {
  // A fixed clock, so time stamps written into the files are the same in every run.
  runtime::SetClock([] { return 45000.25; });
  // Saved here and restored at the end, so later tests run with the prior budget.
  const std::size_t budget = TableCacheBudget();
  TempDir dir;
  for (const std::size_t each : {MinimumTableCacheBudget, kLargeBudget}) {
    SetTableCacheBudget(each);
    const std::string clean = dir.PathOf("C" + std::to_string(each) + ".DAT");
    const std::string broken = dir.PathOf("V" + std::to_string(each) + ".DAT");
    ExclusiveWorkload(clean, 99, false);
    ExclusiveWorkload(broken, 99, true);
    // Comparing files is pointless once a workload has already failed.
    ASSERT_FALSE(HasFailure());
    for (const char* extension : {".DAT", ".IDX"}) {
      // Replaces the four-character ".DAT" suffix with each extension.
      const std::string a = ReadWholeFile(clean.substr(0, clean.size() - 4) + extension);
      const std::string b = ReadWholeFile(broken.substr(0, broken.size() - 4) + extension);
      EXPECT_TRUE(a == b) << extension << " budget " << each << ": " << a.size() << " and " << b.size() << " bytes";
    }
  }
  SetTableCacheBudget(budget);
  runtime::SetClock(nullptr);
}

struct WorkloadCase {
  const char* name;
  // A plain two-argument callable, so both workloads fit one parameter type.
  std::function<void(const std::string&, std::uint32_t)> run;
};

class CacheSettingsTest : public ::testing::TestWithParam<WorkloadCase> {
 protected:
  // The budget is saved and the clock fixed for every parameter; TearDown undoes both even when an
  // assertion ends the test early.
  void SetUp() override {
    budget_ = TableCacheBudget();
    runtime::SetClock([] { return 45000.25; });
  }
  void TearDown() override {
    SetTableCacheBudget(budget_);
    runtime::SetClock(nullptr);
  }
  std::size_t budget_ = 0;
};

TEST_P(CacheSettingsTest, SmallestAndLargestCachesWriteTheSameBytes) {
  TempDir dir;
  const std::vector<std::size_t> budgets{MinimumTableCacheBudget, kLargeBudget};
  for (std::size_t i = 0; i < budgets.size(); ++i) {
    SetTableCacheBudget(budgets[i]);
    // The same seed at both budgets, in the files T0 and T1.
    GetParam().run(dir.PathOf("T" + std::to_string(i) + ".DAT"), 4711);
    ASSERT_FALSE(HasFailure()) << "budget " << budgets[i];
  }
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    // A workload may write no blob file; both budgets must then agree that it is absent.
    const bool exists = std::filesystem::exists(dir.PathOf(std::string("T0") + extension));
    ASSERT_EQ(std::filesystem::exists(dir.PathOf(std::string("T1") + extension)), exists) << extension;
    if (!exists) continue;
    const std::string smallest = ReadWholeFile(dir.PathOf(std::string("T0") + extension));
    const std::string largest = ReadWholeFile(dir.PathOf(std::string("T1") + extension));
    // Keeps two empty files from passing as equal.
    EXPECT_GT(smallest.size(), 0u) << extension;
    EXPECT_TRUE(smallest == largest) << extension << ": " << smallest.size() << " and " << largest.size() << " bytes";
  }
}

// An exclusive cursor in the smallest cache writes the records and pages it evicts, and those its close
// writes, inside the files through their map: random updates of a table many times the cache make
// write calls only for the pages that splits add at the index file's end (and those in the files' last
// memory pages), and another cursor reads every change afterwards.
TEST_F(CacheSettingsTest, EvictedRecordsAndPagesInsideTheFilesTakeNoWriteCalls) {
  TempDir dir;
  const std::string path = dir.PathOf("T.DAT");
  testing::CreateTableAt(path, Fields(), Indexes());
  constexpr std::int32_t kRecords = 6000;
  auto open = [&](TDataFile& table) {
    table.SetExclusive(true);
    table.SetFileName(path);
    table.Open();
  };
  auto set = [](TDataFile& table, std::vector<std::uint8_t>& image, std::int32_t id, std::int16_t group) {
    char code[16];
    std::snprintf(code, sizeof code, "C%08X", static_cast<std::uint32_t>(id) * 2654435761u);
    table.SetField(1, image.data(), &id);
    table.SetField(2, image.data(), code);
    table.SetField(3, image.data(), &group);
  };
  auto find = [](TDataFile& table, std::vector<std::uint8_t>& image, std::int32_t id) {
    std::vector<std::uint8_t> probe(image.size());
    table.InitRecord(probe.data());
    table.SetField(1, probe.data(), &id);
    return table.FindKey(false, probe.data(), image.data(), 0, false, 0);
  };
  {
    TDataFile table;
    open(table);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      table.InitRecord(image.data());
      set(table, image, id, 0);
      table.InsertRecord(image.data());
    }
    table.Close();
  }
  // Only the update phase runs in the smallest cache; the initial load used the default.
  SetTableCacheBudget(MinimumTableCacheBudget);
  std::mt19937 random(8);
  std::vector<std::int16_t> groups(kRecords + 1, 0);
  constexpr int kUpdates = 3000;
  {
    TDataFile table;
    open(table);
    // The write-call bound below holds only when the files are read through their map.
    ASSERT_TRUE(table.MappedReads());
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    const std::uint64_t before = platform::GetIoCounts().Writes;
    for (int n = 0; n < kUpdates; ++n) {
      const auto id = static_cast<std::int32_t>(random() % kRecords) + 1;
      ASSERT_TRUE(find(table, image, id));
      table.GetCurrent(image.data(), true);
      // n % 37 + 1 lies in 1..37 and is never the load's 0, so every updated record can be told
      // apart; for example, n = 36 gives 37.
      groups[id] = static_cast<std::int16_t>(n % 37 + 1);
      set(table, image, id, groups[id]);
      table.UpdateRecord(image.data(), true);
    }
    table.Close();
    // For 3000 updates, fewer than 300 write calls are allowed.
    EXPECT_LT(platform::GetIoCounts().Writes - before, static_cast<std::uint64_t>(kUpdates / 10));
  }
  // The checking cursor runs with the budget saved in SetUp.
  SetTableCacheBudget(budget_);
  TDataFile table;
  open(table);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  for (std::int32_t id = 1; id <= kRecords; ++id) {
    ASSERT_TRUE(find(table, image, id)) << id;
    std::int16_t group = -1;
    bool isNull = true;
    // An ID never drawn keeps group 0, as loaded.
    table.GetField(3, image.data(), isNull, &group);
    ASSERT_EQ(group, groups[id]) << id;
  }
  // Walking the Group index must reach every record, which shows its entries survived the evicted
  // page writes.
  table.SelectIndex(2);
  table.GotoBOF();
  std::int32_t walked = 0;
  while (table.Next(image.data()) == ec::Success) ++walked;
  EXPECT_EQ(walked, kRecords);
}

INSTANTIATE_TEST_SUITE_P(Workloads, CacheSettingsTest,
                         ::testing::Values(WorkloadCase{"Exclusive",
                                                        [](const std::string& path, std::uint32_t seed) {
                                                          ExclusiveWorkload(path, seed);
                                                        }},
                                           WorkloadCase{"Shared", SharedWorkload}),
                         [](const ::testing::TestParamInfo<WorkloadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kavrin::engine
