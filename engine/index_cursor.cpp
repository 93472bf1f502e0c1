// The key cursor of TIndexFile: navigation over the acceptable keys of the current index, ranges,
// ordinal positions from the subtree counts, and the key counting and marking that filters use.
//
// A key is acceptable when, with filters active, its record's bit is set and the record callback
// accepts it; with a range and no filters, when it lies inside the range and the callback accepts it;
// otherwise when the callback accepts it. The bitmap already leaves out what lies outside the range.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/engine_error.h"
#include "engine/index_file.h"

namespace kavrin::engine {

// One operation may walk the leaf chain a few times (forward to the end and back again, to both ends
// and then to a position); more steps than that many walks over every page mean a cycle.
constexpr std::int64_t kWalksPerOperation = 4;

// ---- Places in the leaves ----

TPageRef TIndexFile::SpotPage(const TSpot& spot) {
  // The one gate every spot passes before its page is read: a spot that names a non-leaf page or
  // an entry outside 1..Count goes to Corrupt, so a stale or damaged spot never indexes past a
  // page's keys.
  TPageRef page = GetPage(spot.Page);
  if (!page->IsLeaf() || spot.Entry < 1 || spot.Entry > page->Count()) Corrupt();
  return page;
}

// The key is copied, keyLength_ bytes, so it outlives the page reference dropped on return.
std::vector<std::uint8_t> TIndexFile::SpotKey(const TSpot& spot) {
  TPageRef page = SpotPage(spot);
  const std::uint8_t* key = page->KeyAt(spot.Entry);
  return std::vector<std::uint8_t>(key, key + keyLength_);
}

std::int32_t TIndexFile::SpotRecord(const TSpot& spot) { return SpotPage(spot)->RefAt(spot.Entry); }

int TIndexFile::CompareSpot(const TSpot& spot, const std::uint8_t* key) {
  TPageRef page = SpotPage(spot);
  return CompareKeys(page->KeyAt(spot.Entry), key, descending_, keyLength_);
}

// Inside a page, Entry and Position move together. At a page's last entry it follows NextOffset to
// the next leaf. That leaf must be non-empty and point back to this page through PreviousOffset,
// or the chain is corrupt. It returns false, with the spot unchanged, only when the chain ends
// there.
bool TIndexFile::StepForward(TSpot& spot) {
  TPageRef page = SpotPage(spot);
  if (spot.Entry < page->Count()) {
    ++spot.Entry;
    ++spot.Position;
    return true;
  }
  const std::int32_t next = page->NextOffset();
  if (next == 0) return false;
  // More page steps than the file has pages: the level chain runs in a circle.
  if (++leafSteps_ > kWalksPerOperation * PageCountLimit()) Corrupt();
  TPageRef after = GetPage(next);
  if (!after->IsLeaf() || after->Count() == 0 || after->PreviousOffset() != spot.Page) Corrupt();
  spot.Page = next;
  spot.Entry = 1;
  ++spot.Position;
  return true;
}

// Mirrors StepForward. On crossing to the previous leaf, the spot takes that leaf's last entry,
// Count.
bool TIndexFile::StepBackward(TSpot& spot) {
  TPageRef page = SpotPage(spot);
  if (spot.Entry > 1) {
    --spot.Entry;
    --spot.Position;
    return true;
  }
  const std::int32_t previous = page->PreviousOffset();
  if (previous == 0) return false;
  if (++leafSteps_ > kWalksPerOperation * PageCountLimit()) Corrupt();
  TPageRef before = GetPage(previous);
  if (!before->IsLeaf() || before->Count() == 0 || before->NextOffset() != spot.Page) Corrupt();
  spot.Page = previous;
  spot.Entry = before->Count();
  --spot.Position;
  return true;
}

// Works on a copy of cursor_, so the cursor does not move. It returns nothing under filters or a
// callback, because this walk checks only the range ends, not bits or RecordAccepted. Going
// forward from a crack, the cursor's own key comes first, since the crack stands before it.
// Example: crack before record 7, n = 3: 7 and the next two records.
void TIndexFile::UpcomingRecords(bool forward, std::size_t n, std::vector<std::int32_t>& records) {
  records.clear();
  if (!HasKey() || filtersActive_ || callbackActive_ || (forward ? eof_ : bof_)) return;
  TOperation operation(*this, false);
  TSpot spot = cursor_;
  if (forward && crack_) records.push_back(SpotRecord(spot));
  while (records.size() < n && (forward ? StepForward(spot) : StepBackward(spot))) {
    // The walk stops at the first key past the range in its direction; that key is not taken.
    if (rangeActive_ && (forward ? AboveRangeEnd(spot) : BelowRangeStart(spot))) break;
    records.push_back(SpotRecord(spot));
  }
  operation.Finish();
}

// Gives the record just before the range start, up to n records from the start, and one more. The
// extra record is the key after those n, or the first key past the end where the range runs out
// sooner, so the caller sees the boundary. Example: keys with records 4 | 5 6 7 inside, n = 2: 4,
// 5, 6, 7. With only 5 inside and 8 past the end: 4, 5, 8.
void TIndexFile::RangeStartRecords(std::size_t n, std::vector<std::int32_t>& records) {
  records.clear();
  if (!RangeOnlyBounds() || callbackActive_ || RangeRecordCount() == 0 ||
      header_.Descriptors[currentIndex_].Root == 0) {
    return;
  }
  TOperation operation(*this, false);
  std::int64_t position = 1;
  TSpot spot;
  {
    TPageRef leaf = DescendTo(rangeStart_.data(), TDescent::SeekLow, &position, false, nullptr, nullptr);
    spot = {leaf->Offset(), leaf->Current(), position};
  }
  // SeekLow may land on the key just below the start. That key is the one before the range, so the
  // walk moves one step forward.
  if (BelowRangeStart(spot)) {
    records.push_back(SpotRecord(spot));
    if (!StepForward(spot)) return operation.Finish();
  } else if (TSpot before = spot; StepBackward(before)) {
    records.push_back(SpotRecord(before));
  }
  for (std::size_t taken = 0; taken < n; ++taken) {
    const bool outside = AboveRangeEnd(spot);
    records.push_back(SpotRecord(spot));
    if (outside || !StepForward(spot)) return operation.Finish();
  }
  records.push_back(SpotRecord(spot));
  operation.Finish();
}

// When filteredPosition_ is known (≥ 0), it counts set keys up to and including the cursor's. A
// step forward adds the key arrived at if its bit is set.
bool TIndexFile::CursorForward() {
  if (!StepForward(cursor_)) return false;
  if (filteredPosition_ >= 0 && BitTest(SpotRecord(cursor_))) ++filteredPosition_;
  return true;
}

// Going back removes the key being left, so that key's record is read before the step.
bool TIndexFile::CursorBackward() {
  const std::int32_t leaving = filteredPosition_ >= 0 ? SpotRecord(cursor_) : 0;
  if (!StepBackward(cursor_)) return false;
  if (filteredPosition_ >= 0 && BitTest(leaving)) --filteredPosition_;
  return true;
}

// Strict comparisons: keys equal to a bound lie inside the range.
bool TIndexFile::AboveRangeEnd(const TSpot& spot) { return CompareSpot(spot, rangeEnd_.data()) > 0; }

bool TIndexFile::BelowRangeStart(const TSpot& spot) { return CompareSpot(spot, rangeStart_.data()) < 0; }

bool TIndexFile::Acceptable(const TSpot& spot) {
  const std::int32_t record = SpotRecord(spot);
  if (filtersActive_) return BitTest(record) && RecordAccepted(record);
  if (rangeActive_ && (BelowRangeStart(spot) || AboveRangeEnd(spot))) return false;
  return RecordAccepted(record);
}

// Moves forward until Acceptable. False at the end of the leaves, or once past a bounds-only
// range's end. The cursor is left where it stopped, for the caller to settle the other way or
// clear.
bool TIndexFile::SettleForward() {
  while (!Acceptable(cursor_)) {
    if (!CursorForward()) return false;
    if (RangeOnlyBounds() && AboveRangeEnd(cursor_)) return false;
  }
  return true;
}

bool TIndexFile::SettleBackward() {
  while (!Acceptable(cursor_)) {
    if (!CursorBackward()) return false;
    if (RangeOnlyBounds() && BelowRangeStart(cursor_)) return false;
  }
  return true;
}

// The empty cursor: Position 0, which PositionInRange reads as 0, with both ends flagged.
void TIndexFile::ClearCursor() {
  cursor_ = {};
  filteredPosition_ = -1;
  bof_ = eof_ = true;
  crack_ = false;
}

// Sets the cursor to the leaf's current entry. filteredPosition_ becomes unknown, to be recounted
// by PositionInRange when asked. Positions are returned as int32, so one past that range is
// treated as corruption.
void TIndexFile::PlaceCursor(const TPage& leaf, std::int64_t position) {
  if (position < 1 || position > std::numeric_limits<std::int32_t>::max()) Corrupt();
  cursor_ = {leaf.Offset(), leaf.Current(), position};
  filteredPosition_ = -1;
  crack_ = false;
}

// The root's subtree total, or 0 with no root.
std::int64_t TIndexFile::TotalKeys() {
  TPageRef root = GetRoot();
  return root ? Total(*root) : 0;
}

// ---- The cursor's key and numbers ----

std::vector<std::uint8_t> TIndexFile::CurrentKey() {
  if (!HasKey()) return {};
  TOperation op(*this, false);
  std::vector<std::uint8_t> key = SpotKey(cursor_);
  op.Finish();
  return key;
}

std::int32_t TIndexFile::CurrentRecordNumber() {
  if (!HasKey() || RangeRecordCount() == 0) return 0;
  TOperation op(*this, false);
  const std::int32_t record = SpotRecord(cursor_);
  op.Finish();
  return record;
}

// Filters replace the ordinal range with the bitmap's count. Example: rangeFirst_ 10, rangeLast_
// 14 gives 5. A 0 at either end means no key was found in the range.
std::int32_t TIndexFile::RangeRecordCount() const {
  if (filtersActive_) return filteredCount_;
  if (rangeFirst_ == 0 || rangeLast_ == 0) return 0;
  // Ordinals from a damaged tree may be anything; the count never wraps.
  const std::int64_t count = static_cast<std::int64_t>(rangeLast_) - rangeFirst_ + 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

// The filtered position is counted once and cached until a move resets it to -1. Unfiltered, the
// position is an ordinal difference. Example: cursor at ordinal 12, rangeFirst_ 10 gives 3.
std::int32_t TIndexFile::PositionInRange() {
  if (cursor_.Position == 0) return 0;
  if (filtersActive_) {
    if (!HasKey()) return 0;
    if (filteredPosition_ < 0) {
      TOperation op(*this, false);
      filteredPosition_ = CountFilteredPosition();
      op.Finish();
    }
    return std::clamp(filteredPosition_, 0, filteredCount_);
  }
  // Never a number past the count, whatever the range positions say.
  const std::int64_t inRange = cursor_.Position - rangeFirst_ + 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(inRange, 0, RangeRecordCount()));
}

// Set keys up to and including the cursor's, counted from the nearer end of the index.
std::int32_t TIndexFile::CountFilteredPosition() {
  // Walks from whichever end is nearer, to read fewer leaves. From the start, it counts set keys
  // through the cursor's. From the end, it counts set keys strictly after the cursor and subtracts
  // that from filteredCount_. Example: cursor at 80 of 100, 30 set keys, 4 of them after it: 26.
  const std::int64_t total = TotalKeys();
  TSpot spot;
  std::int64_t position = 1;
  std::int32_t counted = 0;
  if (cursor_.Position <= total / 2) {
    TPageRef leaf = DescendTo(nullptr, TDescent::First, &position, false, nullptr, nullptr);
    if (!leaf) return 0;  // the index emptied under the cursor
    spot = {leaf->Offset(), leaf->Current(), position};
    // The walk fetches each page again through SpotPage, so the descent's reference is not held
    // across it.
    leaf.Release();
    for (;;) {
      if (BitTest(SpotRecord(spot))) ++counted;
      if (spot.Position >= cursor_.Position || !StepForward(spot)) break;
    }
    return counted;
  }
  TPageRef leaf = DescendTo(nullptr, TDescent::Last, &position, false, nullptr, nullptr);
  if (!leaf) return 0;
  spot = {leaf->Offset(), leaf->Current(), position};
  leaf.Release();
  while (spot.Position > cursor_.Position) {
    if (BitTest(SpotRecord(spot))) ++counted;
    if (!StepBackward(spot)) break;
  }
  return filteredCount_ - counted;
}

// ---- Navigation ----

void TIndexFile::FirstKey() {
  // Each public navigation call opens a TOperation and calls the Inside form. FindKeyInside and
  // GotoPosition also call the Inside forms within their own operation.
  TOperation op(*this, false);
  FirstKeyInside();
  op.Finish();
}

void TIndexFile::LastKey() {
  TOperation op(*this, false);
  LastKeyInside();
  op.Finish();
}

// A bounds-only range is entered by a seek to its start. Otherwise the cursor goes to the index's
// first key and settles forward.
void TIndexFile::FirstKeyInside() {
  if (RangeRecordCount() == 0 || header_.Descriptors[currentIndex_].Root == 0) {
    ClearCursor();
    return;
  }
  bof_ = eof_ = false;
  std::int64_t position = 1;
  if (RangeOnlyBounds()) {
    TSpot spot;
    {
      TPageRef leaf = DescendTo(rangeStart_.data(), TDescent::SeekLow, &position, false, nullptr, nullptr);
      spot = {leaf->Offset(), leaf->Current(), position};
    }
    return FirstKeyFrom(spot);
  }
  {
    TPageRef leaf = DescendTo(nullptr, TDescent::First, &position, false, nullptr, nullptr);
    PlaceCursor(*leaf, position);
  }
  // The first key's own bit is the whole count so far. CursorForward adds to it from here as
  // SettleForward steps.
  if (filtersActive_) filteredPosition_ = BitTest(SpotRecord(cursor_)) ? 1 : 0;
  if (!SettleForward()) ClearCursor();
}

void TIndexFile::LastKeyInside() {
  if (RangeRecordCount() == 0 || header_.Descriptors[currentIndex_].Root == 0) {
    ClearCursor();
    return;
  }
  bof_ = eof_ = false;
  std::int64_t position = 1;
  if (RangeOnlyBounds()) {
    TSpot spot;
    {
      TPageRef leaf = DescendTo(rangeEnd_.data(), TDescent::SeekHigh, &position, false, nullptr, nullptr);
      spot = {leaf->Offset(), leaf->Current(), position};
    }
    return LastKeyFrom(spot);
  }
  {
    TPageRef leaf = DescendTo(nullptr, TDescent::Last, &position, false, nullptr, nullptr);
    PlaceCursor(*leaf, position);
  }
  // On the last key, every set key lies at or before the cursor.
  if (filtersActive_) filteredPosition_ = filteredCount_;
  if (!SettleBackward()) ClearCursor();
}

// The same as PlaceCursor, for a spot found earlier, rather than for a leaf's current entry.
void TIndexFile::PlaceCursorAt(const TSpot& spot) {
  if (spot.Position < 1 || spot.Position > std::numeric_limits<std::int32_t>::max()) Corrupt();
  cursor_ = spot;
  filteredPosition_ = -1;
  crack_ = false;
}

// Reached only for bounds-only ranges, so only RecordAccepted is asked, not the bitmap. One step
// forward covers a SeekLow landing just below the start. The cursor must then lie inside the
// range. The loop stops at the first accepted key and clears the cursor if it leaves the range
// first.
void TIndexFile::FirstKeyFrom(const TSpot& spot) {
  PlaceCursorAt(spot);
  if (BelowRangeStart(cursor_) && !CursorForward()) return ClearCursor();
  if (BelowRangeStart(cursor_) || AboveRangeEnd(cursor_)) return ClearCursor();
  while (!RecordAccepted(SpotRecord(cursor_))) {
    if (!CursorForward() || AboveRangeEnd(cursor_)) return ClearCursor();
  }
}

// The mirror of FirstKeyFrom, from a SeekHigh landing toward the range's start.
void TIndexFile::LastKeyFrom(const TSpot& spot) {
  PlaceCursorAt(spot);
  if (AboveRangeEnd(cursor_) && !CursorBackward()) return ClearCursor();
  if (BelowRangeStart(cursor_) || AboveRangeEnd(cursor_)) return ClearCursor();
  while (!RecordAccepted(SpotRecord(cursor_))) {
    if (!CursorBackward() || BelowRangeStart(cursor_)) return ClearCursor();
  }
}

void TIndexFile::MoveBy(std::int32_t n) {
  TOperation op(*this, false);
  MoveByInside(n);
  op.Finish();
}

// Moves n acceptable keys, stepping over keys that are not acceptable. Running off either end
// flags that end and settles back onto the nearest acceptable key. Example: n = 2 from A, with B
// not acceptable, then C and D: B, then C, then D; the cursor stops on D.
void TIndexFile::MoveByInside(std::int32_t n) {
  if (!HasKey() || RangeRecordCount() == 0) return ClearCursor();
  std::int64_t remaining = n;
  if (crack_ && n != 0) {
    crack_ = false;
    // From the crack, the first step forward reaches the key the cursor stands before.
    if (n > 0 && Acceptable(cursor_)) --remaining;
  }
  while (remaining > 0) {
    if (!CursorForward()) {
      eof_ = true;
      bof_ = false;
      if (!SettleBackward()) ClearCursor();
      return;
    }
    bof_ = eof_ = false;
    if (RangeOnlyBounds() && AboveRangeEnd(cursor_)) {
      // Past the range: the cursor stays on the range's last acceptable key, at its end.
      eof_ = true;
      bof_ = false;
      // The cursor steps back from the first key past the end, to settle on the range's last
      // acceptable key.
      CursorBackward();
      if (!SettleBackward()) ClearCursor();
      return;
    }
    if (Acceptable(cursor_)) --remaining;
  }
  while (remaining < 0) {
    if (!CursorBackward()) {
      bof_ = true;
      eof_ = false;
      if (!SettleForward()) ClearCursor();
      return;
    }
    bof_ = eof_ = false;
    if (RangeOnlyBounds() && BelowRangeStart(cursor_)) {
      bof_ = true;
      eof_ = false;
      CursorForward();
      if (!SettleForward()) ClearCursor();
      return;
    }
    if (Acceptable(cursor_)) ++remaining;
  }
}

bool TIndexFile::FindKey(std::span<const std::uint8_t> key, bool nearest, bool keepCrack) {
  RequireKey(key);
  TOperation op(*this, false);
  const bool found = FindKeyInside(key.data(), nearest, keepCrack);
  op.Finish();
  return found;
}

// With no exact match, the cursor stands on the next key as a crack, so the next step forward
// returns that key. If no later key was found, the cursor is at the end (eof_).
bool TIndexFile::SeekKey(std::span<const std::uint8_t> key) {
  RequireKey(key);
  TOperation op(*this, false);
  const bool found = FindKeyInside(key.data(), true, false);
  if (!found && HasKey() && !bof_ && !eof_) BetweenKeys(key.data());
  op.Finish();
  return found;
}

// Not on the key searched for: before the key found after it, or after the last key.
void TIndexFile::BetweenKeys(const std::uint8_t* key) {
  // A side of 0 changes nothing: the cursor already stands on an equal key.
  const int side = CompareSpot(cursor_, key);
  if (side > 0) {
    crack_ = true;
  } else if (side < 0) {
    eof_ = true;
    bof_ = false;
  }
}

// Keys outside a bounds-only range send the cursor to the range's nearer end and report not found.
// Otherwise it descends, counting ordinals. Where no exact, acceptable key is found and nearest is
// off, the saved state comes back, so a failed find leaves the cursor as it was.
bool TIndexFile::FindKeyInside(const std::uint8_t* key, bool nearest, bool keepCrack) {
  if (RangeRecordCount() == 0 || header_.Descriptors[currentIndex_].Root == 0) {
    ClearCursor();
    return false;
  }
  if (RangeOnlyBounds() && CompareKeys(key, rangeStart_.data(), descending_, keyLength_) < 0) {
    FirstKeyInside();
    return false;
  }
  if (RangeOnlyBounds() && CompareKeys(key, rangeEnd_.data(), descending_, keyLength_) > 0) {
    LastKeyInside();
    return false;
  }
  const TSpot saved = cursor_;
  const std::int32_t savedFiltered = filteredPosition_;
  const bool wasBof = bof_;
  const bool wasEof = eof_;
  const bool wasCrack = crack_;
  std::int64_t position = 1;
  bool exact = false;
  {
    TPageRef leaf = DescendTo(key, TDescent::Counting, &position, nearest, &exact, nullptr);
    PlaceCursor(*leaf, position);
  }
  bof_ = eof_ = false;
  // A key that is present but filtered out or refused by the callback counts as not found.
  if (exact && !Acceptable(cursor_)) exact = false;
  if (!exact) {
    if (!nearest) {
      cursor_ = saved;
      filteredPosition_ = savedFiltered;
      bof_ = wasBof;
      eof_ = wasEof;
      crack_ = wasCrack;
      return false;
    }
    bool onKey = true;
    // The descent may stop on the key just below the one sought, so one step forward reaches the
    // first key above it.
    if (CompareSpot(cursor_, key) < 0) onKey = CursorForward();
    if (onKey && RangeOnlyBounds() && AboveRangeEnd(cursor_)) onKey = false;
    if (onKey) onKey = SettleForward();
    if (!onKey) {
      eof_ = true;
      bof_ = false;
      if (!SettleBackward()) ClearCursor();
    }
  }
  if (keepCrack && HasKey()) {
    // A cursor at an end stays there, whatever another process put before the first or after the
    // last key: stepping from the old key would pass over new keys and the old one.
    if (wasBof) {
      // Stepping back from the first key flags bof_ and settles forward again. The cursor ends on
      // the first acceptable key, at the start.
      FirstKeyInside();
      MoveByInside(-1);
    } else if (wasEof) {
      LastKeyInside();
      MoveByInside(1);
    } else if (!exact && !eof_) {
      // The key the cursor stood on is gone: the cursor stands where it was, before the key found,
      // so that the next step returns that key instead of passing over it.
      BetweenKeys(key);
    } else if (exact) {
      // An exact find keeps the crack state the cursor had.
      crack_ = wasCrack;
    }
  }
  return exact;
}

// The lambda lets each case return early while op.Finish still runs. n is checked against the
// positions at the range's first and last keys. Below the first, the cursor rests at the start
// with bof_. Above the last, it rests at the end with eof_.
void TIndexFile::GotoPosition(std::int32_t n) {
  TOperation op(*this, false);
  [&] {
    if (RangeRecordCount() == 0) return ClearCursor();
    FirstKeyInside();
    if (!HasKey()) return;
    if (n < PositionInRange()) {
      bof_ = true;
      eof_ = false;
      return;
    }
    LastKeyInside();
    if (!HasKey()) return;
    if (n > PositionInRange()) {
      eof_ = true;
      bof_ = false;
      return;
    }
    if (filtersActive_) {
      GotoFilteredPosition(n);
    } else {
      // Example: rangeFirst_ 10, n 3 gives ordinal 12.
      DescendToOrdinal(static_cast<std::int64_t>(rangeFirst_) + n - 1);
    }
    bof_ = eof_ = false;
    if (!SettleForward()) {
      eof_ = true;
      bof_ = false;
      if (!SettleBackward()) ClearCursor();
    }
  }();
  op.Finish();
}

// In each inner page, children whose subtree counts lie wholly before target are skipped, their
// counts added to position. Example: target 12, child counts 5, 5, 8: position becomes 6, then 11,
// and the third child is taken. In the leaf, entry 12 − 11 + 1 = 2, at ordinal 12.
void TIndexFile::DescendToOrdinal(std::int64_t target) {
  TPageRef page = GetRoot();
  if (!page) return ClearCursor();
  if (!page->IsRoot()) Corrupt();
  std::int64_t position = 1;
  for (std::size_t depth = 0;; ++depth) {
    if (page->Count() == 0) Corrupt();
    if (page->IsLeaf()) {
      // The clamp keeps damaged counts from choosing an entry outside the leaf.
      const std::int64_t entry = std::clamp<std::int64_t>(target - position + 1, 1, page->Count());
      page->SetCurrent(static_cast<std::uint16_t>(entry));
      PlaceCursor(*page, position + entry - 1);
      return;
    }
    std::uint16_t entry = 1;
    // The last child is taken without a check, so a target past the total ends on the last leaf.
    while (entry < page->Count() && position + page->CountAt(entry) <= target) {
      position += page->CountAt(entry);
      ++entry;
    }
    TPageRef child = FetchChild(*page, entry, depth);
    page = std::move(child);
  }
}

// The n-th key whose bit is set, walked from the nearer end.
void TIndexFile::GotoFilteredPosition(std::int32_t n) {
  std::int64_t position = 1;
  const bool fromFirst = n <= filteredCount_ / 2;
  {
    TPageRef leaf =
        DescendTo(nullptr, fromFirst ? TDescent::First : TDescent::Last, &position, false, nullptr, nullptr);
    PlaceCursor(*leaf, position);
  }
  // Counts from the nearer end. Example: 10 set keys, n 8: from the last key, the third set key is
  // wanted, giving position 10 − 3 + 1 = 8.
  const std::int32_t wanted = fromFirst ? n : filteredCount_ - n + 1;
  std::int32_t counted = BitTest(SpotRecord(cursor_)) ? 1 : 0;
  while (counted < wanted) {
    if (!(fromFirst ? StepForward(cursor_) : StepBackward(cursor_))) break;
    if (BitTest(SpotRecord(cursor_))) ++counted;
  }
  // If the walk runs out first, the position reflects the set keys actually counted.
  filteredPosition_ = fromFirst ? counted : filteredCount_ - counted + 1;
}

bool TIndexFile::NextPage() {
  if (!HasKey()) return false;
  TOperation op(*this, false);
  bool moved = false;
  {
    TPageRef page = SpotPage(cursor_);
    TSpot spot = cursor_;
    // Jumps to the page's last entry, adding the entries skipped to the position. One StepForward
    // then crosses into the next leaf. Example: entry 3 of 10 at ordinal 50 goes to entry 10 at
    // 57, then to ordinal 58. Acceptability and range are not checked.
    spot.Position += page->Count() - spot.Entry;
    spot.Entry = page->Count();
    page.Release();
    if (StepForward(spot)) {
      cursor_ = spot;
      filteredPosition_ = -1;
      crack_ = false;
      moved = true;
    }
  }
  op.Finish();
  return moved;
}

bool TIndexFile::PriorPage() {
  if (!HasKey()) return false;
  TOperation op(*this, false);
  bool moved = false;
  {
    TSpot spot = cursor_;
    // Jumps to the page's first entry. StepBackward then lands on the previous leaf's last entry.
    spot.Position -= spot.Entry - 1;
    spot.Entry = 1;
    if (StepBackward(spot)) {
      cursor_ = spot;
      filteredPosition_ = -1;
      crack_ = false;
      moved = true;
    }
  }
  op.Finish();
  return moved;
}

// ---- Ranges ----

void TIndexFile::SetRangeStart(std::span<const std::uint8_t> key) {
  // The key is cut to keyLength_ and padded with zeros. The range's ordinals change only when
  // ApplyRangeInside recomputes them.
  std::fill(rangeStart_.begin(), rangeStart_.end(), 0);
  std::copy_n(key.begin(), std::min<std::size_t>(key.size(), keyLength_), rangeStart_.begin());
}

void TIndexFile::SetRangeEnd(std::span<const std::uint8_t> key) {
  std::fill(rangeEnd_.begin(), rangeEnd_.end(), 0);
  std::copy_n(key.begin(), std::min<std::size_t>(key.size(), keyLength_), rangeEnd_.begin());
}

// The widest bounds, 0x00 to 0xFF bytes, with ordinals spanning the whole index.
void TIndexFile::ResetRange() {
  std::fill(rangeStart_.begin(), rangeStart_.end(), 0x00);
  std::fill(rangeEnd_.begin(), rangeEnd_.end(), 0xFF);
  rangeActive_ = false;
  TOperation op(*this, false);
  rangeFirst_ = 1;
  rangeLast_ = static_cast<std::int32_t>(TotalKeys());
  op.Finish();
}

// The ordinal of the first key not below low, or 0 if there is none. found receives the raw
// SeekLow landing, which may be the key just below low.
std::int64_t TIndexFile::FirstOrdinalNotBelow(const std::uint8_t* low, TSpot* found) {
  std::int64_t position = 1;
  TSpot spot;
  {
    TPageRef leaf = DescendTo(low, TDescent::SeekLow, &position, false, nullptr, nullptr);
    if (!leaf) return 0;
    spot = {leaf->Offset(), leaf->Current(), position};
  }
  if (found) *found = spot;
  if (CompareSpot(spot, low) < 0 && (!StepForward(spot) || CompareSpot(spot, low) < 0)) return 0;
  return spot.Position;
}

// The ordinal of the last key not above high, or 0 if there is none. found receives the raw
// SeekHigh landing.
std::int64_t TIndexFile::LastOrdinalNotAbove(const std::uint8_t* high, TSpot* found) {
  std::int64_t position = 1;
  TSpot spot;
  {
    TPageRef leaf = DescendTo(high, TDescent::SeekHigh, &position, false, nullptr, nullptr);
    if (!leaf) return 0;
    spot = {leaf->Offset(), leaf->Current(), position};
  }
  if (found) *found = spot;
  if (CompareSpot(spot, high) > 0 && (!StepBackward(spot) || CompareSpot(spot, high) > 0)) return 0;
  return spot.Position;
}

void TIndexFile::ApplyRange() {
  TOperation op(*this, false);
  ApplyRangeInside(nullptr, nullptr);
  op.Finish();
}

// A start above its end makes both ordinals 0, so RangeRecordCount reads 0 and navigation clears
// the cursor.
void TIndexFile::ApplyRangeInside(TSpot* low, TSpot* high) {
  if (!rangeActive_) {
    rangeFirst_ = 1;
    rangeLast_ = static_cast<std::int32_t>(TotalKeys());
  } else if (CompareKeys(rangeStart_.data(), rangeEnd_.data(), descending_, keyLength_) > 0) {
    rangeFirst_ = rangeLast_ = 0;
  } else {
    rangeFirst_ = static_cast<std::int32_t>(FirstOrdinalNotBelow(rangeStart_.data(), low));
    rangeLast_ = static_cast<std::int32_t>(LastOrdinalNotAbove(rangeEnd_.data(), high));
  }
}

bool TIndexFile::ApplyRangeAndFind(std::span<const std::uint8_t> key) {
  RequireKey(key);
  TOperation op(*this, false);
  TSpot low;
  TSpot high;
  ApplyRangeInside(&low, &high);
  bool found = false;
  // As FindKeyInside goes to the range's ends, from the places just found: the tree is as they saw it.
  const bool usable = RangeOnlyBounds() && RangeRecordCount() != 0 && header_.Descriptors[currentIndex_].Root != 0;
  // A Page of 0 means no spot was found, and the case falls through to FindKeyInside.
  if (usable && low.Page != 0 && CompareKeys(key.data(), rangeStart_.data(), descending_, keyLength_) < 0) {
    bof_ = eof_ = false;
    FirstKeyFrom(low);
  } else if (usable && high.Page != 0 && CompareKeys(key.data(), rangeEnd_.data(), descending_, keyLength_) > 0) {
    bof_ = eof_ = false;
    LastKeyFrom(high);
  } else {
    found = FindKeyInside(key.data(), true, true);
  }
  op.Finish();
  return found;
}

// Counts tree keys between low and high, inclusive. Filters, the callback and the current range
// are not considered. Example: first ordinal 10, last 14 gives 5.
std::int32_t TIndexFile::RangeCount(std::span<const std::uint8_t> low, std::span<const std::uint8_t> high) {
  RequireKey(low);
  RequireKey(high);
  if (CompareKeys(low.data(), high.data(), descending_, keyLength_) > 0) return 0;
  TOperation op(*this, false);
  const std::int64_t first = FirstOrdinalNotBelow(low.data());
  const std::int64_t last = first == 0 ? 0 : LastOrdinalNotAbove(high.data());
  op.Finish();
  if (first == 0 || last == 0) return 0;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, last - first + 1));
}

void TIndexFile::MarkKeyRange(std::span<const std::uint8_t> low, std::span<const std::uint8_t> high,
                              TRecordBitmap& bitmap) {
  RequireKey(low);
  RequireKey(high);
  // The bitmap is cleared first, so an empty or reversed range leaves no bits set.
  bitmap.FillZeros();
  if (CompareKeys(low.data(), high.data(), descending_, keyLength_) > 0) return;
  TOperation op(*this, false);
  [&] {
    std::int64_t position = 1;
    TSpot spot;
    {
      TPageRef leaf = DescendTo(low.data(), TDescent::SeekLow, &position, false, nullptr, nullptr);
      if (!leaf) return;
      spot = {leaf->Offset(), leaf->Current(), position};
    }
    // As in FirstOrdinalNotBelow, a landing below low moves one key forward, and the walk ends if
    // that key is still below low.
    if (CompareSpot(spot, low.data()) < 0 && (!StepForward(spot) || CompareSpot(spot, low.data()) < 0)) return;
    for (;;) {
      TPageRef page = SpotPage(spot);
      // MarkRunToHigh works from the page's current entry. A false return ends the walk; otherwise
      // the walk carries on from this page's last entry into the next leaf.
      page->SetCurrent(spot.Entry);
      if (!page->MarkRunToHigh(high.data(), bitmap)) return;
      spot.Entry = page->Count();
      page.Release();
      if (!StepForward(spot)) return;
    }
  }();
  op.Finish();
}

}  // namespace kavrin::engine
