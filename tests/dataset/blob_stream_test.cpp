/*
 * Checks blob streams and blob fields against a NOTES table holding an integer key and memo,
 * graphic and binary blobs, seeded by SetUp with one posted row whose memo spans several blocks. A
 * memo is held as CP437, one byte per character, and read back as UTF-8, while a TBlobStream works
 * on the stored bytes, so sizes and reads are compared with Utf8ToOem of the text. The tests go
 * through chunked reads, seeks beyond the end, several write streams in one edit, a cancelled edit
 * watched from another process, a graphic round trip, states that refuse a stream, and whole-value
 * load and save.
 */
#include "classlib/data/blob_stream.h"

#include <fstream>

#include "classlib/data/other_fields.h"
#include "classlib/data/streams.h"
#include "classlib/data/string_list.h"
#include "engine/data_file.h"
#include "engine/error_codes.h"
#include "runtime/code_pages.h"
#include "tests/dataset/dataset_fixture.h"
#include "tests/helpers/hex.h"
#include "tests/helpers/holder_process.h"

namespace kavrin::dataset::testing {
namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;

// A picture that is just its bytes.
class BytesPicture : public cl::TPicture {
 public:
  // Saving writes the bytes unchanged; loading replaces them with everything the stream yields,
  // read in 100-byte chunks until Read returns 0.
  explicit BytesPicture(std::string bytes = {}) : bytes(std::move(bytes)) {}
  void SaveToStream(cl::TStream& stream) const override {
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  void LoadFromStream(cl::TStream& stream) override {
    bytes.clear();
    char chunk[100];
    for (std::int64_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
  }
  std::string bytes;
};

// Many upper-half characters over several 512-byte blocks.
std::string LongText() {
  std::string text;
  // Each of the 120 pieces holds four characters outside ASCII, so the text converts to well over
  // 1500 stored bytes.
  for (int i = 0; i < 120; ++i) text += "Grüße aus Zürich, ½ " + std::to_string(i) + "; ";
  return text;
}

class BlobStreamTest : public DataSetTest {
 protected:
  void SetUp() override {
    // Field 1 is the key of a unique index; fields 2 to 4 are blobs of memo, graphic and binary
    // subtype.
    Create("NOTES",
           {Field(1, "ID", en::ftInteger), Field(2, "Notes", en::ftBlob, 0, en::fstMemo),
            Field(3, "Picture", en::ftBlob, 0, en::fstGraphic), Field(4, "Data", en::ftBlob, 0, en::fstBinary)},
           {Index("", {1}, true)});
    table = Table("NOTES");
    table->Open();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("Notes")->SetAsString(LongText());
    table->Post();
  }
  cl::TBlobField& Notes() { return static_cast<cl::TBlobField&>(*table->FieldByName("Notes")); }
  cl::TBlobField& Data() { return static_cast<cl::TBlobField&>(*table->FieldByName("Data")); }
  // Reads chunk bytes at a time until Read returns 0, checking that no read returns more than
  // asked.
  std::string ReadAll(cl::TBlobStream& stream, std::int64_t chunk) {
    std::string bytes;
    std::string buffer(static_cast<std::size_t>(chunk), '\0');
    for (std::int64_t n; (n = stream.Read(buffer.data(), chunk)) > 0;) {
      EXPECT_LE(n, chunk);
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
  }

  std::unique_ptr<TKAVRINTable> table;
};

TEST_F(BlobStreamTest, AMemoOfSeveralBlocksIsStoredInCp437AndReadBackWhole) {
  const std::string stored = runtime::Utf8ToOem(LongText());
  ASSERT_GT(stored.size(), 1500u);
  EXPECT_EQ(Notes().AsString(), LongText());
  // The stream counts stored bytes, in chunks that would split UTF-8 characters.
  for (std::int64_t chunk : {1, 7, 512, 5000}) {
    SCOPED_TRACE(chunk);
    cl::TBlobStream stream(Notes(), cl::bmRead);
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(stored.size()));
    EXPECT_EQ(ReadAll(stream, chunk), stored);
  }
  // Without transliteration the memo is Windows-1252.
  Notes().SetTransliterate(false);
  // The same stored bytes, read as Windows-1252, give a different text than the CP437 reading
  // above.
  EXPECT_EQ(Notes().AsString(), runtime::AnsiToUtf8(stored));
  Notes().SetTransliterate(true);
}

TEST_F(BlobStreamTest, ReadsPastTheEndAndSeeks) {
  cl::TBlobStream stream(Notes(), cl::bmRead);
  const std::int64_t size = stream.Size();
  // Worked cases: -10 from the end reads the last 10 of 100 asked; 5 past the end reads nothing;
  // after 4 bytes read at 3 the position is 7, and -2 from there is 5; -100 from the start clamps
  // to 0.
  struct Case {
    std::int64_t offset;
    cl::TSeekOrigin origin;
    std::int64_t position;
    std::int64_t ask;
    std::int64_t got;
  } cases[] = {
      {-10, cl::soFromEnd, size - 10, 100, 10}, {0, cl::soFromEnd, size, 5, 0},   {5, cl::soFromEnd, size + 5, 5, 0},
      {3, cl::soFromBeginning, 3, 4, 4},        {-2, cl::soFromCurrent, 5, 1, 1}, {-100, cl::soFromBeginning, 0, 2, 2},
  };
  const std::string stored = runtime::Utf8ToOem(LongText());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.position);
    std::string buffer(static_cast<std::size_t>(c.ask), '\0');
    EXPECT_EQ(stream.Read(buffer.data(), c.ask), c.got);
    if (c.got > 0) {
      EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(c.got)),
                stored.substr(static_cast<std::size_t>(c.position), static_cast<std::size_t>(c.got)));
    }
  }
}

TEST_F(BlobStreamTest, TwoWriteStreamsInOneEditAndWhatPostKeeps) {
  table->Edit();
  {
    cl::TBlobStream first(Data(), cl::bmWrite);
    first.WriteBuffer("first stream", 12);
  }
  EXPECT_TRUE(Data().BlobModified());
  {
    cl::TBlobStream second(Data(), cl::bmWrite);  // cut again
    EXPECT_EQ(second.Size(), 0);
    // A NUL and two high bytes go into the binary blob unconverted.
    second.WriteBuffer("\x00\xFF\x80", 3);
  }
  {
    // Read-write mode keeps the 3 bytes, so a seek to the end lands at 3 and the "!" is appended.
    cl::TBlobStream append(Data(), cl::bmReadWrite);
    EXPECT_EQ(append.Seek(0, cl::soFromEnd), 3);
    append.WriteBuffer("!", 1);
  }
  table->Post();
  EXPECT_FALSE(Data().BlobModified());
  // The expected string is built with length 4 so its leading NUL is kept.
  EXPECT_EQ(Data().AsString(), std::string("\x00\xFF\x80!", 4));
}

TEST_F(BlobStreamTest, ACancelledEditLeavesTheStoredBlobForAnotherProcess) {
  // A second process holds the NOTES file open, shared for reading and writing; its reply to "blob
  // 1 2" is compared with the hex of the stored bytes.
  kavrin::testing::HolderProcess holder(PathOf("NOTES"), kavrin::testing::HolderAccess::ReadWrite,
                                        kavrin::testing::HolderShare::Shared,
                                        kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
  ASSERT_TRUE(holder.Ready());
  const std::string before = kavrin::testing::ToHex(runtime::Utf8ToOem(LongText()));
  EXPECT_EQ(holder.Send("blob 1 2").value, before);
  table->Edit();
  Notes().SetAsString("replaced, then cancelled");
  {
    // The blob this edit changed belongs to the field: a read stream continues it.
    cl::TBlobStream reader(Notes(), cl::bmRead);
    // 24 is the length of "replaced, then cancelled": the read stream sees the edited value, not
    // the stored one.
    EXPECT_EQ(reader.Size(), 24);
  }
  table->Cancel();
  // After Cancel the other process still reads the old bytes, and the field shows the old memo
  // again.
  EXPECT_EQ(holder.Send("blob 1 2").value, before);
  EXPECT_EQ(Notes().AsString(), LongText());
  table->Edit();
  Notes().SetAsString("kept");
  table->Post();
  // After Post the other process reads the new bytes.
  EXPECT_EQ(holder.Send("blob 1 2").value, kavrin::testing::ToHex("kept"));
}

TEST_F(BlobStreamTest, AGraphicRoundTripsByteForByteWithoutAPrefix) {
  std::string image;
  // Since 37 is odd, (i * 37) & 0xFF runs through all 256 byte values, so the 3000 bytes are
  // binary rather than text.
  for (int i = 0; i < 3000; ++i) image += static_cast<char>((i * 37) & 0xFF);
  table->Edit();
  auto& picture = static_cast<cl::TBlobField&>(*table->FieldByName("Picture"));
  picture.LoadFromBitmap(BytesPicture(image));
  table->Post();
  BytesPicture back;
  picture.SaveToBitmap(back);
  EXPECT_EQ(back.bytes, image);
  cl::TBlobStream raw(picture, cl::bmRead);
  EXPECT_EQ(raw.Size(), 3000);  // no 8-byte header in the blob file
}

TEST_F(BlobStreamTest, StatesThatRefuseOrLeaveTheStreamUnopened) {
  // Without Edit or Insert a write stream is refused as it is made.
  EXPECT_EQ(DatabaseMessageOf([&] { cl::TBlobStream stream(Data(), cl::bmWrite); }),
            "Dataset not in edit or insert mode");
  table->Append();  // a row being inserted is no fetched record
  {
    cl::TBlobStream stream(Notes(), cl::bmRead);
    EXPECT_FALSE(stream.Opened());
    char c;
    EXPECT_EQ(stream.Read(&c, 1), 0);
    EXPECT_EQ(stream.Size(), 0);
  }
  table->Cancel();
  std::string message;
  // The filter handler records the message that reading Notes raises; turning filtering on runs
  // it.
  table->SetOnFilterRecord(
      [&](cl::TDataSet& set, bool&) { message = DatabaseMessageOf([&] { set.FieldByName("Notes")->AsString(); }); });
  table->SetFiltered(true);
  EXPECT_EQ(message, "Cannot access field 'Notes' in a filter");
}

TEST_F(BlobStreamTest, MemoLoadAndSaveConvertWholeValues) {
  // A text with characters CP437 lacks is refused, naming the first, and the memo keeps its value.
  const std::string refused = "Ärger über Öl — ½ € ✓\r\n";
  { std::ofstream(PathOf("refused.txt"), std::ios::binary) << refused; }
  table->Edit();
  try {
    // The em dash is the first character of the file that CP437 lacks; the loader names it and
    // throws, and the field stays unmodified.
    Notes().LoadFromFile(PathOf("refused.txt"));
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Field 'Notes' cannot hold the character '—': the table's code page (CP437) lacks it");
  }
  EXPECT_FALSE(Notes().BlobModified());
  table->Cancel();
  // Every character here has a CP437 byte: Ä, ü, Ö and ½.
  const std::string text = "Ärger über Öl ½ ü\r\nzweite Zeile\r\n";
  const std::string file = PathOf("memo.txt");
  { std::ofstream(file, std::ios::binary) << text; }
  table->Edit();
  Notes().LoadFromFile(file);
  table->Post();
  // Each character is one stored byte.
  const std::string stored = runtime::Utf8ToOem(text);
  {
    cl::TBlobStream stream(Notes(), cl::bmRead);
    EXPECT_EQ(ReadAll(stream, 3), stored);
  }
  Notes().SaveToFile(PathOf("back.txt"));
  std::ifstream in(PathOf("back.txt"), std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // SaveToFile converts the stored bytes back, so the file is UTF-8 again.
  EXPECT_EQ(back, runtime::OemToUtf8(stored));
  cl::TStringList lines;
  lines.Add("één");
  lines.Add("twee");
  table->Edit();
  // LoadFromStrings ends every line, the last one too, with CRLF, as the expected value shows.
  Notes().LoadFromStrings(lines);
  Data().LoadFromBlob(Notes());
  table->Post();
  EXPECT_EQ(Notes().AsString(), "één\r\ntwee\r\n");
  EXPECT_EQ(Data().AsString(), "één\r\ntwee\r\n");  // a binary blob holds the text as it came
  cl::TMemoryStream memory;
  Notes().SaveToStream(memory);
  // SaveToStream writes the memo as UTF-8, not as its stored CP437 bytes.
  EXPECT_EQ(std::string(memory.Memory().begin(), memory.Memory().end()), "één\r\ntwee\r\n");
}

}  // namespace
}  // namespace kavrin::dataset::testing
