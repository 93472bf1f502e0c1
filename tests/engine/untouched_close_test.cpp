// A table opened, read and closed without a change stays byte for byte as it was: its three files, their
// change counters, the last-update time and the files' modification times. Only a change moves them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine {
namespace {

using kavrin::testing::ReadWholeFile;
using kavrin::testing::TempDir;
using testing::Field;
using testing::Index;

// What a backup tool or a watcher sees of one file.
struct TFileState {
  std::string Bytes;
  timespec Modified{};
  // Both content and modification time must match to the nanosecond, so a rewrite of identical
  // bytes still counts as a change.
  bool operator==(const TFileState& other) const {
    return Bytes == other.Bytes && Modified.tv_sec == other.Modified.tv_sec &&
           Modified.tv_nsec == other.Modified.tv_nsec;
  }
};

// A file that cannot be stat'ed gives a default state, so a file missing both before and after
// compares equal.
TFileState StateOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return {ReadWholeFile(path), info.st_mtim};
}

// Wraps the value in a local so its address can be handed to SetField, which takes the field's
// value by pointer.
void SetInteger(TDataFile& table, std::uint8_t* image, std::int16_t number, std::int32_t value) {
  table.SetField(number, image, &value);
}

class UntouchedCloseTest : public ::testing::Test {
 protected:
  // ID integer (primary), Name string 12 (ByName), Notes memo; 30 records, every third with a memo.
  void SetUp() override {
    // path_ ends in the four-character ".DAT", which File() strips to build the names of the
    // sibling files.
    path_ = dir_.PathOf("ITEMS.DAT");
    testing::CreateTableAt(
        path_, {Field(1, "ID", ftInteger), Field(2, "Name", ftString, 12), Field(3, "Notes", ftBlob, 0, fstMemo)},
        {Index("", {1}, true), Index("ByName", {2})});
    TDataFile table;
    table.SetExclusive(true);
    table.SetFileName(path_);
    table.Open();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    // Id 1 gets the name "n30" and id 30 gets "n1"; the memo for id n is n * 40 copies of one
    // letter, so id 9 carries 360 bytes.
    for (std::int32_t id = 1; id <= 30; ++id) {
      table.InitRecord(image.data());
      SetInteger(table, image.data(), 1, id);
      table.SetField(2, image.data(), ("n" + std::to_string(31 - id)).c_str());
      const std::string memo(static_cast<std::size_t>(id * 40), static_cast<char>('a' + id % 26));
      // Only ids divisible by 3 get a memo, 10 of the 30 records.
      if (id % 3 == 0) {
        ASSERT_EQ(table.OpenBlob(3, image.data()), 0);
        ASSERT_EQ(table.WriteBlob(3, image.data(), 0, static_cast<std::int32_t>(memo.size()), memo.data()), 0);
      }
      table.InsertRecord(image.data());
      // The blob stays open across InsertRecord and is closed only after the record holding it is
      // inserted.
      if (id % 3 == 0) table.CloseBlob(3, image.data());
    }
    table.Close();
  }

  // For example "/tmp/x/ITEMS.DAT" with ".IDX" gives "/tmp/x/ITEMS.IDX".
  std::string File(const char* extension) const { return path_.substr(0, path_.size() - 4) + extension; }
  std::vector<TFileState> States() const {
    // The order is data, index, blob; the tests compare entries 0, 1 and 2 by that order.
    return {StateOf(File(".DAT")), StateOf(File(".IDX")), StateOf(File(".BLB"))};
  }

  TempDir dir_;
  std::string path_;
};

// Everything a viewer does: walks on both indexes, a lookup, a range, counts and a memo read.
void LookAround(TDataFile& table) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  // Index 0 is the primary index and index 1 is ByName; a full walk on either must see all 30
  // records.
  for (std::uint8_t index : {0, 1}) {
    table.SelectIndex(index);
    table.GotoBOF();
    std::int32_t seen = 0;
    while (table.Next(image.data()) == ec::Success) ++seen;
    EXPECT_EQ(seen, 30);
  }
  table.SelectIndex(0);
  table.InitRecord(image.data());
  SetInteger(table, image.data(), 1, 9);
  ASSERT_TRUE(table.FindKey(false, image.data(), image.data(), 0, false, 0));
  ASSERT_EQ(table.OpenBlob(3, image.data()), 0);
  std::int32_t size = 0;
  table.BlobSize(3, image.data(), size);
  // Record 9 is a multiple of 3, so it has a memo of 9 * 40 = 360 bytes.
  EXPECT_EQ(size, 360);
  table.CloseBlob(3, image.data());
  std::vector<std::uint8_t> end(image.size());
  table.InitRecord(end.data());
  SetInteger(table, end.data(), 1, 20);
  // The range runs from id 9 to id 20 with both ends counted, which is 20 - 9 + 1 = 12 records.
  table.SetRange(false, image.data(), 1, end.data(), 1);
  EXPECT_EQ(table.RecordCount(), 12);
  table.CancelRange();
  EXPECT_EQ(table.RecordCount(), 30);
}

TEST_F(UntouchedCloseTest, ACloseThatChangedNothingWritesNothing) {
  struct TCase {
    const char* Name;
    bool Exclusive;
    std::function<void(TDataFile&)> Work;
  };
  // Every case opens, works and closes; none may alter any of the three files or the stored
  // last-update time.
  const std::vector<TCase> cases{
      {"opened and closed, exclusive", true, [](TDataFile&) {}},
      {"opened and closed, shared", false, [](TDataFile&) {}},
      {"read, exclusive", true, LookAround},
      {"read, shared", false, LookAround},
      {"a refused insert, exclusive", true,
       [](TDataFile& table) {
         std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
         table.InitRecord(image.data());
         // Id 4 is already in the table, so the insert has to fail with a key violation and leave
         // the files as they were.
         SetInteger(table, image.data(), 1, 4);
         try {
           table.InsertRecord(image.data());
           ADD_FAILURE() << "a duplicate key was taken";
         } catch (const EDBEngineError& error) {
           EXPECT_EQ(error.Code(), ec::KeyViolation);
         }
       }},
      {"a transaction that changed nothing, exclusive", true,
       [](TDataFile& table) {
         // The transaction only reads, so committing it has nothing to write.
         table.StartTransaction();
         LookAround(table);
         table.Commit();
       }},
      {"a table lock taken and released, shared", false,
       [](TDataFile& table) {
         table.LockTable();
         LookAround(table);
         table.UnlockTable();
       }},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    // Setting the times back a day means any write on close shows up as a newer modification time,
    // even on a coarse clock.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) kavrin::testing::SetTimesBackADay(File(extension));
    const std::vector<TFileState> before = States();
    {
      TDataFile table;
      table.SetExclusive(each.Exclusive);
      table.SetFileName(path_);
      table.Open();
      // The time is read as the table stands at open; a second cursor, opened after Close, reads
      // what was stored on disk.
      const double lastUpdate = table.LastUpdated();
      each.Work(table);
      table.Close();
      TDataFile again;
      again.SetFileName(path_);
      again.Open();
      EXPECT_EQ(again.LastUpdated(), lastUpdate);
    }
    const std::vector<TFileState> after = States();
    EXPECT_TRUE(after[0] == before[0]) << "the data file changed";
    EXPECT_TRUE(after[1] == before[1]) << "the index file changed";
    EXPECT_TRUE(after[2] == before[2]) << "the blob file changed";
  }
}

// A change still reaches every file it touched, with the headers and a later last-update time.
TEST_F(UntouchedCloseTest, AChangeMovesTheLastUpdateTime) {
  // Each pass goes through the same steps, once with an exclusive open and once with a shared one.
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) kavrin::testing::SetTimesBackADay(File(extension));
    const std::vector<TFileState> before = States();
    double lastUpdate = 0;
    {
      TDataFile table;
      table.SetExclusive(exclusive);
      table.SetFileName(path_);
      table.Open();
      lastUpdate = table.LastUpdated();
      // The clock moves on, so a change closed within the same millisecond as the setup still shows.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
      table.InitRecord(image.data());
      // Each pass renames a different record, so the second pass's change is a real one too.
      SetInteger(table, image.data(), 1, exclusive ? 6 : 7);
      // FindKey only positions the cursor; GetCurrent with true then reads the record and locks it
      // for the update.
      ASSERT_TRUE(table.FindKey(false, image.data(), nullptr, 0, false, 0));
      ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
      table.SetField(2, image.data(), "renamed");
      table.UpdateRecord(image.data(), true);
      table.Close();
    }
    const std::vector<TFileState> after = States();
    // Name is a key of ByName, so the rename has to reach both the data and the index file; the
    // blob file is not checked because no memo was touched.
    EXPECT_FALSE(after[0] == before[0]);
    EXPECT_FALSE(after[1] == before[1]);
    TDataFile again;
    again.SetFileName(path_);
    again.Open();
    // The time must be strictly later, which the sleep before the change makes possible.
    EXPECT_GT(again.LastUpdated(), lastUpdate);
  }
}

}  // namespace
}  // namespace kavrin::engine
