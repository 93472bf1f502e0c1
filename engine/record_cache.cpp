/*
 * Places, recycles and orders the records of the cache, and keeps its dirty list. Place fills a
 * spare slot, or a new one, and links it as the newest. Recycle unlinks a slot and keeps its
 * record as a spare for the next Place. The dirty queries check each listed number against the
 * cached records, so entries that are stale or repeated do no harm. DirtyRun gathers its run into
 * one member vector that each call reuses.
 */
#include "engine/record_cache.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace kavrin::engine {

TRecord* TRecordCache::Place(TRecordOwner& owner, std::int32_t recordNumber, std::int32_t recordSize, bool wholeImage) {
  const std::size_t recordBytes = static_cast<std::size_t>(std::max<std::int32_t>(recordSize, RecordPrefixSize));
  if (!spareSlots_.empty()) {
    // A spare of another record size (the table was restructured) is not reused.
    const TRecord* spare = slots_[spareSlots_.back()].Record.get();
    // Only the last spare is checked. On a mismatch every spare loses its record, and its slot,
    // still spare, gets a new record below.
    if (spare && spare->BufferSize() != recordBytes) {
      for (std::uint32_t slot : spareSlots_) slots_[slot].Record.reset();
    }
  }
  const bool fromSpare = !spareSlots_.empty();
  const std::uint32_t slot = fromSpare ? spareSlots_.back() : static_cast<std::uint32_t>(slots_.size());
  try {
    // The only steps of a placement that allocate.
    lookup_.Reserve(count_ + 1);
    if (!fromSpare) {
      // kNoSlot ends the use chain, so no slot may take that number.
      if (slots_.size() >= kNoSlot) return nullptr;
      // Recycling never allocates: the spare list holds every slot already.
      if (spareSlots_.capacity() <= slots_.size()) spareSlots_.reserve(2 * (slots_.size() + 1));
      slots_.push_back({std::make_unique<TRecord>(owner), kNoSlot, kNoSlot});
    } else if (!slots_[slot].Record) {
      slots_[slot].Record = std::make_unique<TRecord>(owner);
    } else {
      TRecord& spare = *slots_[slot].Record;
      // Asks for clearing unless the caller overwrites the image whole and the buffer is exactly
      // recordSize bytes; a buffer widened to RecordPrefixSize is always cleared.
      spare.Recycle(!wholeImage || spare.BufferSize() != static_cast<std::size_t>(recordSize));
    }
  } catch (const std::bad_alloc&) {
    // Nothing is linked or counted yet, and the spare has not been popped, so the cache is left as
    // it was.
    return nullptr;
  }
  if (fromSpare) spareSlots_.pop_back();
  lookup_.Insert(recordNumber, slot);
  LinkNewest(slot);
  ++count_;
  TRecord* record = slots_[slot].Record.get();
  record->SetRecordNumber(recordNumber);
  record->SetLastUse(++useClock_);
  return record;
}

void TRecordCache::Recycle(std::uint32_t slot) {
  // A record placed again under a number still cached took the entry over; the older one has none.
  lookup_.EraseIfValue(slots_[slot].Record->RecordNumber(), slot);
  Unlink(slot);
  --count_;
  spareSlots_.push_back(slot);  // reserved for every slot as the slots were made
}

void TRecordCache::Clear() {
  dirtyRecords_.clear();
  lookup_.Clear();
  slots_.clear();
  spareSlots_.clear();
  newest_ = kNoSlot;
  oldest_ = kNoSlot;
  count_ = 0;
}

void TRecordCache::Release() {
  Clear();
  lookup_.Release();
  std::vector<TSlot>().swap(slots_);
  std::vector<std::uint32_t>().swap(spareSlots_);
}

void TRecordCache::NoteDirtied(std::int32_t recordNumber) {
  // With 256 entries of which 100 are still dirty, the list shrinks to 100 and the limit stays
  // 256. With 200 still dirty, the limit becomes 400.
  if (dirtyRecords_.size() >= dirtyRecordsLimit_) {
    std::erase_if(dirtyRecords_, [&](std::int32_t n) { return !DirtyListed(n); });
    dirtyRecordsLimit_ = std::max<std::size_t>(2 * dirtyRecords_.size(), 256);
  }
  dirtyRecords_.push_back(recordNumber);
}

TRecord* TRecordCache::DirtyListed(std::int32_t recordNumber) const {
  TRecord* record = Find(recordNumber);
  return record && record->Dirty() ? record : nullptr;
}

bool TRecordCache::AnyDirty() const {
  for (std::uint32_t slot = newest_; slot != kNoSlot; slot = slots_[slot].Older) {
    if (slots_[slot].Record->Dirty()) return true;
  }
  return false;
}

bool TRecordCache::HasDirty() const {
  const bool dirty = std::any_of(dirtyRecords_.begin(), dirtyRecords_.end(),
                                 [&](std::int32_t n) { return DirtyListed(n) != nullptr; });
  // The full scan is compared only while count_ is at most kScanCheckLimit.
  assert(count_ > kScanCheckLimit || dirty == AnyDirty());
  return dirty;
}

std::int32_t TRecordCache::HighestDirty() const {
  std::int32_t highest = 0;
  for (std::int32_t n : dirtyRecords_) {
    if (n > highest && DirtyListed(n)) highest = n;
  }
  return highest;
}

std::vector<TRecord*> TRecordCache::DirtyRecords() {
  // The list is sorted and its repeats removed in place, which also shortens it for later calls.
  std::sort(dirtyRecords_.begin(), dirtyRecords_.end());
  dirtyRecords_.erase(std::unique(dirtyRecords_.begin(), dirtyRecords_.end()), dirtyRecords_.end());
  std::vector<TRecord*> dirty;
  for (std::int32_t n : dirtyRecords_) {
    if (TRecord* record = DirtyListed(n)) dirty.push_back(record);
  }
  return dirty;
}

const std::vector<TRecord*>& TRecordCache::DirtyRun(TRecord& record, bool evicting, const TRecord* current,
                                                    std::int32_t limit) {
  auto dirtyAt = [&](std::int32_t n) -> TRecord* {
    TRecord* neighbour = Find(n);
    if (!neighbour || !neighbour->Dirty()) return nullptr;
    // Example: with capacity 100 and the clock at 1000, a neighbour last used at 960 gives 1010,
    // more than 1000, and stays behind. One last used at 940 gives 990 and goes along.
    if (evicting && (neighbour == current || neighbour->LastUse() + capacity_ / 2 > useClock_)) return nullptr;
    return neighbour;
  };
  run_.clear();
  std::int32_t lowest = record.RecordNumber();
  // The +1 keeps a place for record itself; record 1 has no lower neighbour.
  while (static_cast<std::int32_t>(run_.size()) + 1 < limit && lowest > 1) {
    TRecord* lower = dirtyAt(lowest - 1);
    if (!lower) break;
    run_.push_back(lower);
    --lowest;
  }
  // Gathered downwards, so reversing puts the run in ascending record order.
  std::reverse(run_.begin(), run_.end());
  run_.push_back(&record);
  while (static_cast<std::int32_t>(run_.size()) < limit) {
    TRecord* higher = dirtyAt(run_.back()->RecordNumber() + 1);
    if (!higher) break;
    run_.push_back(higher);
  }
  return run_;
}

}  // namespace kavrin::engine
