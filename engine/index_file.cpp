/*
 * Keeps a B-tree index file in which a header holds one descriptor per index, and pages are read
 * through a shared per-index page cache. Opening maps the file, reads the header under a read
 * section and puts the cursor on the primary index. Each change runs inside a write section and an
 * operation whose change log records pages before they change, so a failure can be undone with
 * Undo or dropped with DiscardChanges. Dirty pages go out in runs of adjacent offsets, either when
 * the cache is trimmed or when FlushPages runs. Filters and a record callback then decide which
 * records the cursor accepts.
 */
#include "engine/index_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>

#include "engine/blob_file.h"
#include "engine/byte_order.h"
#include "engine/cache_budget.h"
#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/index_owner.h"
#include "engine/memory_files.h"
#include "engine/primitives.h"
#include "engine/table_files.h"
#include "platform/ticks.h"
#include "runtime/code_pages.h"

namespace kavrin::engine {
namespace {

// Uppercases a copy in place with the code-page routine, so index names compare without regard to
// case.
std::string UpperName(std::string_view name) {
  std::string upper(name);
  runtime::AnsiUpperBytes(reinterpret_cast<std::uint8_t*>(upper.data()), upper.size());
  return upper;
}

}  // namespace

// The range bounds are PageEntryArea bytes long; the start is all zeros and the end all 0xFF, so a
// new cursor spans every possible key.
TIndexFile::TIndexFile(TIndexOwner& owner)
    : owner_(owner), cacheBudget_(TableCacheBudget()), rangeStart_(PageEntryArea, 0), rangeEnd_(PageEntryArea, 0xFF) {}

TIndexFile::~TIndexFile() {
  // The qualified call runs this class's close, and only for a file that is still open.
  if (Opened()) {
    try {
      TIndexFile::CloseFile();
    } catch (...) {
      // A destructor must not throw; closing releases the descriptor whatever happens.
    }
  }
}

void TIndexFile::Corrupt() const { RaiseEngineError(ec::PageBuffersCorrupt, FileName()); }

void TIndexFile::RequireKey(std::span<const std::uint8_t> key) const {
  // Only a key shorter than the current index's key length is refused; a longer one is accepted.
  if (key.size() < keyLength_) RaiseEngineError(ec::InvalidKeySize, currentName_);
}

void TIndexFile::RequireExclusive() const {
  if (!Exclusive()) RaiseEngineError(ec::MustBeExclusive, FileName());
}

// ---- Lifecycle ----

std::string TIndexFile::FixFileName(std::string_view name) const { return TableFileName(name, TTableFile::Index); }

// Returns the cursor, range, filters, callback and statistics to the closed state; the range
// bounds go back to all 0x00 and all 0xFF.
void TIndexFile::ResetCursorState() {
  cursor_ = {};
  filteredPosition_ = -1;
  bof_ = eof_ = true;
  crack_ = false;
  rangeFirst_ = rangeLast_ = 0;
  std::fill(rangeStart_.begin(), rangeStart_.end(), 0x00);
  std::fill(rangeEnd_.begin(), rangeEnd_.end(), 0xFF);
  rangeActive_ = false;
  filtersActive_ = false;
  bitmap_.reset();
  filteredCount_ = 0;
  callback_ = nullptr;
  callbackActive_ = false;
  callbackData_ = 0;
  statistics_ = {};
}

void TIndexFile::OpenFile() {
  // A second open is a no-op, so the cache budget and header are not read again.
  if (Opened()) return;
  cacheBudget_ = TableCacheBudget();
  TFileHandler::OpenFile();
  MapForReading();
  try {
    headerCurrent_ = false;
    {
      // The header is read and the cursor set up while the read section holds a reader's lock
      // byte; its destructor releases it.
      TIndexReadSection section(*this);
      ReadHeader();
      // Only an exclusive or read-only file can trust its header for good; memory files are shared by
      // every handle of the process.
      headerCurrent_ = Exclusive() || ReadOnlyOnDisk();
      ResetCursorState();
      LoadIndex(0);
      rangeFirst_ = 1;
      // The range covers every record the header counts, from 1 up to RecordCount.
      rangeLast_ = header_.RecordCount;
      cursor_.Position = 1;
      bof_ = eof_ = false;
      if (!owner_.Repairing()) FirstKey();
    }
  } catch (...) {
    // Any failure after the handler opened the file closes it again before the exception goes on,
    // so no half-open file remains.
    TIndexFile::CloseFile();
    throw;
  }
}

void TIndexFile::CloseFile() {
  pageCache_.Release();
  ResetCursorState();
  headerCurrent_ = false;
  TFileHandler::CloseFile();
}

void TIndexFile::NewFile() {
  TFileHandler::NewFile();
  try {
    // Starts from a default header and names the deleted-record slot. headerCurrent_ is true
    // because this header is the only copy.
    header_ = TIndexFileHeader{};
    header_.Descriptors[DeletedIndexSlot].Name = DeletedIndexName;
    header_.Descriptors[DeletedIndexSlot].KeyLength = DeletedKeyLength;
    headerCurrent_ = true;
    ResetCursorState();
    LoadIndex(0);
    // Recount selects the primary index and stores its key total as RecordCount before the header
    // is first written.
    Recount();
    WriteHeader();
  } catch (...) {
    TIndexFile::CloseFile();
    throw;
  }
}

void TIndexFile::EmptyFile() {
  // The cache is emptied first, so no page from the old trees can be written over the new, empty
  // file.
  ClearPageCache();
  Seek(IndexHeaderSize, 0);
  WriteBuffer(nullptr, 0);
  header_.Version = IndexFileVersion;
  // Pages are allocated again from just past the header. The descriptors keep their definitions,
  // but every root and free chain up to HighestSecondary is cleared.
  header_.EndOfFile = IndexHeaderSize;
  header_.RecordCount = 0;
  for (int slot = 0; slot <= header_.HighestSecondary; ++slot) {
    header_.Descriptors[slot].Root = 0;
    header_.Descriptors[slot].FreeChain = 0;
  }
  TIndexDescriptor& deleted = header_.Descriptors[DeletedIndexSlot];
  deleted.Root = 0;
  deleted.FreeChain = 0;
  deleted.Name = DeletedIndexName;
  deleted.KeyLength = DeletedKeyLength;
  LoadIndex(currentIndex_);
  rangeFirst_ = rangeLast_ = 0;
  cursor_ = {};
  filteredPosition_ = -1;
  filteredCount_ = 0;
  bof_ = eof_ = true;
  crack_ = false;
}

// ---- Header ----

void TIndexFile::ReadHeaderFromFile() {
  // The header is validated before it replaces header_, so a bad header on disk leaves the one in
  // memory untouched.
  std::uint8_t image[IndexHeaderSize];
  Seek(0, 0);
  ReadBuffer(image, IndexHeaderSize);
  TIndexFileHeader header =
      DecodeIndexFileHeader(std::span<const std::uint8_t, IndexHeaderSize>(image, IndexHeaderSize));
  ValidateIndexFileHeader(header, FileName());
  header_ = std::move(header);
  headerOnFile_.resize(IndexHeaderSize);
  // Keeps the encoded form of what was read, so HeaderChanged compares two encodings rather than
  // raw disk bytes.
  EncodeIndexFileHeader(header_, std::span<std::uint8_t, IndexHeaderSize>(headerOnFile_.data(), IndexHeaderSize));
}

bool TIndexFile::HeaderChanged() const {
  // With no recorded image, for example before any read or write, the header counts as changed.
  if (headerOnFile_.size() != IndexHeaderSize) return true;
  std::uint8_t image[IndexHeaderSize];
  EncodeIndexFileHeader(header_, std::span<std::uint8_t, IndexHeaderSize>(image, IndexHeaderSize));
  return std::memcmp(image, headerOnFile_.data(), IndexHeaderSize) != 0;
}

void TIndexFile::ReadHeader() {
  // Skips the disk read while the cached header is known to be current, that is for exclusive or
  // read-only files between locks.
  if (headerCurrent_) return;
  ReadHeaderFromFile();
}

void TIndexFile::WriteHeader() {
  // The counter goes up through unsigned arithmetic, so it wraps from the largest int32 to the
  // smallest rather than overflowing a signed value.
  header_.ChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCounter) + 1u);
  std::uint8_t image[IndexHeaderSize];
  EncodeIndexFileHeader(header_, std::span<std::uint8_t, IndexHeaderSize>(image, IndexHeaderSize));
  Seek(0, 0);
  WriteBuffer(image, IndexHeaderSize);
  // Records what is now on disk, so HeaderChanged reports false until header_ is changed again.
  headerOnFile_.assign(image, image + IndexHeaderSize);
}

void TIndexFile::CheckHeaderChanged() {
  // Reads only the first four bytes and compares them with the cached ChangeCounter. When they
  // differ, the header is reread, all cached pages are dropped as stale, the descriptor is
  // reloaded and the owner is asked to resync its position.
  if (headerCurrent_) return;
  std::uint8_t counter[4];
  Seek(0, 0);
  ReadBuffer(counter, 4);
  if (LoadI32(counter) == header_.ChangeCounter) return;
  ReadHeader();
  ClearPageCache();
  LoadIndex(currentIndex_);
  owner_.SyncIndexPosition();
}

bool TIndexFile::ChangeCounterCurrent() {
  std::uint8_t counter[4];
  Seek(0, 0);
  ReadBuffer(counter, 4);
  // The same four-byte test as CheckHeaderChanged, but it reloads nothing and leaves the caller to
  // act.
  return LoadI32(counter) == header_.ChangeCounter;
}

void TIndexFile::DiscardChanges() {
  // Dirty pages are dropped unwritten; the header and current descriptor then come back from disk.
  ClearPageCache();
  ReadHeaderFromFile();
  LoadIndex(currentIndex_);
}

std::int32_t TIndexFile::Recount() {
  // This leaves the primary index selected.
  SelectIndex(0);
  header_.RecordCount = static_cast<std::int32_t>(TotalKeys());
  return header_.RecordCount;
}

// ---- Locks ----

void TIndexFile::AcquireWithRetry(const std::function<bool()>& attempt) {
  // Tries at least once. With Attempts of 3 the attempt runs up to three times, sleeping after the
  // first and second failures and raising after the third.
  const std::uint32_t attempts = std::max<std::uint32_t>(lockRetry_.Attempts, 1);
  for (std::uint32_t tried = 1;; ++tried) {
    if (attempt()) return;
    if (tried >= attempts) RaiseEngineError(ec::GeneralLockFailure, FileName());
    // Index waits sleep without letting the user interface run: the table is mid-operation.
    platform::Sleep(lockRetry_.PauseMilliseconds);
  }
}

void TIndexFile::WriteLock() {
  AcquireWithRetry([this] { return LockRange(WriterLockOffset, WriterLockLength, true); });
}

void TIndexFile::WriteUnlock() {
  // The unlock result is checked only after the header is marked stale, so a failed unlock still
  // forces a reread later. TrimCaches runs only when the unlock succeeded.
  const bool unlocked = LockRange(WriterLockOffset, WriterLockLength, false);
  // On a shared, writable file another process may change the header once the lock is gone.
  if (!Exclusive() && !ReadOnlyOnDisk()) headerCurrent_ = false;
  if (!unlocked) RaiseEngineError(ec::CannotUnlock, FileName());
  TrimCaches();
}

void TIndexFile::ReadLock() {
  AcquireWithRetry([this] {
    // A fresh byte for every try, always inside the writer's range.
    const auto r = static_cast<std::uint16_t>(EngineRandom(65535) + 1);
    if (!LockRange(ReaderLockBase - r, 1, true)) return false;
    // Stored so that ReadUnlock releases the same byte that was locked.
    readerLockNumber_ = r;
    return true;
  });
}

void TIndexFile::ReadUnlock() {
  const bool unlocked = LockRange(ReaderLockBase - readerLockNumber_, 1, false);
  if (!Exclusive() && !ReadOnlyOnDisk()) headerCurrent_ = false;
  if (!unlocked) RaiseEngineError(ec::CannotUnlock, FileName());
}

TIndexReadSection::~TIndexReadSection() {
  try {
    file_.ReadUnlock();
  } catch (...) {
    // The error context holds 10242; a destructor cannot raise it.
  }
}

// Counts the exceptions in flight now, so the destructor can tell whether it runs because of a new
// exception.
TIndexWriteSection::TIndexWriteSection(TIndexFile& file) : file_(file), exceptions_(std::uncaught_exceptions()) {
  file_.WriteLock();
}

TIndexWriteSection::~TIndexWriteSection() {
  try {
    // On a shared file the section's changes exist only in the cache: drop them with the header that
    // describes them. A private file's failed operation has already been undone by itself.
    if (std::uncaught_exceptions() > exceptions_ && !file_.PrivateFile()) file_.DiscardChanges();
  } catch (...) {
  }
  // A separate try makes sure the writer's lock is released even when discarding throws.
  try {
    file_.WriteUnlock();
  } catch (...) {
  }
}

// ---- Page caches ----

void TIndexFile::Note(TPage& page, bool made) {
  // Each page is logged at most once per operation serial, and not at all while no change log is
  // active.
  if (!changeLog_ || page.NotedIn() == changeLog_->Serial) return;
  // A clean page holds what the file holds: Undo drops it from the cache and the next use reads it
  // again, so only pages dirty before the operation need a copy. A page evicted clean and read
  // again is noted twice, both times clean.
  TChangeLog& log = *changeLog_;
  // The vector grows only when every entry is in use; entries left from earlier operations are
  // reused along with their copy buffers.
  if (log.Used == log.Pages.size()) log.Pages.emplace_back();
  TChangeLog::TPageCopy& entry = log.Pages[log.Used];
  entry.Index = currentIndex_;
  entry.Offset = page.Offset();
  // A page made by this operation or clean until now needs no copy, because Undo drops it and the
  // next read brings back the file's bytes.
  entry.Copied = !made && page.Dirty();
  // A copy left by an earlier operation takes the page's bytes into the buffer it has. The entry
  // counts only once its copy is made, so a copy that fails leaves no stale page for Undo.
  if (entry.Copied) entry.Copy = page;
  ++log.Used;
  page.SetNotedIn(changeLog_->Serial);
  pageCache_.List(currentIndex_, page);
}

void TIndexFile::RecycleLog(TChangeLog& log) {
  // After an operation the first 64 entries are kept for reuse and any beyond are freed, so one
  // large operation does not hold memory for good.
  constexpr std::size_t kSpares = 64;
  if (log.Pages.size() > kSpares) log.Pages.resize(kSpares);
  log.Used = 0;
}

void TIndexFile::Undo(TChangeLog& log) {
  // Restoring the header also rolls back EndOfFile, roots and free chains, which makes pages
  // appended by the operation unreachable again.
  header_ = log.Header;
  // Walks the entries from newest to oldest. An uncopied page is dropped, a cached copied page
  // gets its bytes back, and a copied page evicted since then is put back from its copy when the
  // copy is dirty.
  for (std::size_t n = log.Used; n-- > 0;) {
    const TChangeLog::TPageCopy& entry = log.Pages[n];
    if (!entry.Copied) {
      pageCache_.Drop(entry.Index, entry.Offset);
    } else if (TPage* page = pageCache_.Find(entry.Index, entry.Offset)) {
      page->RestoreFrom(entry.Copy);
    } else if (entry.Copy.Dirty()) {
      pageCache_.Adopt(entry.Index, entry.Copy);
    }
  }
}

std::size_t TIndexFile::PageCacheCapacity() const {
  // The primary index, the secondaries and the record-state index share the pages.
  const std::size_t indexes = static_cast<std::size_t>(header_.HighestSecondary) + 2;
  return PageCacheCapacityFor(cacheBudget_, indexes, BlockCacheBytes) * indexes;
}

std::size_t TIndexFile::CachedPages() const { return pageCache_.Count(); }

TIndexFile::TTreePath TIndexFile::TakePath() {
  // Hands out the spare vector's storage and gets it back in GivePath, so tree walks can reuse one
  // allocation.
  TTreePath path = std::move(sparePath_);
  path.clear();
  return path;
}

void TIndexFile::GivePath(TTreePath& path) {
  path.clear();
  sparePath_ = std::move(path);
}

void TIndexFile::WritePage(TPage& page) {
  page.Write(*this);
  // Counted only when the write left the page clean.
  if (!page.Dirty()) ++statistics_.PagesWritten;
}

void TIndexFile::WriteRun(std::span<TPage* const> run) {
  runImage_.resize(run.size() * static_cast<std::size_t>(PageSize));
  for (std::size_t i = 0; i < run.size(); ++i) {
    // Each page is encoded at i times PageSize in one buffer, so the run must cover consecutive
    // offsets starting at the first page.
    run[i]->Encode(std::span<std::uint8_t, PageSize>(runImage_.data() + i * PageSize, PageSize), FileName());
  }
  const std::int32_t offset = run.front()->Offset();
  // A memory file cannot be positioned past its end: fill the gap first.
  if (InMemory() && MemoryFile() && MemoryFile()->Size() < offset) MemoryFile()->SetSize(offset);
  // If the seek does not land on the first page, nothing is written and every page stays dirty;
  // FlushPages then sees no progress.
  if (Seek(offset, 0) != offset) return;
  WriteBuffer(runImage_.data(), static_cast<std::int32_t>(runImage_.size()));
  for (TPage* page : run) {
    page->SetDirty(false);
    ++statistics_.PagesWritten;
  }
}

TPage* TIndexFile::CachedDirtyPageAt(std::int32_t offset) const {
  // Offsets that IsPageOffset rejects for the current end of file give null, which ends the
  // neighbour walks.
  if (!IsPageOffset(offset, header_.EndOfFile)) return nullptr;
  return pageCache_.DirtyPageAt(offset);
}

void TIndexFile::WriteWithNeighbours(TPage& page) {
  // Bounded both ways, so a write costs no more with a larger cache.
  constexpr std::int32_t kReach = static_cast<std::int32_t>(kPagesPerWrite / 2);
  std::int32_t first = page.Offset();
  // Steps back over at most kReach adjacent dirty pages to find where the run starts.
  for (std::int32_t n = 0; n < kReach && CachedDirtyPageAt(first - PageSize); ++n) first -= PageSize;
  evictionRun_.clear();
  for (std::int32_t offset = first; evictionRun_.size() < kPagesPerWrite; offset += PageSize) {
    TPage* next = offset == page.Offset() ? &page : CachedDirtyPageAt(offset);
    if (!next) break;
    evictionRun_.push_back(next);
    // The forward walk stops at the first gap, once it is kReach pages past the page, or when the
    // run holds kPagesPerWrite pages.
    if (offset > page.Offset() && offset - page.Offset() >= kReach * PageSize) break;
  }
  WritePages(evictionRun_);
}

void TIndexFile::WritePages(std::span<TPage* const> run) {
  if (run.size() == 1) {
    WritePage(*run[0]);
  } else {
    WriteRun(run);
  }
}

void TIndexFile::TrimCaches() {
  // Nothing is trimmed or written while an operation is under way.
  if (operationDepth_ > 0) return;
  pageCache_.ForgetCleanPages();
  // A shared file is written only inside its writer's lock, by the flush of a change.
  const bool mayWrite = PrivateFile();
  const std::size_t capacity = PageCacheCapacity();
  if (pageCache_.Count() <= capacity) return;
  // What runs over is taken from the caches holding more than an even share.
  const std::size_t share = capacity / (static_cast<std::size_t>(header_.HighestSecondary) + 2);
  pageCache_.Trim(capacity, share, mayWrite, [this](TPage& page) { WriteWithNeighbours(page); });
}

TPageRef TIndexFile::GetPage(std::int32_t offset) {
  // An offset that does not fit the file's page layout means corrupt links, so it raises instead
  // of reading.
  if (!IsPageOffset(offset, header_.EndOfFile)) Corrupt();
  bool moved = false;
  if (TPage* page = pageCache_.Use(currentIndex_, offset, moved)) {
    if (moved) ++statistics_.CacheHits;
    Note(*page, false);
    return TPageRef(page);
  }
  pageCache_.MakeRoom(currentIndex_, PageCacheCapacity());
  // On a miss, room is made first; the page is then read into the spare slot and admitted under
  // the current index.
  pageCache_.Spare(currentIndex_, offset, keyLength_, descending_).Read(*this, header_.EndOfFile);
  ++statistics_.PagesRead;
  ++statistics_.PagesCreatedOrRead;
  TPage& cached = pageCache_.Admit(currentIndex_);
  Note(cached, false);
  return TPageRef(&cached);
}

TPageRef TIndexFile::AllocatePage() {
  TIndexDescriptor& descriptor = header_.Descriptors[currentIndex_];
  // Reuses the head of the free chain before growing the file.
  if (descriptor.FreeChain != 0) {
    TPageRef page = GetPage(descriptor.FreeChain);
    // A free page that the operation is using is a chain that runs through the tree.
    if (page->Pins() > 1) Corrupt();
    // Nor may a page on the chain be part of any tree: every live page holds an entry. A freed page
    // is empty, or, as the original system leaves a root it replaced, a root interior page with one
    // entry that no index has as its root.
    const bool released =
        page->Count() == 0 || (page->Type() == RootInteriorPage && page->Count() == 1 &&
                               std::none_of(header_.Descriptors.begin(), header_.Descriptors.end(),
                                            [&](const TIndexDescriptor& d) { return d.Root == page->Offset(); }));
    if (!released) Corrupt();
    descriptor.FreeChain = page->NextOffset();
    page->Reset();
    return page;
  }
  // The last page must end below the lock bytes: 32-bit links and the writer's range stop there.
  if (header_.EndOfFile > MaxIndexFileEnd - PageSize) RaiseEngineError(ec::WriteError, FileName());
  pageCache_.MakeRoom(currentIndex_, PageCacheCapacity());
  pageCache_.Spare(currentIndex_, header_.EndOfFile, keyLength_, descending_);
  // A new page takes the offset at EndOfFile, which then moves on by one page. It is logged as
  // made, so Undo drops it instead of copying it.
  header_.EndOfFile += PageSize;
  ++statistics_.PagesCreatedOrRead;
  TPage& made = pageCache_.Admit(currentIndex_);
  Note(made, true);
  return TPageRef(&made);
}

void TIndexFile::ReleasePage(TPage& page) {
  TIndexDescriptor& descriptor = header_.Descriptors[currentIndex_];
  // Empties the page and pushes it onto the head of the index's free chain. A count of zero is
  // what AllocatePage accepts when it takes the page back.
  page.SetCount(0);
  page.ComputeUsed();
  page.SetPrevious(0);
  page.SetNext(descriptor.FreeChain);
  page.SetDirty(true);
  descriptor.FreeChain = page.Offset();
}

std::int64_t TIndexFile::DirtyEnd() const { return pageCache_.DirtyEnd(); }

bool TIndexFile::HasDirtyPages() const { return pageCache_.HasDirty(); }

void TIndexFile::FlushPages() {
  for (;;) {
    bool dirtyLeft = false;
    bool progress = false;
    // Works on a snapshot of the dirty pages and groups them into runs of adjacent offsets, each
    // no longer than kPagesPerWrite.
    const std::vector<TPage*> dirty = pageCache_.DirtyPages();
    for (std::size_t first = 0; first < dirty.size();) {
      // Pages that follow each other in the file go in one write.
      std::size_t end = first + 1;
      while (end < dirty.size() && end - first < kPagesPerWrite &&
             dirty[end]->Offset() == dirty[end - 1]->Offset() + PageSize) {
        ++end;
      }
      const std::span<TPage* const> run(dirty.data() + first, end - first);
      WritePages(run);
      for (TPage* page : run) {
        if (page->Dirty()) {
          dirtyLeft = true;
        } else {
          progress = true;
        }
      }
      first = end;
    }
    // Another pass runs only while some page is still dirty and the last pass wrote at least one.
    if (!dirtyLeft) break;
    // A page that cannot be positioned now never will be: raise rather than loop.
    if (!progress) RaiseEngineError(ec::WriteError, FileName());
  }
  // Every dirty page has been written, so the listing kept for the operation is cleared before
  // trimming.
  pageCache_.UnlistAll();
  assert(!pageCache_.HasDirty());
  TrimCaches();
}

void TIndexFile::ClearPageCache() { pageCache_.Clear(); }

TPageRef TIndexFile::GetRoot() {
  const std::int32_t root = header_.Descriptors[currentIndex_].Root;
  // An index with no tree yet gives an empty reference.
  if (root == 0) return {};
  return GetPage(root);
}

// ---- Index selection and definition ----

void TIndexFile::LoadIndex(std::uint8_t n) {
  // Copies the descriptor's settings into the fields used by key and page code. There is no bounds
  // check here, so callers pass a valid slot.
  const TIndexDescriptor& descriptor = header_.Descriptors[n];
  currentIndex_ = n;
  currentName_ = descriptor.Name;
  keyLength_ = descriptor.KeyLength;
  descending_ = descriptor.Descending;
  caseInsensitive_ = descriptor.CaseInsensitive;
  unique_ = descriptor.Unique;
}

void TIndexFile::SelectIndex(std::uint8_t n) {
  // Selecting the index already current, or a slot past the deleted-record slot, does nothing.
  // After a descriptor changes, LoadIndex must be called directly.
  if (n == currentIndex_ || n > DeletedIndexSlot) return;
  LoadIndex(n);
}

void TIndexFile::SelectIndexByName(std::string_view name) {
  const std::string wanted = UpperName(name);
  // The current name is compared case-insensitively, so a name matching it leaves the selection
  // unchanged.
  if (wanted == UpperName(currentName_)) return;
  SelectIndex(0);
  // An empty name, or one that no secondary matches, leaves the primary index selected.
  if (name.empty()) return;
  for (std::uint8_t n = 1; n <= header_.HighestSecondary; ++n) {
    if (UpperName(header_.Descriptors[n].Name) == wanted) {
      LoadIndex(n);
      // On a match, the current name takes the caller's spelling rather than the stored one.
      currentName_ = std::string(name);
      return;
    }
  }
}

const TIndexDescriptor& TIndexFile::Descriptor(std::uint8_t n) const {
  // For a slot out of range, the error carries the slot number as text.
  if (n >= IndexSlotCount) RaiseEngineError(ec::InvalidIndexName, std::to_string(n));
  return header_.Descriptors[n];
}

std::array<std::int16_t, MaxKeyFields> TIndexFile::GetKeyFields(std::uint8_t n) const {
  return GetDescriptor(n).KeyFields;
}

std::uint8_t TIndexFile::KeyFieldCount(std::uint8_t n) const { return GetDescriptor(n).KeyFieldCount; }

bool TIndexFile::IsUnique(std::uint8_t n) const { return GetDescriptor(n).Unique != 0; }

void TIndexFile::SetDescriptor(std::uint8_t n, const TIndexDescriptor& descriptor) {
  RequireExclusive();
  if (n >= IndexSlotCount) RaiseEngineError(ec::InvalidIndexName, descriptor.Name);
  TIndexDescriptor& slot = header_.Descriptors[n];
  // Only the name, cut to IndexNameLength, and the key fields are replaced. If the slot is
  // current, its settings are loaded again.
  slot.Name = descriptor.Name.substr(0, IndexNameLength);
  slot.KeyFields = descriptor.KeyFields;
  if (n == currentIndex_) LoadIndex(n);
}

void TIndexFile::CreatePrimaryIndex(std::int32_t keyLength, std::uint8_t fieldCount,
                                    std::span<const std::int16_t> fieldNumbers, bool /*unique*/, bool caseInsensitive,
                                    bool descending) {
  static constexpr const char* name = "Primary";
  RequireExclusive();
  TIndexDescriptor& slot = header_.Descriptors[0];
  // A nonzero key length in slot 0 means a primary index is already defined.
  if (slot.KeyLength != 0) RaiseEngineError(ec::PrimaryIndexExists, name);
  if (fieldCount > MaxKeyFields || fieldNumbers.size() < fieldCount) RaiseEngineError(ec::IndexLimits, FileName());
  for (std::uint8_t i = 0; i < fieldCount; ++i) {
    if (owner_.KeyFieldType(fieldNumbers[i]) == ftBlob) RaiseEngineError(ec::InvalidIndexFieldType, name);
  }
  if (keyLength < 1 || keyLength > MaxKeyLength) RaiseEngineError(ec::InvalidKeySize, name);
  slot = TIndexDescriptor{};
  slot.KeyLength = static_cast<std::uint8_t>(keyLength);
  slot.Descending = descending ? 1 : 0;
  slot.CaseInsensitive = caseInsensitive ? 1 : 0;
  // The primary is marked unique whatever the unique argument says; CheckKeyViolation also treats
  // slot 0 as unique.
  slot.Unique = 1;
  slot.KeyFieldCount = fieldCount;
  std::copy_n(fieldNumbers.begin(), fieldCount, slot.KeyFields.begin());
  LoadIndex(0);
  ResetRange();
}

void TIndexFile::AddSecondaryIndex(std::string_view name, std::int32_t keyLength,
                                   std::span<const std::int16_t> fieldNumbers, bool unique, bool caseInsensitive,
                                   bool descending, std::uint8_t fieldCount) {
  RequireExclusive();
  if (header_.HighestSecondary >= MaxSecondaryIndexes ||
      fieldCount + header_.Descriptors[0].KeyFieldCount > MaxKeyFields || fieldNumbers.size() < fieldCount) {
    RaiseEngineError(ec::IndexLimits, FileName());
  }
  const std::string trimmed = TrimBlanks(name);
  if (trimmed.empty()) RaiseEngineError(ec::IndexNameMissing, name);
  const std::string wanted = UpperName(trimmed);
  // Names are compared trimmed and uppercased, so " Name" and "NAME" clash. The stored name is the
  // caller's text, untrimmed, cut to IndexNameLength.
  for (std::uint8_t n = 1; n <= header_.HighestSecondary; ++n) {
    if (UpperName(TrimBlanks(header_.Descriptors[n].Name)) == wanted) RaiseEngineError(ec::IndexExists, name);
  }
  for (std::uint8_t i = 0; i < fieldCount; ++i) {
    if (owner_.KeyFieldType(fieldNumbers[i]) == ftBlob) RaiseEngineError(ec::InvalidIndexFieldType, name);
  }
  // The final key length, unique id included, must fit the descriptor's byte.
  if (keyLength < 1 || keyLength > MaxKeyLength) RaiseEngineError(ec::InvalidKeySize, name);
  // The new index takes the slot after the highest secondary and becomes the current index.
  const auto n = static_cast<std::uint8_t>(header_.HighestSecondary + 1);
  TIndexDescriptor& slot = header_.Descriptors[n];
  slot = TIndexDescriptor{};
  slot.Name = std::string(name.substr(0, IndexNameLength));
  slot.KeyLength = static_cast<std::uint8_t>(keyLength);
  slot.Descending = descending ? 1 : 0;
  slot.CaseInsensitive = caseInsensitive ? 1 : 0;
  slot.Unique = unique ? 1 : 0;
  slot.KeyFieldCount = fieldCount;
  std::copy_n(fieldNumbers.begin(), fieldCount, slot.KeyFields.begin());
  header_.HighestSecondary = n;
  LoadIndex(n);
  ResetRange();
}

// ---- Keys ----

void TIndexFile::PadKeyLow(std::uint8_t* key, std::size_t from, std::size_t length) {
  // Fills bytes from 'from' up to 'length' with 0x00, or does nothing when 'from' is not below
  // 'length'.
  if (from < length) std::memset(key + from, 0x00, length - from);
}

void TIndexFile::PadKeyHigh(std::uint8_t* key, std::size_t from, std::size_t length) {
  if (from < length) std::memset(key + from, 0xFF, length - from);
}

void TIndexFile::IncrementKey(std::uint8_t* key, std::size_t n) {
  // Treats the key as a big-endian number. An all-0xFF key is left unchanged; otherwise {0x01,
  // 0xFF} becomes {0x02, 0x00}.
  if (std::all_of(key, key + n, [](std::uint8_t b) { return b == 0xFF; })) return;
  for (std::size_t i = n; i-- > 0;) {
    if (++key[i] != 0) return;
  }
}

void TIndexFile::DecrementKey(std::uint8_t* key, std::size_t n) {
  // An all-zero key is left unchanged; otherwise {0x02, 0x00} becomes {0x01, 0xFF}, the borrow
  // moving toward the first byte.
  if (std::all_of(key, key + n, [](std::uint8_t b) { return b == 0x00; })) return;
  for (std::size_t i = n; i-- > 0;) {
    if (key[i]-- != 0) return;
  }
}

void TIndexFile::CheckKeyViolation(std::span<const std::uint8_t> key) {
  // A duplicate is refused on the primary index and on any secondary marked unique.
  if ((currentIndex_ == 0 || unique_ != 0) && KeyExists(key)) RaiseEngineError(ec::KeyViolation, FileName());
}

void TIndexFile::InsertKey(std::span<const std::uint8_t> key, std::int32_t recordNumber) {
  InsertKeyInTree(key, recordNumber);
}

void TIndexFile::ReplaceKey(std::span<const std::uint8_t> oldKey, std::span<const std::uint8_t> newKey,
                            std::int32_t recordNumber) {
  TOperation op(*this, true);
  // The delete finds a missing key before it changes anything.
  DeleteKeyFromTree(oldKey);
  InsertKeyInTree(newKey, recordNumber);
  // Finish is reached only if both the delete and the insert succeed.
  op.Finish();
}

void TIndexFile::DeleteKey(std::span<const std::uint8_t> key) {
  TOperation op(*this, true);
  DeleteKeyFromTree(key);
  op.Finish();
}

void TIndexFile::ChangeKeys(std::span<const TKeyChange> changes, std::int32_t recordNumber) {
  // One operation for them all: a failure at any index puts back the pages of every index.
  TOperation op(*this, true);
  for (const TKeyChange& change : changes) {
    // Each change selects its own index and reads keys of that index's length, so the last
    // change's index stays selected afterwards.
    SelectIndex(change.Index);
    const std::span<const std::uint8_t> newKey(change.NewKey, keyLength_);
    // A null old key makes the change an insert only.
    if (change.OldKey) DeleteKeyFromTree(std::span<const std::uint8_t>(change.OldKey, keyLength_));
    InsertKeyInTree(newKey, recordNumber);
  }
  op.Finish();
}

// ---- Filters ----

void TIndexFile::InstallFilterBitmap(TRecordBitmap bitmap) {
  // Bits are counted over the owner's record slots before the bitmap moves in, and the filtered
  // position is reset.
  filteredCount_ = bitmap.CountBits(owner_.RecordSlots());
  bitmap_ = std::move(bitmap);
  filtersActive_ = true;
  filteredPosition_ = -1;
}

void TIndexFile::FreeBitmap() {
  bitmap_.reset();
  filtersActive_ = false;
  filteredPosition_ = -1;
}

void TIndexFile::SetRecordCallback(TRecordCallback callback, std::uint32_t userData) {
  callback_ = callback;
  // The user data is kept only alongside a callback. The callback starts out inactive.
  callbackData_ = callback ? userData : 0;
  callbackActive_ = false;
}

bool TIndexFile::RecordAccepted(std::int32_t recordNumber) {
  // With no callback, or one not active, every record is accepted.
  if (!callback_ || !callbackActive_) return true;
  const std::span<const std::uint8_t> image = owner_.RecordImage(recordNumber);
  recordCopy_.assign(image.begin(), image.end());
  // The callback gets a private copy of the record image, and only the low byte of its result
  // decides acceptance.
  return (callback_(callbackData_, recordCopy_.data(), recordNumber) & 0xFF) != 0;
}

}  // namespace kavrin::engine
