// A change moves the modification time of every file it wrote, as a plain write would, also when its
// bytes went through the file map into pages an earlier change had left dirty: backups and watchers that
// go by the time must not miss a committed change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "platform/io_counters.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine {
namespace {

using kavrin::testing::ReadWholeFile;
using kavrin::testing::TempDir;
using testing::Field;
using testing::Index;

constexpr std::int32_t kRecords = 3000;

struct TFileState {
  std::string Bytes;
  std::time_t Modified = 0;
  std::time_t Changed = 0;
};

TFileState StateOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return {ReadWholeFile(path), info.st_mtim.tv_sec, info.st_ctim.tv_sec};
}

std::string MemoFor(std::int32_t id, char fill) { return std::string(static_cast<std::size_t>(300 + id % 7), fill); }

class ChangeTimesTest : public ::testing::Test {
 protected:
  // ID integer (primary), Name string 12 (ByName), and in the memo table Notes memo, which every third
  // record has. Each file spans several memory pages, so a change writes inside it.
  void SetUp() override {
    for (const bool memo : {false, true}) {
      const std::string path = PathOf(memo);
      std::vector<TFieldDescriptor> fields{Field(1, "ID", ftInteger), Field(2, "Name", ftString, 12)};
      if (memo) fields.push_back(Field(3, "Notes", ftBlob, 0, fstMemo));
      testing::CreateTableAt(path, fields, {Index("", {1}, true), Index("ByName", {2})});
      TDataFile table;
      table.SetExclusive(true);
      table.SetFileName(path);
      table.Open();
      for (std::int32_t id = 1; id <= kRecords; ++id) Insert(table, id, memo && id % 3 == 0);
      table.Close();
    }
  }

  std::string PathOf(bool memo) const { return dir_.PathOf(memo ? "NOTES.DAT" : "PLAIN.DAT"); }
  static std::string File(const std::string& path, const char* extension) {
    return path.substr(0, path.size() - 4) + extension;
  }

  static void Insert(TDataFile& table, std::int32_t id, bool memo) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &id);
    table.SetField(2, image.data(), ("n" + std::to_string(100000 - id)).c_str());
    if (memo) {
      const std::string text = MemoFor(id, 'm');
      ASSERT_EQ(table.OpenBlob(3, image.data()), 0);
      ASSERT_EQ(table.WriteBlob(3, image.data(), 0, static_cast<std::int32_t>(text.size()), text.data()), 0);
    }
    table.InsertRecord(image.data());
    if (memo) table.CloseBlob(3, image.data());
  }

  // The record locked for editing, in image.
  static void Edit(TDataFile& table, std::int32_t id, std::vector<std::uint8_t>& image) {
    image.assign(static_cast<std::size_t>(table.RecordSize()), 0);
    table.SelectIndex(0);
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &id);
    ASSERT_TRUE(table.FindKey(false, image.data(), nullptr, 0, false, 0));
    ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
  }

  TempDir dir_;
};

TEST_F(ChangeTimesTest, EveryFileAChangeWroteHasACurrentModificationTime) {
  struct TCase {
    const char* Name;
    bool Memo;  // on the table with a memo field, whose blob file is written plainly
    // The write calls the change may make, or -1: all else goes through the map. A delete writes one
    // index page in the index file's last memory page, which the map never takes.
    int MostWriteCalls;
    std::function<void(TDataFile&, int)> Change;
  };
  const auto insert = [](bool memo) {
    return [memo](TDataFile& table, int round) { Insert(table, kRecords + 1 + round, memo); };
  };
  const auto update = [](TDataFile& table, int round) {
    std::vector<std::uint8_t> image;
    Edit(table, 10 + round, image);
    // Next to its old key, so no index page splits and no file grows.
    table.SetField(2, image.data(), ("n" + std::to_string(100000 - 10 - round) + "u").c_str());
    table.UpdateRecord(image.data(), true);
  };
  const auto remove = [](TDataFile& table, int round) {
    std::vector<std::uint8_t> image;
    Edit(table, 100 + 3 * round, image);
    table.DeleteRecord();
  };
  const std::vector<TCase> cases{
      {"insert", false, -1, insert(false)},
      {"update", false, 0, update},
      {"delete", false, 1, remove},
      {"insert with a memo", true, -1, insert(true)},
      {"update of a memo", true, -1,
       [](TDataFile& table, int round) {
         std::vector<std::uint8_t> image;
         const std::int32_t id = 30 + 3 * round;
         Edit(table, id, image);
         const std::string text = MemoFor(id, static_cast<char>('a' + round % 26));
         ASSERT_EQ(table.OpenBlob(3, image.data()), 0);
         ASSERT_EQ(table.WriteBlob(3, image.data(), 0, static_cast<std::int32_t>(text.size()), text.data()), 0);
         table.UpdateRecord(image.data(), true);
         table.CloseBlob(3, image.data());
       }},
      {"update without its memo", true, -1, update},
      {"delete of a record with a memo", true, -1, remove},
  };
  int round = 0;
  for (const bool exclusive : {false, true}) {
    for (const TCase& each : cases) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive, " : "shared, ") + each.Name);
      TDataFile table;
      table.SetExclusive(exclusive);
      table.SetFileName(PathOf(each.Memo));
      table.Open();
      ASSERT_TRUE(table.MappedReads());
      // The second change stores into pages the first left dirty, which the kernel does not see.
      for (int pass = 0; pass < 2; ++pass, ++round) {
        SCOPED_TRACE(pass == 0 ? "first change" : "second change");
        const std::string path = PathOf(each.Memo);
        std::vector<std::string> files{File(path, ".DAT"), File(path, ".IDX")};
        if (each.Memo) files.push_back(File(path, ".BLB"));
        for (const std::string& file : files) kavrin::testing::SetTimesBackADay(file);
        std::vector<TFileState> before;
        for (const std::string& file : files) before.push_back(StateOf(file));
        const std::time_t start = std::time(nullptr);
        const std::uint64_t writes = platform::GetIoCounts().Writes;
        each.Change(table, round);
        // An exclusive cursor writes its changes when flushed.
        if (exclusive) table.Flush();
        if (each.MostWriteCalls >= 0) {
          EXPECT_LE(platform::GetIoCounts().Writes - writes, static_cast<std::uint64_t>(each.MostWriteCalls));
        }
        bool anyWritten = false;
        for (std::size_t i = 0; i < files.size(); ++i) {
          const TFileState after = StateOf(files[i]);
          if (after.Bytes == before[i].Bytes) continue;
          anyWritten = true;
          EXPECT_GE(after.Modified, start - 1) << files[i] << " changed but kept its old modification time";
          EXPECT_GE(after.Changed, start - 1) << files[i];
        }
        EXPECT_TRUE(anyWritten);
      }
      table.Close();
    }
  }
}

}  // namespace
}  // namespace kavrin::engine
