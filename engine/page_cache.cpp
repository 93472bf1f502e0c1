/*
 * Caches index pages separately for each index, each cache with a most-recent-first list, a map
 * from offset to list position and a small pool of spare pages. A miss runs MakeRoom, then Spare
 * to recycle or build a page for the offset, then Admit to put it at the front of the list; count_
 * counts listed pages across all caches. Dirty pages are also noted in a list of (index, offset)
 * pairs that may hold duplicates or stale entries; DropCleanEntries and DirtyPages prune it, and
 * in small caches full scans check it.
 */
#include "engine/page_cache.h"

#include <algorithm>
#include <cassert>

namespace kavrin::engine {

TPage* TPageCache::DirtyPageAt(std::int32_t offset) const {
  for (const TPages& pages : caches_) {
    // The first cache holding the offset decides: if that page is clean, the result is null even
    // if another index holds the same offset.
    if (const TPageList::iterator* found = pages.ByOffset.Find(offset)) {
      TPage* page = (*found)->get();
      return page->Dirty() ? page : nullptr;
    }
  }
  return nullptr;
}

void TPageCache::MakeRoom(std::uint8_t index, std::size_t capacity) {
  // A miss makes room in its own index's cache, so an index that is not used keeps only the pages it had.
  TPages& pages = caches_[index];
  std::size_t cached = Count();
  auto it = pages.List.end();
  // Walks from the back of the list, the oldest end, for at most PageEvictionProbes pages,
  // skipping pinned and dirty ones. With capacity 100 and 100 cached pages, one page is evicted.
  // Skipped pages count as probes, so the cache can stay over capacity.
  for (int probes = 0; cached >= capacity && it != pages.List.begin() && probes < PageEvictionProbes; ++probes) {
    --it;
    TPage& page = **it;
    if (page.Pins() > 0 || page.Dirty()) continue;
    it = Evict(pages, it);
    --cached;
  }
}

TPageCache::TPageList::iterator TPageCache::Evict(TPages& pages, TPageList::iterator page) {
  pages.ByOffset.Erase((*page)->Offset());
  --count_;
  // Up to PageEvictionProbes evicted pages are kept as spares for reuse; beyond that the page is
  // destroyed.
  if (pages.Spares.size() >= static_cast<std::size_t>(PageEvictionProbes)) return pages.List.erase(page);
  // Next is taken before the splice; returning it lets MakeRoom's decrement land on the page
  // before the evicted one.
  const auto next = std::next(page);
  pages.Spares.splice(pages.Spares.begin(), pages.List, page);
  return next;
}

TPage& TPageCache::Spare(std::uint8_t index, std::int32_t offset, std::uint8_t keyLength, std::uint8_t descending) {
  TPages& pages = caches_[index];
  // A spare is reused only when its key length and order match; otherwise a new page is put in
  // front.
  if (pages.Spares.empty() || pages.Spares.front()->KeyLength() != keyLength ||
      pages.Spares.front()->Descending() != descending) {
    pages.Spares.push_front(std::make_unique<TPage>(keyLength, descending));
  }
  TPage& page = *pages.Spares.front();
  page.Recycle(offset);
  return page;
}

TPage& TPageCache::Admit(std::uint8_t index) {
  TPages& pages = caches_[index];
  // Takes the page Spare just prepared, so it must follow Spare for the same index.
  pages.List.splice(pages.List.begin(), pages.Spares, pages.Spares.begin());
  TPage& page = *pages.List.front();
  pages.ByOffset.Insert(page.Offset(), pages.List.begin());
  ++count_;
  return page;
}

void TPageCache::Drop(std::uint8_t index, std::int32_t offset) {
  TPages& pages = caches_[index];
  const TPageList::iterator* found = pages.ByOffset.Find(offset);
  if (!found) return;
  assert((**found)->Pins() == 0);
  // Erasing destroys the page; a pinned page must never reach here.
  pages.List.erase(*found);
  pages.ByOffset.Erase(offset);
  --count_;
}

void TPageCache::Adopt(std::uint8_t index, const TPage& copy) {
  TPages& pages = caches_[index];
  // Placed at the oldest end, so MakeRoom reaches the copy first.
  pages.List.push_back(std::make_unique<TPage>(copy));
  pages.ByOffset.Insert(copy.Offset(), std::prev(pages.List.end()));
  ++count_;
  TPage& page = *pages.List.back();
  // The copy's listed flag is reset before List is called on it.
  page.SetListed(false);
  List(index, page);
}

std::size_t TPageCache::ScannedCount() const {
  std::size_t total = 0;
  // Counted by walking the lists, as a check on count_.
  for (const TPages& pages : caches_) total += pages.List.size();
  return total;
}

void TPageCache::Clear() {
  dirtyPages_.clear();
  for (TPages& pages : caches_) {
    // Clearing with a page still pinned is a usage error.
    for ([[maybe_unused]] const auto& page : pages.List) assert(page->Pins() == 0);
    pages.List.clear();
    pages.ByOffset.Clear();
    pages.Spares.clear();
  }
  count_ = 0;
}

void TPageCache::Release() {
  dirtyPages_.clear();
  for (TPages& pages : caches_) {
    pages.List.clear();
    pages.ByOffset.Release();
    pages.Spares.clear();
  }
  count_ = 0;
}

void TPageCache::DropCleanEntries() {
  std::erase_if(dirtyPages_, [&](const std::pair<std::uint8_t, std::int32_t>& entry) {
    TPage* page = Find(entry.first, entry.second);
    if (!page) return true;
    if (page->Dirty()) return false;
    page->SetListed(false);
    return true;
  });
  // Many pages may stay dirty: the next look waits until the list has doubled.
  dirtyPagesLimit_ = std::max<std::size_t>(2 * dirtyPages_.size(), 256);
}

void TPageCache::UnlistAll() {
  for (const auto& [index, offset] : dirtyPages_) {
    // Pages are unlisted so a later change can list them again.
    if (TPage* page = Find(index, offset)) page->SetListed(false);
  }
  dirtyPages_.clear();
}

std::vector<TPage*> TPageCache::DirtyPages() {
  // By offset, so an in-memory file, which cannot be positioned past its end, is written in order.
  std::sort(dirtyPages_.begin(), dirtyPages_.end(), [](const auto& a, const auto& b) {
    // Sorted by offset, then index, so equal pairs sit together for unique below.
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  dirtyPages_.erase(std::unique(dirtyPages_.begin(), dirtyPages_.end()), dirtyPages_.end());
  std::vector<TPage*> dirty;
  for (const auto& [index, offset] : dirtyPages_) {
    TPage* page = Find(index, offset);
    // Entries whose page is gone or clean are skipped but stay in the list.
    if (page && page->Dirty()) dirty.push_back(page);
  }
  return dirty;
}

bool TPageCache::HasDirty() const {
  for (const auto& [index, offset] : dirtyPages_) {
    const TPage* page = Find(index, offset);
    if (page && page->Dirty()) return true;
  }
  // The full scan checks the list only in caches of at most kScanCheckLimit pages.
  assert(count_ > kScanCheckLimit || !AnyDirty());
  return false;
}

bool TPageCache::AnyDirty() const {
  for (const TPages& pages : caches_) {
    for (const auto& page : pages.List) {
      if (page->Dirty()) return true;
    }
  }
  return false;
}

std::int64_t TPageCache::DirtyEnd() const {
  // Every dirty page is listed, so the list alone bounds what waits to be written.
  std::int64_t end = 0;
  for (const auto& [index, offset] : dirtyPages_) {
    const TPage* page = Find(index, offset);
    // The end of the highest dirty page, offset plus PageSize, or 0 when none is dirty.
    if (page && page->Dirty()) end = std::max<std::int64_t>(end, std::int64_t{offset} + PageSize);
  }
  assert(count_ > kScanCheckLimit || end == ScannedEnd());
  return end;
}

std::int64_t TPageCache::ScannedEnd() const {
  std::int64_t end = 0;
  for (const TPages& pages : caches_) {
    for (const auto& page : pages.List) {
      if (page->Dirty()) end = std::max<std::int64_t>(end, std::int64_t{page->Offset()} + PageSize);
    }
  }
  return end;
}

}  // namespace kavrin::engine
