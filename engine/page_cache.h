// TPageCache: the index pages one index file keeps in memory, a list per index from the most to the
// least recently used, found by offset in a slot map. Pages evicted lately stay as spares for the next
// misses to read into. It also keeps the list of the pages a change has touched, so a flush need not
// look at every cached page. The cache reads and writes nothing: its file decides what goes to disk.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/index_format.h"
#include "engine/slot_map.h"

namespace kavrin::engine {

// Pages looked at from the cold end of a page cache for one to evict: past them the cache runs over its
// capacity until the operation has finished, so a miss costs the same whatever the capacity.
inline constexpr int PageEvictionProbes = 8;

class TPageCache {
 public:
  // The cached page of the index at offset, made the most recently used; moved says whether it was not
  // the most recently used already. Null when it is not cached.
  TPage* Use(std::uint8_t index, std::int32_t offset, bool& moved) {
    TPages& pages = caches_[index];
    const TPageList::iterator* found = pages.ByOffset.Find(offset);
    if (!found) return nullptr;
    moved = *found != pages.List.begin();
    if (moved) pages.List.splice(pages.List.begin(), pages.List, *found);
    return (*found)->get();
  }
  // The cached page, the use order kept; null when it is not cached.
  TPage* Find(std::uint8_t index, std::int32_t offset) const {
    const TPageList::iterator* found = caches_[index].ByOffset.Find(offset);
    return found ? (*found)->get() : nullptr;
  }
  // The dirty cached page at offset in any index; null otherwise.
  TPage* DirtyPageAt(std::int32_t offset) const;

  // Room for one more page in the index's cache while all hold capacity pages or more: only clean,
  // unpinned pages go, from the cold end, a few probes at most.
  void MakeRoom(std::uint8_t index, std::size_t capacity);
  // A page for offset, a spare when one of the key layout is there, kept out of the cache until Admit.
  TPage& Spare(std::uint8_t index, std::int32_t offset, std::uint8_t keyLength, std::uint8_t descending);
  // Takes the spare made last into the cache, as its most recently used page.
  TPage& Admit(std::uint8_t index);
  // Drops the page at offset, unpinned, without keeping it as a spare.
  void Drop(std::uint8_t index, std::int32_t offset);
  // Puts a copy of a dirty page back into the cache, as its least recently used page, and lists it.
  void Adopt(std::uint8_t index, const TPage& copy);
  // Down to capacity pages, taking from the caches holding more than share; dirty pages leave only when
  // mayWrite, through write (the page and the dirty pages next to it) first. Pinned pages and pages
  // that stay dirty are passed over a few at a time, so trimming costs no more with a larger cache.
  template <typename TWrite>
  void Trim(std::size_t capacity, std::size_t share, bool mayWrite, TWrite&& write);

  std::size_t Count() const {
    assert(count_ == ScannedCount());
    return count_;
  }
  std::size_t CountIn(std::uint8_t index) const { return caches_[index].List.size(); }
  // Forgets every page and the dirty list, keeping the room of the lookups; no page may be pinned.
  void Clear();
  // Forgets every page and gives the memory of the lookups back.
  void Release();

  // --- The dirty list ---------------------------------------------------------------------------
  // A page a change may turn dirty (until the change ends).
  void List(std::uint8_t index, TPage& page) {
    if (page.Listed()) return;
    page.SetListed(true);
    dirtyPages_.emplace_back(index, page.Offset());
  }
  // Drops the entries of clean or gone pages once the list has grown; only between operations, as a
  // page an operation has taken may turn dirty until it ends.
  void ForgetCleanPages() {
    if (dirtyPages_.size() >= dirtyPagesLimit_) DropCleanEntries();
  }
  void UnlistAll();
  // The dirty cached pages by offset, then index.
  std::vector<TPage*> DirtyPages();
  bool HasDirty() const;
  // The end of the highest dirty page, 0 when none is.
  std::int64_t DirtyEnd() const;

 private:
  using TPageList = std::list<std::unique_ptr<TPage>>;
  // Offsets step by the page size: the page number spread by a multiplicative hash.
  struct TOffsetHash {
    std::size_t operator()(std::int32_t offset) const {
      return static_cast<std::size_t>((static_cast<std::uint64_t>(offset / PageSize) * 0x9E3779B97F4A7C15u) >> 32);
    }
  };
  struct TPages {
    TPageList List;  // most recently used first
    TSlotMap<TPageList::iterator, TOffsetHash, 3, 4, 64> ByOffset;
    // Pages evicted lately, for the next misses to read into.
    TPageList Spares;
  };
  // Takes the page out of the cache, kept as a spare when there is room; the page after it.
  TPageList::iterator Evict(TPages& pages, TPageList::iterator page);
  void DropCleanEntries();
  bool AnyDirty() const;             // by looking at every cached page
  std::int64_t ScannedEnd() const;   // DirtyEnd by looking at every cached page
  std::size_t ScannedCount() const;  // Count by adding up every cache

  std::array<TPages, IndexSlotCount> caches_;
  std::size_t count_ = 0;  // in all caches, spares aside
  // Index and offset of every page a change has touched since the last flush (and perhaps of some
  // written or gone since): every dirty cached page is among them.
  std::vector<std::pair<std::uint8_t, std::int32_t>> dirtyPages_;
  std::size_t dirtyPagesLimit_ = 256;
};

template <typename TWrite>
void TPageCache::Trim(std::size_t capacity, std::size_t share, bool mayWrite, TWrite&& write) {
  std::size_t cached = Count();
  if (cached <= capacity) return;
  for (TPages& pages : caches_) {
    auto it = pages.List.end();
    int kept = 0;
    while (cached > capacity && pages.List.size() > share && it != pages.List.begin() && kept < PageEvictionProbes) {
      --it;
      TPage& page = **it;
      if (page.Pins() > 0) {
        ++kept;
        continue;
      }
      if (page.Dirty()) {
        if (!mayWrite) {
          ++kept;
          continue;
        }
        write(page);
        if (page.Dirty()) {
          ++kept;
          continue;
        }
      }
      it = Evict(pages, it);
      --cached;
    }
  }
}

}  // namespace kavrin::engine
