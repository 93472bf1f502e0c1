// The cursor core: construction, open and close, the header copy with its change counter and header
// lock, the record cache, the deleted-record chain and the records this cursor has locked.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/blob_file.h"
#include "engine/byte_order.h"
#include "engine/cache_budget.h"
#include "engine/data_file.h"
#include "engine/data_file_sections.h"
#include "engine/engine_error.h"
#include "engine/index_file.h"
#include "engine/password_list.h"
#include "engine/primitives.h"
#include "engine/table_files.h"
#include "platform/win_file.h"
#include "runtime/date_time.h"

namespace kavrin::engine {
namespace {

// The header lock: the last byte below 2 GiB; record and table locks use the bytes below it.
constexpr std::int64_t kHeaderLockOffset = 0x7FFFFFFF;

// Header reads and writes bypass the contents scrambling: the header is always stored plain.
class UnscrambledSection {
 public:
  explicit UnscrambledSection(TFileHandler& file) : file_(file), scrambled_(file.Scrambled()) {
    file_.SetScrambled(false);
  }
  ~UnscrambledSection() { file_.SetScrambled(scrambled_); }
  UnscrambledSection(const UnscrambledSection&) = delete;
  UnscrambledSection& operator=(const UnscrambledSection&) = delete;

 private:
  TFileHandler& file_;
  bool scrambled_;
};

// The password as a table stores it: its first 15 characters, blanks included.
std::string NormalisedPassword(std::string_view password) { return LeftString(password, HeaderPasswordLength); }

bool PasswordKnown(const std::string& stored) {
  if (TablePasswords().Contains(stored)) return true;
  for (const std::string& known : TablePasswords().Entries()) {
    if (NormalisedPassword(known) == stored) return true;
  }
  return false;
}

}  // namespace

TDataFile::TDataFile(void* owner)
    : owner_(owner), indexFile_(std::make_unique<TIndexFile>(*this)), blobFile_(std::make_unique<TBlobFile>(*this)) {}

TDataFile::~TDataFile() {
  try {
    CloseFile();
  } catch (...) {
    // A destructor must not throw, and must let go: what could not be written is lost here; an explicit
    // Close reports it and keeps it. A busy cursor is not closed here: its owners never free it (see
    // Close).
    if (!busy_) CloseWithoutWriting();
  }
  ClearLockedRecords();
}

std::string TDataFile::FixFileName(std::string_view name) const { return TableFileName(name, TTableFile::Data); }

void TDataFile::ResetOpenState() {
  headerLocked_ = false;
  tableLocked_ = false;
  inTransaction_ = false;
  idsSuspended_ = false;
  deferredTableUnlock_ = false;
  logFile_.reset();
  fields_.clear();
  fieldByNumber_.clear();
}

void TDataFile::OpenFile() {
  if (Opened()) return;
  TakeReadOnlyFromCompanions();
  TFileHandler::OpenFile();
  MapForReading();
  try {
    ResetOpenState();
    ReadHeader();
    if (Exclusive() || ReadOnlyOnDisk()) headerLocked_ = true;
    ValidateDataFileHeader(header_, FileName());
    SetScrambled(header_.Encrypted);
    if (header_.Encrypted) CheckPassword();
    ReadFieldDescriptors();
    recordCache_.SetCapacity(RecordCacheCapacityFor(TableCacheBudget(), header_.RecordSize));
    OpenCompanionFiles();
  } catch (...) {
    CloseWithoutWriting();
    throw;
  }
}

void TDataFile::CheckPassword() {
  const std::string stored = header_.Password;
  while (!PasswordKnown(stored)) {
    const std::vector<std::string> before = TablePasswords().Entries();
    // A handler that answers yes but adds no new password (none, or one the list held already) would
    // otherwise be asked for ever.
    const bool answered = AskPassword();
    const auto& after = TablePasswords().Entries();
    const bool added = std::any_of(after.begin(), after.end(), [&](const std::string& entry) {
      return std::find(before.begin(), before.end(), entry) == before.end();
    });
    if (!answered || !added) {
      if (!PasswordKnown(stored)) Raise(ec::PasswordRequired);
    }
  }
}

bool TDataFile::AskPassword() { return passwordHandler_ ? passwordHandler_(*this) : false; }

void TDataFile::PrepareCompanion(TFileHandler& file) const {
  file.SetInMemory(InMemory());
  file.SetFileName(FileName());
  file.SetScrambled(Scrambled());
  file.SetExclusive(Exclusive());
  file.SetReadOnly(ReadOnly());
}

void TDataFile::OpenCompanionFiles() {
  PrepareCompanion(*indexFile_);
  indexFile_->OpenFile();
  if (HasBlobFields()) {
    PrepareCompanion(*blobFile_);
    blobFile_->OpenFile();
  }
}

void TDataFile::TakeReadOnlyFromCompanions() {
  if (InMemory() || ReadOnly()) return;
  // A companion file that is read-only on disk makes the whole table read-only, so nothing is written
  // to one file of a table and refused by another.
  for (const TTableFile file : {TTableFile::Index, TTableFile::Blob}) {
    const platform::DWORD attributes = platform::GetFileAttributesA(TableFileName(FileName(), file));
    if (attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_READONLY)) {
      SetReadOnly(true);
      return;
    }
  }
}

void TDataFile::EndTransactionForClose() noexcept {
  if (!inTransaction_) return;
  try {
    Rollback();
  } catch (...) {
    // Closing ends the transaction either way; the log must not outlive the cursor.
  }
  try {
    DropLog();
  } catch (...) {
  }
}

void TDataFile::CloseWithoutWriting() noexcept {
  EndTransactionForClose();
  try {
    if (blobFile_->Opened()) blobFile_->CloseFile();
  } catch (...) {
  }
  try {
    if (indexFile_->Opened()) indexFile_->CloseFile();
  } catch (...) {
  }
  fields_.clear();
  fieldByNumber_.clear();
  expressionFilters_.clear();  // they read this table's fields and indexes
  DropRecordCache();
  // A closed table holds no cache memory.
  recordCache_.Release();
  ClearLockedRecords();
  TFileHandler::CloseFile();
}

void TDataFile::CheckNotBusy() {
  if (busy_) Raise(ec::FileInUse);
}

void TDataFile::CloseFile() {
  CheckNotBusy();
  CloseOwned();
}

void TDataFile::CloseOwned() {
  if (!Opened()) return;
  EndTransactionForClose();
  // Everything changed through this cursor reaches the files, shared or not. A failure (no disk space)
  // leaves the cursor open with its changes, as a failed Flush does: the program may free space and
  // close again, or let go with CloseWithoutWriting.
  if (!ReadOnly()) {
    if (Exclusive() || ReadOnlyOnDisk()) {
      // A cursor that changed nothing leaves the files as they are, headers and times included.
      if (HasUnwrittenChanges()) WriteThrough();
    } else if (HasDirtyRecords() || indexFile_->HasDirtyPages() || (HasBlobFields() && blobFile_->HasDirtyBlocks())) {
      Flush();
    }
  }
  ClearLockedRecords();
  CloseWithoutWriting();
  passwordHandler_ = nullptr;
}

void TDataFile::ReadHeader() {
  if (headerLocked_ || tableLocked_) return;
  std::array<std::uint8_t, DataFileHeaderSize> bytes;
  {
    UnscrambledSection plain(*this);
    Seek(0, 0);
    ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  TDataFileHeader header = DecodeDataFileHeader(bytes);
  // While open, the layout cannot change (restructure needs the table alone); a header that says
  // otherwise is damage, not news.
  if (!fields_.empty()) {
    if (header.FieldCount != header_.FieldCount || header.RecordSize != header_.RecordSize ||
        header.BlobFieldCount != header_.BlobFieldCount || header.BlobBlockSize != header_.BlobBlockSize ||
        header.Version != DataFileVersion) {
      Raise(ec::HeaderError);
    }
    ValidateDataFileHeader(header, FileName());
  }
  header_ = std::move(header);
  EncodeDataFileHeader(header_, headerOnFile_);
}

void TDataFile::WriteHeader() {
  header_.ChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCounter) + 1);
  header_.LastUpdate = runtime::Now();
  std::array<std::uint8_t, DataFileHeaderSize> bytes;
  EncodeDataFileHeader(header_, bytes);
  UnscrambledSection plain(*this);
  Seek(0, 0);
  WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  headerOnFile_ = bytes;
}

bool TDataFile::HasUnwrittenChanges() const {
  std::array<std::uint8_t, DataFileHeaderSize> bytes;
  EncodeDataFileHeader(header_, bytes);
  if (bytes != headerOnFile_ || HasDirtyRecords()) return true;
  if (!Opened()) return false;
  if (indexFile_->HasDirtyPages() || indexFile_->HeaderChanged()) return true;
  return HasBlobFields() &&
         (blobFile_->HasDirtyBlocks() || blobFile_->HasReleasedBlocks() || blobFile_->HeaderChanged());
}

bool TDataFile::ChangeCounterCurrent() {
  std::array<std::uint8_t, 4> counter;
  {
    UnscrambledSection plain(*this);
    Seek(0, 0);
    ReadBuffer(counter.data(), static_cast<std::int32_t>(counter.size()));
  }
  return LoadI32(counter.data()) == header_.ChangeCounter;
}

void TDataFile::CheckHeaderChanged() {
  if (headerLocked_ || tableLocked_ || headerChecked_) return;
  std::array<std::uint8_t, 4> counter;
  {
    UnscrambledSection plain(*this);
    Seek(0, 0);
    ReadBuffer(counter.data(), static_cast<std::int32_t>(counter.size()));
  }
  if (LoadI32(counter.data()) != header_.ChangeCounter) {
    ReadHeader();
    DropRecordCache();
  }
}

void TDataFile::ReadFieldDescriptors() {
  std::vector<TFieldDescriptor> fields;
  fields.reserve(header_.FieldCount);
  std::array<std::uint8_t, FieldDescriptorSize> unit;
  Seek(static_cast<std::int64_t>(DataFileHeaderSize), 0);
  for (std::uint16_t i = 0; i < header_.FieldCount; ++i) {
    ReadBuffer(unit.data(), static_cast<std::int32_t>(unit.size()));
    fields.push_back(DecodeFieldDescriptor(unit));
  }
  ValidateFieldDescriptors(header_, fields, FileName());
  fields_ = std::move(fields);
  RebuildFieldMap();
}

void TDataFile::WriteFieldDescriptors() {
  std::array<std::uint8_t, FieldDescriptorSize> unit;
  Seek(static_cast<std::int64_t>(DataFileHeaderSize), 0);
  for (const TFieldDescriptor& field : fields_) {
    EncodeFieldDescriptor(field, unit);
    WriteBuffer(unit.data(), static_cast<std::int32_t>(unit.size()));
  }
}

void TDataFile::RebuildFieldMap() {
  fieldByNumber_.clear();
  if (fields_.empty()) return;
  const auto [lowest, highest] = std::minmax_element(
      fields_.begin(), fields_.end(), [](const auto& a, const auto& b) { return a.FieldNumber < b.FieldNumber; });
  fieldNumberBase_ = lowest->FieldNumber;
  fieldByNumber_.assign(static_cast<std::size_t>(highest->FieldNumber - fieldNumberBase_ + 1), -1);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::int32_t& slot = fieldByNumber_[static_cast<std::size_t>(fields_[i].FieldNumber - fieldNumberBase_)];
    if (slot < 0) slot = static_cast<std::int32_t>(i);  // of two fields with one number, the first
  }
}

void TDataFile::EmptyRecords() {
  Seek(RecordPosition(1), 0);
  WriteBuffer(nullptr, 0);
  header_.ChangeCounter = 0;
  header_.DeletedChainHead = 0;
  header_.NextRecordNumber = 1;
  header_.LastUniqueID = 0;
  currentRecord_ = nullptr;
}

std::int64_t TDataFile::RecordPosition(std::int32_t recordNumber) const {
  return RecordOffset(header_.FieldCount, header_.RecordSize, recordNumber);
}

std::int32_t TDataFile::NextUniqueID() {
  if (keepRecordIDs_ || idsSuspended_ || rollbackRunning_) return 0;
  // Ids identify records for ever: after the last one there is none to issue.
  if (header_.LastUniqueID == std::numeric_limits<std::int32_t>::max()) Raise(ec::KeyViolation);
  return ++header_.LastUniqueID;
}

std::uint16_t TDataFile::BlobBlockSize() const { return static_cast<std::uint16_t>(header_.EffectiveBlobBlockSize()); }

void TDataFile::MakeRoomInRecordCache() {
  while (recordCache_.OldestSlot() != kNoSlot && recordCache_.Full()) {
    const std::uint32_t slot = recordCache_.OldestSlot();
    TRecord* last = recordCache_.RecordAt(slot);
    if (last->Dirty()) WriteDirtyRun(*last, true);
    if (last->Dirty()) FlushRecords(false, last);
    if (last == currentRecord_) currentRecord_ = nullptr;
    RecycleRecord(slot);
  }
}

void TDataFile::RecycleRecord(std::uint32_t slot) { recordCache_.Recycle(slot); }

TRecord* TDataFile::PlaceRecord(std::int32_t recordNumber, bool wholeImage) {
  MakeRoomInRecordCache();
  TRecord* record = recordCache_.Place(*this, recordNumber, RecordSize(), wholeImage);
  if (!record) Raise(ec::RecordBuffersCorrupt);
  return record;
}

TRecord* TDataFile::FetchRecord(std::int32_t recordNumber) {
  if (recordNumber == 0) return nullptr;
  ++recordsFetched_;
  return CacheRecord(recordNumber);
}

TRecord* TDataFile::CacheRecord(std::int32_t recordNumber) {
  // Only allocation makes a new slot; a number outside the file names no record.
  if (recordNumber < 0 || recordNumber >= header_.NextRecordNumber) Raise(ec::RecordBuffersCorrupt);
  if (TRecord* record = recordCache_.Use(recordNumber)) return record;
  ++recordMisses_;
  const bool forward = recordNumber == lastMissedRecord_ + 1;
  const bool backward = recordNumber == lastMissedRecord_ - 1;
  lastMissedRecord_ = recordNumber;
  if (forward || backward) {
    ReadRecordsNextTo(recordNumber, forward);
    if (TRecord* record = CachedRecord(recordNumber)) return record;
  }
  TRecord* record = PlaceRecord(recordNumber, true);  // the read clears the image first
  try {
    record->ReadRecord();
  } catch (...) {
    RecycleRecord(recordCache_.NewestSlot());
    throw;
  }
  return record;
}

// A walk through the slots in order misses the cache record after record; the records beyond the one
// asked for, in the walk's direction, come with it in one read. Only slots the cache does not hold are
// read, so a changed record is never overwritten, and nothing past the last slot.
void TDataFile::ReadRecordsNextTo(std::int32_t recordNumber, bool forward) {
  constexpr std::size_t kReadAheadBytes = 16384;
  const std::int32_t size = header_.RecordSize;
  if (InMemory() || size <= 0) return;
  // Outside the read below, whose failures are not passed on: a reader without its lock stops here.
  PassReadGate();
  const auto limit = static_cast<std::int32_t>(
      std::min(recordCache_.Capacity() / 4, kReadAheadBytes / static_cast<std::size_t>(size)));
  std::int32_t first = recordNumber;
  std::int32_t last = recordNumber;
  auto free = [&](std::int32_t n) { return !recordCache_.Find(n); };
  if (forward) {
    while (last - first + 1 < limit && last + 1 < header_.NextRecordNumber && free(last + 1)) ++last;
  } else {
    while (last - first + 1 < limit && first > 1 && free(first - 1)) --first;
  }
  // A file cut short (damage, a crash) is left to the record asked for alone, which reports it; a
  // read-ahead never raises what the plain read would not.
  const std::int64_t end = platform::GetFileSize(Handle());
  if (end < 0) return;
  while (last > first && RecordPosition(last) + size > end) {
    if (!forward) return;
    --last;
  }
  const std::int32_t count = last - first + 1;
  if (count < 2) return;
  std::vector<std::uint8_t>& bytes = readAheadBytes_;
  try {
    bytes.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    Seek(RecordPosition(first), 0);
    ReadUnits(bytes.data(), size, count);
  } catch (...) {
    return;  // the record asked for is read alone and reports its own failure
  }
  // The record asked for is placed last, so it is the most recently used.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t n = forward ? last - i : first + i;
    TRecord* record = PlaceRecord(n, true);
    std::memcpy(record->Buffer(), bytes.data() + static_cast<std::size_t>(n - first) * static_cast<std::size_t>(size),
                static_cast<std::size_t>(size));
  }
}

std::int32_t TDataFile::FirstFreeRecord() const {
  return header_.DeletedChainHead != 0 ? static_cast<std::int32_t>(header_.DeletedChainHead) : header_.NextRecordNumber;
}

TRecord* TDataFile::AllocateRecord() {
  const std::int32_t free = FirstFreeRecord();
  if (free == header_.NextRecordNumber) {
    if (header_.NextRecordNumber == std::numeric_limits<std::int32_t>::max()) Raise(ec::RecordSizeExceeded);
    TRecord* record = PlaceRecord(free);
    ++header_.NextRecordNumber;
    return record;
  }
  TRecord* record = FetchRecord(free);
  // A chain that leads to a live record is damage: reusing the slot would overwrite data.
  if (!record->Deleted()) Raise(ec::RecordBuffersCorrupt);
  header_.DeletedChainHead = static_cast<std::uint32_t>(record->NextDeleted());
  return record;
}

void TDataFile::FreeRecordSlot(TRecord& record) {
  record.SetDeleted(true);
  record.SetNextDeleted(header_.DeletedChainHead == 0 ? 0 : static_cast<std::int32_t>(header_.DeletedChainHead));
  header_.DeletedChainHead = static_cast<std::uint32_t>(record.RecordNumber());
}

// Changed records in neighbouring slots, as inserts leave them, go to disk in one write with the one
// that has to go; each stays cached, clean. In memory a write costs no system call. A record leaving the
// cache takes along only neighbours as long unused as the older half of the cache, and never the current
// record: a record that the running operation is changing must not reach the disk before it is done.
void TDataFile::WriteDirtyRun(TRecord& record, bool evicting) {
  constexpr std::size_t kWriteBehindBytes = 16384;
  const std::int32_t size = header_.RecordSize;
  if (InMemory() || size <= 0) return;
  const auto limit =
      static_cast<std::int32_t>(std::max<std::size_t>(1, kWriteBehindBytes / static_cast<std::size_t>(size)));
  const std::vector<TRecord*>& run = recordCache_.DirtyRun(record, evicting, currentRecord_, limit);
  if (run.size() < 2) return;
  std::vector<std::uint8_t>& bytes = writeBehindBytes_;
  bytes.resize(run.size() * static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < run.size(); ++i) {
    std::memcpy(bytes.data() + i * static_cast<std::size_t>(size), run[i]->Buffer(), static_cast<std::size_t>(size));
  }
  Seek(RecordPosition(run.front()->RecordNumber()), 0);
  WriteUnits(bytes.data(), size, static_cast<std::int32_t>(run.size()));
  for (TRecord* written : run) written->SetDirty(false);
}

void TDataFile::FlushRecords(bool all, TRecord* record) {
  if (!all && record) {
    record->WriteRecord();
    if (!record->Dirty()) return;
  }
  for (;;) {
    bool progress = false;
    TRecord* lowestDirty = nullptr;
    for (TRecord* cached : recordCache_.DirtyRecords()) {
      if (!cached->Dirty()) continue;
      WriteDirtyRun(*cached, false);
      if (cached->Dirty()) cached->WriteRecord();
      if (!cached->Dirty()) {
        progress = true;
      } else if (!lowestDirty || cached->RecordNumber() < lowestDirty->RecordNumber()) {
        lowestDirty = cached;
      }
    }
    if (!lowestDirty) {
      recordCache_.ForgetDirtyList();
      assert(recordCache_.Count() > kScanCheckLimit || !recordCache_.AnyDirty());
      return;
    }
    if (progress) continue;
    // An in-memory file cannot seek past its end: fill the gap before the lowest waiting record.
    const std::int64_t position = RecordPosition(lowestDirty->RecordNumber());
    if (!InMemory() || Size() >= position) Raise(ec::RecordBuffersCorrupt);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(position - Size()), 0);
    Seek(0, 2);
    WriteBuffer(zeros.data(), static_cast<std::int32_t>(zeros.size()));
  }
}

void TDataFile::RecordDirtied(std::int32_t recordNumber) { recordCache_.NoteDirtied(recordNumber); }

std::int64_t TDataFile::DirtyRecordsEnd() const {
  const std::int32_t highest = recordCache_.HighestDirty();
  return highest == 0 ? 0 : RecordPosition(highest) + header_.RecordSize;
}

void TDataFile::DropRecordCache() {
  recordCache_.Clear();
  currentRecord_ = nullptr;
}

void TDataFile::SetHeaderLockTiming(std::int32_t pauseMilliseconds, std::int32_t tries) {
  headerLockPause_ = pauseMilliseconds;
  headerLockTries_ = std::max(1, tries);
}

void TDataFile::LockHeader() {
  for (std::int32_t failures = 0; !LockRange(kHeaderLockOffset, 1, true);) {
    if (++failures >= headerLockTries_) Raise(ec::GeneralLockFailure);
    WaitMilliseconds(headerLockPause_);
  }
}

void TDataFile::UnlockHeader() {
  const bool unlocked = LockRange(kHeaderLockOffset, 1, false);
  headerLocked_ = Exclusive() || ReadOnlyOnDisk();
  if (!unlocked) Raise(ec::CannotUnlock);
}

bool TDataFile::UnlockHeaderWithRecord(std::int32_t recordNumber) {
  if (recordNumber < 1 || recordNumber >= kHeaderLockOffset) {
    UnlockHeader();
    return false;
  }
  // Record n locks the byte below the header's by n.
  if (!UnlockRanges(kHeaderLockOffset, 1, kHeaderLockOffset - recordNumber, 1)) {
    // The header must not stay locked against every other process: it goes alone, the record's lock
    // by its own way.
    UnlockHeader();
    return false;
  }
  headerLocked_ = Exclusive() || ReadOnlyOnDisk();
  RemoveLockedRecord(recordNumber);
  return true;
}

void TDataFile::RemoveLockedRecord(std::int32_t recordNumber) {
  auto it = std::find(lockedRecords_.begin(), lockedRecords_.end(), recordNumber);
  if (it != lockedRecords_.end()) lockedRecords_.erase(it);
}

bool TDataFile::IsRecordLocked(std::int32_t recordNumber) const {
  return std::find(lockedRecords_.begin(), lockedRecords_.end(), recordNumber) != lockedRecords_.end();
}

void TDataFile::Flush() {
  if (ReadOnly()) return;
  if (Exclusive() || ReadOnlyOnDisk()) {
    if (HasUnwrittenChanges()) WriteThrough();
    return;
  }
  // Other processes may have changed the files: write only under the locks of a change, after its
  // change checks, so no stale header copy is written over theirs.
  TCursorGuard guard(*this);
  TWriteSection section(*this, true);
  section.Commit();
}

void TDataFile::WriteThrough() {
  // Every file's growth is reserved before the first byte is written, so a full disk fails the change
  // with the files as they were. Only what waits to be written counts, never a header's word alone.
  const std::int64_t recordsEnd = DirtyRecordsEnd();
  std::vector<std::pair<TFileHandler*, std::int64_t>> growth{{this, recordsEnd}};
  if (Opened()) {
    growth.emplace_back(indexFile_.get(), indexFile_->DirtyEnd());
    if (HasBlobFields()) growth.emplace_back(blobFile_.get(), blobFile_->DirtyEnd());
  }
  std::vector<std::pair<TFileHandler*, std::int64_t>> filled;
  try {
    for (const auto& [file, end] : growth) {
      // The records and index pages are all written below, so their files remember how far they reach.
      std::int64_t from = -1;
      if (file == this) {
        from = ReserveGrowth(end, RecordPosition(header_.NextRecordNumber));
      } else if (file == indexFile_.get()) {
        from = file->ReserveGrowth(end, indexFile_->Header().EndOfFile);
      } else {
        from = file->ReserveUpTo(end);
      }
      if (from >= 0) filled.emplace_back(file, from);
    }
  } catch (...) {
    for (const auto& [file, size] : filled) file->CutBackTo(size);
    throw;
  }
  // Blob blocks that records are to name go before the records, blocks they no longer name join the
  // free list after them: a crash in between leaves blocks that nothing names, never a record naming
  // blocks that hold another record's data or that the free list offers.
  if (Opened() && HasBlobFields()) blobFile_->WriteBlocksBeforeRecords();
  FlushRecords(true);
  if (Opened() && HasBlobFields()) blobFile_->WriteBlocksAfterRecords();
  WriteHeader();
  NoteWrittenUpTo(recordsEnd);
  if (Opened()) {
    indexFile_->FlushPages();
    indexFile_->WriteHeader();
    indexFile_->NoteWrittenUpTo(growth[1].second);
  }
  // Backups and watchers go by the times, which a store into a page already dirty leaves as they were.
  SettleTimes();
  if (Opened()) {
    indexFile_->SettleTimes();
    if (HasBlobFields()) blobFile_->SettleTimes();
  }
}

void TDataFile::SetMemoryLog(bool inMemory) {
  if (inMemory == transactionsInMemory_) return;
  if (Opened()) Raise(ec::FileInUse);
  transactionsInMemory_ = inMemory;
}

std::string TDataFile::GetDescription() const { return Opened() ? header_.Description : std::string(); }

std::string TDataFile::GetPassword() const { return Opened() && header_.Encrypted ? header_.Password : std::string(); }

double TDataFile::LastUpdated() const { return Opened() ? header_.LastUpdate : 0; }

bool TDataFile::Encrypted() const { return Opened() && header_.Encrypted; }

}  // namespace kavrin::engine
