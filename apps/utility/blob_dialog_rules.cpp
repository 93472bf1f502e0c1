/*
 * Decides what the blob field dialogs need without a window, using a little-endian reader that
 * checks BMP headers and POSIX whole-file reads and writes for Import and Export. Every failure
 * becomes a sentence that quotes the file name and, for system errors, carries strerror's text. A
 * descriptor guard closes the file on each return path.
 */
#include "apps/utility/blob_dialog_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrin::utility {
namespace {

// Two bytes, little-endian: 0x34 then 0x12 give 0x1234. The caller must already know that at + 1
// lies inside b.
std::uint32_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// The 32 bits are reinterpreted, so a height stored as 0xFFFFFF9C comes out as -100.
std::int32_t S32(std::string_view b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

std::string SystemReason(int error) { return std::strerror(error); }

// Closes on every way out.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return fd_; }
  // The close's own result: a write may only fail there.
  int Close() {
    const int result = ::close(fd_);
    // Marked closed so the destructor does not close the descriptor a second time.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

std::string BlobSizeText(std::int64_t size) { return std::to_string(size) + " bytes"; }

bool IsBitmapData(std::string_view b) {
  constexpr std::size_t kFileHeader = 14;
  // 26 bytes are the file header plus the smallest info header, enough to read infoSize at offset
  // 14 and the core fields.
  if (b.size() < kFileHeader + 12 || b[0] != 'B' || b[1] != 'M') return false;
  const std::uint32_t infoSize = U32(b, 14);
  if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 64 && infoSize != 108 &&
      infoSize != 124) {
    return false;
  }
  // The whole info header must be present before any of its fields is read.
  if (b.size() < kFileHeader + infoSize) return false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  // The 12-byte core header stores width, height, planes and bits as 16-bit values and has no
  // compression field, so compression stays 0.
  if (infoSize == 12) {
    width = U16(b, 18);
    height = U16(b, 20);
    planes = U16(b, 22);
    bits = U16(b, 24);
  } else {
    width = S32(b, 18);
    height = S32(b, 22);
    planes = U16(b, 26);
    bits = U16(b, 28);
    compression = U32(b, 30);
  }
  // A negative height is a top-down bitmap and is accepted; a zero height or a non-positive width
  // is not.
  if (width <= 0 || height == 0 || planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Uncompressed, run-length (8 and 4 bits) or bit fields (16 and 32 bits): what a BMP reader decodes.
  const bool runLength = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  const bool bitFields = compression == 3 && (bits == 16 || bits == 32);
  if (compression != 0 && !runLength && !bitFields) return false;
  const std::uint64_t offset = U32(b, 10);
  if (offset < kFileHeader + infoSize || offset > b.size()) return false;
  // Compressed pixel data has no length that follows from the dimensions, so run-length data is
  // not measured against the file.
  if (runLength) return true;
  // Rows are padded to 4 bytes: width 10 at 24 bits is 240 bits, and (240 + 31) / 32 * 4 = 32
  // bytes per row.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  // The offset was checked to be at most the size, so the subtraction cannot wrap.
  return rowBytes * rows <= b.size() - offset;
}

bool WritesBackOnClose(bool editing, bool changedInControl) { return editing && changedInControl; }

std::string NotABitmapMessage(const std::string& fileName) {
  return "The file " + Quoted(fileName) + " is not a bitmap (BMP) file and cannot be imported into a graphic field.";
}

TFileRead ReadImportFile(const std::string& fileName) {
  TFileRead result;
  // Bytes stays empty, so a caller can tell a failed read from Bytes alone.
  auto fail = [&](const std::string& reason) {
    result.Error = "The file " + Quoted(fileName) + " cannot be read: " + reason + ".";
    return result;
  };
  // Not blocking: a named pipe chosen by mistake must not hang the program before it is refused.
  TDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return fail(SystemReason(errno));
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return fail(SystemReason(errno));
  if (S_ISDIR(info.st_mode)) return fail(SystemReason(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("it is not a regular file");
  // Refused from the stat size before any byte is read.
  if (info.st_size > MaxBlobBytes) {
    result.Error = "The file " + Quoted(fileName) + " is too large to import: a field holds at most " +
                   std::to_string(MaxBlobBytes) + " bytes.";
    return result;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      return fail(SystemReason(errno));
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    // A file that grows while it is read is still held to what a field can take.
    if (static_cast<std::int64_t>(bytes.size()) > MaxBlobBytes) {
      result.Error = "The file " + Quoted(fileName) + " is too large to import: a field holds at most " +
                     std::to_string(MaxBlobBytes) + " bytes.";
      return result;
    }
  }
  // Set only on success; an empty file gives an engaged empty string, not a failure.
  result.Bytes = std::move(bytes);
  return result;
}

std::optional<std::string> ImportRefusal(bool graphic, const std::string& fileName, std::string_view bytes) {
  if (graphic && !IsBitmapData(bytes)) return NotABitmapMessage(fileName);
  return std::nullopt;
}

std::optional<std::string> WriteExportFile(const std::string& fileName, std::string_view bytes) {
  auto fail = [&](int error) {
    return "The file " + Quoted(fileName) + " cannot be written: " + SystemReason(error) + ".";
  };
  // Truncation happens at open, so only a file that cannot be opened keeps its old contents; a
  // created file gets 0666 less the process umask.
  TDescriptor fd(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so done advances by what each call took; empty bytes
    // skip the loop and leave an empty file.
    const ssize_t put = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(put);
  }
  if (fd.Close() != 0) return fail(errno);
  return std::nullopt;
}

}  // namespace kavrin::utility
