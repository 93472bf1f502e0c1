/*
 * Tests the helpers that turn a table's name into its file names and that check, move, delete and
 * restore those files. The name tests pass many spellings through TableStem, TableFileName and
 * TDataFile::SetFileName, and expect every file name to lead back to one stem. A fixture runs the
 * existence, move and delete checks once on disk files and once on memory files. The recovery
 * tests write files whose bytes name the table they came from, run UndoInterruptedSwitch and
 * compare the folder with what must remain.
 */
#include "engine/table_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/memory_files.h"
#include "tests/engine/error_code_of.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/unprivileged.h"

namespace kavrin::engine {
namespace {

using kavrin::engine::testing::ErrorCodeOf;
using kavrin::testing::ReadWholeFile;
using kavrin::testing::TempDir;
using kavrin::testing::WriteWholeFile;

// Each case pairs a spelling with the stem that every file name is built on. For example, "
// items.dat \t" is trimmed to "items.dat" and loses its last extension, which gives the stem
// "items" and the data file "items.DAT".
TEST(TableFileNames, FromAnySpellingOfTheName) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"ITEMS", "ITEMS"},
      {"items.dat", "items"},    // the name keeps its case, the extension does not
      {"Items.Idx", "Items"},    // any extension goes
      {"items.x.y", "items.x"},  // only the last one
      {"items.", "items"},
      {"/data/v1.2/items", "/data/v1.2/items"},  // a dot in a folder is no extension
      {"/data/v1.2/items.dbk", "/data/v1.2/items"},
      {"data.d/.items", "data.d/"},
      {"  items.dat \t", "items"},
      {"\titems  ", "items"},
      {"my items .dat", "my items "},  // only the ends are trimmed, and before the extension goes
      {"/memory/T1.DAT", "/memory/T1"},
      {"", ""},
      {"   ", ""},
  };
  // The six files of a table, each with the upper-case extension that is appended to the stem.
  const std::map<TTableFile, std::string> extensions = {
      {TTableFile::Data, ".DAT"},       {TTableFile::Index, ".IDX"},       {TTableFile::Blob, ".BLB"},
      {TTableFile::DataBackup, ".DBK"}, {TTableFile::IndexBackup, ".IBK"}, {TTableFile::BlobBackup, ".BBK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\"");
    EXPECT_EQ(TableStem(c.name), c.stem);
    for (const auto& [file, extension] : extensions) {
      const std::string name = TableFileName(c.name, file);
      EXPECT_EQ(name, c.stem + extension);
      // Every file of the table leads back to the same table.
      EXPECT_EQ(TableStem(name), c.stem);
      // Asking for the data file from any other file's name swaps the extension instead of adding
      // one, so "ITEMS.IBK" gives "ITEMS.DAT".
      EXPECT_EQ(TableFileName(name, TTableFile::Data), c.stem + std::string(".DAT"));
    }
    // The data, index and blob files of a table are opened under these names.
    TDataFile table;
    // A first name is set so the check shows that SetFileName replaces it. For the empty spelling
    // the result is just ".DAT".
    table.SetFileName("unset");
    table.SetFileName(c.name);
    EXPECT_EQ(table.FileName(), c.stem + std::string(".DAT"));
  }
}

TEST(TableFileNames, StemsAndDirectories) {
  // Unlike TableFileName, StemFileName appends the extension without trimming or stripping, so the
  // dot in "v1.2" and the spaces of " x " stay.
  EXPECT_EQ(StemFileName("/data/TMP0", TTableFile::Index), "/data/TMP0.IDX");
  EXPECT_EQ(StemFileName("/data/v1.2", TTableFile::Data), "/data/v1.2.DAT");  // a stem is taken as it is
  EXPECT_EQ(StemFileName(" x ", TTableFile::Blob), " x .BLB");

  // The directory is everything up to and including the last slash, and it is empty when there is
  // no slash.
  EXPECT_EQ(DirectoryOf("/data/v1.2/ITEMS.DAT"), "/data/v1.2/");
  EXPECT_EQ(DirectoryOf("/ITEMS.DAT"), "/");
  EXPECT_EQ(DirectoryOf("ITEMS.DAT"), "");
  EXPECT_EQ(DirectoryOf("data/"), "data/");
}

// The same operations on disk files and on memory files.
class TableFileOperations : public ::testing::TestWithParam<bool> {
 protected:
  // Memory files sit in one list for the whole process, so clearing it on both sides keeps one
  // test's files out of the next.
  void SetUp() override { MemoryFiles().Clear(); }
  void TearDown() override { MemoryFiles().Clear(); }

  bool InMemory() const { return GetParam(); }
  // A memory file is closed right after it is made so that it is not in use. A disk file holds its
  // own path as bytes, so a move can be checked by reading the new name.
  void Make(const std::string& name) {
    if (InMemory()) {
      MemoryFiles().NewMemoryFile(name);
      MemoryFiles().CloseMemoryFile(name);
    } else {
      WriteWholeFile(name, name);
    }
  }

  TempDir dir;
};

TEST_P(TableFileOperations, ExistsMoveDelete) {
  const std::string data = dir.PathOf("ITEMS.DAT");
  const std::string backup = dir.PathOf("ITEMS.DBK");
  const std::string other = dir.PathOf("OTHER.DAT");
  EXPECT_FALSE(TableFileExists(InMemory(), data));
  Make(data);
  Make(other);
  EXPECT_TRUE(TableFileExists(InMemory(), data));
  EXPECT_TRUE(TableFileExists(InMemory(), dir.PathOf("items.dat"))) << "names match up to case";
  // A memory file is never a disk file, nor the other way round.
  EXPECT_FALSE(TableFileExists(!InMemory(), data));

  EXPECT_TRUE(MoveTableFile(InMemory(), data, backup));
  EXPECT_FALSE(TableFileExists(InMemory(), data));
  EXPECT_TRUE(TableFileExists(InMemory(), backup));
  if (!InMemory()) {
    EXPECT_EQ(ReadWholeFile(backup), data) << "the file moved, its bytes with it";
  }

  // Failed moves report false instead of throwing, and they leave both files where they were.
  EXPECT_FALSE(MoveTableFile(InMemory(), data, backup)) << "nothing to move";
  EXPECT_FALSE(MoveTableFile(InMemory(), backup, other)) << "the new name is taken";
  EXPECT_FALSE(MoveTableFile(InMemory(), backup, dir.PathOf("other.dat"))) << "taken up to case";
  EXPECT_TRUE(TableFileExists(InMemory(), backup));
  EXPECT_TRUE(TableFileExists(InMemory(), other));

  DeleteTableFile(InMemory(), backup);
  EXPECT_FALSE(TableFileExists(InMemory(), backup));
  EXPECT_NO_THROW(DeleteTableFile(InMemory(), backup)) << "a missing file is already gone";
  EXPECT_TRUE(TableFileExists(InMemory(), other));
}

TEST_P(TableFileOperations, AFileThatCannotGoRaises) {
  const std::string name = dir.PathOf("ITEMS.IDX");
  Make(name);
  // An open memory file is in use, so it can be neither moved nor deleted until
  // TMemoryFileList::CloseMemoryFile releases it.
  if (InMemory()) {
    auto [code, file] = MemoryFiles().OpenMemoryFile(name, false);
    ASSERT_EQ(code, ec::Success);
    EXPECT_FALSE(MoveTableFile(true, name, dir.PathOf("ITEMS.IBK"))) << "a memory file in use stays";
    EXPECT_EQ(ErrorCodeOf([&] { DeleteTableFile(true, name); }), ec::CannotDelete);
    TMemoryFileList::CloseMemoryFile(*file);
    DeleteTableFile(true, name);
    EXPECT_FALSE(TableFileExists(true, name));
    return;
  }
  // A folder without write permission makes deletion fail. The check runs as an unprivileged user
  // because root ignores those permissions. The permissions are restored before any skip so that
  // the folder can be removed afterwards.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  const std::optional<int> code = kavrin::testing::RunUnprivileged(
      [&] { return ErrorCodeOf([&] { DeleteTableFile(false, name); }) == ec::CannotDelete ? 0 : 1; });
  chmod(dir.Path().c_str(), 0755);
  // When no unprivileged user exists, RunUnprivileged returns no value and the test is skipped
  // rather than failed.
  if (!code) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(TableFileExists(false, name));
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, TableFileOperations, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InMemory" : "OnDisk"; });

// The files a cut-short switch leaves, each holding the name it started with, and what recovery leaves.
TEST(UndoInterruptedSwitch, PutsTheOldTableBack) {
  using Files = std::map<std::string, std::string>;  // extension -> whose bytes
  struct Case {
    const char* what;
    Files before;
    Files after;
  };
  // Taken together, the cases require these rules. With a data file and no data backup, each
  // backup whose file is missing is moved back. With no data file but a data backup, the new files
  // are dropped and every backup is moved back. With both the data file and its backup, the switch
  // counts as finished and nothing changes. With neither, nothing changes either.
  const Case cases[] = {
      {"nothing moved yet",
       {{".DAT", "old"}, {".IDX", "old"}, {".BLB", "old"}},
       {{".DAT", "old"}, {".IDX", "old"}, {".BLB", "old"}}},
      {"the old blob file went to its backup",
       {{".DAT", "old"}, {".IDX", "old"}, {".BBK", "old"}},
       {{".DAT", "old"}, {".IDX", "old"}, {".BLB", "old"}}},
      {"the old blob and index files went to their backups",
       {{".DAT", "old"}, {".IBK", "old"}, {".BBK", "old"}},
       {{".DAT", "old"}, {".IDX", "old"}, {".BLB", "old"}}},
      {"a table without blob file, its old index went",
       {{".DAT", "old"}, {".IBK", "old"}},
       {{".DAT", "old"}, {".IDX", "old"}}},
      {"every old file a backup, nothing new in place",
       {{".DBK", "old"}, {".IBK", "old"}, {".BBK", "old"}},
       {{".DAT", "old"}, {".IDX", "old"}, {".BLB", "old"}}},
      {"every old file a backup, the new blob and index files in place",
       {{".DBK", "old"}, {".IBK", "old"}, {".BBK", "old"}, {".BLB", "new"}, {".IDX", "new"}},
       {{".DAT", "old"}, {".IDX", "old"}, {".BLB", "old"}}},
      {"the new table has a blob file, the old one had none",
       {{".DBK", "old"}, {".IBK", "old"}, {".BLB", "new"}, {".IDX", "new"}},
       {{".DAT", "old"}, {".IDX", "old"}}},
      {"a finished switch keeps its backups",
       {{".DAT", "new"}, {".IDX", "new"}, {".DBK", "old"}, {".IBK", "old"}},
       {{".DAT", "new"}, {".IDX", "new"}, {".DBK", "old"}, {".IBK", "old"}}},
      {"backups of a finished switch whose new index is missing are not taken",
       {{".DAT", "new"}, {".DBK", "old"}, {".IBK", "old"}},
       {{".DAT", "new"}, {".DBK", "old"}, {".IBK", "old"}}},
      {"no data file at all", {{".IBK", "old"}, {".BBK", "old"}}, {{".IBK", "old"}, {".BBK", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [extension, owner] : c.before) WriteWholeFile(dir.PathOf("ITEMS" + extension), owner);
    // The table may be named in any spelling; the files keep theirs.
    UndoInterruptedSwitch("  " + dir.PathOf("ITEMS.dat"));
    Files after;
    // Every file left in the folder is read back under its extension, so any leftover or missing
    // file makes the maps differ.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(name.substr(0, 5), "ITEMS");
      after[name.substr(5)] = ReadWholeFile(entry.path().string());
    }
    EXPECT_EQ(after, c.after);
  }
}

TEST(UndoInterruptedSwitch, AFileInTheWayRaises) {
  TempDir dir;
  WriteWholeFile(dir.PathOf("ITEMS.DBK"), "old");
  // Not a file, so the table's data file counts as missing, yet nothing can take its name.
  std::filesystem::create_directory(dir.PathOf("ITEMS.DAT"));
  // The directory under the data file's name makes the move back fail. That failure is raised as
  // UnknownError, and the backup keeps its bytes.
  EXPECT_EQ(ErrorCodeOf([&] { UndoInterruptedSwitch(dir.PathOf("ITEMS")); }), ec::UnknownError);
  EXPECT_EQ(ReadWholeFile(dir.PathOf("ITEMS.DBK")), "old");
}

}  // namespace
}  // namespace kavrin::engine
