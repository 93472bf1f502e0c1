// Reads of a shared cursor that work from its caches without the index read lock, and the batch calls
// that read many records in one read section: what they return must be what the locked reads return,
// as of one moment, with every change of another process seen by the next call.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/cache_budget.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/memory_files.h"
#include "platform/io_counters.h"
#include "platform/win_file.h"
#include "tests/engine/shared_table_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine {
namespace {

using testing::Field;
using testing::Index;

class SharedReadsTest : public testing::SharedTableTest {
 protected:
  void SetUp() override { MakeTable("SHARED.DAT"); }
  void TearDown() override { SetTableCacheBudget(DefaultTableCacheBudget); }

  // (id, gen) of every record one call at a time, from where the cursor stands.
  static std::vector<std::pair<std::int32_t, std::int32_t>> Stepped(TDataFile& table, bool forward) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    std::vector<std::uint8_t> image(table.RecordSize());
    while ((forward ? table.Next(image.data()) : table.Prior(image.data())) == ec::Success) {
      rows.emplace_back(FieldOf(table, image.data(), 1), FieldOf(table, image.data(), 2));
    }
    return rows;
  }
  // The same through batches of count records.
  static std::vector<std::pair<std::int32_t, std::int32_t>> Batched(TDataFile& table, bool forward,
                                                                    std::int32_t count) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    const auto size = static_cast<std::size_t>(table.RecordSize());
    std::vector<std::uint8_t> images(size * static_cast<std::size_t>(count));
    for (;;) {
      const std::int32_t read =
          forward ? table.NextRecords(images.data(), count) : table.PriorRecords(images.data(), count);
      EXPECT_LE(read, count);
      for (std::int32_t i = 0; i < read; ++i) {
        const std::uint8_t* image = images.data() + static_cast<std::size_t>(i) * size;
        rows.emplace_back(FieldOf(table, image, 1), FieldOf(table, image, 2));
      }
      if (read < count) return rows;
    }
  }
};

// Batches read exactly what one call per record reads, over the whole table and over a range, on both
// indexes, in both directions, on exclusive and shared cursors; the cursor ends where single calls leave
// it. A shared cursor batches from cold caches, so its batches miss and take the lock half-way.
TEST_F(SharedReadsTest, BatchesReadWhatSingleCallsRead) {
  {
    TDataFile table;
    Open(table, true);
    // Ids inserted out of key order, so the record order is not the index order.
    for (std::int32_t i = 0; i < 700; ++i) Insert(table, (i * 337) % 700 + 1, i % 13);
    table.Close();
  }
  for (bool exclusive : {true, false}) {
    for (std::int32_t count : {1, 7, 128, 700, 1000}) {
      for (bool ranged : {false, true}) {
        for (std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}}) {
          SCOPED_TRACE(::testing::Message() << (exclusive ? "exclusive" : "shared") << ", batches of " << count
                                            << (ranged ? ", a range" : "") << ", index " << int{index});
          auto prepare = [&](TDataFile& table) {
            table.SelectIndex(index);
            if (!ranged) return;
            std::vector<std::uint8_t> low(table.RecordSize()), high(table.RecordSize());
            table.InitRecord(low.data());
            table.InitRecord(high.data());
            const std::int32_t from = index == 0 ? 101 : 3, to = index == 0 ? 450 : 5;
            table.SetField(index == 0 ? 1 : 2, low.data(), &from);
            table.SetField(index == 0 ? 1 : 2, high.data(), &to);
            table.SetRange(false, low.data(), 1, high.data(), 1);
          };
          TDataFile reference;
          Open(reference, exclusive);
          prepare(reference);
          reference.GotoBOF();
          const auto forward = Stepped(reference, true);
          const auto backward = Stepped(reference, false);
          ASSERT_GT(forward.size(), 20u);
          TDataFile fresh;
          if (!exclusive) {
            Open(fresh);
            prepare(fresh);
          }
          TDataFile& batched = exclusive ? reference : fresh;
          batched.GotoBOF();
          EXPECT_EQ(Batched(batched, true, count), forward);
          EXPECT_TRUE(batched.AtEOF());
          EXPECT_EQ(Batched(batched, false, count), backward);
          EXPECT_TRUE(batched.AtBOF());
          // From the middle: the batch starts after the current record.
          batched.GotoRecordNo(10);
          std::vector<std::uint8_t> image(batched.RecordSize());
          ASSERT_EQ(batched.GetCurrent(image.data(), false), ec::Success);
          EXPECT_EQ(FieldOf(batched, image.data(), 1), forward[9].first);
          const auto rest = Batched(batched, true, count);
          EXPECT_EQ(rest, decltype(rest)(forward.begin() + 10, forward.end()));
          EXPECT_EQ(batched.NextRecords(image.data(), count), 0);
          EXPECT_EQ(batched.Prior(image.data()), ec::Success);
          EXPECT_EQ(FieldOf(batched, image.data(), 1), forward.back().first);
        }
      }
    }
  }
}

// A change another process makes between two batches is in the next batch, also for records the first
// batch's reading brought into the cache; a deleted record is gone and an inserted one is there.
TEST_F(SharedReadsTest, AnotherProcessesChangeBetweenBatchesIsSeenByTheNextBatch) {
  {
    TDataFile table;
    Open(table, true);
    for (std::int32_t id = 10; id <= 3000; id += 10) Insert(table, id, 0);
    table.Close();
  }
  TDataFile table;
  Open(table);
  table.GotoBOF();
  std::vector<std::uint8_t> images(static_cast<std::size_t>(table.RecordSize()) * 5);
  ASSERT_EQ(table.NextRecords(images.data(), 5), 5);
  ASSERT_EQ(FieldOf(table, images.data() + 4 * table.RecordSize(), 1), 50);
  // Reading ahead cached the records that follow: a stale copy would show the old values.
  ASSERT_GT(table.RecordCacheCount(), 20u);
  InOtherProcess([&](TDataFile& other) {
    SetGen(other, 70, 7);
    ASSERT_TRUE(Find(other, 90));
    other.DeleteRecord();
    Insert(other, 85, 8);
  });
  const auto rows = Batched(table, true, 6);
  ASSERT_GE(rows.size(), 6u);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{60, 0}, {70, 7},  {80, 0},
                                                                    {85, 8}, {100, 0}, {110, 0}};
  EXPECT_EQ(std::vector(rows.begin(), rows.begin() + 6), expected);
  EXPECT_EQ(rows.size(), 300u - 5u);
  // The single calls see a change at once as well, from a cursor whose caches hold the table.
  table.GotoBOF();
  ASSERT_EQ(Stepped(table, true).size(), 300u);
  InOtherProcess([&](TDataFile& other) { SetGen(other, 3000, 9); });
  std::vector<std::uint8_t> image(table.RecordSize());
  ASSERT_EQ(table.Prior(image.data()), ec::Success);
  EXPECT_EQ(FieldOf(table, image.data(), 2), 9);
  ASSERT_TRUE(Find(table, 3000));
  ASSERT_EQ(table.GetCurrent(image.data(), false), ec::Success);
  EXPECT_EQ(FieldOf(table, image.data(), 2), 9);
}

// While another process keeps writing generations through the table in key order, every batch that
// reads the whole table sees one moment: generations never rise along the key order and differ by at
// most one. A small cache makes the batches miss, take the lock half-way and, when a change came in
// between, start over.
TEST_F(SharedReadsTest, ABatchIsOneMomentWhileAnotherProcessWrites) {
  constexpr std::int32_t kRecords = 400;
  constexpr std::int32_t kPasses = 30;
  {
    TDataFile table;
    Open(table, true);
    for (std::int32_t id = 1; id <= kRecords; ++id) Insert(table, id, 0);
    table.Close();
  }
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int status = 1;
    try {
      TDataFile other;
      Open(other);
      for (std::int32_t gen = 1; gen <= kPasses; ++gen) {
        for (std::int32_t id = 1; id <= kRecords; ++id) SetGen(other, id, gen);
      }
      other.Close();
      status = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (...) {
    }
    _exit(status);
  }
  SetTableCacheBudget(16384);
  TDataFile table;
  Open(table);
  bool writing = true;
  for (int batch = 0; writing || batch < 3; ++batch) {
    int status = 0;
    if (writing && waitpid(writer, &status, WNOHANG) == writer) {
      writing = false;
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Whole-table batches, and batches that start from the record the last one ended on: a batch
    // that starts over must start from there again.
    const std::int32_t count = batch % 2 == 0 ? kRecords : 48;
    table.GotoBOF();
    std::vector<std::uint8_t> images(static_cast<std::size_t>(table.RecordSize()) * count);
    std::int32_t expectedId = 1;
    for (;;) {
      const std::int32_t read = table.NextRecords(images.data(), count);
      std::int32_t highest = 0, lowest = kPasses + 1;
      for (std::int32_t i = 0; i < read; ++i) {
        const std::uint8_t* image = images.data() + static_cast<std::size_t>(i) * table.RecordSize();
        ASSERT_EQ(FieldOf(table, image, 1), expectedId++) << "batch " << batch;
        const std::int32_t gen = FieldOf(table, image, 2);
        ASSERT_LE(gen, i == 0 ? kPasses : lowest) << "record " << expectedId - 1 << " in batch " << batch;
        highest = std::max(highest, gen);
        lowest = std::min(lowest, gen);
      }
      ASSERT_LE(highest - lowest, 1) << "batch " << batch;
      if (read < count) break;
    }
    ASSERT_EQ(expectedId, kRecords + 1);
  }
  // The writer is done: the table holds its last pass.
  table.GotoBOF();
  const auto rows = Batched(table, true, 64);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecords));
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.second == kPasses; }));
}

// A change that another cursor completes after a read has found the caches current and before that
// read's first file access: the read starts over under the lock and returns the changed record, never
// the copy it had cached.
TEST_F(SharedReadsTest, AChangeBetweenTheCacheCheckAndTheFirstFileReadStartsTheReadOver) {
  constexpr std::int32_t kRecords = 2000;
  {
    TDataFile table;
    Open(table, true);
    for (std::int32_t id = 1; id <= kRecords; ++id) Insert(table, id, 0);
    table.Close();
  }
  // Record numbers follow the ids: the records read ahead from the first misses at one end hold the
  // target, while the index pages on the way to its key stay unread.
  const struct {
    const char* Name;
    bool FromStart;
    std::int32_t Target;
  } cases[] = {{"from the first record", true, 150}, {"from the last record", false, kRecords - 190}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataFile reader;
    TDataFile writer;
    Open(reader);
    Open(writer);
    // Were the reader ever to hold the read lock here, the writer gives up at once instead of waiting.
    writer.IndexFile().SetLockRetry({1, 2});
    std::vector<std::uint8_t> image(reader.RecordSize());
    if (c.FromStart) {
      reader.GotoBOF();
    } else {
      reader.GotoEOF();
    }
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(c.FromStart ? reader.Next(image.data()) : reader.Prior(image.data()), ec::Success);
    }
    ASSERT_GT(reader.RecordCacheCount(), 150u);
    bool armed = true;
    bool changed = false;
    int indexSeeks = 0;
    platform::SetFileFaultHook([&](platform::FileOp op, const std::string& name) -> platform::DWORD {
      if (!armed || !IndexSeek(op, name)) {
        return 0;
      }
      // The first seek is the look at the index counter; the next positions a page read.
      if (++indexSeeks < 2) return 0;
      armed = false;
      try {
        SetGen(writer, c.Target, 42);
        changed = true;
      } catch (...) {
      }
      return 0;
    });
    std::vector<std::uint8_t> probe(reader.RecordSize());
    reader.InitRecord(probe.data());
    reader.SetField(1, probe.data(), &c.Target);
    const bool found = reader.FindKey(false, probe.data(), image.data(), 0, false, 0);
    platform::SetFileFaultHook(nullptr);
    ASSERT_TRUE(changed);
    ASSERT_TRUE(found);
    // What the search itself copied out, before any later call could look again.
    EXPECT_EQ(FieldOf(reader, image.data(), 2), 42);
    EXPECT_EQ(FieldOf(reader, image.data(), 1), c.Target);
  }
}

// A data file read that fails under the reads from the caches or the read-ahead is never lost: a step
// either returns the right record or raises the read error, never a stale or missing record and never an
// early end. A read-ahead that fails leaves the record to the step that reaches it, which reads it again.
TEST_F(SharedReadsTest, AFailedReadIsRaisedByTheStepThatNeedsItAndLosesNothing) {
  constexpr std::int32_t kRecords = 600;
  {
    TDataFile table;
    Open(table, true);
    // Records in another order than the keys', so a walk in key order misses and reads ahead.
    for (std::int32_t i = 0; i < kRecords; ++i) Insert(table, (i * 7919) % kRecords + 1, 0);
    table.Close();
  }
  struct Case {
    int failingRead;  // the data file read, counted from the change on, that fails first
    bool persistent;  // and every one after it
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{5, false}, Case{40, false}, Case{1, true}, Case{3, true}}) {
    SCOPED_TRACE("read " + std::to_string(c.failingRead) + (c.persistent ? " on" : " once"));
    TDataFile table;
    Open(table);
    table.GotoBOF();
    std::vector<std::uint8_t> image(table.RecordSize());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(table.Next(image.data()), ec::Success);
    InOtherProcess([&](TDataFile& other) { SetGen(other, 300, 3); });
    int reads = 0;
    bool failed = false;
    platform::SetFileFaultHook([&](platform::FileOp op, const std::string& name) -> platform::DWORD {
      if (op != platform::FileOp::Read || name != path) return 0;
      ++reads;
      if (reads < c.failingRead || (failed && !c.persistent)) return 0;
      failed = true;
      return platform::ERROR_GEN_FAILURE;
    });
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    bool raised = false;
    ClearErrorContext();
    try {
      rows = Stepped(table, true);
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Code(), ec::ReadError);
      raised = true;
    }
    platform::SetFileFaultHook(nullptr);
    if (c.persistent) {
      EXPECT_TRUE(raised) << "a failing file gave " << rows.size() << " records and an end";
    }
    if (!raised) {
      // A transient fault the read-ahead met: the walk is whole and current, and no error is left behind.
      EXPECT_EQ(GetLastEngineError(), 0);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecords - 100));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t id = static_cast<std::int32_t>(i) + 101;
        ASSERT_EQ(rows[i], std::make_pair(id, id == 300 ? 3 : 0));
      }
    }
    // Whatever failed, the next walk reads the table whole and current.
    table.GotoBOF();
    const auto again = Stepped(table, true);
    ASSERT_EQ(again.size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(again[299], std::make_pair(300, 3));
    table.Close();
    InOtherProcess([&](TDataFile& other) { SetGen(other, 300, 0); });
  }
}

// A step that moved the cursor from the caches and then cannot take the lock it needs (another cursor
// holds the writer lock too long) raises the lock failure with the cursor where it stood: the same
// step taken again once the lock is free returns the record that failed, never the one after it.
TEST_F(SharedReadsTest, ALockThatCannotBeTakenLeavesTheCursorWhereItStood) {
  constexpr std::int32_t kRecords = 2000;
  {
    TDataFile table;
    Open(table, true);
    // Records in another order than the keys', so a walk in key order misses its cache now and then.
    for (std::int32_t i = 0; i < kRecords; ++i) Insert(table, (i * 337) % kRecords + 1, 0);
    table.Close();
  }
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "Next" : "Prior");
    const auto start = [&](TDataFile& table) {
      if (forward) {
        table.GotoBOF();
      } else {
        table.GotoEOF();
      }
    };
    const auto step = [&](TDataFile& table, std::uint8_t* image) {
      return forward ? table.Next(image) : table.Prior(image);
    };
    // The first step after the first that goes to the file: the same walk on a fresh cursor does so again.
    int missing = 0;
    {
      TDataFile probe;
      Open(probe);
      start(probe);
      std::vector<std::uint8_t> image(probe.RecordSize());
      for (int i = 1; i <= kRecords && missing == 0; ++i) {
        const std::uint64_t before = platform::GetIoCounts().Other;
        ASSERT_EQ(step(probe, image.data()), ec::Success);
        if (i > 2 && platform::GetIoCounts().Other != before) missing = i;
      }
    }
    ASSERT_GT(missing, 2) << "no step of the walk went to the file";
    TDataFile reader;
    TDataFile blocker;
    Open(reader);
    Open(blocker);
    reader.IndexFile().SetLockRetry({1, 2});
    start(reader);
    std::vector<std::uint8_t> image(reader.RecordSize());
    for (int i = 1; i < missing; ++i) ASSERT_EQ(step(reader, image.data()), ec::Success);
    const std::int32_t stoodOn = FieldOf(reader, image.data(), 1);
    blocker.IndexFile().WriteLock();
    try {
      step(reader, image.data());
      ADD_FAILURE() << "the step read its record without the lock it needed";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Code(), ec::GeneralLockFailure);
    }
    blocker.IndexFile().WriteUnlock();
    ASSERT_EQ(reader.GetCurrent(image.data(), false), ec::Success);
    EXPECT_EQ(FieldOf(reader, image.data(), 1), stoodOn);
    ASSERT_EQ(step(reader, image.data()), ec::Success);
    EXPECT_EQ(FieldOf(reader, image.data(), 1), forward ? missing : kRecords + 1 - missing);
  }
}

// In a small cache, the records read ahead of a walk (with their neighbours in the file) can push out
// the record the cursor stands on. The cursor keeps it: a change of another process between two steps
// is found again from it, and the walk goes on from its place, not from the first key.
TEST_F(SharedReadsTest, AReadAheadThatFillsASmallCacheKeepsTheCursorsRecord) {
  constexpr std::int32_t kPairs = 1000;
  {
    TDataFile table;
    Open(table, true);
    // Keys in pairs of neighbouring records, the pairs all over the file: every second record of a walk
    // in key order follows the one before it in the file, so its read brings its neighbours too.
    for (std::int32_t r = 0; r < 2 * kPairs; ++r) Insert(table, ((r / 2) * 337) % kPairs * 2 + r % 2 + 1, 0);
    table.Close();
  }
  TDataFile sizing;
  Open(sizing);
  const std::int32_t recordSize = sizing.RecordSize();
  sizing.Close();
  // The smallest budget whose record cache still takes the walk's read-ahead four times over.
  std::size_t budget = 16 * 1024;
  while (RecordCacheCapacityFor(budget, recordSize) < 4 * 64) budget += 1024;
  SetTableCacheBudget(budget);
  TDataFile table;
  Open(table);
  table.GotoBOF();
  std::vector<std::uint8_t> image(table.RecordSize());
  for (std::int32_t id = 1; id <= 40; ++id) {
    ASSERT_EQ(table.Next(image.data()), ec::Success);
    ASSERT_EQ(FieldOf(table, image.data(), 1), id);
    if (id % 8 == 0) {
      InOtherProcess([&](TDataFile& other) { SetGen(other, 2 * kPairs, id); });
    }
  }
  ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
  EXPECT_EQ(FieldOf(table, image.data(), 1), 40);
  table.SetField(2, image.data(), &kPairs);
  table.UpdateRecord(image.data(), true);
  ASSERT_TRUE(Find(table, 40));
  ASSERT_EQ(table.GetCurrent(image.data(), false), ec::Success);
  EXPECT_EQ(FieldOf(table, image.data(), 2), kPairs);
}

}  // namespace
}  // namespace kavrin::engine
