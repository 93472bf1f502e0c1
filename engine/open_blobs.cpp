/*
 * Keeps the open blobs of a blob file as whole in-memory buffers, reached by process-wide handles.
 * OpenBlobHandle loads a block chain into a TBlobBuffer; ReadBlob, WriteBlob and SetBlobSize then
 * touch only memory and mark the buffer modified. While a record holds a blob, its field carries
 * the negated handle, and StandsIn matches buffers to a record image that way. On store,
 * SetBlobOwner tags the buffers, SaveBlobs writes modified ones into new chains, and
 * StoreBlobOffsets then puts each first block into the record; it must come last, since it reads
 * FirstBlock as SaveBlob left it and its match by handle no longer holds afterwards.
 */
#include "engine/open_blobs.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_set>

#include "engine/blob_file.h"
#include "engine/engine_error.h"

namespace kavrin::engine {
namespace {

// Process-wide, so a handle of one blob file is never taken for one of another.
std::atomic<std::int32_t> lastBlobHandle{0};

std::int32_t NextProcessHandle() {
  // Compare-and-swap loop: on failure compare_exchange_weak reloads current, so concurrent callers
  // each get a distinct value.
  std::int32_t current = lastBlobHandle.load();
  std::int32_t next;
  do {
    // After INT32_MAX the counter wraps to 1, so 0 and negative values are never issued as
    // handles.
    next = current == INT32_MAX ? 1 : current + 1;
  } while (!lastBlobHandle.compare_exchange_weak(current, next));
  return next;
}

}  // namespace

// --- TBlobBuffer -----------------------------------------------------------------------------------

TBlobBuffer::TBlobBuffer(TBlobFile& blobFile, std::int32_t handle, std::int16_t fieldNumber, std::int32_t firstBlock)
    : blobFile_(&blobFile), fieldNumber_(fieldNumber), firstBlock_(firstBlock), handle_(handle) {}

TErrorCode TBlobBuffer::Read(std::int32_t position, std::int32_t count, void* dest, std::int32_t& countRead) const {
  countRead = 0;
  if (position < 0 || count < 0) return ec::InvalidBlobLength;
  const std::int64_t size = Size();
  // Summed in 64 bits so position + count cannot overflow.
  if (std::int64_t{position} + count <= size) {
    if (count > 0) std::memcpy(dest, data_.data() + position, static_cast<std::size_t>(count));
    countRead = count;
    return ec::Success;
  }
  // A read running past the end copies what exists and still reports EndOfBlob: size 10, position
  // 8, count 5 gives countRead 2. A position at or past the end copies nothing.
  if (position < size) {
    countRead = static_cast<std::int32_t>(size - position);
    std::memcpy(dest, data_.data() + position, static_cast<std::size_t>(countRead));
  }
  return ec::EndOfBlob;
}

TErrorCode TBlobBuffer::Write(std::int32_t position, std::int32_t count, const void* source) {
  if (position < 0 || count < 0) return ec::InvalidBlobLength;
  const std::int64_t end = std::int64_t{position} + count;
  if (end > INT32_MAX) return ec::InvalidBlobLength;
  // Writing past the end grows the blob, and the gap is zero-filled: size 4, Write(10, 2) leaves
  // size 12 with bytes 4..9 zero.
  if (end > Size()) {
    try {
      data_.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return ec::OutOfMemory;
    }
  }
  if (count > 0) std::memcpy(data_.data() + position, source, static_cast<std::size_t>(count));
  // Set even for a zero-byte write, so such a call still makes SaveBlobs rewrite the blob.
  modified_ = true;
  return ec::Success;
}

TErrorCode TBlobBuffer::Resize(std::int32_t size) {
  if (size < 0) return ec::InvalidBlobLength;
  if (size == Size()) return ec::Success;
  try {
    // Growing zero-fills the new bytes; shrinking drops the tail.
    data_.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ec::OutOfMemory;
  }
  modified_ = true;
  return ec::Success;
}

void TBlobBuffer::LoadBlob() {
  TBlobFile& file = *blobFile_;
  if (!file.IsBlockOffset(firstBlock_)) RaiseEngineError(ec::InvalidBlobOffset, file.FileName());
  TBlock& first = file.GetBlock(firstBlock_);
  const std::int32_t total = first.TotalLength();
  if (total < 0) RaiseEngineError(ec::InvalidBlobLength, file.FileName());
  // A stored length that no chain of this file could hold is refused before anything is allocated.
  if (total > file.StorableBytes()) RaiseEngineError(ec::EndOfBlob, file.FileName());
  try {
    data_.assign(static_cast<std::size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    RaiseEngineError(ec::OutOfMemory, file.FileName());
  }
  file.SetCurrentBlock(first);
  // Every offset visited is remembered, so a chain that loops back on itself is caught instead of
  // read forever.
  std::unordered_set<std::int32_t> seen{firstBlock_};
  const std::int32_t payload = file.PayloadSize();
  std::int32_t found = 0;
  while (found < total) {
    // Each block gives at most one payload: total 1000 with payload 400 asks 400, 400, then 200.
    const std::int32_t asked = std::min(payload, total - found);
    const std::int32_t got = file.CurrentBlock()->GetData(0, asked, data_.data() + found);
    found += got;
    // A short block ends the chain early; the check after the loop then reports the missing bytes.
    if (got == 0 || got < asked || found == total) break;
    const std::int32_t next = file.CurrentBlock()->Next();
    // Next 0 marks the last block; stopping here before total is reached also ends in EndOfBlob.
    if (next == 0) break;
    if (!file.IsBlockOffset(next) || !seen.insert(next).second) {
      RaiseEngineError(ec::InvalidBlobOffset, file.FileName());
    }
    file.NextBlock();
  }
  modified_ = false;
  if (found < total) RaiseEngineError(ec::EndOfBlob, file.FileName());
}

void TBlobBuffer::SaveBlob(std::vector<std::int32_t>* freeLater) {
  if (data_.empty()) {
    // An empty blob keeps no chain at all.
    DeleteChain(freeLater);
    return;
  }
  TBlobFile& file = *blobFile_;
  const std::int64_t payload = file.PayloadSize();
  const std::int64_t size = Size();
  // Rounded up: 1000 bytes with a 400-byte payload need 3 blocks.
  const auto needed = static_cast<std::size_t>((size + payload - 1) / payload);

  // Every link of the old chain is read and checked, and every new block taken, before any block
  // changes: a damaged file then fails the save without leaving a half-written chain. The old chain is
  // left as it is: the record on the file names it until the record is written.
  const std::vector<std::int32_t> old = firstBlock_ != 0 ? file.ChainOffsets(firstBlock_) : std::vector<std::int32_t>{};
  std::unordered_set<std::int32_t> taken(old.begin(), old.end());
  // CheckFreeBlocks is given the full count before the first allocation.
  file.CheckFreeBlocks(needed);
  std::vector<std::int32_t> chain;
  chain.reserve(needed);
  while (chain.size() < needed) {
    // A damaged free list can offer a block this chain already holds; it is refused before it is cleared.
    if (taken.count(file.FirstFreeBlock()) != 0) RaiseEngineError(ec::InvalidBlobOffset, file.FileName());
    const std::int32_t offset = file.AllocBlock().Offset();
    taken.insert(offset);
    chain.push_back(offset);
  }

  std::int64_t written = 0;
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < needed; ++i) {
    TBlock& block = file.GetBlock(chain[i]);
    // Each block names its neighbours and the owning record; only the first carries the total
    // length.
    block.SetPrevious(previous);
    block.SetOwner(owner_);
    if (i == 0) block.SetTotalLength(static_cast<std::int32_t>(size));
    const auto count = static_cast<std::int32_t>(std::min(payload, size - written));
    block.PutData(0, count, data_.data() + written);
    written += count;
    // The last block ends the chain with next 0.
    block.SetNext(i + 1 < needed ? chain[i + 1] : 0);
    previous = chain[i];
  }
  if (written < size) RaiseEngineError(ec::EndOfBlob, file.FileName());
  // From here the buffer names the new chain, which is what StoreBlobOffsets will put into the
  // record.
  firstBlock_ = chain.front();
  // The links were read above, so freeing (which rewrites them) loses nothing.
  for (const std::int32_t offset : old) {
    if (freeLater) {
      freeLater->push_back(offset);
    } else {
      file.ReleaseBlock(offset);
    }
  }
  modified_ = false;
}

void TBlobBuffer::DeleteChain(std::vector<std::int32_t>* freeLater) {
  if (firstBlock_ != 0) {
    TBlobFile& file = *blobFile_;
    // ChainOffsets reads all links before any block is freed.
    for (const std::int32_t offset : file.ChainOffsets(firstBlock_)) {
      if (freeLater) {
        freeLater->push_back(offset);
      } else {
        file.ReleaseBlock(offset);
      }
    }
    firstBlock_ = 0;
  }
  modified_ = false;
}

// --- TBlobHandleTable ----------------------------------------------------------------------------

TBlobBuffer* TBlobHandleTable::Find(std::int32_t handle) const {
  // Handles are never 0 or negative, so these are not looked up.
  if (handle <= 0) return nullptr;
  for (const auto& buffer : buffers_) {
    if (buffer->Handle() == handle) return buffer.get();
  }
  return nullptr;
}

void TBlobHandleTable::Add(std::unique_ptr<TBlobBuffer> buffer) { buffers_.push_back(std::move(buffer)); }

bool TBlobHandleTable::Remove(std::int32_t handle) {
  const auto found = std::find_if(buffers_.begin(), buffers_.end(),
                                  [handle](const auto& buffer) { return buffer->Handle() == handle; });
  if (found == buffers_.end()) return false;
  buffers_.erase(found);
  return true;
}

std::int32_t TBlobHandleTable::NewHandle() const {
  std::int32_t handle = NextProcessHandle();
  while (Find(handle)) handle = NextProcessHandle();
  return handle;
}

// --- TBlobFile: open blobs -------------------------------------------------------------------------

TErrorCode TBlobFile::OpenBlobHandle(std::int32_t firstBlock, std::int16_t fieldNumber, std::int32_t& handle) {
  handle = 0;
  // Refused before a handle is drawn or anything allocated.
  if (openBlobs_.Full()) return ec::TooManyBlobs;
  std::unique_ptr<TBlobBuffer> buffer;
  try {
    buffer = std::make_unique<TBlobBuffer>(*this, openBlobs_.NewHandle(), fieldNumber, firstBlock);
    // Done before LoadBlob so the Add below cannot fail after a blob was loaded.
    openBlobs_.Reserve();
  } catch (const std::bad_alloc&) {
    return ec::OutOfMemory;
  }
  // A first block of 0 opens an empty blob. If LoadBlob raises, the buffer is destroyed here and
  // handle stays 0.
  if (firstBlock != 0) buffer->LoadBlob();
  handle = buffer->Handle();
  openBlobs_.Add(std::move(buffer));
  return ec::Success;
}

TErrorCode TBlobFile::CloseBlobHandle(std::int32_t handle, std::int32_t& firstBlock) {
  firstBlock = 0;
  const TBlobBuffer* buffer = openBlobs_.Find(handle);
  if (!buffer) return ec::InvalidBlobHandle;
  firstBlock = buffer->FirstBlock();
  // Changes not yet written by SaveBlobs are dropped with the buffer; the caller gets the offset
  // the buffer last knew.
  openBlobs_.Remove(handle);
  return ec::Success;
}

TErrorCode TBlobFile::ReadBlob(std::int32_t handle, std::int32_t position, std::int32_t count, void* dest,
                               std::int32_t& countRead) {
  countRead = 0;
  const TBlobBuffer* buffer = openBlobs_.Find(handle);
  if (!buffer) return ec::InvalidBlobHandle;
  return buffer->Read(position, count, dest, countRead);
}

TErrorCode TBlobFile::WriteBlob(std::int32_t handle, std::int32_t position, std::int32_t count, const void* source) {
  TBlobBuffer* buffer = openBlobs_.Find(handle);
  if (!buffer) return ec::InvalidBlobHandle;
  return buffer->Write(position, count, source);
}

TErrorCode TBlobFile::SetBlobSize(std::int32_t handle, std::int32_t size) {
  TBlobBuffer* buffer = openBlobs_.Find(handle);
  if (!buffer) return ec::InvalidBlobHandle;
  return buffer->Resize(size);
}

TErrorCode TBlobFile::GetBlobSize(std::int32_t handle, std::int32_t& size) {
  size = 0;
  const TBlobBuffer* buffer = openBlobs_.Find(handle);
  if (!buffer) return ec::InvalidBlobHandle;
  size = buffer->Size();
  return ec::Success;
}

bool TBlobFile::IsBlobHandle(std::int32_t handle) const { return openBlobs_.Find(handle) != nullptr; }

std::int32_t TBlobFile::OpenBlobSize(std::int32_t reference) const {
  // A negative reference is a negated handle: -7 looks up handle 7. INT32_MIN is excluded since
  // its negation overflows.
  if (reference >= 0 || reference == INT32_MIN) return 0;
  const TBlobBuffer* buffer = openBlobs_.Find(-reference);
  return buffer ? buffer->Size() : 0;
}

bool TBlobFile::StandsIn(const TBlobBuffer& buffer, const std::uint8_t* recordImage) const {
  // A buffer belongs to this record image when the image's field holds the buffer's negated
  // handle.
  return dataFile_->GetBlobReference(buffer.FieldNumber(), recordImage) == -buffer.Handle();
}

void TBlobFile::SetBlobOwner(const std::uint8_t* recordImage, std::int32_t recordNumber) {
  // The owner set here is what SaveBlob writes into each block of the new chain.
  for (int i = 0; i < openBlobs_.Count(); ++i) {
    TBlobBuffer& buffer = openBlobs_.At(i);
    if (StandsIn(buffer, recordImage)) buffer.SetOwner(recordNumber);
  }
}

void TBlobFile::SaveBlobs(const std::uint8_t* recordImage) {
  // Blocks are freed only once every blob of the record has taken its own: a block freed and taken
  // again in one change would be written into its new chain while its old one on the file still
  // names it.
  std::vector<std::int32_t> freed;
  for (int i = 0; i < openBlobs_.Count(); ++i) {
    TBlobBuffer& buffer = openBlobs_.At(i);
    if (!buffer.Modified() || !StandsIn(buffer, recordImage)) continue;
    // A blob emptied by the caller loses its chain instead of being saved.
    if (buffer.Size() == 0) {
      buffer.DeleteChain(&freed);
    } else {
      buffer.SaveBlob(&freed);
    }
  }
  // The old blocks of all saved blobs are released together, after the loop.
  for (const std::int32_t offset : freed) ReleaseBlock(offset);
}

void TBlobFile::StoreBlobOffsets(std::uint8_t* recordImage) {
  for (int i = 0; i < openBlobs_.Count(); ++i) {
    const TBlobBuffer& buffer = openBlobs_.At(i);
    // Replaces the negated handle with the chain's first block, so this image no longer matches
    // the buffer.
    if (StandsIn(buffer, recordImage))
      dataFile_->SetBlobReference(buffer.FieldNumber(), recordImage, buffer.FirstBlock());
  }
}

// Every open buffer is dropped without saving.
void TBlobFile::FreeBlobs() { openBlobs_.Clear(); }

}  // namespace kavrin::engine
