/*
 * Keeps a dataset over an engine cursor: opening creates the cursor through CreateHandle, reads
 * its field definitions, binds fields and allocates a window of bufferCount_ row buffers plus one
 * spare, sized to the largest MaxBufferCount of the attached data sources. Navigation fills that
 * window from batched engine reads (FetchRows, FetchAround) and places rows with AppendRow and
 * PrependRow, tracking activeRecord_ (the row shown as current) and currentRecord_ (the row the
 * engine cursor stands on, -1 when it stands on none). The state (browse, insert, edit, set-key,
 * calc, filter) decides which buffer field reads and writes go to, and writes run through
 * CheckOperation so error handlers can retry. Every change reaches the data sources through
 * DataEvent, which holds most events back while controls are disabled.
 */
#include "classlib/data/data_set.h"

#include <algorithm>
#include <cstring>

#include "classlib/data/data_source.h"
#include "classlib/data/desc_images.h"
#include "classlib/data/field.h"
#include "classlib/data/string_list.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "runtime/code_pages.h"

namespace kavrin::classlib {
namespace {

// Bytes of record information in each row buffer after the record image and calculated area; bytes
// 4..7 hold the record number, and the bookmark flag and bookmark follow at this offset.
constexpr std::size_t kRecInfoSize = 8;

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this) {}

TDataSet::~TDataSet() {
  // Marked first so the SetActive(false) below skips the close events and CloseDataSet leaves the
  // cursor's close to DestroyHandle, which falls back to closing without writing.
  MarkDestroying();
  try {
    SetActive(false);
  } catch (...) {
    // Closing while being freed must not throw out of a destructor; the cursor is freed below anyway.
  }
  // Covers a cursor still held when SetActive returned early because the dataset was loading, or
  // threw before closing.
  handle_.reset();
  DropClientId();
  while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
  // Fields owned elsewhere leave this dataset; those it owns go with DestroyComponents.
  for (TField* field : std::vector<TField*>(fields_)) field->SetDataSet(nullptr);
  DestroyComponents();
}

// Freeing is refused while the engine is inside a call on this cursor (a lock wait or a filter),
// before anything is taken apart.
void TDataSet::BeforeDestruction() {
  if (handle_) handle_->CheckNotBusy();
  TComponent::BeforeDestruction();
}

// --- opening and closing --------------------------------------------------------------------------

void TDataSet::SetActive(bool active) {
  // While loading, Active is not applied here.
  if (Loading()) return;
  if (active == Active()) return;
  if (active) {
    if (BeforeOpen) BeforeOpen(*this);
    // A failed open closes whatever cursor was made, ignoring a second failure, and rethrows the
    // first error with the state back at inactive.
    try {
      OpenCursor(false);
      OpenDataSet();
    } catch (...) {
      try {
        CloseCursor();
      } catch (...) {
      }
      state_ = TDataSetState::dsInactive;
      throw;
    }
    if (AfterOpen) AfterOpen(*this);
  } else {
    // A close from a message handler run while the cursor waits for a lock, or from its filter, would
    // free the cursor under the engine call: refused before anything changes.
    if (handle_) handle_->CheckNotBusy();
    if (!Destroying() && BeforeClose) BeforeClose(*this);
    CloseDataSet();
    if (!Destroying() && AfterClose) AfterClose(*this);
  }
}

// bof_ and eof_ start true so an empty table stays at both ends; First then reads the first window
// and sends deDataSetChange.
void TDataSet::OpenDataSet() {
  SetState(TDataSetState::dsBrowse);
  bof_ = true;
  eof_ = true;
  First();
}

void TDataSet::CloseDataSet() {
  // Before anything is let go, so that a close that cannot write leaves the dataset as it was. A dataset
  // being freed must not throw: its cursor lets go in DestroyHandle.
  if (handle_ && !Destroying()) handle_->Close();
  SetState(TDataSetState::dsInactive);
  CloseCursor();
  // Fields made by CreateFields go; persistent fields stay but are unbound, field number 0 for
  // data fields and -1 for calculated ones, keeping their offset until the next BindFields.
  if (defaultFields_)
    DestroyFields();
  else
    for (TField* field : fields_) field->Bind(field->Calculated() ? -1 : 0, field->Offset());
}

// With infoQuery set, only the field definitions are read: no fields, buffers or filters are made
// (GetCursorProps returns early).
void TDataSet::OpenCursor(bool infoQuery) {
  infoQuery_ = infoQuery;
  handle_ = CreateHandle();
  if (!handle_) DatabaseError("Error creating cursor handle");
  GetCursorProps(infoQuery);
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  keySize_ = 0;
  indexKeyLength_ = 0;
  keyFieldCount_ = 0;
  std::fill(keyFields_.begin(), keyFields_.end(), 0);
  if (handle_) DestroyHandle();
  handle_.reset();
  exprFilter_ = 0;
  funcFilter_ = 0;
  infoQuery_ = false;
}

// The base dataset has no cursor of its own, so opening it fails with "Error creating cursor
// handle"; a dataset that opens must override this.
std::unique_ptr<engine::TDataFile> TDataSet::CreateHandle() { return nullptr; }

// The engine's unwritten close comes first; the Close after it then runs the usual close events
// and teardown.
void TDataSet::CloseWithoutWriting() {
  if (handle_) {
    handle_->CheckNotBusy();
    handle_->CloseWithoutWriting();
  }
  Close();
}

void TDataSet::DestroyHandle() {
  handle_->CheckNotBusy();  // a refused close must not free the cursor on the way out
  // Moved out first, so handle_ is empty even if the close below throws.
  std::unique_ptr<engine::TDataFile> cursor = std::move(handle_);
  // Still open only when the dataset is being freed or failed to open; the close that reports a failure
  // to write is CloseDataSet's.
  try {
    cursor->Close();
  } catch (...) {
    // A close that fails to write still lets the cursor go without writing, so nothing escapes
    // DestroyHandle from here.
    cursor->CloseWithoutWriting();
  }
}

void TDataSet::ReadFieldDefs(engine::TDataFile& cursor) {
  fieldDefs_.Clear();
  // Engine field numbers run from 1 to FieldCount.
  for (std::uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
    engine::TFieldDescriptor descriptor;
    cursor.FieldDefByIndex(i, descriptor);
    // Of two fields a damaged table numbers alike, the engine reads and writes the first: a field for the
    // second would be handed the first's bytes, of another type and size.
    engine::TFieldDescriptor reached;
    cursor.FieldDefByNumber(descriptor.FieldNumber, reached);
    // Example: if fields 3 and 5 both claim number 3, the lookup by number reaches field 3, so
    // field 5 gets no definition and cannot be bound.
    if (reached.SlotOffset != descriptor.SlotOffset || reached.Name != descriptor.Name) continue;
    fieldDefs_.AddFieldDesc(FieldDescImage::FromDescriptor(descriptor), descriptor.Required, descriptor.FieldNumber);
  }
}

void TDataSet::GetCursorProps(bool infoQuery) {
  // Order matters: definitions before fields, BindFields before AllocateBuffers because BindFields
  // sets calcFieldsSize_, which enters bufferSize_.
  recordSize_ = static_cast<std::uint16_t>(handle_->RecordSize());
  keySize_ = handle_->KeyLength();
  canModify_ = true;
  ReadFieldDefs(*handle_);
  if (infoQuery) return;
  GetIndexInfo();
  if (fields_.empty()) CreateFields();
  BindFields();
  AllocateBuffers();
  CreateFilters();
  // The engine cursor is set before the first row, as OpenDataSet's First expects.
  handle_->GotoBOF();
  PrepareCursor();
}

void TDataSet::GetIndexInfo() {
  // Reads the active index: case sensitivity, key length and the key field numbers, with unused
  // slots of keyFields_ set to 0 so SetFieldData does not match stale fields.
  const engine::TIndexDescriptor index = handle_->GetIndexDef(handle_->ActiveIndex());
  keyCaseInsensitive_ = index.CaseInsensitive != 0;
  keyFieldCount_ = index.KeyFieldCount;
  for (std::size_t k = 0; k < keyFields_.size(); ++k)
    keyFields_[k] = k < index.KeyFields.size() ? index.KeyFields[k] : 0;
  indexKeyLength_ = index.KeyLength;
}

void TDataSet::SwitchToIndex(const std::string& name) {
  // The engine cursor is put on the active row before the index changes; the window is then
  // cleared and nothing here reads it again.
  UpdateCursorPos();
  handle_->SelectIndexByName(runtime::Utf8ToDescriptorText(name, "Index name"));
  ClearBuffers();
  keyFieldCount_ = 0;
  std::fill(keyFields_.begin(), keyFields_.end(), 0);
  // The key length, and with it the bookmark size in each buffer, can change with the index, so
  // the row buffers are made again.
  keySize_ = handle_->KeyLength();
  try {
    AllocateBuffers();
  } catch (...) {
    // A failed allocation leaves no usable window, so the dataset is closed rather than left open
    // on buffers of the old size.
    state_ = TDataSetState::dsInactive;
    CloseCursor();
    throw;
  }
  GetIndexInfo();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

// --- fields ---------------------------------------------------------------------------------------

void TDataSet::CreateFields() {
  // Fields made here are owned by the dataset and are destroyed again on close.
  for (int i = 0; i < fieldDefs_.Count(); ++i) fieldDefs_[i].CreateField(this, this);
  defaultFields_ = true;
}

void TDataSet::DestroyFields() {
  // Deleted from a copy, last first, because a field's destruction can take it out of fields_.
  std::vector<TField*> fields = fields_;
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) delete *it;
  fields_.clear();
  defaultFields_ = false;
}

void TDataSet::BindFields() {
  calcFieldsSize_ = 0;
  for (TField* field : fields_) {
    // Calculated fields are laid out one after another in the area after the record image, each
    // with one null-flag byte before its data; for fields of 8 and 4 bytes the offsets are 0 and 9
    // and calcFieldsSize_ becomes 14.
    if (field->Calculated()) {
      field->Bind(-1, calcFieldsSize_);
      calcFieldsSize_ += field->DataSize() + 1;
      continue;
    }
    // A data field is matched to its definition by name and must have the same type, otherwise
    // opening fails.
    const int at = fieldDefs_.IndexOf(field->FieldName());
    if (at < 0) DatabaseError(FormatMessage("Field '%s' not found", {field->FieldName()}));
    const TFieldDef& def = fieldDefs_[at];
    if (def.DataType() != field->DataType()) {
      DatabaseError(FormatMessage("Type mismatch for field '%s'", {field->DisplayName()}));
    }
    field->Bind(def.FieldNo(), 0);
  }
}

// Names are compared with SameDescriptorName, the same comparison the engine's descriptor names
// use.
TField* TDataSet::FindField(std::string_view name) const {
  for (TField* field : fields_) {
    if (runtime::SameDescriptorName(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field) DatabaseError(FormatMessage("Field '%s' not found", {std::string(name)}));
  return field;
}

// Unlike FieldByName, an unknown number gives nullptr rather than an error.
TField* TDataSet::FieldByNumber(std::int32_t fieldNo) const {
  for (TField* field : fields_) {
    if (field->FieldNo() == fieldNo) return field;
  }
  return nullptr;
}

void TDataSet::GetFieldNames(TStringList& list) const {
  list.Clear();
  // Without fields, for example before the first open, the names come from the field definitions.
  if (!fields_.empty()) {
    for (TField* field : fields_) list.Add(field->FieldName());
  } else {
    for (int i = 0; i < fieldDefs_.Count(); ++i) list.Add(fieldDefs_[i].Name());
  }
}

void TDataSet::AddField(TField* field) {
  // A field added twice is kept once.
  if (std::find(fields_.begin(), fields_.end(), field) == fields_.end()) fields_.push_back(field);
}

void TDataSet::RemoveField(TField* field) {
  auto found = std::find(fields_.begin(), fields_.end(), field);
  if (found != fields_.end()) fields_.erase(found);
}

void TDataSet::MoveField(TField* field, int index) {
  auto found = std::find(fields_.begin(), fields_.end(), field);
  if (found == fields_.end()) return;
  fields_.erase(found);
  // Example: moving one of three fields to index 10 leaves two after the erase, so it is clamped
  // to 2 and ends last.
  index = std::clamp(index, 0, static_cast<int>(fields_.size()));
  fields_.insert(fields_.begin() + index, field);
}

// --- buffers ----------------------------------------------------------------------------------------

void TDataSet::AllocateBuffers() {
  // Each row buffer holds the record image, the calculated area, the record information, the
  // bookmark flag and the bookmark; for recordSize_ 100, calcFieldsSize_ 14 and keySize_ 6 that is
  // 100 + 14 + 8 + 1 + 6 = 129 bytes.
  bufferSize_ = recordSize_ + static_cast<std::size_t>(calcFieldsSize_) + kRecInfoSize + 1 + keySize_;
  int wanted = 1;
  for (TDataSource* source : dataSources_) wanted = std::max(wanted, source->MaxBufferCount());
  bufferCount_ = wanted;
  // One more buffer than the window: the slot at index bufferCount_ is the spare that AppendRow,
  // PrependRow and Insert read into before rotating it in.
  buffers_.assign(static_cast<std::size_t>(bufferCount_) + 1, std::vector<std::uint8_t>(bufferSize_, 0));
  // Key buffers are made once per cursor (FreeBuffers clears them), so an index switch keeps
  // search keys already set; each has an 8-byte header before a record image.
  if (keyBuffers_.empty()) {
    keyBuffers_.assign(6, std::vector<std::uint8_t>(recordSize_ + 8u, 0));
    for (int k = 0; k < 6; ++k) InitKeyBuffer(static_cast<TKeyIndex>(k));
  }
  ClearBuffers();
}

void TDataSet::FreeBuffers() {
  buffers_.clear();
  keyBuffers_.clear();
  bufferCount_ = 0;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
}

// The record part after the 8-byte header is set blank by the engine; with no cursor it stays
// zeros.
void TDataSet::InitKeyBuffer(TKeyIndex index) {
  std::vector<std::uint8_t>& buffer = keyBuffers_.at(index);
  std::fill(buffer.begin(), buffer.end(), 0);
  if (handle_) handle_->InitRecord(buffer.data() + 8);
}

std::uint8_t* TDataSet::KeyBuffer(TKeyIndex index) { return keyBuffers_.at(index).data(); }

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

// nullptr only when no buffers exist; an empty window still gives buffer 0.
std::uint8_t* TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return Buffer(activeRecord_);
}

std::uint8_t TDataSet::BookmarkFlag(int index) const {
  std::uint8_t* buffer = Buffer(index);
  return RecInfo(buffer)[kRecInfoSize];
}

std::int32_t TDataSet::BufferRecordNumber(int index) const {
  std::int32_t number = 0;
  std::memcpy(&number, RecInfo(Buffer(index)) + 4, 4);
  return number;
}

// Out-of-range indexes are ignored; an empty window accepts only 0.
void TDataSet::SetActiveRecord(int index) {
  if (index >= 0 && index < std::max(recordCount_, 1)) activeRecord_ = index;
}

// Called when a data source comes or goes; example: active row 7 and a new window of 5 keep it at
// row 4 and reread four rows above it through Resync.
void TDataSet::UpdateBufferCount() {
  if (!Active() || infoQuery_) return;
  int wanted = 1;
  for (TDataSource* source : dataSources_) wanted = std::max(wanted, source->MaxBufferCount());
  if (wanted == bufferCount_) return;
  // The window is read again around the active record (an edited row is kept as it stands).
  UpdateCursorPos();
  // Copied before the buffers are made again, which wipes them.
  const std::vector<std::uint8_t> active = recordCount_ > 0 ? buffers_[activeRecord_] : std::vector<std::uint8_t>();
  const int keep = std::min(activeRecord_, wanted - 1);
  const bool editing = EditingState(state_);
  bufferCount_ = wanted;
  buffers_.assign(static_cast<std::size_t>(bufferCount_) + 1, std::vector<std::uint8_t>(bufferSize_, 0));
  if (active.empty()) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // An edited or inserted row is kept alone as it stands, without a reread that would drop the
  // changes; the engine cursor's place is unknown.
  if (editing) {
    buffers_[0] = active;
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = eof_ = false;
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  activeRecord_ = keep;
  Resync(false, false);
}

// A blank row: engine defaults, every calculated field null, flag byte 0 and record number -1.
void TDataSet::InitRecord(std::uint8_t* buffer) const {
  handle_->InitRecord(buffer);
  std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(calcFieldsSize_));
  std::uint8_t* info = RecInfo(buffer);
  info[0] = 0;
  const std::int32_t none = -1;
  std::memcpy(info + 4, &none, 4);
}

// Reads up to count rows into scratch arrays (images, record numbers and, when the index has a
// key, bookmarks) that StoreRow then copies into buffers; returns the number read.
int TDataSet::FetchRows(TFetch from, int count, int startRow) {
  const auto rows = static_cast<std::size_t>(std::max(count, 0));
  fetchedImages_.resize(rows * recordSize_);
  fetchedNumbers_.resize(rows);
  fetchedBookmarks_.resize(rows * keySize_);
  engine::TBatchPlaces places{fetchedNumbers_.data(), keySize_ > 0 ? fetchedBookmarks_.data() : nullptr};
  // The cursor goes to a fetched row in the same read as the rows after it; to a row of another kind as
  // SetCurrentRecord takes it there.
  if (startRow >= 0 && currentRecord_ != startRow) {
    // currentRecord_ is -1 from here until PlaceRows records where the read left the engine
    // cursor.
    if (BookmarkFlag(startRow) == bfCurrent && keySize_ > 0) {
      places.StartAt = BookmarkData(Buffer(startRow));
      currentRecord_ = -1;
    } else {
      SetCurrentRecord(startRow);
    }
  }
  std::uint8_t* images = fetchedImages_.data();
  switch (from) {
    case TFetch::Next: return handle_->NextRecords(images, count, places);
    case TFetch::Prior: return handle_->PriorRecords(images, count, places);
    case TFetch::First: return handle_->FirstRecords(images, count, places);
    case TFetch::Last: return handle_->LastRecords(images, count, places);
  }
  return 0;
}

// Reads a whole window around the engine cursor, asking for before rows ahead of it; the engine
// reports which read row is the anchor and which one the cursor stands on.
int TDataSet::FetchAround(int before, bool exact, int& anchor, int& cursorAt) {
  const auto rows = static_cast<std::size_t>(bufferCount_);
  fetchedImages_.resize(rows * recordSize_);
  fetchedNumbers_.resize(rows);
  fetchedBookmarks_.resize(rows * keySize_);
  const engine::TBatchPlaces places{fetchedNumbers_.data(), keySize_ > 0 ? fetchedBookmarks_.data() : nullptr};
  engine::TWindowRead read;
  const int count = handle_->RecordsAround(fetchedImages_.data(), bufferCount_, before, exact, places, read);
  anchor = read.Anchor;
  cursorAt = read.CursorAt;
  return count;
}

// Copies fetched row row into buffer index; with calculate set, OnCalcFields runs before the row
// is marked bfCurrent.
void TDataSet::StoreRow(int index, int row, bool calculate) {
  std::uint8_t* buffer = Buffer(index);
  const auto at = static_cast<std::size_t>(row);
  std::memcpy(buffer, fetchedImages_.data() + at * recordSize_, recordSize_);
  std::uint8_t* info = RecInfo(buffer);
  info[0] = 0;
  std::memcpy(info + 4, &fetchedNumbers_[at], 4);
  if (calculate) CalculateFields(buffer);
  info[kRecInfoSize] = bfCurrent;
  if (keySize_ > 0) std::memcpy(BookmarkData(buffer), fetchedBookmarks_.data() + at * keySize_, keySize_);
}

// The row is read into the spare first; with room it is swapped into the first free slot,
// otherwise the window rotates so the first row falls into the spare and the new one becomes the
// last.
void TDataSet::AppendRow(int row) {
  const int spare = bufferCount_;
  StoreRow(spare, row);
  if (recordCount_ < bufferCount_) {
    std::swap(buffers_[static_cast<std::size_t>(recordCount_)], buffers_[static_cast<std::size_t>(spare)]);
    currentRecord_ = recordCount_;
    ++recordCount_;
  } else {
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
    currentRecord_ = recordCount_ - 1;
    // The active row keeps showing the same record after the shift, unless it was the first one,
    // which was dropped.
    if (activeRecord_ > 0) --activeRecord_;
  }
}

// The spare is rotated to the front, every row moves down one and, in a full window, the last row
// falls into the spare.
void TDataSet::PrependRow(int row) {
  const int spare = bufferCount_;
  StoreRow(spare, row);
  std::rotate(buffers_.begin(), buffers_.begin() + spare, buffers_.end());
  // The active row follows its record down, capped at the last slot when that record was dropped.
  if (recordCount_ > 0) activeRecord_ = std::min(activeRecord_ + 1, bufferCount_ - 1);
  if (recordCount_ < bufferCount_) ++recordCount_;
  currentRecord_ = 0;
}

// Places fetched rows in read order; after a failure the engine cursor stands on a row not in the
// window, so currentRecord_ becomes -1 before rethrowing.
void TDataSet::PlaceRows(int count, int asked, bool after) {
  try {
    for (int row = 0; row < count; ++row) {
      if (after) {
        AppendRow(row);
      } else {
        PrependRow(row);
      }
    }
  } catch (...) {
    // The cursor stands on a row that did not make it into the window.
    currentRecord_ = -1;
    throw;
  }
  // Fewer rows than asked means the read ran off the end, leaving the cursor on no window row.
  if (count < asked) currentRecord_ = -1;
}

int TDataSet::MoveBatchRows() const {
  // A screen at least; more while the rows read ahead stay small.
  constexpr std::size_t kBatchBytes = 256 * 1024;
  // Example: recordSize_ 200 and keySize_ 12 give 216-byte rows and 262144 / 216 = 1213, capped at
  // 1024; 1000-byte records with 20-byte keys give 256, unless the window is larger.
  const std::size_t rowSize = std::max<std::size_t>(recordSize_ + keySize_ + 4u, 1);
  return std::max(bufferCount_, static_cast<int>(std::min<std::size_t>(kBatchBytes / rowSize, 1024)));
}

// Nothing to do without calculated fields and without a handler; with calculated fields but no
// handler they are only set null.
void TDataSet::CalculateFields(std::uint8_t* buffer) {
  if (calcFieldsSize_ == 0 && !OnCalcFields) return;
  std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(calcFieldsSize_));
  if (!OnCalcFields) return;
  // The calc buffer and state are saved and put back even on failure, so a calculation started
  // inside another one restores the outer buffer.
  std::uint8_t* saved = calcBuffer_;
  const TDataSetState old = SetTempState(TDataSetState::dsCalcFields);
  calcBuffer_ = buffer;
  try {
    OnCalcFields(*this);
  } catch (...) {
    calcBuffer_ = saved;
    RestoreState(old);
    throw;
  }
  calcBuffer_ = saved;
  RestoreState(old);
}

// Puts the engine cursor where the buffer's bookmark flag says: before the first record, after the
// last, or on the bookmarked record (an inserted row carries its neighbour's bookmark); other
// flags move nothing but are still recorded.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  std::uint8_t* buffer = Buffer(index);
  switch (RecInfo(buffer)[kRecInfoSize]) {
    case bfBOF: handle_->GotoBOF(); break;
    case bfEOF: handle_->GotoEOF(); break;
    case bfCurrent:
    case bfInserted: handle_->GotoBookmark(BookmarkData(buffer)); break;
    default: break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Only a fetched row gives an image; the engine reads into a scratch copy so the caller's image is
// left untouched when the read fails.
bool TDataSet::GetCurrentRecord(std::uint8_t* image) {
  if (!Active() || activeRecord_ >= recordCount_ || BookmarkFlag(activeRecord_) != bfCurrent) return false;
  UpdateCursorPos();
  std::vector<std::uint8_t> copy(recordSize_);
  if (handle_->GetCurrent(copy.data(), false) != 0) return false;
  std::memcpy(image, copy.data(), recordSize_);
  return true;
}

// Fetches the record after the last row; a full window drops its first row.
bool TDataSet::GetNextRecord() {
  const int count = FetchRows(TFetch::Next, 1, recordCount_ - 1);
  PlaceRows(count, 1, true);
  return count == 1;
}

// Fetches the record before the first row; a full window drops its last row.
bool TDataSet::GetPriorRecord() {
  const int count = FetchRows(TFetch::Prior, 1, recordCount_ > 0 ? 0 : -1);
  PlaceRows(count, 1, false);
  return count == 1;
}

// The rows the window has room for in one read, so that a screen costs one lock at most.
void TDataSet::GetNextRecords() {
  const int wanted = bufferCount_ - recordCount_;
  if (wanted <= 0) return;
  PlaceRows(FetchRows(TFetch::Next, wanted, recordCount_ - 1), wanted, true);
}

// Fills the free part of the window with rows before the first one, one read at most.
void TDataSet::GetPriorRecords() {
  const int wanted = bufferCount_ - recordCount_;
  if (wanted <= 0) return;
  PlaceRows(FetchRows(TFetch::Prior, wanted, recordCount_ > 0 ? 0 : -1), wanted, false);
}

// Reads the window again around the engine cursor; with exact set the cursor's record must exist,
// and with center set it is placed in the middle (for 9 buffers, 4 rows above), otherwise as far
// down as the old active row.
void TDataSet::Resync(bool exact, bool center) {
  const int oldActive = activeRecord_;
  ClearBuffers();
  const int before = center ? (bufferCount_ - 1) / 2 : std::min(oldActive, bufferCount_ - 1);
  int anchor = -1;
  int cursorAt = -1;
  const int count = FetchAround(before, exact, anchor, cursorAt);
  // No rows: after an exact search fails, the window is reread without it before the error, so it
  // shows where the cursor is.
  if (count == 0) {
    if (exact) {
      // The window shows where the cursor stands rather than nothing.
      activeRecord_ = oldActive;
      Resync(false, center);
      DatabaseError("Record not found");
    }
    currentRecord_ = -1;
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // Calculated areas start null so rows not yet calculated read as null.
  for (int i = 0; i < count; ++i) {
    StoreRow(i, i, false);
    std::memset(Buffer(i) + recordSize_, 0, static_cast<std::size_t>(calcFieldsSize_));
  }
  recordCount_ = count;
  activeRecord_ = anchor;
  currentRecord_ = cursorAt;
  bof_ = false;
  eof_ = false;
  // Calculated in the order the rows were read: the anchor, the rows before it back to the number asked
  // for, the rows after it, then any further rows before.
  const int firstBefore = std::min(anchor, before);
  // The rows calculated so far are one run, low..high; a failing calculation leaves only them shown.
  int low = anchor + 1;
  int high = anchor;
  try {
    CalculateFields(Buffer(anchor));
    low = anchor;
    // Example: 10 rows, anchor 7, before 3: rows 7, then 6, 5, 4, then 8 and 9, then 3 down to 0.
    for (int i = anchor - 1; i >= anchor - firstBefore; --i, --low) CalculateFields(Buffer(i));
    for (int i = anchor + 1; i < count; ++i, ++high) CalculateFields(Buffer(i));
    for (int i = anchor - firstBefore - 1; i >= 0; --i, --low) CalculateFields(Buffer(i));
  } catch (...) {
    // Same example with row 8 failing: low is 4 and high 7, so 4 rows are kept, rotated to slots
    // 0..3, and the active row becomes 3.
    const int kept = high - low + 1;
    if (kept > 0) std::rotate(buffers_.begin(), buffers_.begin() + low, buffers_.end());
    recordCount_ = kept;
    activeRecord_ = kept > 0 ? anchor - low : 0;
    currentRecord_ = -1;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// --- navigation -------------------------------------------------------------------------------------

void TDataSet::First() {
  // Pending edits are posted or cancelled first, then the first window is read in one batch.
  CheckBrowseMode();
  ClearBuffers();
  try {
    PlaceRows(FetchRows(TFetch::First, bufferCount_), bufferCount_, true);
  } catch (...) {
    // On failure the rows already placed stay shown and listeners are told.
    bof_ = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  eof_ = recordCount_ == 0;
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// Rows are read from the end backward and prepended, and the active row is the bottom one.
void TDataSet::Last() {
  CheckBrowseMode();
  ClearBuffers();
  try {
    PlaceRows(FetchRows(TFetch::Last, bufferCount_), bufferCount_, false);
  } catch (...) {
    eof_ = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  bof_ = recordCount_ == 0;
  activeRecord_ = std::max(recordCount_ - 1, 0);
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// Returns the signed number of rows moved. Example: 10 rows, active row 7, MoveBy(5): two steps
// inside the window, then one batch of 3 rows; if only 1 comes, eof_ is set and 3 is returned.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    try {
      // Within the window the active row moves; past it the rows still to go come in one read each
      // batch, every one of them fetched (and calculated) as a row-by-row move would.
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
          --distance;
          ++moved;
          continue;
        }
        const int wanted = std::min(distance, MoveBatchRows());
        const int count = FetchRows(TFetch::Next, wanted, recordCount_ - 1);
        try {
          for (int row = 0; row < count; ++row) {
            AppendRow(row);
            activeRecord_ = recordCount_ - 1;
            --distance;
            ++moved;
          }
        } catch (...) {
          currentRecord_ = -1;
          throw;
        }
        // A short batch means the last record was reached.
        if (count < wanted) {
          currentRecord_ = -1;
          eof_ = true;
          break;
        }
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
          ++distance;
          --moved;
          continue;
        }
        const int wanted = std::min(-distance, MoveBatchRows());
        const int count = FetchRows(TFetch::Prior, wanted, recordCount_ > 0 ? 0 : -1);
        try {
          for (int row = 0; row < count; ++row) {
            PrependRow(row);
            activeRecord_ = 0;
            ++distance;
            --moved;
          }
        } catch (...) {
          currentRecord_ = -1;
          throw;
        }
        if (count < wanted) {
          currentRecord_ = -1;
          bof_ = true;
          break;
        }
      }
    } catch (...) {
      // Listeners hear of the rows moved before the error too.
      DataEvent(TDataEvent::deDataSetScroll, moved);
      throw;
    }
    DataEvent(TDataEvent::deDataSetScroll, moved);
  }
  return moved;
}

// The engine's count for the table, not the rows in the window.
std::int32_t TDataSet::RecordCount() const {
  CheckActive();
  return handle_->RecordCount();
}

std::int32_t TDataSet::RecNo() const {
  CheckActive();
  // During a calculation the number is that of the row being calculated, which need not be the
  // active row.
  if (state_ == TDataSetState::dsCalcFields && calcBuffer_) {
    std::int32_t number = 0;
    std::memcpy(&number, RecInfo(calcBuffer_) + 4, 4);
    return number;
  }
  if (recordCount_ == 0) return 0;
  return BufferRecordNumber(activeRecord_);
}

// Moves relative to the current number through MoveBy, so the rows in between are fetched; with no
// current number (0 or -1) nothing moves.
void TDataSet::SetRecNo(std::int32_t value) {
  CheckBrowseMode();
  const std::int32_t current = RecNo();
  if (current > 0 && value != current) MoveBy(value - current);
}

// The engine cursor is put on the active row before the refresh so the reread window is built
// around it.
void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  handle_->Refresh();
  Resync(false, false);
}

// --- bookmarks --------------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  // Empty unless the active row is a fetched record in browse or edit state; an inserted or blank
  // row has no bookmark of its own.
  if (!(state_ == TDataSetState::dsBrowse || EditingState(state_)) || recordCount_ == 0 ||
      activeRecord_ >= recordCount_ || BookmarkFlag(activeRecord_) != bfCurrent) {
    return {};
  }
  const std::uint8_t* data = BookmarkData(Buffer(activeRecord_));
  return TBookmark(data, data + keySize_);
}

std::string TDataSet::GetBookmarkStr() const {
  const TBookmark bookmark = GetBookmark();
  return std::string(bookmark.begin(), bookmark.end());
}

// An empty bookmark is ignored without any check, even on a closed dataset.
void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // A bookmark of another index or cut short is refused rather than read past.
  if (bookmark.size() != keySize_) DatabaseError("Invalid bookmark");
  handle_->GotoBookmark(bookmark.data());
  // The window is centred on the record, and a missing record raises "Record not found".
  Resync(true, true);
}

void TDataSet::SetBookmarkStr(const std::string& bookmark) {
  GotoBookmark(TBookmark(bookmark.begin(), bookmark.end()));
}

// --- editing ----------------------------------------------------------------------------------------

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

// Runs operation on the active row; on a database error the handler may change daFail (rethrow);
// daAbort calls Abort, and any other action, including daAbort if Abort returns, tries again.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (const EDatabaseError& error) {
      TDataAction action = TDataAction::daFail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

// The new row takes the active slot. Example: 4 buffers full, active row 1: the spare moves to
// slot 1, rows 1..3 move to 2..4 and the old last row falls into the spare.
void TDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(*this);
  // The new row takes the place of the active row, which moves down (out of a full window).
  std::vector<std::uint8_t> neighbour;
  if (recordCount_ > 0) {
    const std::uint8_t* info = RecInfo(Buffer(activeRecord_));
    neighbour.assign(info + kRecInfoSize, info + kRecInfoSize + 1 + keySize_);
  }
  const int from = std::min(recordCount_, bufferCount_);
  auto first = buffers_.begin() + activeRecord_;
  std::rotate(first, buffers_.begin() + from, buffers_.begin() + from + 1);
  if (recordCount_ < bufferCount_) ++recordCount_;
  currentRecord_ = -1;
  std::uint8_t* buffer = Buffer(activeRecord_);
  InitRecord(buffer);
  std::uint8_t* info = RecInfo(buffer);
  // An inserted row carries its neighbour's bookmark so SetCurrentRecord can place the engine
  // cursor there; in an empty window it is marked before the first record.
  if (neighbour.empty()) {
    info[kRecInfoSize] = bfBOF;
  } else {
    std::memcpy(info + kRecInfoSize, neighbour.data(), neighbour.size());
    info[kRecInfoSize] = bfInserted;
  }
  bof_ = false;
  eof_ = false;
  SetState(TDataSetState::dsInsert);
  // A failing OnNewRecord drops the new row, rereads the window in browse state and rethrows.
  try {
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(false, false);
    throw;
  }
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  if (AfterInsert) AfterInsert(*this);
}

// The window is rebuilt at the end of the table: a blank row marked after the last record, then
// the rows before it prepended above, so the new row ends at the bottom.
void TDataSet::Append() {
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(*this);
  ClearBuffers();
  std::uint8_t* buffer = Buffer(0);
  InitRecord(buffer);
  RecInfo(buffer)[kRecInfoSize] = bfEOF;
  recordCount_ = 1;
  activeRecord_ = 0;
  bof_ = false;
  eof_ = false;
  // Puts the engine cursor after the last record, where GetPriorRecords reads backward from.
  SetCurrentRecord(0);
  GetPriorRecords();
  SetState(TDataSetState::dsInsert);
  try {
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(false, false);
    throw;
  }
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  if (AfterInsert) AfterInsert(*this);
}

// Editing an empty window becomes an insert.
void TDataSet::Edit() {
  if (EditingState(state_)) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(*this);
  // Whether a lock was held before GetCurrent's read, so the cleanup below releases only a lock
  // this Edit took.
  bool heldBefore = false;
  CheckOperation(
      [&] {
        heldBefore = handle_->RecordLocked();
        const std::int32_t code = handle_->GetCurrent(ActiveBuffer(), true);
        if (code != 0) engine::EngineError(static_cast<std::uint32_t>(code));
      },
      OnEditError);
  try {
    CalculateFields(ActiveBuffer());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange, 0);
    if (AfterEdit) AfterEdit(*this);
  } catch (...) {
    // The lock this edit took must not outlive it: nobody would post or cancel it.
    try {
      if (!heldBefore && handle_->RecordLocked()) {
        UpdateCursorPos();
        handle_->UnlockRecord(0);
      }
    } catch (...) {
    }
    if (state_ == TDataSetState::dsEdit) SetState(TDataSetState::dsBrowse);
    throw;
  }
}

// Only required data fields of the types from ftString to ftVarBytes in the enumeration are
// checked; the first null one gets focus and fails the post.
void TDataSet::CheckRequiredFields() {
  for (TField* field : fields_) {
    if (!field->Required() || field->ReadOnly() || field->Calculated()) continue;
    const TFieldType type = field->DataType();
    if (type < TFieldType::ftString || type > TFieldType::ftVarBytes) continue;
    if (field->IsNull()) {
      field->FocusControl();
      DatabaseError(FormatMessage("Field '%s' must have a value", {field->DisplayName()}));
    }
  }
}

// Edit state updates the record the engine cursor stands on; every other state reaching here
// inserts.
void TDataSet::WriteRecord() {
  if (state_ == TDataSetState::dsEdit) {
    handle_->UpdateRecord(ActiveBuffer(), true);
  } else {
    handle_->InsertRecord(ActiveBuffer());
  }
}

// Field controls write their pending text first (deUpdateRecord), so required fields see it.
void TDataSet::Post() {
  UpdateRecord();
  if (EditingState(state_)) {
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    CheckRequiredFields();
    if (BeforePost) BeforePost(*this);
    CheckOperation([&] { WriteRecord(); }, OnPostError);
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    // The window is reread around the engine cursor after the write.
    Resync(false, false);
    if (AfterPost) AfterPost(*this);
  } else if (state_ == TDataSetState::dsSetKey) {
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    // Byte 0 of the key buffer's header records whether any key field was set.
    KeyBuffer(keyBuffer_)[0] = modified_ ? 1 : 0;
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
  }
}

void TDataSet::Cancel() {
  if (EditingState(state_)) {
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    if (BeforeCancel) BeforeCancel(*this);
    UpdateCursorPos();
    // Inside a transaction the lock lasts to commit or rollback, so that nobody changes a record the
    // rollback would then overwrite.
    if (state_ == TDataSetState::dsEdit && handle_->RecordLocked() && !handle_->InTransaction()) {
      handle_->UnlockRecord(0);
    }
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(false, false);
    if (AfterCancel) AfterCancel(*this);
  } else if (state_ == TDataSetState::dsSetKey) {
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    // The key buffer gets back the header and record saved in kiSave.
    std::memcpy(KeyBuffer(keyBuffer_), KeyBuffer(kiSave), recordSize_ + 8u);
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
  }
}

// Deleting an unposted insert or a search key only cancels it.
void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset");
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  if (BeforeDelete) BeforeDelete(*this);
  CheckOperation([&] { handle_->DeleteRecord(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync(false, false);
  if (AfterDelete) AfterDelete(*this);
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_) field->FreeBuffers();
}

// Every operation that moves or reads anew goes through here: a modified edit is posted, an
// unmodified one cancelled, a search key kept.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  if (EditingState(state_)) {
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == TDataSetState::dsSetKey) {
    Post();
  }
}

// Asks the controls to write their pending edits into the fields; fails outside edit, insert and
// set-key states.
void TDataSet::UpdateRecord() {
  if (!EditingState(state_) && state_ != TDataSetState::dsSetKey) {
    DatabaseError("Dataset not in edit or insert mode");
  }
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

// --- states and events ------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  // A real state change clears modified_ and tells listeners; setting the same state does neither.
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

// Used around calculations and filters: no event is sent and modified_ is kept.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState old = state_;
  state_ = state;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) { state_ = state; }

// Calls nest: only the first records the state, and only the matching last EnableControls sends
// what was held.
void TDataSet::DisableControls() {
  if (disableCount_++ == 0) {
    disabledState_ = false;
    disabledChange_ = false;
    disabledFromState_ = state_;
  }
}

// An extra EnableControls at count 0 does nothing; deUpdateState is sent only when the state
// differs from the one at disabling, deDataSetChange only if any other event was held while open.
void TDataSet::EnableControls() {
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  if (disabledFromState_ != state_) SendEvent(TDataEvent::deUpdateState, 0);
  if (state_ != TDataSetState::dsInactive && disabledChange_) SendEvent(TDataEvent::deDataSetChange, 0);
  disabledState_ = false;
  disabledChange_ = false;
}

// A source added twice is kept once; the window then grows or shrinks to the largest buffer count
// any source asks for.
void TDataSet::AddDataSource(TDataSource* source) {
  if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end()) dataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  auto found = std::find(dataSources_.begin(), dataSources_.end(), source);
  if (found != dataSources_.end()) dataSources_.erase(found);
  // While the dataset is being freed the window is left as it is.
  if (!Destroying()) UpdateBufferCount();
}

// For deFieldChange, info is the changed TField; a data field change marks the record modified and
// recalculates the calculated fields of an edited row.
void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == TDataEvent::deFieldChange) {
    auto* field = reinterpret_cast<TField*>(info);
    if (!field->Calculated()) {
      modified_ = true;
      if (EditingState(state_) && (calcFieldsSize_ > 0 || OnCalcFields)) CalculateFields(ActiveBuffer());
    }
    field->Change();
  }
  if (disableCount_ > 0) {
    // Pending control edits, browse-mode checks and focus requests cannot wait for EnableControls.
    if (event != TDataEvent::deUpdateRecord && event != TDataEvent::deCheckBrowseMode &&
        event != TDataEvent::deFocusControl) {
      if (event == TDataEvent::deUpdateState)
        disabledState_ = true;
      else
        disabledChange_ = true;
      return;
    }
  }
  SendEvent(event, info);
}

void TDataSet::SendEvent(TDataEvent event, std::intptr_t info) {
  // Sent over a copy, so a source may detach while being notified.
  for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) source->DataEvent(event, info);
}

// --- field data -------------------------------------------------------------------------------------

std::uint8_t* TDataSet::FieldBuffer() const {
  // Field reads and writes go to the buffer the state names: the key buffer's record after its
  // header, the row being calculated or filtered, or the active row when the window has one.
  switch (state_) {
    case TDataSetState::dsSetKey: return const_cast<TDataSet*>(this)->KeyBuffer(keyBuffer_) + 8;
    case TDataSetState::dsCalcFields: return calcBuffer_;
    case TDataSetState::dsFilter: return filterBuffer_;
    default:
      if (buffers_.empty() || activeRecord_ >= recordCount_) return nullptr;
      return ActiveBuffer();
  }
}

bool TDataSet::GetFieldData(const TField& field, void* buffer) const {
  std::uint8_t* source = FieldBuffer();
  if (!source || !handle_) return false;
  // Calculated fields are read from their slot: flag byte 0 means null, and a null buffer only
  // asks whether there is a value; the key buffer holds no calculated area.
  if (field.FieldNo() < 0) {
    if (state_ == TDataSetState::dsSetKey) return false;
    const std::uint8_t* slot = source + recordSize_ + field.Offset();
    if (slot[0] == 0) return false;
    if (buffer) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
  }
  bool isNull = true;
  handle_->GetField(static_cast<std::int16_t>(field.FieldNo()), source, isNull, buffer);
  return !isNull;
}

// Writes buffer into the field in the buffer the state names, a null buffer meaning null;
// calculated fields are set in their slot, data fields through the engine.
void TDataSet::SetFieldData(TField& field, const void* buffer) {
  std::uint8_t* target = nullptr;
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert: target = ActiveBuffer(); break;
    case TDataSetState::dsSetKey: {
      // With a search key, only fields of the active index may be set, or any data field when the
      // index has no key fields.
      bool keyField = keyFieldCount_ == 0;
      for (int k = 0; k < keyFieldCount_; ++k)
        keyField = keyField || keyFields_[static_cast<std::size_t>(k)] == field.FieldNo();
      if (field.FieldNo() < 0 || !keyField) {
        DatabaseError(FormatMessage("Field '%s' is not indexed and cannot be modified", {field.DisplayName()}));
      }
      target = KeyBuffer(keyBuffer_) + 8;
      break;
    }
    case TDataSetState::dsCalcFields: target = calcBuffer_; break;
    case TDataSetState::dsFilter: target = filterBuffer_; break;
    default: DatabaseError("Dataset not in edit or insert mode");
  }
  if (!target) DatabaseError("Dataset not in edit or insert mode");
  if (field.FieldNo() < 0) {
    std::uint8_t* slot = target + recordSize_ + field.Offset();
    slot[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field.DataSize()));
  } else {
    // Read-only holds only for edited rows: keys and filter rows may set any data field.
    if (state_ != TDataSetState::dsSetKey && state_ != TDataSetState::dsFilter && field.ReadOnly()) {
      DatabaseError(FormatMessage("Field '%s' cannot be modified", {field.DisplayName()}));
    }
    if (state_ == TDataSetState::dsCalcFields) DatabaseError("Dataset not in edit or insert mode");
    handle_->SetField(static_cast<std::int16_t>(field.FieldNo()), target, buffer);
  }
  // Changes made while calculating or filtering do not mark the record modified or reach the
  // controls.
  if (state_ != TDataSetState::dsCalcFields && state_ != TDataSetState::dsFilter) {
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(&field));
  }
}

}  // namespace kavrin::classlib
