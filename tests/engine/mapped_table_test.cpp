// Tables read through a map of their files: a file cut short by another process gives the engine's
// read error, never SIGBUS.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/error_codes.h"
#include "engine/index_file.h"
#include "tests/engine/error_code_of.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine {
namespace {

using kavrin::testing::TempDir;

void TruncateElsewhere(const std::string& path, off_t size) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(path.c_str(), size) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class MappedTableTest : public ::testing::TestWithParam<bool> {
 protected:
  // A table of 3000 records, open on this process (exclusively or shared, as the case says).
  void SetUp() override {
    testing::CreateTableAt(path, testing::SimpleFields(), testing::SimpleIndexes());
    table.SetExclusive(GetParam());
    table.SetFileName(path);
    table.Open();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    for (std::int32_t id = 1; id <= 3000; ++id) {
      table.InitRecord(image.data());
      table.SetField(1, image.data(), &id);
      table.InsertRecord(image.data());
    }
    table.Flush();
  }
  std::int32_t Find(std::int32_t id) {
    std::vector<std::uint8_t> probe(static_cast<std::size_t>(table.RecordSize()));
    std::vector<std::uint8_t> found(probe.size());
    table.InitRecord(probe.data());
    table.SetField(1, probe.data(), &id);
    if (!table.FindKey(false, probe.data(), found.data(), 0, false, 0)) return -1;
    std::int32_t value = 0;
    bool isNull = true;
    table.GetField(1, found.data(), isNull, &value);
    return value;
  }

  TempDir dir;
  std::string path = dir.PathOf("CUT.DAT");
  TDataFile table;
};

TEST_P(MappedTableTest, ADataFileCutShortUnderTheReaderGivesAReadError) {
  ASSERT_EQ(Find(2500), 2500);
  table.DropRecordCache();
  TruncateElsewhere(path, 4096);
  EXPECT_EQ(testing::ErrorCodeOf([&] { table.FetchRecord(2500); }), ec::ReadError);
  table.CloseFile();
}

TEST_P(MappedTableTest, ARecordCutInsideItsPageUnderTheReaderGivesAReadError) {
  ASSERT_EQ(Find(2500), 2500);
  table.DropRecordCache();
  // The cut leaves the record's first bytes, and the rest of its memory page reads as zeros.
  const std::int64_t start = RecordOffset(table.FieldCount(), static_cast<std::uint16_t>(table.RecordSize()), 2500);
  TruncateElsewhere(path, static_cast<off_t>(start + 3));
  EXPECT_EQ(testing::ErrorCodeOf([&] { table.FetchRecord(2500); }), ec::ReadError);
  table.CloseFile();
}

TEST_P(MappedTableTest, AnIndexPageCutInsideUnderTheReaderGivesAReadError) {
  ASSERT_EQ(Find(1234), 1234);
  table.IndexFile().ClearPageCache();
  // Cut through the middle of an index page, well inside the file: whichever lookup needs that page
  // fails with the read error; none finds a wrong record or a damaged page.
  const off_t size = static_cast<off_t>(table.IndexFile().Header().EndOfFile);
  TruncateElsewhere(dir.PathOf("CUT.IDX"), size / 2 / 4096 * 4096 + 1536);
  TErrorCode first = ec::Success;
  for (std::int32_t id = 1; id <= 3000 && first == ec::Success; ++id) {
    first = testing::ErrorCodeOf([&] { EXPECT_EQ(Find(id), id); });
  }
  EXPECT_EQ(first, ec::ReadError);
  table.CloseFile();
}

TEST_P(MappedTableTest, AnIndexFileCutShortUnderTheReaderGivesAReadError) {
  ASSERT_EQ(Find(1234), 1234);
  table.IndexFile().ClearPageCache();
  TruncateElsewhere(dir.PathOf("CUT.IDX"), 2048);
  const TErrorCode code = testing::ErrorCodeOf([&] { Find(2999); });
  EXPECT_EQ(code, ec::ReadError);
  table.CloseFile();
}

// A batch copies its records from the map straight into the caller's buffer: only the cursor's record
// is cached, a change the cursor holds in its cache is what the batch shows, and a file cut short under
// the batch gives the read error, never zeros.
TEST_P(MappedTableTest, ABatchReadsPastTheRecordCacheAndACutGivesAReadError) {
  const auto size = static_cast<std::size_t>(table.RecordSize());
  std::vector<std::uint8_t> image(size);
  std::vector<std::uint8_t> probe(size);
  table.InitRecord(probe.data());
  const std::int32_t changedId = 700;
  table.SetField(1, probe.data(), &changedId);
  ASSERT_TRUE(table.FindKey(false, probe.data(), image.data(), 0, false, 0));
  const char marked[] = "changed";
  table.SetField(2, image.data(), marked);
  table.UpdateRecord(image.data(), false);
  if (!GetParam()) table.DropRecordCache();
  table.GotoBOF();
  const std::size_t cachedBefore = table.RecordCacheCount();

  std::vector<std::uint8_t> images(size * 3000);
  std::vector<std::int32_t> numbers(3000);
  ASSERT_EQ(table.NextRecords(images.data(), 3000, {numbers.data()}), 3000);
  for (std::int32_t i = 0; i < 3000; ++i) {
    std::int32_t id = 0;
    char name[32] = {};
    bool isNull = true;
    table.GetField(1, images.data() + static_cast<std::size_t>(i) * size, isNull, &id);
    table.GetField(2, images.data() + static_cast<std::size_t>(i) * size, isNull, name);
    ASSERT_EQ(id, i + 1);
    ASSERT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);
    if (id == changedId) {
      EXPECT_STREQ(name, marked);
    }
  }
  EXPECT_LE(table.RecordCacheCount(), cachedBefore + 1);
  ASSERT_EQ(table.GetCurrent(image.data(), false), ec::Success);
  EXPECT_EQ(image, std::vector<std::uint8_t>(images.end() - static_cast<std::ptrdiff_t>(size), images.end()));
  table.Flush();

  table.DropRecordCache();
  const std::int64_t start = RecordOffset(table.FieldCount(), static_cast<std::uint16_t>(size), 2500);
  TruncateElsewhere(path, static_cast<off_t>(start + 3));
  table.GotoBOF();
  EXPECT_EQ(testing::ErrorCodeOf([&] { table.NextRecords(images.data(), 3000); }), ec::ReadError);
  table.CloseFile();
}

// A walk one call per record through records that lie out of key order reads the records of the next
// keys together when it misses the cache, exclusive or shared, and still returns every record in order.
TEST_P(MappedTableTest, AWalkThatMissesReadsTheNextKeysRecordsAhead) {
  const std::string scattered = dir.PathOf("SCATTER.DAT");
  testing::CreateTableAt(scattered, testing::SimpleFields(), testing::SimpleIndexes());
  TDataFile walker;
  walker.SetExclusive(GetParam());
  walker.SetFileName(scattered);
  walker.Open();
  std::vector<std::uint8_t> image(static_cast<std::size_t>(walker.RecordSize()));
  // Ids stride through the key order, so neighbouring records are far apart in it.
  for (std::int32_t i = 0; i < 2000; ++i) {
    const std::int32_t id = (i * 773 + 500) % 2000 + 1;
    walker.InitRecord(image.data());
    walker.SetField(1, image.data(), &id);
    walker.InsertRecord(image.data());
  }
  walker.Flush();
  walker.DropRecordCache();
  walker.GotoBOF();
  for (std::int32_t id = 1; id <= 2000; ++id) {
    ASSERT_EQ(walker.Next(image.data()), ec::Success);
    std::int32_t value = 0;
    bool isNull = true;
    walker.GetField(1, image.data(), isNull, &value);
    ASSERT_EQ(value, id);
    if (id == 2) {
      EXPECT_GE(walker.RecordCacheCount(), 64u);
    }
  }
  EXPECT_EQ(walker.Next(image.data()), ec::EndOfFile);
  walker.CloseFile();
  table.CloseFile();
}

// A range set while the cursor stands outside it finds its start and end in the index, and the cursor
// goes to the range's end from there, without a third descent through the tree.
TEST_P(MappedTableTest, SettingARangeDescendsTheIndexTwice) {
  const auto visits = [&] {
    const TIndexStatistics& statistics = table.IndexFile().Statistics();
    return statistics.CacheHits + statistics.PagesRead;
  };
  std::vector<std::uint8_t> low(static_cast<std::size_t>(table.RecordSize()));
  std::vector<std::uint8_t> high(low.size());
  const auto setRange = [&](std::int32_t from, std::int32_t to) {
    table.InitRecord(low.data());
    table.SetField(1, low.data(), &from);
    table.InitRecord(high.data());
    table.SetField(1, high.data(), &to);
    table.SetRange(false, low.data(), 1, high.data(), 1);
  };
  for (const std::int32_t from : {1200, 2100}) setRange(from, from + 99);
  table.CancelRange();
  ASSERT_EQ(Find(2900), 2900);
  std::int32_t before = visits();
  ASSERT_EQ(Find(2950), 2950);
  const std::int32_t descent = visits() - before;
  for (const std::int32_t from : {1500, 100}) {
    ASSERT_EQ(Find(2900), 2900);
    before = visits();
    setRange(from, from + 99);
    EXPECT_LE(visits() - before, 2 * descent + 1);
    // From above the range the cursor rests on its last key, as it always has.
    std::vector<std::uint8_t> image(low.size());
    ASSERT_EQ(table.GetCurrent(image.data(), false), ec::Success);
    std::int32_t id = 0;
    bool isNull = true;
    table.GetField(1, image.data(), isNull, &id);
    EXPECT_EQ(id, from + 99);
    table.CancelRange();
  }
  table.CloseFile();
}

INSTANTIATE_TEST_SUITE_P(ExclusiveAndShared, MappedTableTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Exclusive" : "Shared";
                         });

}  // namespace
}  // namespace kavrin::engine
