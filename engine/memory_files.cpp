/*
 * Keeps named files in memory, each a growable byte vector with a read/write position and an open
 * count. TMemoryFileList owns the files and finds them by comparing names after UpperTrimmed, so
 * names differing only in case or outer blanks match. NewMemoryFile creates a file, or empties a
 * closed one, and marks it exclusive; OpenMemoryFile shares a file unless either side asks for
 * exclusive use; CloseMemoryFile drops one reference. Renaming and deleting are refused while a
 * file is open, and CopyMemoryFile builds on Open and New.
 */
#include "engine/memory_files.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/primitives.h"
#include "engine/table_files.h"

namespace kavrin::engine {
namespace {

// A freshly constructed file already holds this many zero bytes, so its Size is 512 before any
// write.
constexpr std::int32_t kInitialSize = 512;

// What is left of a name without its directory and extension.
std::string BaseName(std::string_view name) {
  // TableStem does the first strip; the slash search then drops any directory left. For a stem
  // "dir/ abc " the result is "abc".
  std::string stripped = TableStem(name);
  const std::size_t slash = stripped.rfind('/');
  if (slash != std::string::npos) stripped.erase(0, slash + 1);
  return TrimBlanks(stripped);
}

}  // namespace

TMemoryFile::TMemoryFile(std::string name) : name_(std::move(name)), data_(kInitialSize, 0) {}

void TMemoryFile::SetSize(std::int32_t size) {
  // Negative sizes are treated as 0.
  if (size < 0) size = 0;
  if (size == Size()) return;
  if (size == 0) {
    data_.clear();
    // Emptying also gives the storage back and rewinds the position.
    data_.shrink_to_fit();
    position_ = 0;
  } else if (size > Size()) {
    // Growing fills with zeros and leaves the position where it was.
    data_.resize(static_cast<std::size_t>(size), 0);
  } else {
    data_.resize(static_cast<std::size_t>(size));
    // Shrinking always moves the position to the new end: size 100, position 10, SetSize(40)
    // leaves position 40.
    position_ = size;
  }
}

void TMemoryFile::AddRef() {
  // The first opener starts reading at the beginning; later openers share the current position.
  if (openCount_ == 0) position_ = 0;
  ++openCount_;
}

void TMemoryFile::Release() {
  if (openCount_ > 0) {
    --openCount_;
  } else {
    position_ = 0;
  }
}

std::int32_t TMemoryFile::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  // Clamped at 0 in case the position lies past the end. Size 10, position 8, count 5 copies 2
  // bytes and leaves position at 10.
  const std::int32_t available = std::max<std::int32_t>(0, Size() - position_);
  const std::int32_t n = std::min(count, available);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int32_t TMemoryFile::Write(const void* buffer, std::int32_t count) {
  if (count == 0) {
    // A zero-length write truncates the file at the current position.
    SetSize(position_);
    return 0;
  }
  if (count < 0) return 0;
  const std::int64_t end = static_cast<std::int64_t>(position_) + count;
  // Writes whose end would not fit in a 32-bit position are refused and report 0 bytes.
  if (end > std::numeric_limits<std::int32_t>::max()) return 0;
  if (end > Size()) SetSize(static_cast<std::int32_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = static_cast<std::int32_t>(end);
  return count;
}

// Origin 0 is absolute, 1 is relative to the position, 2 counts offset back from the end. The
// result is clamped to 0 .. Size: size 100, Seek(30, 2) gives 70; Seek(-5, 1) at position 3 gives
// 0.
std::int32_t TMemoryFile::Seek(std::int64_t offset, int origin) {
  std::int64_t target = offset;
  if (origin == 1) target = static_cast<std::int64_t>(position_) + offset;
  if (origin == 2) target = static_cast<std::int64_t>(Size()) - offset;
  position_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, Size()));
  return position_;
}

TMemoryFile* TMemoryFileList::Find(std::string_view name) const {
  // Every lookup is a linear scan over all files.
  const std::string key = UpperTrimmed(name);
  for (const auto& file : files_) {
    if (UpperTrimmed(file->Name()) == key) return file.get();
  }
  return nullptr;
}

bool TMemoryFileList::MemoryFileExists(std::string_view name) const { return Find(name) != nullptr; }

std::pair<TErrorCode, TMemoryFile*> TMemoryFileList::NewMemoryFile(std::string_view name) {
  // A name with nothing left after BaseName, such as a bare directory, is refused.
  if (BaseName(name).empty()) return {ec::InvalidPath, nullptr};
  if (TMemoryFile* existing = Find(name)) {
    if (existing->OpenCount() > 0) return {ec::FileInUse, nullptr};
    // A closed file of that name is reused: emptied, taken by the caller and made exclusive.
    existing->SetSize(0);
    existing->AddRef();
    existing->SetExclusive(true);
    return {ec::Success, existing};
  }
  files_.push_back(std::make_unique<TMemoryFile>(std::string(name)));
  files_.back()->SetExclusive(true);
  return {ec::Success, files_.back().get()};
}

std::pair<TErrorCode, TMemoryFile*> TMemoryFileList::OpenMemoryFile(std::string_view name, bool exclusive) {
  TMemoryFile* file = Find(name);
  if (!file) return {ec::InvalidPath, nullptr};
  if (file->OpenCount() == 0) {
    file->SetExclusive(exclusive);
  } else if (file->Exclusive() || exclusive) {
    return {ec::AccessDenied, nullptr};
  }
  file->AddRef();
  return {ec::Success, file};
}

bool TMemoryFileList::CloseMemoryFile(std::string_view name) {
  TMemoryFile* file = Find(name);
  if (!file) return false;
  file->Release();
  return true;
}

bool TMemoryFileList::RenameMemoryFile(std::string_view name, std::string_view newName) {
  TMemoryFile* file = Find(name);
  // The new name may resolve to the same file, for example when only its case changes.
  if (!file || file->OpenCount() > 0) return false;
  TMemoryFile* target = Find(newName);
  if (target && target != file) return false;
  file->SetName(std::string(newName));
  return true;
}

bool TMemoryFileList::CopyMemoryFile(std::string_view name, std::string_view newName) {
  // Opening the source exclusively fails if anyone holds it, and keeps others out during the copy.
  auto [openCode, source] = OpenMemoryFile(name, true);
  if (openCode != ec::Success) return false;
  auto [newCode, target] = NewMemoryFile(newName);
  if (newCode != ec::Success) {
    source->Release();
    return false;
  }
  target->SetSize(source->Size());
  target->Seek(0, 0);
  // An empty source makes this a zero-length write, which truncates the target at position 0.
  target->Write(source->Data().data(), source->Size());
  source->Release();
  target->Release();
  return true;
}

bool TMemoryFileList::DeleteMemoryFile(std::string_view name) {
  TMemoryFile* file = Find(name);
  if (!file || file->OpenCount() > 0) return false;
  // The file is destroyed here, so any pointer obtained earlier from Find, New or Open no longer
  // points to a file.
  files_.erase(std::find_if(files_.begin(), files_.end(), [file](const auto& f) { return f.get() == file; }));
  return true;
}

}  // namespace kavrin::engine
