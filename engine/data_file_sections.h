// The sections every cursor operation runs in. Each is an object whose destructor releases what it
// took, so an error can never leave a lock held.
//
// TCursorGuard refuses re-entry: a call into the cursor from a message handler run during its own lock
// wait, or from its own record callback, would find its lock state half made.
//
// TReadSection (positioning and reading): on a shared cursor the index read lock and the index header
// check; Finish checks the data header and makes current the record at the index cursor. Run lets a
// shared cursor on mapped files first work from its caches without the lock, when both change counters
// show the caches current: a writer bumps them before its change returns, so such a read is ordered
// before any change still under way. The first file read takes the lock after all; when the counters
// moved meanwhile, the operation starts over under the lock from where the cursor stood.
//
// TWriteSection (insert, update, delete): refuses a read-only cursor; on a shared cursor the header
// lock (insert and delete) and the index writer lock; with blob fields the blob writer lock; the
// change checks; then, when the work is done, the write-through of a shared or table-locked cursor.
// A failure puts the header copy back and lets the index forget what it had not written.
#pragma once

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "engine/data_file.h"

namespace kavrin::engine {

class TCursorGuard {
 public:
  explicit TCursorGuard(TDataFile& table);
  ~TCursorGuard() {
    if (owner_) table_.busy_ = false;
  }
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;

 private:
  TDataFile& table_;
  bool owner_ = false;
};

// A call that a running operation of the cursor makes into the cursor's own public operations (a
// rollback replaying its log): the one call that follows is let in; anything else stays refused.
class TOwnCall {
 public:
  explicit TOwnCall(TDataFile& table) : table_(table) { table_.ownCall_ = true; }
  ~TOwnCall() { table_.ownCall_ = false; }
  TOwnCall(const TOwnCall&) = delete;
  TOwnCall& operator=(const TOwnCall&) = delete;

 private:
  TDataFile& table_;
};

// Runs an undo step when the scope is left by an exception, unless dismissed.
template <typename Undo>
class TOnFailure {
 public:
  explicit TOnFailure(Undo undo) : undo_(std::move(undo)) {}
  ~TOnFailure() {
    if (!dismissed_) {
      try {
        undo_();
      } catch (...) {
      }
    }
  }
  TOnFailure(const TOnFailure&) = delete;
  TOnFailure& operator=(const TOnFailure&) = delete;
  void Dismiss() { dismissed_ = true; }

 private:
  Undo undo_;
  bool dismissed_ = false;
};

// A read from the caches found the table changed by another process at its first file read, or could not
// take the lock there (failure): either way the operation is put back where it started.
struct TReadRaced {
  std::exception_ptr failure;
};

class TReadSection : private TReadGate {
 public:
  explicit TReadSection(TDataFile& table, bool fromCaches = false);
  ~TReadSection();
  TReadSection(const TReadSection&) = delete;
  TReadSection& operator=(const TReadSection&) = delete;

  void Finish();
  // Finish for a step of a batch, whose records are read together after the steps: the record at the
  // cursor is not made current.
  void FinishStep();
  // Leaves the section early (to wait for a record lock outside it).
  void Release();
  // Working from the caches, the section had to read the file after all: the caches are cold here.
  bool Missed() const { return missed_; }
  // What the section read is still the table's: it holds the lock, or both change counters are still
  // the copies' (looked at again now).
  bool StillCurrent();

  // body(section) in a read section, first from the caches where that may be tried. A body that sets
  // the range (setsRange) is tried from the caches only while no expression filter decides the bitmap.
  template <typename TBody>
  static auto Run(TDataFile& table, TBody&& body, bool setsRange = false) {
    if (MayReadFromCaches(table) && (!setsRange || table.FilterCount() == 0)) {
      const TIndexFile::TCursorMark mark = table.indexFile_->MarkCursor();
      std::optional<TIndexFile::TRangeMark> range;
      if (setsRange) range = table.indexFile_->MarkRange();
      const std::int32_t current = table.KeepCurrentCopy();
      try {
        TReadSection section(table, true);
        return body(section);
      } catch (const TReadRaced& raced) {
        if (range) table.indexFile_->RestoreRange(std::move(*range));
        table.indexFile_->RestoreCursor(mark);
        table.currentRecord_ = table.RecoverCurrent(current);
        // A lock that timed out raises here, with nothing moved, as it would have before the body ran.
        if (raced.failure) std::rethrow_exception(raced.failure);
      }
    }
    TReadSection section(table);
    return body(section);
  }

 private:
  static bool MayReadFromCaches(const TDataFile& table);
  // Both change counters are still the copies' (false also when the look fails).
  bool CountersCurrentUnlocked();
  void BeforeRead() override;
  void CloseGates();

  TDataFile& table_;
  bool locked_ = false;
  bool fromCaches_ = false;
  bool raced_ = false;
  bool missed_ = false;
  std::exception_ptr failure_;
};

class TWriteSection {
 public:
  TWriteSection(TDataFile& table, bool headerLock);
  ~TWriteSection();
  TWriteSection(const TWriteSection&) = delete;
  TWriteSection& operator=(const TWriteSection&) = delete;

  // The work is done: select the remembered index again, re-find the cursor, write through.
  void Commit();
  // Commit, and the lock of record goes with the header lock; whether it went.
  bool CommitReleasing(std::int32_t record);
  // The change moved no key: an exclusive cursor without filters or callback, still on the record,
  // stands where re-finding it would put it.
  void KeysUnchanged() { keysUnchanged_ = true; }

 private:
  bool ReleaseLocks(std::int32_t record = 0) noexcept;
  void Finish();

  TDataFile& table_;
  bool headerLocked_ = false;
  bool indexLocked_ = false;
  bool blobLocked_ = false;
  bool committed_ = false;
  bool keysUnchanged_ = false;
  std::uint8_t activeIndex_ = 0;
  TDataFileHeader savedHeader_;
  // Where the cursor stood, to find it again in the pages on the file after a failed change.
  std::vector<std::uint8_t> savedKey_;
  bool savedBof_ = false;
  bool savedEof_ = false;
  bool savedCrack_ = false;
};

}  // namespace kavrin::engine
