/*
 * Reads and writes a table file through one handler that is either a disk file opened by name or a
 * named in-memory file kept in the process's memory file list. Settings (name, in-memory,
 * exclusive, read-only) can change only while the handler is closed; OpenFile or NewFile opens it,
 * and CloseFile drops the handle and the cached growth state. Reads pass the read gate first, and
 * on a scrambled disk file the bytes are scrambled and unscrambled per unit, so a unit of a record
 * read or write must line up with the units written. ReserveGrowth and ReserveUpTo reserve disk
 * space ahead of writes, remembering the known end and reserved end until a cut or a close forgets
 * them. Failures are raised as engine errors carrying the file name.
 */
#include "engine/file_handler.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "engine/engine_error.h"
#include "engine/file_copy.h"
#include "engine/memory_files.h"
#include "engine/scrambling.h"
#include "platform/byte_locks.h"

namespace kavrin::engine {
namespace {

// A plain pointer, so no static destructor races the exit procedure.
TMemoryFileList* memoryFileList = nullptr;

// A function-local generator; FilehndlInitialization seeds it from the system random device.
std::mt19937& RandomGenerator() {
  static std::mt19937 generator;
  return generator;
}

// Every table file unit is scrambled from its own first byte (and unscrambled the same way).
void ScrambleEachUnit(std::uint8_t* bytes, std::int32_t unitSize, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    Scramble(bytes + static_cast<std::size_t>(i) * static_cast<std::size_t>(unitSize),
             static_cast<std::size_t>(unitSize), ContentsSeed);
  }
}

}  // namespace

// Built on first use when no initialization ran before.
TMemoryFileList& MemoryFiles() {
  if (!memoryFileList) memoryFileList = new TMemoryFileList;
  return *memoryFileList;
}

// atexit is registered once per process, however often this runs. Any list already present is
// deleted and replaced, so in-memory files made earlier are gone afterwards.
void FilehndlInitialization() {
  static bool exitRegistered = false;
  if (!exitRegistered) {
    std::atexit(FilehndlExitProc);
    exitRegistered = true;
  }
  RandomGenerator().seed(std::random_device{}());
  ClearErrorContext();
  delete memoryFileList;
  memoryFileList = new TMemoryFileList;
}

void FilehndlExitProc() {
  delete memoryFileList;
  memoryFileList = nullptr;
}

// Uniform over 0 to range - 1: range 6 gives 0 to 5, and range 0 gives 0 without touching the
// generator.
std::uint32_t EngineRandom(std::uint32_t range) {
  if (range == 0) return 0;
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(RandomGenerator());
}

// The qualified call runs this class's own CloseFile, not an override.
TFileHandler::~TFileHandler() {
  if (opened_) {
    try {
      TFileHandler::CloseFile();
    } catch (...) {
      // A destructor must not throw; closing releases the descriptor whatever happens.
    }
  }
}

void TFileHandler::Raise(TErrorCode code) const { RaiseEngineError(code, fileName_); }

void TFileHandler::RequireClosed() const {
  if (opened_) Raise(ec::FileInUse);
}

// Setting a value it already has passes even while open; any real change of an open handler raises
// FileInUse. The three setters below keep the same rule.
void TFileHandler::SetInMemory(bool value) {
  if (value == inMemory_) return;
  RequireClosed();
  inMemory_ = value;
}

void TFileHandler::SetExclusive(bool value) {
  if (value == exclusive_) return;
  RequireClosed();
  exclusive_ = value;
}

void TFileHandler::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  RequireClosed();
  readOnly_ = value;
}

void TFileHandler::SetFileName(std::string_view name) {
  if (name == fileName_) return;
  RequireClosed();
  // FixFileName hands back the name unchanged.
  fileName_ = FixFileName(name);
}

std::string TFileHandler::FixFileName(std::string_view name) const { return std::string(name); }

void TFileHandler::OpenFile() {
  // Opening an open handler does nothing.
  if (opened_) return;
  readOnlyOnDisk_ = false;
  if (inMemory_) {
    auto [code, file] = MemoryFiles().OpenMemoryFile(fileName_, exclusive_);
    if (code != ec::Success) Raise(code);
    memoryFile_ = file;
  } else {
    if (!platform::FileExists(fileName_)) Raise(ec::InvalidPath);
    const platform::DWORD attributes = platform::GetFileAttributesA(fileName_);
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) Raise(MapLastError());
    // A read-only attribute on disk forces readOnly_, so the handler opens for reading only, and
    // readOnly_ stays set after a close.
    if (attributes & platform::FILE_ATTRIBUTE_READONLY) {
      readOnly_ = true;
      readOnlyOnDisk_ = true;
    }
    const platform::DWORD access =
        readOnly_ ? platform::GENERIC_READ : (platform::GENERIC_READ | platform::GENERIC_WRITE);
    // An exclusive open shares nothing, so a second open of the file, from this process or
    // another, fails with a sharing violation that MapLastError reports as AccessDenied.
    const platform::DWORD share = exclusive_ ? 0 : (platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
    handle_ = platform::CreateFileA(fileName_, access, share, platform::OPEN_EXISTING);
    if (handle_ == platform::INVALID_HANDLE_VALUE) Raise(MapLastError());
  }
  opened_ = true;
}

void TFileHandler::MapForReading() {
  if (opened_ && !inMemory_ && handle_ != platform::INVALID_HANDLE_VALUE) {
    mappedReads_ = platform::EnableMappedReads(handle_);
  }
}

void TFileHandler::CloseFile() {
  if (inMemory_) {
    if (memoryFile_) TMemoryFileList::CloseMemoryFile(*memoryFile_);
    memoryFile_ = nullptr;
  } else if (handle_ != platform::INVALID_HANDLE_VALUE) {
    platform::CloseHandle(handle_);
    handle_ = platform::INVALID_HANDLE_VALUE;
  }
  opened_ = false;
  mappedReads_ = false;
  readGate_ = nullptr;
  reachedEnd_ = 0;
  reservedEnd_ = 0;
}

// Only an exclusive handler may create; on disk CREATE_ALWAYS empties an existing file of that
// name.
void TFileHandler::NewFile() {
  RequireClosed();
  if (!exclusive_) Raise(ec::MustBeExclusive);
  readOnlyOnDisk_ = false;
  if (inMemory_) {
    auto [code, file] = MemoryFiles().NewMemoryFile(fileName_);
    if (code != ec::Success) Raise(code);
    memoryFile_ = file;
  } else {
    handle_ =
        platform::CreateFileA(fileName_, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS);
    if (handle_ == platform::INVALID_HANDLE_VALUE) Raise(MapLastError());
  }
  opened_ = true;
}

void TFileHandler::EraseFile() {
  RequireClosed();
  if (inMemory_) {
    if (!MemoryFiles().DeleteMemoryFile(fileName_)) Raise(ec::InvalidPath);
  } else if (!platform::DeleteFileA(fileName_)) {
    Raise(ec::CannotDelete);
  }
}

void TFileHandler::RenameFile(std::string_view newName) {
  RequireClosed();
  const std::string target = FixFileName(newName);
  const bool renamed =
      inMemory_ ? MemoryFiles().RenameMemoryFile(fileName_, target) : platform::MoveFileA(fileName_, target);
  if (!renamed) Raise(ec::UnknownError);
  // The new name is taken only after the rename worked.
  fileName_ = target;
}

// The handler keeps its own name; only the copy bears the new one.
void TFileHandler::CopyFile(std::string_view newName) {
  RequireClosed();
  const std::string target = FixFileName(newName);
  const bool copied = inMemory_ ? MemoryFiles().CopyMemoryFile(fileName_, target) : CopyDiskFile(fileName_, target);
  if (!copied) Raise(ec::UnknownError);
}

// A negative count raises, and a zero count returns before the read gate, so it is not seen as a
// file read. Any short read raises ReadError.
void TFileHandler::ReadPlain(void* buffer, std::int32_t count) {
  if (count < 0) Raise(ec::ReadError);
  if (count == 0) return;
  PassReadGate();
  if (inMemory_) {
    if (!memoryFile_ || memoryFile_->Read(buffer, count) != count) Raise(ec::ReadError);
    return;
  }
  platform::DWORD done = 0;
  if (!platform::ReadFile(handle_, buffer, static_cast<platform::DWORD>(count), &done) ||
      done != static_cast<platform::DWORD>(count)) {
    Raise(ec::ReadError);
  }
}

void TFileHandler::ReadBuffer(void* buffer, std::int32_t count) {
  ReadPlain(buffer, count);
  // In-memory files are never scrambled, only disk files.
  if (scrambled_ && !inMemory_ && count > 0) {
    Unscramble(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count), ContentsSeed);
  }
}

void TFileHandler::ReadUnits(void* buffer, std::int32_t unitSize, std::int32_t count) {
  // Overflow check before multiplying: unitSize 4096 with count 600000 is over 2147483647 / 4096 =
  // 524287 and raises ReadError.
  if (unitSize <= 0 || count < 0 || count > std::numeric_limits<std::int32_t>::max() / unitSize) Raise(ec::ReadError);
  ReadPlain(buffer, unitSize * count);
  if (scrambled_ && !inMemory_) ScrambleEachUnit(static_cast<std::uint8_t*>(buffer), unitSize, count);
}

// Returns false, raising nothing, when mapped reads are off, the file is in memory, no pieces were
// asked, or the mapped read failed; the caller can then read the plain way.
bool TFileHandler::ReadMappedUnits(std::span<platform::ReadPiece> pieces) {
  if (!mappedReads_ || inMemory_ || pieces.empty()) return false;
  PassReadGate();
  if (!platform::ReadMapped(handle_, pieces.data(), pieces.size())) return false;
  if (scrambled_) {
    for (const platform::ReadPiece& piece : pieces) {
      Unscramble(static_cast<std::uint8_t*>(piece.Buffer), piece.Count, ContentsSeed);
    }
  }
  return true;
}

// In memory the count goes to the memory file as it is, zero included, and an allocation failure
// becomes OutOfMemory.
void TFileHandler::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count < 0) Raise(ec::WriteError);
  if (inMemory_) {
    if (!memoryFile_) Raise(ec::WriteError);
    try {
      if (memoryFile_->Write(buffer, count) != count) Raise(ec::WriteError);
    } catch (const std::bad_alloc&) {
      Raise(ec::OutOfMemory);
    }
    return;
  }
  // On disk a zero count cuts the file at the current position and forgets the growth state, since
  // the reserved and known ends no longer hold.
  if (count == 0) {
    reachedEnd_ = 0;
    reservedEnd_ = 0;
    if (!platform::SetEndOfFile(handle_)) Raise(ec::WriteError);
    return;
  }
  if (!scrambled_) return WritePlain(buffer, count);
  // Scrambled into a copy, so the caller's buffer is left as it was.
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> scrambledCopy(bytes, bytes + count);
  Scramble(scrambledCopy.data(), scrambledCopy.size(), ContentsSeed);
  WritePlain(scrambledCopy.data(), count);
}

// Any short write raises WriteError.
void TFileHandler::WritePlain(const void* data, std::int32_t count) {
  platform::DWORD done = 0;
  if (!platform::WriteFile(handle_, data, static_cast<platform::DWORD>(count), &done) ||
      done != static_cast<platform::DWORD>(count)) {
    Raise(ec::WriteError);
  }
}

void TFileHandler::WriteUnits(const void* buffer, std::int32_t unitSize, std::int32_t count) {
  if (unitSize <= 0 || count < 0 || count > std::numeric_limits<std::int32_t>::max() / unitSize) Raise(ec::WriteError);
  if (count == 0) return;
  // Without scrambling the units go out as one buffer; a zero count has already returned, so this
  // never reaches the cutting case of WriteBuffer.
  if (!scrambled_ || inMemory_) return WriteBuffer(buffer, unitSize * count);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> scrambled(bytes,
                                      bytes + static_cast<std::size_t>(unitSize) * static_cast<std::size_t>(count));
  ScrambleEachUnit(scrambled.data(), unitSize, count);
  WritePlain(scrambled.data(), unitSize * count);
}

// The first firstSize bytes and the rest are unscrambled as two separate units, so they must have
// been written by WriteUnitPair with the same firstSize.
void TFileHandler::ReadUnitPair(void* buffer, std::int32_t firstSize, std::int32_t count) {
  if (firstSize < 0 || count < firstSize) Raise(ec::ReadError);
  ReadPlain(buffer, count);
  if (!scrambled_ || inMemory_) return;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  Unscramble(bytes, static_cast<std::size_t>(firstSize), ContentsSeed);
  Unscramble(bytes + firstSize, static_cast<std::size_t>(count - firstSize), ContentsSeed);
}

void TFileHandler::WriteUnitPair(const void* buffer, std::int32_t firstSize, std::int32_t count) {
  if (firstSize < 0 || count < firstSize) Raise(ec::WriteError);
  if (count == 0) return;
  if (!scrambled_ || inMemory_) return WriteBuffer(buffer, count);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> scrambled(bytes, bytes + count);
  Scramble(scrambled.data(), static_cast<std::size_t>(firstSize), ContentsSeed);
  Scramble(scrambled.data() + firstSize, static_cast<std::size_t>(count - firstSize), ContentsSeed);
  WritePlain(scrambled.data(), count);
}

// In-memory files have nothing to flush.
void TFileHandler::FlushFile() {
  // A failed flush means written data may not be on disk: report it rather than lose it silently.
  if (!inMemory_ && !platform::FlushFileBuffers(handle_)) Raise(ec::WriteError);
}

// Only a handler with mapped reads settles its file times.
void TFileHandler::SettleTimes() noexcept {
  // The change is made: a time that cannot move is no reason to report it failed.
  if (mappedReads_ && !inMemory_ && handle_ != platform::INVALID_HANDLE_VALUE) platform::SettleFileTimes(handle_);
}

// Origin 0 counts from the start, 1 from the current position, 2 backwards from the end: Seek(10,
// 2) puts the pointer 10 bytes before the end. Without a memory file an in-memory handler answers
// 0.
std::int64_t TFileHandler::Seek(std::int64_t offset, int origin) {
  if (inMemory_) return memoryFile_ ? memoryFile_->Seek(offset, origin) : 0;
  const platform::DWORD method =
      origin == 1 ? platform::FILE_CURRENT : (origin == 2 ? platform::FILE_END : platform::FILE_BEGIN);
  const std::int64_t position = platform::SetFilePointer(handle_, origin == 2 ? -offset : offset, method);
  if (position < 0) Raise(MapLastError());
  return position;
}

std::int64_t TFileHandler::Position() { return Seek(0, 1); }

std::int64_t TFileHandler::Size() {
  if (inMemory_) return memoryFile_ ? memoryFile_->Size() : 0;
  const std::int64_t size = platform::GetFileSize(handle_);
  if (size < 0) Raise(MapLastError());
  return size;
}

// Returns -1 when nothing has to be undone: in memory, closed, read-only, already long enough, or
// space reserved by the file system. Only when zeros were written does it return the former size,
// which CutBackTo can restore; a write that fails cuts back at once and raises.
std::int64_t TFileHandler::ReserveUpTo(std::int64_t end) {
  if (inMemory_ || !opened_ || readOnly_) return -1;
  const std::int64_t size = Size();
  if (end <= size) return -1;
  if (platform::ReserveFileSpace(handle_, size, end - size)) return -1;
  if (platform::GetLastError() != platform::ERROR_NOT_SUPPORTED) Raise(ec::WriteError);
  // Bytes past what the headers count are never read, so the old state stays readable meanwhile.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::int64_t>(end - size, 65536)), 0);
  // The zeros are written at the end, then the file pointer goes back to where it stood, so the
  // caller's next read or write is not moved.
  const std::int64_t position = Position();
  bool written = platform::SetFilePointer(handle_, size, platform::FILE_BEGIN) == size;
  for (std::int64_t at = size; written && at < end;) {
    const auto count =
        static_cast<platform::DWORD>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(zeros.size())));
    platform::DWORD done = 0;
    written = platform::WriteFile(handle_, zeros.data(), count, &done) && done == count;
    at += count;
  }
  platform::SetFilePointer(handle_, position, platform::FILE_BEGIN);
  if (!written) {
    CutBackTo(size);
    Raise(ec::WriteError);
  }
  return size;
}

// reachedEnd_ caches the file's size and reservedEnd_ how far space is reserved. With reachedEnd_
// 80000 and end 100000, space from 80000 up to 165536 is reserved and reservedEnd_ becomes 165536,
// so a later end of 150000 needs only the size-limit check.
std::int64_t TFileHandler::ReserveGrowth(std::int64_t end, std::int64_t knownEnd) {
  // Space reserved ahead for a growth of this size spares as many reservations of their own.
  constexpr std::int64_t kReserveAhead = 65536;
  if (inMemory_ || !opened_ || readOnly_) return -1;
  // A known end below the cached one means the cache no longer holds, so both ends are read again.
  if (reachedEnd_ > knownEnd) reachedEnd_ = reservedEnd_ = 0;
  if (end <= reachedEnd_) return -1;
  if (reachedEnd_ == 0) {
    reachedEnd_ = Size();
    if (end <= reachedEnd_) return -1;
  }
  // Only this handle, or a cut that a shared file never sees while it is open (a cut needs the file
  // alone, but for the zeros of a file system that reserves nothing), can end the reservation. The
  // blocks are there; the size limit is the process's and may have changed since.
  if (end <= reservedEnd_) {
    if (platform::FileSizeLimitAllows(end)) return -1;
    Raise(ec::WriteError);
  }
  // Space the file already holds is reserved again at no cost; what others wrote past reachedEnd_ is
  // such space. Space beyond the file's length leaves what it holds and how long it is as they were.
  if (platform::ReserveFileSpace(handle_, reachedEnd_, end + kReserveAhead - reachedEnd_)) {
    reservedEnd_ = end + kReserveAhead;
    return -1;
  }
  // On a full disk the reservation is tried again without the extra 65536 bytes.
  if (platform::GetLastError() == platform::ERROR_DISK_FULL &&
      platform::ReserveFileSpace(handle_, reachedEnd_, end - reachedEnd_)) {
    reservedEnd_ = end;
    return -1;
  }
  // Only a file system that cannot reserve falls through to writing zeros; any other failure
  // raises.
  if (platform::GetLastError() != platform::ERROR_NOT_SUPPORTED) Raise(ec::WriteError);
  // Zeros go only past the real end, never over what others wrote.
  reachedEnd_ = 0;
  return ReserveUpTo(end);
}

// Forgets the growth state whether or not the cut works, and puts the file pointer back where it
// stood.
void TFileHandler::CutBackTo(std::int64_t size) noexcept {
  if (inMemory_ || !opened_ || handle_ == platform::INVALID_HANDLE_VALUE) return;
  reachedEnd_ = 0;
  reservedEnd_ = 0;
  const std::int64_t position = platform::SetFilePointer(handle_, 0, platform::FILE_CURRENT);
  if (platform::SetFilePointer(handle_, size, platform::FILE_BEGIN) == size) platform::SetEndOfFile(handle_);
  if (position >= 0) platform::SetFilePointer(handle_, position, platform::FILE_BEGIN);
}

bool TFileHandler::FileFound() const {
  return inMemory_ ? MemoryFiles().MemoryFileExists(fileName_) : platform::FileExists(fileName_);
}

// An exclusive or in-memory handler has the file to itself, so every lock and unlock reports
// success without locking. A negative offset or an empty range gives false.
bool TFileHandler::LockRange(std::int64_t offset, std::int64_t length, bool lock) {
  if (exclusive_ || inMemory_) return true;
  if (offset < 0 || length <= 0) return false;
  const auto from = static_cast<std::uint64_t>(offset);
  const auto count = static_cast<std::uint64_t>(length);
  return lock ? platform::LockFile(handle_, from, count) : platform::UnlockFile(handle_, from, count);
}

// Same rules as LockRange, for two ranges released in one call.
bool TFileHandler::UnlockRanges(std::int64_t offset1, std::int64_t length1, std::int64_t offset2,
                                std::int64_t length2) {
  if (exclusive_ || inMemory_) return true;
  if (offset1 < 0 || length1 <= 0 || offset2 < 0 || length2 <= 0) return false;
  return platform::UnlockFilePair(handle_, static_cast<std::uint64_t>(offset1), static_cast<std::uint64_t>(length1),
                                  static_cast<std::uint64_t>(offset2), static_cast<std::uint64_t>(length2));
}

// Turns the last platform error into an engine code; anything not listed becomes UnknownError.
TErrorCode TFileHandler::MapLastError() {
  switch (platform::GetLastError()) {
    case platform::ERROR_FILE_NOT_FOUND:
    case platform::ERROR_PATH_NOT_FOUND:
    case platform::ERROR_INVALID_NAME:  // a name that matches two files up to case
      return ec::InvalidPath;
    case platform::ERROR_TOO_MANY_OPEN_FILES: return ec::TooManyOpenFiles;
    case platform::ERROR_ACCESS_DENIED:
    case platform::ERROR_SHARING_VIOLATION:
    case platform::ERROR_NETWORK_ACCESS_DENIED: return ec::AccessDenied;
    case platform::ERROR_INVALID_HANDLE: return ec::InvalidHandle;
    case platform::ERROR_NOT_ENOUGH_MEMORY: return ec::OutOfMemory;
    case platform::ERROR_INVALID_DRIVE: return ec::InvalidDrive;
    case platform::ERROR_NOT_SAME_DEVICE: return ec::FileMoved;
    default: return ec::UnknownError;
  }
}

}  // namespace kavrin::engine
