// The batch reads: many records in one read section, so that a screen or a stretch of a scan costs one
// lock at most on a shared table, and the records returned are those of one moment.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/data_file.h"
#include "engine/data_file_sections.h"
#include "engine/index_file.h"

namespace kavrin::engine {
namespace {

// The index cursor's move of one Next (forward) or Prior.
void Step(TIndexFile& index, bool forward) {
  if (forward) {
    if (index.Bof()) {
      index.FirstKey();
    } else {
      index.MoveBy(1);
    }
  } else if (index.Eof()) {
    index.LastKey();
  } else {
    index.MoveBy(-1);
  }
}

bool AtEnd(const TIndexFile& index, bool forward) { return forward ? index.Eof() : index.Bof(); }

// Marks the data file's header checked for the rest of a batch once its first step checked it, and puts
// the mark back at the end. Under the section's lock no other cursor changes that header (every change
// holds the index writer lock), so the first check serves every step after it.
class TFlagFor {
 public:
  explicit TFlagFor(bool& flag) : flag_(flag), saved_(flag) {}
  ~TFlagFor() { flag_ = saved_; }
  TFlagFor(const TFlagFor&) = delete;
  TFlagFor& operator=(const TFlagFor&) = delete;
  void Set() { flag_ = true; }

 private:
  bool& flag_;
  bool saved_;
};

// A start whose record went meanwhile leaves the cursor in its crack: the batch reads from its place.
void GoToStart(TIndexFile& index, const TBatchPlaces& places) {
  if (places.StartAt) index.SeekKey(std::span<const std::uint8_t>(places.StartAt, index.KeyLength()));
}

}  // namespace

void TDataFile::CopyBatchRecord(std::uint8_t* buffer, std::int32_t at, const TBatchPlaces& places) {
  const auto i = static_cast<std::size_t>(at);
  CopyCurrent(buffer ? buffer + i * header_.RecordSize : nullptr);
  if (places.RecordNumbers) places.RecordNumbers[i] = indexFile_->PositionInRange();
  if (places.Bookmarks) {
    const std::size_t length = indexFile_->KeyLength();
    std::uint8_t* bookmark = places.Bookmarks + i * length;
    std::memset(bookmark, 0, length);
    if (currentRecord_) {
      BuildKey(indexFile_->CurrentIndex(), currentRecord_->Buffer(), currentRecord_->Buffer(), bookmark);
    }
  }
}

void TDataFile::CopyRecords(std::span<const TRecordCopy> copies) {
  const auto size = static_cast<std::size_t>(header_.RecordSize);
  batchPieces_.clear();
  batchPieceRecords_.clear();
  for (const TRecordCopy& copy : copies) {
    if (copy.Number == 0) continue;
    if (copy.Number < 0 || copy.Number >= header_.NextRecordNumber) Raise(ec::RecordBuffersCorrupt);
    // A cached record may be newer than the file's (an exclusive cursor's change not yet written).
    if (const TRecord* record = recordCache_.Find(copy.Number)) {
      std::memcpy(copy.To, record->Buffer(), size);
      continue;
    }
    batchPieces_.push_back({RecordPosition(copy.Number), copy.To, static_cast<platform::DWORD>(size)});
    batchPieceRecords_.push_back(copy.Number);
  }
  if (batchPieces_.empty()) return;
  if (header_.RecordSize >= RecordPrefixSize && ReadMappedUnits(batchPieces_)) return;
  for (std::size_t i = 0; i < batchPieces_.size(); ++i) {
    const TRecord* record = CacheRecord(batchPieceRecords_[i]);
    std::memcpy(batchPieces_[i].Buffer, record->Buffer(), size);
  }
}

void TDataFile::KeepBatchCurrent(std::int32_t recordNumber, const std::uint8_t* image) {
  if (recordNumber == 0 || header_.RecordSize < RecordPrefixSize || recordCache_.Find(recordNumber)) return;
  TRecord* record = PlaceRecord(recordNumber, true);
  std::memcpy(record->Buffer(), image, static_cast<std::size_t>(header_.RecordSize));
}

std::int32_t TDataFile::ReadBatch(bool forward, bool fromEnd, std::uint8_t* buffer, std::int32_t count,
                                  const TBatchPlaces& places) {
  TCursorGuard guard(*this);
  // A batch of none still goes to its end.
  if (count <= 0 && !fromEnd) return 0;
  const auto size = static_cast<std::size_t>(header_.RecordSize);
  return TReadSection::Run(*this, [&](TReadSection& section) {
    TFlagFor checked(headerChecked_);
    if (fromEnd) {
      if (forward) {
        indexFile_->FirstKey();
        indexFile_->MoveBy(-1);
      } else {
        indexFile_->LastKey();
        indexFile_->MoveBy(1);
      }
      section.Finish();
      checked.Set();
    } else {
      GoToStart(*indexFile_, places);
    }
    // The steps first, then the records together: each is copied once, from the map straight into the
    // caller's buffer (or a buffer of the batch's own, for bookmarks and for a read error as before),
    // and only the cursor's record is cached.
    std::uint8_t* images = buffer;
    if (!images && count > 0) {
      batchImages_.resize(size * static_cast<std::size_t>(count));
      images = batchImages_.data();
    }
    batchCopies_.clear();
    std::int32_t done = 0;
    bool endReached = false;
    while (done < count) {
      Step(*indexFile_, forward);
      section.FinishStep();
      checked.Set();
      if (AtEnd(*indexFile_, forward)) {
        endReached = true;
        break;
      }
      if (places.RecordNumbers) places.RecordNumbers[done] = indexFile_->PositionInRange();
      batchCopies_.push_back({indexFile_->CurrentRecordNumber(), images + static_cast<std::size_t>(done) * size});
      ++done;
    }
    CopyRecords(batchCopies_);
    for (const TRecordCopy& copy : batchCopies_) recordsFetched_ += copy.Number != 0 ? 1 : 0;
    // The step to the end asks for the cursor's record too; the last record read is asked for below.
    if (!endReached && done > 0 && batchCopies_.back().Number != 0) --recordsFetched_;
    if (places.Bookmarks) {
      const std::size_t length = indexFile_->KeyLength();
      for (std::int32_t i = 0; i < done; ++i) {
        const TRecordCopy& copy = batchCopies_[static_cast<std::size_t>(i)];
        std::uint8_t* bookmark = places.Bookmarks + static_cast<std::size_t>(i) * length;
        std::memset(bookmark, 0, length);
        if (copy.Number != 0) BuildKey(indexFile_->CurrentIndex(), copy.To, copy.To, bookmark);
      }
    }
    if (done > 0 && indexFile_->CurrentRecordNumber() == batchCopies_.back().Number) {
      KeepBatchCurrent(batchCopies_.back().Number, batchCopies_.back().To);
    }
    if (count > 0) section.Finish();
    return done;
  });
}

std::int32_t TDataFile::NextRecords(std::uint8_t* buffer, std::int32_t count, const TBatchPlaces& places) {
  return ReadBatch(true, false, buffer, count, places);
}

std::int32_t TDataFile::PriorRecords(std::uint8_t* buffer, std::int32_t count, const TBatchPlaces& places) {
  return ReadBatch(false, false, buffer, count, places);
}

std::int32_t TDataFile::FirstRecords(std::uint8_t* buffer, std::int32_t count, const TBatchPlaces& places) {
  return ReadBatch(true, true, buffer, count, places);
}

std::int32_t TDataFile::LastRecords(std::uint8_t* buffer, std::int32_t count, const TBatchPlaces& places) {
  return ReadBatch(false, true, buffer, count, places);
}

std::int32_t TDataFile::RecordsAround(std::uint8_t* buffer, std::int32_t count, std::int32_t before, bool exact,
                                      const TBatchPlaces& places, TWindowRead& read) {
  TCursorGuard guard(*this);
  read = {};
  if (count <= 0) return 0;
  before = std::clamp(before, 0, count - 1);
  const auto size = static_cast<std::size_t>(header_.RecordSize);
  const std::size_t keyLength = indexFile_->KeyLength();
  // The records are read in the order the steps find them and put in index order at the end.
  std::vector<std::int32_t> order;
  order.reserve(static_cast<std::size_t>(count));
  const std::int32_t done = TReadSection::Run(*this, [&](TReadSection& section) {
    order.clear();
    read = {};
    std::int32_t total = 0;
    std::int32_t earlier = 0;  // records read before the anchor
    const auto take = [&](bool prepend) {
      CopyBatchRecord(buffer, total, places);
      if (prepend) {
        order.insert(order.begin(), total);
        ++earlier;
      } else {
        order.push_back(total);
      }
      ++total;
    };
    TFlagFor checked(headerChecked_);
    section.Finish();
    checked.Set();
    bool found = !indexFile_->Bof() && !indexFile_->Eof();
    // The record in the crack is read as the anchor: the steps after it go past it.
    if (found) indexFile_->LeaveCrack();
    if (!found && !exact) {
      for (const bool forward : {true, false}) {
        Step(*indexFile_, forward);
        section.Finish();
        if (!AtEnd(*indexFile_, forward)) {
          found = true;
          break;
        }
      }
    }
    if (!found) return 0;
    take(false);
    // Before the anchor, then back to it.
    while (earlier < before) {
      Step(*indexFile_, false);
      section.Finish();
      if (indexFile_->Bof()) break;
      take(true);
    }
    const bool startReached = earlier < before;
    for (std::int32_t i = startReached ? -1 : 0; i < earlier; ++i) Step(*indexFile_, true);
    section.Finish();
    bool endReached = false;
    while (total < count) {
      Step(*indexFile_, true);
      section.Finish();
      if (indexFile_->Eof()) {
        endReached = true;
        break;
      }
      take(false);
    }
    read.CursorAt = endReached ? -1 : total - 1;
    if (total < count && !startReached) {
      // From after the last record back over the window to the records before it.
      for (std::int32_t i = 0; i < total; ++i) Step(*indexFile_, false);
      section.Finish();
      while (total < count) {
        Step(*indexFile_, false);
        section.Finish();
        if (indexFile_->Bof()) break;
        take(true);
      }
      read.CursorAt = indexFile_->Bof() ? -1 : 0;
    }
    read.Anchor = earlier;
    return total;
  });
  if (done == 0) return 0;
  // order[k] is the slot the k-th record in index order was read into.
  std::vector<std::uint8_t> images(buffer ? size * static_cast<std::size_t>(done) : 0);
  std::vector<std::int32_t> numbers(places.RecordNumbers ? static_cast<std::size_t>(done) : 0);
  std::vector<std::uint8_t> bookmarks(places.Bookmarks ? keyLength * static_cast<std::size_t>(done) : 0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto from = static_cast<std::size_t>(order[k]);
    if (buffer) std::memcpy(images.data() + k * size, buffer + from * size, size);
    if (places.RecordNumbers) numbers[k] = places.RecordNumbers[from];
    if (places.Bookmarks) std::memcpy(bookmarks.data() + k * keyLength, places.Bookmarks + from * keyLength, keyLength);
  }
  if (buffer) std::memcpy(buffer, images.data(), images.size());
  if (places.RecordNumbers) std::memcpy(places.RecordNumbers, numbers.data(), numbers.size() * sizeof(std::int32_t));
  if (places.Bookmarks) std::memcpy(places.Bookmarks, bookmarks.data(), bookmarks.size());
  return done;
}

}  // namespace kavrin::engine
