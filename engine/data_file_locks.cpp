// Record and table locks, the read and write sections, and record navigation.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/blob_file.h"
#include "engine/data_file.h"
#include "engine/data_file_sections.h"
#include "engine/engine_error.h"
#include "engine/index_file.h"
#include "engine/primitives.h"

namespace kavrin::engine {
namespace {

// Record n locks the byte 0x7FFFFFFF - n, below the header byte.
constexpr std::int64_t kLockTop = 0x7FFFFFFF;
// The table lock covers the lock bytes of every record number a table can have (the first 2,000,000
// of them are the byte range every version of the lock protocol uses), so a table lock and any record
// lock exclude each other.
constexpr std::int64_t kTableLockOffset = 1;
constexpr std::int64_t kTableLockLength = kLockTop - 1;

bool ValidRecordNumber(std::int32_t n) { return n >= 1 && n < kLockTop; }

}  // namespace

TCursorGuard::TCursorGuard(TDataFile& table) : table_(table) {
  if (table_.busy_) {
    if (!table_.ownCall_) table_.Raise(ec::FileInUse);
    table_.ownCall_ = false;
    return;
  }
  table_.busy_ = true;
  owner_ = true;
}

bool TReadSection::MayReadFromCaches(const TDataFile& table) {
  // Network file systems keep the lock: their caches are kept coherent by it. A record callback is
  // never run twice for one call, and a filtered step, which may read many records to find one, keeps
  // the lock from the start.
  return table.IsShared() && table.MappedReads() && table.indexFile_->MappedReads() &&
         !table.indexFile_->CallbackActive() && !table.indexFile_->FiltersActive();
}

bool TReadSection::CountersCurrentUnlocked() {
  TErrorContext saved = ErrorContext();
  try {
    return table_.indexFile_->ChangeCounterCurrent() && table_.ChangeCounterCurrent();
  } catch (...) {
    // A writer rewriting a header while it is looked at without the lock makes the look fail: the
    // lock decides instead, and the look's error is nobody's.
    RestoreErrorContext(std::move(saved));
    return false;
  }
}

TReadSection::TReadSection(TDataFile& table, bool fromCaches) : table_(table) {
  if (!table_.IsShared()) return;
  if (fromCaches && CountersCurrentUnlocked()) {
    fromCaches_ = true;
    table_.indexFile_->SetHeaderCurrent(true);
    table_.headerChecked_ = true;
    table_.SetReadGate(this);
    table_.indexFile_->SetReadGate(this);
    return;
  }
  table_.indexFile_->ReadLock();
  locked_ = true;
  try {
    table_.indexFile_->CheckHeaderChanged();
    table_.indexFile_->SetHeaderCurrent(true);
  } catch (...) {
    Release();
    throw;
  }
}

TReadSection::~TReadSection() {
  try {
    Release();
  } catch (...) {
    // The unlock failed: the descriptor's close releases the byte in the end; an error here would
    // hide the one that may be on its way out.
  }
}

bool TReadSection::StillCurrent() {
  if (locked_ || !fromCaches_) return true;
  // The looks at the counters are file reads themselves: through the gates, the first would take the lock.
  CloseGates();
  const bool current = CountersCurrentUnlocked();
  table_.SetReadGate(this);
  table_.indexFile_->SetReadGate(this);
  return current;
}

void TReadSection::BeforeRead() {
  CloseGates();
  bool current = false;
  try {
    table_.indexFile_->ReadLock();
    locked_ = true;
    missed_ = true;
    // The read that called stands positioned: the looks at the counters must leave it there.
    const std::int64_t indexAt = table_.indexFile_->Seek(0, 1);
    const std::int64_t dataAt = table_.Seek(0, 1);
    current = table_.indexFile_->ChangeCounterCurrent() && table_.ChangeCounterCurrent();
    table_.indexFile_->Seek(indexAt, 0);
    table_.Seek(dataAt, 0);
  } catch (...) {
    // The body has moved the cursor from the caches already: it is put back before the error is raised.
    failure_ = std::current_exception();
  }
  if (failure_ || !current) {
    raced_ = true;
    throw TReadRaced{failure_};
  }
}

void TReadSection::CloseGates() {
  table_.SetReadGate(nullptr);
  table_.indexFile_->SetReadGate(nullptr);
}

void TReadSection::Finish() {
  // A race that some step below swallowed still starts the operation over.
  if (raced_) throw TReadRaced{failure_};
  table_.CheckHeaderChanged();
  table_.MakeCurrentAtCursor();
}

void TReadSection::FinishStep() {
  if (raced_) throw TReadRaced{failure_};
  table_.CheckHeaderChanged();
}

void TReadSection::Release() {
  if (fromCaches_) {
    fromCaches_ = false;
    CloseGates();
    table_.headerChecked_ = false;
    if (!locked_) table_.indexFile_->SetHeaderCurrent(false);
  }
  if (!locked_) return;
  locked_ = false;
  table_.indexFile_->ReadUnlock();
}

TWriteSection::TWriteSection(TDataFile& table, bool headerLock) : table_(table) {
  if (table_.ReadOnly()) table_.Raise(ec::AccessDenied);
  const bool shared = table_.IsShared();
  try {
    if (shared && headerLock) {
      table_.LockHeader();
      headerLocked_ = true;
    }
    // A table lock keeps other writers out but not readers: they must never see the index half
    // changed, so the index writer lock is taken under a table lock as well.
    if (!table_.Exclusive() && !table_.ReadOnlyOnDisk()) {
      table_.indexFile_->WriteLock();
      indexLocked_ = true;
    }
    if (table_.HasBlobFields() && !table_.Exclusive() && !table_.ReadOnlyOnDisk()) {
      table_.blobFile_->WriteLock();
      blobLocked_ = true;
    }
    if (shared) {
      table_.indexFile_->CheckHeaderChanged();
      table_.indexFile_->SetHeaderCurrent(true);
      table_.CheckHeaderChanged();
      if (headerLock) table_.headerLocked_ = true;
      table_.MakeCurrentAtCursor();
      if (table_.HasBlobFields()) {
        table_.blobFile_->CheckHeaderChanged();
        table_.blobFile_->SetHeaderKnown(true);
      }
    }
  } catch (...) {
    ReleaseLocks();
    throw;
  }
  activeIndex_ = table_.indexFile_->CurrentIndex();
  table_.indexFile_->WatchInserts(activeIndex_);
  savedHeader_ = table_.header_;
  savedCrack_ = table_.indexFile_->InCrack();
  if (!table_.Exclusive()) {
    savedBof_ = table_.indexFile_->Bof();
    savedEof_ = table_.indexFile_->Eof();
    try {
      savedKey_ = table_.indexFile_->CurrentKey();
    } catch (...) {
      ReleaseLocks();
      throw;
    }
  }
}

void TWriteSection::Finish() {
  table_.indexFile_->SelectIndex(activeIndex_);
  TIndexFile& index = *table_.indexFile_;
  // The cursor's own change puts it on the changed record, or, when that went, in its crack.
  index.LeaveCrack();
  const bool inPlace = keysUnchanged_ && table_.Exclusive() && !table_.InMemory() && table_.FilterCount() == 0 &&
                       !index.FiltersActive() && !index.CallbackActive() && table_.currentRecord_ && index.HasKey() &&
                       !index.Bof() && !index.Eof() &&
                       index.CurrentRecordNumber() == table_.currentRecord_->RecordNumber();
  if (!inPlace) table_.SyncIndexPositionAfterChange();
  table_.MakeCurrentAtCursor();
  // What changed reaches the files before any lock goes, so other processes find it at their next
  // change check, and a table lock never holds changes that a crash could lose.
  if (!table_.Exclusive() && !table_.ReadOnlyOnDisk()) table_.WriteThrough();
  committed_ = true;
}

void TWriteSection::Commit() {
  Finish();
  ReleaseLocks();
}

bool TWriteSection::CommitReleasing(std::int32_t record) {
  Finish();
  return ReleaseLocks(record);
}

TWriteSection::~TWriteSection() {
  if (!committed_) {
    // Nothing of a failed change may be written later: the header copy goes back, the index forgets
    // its unwritten pages, and records the change made are dropped.
    try {
      table_.header_ = savedHeader_;
      if (!table_.Exclusive()) {
        table_.indexFile_->DiscardChanges();
        table_.DropRecordCache();
        if (table_.HasBlobFields()) {
          // The blob header copy may hold a free list and an end offset that were never written.
          table_.blobFile_->ClearBlockCache();
          table_.blobFile_->SetHeaderKnown(false);
          table_.blobFile_->ReadHeader();
        }
        // The cursor may stand on a page the change made and never wrote: found again in the pages
        // the file holds, it works on once the cause of the failure is gone.
        table_.indexFile_->SelectIndex(activeIndex_);
        table_.indexFile_->ApplyRange();
        table_.BuildFilterBitmap();
        if (savedBof_ || savedKey_.empty()) {
          table_.indexFile_->FirstKey();
          table_.indexFile_->MoveBy(-1);
        } else if (savedEof_) {
          table_.indexFile_->LastKey();
          table_.indexFile_->MoveBy(1);
        } else {
          table_.indexFile_->FindKey(savedKey_, true, true);
        }
      } else {
        table_.ForgetRecordsFrom(savedHeader_.NextRecordNumber);
      }
      // The cursor stays where it was, on the index it was on, so the caller can correct and retry.
      table_.indexFile_->SelectIndex(activeIndex_);
      if (savedCrack_) table_.indexFile_->ReturnToCrack();
      table_.MakeCurrentAtCursor();
    } catch (...) {
    }
  }
  ReleaseLocks();
}

bool TWriteSection::ReleaseLocks(std::int32_t record) noexcept {
  bool recordReleased = false;
  if (blobLocked_) {
    blobLocked_ = false;
    try {
      table_.blobFile_->WriteUnlock();
    } catch (...) {
    }
  }
  if (indexLocked_) {
    indexLocked_ = false;
    try {
      table_.indexFile_->WriteUnlock();
    } catch (...) {
    }
    // Under a table lock nobody else changes the index: its header copy stays current.
    if (table_.tableLocked_) table_.indexFile_->SetHeaderCurrent(true);
  }
  if (headerLocked_) {
    headerLocked_ = false;
    try {
      if (record != 0 && table_.IsRecordLocked(record)) {
        recordReleased = table_.UnlockHeaderWithRecord(record);
      } else {
        table_.UnlockHeader();
      }
    } catch (...) {
    }
  }
  return recordReleased;
}

void TDataFile::ForgetRecordsFrom(std::int32_t recordNumber) {
  for (std::uint32_t slot = recordCache_.NewestSlot(); slot != kNoSlot;) {
    const std::uint32_t older = recordCache_.Slots()[slot].Older;
    TRecord* record = recordCache_.RecordAt(slot);
    if (record->RecordNumber() >= recordNumber) {
      if (record == currentRecord_) currentRecord_ = nullptr;
      RecycleRecord(slot);
    }
    slot = older;
  }
}

std::int32_t TDataFile::KeepCurrentCopy() {
  if (!currentRecord_) return 0;
  const std::uint8_t* image = currentRecord_->Buffer();
  currentCopy_.assign(image, image + header_.RecordSize);
  return currentRecord_->RecordNumber();
}

TRecord* TDataFile::RecoverCurrent(std::int32_t recordNumber) {
  if (recordNumber == 0) return nullptr;
  if (TRecord* record = CachedRecord(recordNumber)) return record;
  // Stale, as everything cached once the counters moved: the next change check drops it, after the
  // cursor has been found again by its key.
  TRecord* record = PlaceRecord(recordNumber, true);
  std::memcpy(record->Buffer(), currentCopy_.data(), currentCopy_.size());
  return record;
}

void TDataFile::MakeCurrentAtCursor() { currentRecord_ = FetchRecord(indexFile_->CurrentRecordNumber()); }

void TDataFile::Refresh() {
  TCursorGuard guard(*this);
  TReadSection::Run(*this, [](TReadSection& section) { section.Finish(); });
}

bool TDataFile::TryRecordLock(std::int32_t recordNumber) {
  if (!LockRange(kLockTop - recordNumber, 1, true)) return false;
  AddLockedRecord(recordNumber);
  return true;
}

void TDataFile::LockRecord(std::int32_t recordNumber) {
  TCursorGuard guard(*this);
  AcquireRecordLock(recordNumber);
}

void TDataFile::UnlockRecord(std::int32_t recordNumber) {
  TCursorGuard guard(*this);
  ReleaseRecordLock(recordNumber);
}

void TDataFile::AcquireRecordLock(std::int32_t recordNumber) {
  if (!IsShared()) return;
  if (recordNumber == 0) {
    if (!currentRecord_) return;  // no current record: nothing to lock (never the header byte)
    recordNumber = currentRecord_->RecordNumber();
  }
  if (!ValidRecordNumber(recordNumber)) Raise(ec::RecordLocked);
  if (IsRecordLocked(recordNumber)) return;  // held by this cursor already
  for (std::int32_t failures = 0; !TryRecordLock(recordNumber);) {
    if (++failures > lockRetryCount_) Raise(ec::RecordLocked);
    WaitMilliseconds(lockWaitTime_);
  }
}

void TDataFile::ReleaseRecordLock(std::int32_t recordNumber) {
  if (recordNumber == 0 && currentRecord_) recordNumber = currentRecord_->RecordNumber();
  if (!IsShared()) {
    RemoveLockedRecord(recordNumber);
    return;
  }
  if (recordNumber == 0) {
    if (!currentRecord_) return;
    recordNumber = currentRecord_->RecordNumber();
  }
  if (!ValidRecordNumber(recordNumber) || !LockRange(kLockTop - recordNumber, 1, false)) Raise(ec::CannotUnlock);
  RemoveLockedRecord(recordNumber);
}

void TDataFile::UnlockAllRecords() {
  // Newest first; every entry goes, so the loop ends whatever the unlocks report.
  const std::vector<std::int32_t> held(lockedRecords_.rbegin(), lockedRecords_.rend());
  std::exception_ptr failure;
  for (std::int32_t record : held) {
    try {
      ReleaseRecordLock(record);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    RemoveLockedRecord(record);
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataFile::LockTable() {
  if (Exclusive() || ReadOnlyOnDisk() || tableLocked_ || inTransaction_) return;
  TCursorGuard guard(*this);
  // This cursor's own record locks keep its table lock out, on disk and in memory alike.
  if (!lockedRecords_.empty()) Raise(ec::TableLocked);
  for (std::int32_t failures = 0; !LockRange(kTableLockOffset, kTableLockLength, true);) {
    if (++failures > lockRetryCount_) Raise(ec::TableLocked);
    WaitMilliseconds(lockWaitTime_);
  }
  try {
    indexFile_->CheckHeaderChanged();
    indexFile_->SetHeaderCurrent(true);
    CheckHeaderChanged();
    MakeCurrentAtCursor();
    if (HasBlobFields()) {
      blobFile_->CheckHeaderChanged();
      blobFile_->SetHeaderKnown(true);
    }
  } catch (...) {
    LockRange(kTableLockOffset, kTableLockLength, false);
    indexFile_->SetHeaderCurrent(false);
    throw;
  }
  tableLocked_ = true;
}

void TDataFile::UnlockTable() {
  if (Exclusive() || ReadOnlyOnDisk()) return;
  if (inTransaction_) {
    deferredTableUnlock_ = true;
    return;
  }
  if (!tableLocked_ || !LockRange(kTableLockOffset, kTableLockLength, false)) Raise(ec::CannotUnlock);
  indexFile_->SetHeaderCurrent(false);
  if (HasBlobFields()) blobFile_->SetHeaderKnown(false);
  tableLocked_ = false;
}

void TDataFile::CopyCurrent(std::uint8_t* buffer) const {
  if (buffer && currentRecord_) std::memcpy(buffer, currentRecord_->Buffer(), header_.RecordSize);
}

void TDataFile::GotoBOF() {
  TCursorGuard guard(*this);
  TReadSection::Run(*this, [this](TReadSection& section) {
    indexFile_->FirstKey();
    indexFile_->MoveBy(-1);
    section.Finish();
    // The walk through a range that comes next reads its records under the lock this call took.
    if (section.Missed() && indexFile_->RangeActive()) ReadAheadRange();
  });
}

void TDataFile::GotoEOF() {
  TCursorGuard guard(*this);
  TReadSection::Run(*this, [this](TReadSection& section) {
    indexFile_->LastKey();
    indexFile_->MoveBy(1);
    section.Finish();
  });
}

void TDataFile::GotoRecordNo(std::uint32_t position) {
  TCursorGuard guard(*this);
  TReadSection::Run(*this, [this, position](TReadSection& section) {
    indexFile_->GotoPosition(static_cast<std::int32_t>(std::min<std::uint32_t>(position, 0x7FFFFFFF)));
    section.Finish();
  });
}

TErrorCode TDataFile::GetCurrent(std::uint8_t* buffer, bool lock) {
  TCursorGuard guard(*this);
  if (!lock || !IsShared()) {
    return TReadSection::Run(*this, [this, buffer](TReadSection& section) {
      section.Finish();
      if (indexFile_->Bof() || indexFile_->Eof()) {
        if (buffer) InitRecord(buffer);
        return indexFile_->Bof() ? ec::BeginningOfFile : ec::EndOfFile;
      }
      CopyCurrent(buffer);
      // Read once, the record in the crack is where the walk stands: the next step goes past it.
      indexFile_->LeaveCrack();
      return ec::Success;
    });
  }
  // A busy record: the section is left before the wait, so the holder of the record can take the
  // index writer lock it may need to finish.
  for (std::int32_t failures = 0;; ++failures) {
    const std::optional<TErrorCode> code =
        TReadSection::Run(*this, [this, buffer](TReadSection& section) -> std::optional<TErrorCode> {
          section.Finish();
          // Before the first or after the last record there is nothing to edit, so nothing is locked.
          const bool onRecord = currentRecord_ && !indexFile_->Bof() && !indexFile_->Eof();
          if (onRecord && IsShared() && !IsRecordLocked(currentRecord_->RecordNumber())) {
            const std::int32_t record = currentRecord_->RecordNumber();
            if (!TryRecordLock(record)) return std::nullopt;
            // Read from the caches without the index lock: a writer that changed the record held its lock
            // and bumped the counters before letting it go, so counters that still match now mean the copy
            // is the record as locked. Otherwise the lock goes and the read starts over under the index lock.
            if (!section.StillCurrent()) {
              ReleaseRecordLock(record);
              throw TReadRaced{};
            }
          }
          if (indexFile_->Bof()) {
            if (buffer) InitRecord(buffer);
            return ec::BeginningOfFile;
          }
          if (indexFile_->Eof()) {
            if (buffer) InitRecord(buffer);
            return ec::EndOfFile;
          }
          CopyCurrent(buffer);
          indexFile_->LeaveCrack();
          return ec::Success;
        });
    if (code) return *code;
    if (failures >= lockRetryCount_) Raise(ec::RecordLocked);
    WaitMilliseconds(lockWaitTime_);
  }
}

TErrorCode TDataFile::Next(std::uint8_t* buffer) {
  TCursorGuard guard(*this);
  // A step whose record missed the cache, in any mode, reads the records of the next keys with it.
  const std::int64_t misses = recordMisses_;
  return TReadSection::Run(*this, [this, buffer, misses](TReadSection& section) {
    if (indexFile_->Bof()) {
      indexFile_->FirstKey();
    } else {
      indexFile_->MoveBy(1);
    }
    section.Finish();
    if (indexFile_->Eof()) return ec::EndOfFile;
    CopyCurrent(buffer);
    if (section.Missed() || recordMisses_ != misses) ReadAheadInIndexOrder(true);
    return ec::Success;
  });
}

TErrorCode TDataFile::Prior(std::uint8_t* buffer) {
  TCursorGuard guard(*this);
  const std::int64_t misses = recordMisses_;
  return TReadSection::Run(*this, [this, buffer, misses](TReadSection& section) {
    if (indexFile_->Eof()) {
      indexFile_->LastKey();
    } else {
      indexFile_->MoveBy(-1);
    }
    section.Finish();
    if (indexFile_->Bof()) return ec::BeginningOfFile;
    CopyCurrent(buffer);
    if (section.Missed() || recordMisses_ != misses) ReadAheadInIndexOrder(false);
    return ec::Success;
  });
}

template <typename TListRecords>
void TDataFile::ReadAhead(std::size_t count, TListRecords&& list) {
  // Only where the cache holds several read-aheads, so one never evicts what the walk still needs.
  if (recordCache_.Capacity() < 4 * count) return;
  // Neighbours read with each listed record can still fill a small cache: the current record, read under
  // this lock, is put back as it was if it went.
  const std::int32_t current = KeepCurrentCopy();
  TErrorContext saved = ErrorContext();
  try {
    list(count, upcomingRecords_);
    std::sort(upcomingRecords_.begin(), upcomingRecords_.end());
    CacheRecords(upcomingRecords_);
  } catch (...) {
    // A damaged page or record further on is reported by the step that reaches it, not by this one.
    RestoreErrorContext(std::move(saved));
  }
  if (current != 0 && !currentRecord_) currentRecord_ = RecoverCurrent(current);
}

void TDataFile::CacheRecords(const std::vector<std::int32_t>& records) {
  batchPieces_.clear();
  batchPieceRecords_.clear();
  if (MappedReads() && header_.RecordSize >= RecordPrefixSize) {
    const auto size = static_cast<platform::DWORD>(header_.RecordSize);
    // Slots placed for the read hold no record until it succeeds: they go again on every other way out.
    TOnFailure forget([this] {
      for (const std::int32_t n : batchPieceRecords_) {
        const std::uint32_t slot = FindCacheSlot(n);
        if (slot == kNoSlot) continue;
        if (recordCache_.RecordAt(slot) == currentRecord_) currentRecord_ = nullptr;
        RecycleRecord(slot);
      }
    });
    for (const std::int32_t n : records) {
      if (n < 1 || n >= header_.NextRecordNumber || FindCacheSlot(n) != kNoSlot) continue;
      TRecord* record = PlaceRecord(n, true);
      batchPieces_.push_back({RecordPosition(n), record->Buffer(), size});
      batchPieceRecords_.push_back(n);
    }
    if (batchPieces_.empty() || ReadMappedUnits(batchPieces_)) {
      forget.Dismiss();
      return;
    }
  }
  for (const std::int32_t n : records) {
    if (FindCacheSlot(n) == kNoSlot) CacheRecord(n);
  }
}

void TDataFile::ReadAheadInIndexOrder(bool forward) {
  // A walk one call per record through a table whose records lie in another order than the index's
  // would take the lock for nearly every record: the next ones come now, under the lock already held.
  ReadAhead(64, [this, forward](std::size_t count, std::vector<std::int32_t>& records) {
    indexFile_->UpcomingRecords(forward, count, records);
  });
}

void TDataFile::ReadAheadRange() {
  // A range is mostly read from its beginning next.
  ReadAhead(128, [this](std::size_t count, std::vector<std::int32_t>& records) {
    indexFile_->RangeStartRecords(count, records);
  });
}

bool TDataFile::RecordLocked() const {
  return currentRecord_ && !indexFile_->Bof() && !indexFile_->Eof() && IsRecordLocked(currentRecord_->RecordNumber());
}

std::int32_t TDataFile::RecordNo() {
  if (!indexFile_->FiltersActive()) return indexFile_->PositionInRange();
  // Filtered, the number is counted in the index pages: a read like any other, under the read lock and
  // after the look for another process's changes.
  TCursorGuard guard(*this);
  return TReadSection::Run(*this, [this](TReadSection& section) {
    section.Finish();
    return indexFile_->PositionInRange();
  });
}
std::int32_t TDataFile::RecordCount() { return indexFile_->RangeRecordCount(); }
bool TDataFile::AtEOF() const { return indexFile_->Eof(); }
bool TDataFile::AtBOF() const { return indexFile_->Bof(); }
bool TDataFile::RangeActive() const { return indexFile_->RangeActive(); }
bool TDataFile::FiltersActive() const { return indexFile_->FiltersActive(); }
std::uint8_t TDataFile::ActiveIndex() const { return indexFile_->CurrentIndex(); }

}  // namespace kavrin::engine
