// A shared cursor's range reads and record locks that work from its caches: the records a range reads
// ahead under the lock of its first call, and a record lock taken without the index read lock, must give
// what the locked reads give, with every change of another process seen by the next call.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
using Rows = std::vector<std::pair<std::int32_t, std::int32_t>>;

// ID integer (primary key), Gen integer (secondary, not unique), Pad string. Ids 10, 20, ... 3000 are
// stored in a shuffled order, so a range's records lie all over the file as they do in a large table.
class SharedWritesTest : public testing::SharedTableTest {
 protected:
  static constexpr std::int32_t kLastId = 3000;

  void SetUp() override {
    MakeTable("WRITES.DAT");
    std::vector<std::int32_t> ids(kLastId / 10);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(34));
    TDataFile table;
    Open(table, true);
    for (std::int32_t n : ids) Insert(table, n * 10, n % 7);
    table.Close();
  }

  static std::int32_t GenOf(TDataFile& table, std::int32_t id) {
    if (!Find(table, id)) return -2;
    std::vector<std::uint8_t> image(table.RecordSize());
    EXPECT_EQ(table.GetCurrent(image.data(), false), ec::Success);
    return FieldOf(table, image.data(), 2);
  }
  // Sets a range of one key field on the active index; a bound of -1 is left open.
  static void SetRange(TDataFile& table, std::int16_t field, std::int32_t first, std::int32_t last) {
    std::vector<std::uint8_t> start(table.RecordSize()), end(table.RecordSize());
    table.InitRecord(start.data());
    table.InitRecord(end.data());
    table.SetField(field, start.data(), &first);
    table.SetField(field, end.data(), &last);
    table.SetRange(false, first < 0 ? nullptr : start.data(), 1, last < 0 ? nullptr : end.data(), 1);
  }
  // (id, gen) of the records from the beginning of the range: in batches, or one call per record.
  static Rows Read(TDataFile& table, bool batched) {
    Rows rows;
    table.GotoBOF();
    const auto size = static_cast<std::size_t>(table.RecordSize());
    if (!batched) {
      std::vector<std::uint8_t> image(size);
      while (table.Next(image.data()) == ec::Success) {
        rows.emplace_back(FieldOf(table, image.data(), 1), FieldOf(table, image.data(), 2));
      }
      return rows;
    }
    constexpr std::int32_t kBatch = 128;
    std::vector<std::uint8_t> images(size * kBatch);
    for (;;) {
      const std::int32_t read = table.NextRecords(images.data(), kBatch);
      for (std::int32_t i = 0; i < read; ++i) {
        const std::uint8_t* image = images.data() + static_cast<std::size_t>(i) * size;
        rows.emplace_back(FieldOf(table, image, 1), FieldOf(table, image, 2));
      }
      if (read < kBatch) return rows;
    }
  }
};

// A range set on a cold shared cursor reads its records ahead; what the walks through it then return is
// what an exclusive cursor returns, at both ends of the index, for one record, for none, for more
// records than one read-ahead holds, and on an index whose keys repeat.
TEST_F(SharedWritesTest, ARangeReadsWhatAnExclusiveCursorReads) {
  // ReadsAhead: the range's first record is not the one the cursor stood on, so setting the range reads.
  const struct {
    const char* Name;
    std::uint8_t Index;
    std::int32_t First, Last;
    std::size_t Count;
    bool ReadsAhead;
  } cases[] = {
      {"middle", 0, 1005, 2000, 100, true},   {"from before the first key", 0, 5, 495, 49, false},
      {"open start", 0, -1, 200, 20, false},  {"to past the last key", 0, 2510, 9999, 50, true},
      {"open end", 0, 2810, -1, 20, true},    {"one record", 0, 1500, 1500, 1, true},
      {"no record", 0, 1501, 1509, 0, false}, {"more than one read-ahead", 0, 100, 2500, 241, true},
      {"repeated keys", 1, 3, 4, 86, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataFile exclusive;
    Open(exclusive, true);
    exclusive.SelectIndex(c.Index);
    SetRange(exclusive, c.Index == 0 ? 1 : 2, c.First, c.Last);
    const Rows expected = Read(exclusive, true);
    exclusive.Close();
    ASSERT_EQ(expected.size(), c.Count);
    for (bool batched : {true, false}) {
      SCOPED_TRACE(batched ? "batches" : "one call per record");
      TDataFile shared;
      Open(shared);
      shared.SelectIndex(c.Index);
      const std::size_t before = shared.RecordCacheCount();
      SetRange(shared, c.Index == 0 ? 1 : 2, c.First, c.Last);
      // The range's first records came with the call that set it.
      if (c.ReadsAhead) {
        EXPECT_GE(shared.RecordCacheCount(), before + std::min<std::size_t>(c.Count, 128));
      }
      EXPECT_EQ(Read(shared, batched), expected);
      shared.CancelRange();
      EXPECT_EQ(Read(shared, batched).size(), static_cast<std::size_t>(kLastId / 10));
    }
  }
}

// Records read ahead for a range are copies of one moment: another process's update, delete and insert
// inside the range after it was set are seen by the walk that follows, in batches and one call at a time.
TEST_F(SharedWritesTest, AnotherProcessesChangeAfterARangeWasSetIsSeenByItsWalk) {
  for (bool batched : {true, false}) {
    SCOPED_TRACE(batched ? "batches" : "one call per record");
    TDataFile table;
    Open(table);
    SetRange(table, 1, 2000, 2400);
    ASSERT_GE(table.RecordCacheCount(), 41u);
    const std::int32_t gen = batched ? 40 : 50;
    InOtherProcess([&](TDataFile& other) {
      SetGen(other, 2100, gen);
      ASSERT_TRUE(Find(other, 2200));
      other.DeleteRecord();
      Insert(other, 2205 + gen, gen);
    });
    const Rows rows = Read(table, batched);
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair{2100, gen}), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair{2205 + gen, gen}), rows.end());
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.first == 2200; }));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    table.Close();
    // Back as it was for the next pass.
    InOtherProcess([&](TDataFile& other) {
      SetGen(other, 2100, 2100 / 10 % 7);
      ASSERT_TRUE(Find(other, 2205 + gen));
      other.DeleteRecord();
      Insert(other, 2200, 2200 / 10 % 7);
    });
  }
}

// A record locked for editing while the caches hold it is returned as it is on the file at the lock:
// another process's change made before is never lost by an update built on a stale copy, and while the
// lock is held no other process changes the record.
TEST_F(SharedWritesTest, ARecordLockedFromTheCachesIsTheRecordAsLocked) {
  TDataFile table;
  Open(table);
  ASSERT_TRUE(Find(table, 1230));
  InOtherProcess([&](TDataFile& other) { SetGen(other, 1230, 70); });
  std::vector<std::uint8_t> image(table.RecordSize());
  ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
  EXPECT_EQ(FieldOf(table, image.data(), 2), 70);
  EXPECT_TRUE(table.RecordLocked());
  InOtherProcess([&](TDataFile& other) {
    other.SetRetryCount(0);
    ASSERT_TRUE(Find(other, 1230));
    std::vector<std::uint8_t> theirs(other.RecordSize());
    try {
      other.GetCurrent(theirs.data(), true);
      ADD_FAILURE() << "the record was locked by another process";
    } catch (const EDBEngineError& error) {
      EXPECT_EQ(error.Code(), ec::RecordLocked);
    }
  });
  const std::int32_t next = FieldOf(table, image.data(), 2) + 1;
  table.SetField(2, image.data(), &next);
  table.UpdateRecord(image.data(), true);
  EXPECT_FALSE(table.RecordLocked());
  InOtherProcess([&](TDataFile& other) { EXPECT_EQ(GenOf(other, 1230), 71); });
  // A record another process holds is not locked here, and nothing stays locked by the attempt.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int status = 1;
    try {
      TDataFile other;
      Open(other);
      if (Find(other, 1240)) {
        other.LockRecord(0);
        const char byte = 1;
        if (write(ready[1], &byte, 1) == 1) {
          usleep(300000);
          status = 0;
        }
      }
    } catch (...) {
    }
    _exit(status);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  table.SetRetryCount(0);
  ASSERT_TRUE(Find(table, 1240));
  EXPECT_THROW(table.GetCurrent(image.data(), true), EDBEngineError);
  EXPECT_FALSE(table.RecordLocked());
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
  EXPECT_TRUE(table.RecordLocked());
  table.UnlockRecord(0);
}

// A change that another cursor completes after a record lock found the caches current and before it
// looked at the counters again: the lock is given back, the read starts over under the index lock and
// takes it again, and the locked record is what the file holds; the changing cursor could not touch the
// locked record meanwhile.
TEST_F(SharedWritesTest, AChangeBeforeTheSecondLookStartsTheLockedReadOver) {
  TDataFile reader;
  TDataFile writer;
  Open(reader);
  Open(writer);
  writer.SetRetryCount(0);
  ASSERT_EQ(GenOf(reader, 2340), 2340 / 10 % 7);
  ASSERT_TRUE(Find(reader, 1230));
  bool armed = true;
  bool lockedOut = false;
  bool changed = false;
  int indexSeeks = 0;
  platform::SetFileFaultHook([&](platform::FileOp op, const std::string& name) -> platform::DWORD {
    if (!armed || !IndexSeek(op, name)) {
      return 0;
    }
    // The first seek is the look at the index counter before the lock; the second the look after it.
    if (++indexSeeks < 2) return 0;
    armed = false;
    try {
      SetGen(writer, 1230, 42);
    } catch (const EDBEngineError& error) {
      lockedOut = error.Code() == ec::RecordLocked;
    }
    try {
      SetGen(writer, 2340, 43);
      changed = true;
    } catch (...) {
    }
    return 0;
  });
  std::vector<std::uint8_t> image(reader.RecordSize());
  const TErrorCode code = reader.GetCurrent(image.data(), true);
  platform::SetFileFaultHook(nullptr);
  ASSERT_EQ(code, ec::Success);
  ASSERT_TRUE(lockedOut);
  ASSERT_TRUE(changed);
  EXPECT_EQ(FieldOf(reader, image.data(), 1), 1230);
  EXPECT_EQ(FieldOf(reader, image.data(), 2), 1230 / 10 % 7);
  EXPECT_TRUE(reader.RecordLocked());
  EXPECT_EQ(GenOf(reader, 2340), 43);
  ASSERT_TRUE(Find(reader, 1230));
  reader.UnlockRecord(0);
  // Locked once, unlocked once: the other cursor gets the record now.
  SetGen(writer, 1230, 44);
  EXPECT_EQ(GenOf(reader, 1230), 44);
}

// On mapped files a change writes what lies inside the files through the map: an update makes no write
// call at all, inserts only those that grow the files. Another process, and this one's other cursor,
// read every change as soon as it has returned.
TEST_F(SharedWritesTest, ChangesInsideTheFilesTakeNoWriteCallsAndAreSeenAtOnce) {
  TDataFile table;
  Open(table);
  TDataFile reader;
  Open(reader);
  ASSERT_TRUE(table.MappedReads());
  for (const std::int32_t id : {10, 1500, 3000}) {
    const std::uint64_t before = platform::GetIoCounts().Writes;
    SetGen(table, id, 100 + id);
    EXPECT_EQ(platform::GetIoCounts().Writes, before) << "updating " << id;
    EXPECT_EQ(GenOf(reader, id), 100 + id);
  }
  const std::uint64_t before = platform::GetIoCounts().Writes;
  constexpr std::int32_t kInserts = 50;
  for (std::int32_t i = 0; i < kInserts; ++i) Insert(table, 5 + 20 * i, 1);
  // The record past the data file's end, and the index pages in the index file's last memory page.
  EXPECT_LT(platform::GetIoCounts().Writes - before, static_cast<std::uint64_t>(kInserts) * 3);
  table.Close();

  InOtherProcess([](TDataFile& other) {
    for (const std::int32_t id : {10, 1500, 3000}) EXPECT_EQ(GenOf(other, id), 100 + id);
    for (std::int32_t i = 0; i < kInserts; ++i) EXPECT_EQ(GenOf(other, 5 + 20 * i), 1);
    other.SelectIndex(1);
    SetRange(other, 2, 1, 1);
    EXPECT_EQ(Read(other, true).size(), static_cast<std::size_t>(kLastId / 10 / 7 + kInserts));
  });
}

}  // namespace
}  // namespace kavrin::engine
