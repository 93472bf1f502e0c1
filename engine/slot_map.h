// TSlotMap: the lookup of the engine's caches, from a non-zero 32-bit key (a record number, a page
// offset) to a small value (a slot, a list position). Open addressing with linear probing in a table
// whose size is a power of two, kept at most kLoadNumerator / kLoadDenominator full; erasing shifts the
// later entries of a probe run back, so there are no tombstones and no search runs longer than the run
// its key was placed in. Key 0 marks a free entry.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrin::engine {

// Debug builds check a cache's dirty list against a look at every cached entry only up to this many
// entries: past it, that look on every write makes a large load quadratic.
inline constexpr std::size_t kScanCheckLimit = 1024;

// THash spreads a key over a size_t; the table takes its low bits.
template <typename TValue, typename THash, std::size_t kLoadNumerator = 1, std::size_t kLoadDenominator = 2,
          std::size_t kFirstSize = 16>
class TSlotMap {
  static_assert(kLoadNumerator > 0 && kLoadNumerator < kLoadDenominator, "the table must keep a free entry");
  static_assert(kFirstSize > 0 && (kFirstSize & (kFirstSize - 1)) == 0, "sizes are powers of two");

 public:
  TValue* Find(std::int32_t key) {
    if (entries_.empty() || key == 0) return nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      TEntry& entry = entries_[i];
      if (entry.Key == key) return &entry.Value;
      if (entry.Key == 0) return nullptr;
    }
  }
  const TValue* Find(std::int32_t key) const { return const_cast<TSlotMap*>(this)->Find(key); }

  // Room for count entries in all: inserts up to there allocate nothing.
  void Reserve(std::size_t count) {
    if (Fits(count)) return;
    std::size_t size = std::max(kFirstSize, entries_.size());
    while (count * kLoadDenominator > size * kLoadNumerator) size *= 2;
    Rehash(size);
  }

  // Adds the key, or gives it this value when it is there already.
  void Insert(std::int32_t key, TValue value) {
    assert(key != 0);
    if (!Fits(count_ + 1)) Rehash(entries_.empty() ? kFirstSize : entries_.size() * 2);
    std::size_t i = Home(key);
    for (; entries_[i].Key != 0; i = (i + 1) & mask_) {
      if (entries_[i].Key == key) {
        entries_[i].Value = value;
        return;
      }
    }
    entries_[i] = {key, value};
    ++count_;
  }

  // Whether the key was there.
  bool Erase(std::int32_t key) {
    const std::size_t i = Position(key);
    if (i == kNone) return false;
    RemoveAt(i);
    return true;
  }
  // Erases the key only while it maps to value: a key taken over since keeps its entry.
  bool EraseIfValue(std::int32_t key, const TValue& value) {
    const std::size_t i = Position(key);
    if (i == kNone || !(entries_[i].Value == value)) return false;
    RemoveAt(i);
    return true;
  }

  // Empty, keeping the table's room for a cache that fills again.
  void Clear() {
    if (count_ != 0) std::fill(entries_.begin(), entries_.end(), TEntry{});
    count_ = 0;
  }
  // Empty, and the memory given back.
  void Release() {
    std::vector<TEntry>().swap(entries_);
    mask_ = 0;
    count_ = 0;
  }

  std::size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // Entries of the table, used or free.
  std::size_t TableSize() const { return entries_.size(); }

 private:
  struct TEntry {
    std::int32_t Key = 0;
    TValue Value{};
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t Home(std::int32_t key) const { return static_cast<std::size_t>(THash{}(key)) & mask_; }
  bool Fits(std::size_t count) const { return count * kLoadDenominator <= entries_.size() * kLoadNumerator; }

  std::size_t Position(std::int32_t key) const {
    if (entries_.empty() || key == 0) return kNone;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      if (entries_[i].Key == key) return i;
      if (entries_[i].Key == 0) return kNone;
    }
  }

  void RemoveAt(std::size_t hole) {
    // An entry after the hole moves into it unless its home lies cyclically after the hole, up to
    // where the entry stands: then a search for it would start past the hole anyway.
    for (std::size_t j = (hole + 1) & mask_; entries_[j].Key != 0; j = (j + 1) & mask_) {
      const std::size_t home = Home(entries_[j].Key);
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        entries_[hole] = entries_[j];
        hole = j;
      }
    }
    entries_[hole] = {};
    --count_;
  }

  void Rehash(std::size_t size) {
    std::vector<TEntry> old(size);
    old.swap(entries_);
    mask_ = size - 1;
    for (const TEntry& entry : old) {
      if (entry.Key == 0) continue;
      std::size_t i = Home(entry.Key);
      while (entries_[i].Key != 0) i = (i + 1) & mask_;
      entries_[i] = entry;
    }
  }

  std::vector<TEntry> entries_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kavrin::engine
