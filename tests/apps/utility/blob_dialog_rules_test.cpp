// The memo and graphic dialogs' rules without a window: the size label, which bytes pass as a bitmap,
// and the whole-file reads and writes of Import and Export with the messages that name the file.
#include "apps/utility/blob_dialog_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/unprivileged.h"

namespace kavrin::utility {
namespace {

using namespace std::string_literals;
using kavrin::testing::ReadWholeFile;
using kavrin::testing::WriteWholeFile;

// Low 16 bits, little-endian: 0x1234 is stored as 0x34 then 0x12.
void Put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Two Put16 calls, low half first: 0x00012345 is stored as 45 23 01 00.
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A BMP as writers lay it out: file header, an info header of infoSize bytes, pixel rows padded to 4 bytes.
struct Bmp {
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint32_t bits = 24;
  std::uint32_t infoSize = 40;
  std::uint32_t planes = 1;
  std::uint32_t compression = 0;
  std::int64_t pixelBytesDelta = 0;  // added to the pixel data the rows need
  std::int64_t offsetDelta = 0;      // added to the stored offset of the pixel data

  std::string Bytes() const {
    // Bits per row are rounded up to whole 32-bit words. Width 3 at 24 bits is 72 bits, so (72 +
    // 31) / 32 * 4 = 12 bytes. Width 9 at 1 bit gives 4 bytes. A negative width counts as 0.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width < 0 ? 0 : width) * bits + 31) / 32 * 4;
    // Only the size of the height counts, so a top-down height of -4 gives 4 rows.
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // A 14-byte file header comes before the info header, so the default offset is 54.
    const std::size_t offset = 14 + infoSize;
    // The buffer is filled with 0x5A, so pixel bytes are nonzero filler. The default total is 54 +
    // 12 * 2 = 78 bytes.
    std::string b(offset + static_cast<std::size_t>(static_cast<std::int64_t>(rowBytes * rows) + pixelBytesDelta),
                  '\x5A');
    b[0] = 'B';
    b[1] = 'M';
    // The file size goes at 2, a zero reserved word at 6, the pixel offset at 10 and the info
    // header size at 14.
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 6, 0);
    Put32(b, 10, static_cast<std::uint32_t>(static_cast<std::int64_t>(offset) + offsetDelta));
    Put32(b, 14, infoSize);
    // A 12-byte core header stores width, height, planes and bits as 16-bit values and has no
    // compression field.
    if (infoSize == 12) {
      Put16(b, 18, static_cast<std::uint32_t>(width));
      Put16(b, 20, static_cast<std::uint32_t>(height));
      Put16(b, 22, planes);
      Put16(b, 24, bits);
    } else {
      // Larger headers store width and height as 32-bit values, then planes, bits, and compression
      // at 30.
      Put32(b, 18, static_cast<std::uint32_t>(width));
      Put32(b, 22, static_cast<std::uint32_t>(height));
      Put16(b, 26, planes);
      Put16(b, 28, bits);
      Put32(b, 30, compression);
    }
    return b;
  }
};

TEST(BlobDialogRulesTest, TheSizeLabelIsTheStoredSizeInBytes) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"}, {1, "1 bytes"}, {65536, "65536 bytes"}, {MaxBlobBytes, "2147483647 bytes"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(BlobSizeText(size), text);
}

TEST(BlobDialogRulesTest, OnlyWholeBitmapsPassTheHeaderCheck) {
  struct Case {
    const char* name;
    Bmp bmp;
    bool bitmap;
  };
  // The run-length case at 8 bits has rows of 4 bytes, 8 bytes in all, so -8 leaves no pixel
  // bytes. It still passes, because compressed data is not measured against the rows. An
  // uncompressed image one byte short fails.
  const Case cases[] = {
      {"24 bits, rows padded", {}, true},
      {"1 bit", {.width = 9, .bits = 1}, true},
      {"32 bits, top-down", {.height = -4, .bits = 32}, true},
      {"older core header", {.infoSize = 12}, true},
      {"version 5 header", {.infoSize = 124}, true},
      {"8 bits run-length, no rows counted", {.bits = 8, .compression = 1, .pixelBytesDelta = -8}, true},
      {"16 bits with bit fields", {.bits = 16, .compression = 3}, true},
      {"a trailing byte more", {.pixelBytesDelta = 1}, true},
      {"pixel rows one byte short", {.pixelBytesDelta = -1}, false},
      {"pixel data offset past the end", {.offsetDelta = 1000}, false},
      {"pixel data offset inside the headers", {.offsetDelta = -2}, false},
      {"unknown info header size", {.infoSize = 20}, false},
      {"two planes", {.planes = 2}, false},
      {"no plane", {.planes = 0}, false},
      {"3 bits per pixel", {.bits = 3}, false},
      {"JPEG inside", {.compression = 4}, false},
      {"run-length on 24 bits", {.compression = 1}, false},
      {"width 0", {.width = 0}, false},
      {"negative width", {.width = -3}, false},
      {"height 0", {.height = 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBitmapData(c.bmp.Bytes()), c.bitmap) << c.name;

  // The swapped magic, a PNG signature, empty input, "BM" alone, the first 25 bytes of a valid
  // bitmap and plain text must each fail.
  std::string otherMagic = Bmp{}.Bytes();
  otherMagic[0] = 'M';
  otherMagic[1] = 'B';
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x03\0\0\0\x02\x08\x02\0\0\0"s;
  for (const std::string& bytes : {std::string(), std::string("BM"), Bmp{}.Bytes().substr(0, 25), otherMagic, png,
                                   std::string("Just some notes\r\n")}) {
    EXPECT_FALSE(IsBitmapData(bytes)) << bytes.size() << " bytes";
  }
}

TEST(BlobDialogRulesTest, ImportReadsTheWholeFileAndRefusesOnlyNonBitmapsForGraphics) {
  kavrin::testing::TempDir dir;
  const std::string text =
      "Line one\r\nZeile zwei: Gr\xC3\xB6\xC3\x9F"
      "e\r\n\0after a NUL"s;
  // A 40 by 30 bitmap at 24 bits has 120-byte rows, 3654 bytes in all.
  const std::string picture = Bmp{.width = 40, .height = 30}.Bytes();
  WriteWholeFile(dir.PathOf("notes.txt"), text);
  WriteWholeFile(dir.PathOf("photo.bmp"), picture);
  WriteWholeFile(dir.PathOf("empty.txt"), "");

  struct Case {
    const char* file;
    std::string bytes;
    bool graphicRefused;
  };
  // An empty file reads as zero bytes without error. A memo accepts it, but a graphic field
  // refuses it as not a bitmap.
  const Case cases[] = {{"notes.txt", text, true}, {"photo.bmp", picture, false}, {"empty.txt", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.PathOf(c.file);
    const TFileRead read = ReadImportFile(path);
    ASSERT_TRUE(read.Bytes.has_value()) << read.Error;
    EXPECT_EQ(*read.Bytes, c.bytes);
    EXPECT_FALSE(ImportRefusal(false, path, *read.Bytes).has_value()) << "a memo takes any text";
    const std::optional<std::string> refusal = ImportRefusal(true, path, *read.Bytes);
    EXPECT_EQ(refusal.has_value(), c.graphicRefused);
    if (refusal) {
      EXPECT_EQ(*refusal, NotABitmapMessage(path));
    }
  }
  // The refusal quotes the path and is followed by "is not a bitmap".
  EXPECT_NE(NotABitmapMessage("/tmp/x/notes.txt").find("\"/tmp/x/notes.txt\" is not a bitmap"), std::string::npos);
}

TEST(BlobDialogRulesTest, AFileThatCannotBeImportedGivesAMessageNamingIt) {
  kavrin::testing::TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string missing = dir.PathOf("gone.txt");
  const std::string folder = dir.PathOf("folder.txt");
  std::filesystem::create_directory(folder);
  const std::string pipe = dir.PathOf("pipe.txt");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Sparse: one byte more than a field holds, without writing it.
  const std::string huge = dir.PathOf("huge.bmp");
  WriteWholeFile(huge, "");
  std::filesystem::resize_file(huge, static_cast<std::uintmax_t>(MaxBlobBytes) + 1);

  // Each message is "The file", the quoted path, and a reason. The FIFO is refused before any open
  // that could block while waiting for a writer.
  const std::pair<std::string, std::string> cases[] = {
      {missing, "cannot be read: No such file or directory."},
      {folder, "cannot be read: Is a directory."},
      // Refused at once, never waited on for a writer.
      {pipe, "cannot be read: it is not a regular file."},
      {huge, "is too large to import: a field holds at most 2147483647 bytes."},
  };
  for (const auto& [path, reason] : cases) {
    const TFileRead read = ReadImportFile(path);
    EXPECT_FALSE(read.Bytes.has_value()) << path;
    EXPECT_EQ(read.Error, "The file \"" + path + "\" " + reason);
  }

  const std::string locked = dir.PathOf("locked.txt");
  WriteWholeFile(locked, "secret");
  ::chmod(locked.c_str(), 0);
  const std::optional<int> refused = kavrin::testing::RunUnprivileged([&] {
    const TFileRead read = ReadImportFile(locked);
    return !read.Bytes && read.Error == "The file \"" + locked + "\" cannot be read: Permission denied." ? 0 : 1;
  });
  if (!refused) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*refused, 0);
}

TEST(BlobDialogRulesTest, ExportReplacesTheFileWholeOrLeavesItAsItWas) {
  kavrin::testing::TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string bytes = "BM\0\0binary\r\n\xFF\xFE"s;
  const std::string fresh = dir.PathOf("fresh.bmp");
  const std::string longer = dir.PathOf("longer.bmp");
  WriteWholeFile(longer, std::string(1000, 'x'));
  // Writing 16 bytes over a 1000-byte file must leave exactly those 16 bytes, including the NULs.
  for (const std::string& path : {fresh, longer}) {
    EXPECT_FALSE(WriteExportFile(path, bytes).has_value()) << path;
    EXPECT_EQ(ReadWholeFile(path), bytes) << path << ": nothing of an older, longer file may stay";
  }

  const std::string noFolder = dir.PathOf("missing/out.txt");
  // A missing parent folder gives an error, and no file is left at the path. A directory as the
  // target gives its own reason.
  EXPECT_EQ(WriteExportFile(noFolder, bytes),
            "The file \"" + noFolder + "\" cannot be written: No such file or directory.");
  EXPECT_FALSE(std::filesystem::exists(noFolder));
  const std::string folder = dir.PathOf("folder");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(WriteExportFile(folder, bytes), "The file \"" + folder + "\" cannot be written: Is a directory.");

  const std::string readOnly = dir.PathOf("kept.txt");
  WriteWholeFile(readOnly, "old contents");
  ::chmod(readOnly.c_str(), 0444);
  const std::optional<int> refused = kavrin::testing::RunUnprivileged([&] {
    const std::optional<std::string> error = WriteExportFile(readOnly, bytes);
    return error == "The file \"" + readOnly + "\" cannot be written: Permission denied." ? 0 : 1;
  });
  if (!refused) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*refused, 0);
  EXPECT_EQ(ReadWholeFile(readOnly), "old contents");
}

}  // namespace
}  // namespace kavrin::utility
