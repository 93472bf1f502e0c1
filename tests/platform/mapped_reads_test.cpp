#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_counters.h"
#include "platform/win_file.h"
#include "tests/helpers/copy_over.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::platform {
namespace {

using testing::TempDir;
using testing::WriteWholeFile;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::string Pattern(std::size_t size, char salt) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(salt)) % 251);
  return bytes;
}

// Reads count bytes at offset: what was read, or nothing when the read failed.
std::optional<std::string> ReadAt(HANDLE handle, std::int64_t offset, DWORD count) {
  if (SetFilePointer(handle, offset, FILE_BEGIN) != offset) return std::nullopt;
  std::string bytes(count, '\0');
  DWORD done = 0;
  if (!ReadFile(handle, bytes.data(), count, &done)) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

// Cuts the file in another process, as a foreign program would.
void TruncateElsewhere(const std::string& path, off_t size) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(path.c_str(), size) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class MappedReadsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HANDLE h : open_) CloseHandle(h);
  }
  HANDLE Open(const std::string& path) {
    HANDLE h = CreateFileA(path, kReadWrite, kShared, OPEN_EXISTING);
    if (h != INVALID_HANDLE_VALUE) open_.push_back(h);
    return h;
  }
  TempDir dir;
  std::vector<HANDLE> open_;
};

TEST_F(MappedReadsTest, ReadsComeFromTheMapAndSeeEveryWriteAndGrowth) {
  const std::string path = dir.PathOf("T.DAT");
  const std::string initial = Pattern(3 * 4096 + 100, 1);
  WriteWholeFile(path, initial);
  HANDLE reader = Open(path);
  HANDLE writer = Open(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(EnableMappedReads(reader));

  const std::uint64_t readsBefore = GetIoCounts().Reads;
  EXPECT_EQ(ReadAt(reader, 4000, 300), initial.substr(4000, 300));
  EXPECT_EQ(GetIoCounts().Reads, readsBefore);  // no pread
  EXPECT_EQ(SetFilePointer(reader, 0, FILE_CURRENT), 4300);

  // Another handle's write and a write past the end, then the file grows far past the first map.
  const std::string changed = Pattern(50, 2);
  ASSERT_EQ(SetFilePointer(writer, 4010, FILE_BEGIN), 4010);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(writer, changed.data(), 50, &done));
  EXPECT_EQ(ReadAt(reader, 4010, 50), changed);
  const std::string far = Pattern(5000, 3);
  ASSERT_EQ(SetFilePointer(writer, 3 << 20, FILE_BEGIN), 3 << 20);
  ASSERT_TRUE(WriteFile(writer, far.data(), static_cast<DWORD>(far.size()), &done));
  EXPECT_EQ(ReadAt(reader, 3 << 20, 5000), far);
  // A read over the end comes up short as a plain read does.
  EXPECT_EQ(ReadAt(reader, (3 << 20) + 4990, 100), far.substr(4990));
  EXPECT_EQ(ReadAt(reader, (3 << 20) + 6000, 10), std::string());
}

TEST_F(MappedReadsTest, AFileCutShortByAnotherProcessReadsShortInsteadOfRaisingSigbus) {
  const std::string path = dir.PathOf("T.IDX");
  const std::string initial = Pattern(64 * 4096, 4);
  WriteWholeFile(path, initial);
  HANDLE reader = Open(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(EnableMappedReads(reader));
  ASSERT_EQ(ReadAt(reader, 40 * 4096, 1024), initial.substr(40 * 4096, 1024));

  TruncateElsewhere(path, 4096);
  // The pages are gone: the read falls back to the file and finds nothing there.
  EXPECT_EQ(ReadAt(reader, 40 * 4096, 1024), std::string());
  EXPECT_EQ(ReadAt(reader, 4000, 200), initial.substr(4000, 96));
  EXPECT_EQ(ReadAt(reader, 0, 100), initial.substr(0, 100));
  // And when it grows again, the new bytes are read.
  const std::string regrown = Pattern(8 * 4096, 5);
  HANDLE writer = Open(path);
  ASSERT_EQ(SetFilePointer(writer, 4096, FILE_BEGIN), 4096);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(writer, regrown.data(), static_cast<DWORD>(regrown.size()), &done));
  EXPECT_EQ(ReadAt(reader, 5 * 4096, 100), regrown.substr(4 * 4096, 100));
}

TEST_F(MappedReadsTest, AFileCutInsideAPageByAnotherProcessReadsShortNotZeros) {
  const std::string path = dir.PathOf("T.DAT");
  std::string initial = Pattern(16 * 4096, 7);
  // Zeros before the cut and at the end of the file, as records and index pages have them.
  std::fill(initial.begin() + 8 * 4096 + 200, initial.begin() + 8 * 4096 + 300, '\0');
  std::fill(initial.end() - 3000, initial.end(), '\0');
  WriteWholeFile(path, initial);
  HANDLE reader = Open(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(EnableMappedReads(reader));
  ASSERT_EQ(ReadAt(reader, 8 * 4096, 1024), initial.substr(8 * 4096, 1024));
  // An intact file whose read ends in zeros, up to its very end, reads whole.
  EXPECT_EQ(ReadAt(reader, 8 * 4096 + 100, 200), initial.substr(8 * 4096 + 100, 200));
  EXPECT_EQ(ReadAt(reader, 16 * 4096 - 1024, 1024), initial.substr(16 * 4096 - 1024, 1024));

  // The page of the new end stays mapped, with zeros past the end: the read gives what a plain read does.
  TruncateElsewhere(path, 8 * 4096 + 500);
  EXPECT_EQ(ReadAt(reader, 8 * 4096 + 400, 600), initial.substr(8 * 4096 + 400, 100));
  EXPECT_EQ(ReadAt(reader, 8 * 4096, 300), initial.substr(8 * 4096, 300));
}

// A foreign program copies the file over itself again and again (emptied, then written back in two
// pieces, the first ending inside the record read here) while this process reads the record through
// the map: every read gives the record, comes up short or fails, and never gives bytes the file did not
// hold (zeros from the page of the half-written end). The record lies in the file's last page (the
// file's size must vouch for it) or with pages after it (the map can).
TEST_F(MappedReadsTest, AFileCopiedOverByAnotherProcessNeverReadsZerosItDidNotHold) {
  constexpr std::int64_t kRecord = 8 * 4096 + 1000;
  constexpr DWORD kCount = 300;
  for (const int pages : {9, 16}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    const std::string path = dir.PathOf("T" + std::to_string(pages) + ".DAT");
    std::string content = Pattern(static_cast<std::size_t>(pages) * 4096, 9);
    for (char& byte : content) byte = static_cast<char>(byte == 0 ? 1 : byte);  // a zero read is never the file's
    WriteWholeFile(path, content);
    const std::string record = content.substr(kRecord, kCount);
    HANDLE reader = Open(path);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(EnableMappedReads(reader));
    ASSERT_EQ(ReadAt(reader, kRecord, kCount), record);

    std::int64_t reads = 0, whole = 0, wrong = 0;
    std::string firstWrong;
    testing::CopyOver writer(path, content, kRecord + 100, 5000);
    for (; !writer.Finished(); ++reads) {
      writer.BeginRead();
      const std::optional<std::string> bytes = ReadAt(reader, kRecord, kCount);
      if (!bytes) continue;
      if (*bytes == record) {
        ++whole;
      } else if (bytes->size() < kCount && record.compare(0, bytes->size(), *bytes) == 0) {
        // Short, as a plain read of the cut file is.
      } else if (++wrong == 1) {
        firstWrong = *bytes;
      }
    }
    EXPECT_TRUE(writer.Succeeded());
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads; the first has "
                        << std::count(firstWrong.begin(), firstWrong.end(), '\0') << " zeros";
    EXPECT_GT(whole, 0);
    // The file whole again: the map gives the record.
    EXPECT_EQ(ReadAt(reader, kRecord, kCount), record);
  }
}

// Reads count bytes at offset with pread in a child process, which shares nothing with this one but
// the file.
std::string ReadInAnotherProcess(const std::string& path, off_t offset, std::size_t count) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::string bytes(count, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    const ssize_t n = fd < 0 ? -1 : pread(fd, bytes.data(), count, offset);
    if (n > 0 && write(pipeEnds[1], bytes.data(), static_cast<std::size_t>(n)) != n) _exit(1);
    _exit(n < 0 ? 1 : 0);
  }
  close(pipeEnds[1]);
  std::string bytes;
  char chunk[4096];
  for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? bytes : "child failed";
}

bool WriteAt(HANDLE handle, std::int64_t offset, const std::string& bytes) {
  DWORD done = 0;
  return SetFilePointer(handle, offset, FILE_BEGIN) == offset &&
         WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done) && done == bytes.size();
}

// Writes inside the file, short of its last page, go into the map without a system call; others see
// them at once, through their maps, their plain reads and in other processes. Writes in the last page
// and past the end are plain writes, which grow the file.
TEST_F(MappedReadsTest, WritesInsideTheFileGoThroughTheMapAndAreSeenAtOnce) {
  const std::string path = dir.PathOf("T.IDX");
  const std::string initial = Pattern(6 * 4096 + 500, 11);
  WriteWholeFile(path, initial);
  HANDLE writer = Open(path);
  HANDLE mappedReader = Open(path);
  HANDLE plainReader = Open(path);
  ASSERT_TRUE(EnableMappedReads(writer));
  ASSERT_TRUE(EnableMappedReads(mappedReader));

  const struct {
    std::int64_t Offset;
    std::size_t Count;
    bool Mapped;
  } writes[] = {
      {0, 100, true},                 // a header
      {4096 - 512, 1024, true},       // a page across two
      {3 * 4096, 4096, true},         // a whole page
      {6 * 4096 - 10, 10, true},      // up to the last page
      {6 * 4096 + 100, 200, false},   // in the last page
      {6 * 4096 + 400, 1000, false},  // past the end
      {6 * 4096 - 100, 200, false},   // into the last page
  };
  std::string expected = initial;
  char salt = 20;
  for (const auto& w : writes) {
    SCOPED_TRACE(std::to_string(w.Offset) + " +" + std::to_string(w.Count));
    const std::string bytes = Pattern(w.Count, ++salt);
    const std::uint64_t writesBefore = GetIoCounts().Writes;
    ASSERT_TRUE(WriteAt(writer, w.Offset, bytes));
    EXPECT_EQ(GetIoCounts().Writes - writesBefore, w.Mapped ? 0u : 1u);
    EXPECT_EQ(SetFilePointer(writer, 0, FILE_CURRENT), w.Offset + static_cast<std::int64_t>(w.Count));
    const auto end = static_cast<std::size_t>(w.Offset) + w.Count;
    if (expected.size() < end) expected.resize(end, '\0');
    expected.replace(static_cast<std::size_t>(w.Offset), w.Count, bytes);
    EXPECT_EQ(ReadAt(mappedReader, w.Offset, static_cast<DWORD>(w.Count)), bytes);
    EXPECT_EQ(ReadAt(plainReader, w.Offset, static_cast<DWORD>(w.Count)), bytes);
    EXPECT_EQ(ReadInAnotherProcess(path, w.Offset, w.Count), bytes);
  }
  EXPECT_EQ(testing::ReadWholeFile(path), expected);
}

// Another process cuts the file short under a handle that writes through its map: a write past the new
// end, in gone pages or in the rest of the page the end falls in, reaches the file as a plain write
// would (growing it), never lost past the end and never raising SIGBUS.
TEST_F(MappedReadsTest, AWriteIntoAFileCutShortByAnotherProcessGrowsItAsAPlainWrite) {
  const struct {
    const char* Name;
    off_t Cut;
    std::int64_t Offset;
  } cases[] = {
      {"in gone pages", 4096, 10 * 4096 + 100},
      {"in the page of the new end", 8 * 4096 + 500, 8 * 4096 + 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.PathOf(std::string("T") + std::to_string(c.Cut) + ".DAT");
    const std::string initial = Pattern(16 * 4096, 12);
    WriteWholeFile(path, initial);
    HANDLE writer = Open(path);
    ASSERT_TRUE(EnableMappedReads(writer));
    ASSERT_TRUE(WriteAt(writer, 100, "warm"));

    TruncateElsewhere(path, c.Cut);
    const std::string bytes = Pattern(300, 13);
    ASSERT_TRUE(WriteAt(writer, c.Offset, bytes));
    std::string expected = initial.substr(0, static_cast<std::size_t>(c.Cut));
    expected.replace(100, 4, "warm");
    expected.resize(static_cast<std::size_t>(c.Offset), '\0');
    expected += bytes;
    EXPECT_EQ(testing::ReadWholeFile(path), expected);
    EXPECT_EQ(ReadInAnotherProcess(path, c.Offset, 300), bytes);
  }
}

TEST_F(MappedReadsTest, AReadOnlyHandleStillCannotWrite) {
  const std::string path = dir.PathOf("T.DAT");
  WriteWholeFile(path, Pattern(8 * 4096, 14));
  HANDLE reader = CreateFileA(path, GENERIC_READ, kShared, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  open_.push_back(reader);
  ASSERT_TRUE(EnableMappedReads(reader));
  EXPECT_FALSE(WriteAt(reader, 100, "nope"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(testing::ReadWholeFile(path), Pattern(8 * 4096, 14));
}

// Pieces far apart in the file, as the records of a walk in key order lie: read together under one
// proof, or not at all.
TEST_F(MappedReadsTest, PiecesReadTogetherFromTheMapOrNotAtAll) {
  const std::string path = dir.PathOf("T.DAT");
  const std::string initial = Pattern(32 * 4096, 3);
  WriteWholeFile(path, initial);
  HANDLE reader = Open(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(EnableMappedReads(reader));
  ASSERT_EQ(SetFilePointer(reader, 77, FILE_BEGIN), 77);
  const std::vector<std::int64_t> at{20 * 4096 + 4000, 100, 9 * 4096 - 50, 20 * 4096 + 10};
  std::vector<std::string> bytes(at.size(), std::string(200, '\0'));
  std::vector<ReadPiece> pieces;
  for (std::size_t i = 0; i < at.size(); ++i) pieces.push_back({at[i], bytes[i].data(), 200});
  const std::uint64_t readsBefore = GetIoCounts().Reads;
  ASSERT_TRUE(ReadMapped(reader, pieces.data(), pieces.size()));
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(bytes[i], initial.substr(static_cast<std::size_t>(at[i]), 200));
  EXPECT_EQ(GetIoCounts().Reads, readsBefore);
  EXPECT_EQ(SetFilePointer(reader, 0, FILE_CURRENT), 77);

  // A piece in the last page is vouched for by the file's size; one past the end is left to ReadFile.
  const ReadPiece last{32 * 4096 - 300, bytes[0].data(), 200};
  ASSERT_TRUE(ReadMapped(reader, &last, 1));
  EXPECT_EQ(bytes[0], initial.substr(32 * 4096 - 300, 200));
  const ReadPiece past{32 * 4096 - 100, bytes[0].data(), 200};
  EXPECT_FALSE(ReadMapped(reader, &past, 1));

  // Cut inside a page below the highest piece: the pieces past the cut would read zeros.
  TruncateElsewhere(path, 20 * 4096 + 1000);
  EXPECT_FALSE(ReadMapped(reader, pieces.data(), pieces.size()));
  const ReadPiece acrossTheCut{20 * 4096 + 900, bytes[3].data(), 200};
  EXPECT_FALSE(ReadMapped(reader, &acrossTheCut, 1));
  // Those below the cut still prove themselves.
  ASSERT_TRUE(ReadMapped(reader, pieces.data() + 1, 2));
  EXPECT_EQ(bytes[1], initial.substr(100, 200));
  EXPECT_EQ(bytes[2], initial.substr(9 * 4096 - 50, 200));
  EXPECT_EQ(ReadAt(reader, 20 * 4096 + 900, 200), initial.substr(20 * 4096 + 900, 100));
}

// As AFileCopiedOverByAnotherProcessNeverReadsZerosItDidNotHold, for pieces read together: one piece
// lies inside the half written back, one past it, one in a page far below.
TEST_F(MappedReadsTest, PiecesOfAFileCopiedOverNeverReadZerosItDidNotHold) {
  constexpr std::int64_t kCut = 8 * 4096 + 1100;
  const std::vector<std::int64_t> at{8 * 4096 + 1000, 8 * 4096 + 2000, 2 * 4096 + 10};
  constexpr DWORD kCount = 300;
  const std::string path = dir.PathOf("T.DAT");
  std::string content = Pattern(16 * 4096, 9);
  for (char& byte : content) byte = static_cast<char>(byte == 0 ? 1 : byte);
  WriteWholeFile(path, content);
  HANDLE reader = Open(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(EnableMappedReads(reader));
  std::vector<std::string> bytes(at.size(), std::string(kCount, '\0'));
  std::vector<ReadPiece> pieces;
  for (std::size_t i = 0; i < at.size(); ++i) pieces.push_back({at[i], bytes[i].data(), kCount});
  ASSERT_TRUE(ReadMapped(reader, pieces.data(), pieces.size()));

  std::int64_t reads = 0, whole = 0, wrong = 0;
  testing::CopyOver writer(path, content, kCut, 5000);
  for (; !writer.Finished(); ++reads) {
    writer.BeginRead();
    if (!ReadMapped(reader, pieces.data(), pieces.size())) {
      // What ReadFile does with them, so the map is taken up again once the file is back.
      static_cast<void>(ReadAt(reader, at[1], kCount));
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < at.size(); ++i) {
      same = same && bytes[i] == content.substr(static_cast<std::size_t>(at[i]), kCount);
    }
    ++(same ? whole : wrong);
  }
  EXPECT_TRUE(writer.Succeeded());
  EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
  EXPECT_GT(whole, 0);
}

TEST_F(MappedReadsTest, OwnTruncationIsSeenAtOnce) {
  const std::string path = dir.PathOf("T.DAT");
  WriteWholeFile(path, Pattern(5 * 4096, 6));
  HANDLE handle = Open(path);
  ASSERT_TRUE(EnableMappedReads(handle));
  ASSERT_EQ(SetFilePointer(handle, 4096, FILE_BEGIN), 4096);
  ASSERT_TRUE(SetEndOfFile(handle));
  EXPECT_EQ(ReadAt(handle, 4096, 10), std::string());
  EXPECT_EQ(ReadAt(handle, 4090, 10)->size(), 6u);
}

// The modification time, after it was set back a day.
std::time_t Modified(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : 0;
}
void SetBackADay(const std::string& path) {
  const std::time_t old = std::time(nullptr) - 86400;
  const std::array<timespec, 2> times{timespec{old, 0}, timespec{old, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
}

// A store into a page of the map that is dirty already leaves the file's times as they were; settling
// moves them as a plain write would have, at one call, and only after writes through the map. A close
// settles what was not.
TEST_F(MappedReadsTest, SettlingMovesTheTimesOfWritesThroughTheMap) {
  const std::string path = dir.PathOf("T.DAT");
  WriteWholeFile(path, Pattern(8 * 4096, 3));
  HANDLE writer = Open(path);
  ASSERT_TRUE(EnableMappedReads(writer));
  HANDLE reader = CreateFileA(path, GENERIC_READ, kShared, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  open_.push_back(reader);
  ASSERT_TRUE(EnableMappedReads(reader));
  const std::time_t start = std::time(nullptr) - 1;
  // The second store goes into the page the first left dirty.
  for (const std::int64_t offset : {100, 200}) {
    SCOPED_TRACE(offset);
    SetBackADay(path);
    const IoCounts before = GetIoCounts();
    ASSERT_TRUE(WriteAt(writer, offset, "changed"));
    ASSERT_TRUE(SettleFileTimes(writer));
    EXPECT_EQ(GetIoCounts().Writes, before.Writes);
    EXPECT_EQ(GetIoCounts().Other - before.Other, 1u);
    EXPECT_GE(Modified(path), start);
  }
  // Nothing written since, or nothing a handle could write: no call, the times as they were.
  SetBackADay(path);
  const std::time_t old = Modified(path);
  const IoCounts before = GetIoCounts();
  EXPECT_TRUE(SettleFileTimes(writer));
  EXPECT_TRUE(SettleFileTimes(reader));
  ASSERT_TRUE(ReadAt(reader, 100, 7).has_value());
  EXPECT_EQ(GetIoCounts().Other, before.Other);
  EXPECT_EQ(Modified(path), old);
  EXPECT_FALSE(SettleFileTimes(12345));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A close that changed nothing leaves them; one after unsettled writes moves them.
  ASSERT_TRUE(CloseHandle(reader));
  open_.erase(std::find(open_.begin(), open_.end(), reader));
  EXPECT_EQ(Modified(path), old);
  ASSERT_TRUE(WriteAt(writer, 300, "changed"));
  ASSERT_TRUE(CloseHandle(writer));
  open_.erase(std::find(open_.begin(), open_.end(), writer));
  EXPECT_GE(Modified(path), start);
}

TEST_F(MappedReadsTest, OnlyRegularFilesAreMapped) {
  EXPECT_FALSE(EnableMappedReads(12345));
  HANDLE directory = CreateFileA(dir.Path(), GENERIC_READ, kShared, OPEN_EXISTING);
  if (directory != INVALID_HANDLE_VALUE) {
    EXPECT_FALSE(EnableMappedReads(directory));
    CloseHandle(directory);
  }
}

}  // namespace
}  // namespace kavrin::platform
