// A table of ID integer (primary key), Gen integer (secondary index, not unique) and Pad string, for
// tests of shared cursors, with a second process that works on its own shared cursor.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/memory_files.h"
#include "platform/win_file.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine::testing {

class SharedTableTest : public ::testing::Test {
 protected:
  // Creates the table, empty, under name in the test's folder.
  void MakeTable(const std::string& name) {
    MemoryFiles().Clear();
    path = dir.PathOf(name);
    CreateTableAt(path, {Field(1, "ID", ftInteger), Field(2, "Gen", ftInteger), Field(3, "Pad", ftString, 60)},
                  {Index("", {1}, true), Index("Gen", {2})});
  }
  void Open(TDataFile& table, bool exclusive = false) {
    table.SetExclusive(exclusive);
    table.SetFileName(path);
    table.Open();
  }
  static void Insert(TDataFile& table, std::int32_t id, std::int32_t gen) {
    std::vector<std::uint8_t> image(table.RecordSize());
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &id);
    table.SetField(2, image.data(), &gen);
    table.SetField(3, image.data(), "padding to make the records long enough to span pages");
    table.InsertRecord(image.data());
  }
  static std::int32_t FieldOf(const TDataFile& table, const std::uint8_t* image, std::int16_t field) {
    std::int32_t value = 0;
    bool isNull = true;
    table.GetField(field, image, isNull, &value);
    return isNull ? -1 : value;
  }
  static bool Find(TDataFile& table, std::int32_t id) {
    std::vector<std::uint8_t> probe(table.RecordSize());
    table.InitRecord(probe.data());
    table.SetField(1, probe.data(), &id);
    return table.FindKey(false, probe.data(), nullptr, 0, false, 0);
  }
  static void SetGen(TDataFile& table, std::int32_t id, std::int32_t gen) {
    ASSERT_TRUE(Find(table, id));
    std::vector<std::uint8_t> image(table.RecordSize());
    ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
    table.SetField(2, image.data(), &gen);
    table.UpdateRecord(image.data(), true);
  }

  // A seek in the index file: where the fault hooks of these tests wait for the cursor's looks.
  static bool IndexSeek(platform::FileOp op, const std::string& name) {
    return op == platform::FileOp::Seek && name.ends_with(".IDX");
  }

  // Runs work in a second process on its own shared cursor and waits for it.
  void InOtherProcess(const std::function<void(TDataFile&)>& work) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 1;
      try {
        TDataFile other;
        Open(other);
        work(other);
        other.Close();
        status = ::testing::Test::HasFailure() ? 1 : 0;
      } catch (...) {
      }
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  kavrin::testing::TempDir dir;
  std::string path;
};

}  // namespace kavrin::engine::testing
