// TRecordCache: the records one cursor keeps in memory. Records live in slots chained from the most to
// the least recently used and are found by number in a slot map. Slots out of the cache keep their
// records for the next miss, so neither a hit nor a miss on a full cache allocates. It also keeps the
// list of the records turned dirty, so a flush need not look at every cached record. The cache reads
// and writes nothing: its owner decides what goes to the file and when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/data_file_format.h"
#include "engine/slot_map.h"

namespace kavrin::engine {

class TRecordCache {
 public:
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
  struct TSlot {
    std::unique_ptr<TRecord> Record;
    std::uint32_t Newer = kNoSlot;
    std::uint32_t Older = kNoSlot;
  };

  // How many records the cache keeps between operations.
  const std::size_t& Capacity() const { return capacity_; }
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }
  std::size_t Count() const { return count_; }
  bool Full() const { return count_ >= capacity_; }

  // The slots from the most recently used on, through TSlot::Older.
  const std::vector<TSlot>& Slots() const { return slots_; }
  const std::uint32_t& NewestSlot() const { return newest_; }
  std::uint32_t OldestSlot() const { return oldest_; }
  TRecord* RecordAt(std::uint32_t slot) const { return slots_[slot].Record.get(); }

  // The cached record's slot, or kNoSlot; the use order stays as it is.
  std::uint32_t FindSlot(std::int32_t recordNumber) const {
    const std::uint32_t* slot = lookup_.Find(recordNumber);
    return slot ? *slot : kNoSlot;
  }
  TRecord* Find(std::int32_t recordNumber) const {
    const std::uint32_t* slot = lookup_.Find(recordNumber);
    return slot ? slots_[*slot].Record.get() : nullptr;
  }
  // The cached record, made the most recently used; null when it is not cached.
  TRecord* Use(std::int32_t recordNumber) {
    // One operation asks for its record several times: the most recently used one needs no search.
    if (newest_ != kNoSlot) {
      TRecord* newest = slots_[newest_].Record.get();
      if (newest->RecordNumber() == recordNumber) {
        newest->SetLastUse(++useClock_);
        return newest;
      }
    }
    const std::uint32_t* found = lookup_.Find(recordNumber);
    if (!found) return nullptr;
    const std::uint32_t slot = *found;
    if (slot != newest_) {
      Unlink(slot);
      LinkNewest(slot);
    }
    TRecord* record = slots_[slot].Record.get();
    record->SetLastUse(++useClock_);
    return record;
  }

  // A slot for the record, the most recently used, without making room (the owner evicts first):
  // numbered, and clean; its image zeroed unless wholeImage says the caller overwrites it whole. A
  // record of the number still cached loses its lookup entry to the new one. Raises 9986 when memory
  // runs out.
  TRecord* Place(TRecordOwner& owner, std::int32_t recordNumber, std::int32_t recordSize, bool wholeImage);
  // Takes the slot out of the cache, its record kept for the next placement.
  void Recycle(std::uint32_t slot);
  // Forgets every record (and the dirty list), keeping the room of the lookup.
  void Clear();
  // Forgets every record and gives the memory back.
  void Release();

  std::uint64_t UseClock() const { return useClock_; }

  // --- The dirty list ---------------------------------------------------------------------------
  // A cached record turned dirty. Entries of records written or gone since are dropped now and then,
  // so the list stays near the number of dirty records.
  void NoteDirtied(std::int32_t recordNumber);
  // The cached record of an entry of the dirty list, while it is still dirty; null otherwise.
  TRecord* DirtyListed(std::int32_t recordNumber) const;
  bool HasDirty() const;
  // By looking at every cached record.
  bool AnyDirty() const;
  // The highest number of a dirty record, 0 when none is.
  std::int32_t HighestDirty() const;
  // The dirty cached records, in record order.
  std::vector<TRecord*> DirtyRecords();
  void ForgetDirtyList() { dirtyRecords_.clear(); }

  // Dirty records next to record in number that may go to disk with it, in one write: lower ones first,
  // then higher ones, each side as far as limit records in all allow, record among them. A record
  // leaving the cache (evicting) takes along only neighbours as long unused as the older half of the
  // cache, and never current.
  const std::vector<TRecord*>& DirtyRun(TRecord& record, bool evicting, const TRecord* current, std::int32_t limit);

 private:
  void LinkNewest(std::uint32_t slot) {
    TSlot& linked = slots_[slot];
    linked.Newer = kNoSlot;
    linked.Older = newest_;
    if (newest_ != kNoSlot) slots_[newest_].Newer = slot;
    newest_ = slot;
    if (oldest_ == kNoSlot) oldest_ = slot;
  }
  void Unlink(std::uint32_t slot) {
    TSlot& unlinked = slots_[slot];
    if (unlinked.Newer != kNoSlot) {
      slots_[unlinked.Newer].Older = unlinked.Older;
    } else {
      newest_ = unlinked.Older;
    }
    if (unlinked.Older != kNoSlot) {
      slots_[unlinked.Older].Newer = unlinked.Newer;
    } else {
      oldest_ = unlinked.Newer;
    }
    unlinked.Newer = kNoSlot;
    unlinked.Older = kNoSlot;
  }

  // Record numbers run densely upwards: a multiplicative hash spreads neighbours over the table.
  struct TRecordHash {
    std::size_t operator()(std::int32_t recordNumber) const {
      std::uint32_t hash = static_cast<std::uint32_t>(recordNumber) * 0x9E3779B1u;
      hash ^= hash >> 15;
      return hash;
    }
  };

  std::vector<TSlot> slots_;
  std::vector<std::uint32_t> spareSlots_;
  TSlotMap<std::uint32_t, TRecordHash> lookup_;
  std::uint32_t newest_ = kNoSlot;
  std::uint32_t oldest_ = kNoSlot;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t useClock_ = 0;
  // The numbers of the cached records turned dirty since the last flush (and perhaps some written or
  // gone since): every dirty cached record is among them.
  std::vector<std::int32_t> dirtyRecords_;
  std::size_t dirtyRecordsLimit_ = 256;
  std::vector<TRecord*> run_;
};

}  // namespace kavrin::engine
