// The dataset's keyed and filtered operations on the engine cursor: key buffers and ranges, the
// expression and callback filters, find, locate and lookup.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "classlib/data/data_set.h"
#include "classlib/data/field.h"
#include "classlib/data/variant.h"
#include "classlib/expr_parser.h"
#include "classlib/filter_expr.h"
#include "engine/data_file.h"
#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "runtime/code_pages.h"

namespace kavrin::classlib {
namespace {

// The engine hands the callback filter a 32-bit client value: an id here, never a pointer.
struct TClientTable {
  std::unordered_map<std::uint32_t, TDataSet*> live;
  std::uint32_t next = 1;
};

// One table, held in a function-local static, is shared by every dataset in the process.
TClientTable& Clients() {
  static TClientTable table;
  return table;
}

// A zero code passes silently, and any other code goes to engine::EngineError.
void CheckResult(engine::TErrorCode code) {
  if (code != 0) engine::EngineError(static_cast<std::uint32_t>(code));
}

// Strips only spaces, not tabs, from both ends. For example, "  Name " becomes "Name", and a run
// of spaces alone becomes an empty string.
std::string Trim(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return std::string(text.substr(first, last - first));
}

// Field state around one step: the temporary state and buffer come back on every path.
class TTempBuffer {
 public:
  // Binds to the caller's state and slot by reference and saves their current values before
  // installing the temporary ones, so it must not outlive those members. The destructor puts both
  // back, including when an exception unwinds the scope.
  TTempBuffer(TDataSetState& state, std::uint8_t*& slot, TDataSetState temp, std::uint8_t* buffer)
      : state_(state), slot_(slot), oldState_(state), oldBuffer_(slot) {
    state_ = temp;
    slot_ = buffer;
  }
  ~TTempBuffer() {
    state_ = oldState_;
    slot_ = oldBuffer_;
  }
  TTempBuffer(const TTempBuffer&) = delete;
  TTempBuffer& operator=(const TTempBuffer&) = delete;

 private:
  TDataSetState& state_;
  std::uint8_t*& slot_;
  TDataSetState oldState_;
  std::uint8_t* oldBuffer_;
};

}  // namespace

// Once the id is erased, a callback that still arrives with it finds no dataset, and
// FilterCallback accepts the record.
void TDataSet::DropClientId() {
  if (clientId_ != 0) Clients().live.erase(clientId_);
  clientId_ = 0;
}

// --- key buffers and ranges --------------------------------------------------------------------------

void TDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
  // The chosen buffer is copied into kiSave before it is cleared. Each key buffer is recordSize_ +
  // 8 bytes: an 8-byte header whose bytes 4 to 7 hold the key field count, followed by a record
  // image from offset 8.
  CheckBrowseMode();
  keyBuffer_ = index;
  std::memcpy(KeyBuffer(kiSave), KeyBuffer(index), recordSize_ + 8u);
  if (clear) InitKeyBuffer(index);
  SetState(TDataSetState::dsSetKey);
  DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::SetKeyFieldCount(int count) {
  // Writes the count into header bytes 4 to 7 of the buffer chosen by SetKeyBuffer, and only while
  // in dsSetKey.
  if (state_ != TDataSetState::dsSetKey) DatabaseError("Dataset not in edit or insert mode");
  const std::int32_t value = count;
  std::memcpy(KeyBuffer(keyBuffer_) + 4, &value, 4);
}

int TDataSet::KeyBufferFieldCount(TKeyIndex index) {
  std::int32_t value = 0;
  std::memcpy(&value, KeyBuffer(index) + 4, 4);
  return value;
}

// Compares the requested range buffers with the ones in force, byte for byte. When both ends are
// equal, it returns false without calling the engine. Otherwise it applies the new range and
// copies the requested buffers over the current ones, so calling again with nothing changed does
// nothing.
bool TDataSet::ApplyKeyRange() {
  const std::size_t size = recordSize_ + 8u;
  if (std::memcmp(KeyBuffer(kiRangeStart), KeyBuffer(kiCurRangeStart), size) == 0 &&
      std::memcmp(KeyBuffer(kiRangeEnd), KeyBuffer(kiCurRangeEnd), size) == 0) {
    return false;
  }
  // Zero-filled scratch buffers that hold the engine keys built from the record images at offset
  // 8.
  std::vector<std::uint8_t> startKey(256, 0);
  std::vector<std::uint8_t> endKey(256, 0);
  const bool hasStart = KeyBufferModified(kiRangeStart);
  const bool hasEnd = KeyBufferModified(kiRangeEnd);
  const std::uint8_t index = handle_->ActiveIndex();
  if (hasStart) handle_->BuildKey(index, KeyBuffer(kiRangeStart) + 8, KeyBuffer(kiRangeStart) + 8, startKey.data());
  if (hasEnd) handle_->BuildKey(index, KeyBuffer(kiRangeEnd) + 8, KeyBuffer(kiRangeEnd) + 8, endKey.data());
  if (hasStart || hasEnd) {
    // An open end goes to the engine as nullptr. Each end's field count comes from the header of
    // its key buffer.
    handle_->SetRange(true, hasStart ? startKey.data() : nullptr, KeyBufferFieldCount(kiRangeStart),
                      hasEnd ? endKey.data() : nullptr, KeyBufferFieldCount(kiRangeEnd));
  } else {
    // Both ends open is no range: the buffers in force say so, and a later cancel finds nothing to undo.
    handle_->CancelRange();
  }
  std::memcpy(KeyBuffer(kiCurRangeStart), KeyBuffer(kiRangeStart), size);
  std::memcpy(KeyBuffer(kiCurRangeEnd), KeyBuffer(kiRangeEnd), size);
  FreeLookupCursor();
  return true;
}

bool TDataSet::CancelKeyRange() {
  // Reports false, and leaves the engine alone, when neither current buffer is modified. Resetting
  // both current buffers makes the next ApplyKeyRange differ from them whenever the range buffers
  // are still set.
  if (!KeyBufferModified(kiCurRangeStart) && !KeyBufferModified(kiCurRangeEnd)) return false;
  handle_->CancelRange();
  InitKeyBuffer(kiCurRangeStart);
  InitKeyBuffer(kiCurRangeEnd);
  FreeLookupCursor();
  return true;
}

// Builds an exact-match range from the master values. Under a temporary dsSetKey state, the key
// fields of kiRangeStart take the master values, and the result is then copied to kiRangeEnd. The
// Restore guard brings back the state, keyBuffer_ and modified_ on every exit, including when
// SetValue throws.
void TDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
  CheckActive();
  const TDataSetState oldState = SetTempState(TDataSetState::dsSetKey);
  const TKeyIndex oldBuffer = keyBuffer_;
  const bool oldModified = modified_;
  struct Restore {
    TDataSet& set;
    TDataSetState state;
    TKeyIndex buffer;
    bool modified;
    ~Restore() {
      set.RestoreState(state);
      set.keyBuffer_ = buffer;
      set.modified_ = modified;
    }
  } restore{*this, oldState, oldBuffer, oldModified};
  keyBuffer_ = kiRangeStart;
  InitKeyBuffer(kiRangeStart);
  KeyBuffer(kiRangeStart)[0] = 1;
  // Only as many values are copied as both lists allow. With 3 master fields and 2 key fields,
  // only the first 2 are set.
  const int count = std::min<int>(static_cast<int>(masterFields.size()), keyFieldCount_);
  for (int i = 0; i < count; ++i) {
    TField* keyField = FieldByNumber(keyFields_[static_cast<std::size_t>(i)]);
    // A key field number with no matching field is skipped, leaving its slot as initialised.
    if (!keyField) continue;
    keyField->SetValue(masterFields[static_cast<std::size_t>(i)]->GetValue());
  }
  const std::int32_t fieldCount = static_cast<std::int32_t>(masterFields.size());
  std::memcpy(KeyBuffer(kiRangeStart) + 4, &fieldCount, 4);
  // With both ends equal, the range admits only records whose leading key fields equal the master
  // values.
  std::memcpy(KeyBuffer(kiRangeEnd), KeyBuffer(kiRangeStart), recordSize_ + 8u);
}

// --- filters -----------------------------------------------------------------------------------------

std::uint32_t TDataSet::CreateExprFilter(const std::string& text, TFilterOptions options) {
  // Engine field numbers start at 1, so descriptor i is fetched with number i + 1. The parsed
  // filter is added under client 0 with no callback, and its handle is returned.
  std::vector<engine::TFieldDescriptor> fields(handle_->FieldCount());
  for (std::uint16_t i = 0; i < handle_->FieldCount(); ++i) {
    handle_->FieldDefByIndex(static_cast<std::uint16_t>(i + 1), fields[i]);
    // The filter text names fields in UTF-8.
    fields[i].Name = runtime::DescriptorTextToUtf8(fields[i].Name);
  }
  TFilterParseOptions parse;
  parse.CaseInsensitive = (options & foCaseInsensitive) != 0;
  parse.NoPartialCompare = (options & foNoPartialCompare) != 0;
  // Transliteration is set on every expression filter, whatever the options say.
  parse.Transliterate = true;
  const TExprParser parser(text, fields, parse);
  return handle_->AddFilter(0, parser.FilterData(), nullptr);
}

std::uint32_t TDataSet::CreateFuncFilter() {
  // The id is allocated once per dataset and reused by later calls. The search skips 0, which an
  // unsigned wrap of next can reach, and skips any id still live. For example, with next at 5 and
  // 5 in use, the dataset gets 6 and next becomes 7.
  if (clientId_ == 0) {
    TClientTable& table = Clients();
    while (table.next == 0 || table.live.count(table.next) != 0) ++table.next;
    clientId_ = table.next++;
    table.live[clientId_] = this;
  }
  return handle_->AddFilter(clientId_, {}, &TDataSet::FilterCallback);
}

// Static entry point for the engine. An unknown id or a null image accepts the record (returns 1),
// and the third argument is ignored.
std::int32_t TDataSet::FilterCallback(std::uint32_t client, std::uint8_t* image, std::int32_t) {
  auto found = Clients().live.find(client);
  if (found == Clients().live.end() || !image) return 1;
  return found->second->FilterRecord(image);
}

// With no handler, every record passes. Otherwise the handler sees the record through
// filterBuffer_ under dsFilter state. The copy is zero-filled past recordSize_ for the calculated
// fields.
std::int32_t TDataSet::FilterRecord(const std::uint8_t* image) {
  if (!onFilterRecord_) return 1;
  // A whole record buffer, so that calculated fields read inside it and never past the engine's image.
  std::vector<std::uint8_t> copy(std::max<std::size_t>(bufferSize_, recordSize_), 0);
  std::memcpy(copy.data(), image, recordSize_);
  bool accept = true;
  {
    TTempBuffer temp(state_, filterBuffer_, TDataSetState::dsFilter, copy.data());
    try {
      CalculateFields(copy.data());
      // If the handler throws, accept keeps whatever it held at that moment, true unless the
      // handler already cleared it. A std::exception goes to HandleException, and any other
      // exception is dropped.
      onFilterRecord_(*this, accept);
    } catch (const std::exception& error) {
      HandleException(error);
    } catch (...) {
    }
  }
  return accept ? 1 : 0;
}

// A handle of 0 means that filter does not exist and is skipped.
void TDataSet::ActivateFilters() {
  if (exprFilter_) CheckResult(handle_->ActivateFilter(exprFilter_));
  if (funcFilter_) CheckResult(handle_->ActivateFilter(funcFilter_));
}

void TDataSet::DeactivateFilters() {
  if (exprFilter_) CheckResult(handle_->DeactivateFilter(exprFilter_));
  if (funcFilter_) CheckResult(handle_->DeactivateFilter(funcFilter_));
}

// Builds each filter only when its source exists: text for the expression filter and a handler for
// the callback filter. It activates them only when filtered_ is set.
void TDataSet::CreateFilters() {
  exprFilter_ = 0;
  funcFilter_ = 0;
  if (!filterText_.empty()) exprFilter_ = CreateExprFilter(filterText_, filterOptions_);
  if (onFilterRecord_) funcFilter_ = CreateFuncFilter();
  if (filtered_) ActivateFilters();
}

void TDataSet::SetFilterHandle(std::uint32_t& slot, std::uint32_t handle) {
  // Changing the active filter set changes which records are visible. So the cursor position is
  // dropped and moved to BOF first, and the new filter is activated at once. When not filtered,
  // the new filter is only added and waits for ActivateFilters. A handle of 0 only removes the old
  // filter.
  if (filtered_) {
    CursorPosChanged();
    FreeLookupCursor();
    handle_->GotoBOF();
    if (slot) CheckResult(handle_->RemoveFilter(slot));
    slot = handle;
    if (slot) CheckResult(handle_->ActivateFilter(slot));
  } else {
    if (slot) CheckResult(handle_->RemoveFilter(slot));
    slot = handle;
  }
}

void TDataSet::SetFilter(std::string text) {
  if (Active()) {
    CheckBrowseMode();
    if (text != filterText_) {
      // The new filter is built before the old one is removed, so a failing parse that throws
      // leaves the old filter and filterText_ in place. Empty text gives handle 0, which just
      // removes the filter.
      const std::uint32_t handle = text.empty() ? 0 : CreateExprFilter(text, filterOptions_);
      SetFilterHandle(exprFilter_, handle);
      filterText_ = std::move(text);
      if (filtered_) First();
    }
    return;
  }
  filterText_ = std::move(text);
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    // The filter is rebuilt only when text exists. If CreateExprFilter throws, neither the handle
    // nor filterOptions_ changes.
    if (options != filterOptions_ && !filterText_.empty()) {
      SetFilterHandle(exprFilter_, CreateExprFilter(filterText_, options));
      filterOptions_ = options;
      if (filtered_) First();
    }
  }
  filterOptions_ = options;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    onFilterRecord_ = std::move(handler);
    return;
  }
  CheckBrowseMode();
  const bool had = static_cast<bool>(onFilterRecord_);
  onFilterRecord_ = std::move(handler);
  // The engine keeps one callback; only its presence changes here.
  if (had != static_cast<bool>(onFilterRecord_)) {
    SetFilterHandle(funcFilter_, onFilterRecord_ ? CreateFuncFilter() : 0);
  }
  if (filtered_) First();
}

void TDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    filtered_ = filtered;
    return;
  }
  CheckBrowseMode();
  // Repositions with First() whenever the dataset is active, even when the flag is unchanged.
  if (filtered != filtered_) {
    FreeLookupCursor();
    handle_->GotoBOF();
    if (filtered)
      ActivateFilters();
    else
      DeactivateFilters();
    filtered_ = filtered;
  }
  First();
}

// --- find ----------------------------------------------------------------------------------------------

bool TDataSet::FindRecord(bool restart, bool forward) {
  // Searches through the filters even when the dataset is not filtered. In that case it switches
  // them on for the single Next or Prior step and then off again. A nonzero code means no matching
  // record, which gives false with no resync.
  CheckBrowseMode();
  UpdateCursorPos();
  CursorPosChanged();
  const bool switchOn = !filtered_;
  // Left on, the filters would hide records from a dataset that shows them all: a switching off that
  // meets a failing read is tried once more before its failure goes on.
  const auto switchOff = [this] {
    try {
      DeactivateFilters();
    } catch (...) {
      DeactivateFilters();
      throw;
    }
  };
  engine::TErrorCode code = 0;
  try {
    if (switchOn) ActivateFilters();
    if (forward) {
      if (restart) handle_->GotoBOF();
      code = handle_->Next(nullptr);
    } else {
      if (restart) handle_->GotoEOF();
      code = handle_->Prior(nullptr);
    }
  } catch (...) {
    // Errors from switching off are swallowed here, so the failure from the move itself is the one
    // that propagates.
    if (switchOn) {
      try {
        switchOff();
      } catch (...) {
      }
    }
    throw;
  }
  if (switchOn) switchOff();
  if (code != 0) return false;
  Resync(true, true);
  return true;
}

// --- locate and lookup -------------------------------------------------------------------------------

std::vector<TField*> TDataSet::KeyFieldList(const std::string& names) const {
  // Splits on ';', trims spaces and drops empty names, except when nothing has been collected yet.
  // For example, "A;;B;" gives [A, B], while "" and ";A" each begin with FieldByName(""). The
  // result therefore always has at least one entry.
  std::vector<TField*> fields;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = Trim(std::string_view(names).substr(start, end - start));
    if (!name.empty() || fields.empty()) fields.push_back(FieldByName(name));
    start = end + 1;
  }
  return fields;
}

// Writes the values into buffer through the fields, by pointing filterBuffer_ at it under dsFilter
// state. A single field with a non-array value takes the value whole, and otherwise field i takes
// values[i].
void TDataSet::SetKeyFields(const std::vector<TField*>& fields, const Variant& values, std::uint8_t* buffer) {
  TTempBuffer temp(state_, filterBuffer_, TDataSetState::dsFilter, buffer);
  handle_->InitRecord(buffer);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Variant& value = fields.size() == 1 && !values.IsArray() ? values : values[static_cast<int>(i)];
    fields[i]->SetValue(value);
  }
}

namespace {

// The stored bytes of a string field of image: up to its terminator, never past the field.
std::uint16_t StoredLength(const engine::TDataFile& cursor, const engine::TFieldDescriptor& field,
                           const std::uint8_t* image) {
  // The buffer is one byte longer than the field data and zero-filled. The search for the
  // terminator stops at the field size, so a field of size 10 holding "abc" gives 3, and one with
  // no terminator gives 10. A null field gives 0.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(engine::FieldDataSize(field)) + 1, 0);
  bool isNull = true;
  cursor.GetField(field.FieldNumber, image, isNull, data.data());
  if (isNull) return 0;
  const auto end = std::find(data.begin(), data.begin() + engine::FieldDataSize(field), std::uint8_t{0});
  return static_cast<std::uint16_t>(end - data.begin());
}

}  // namespace

// Turns the key values into an engine filter. Each field becomes either a blank test or an
// equality compare, and each new node is ANDed above the previous root, so fields A, B, C give
// And(C, And(B, A)). The filter is added under client 0.
std::uint32_t TDataSet::CreateLookupFilter(const std::vector<TField*>& fields, const Variant& values,
                                           TLocateOptions options) {
  std::vector<std::uint8_t> image(std::max<std::size_t>(bufferSize_, recordSize_), 0);
  SetKeyFields(fields, values, image.data());
  TFilterExpr expr;
  bool haveRoot = false;
  TFilterExpr::TNodeId root = 0;
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const engine::TFieldDescriptor* field = handle_->FindField(static_cast<std::int16_t>(fields[i]->FieldNo()));
    if (!field) DatabaseError(FormatMessage("Field '%s' not found", {fields[i]->FieldName()}));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(engine::FieldDataSize(*field)), 0);
    bool isNull = true;
    handle_->GetField(field->FieldNumber, image.data(), isNull, data.data());
    const TFilterExpr::TNodeId fieldNode = expr.NewFieldNode(*field);
    TFilterExpr::TNodeId node;
    // A null last field under loPartialKey goes to the compare branch instead of the blank test.
    if (isNull && !(i + 1 == fields.size() && (options & loPartialKey))) {
      node = expr.NewUnaryNode(TCanOp::IsBlank, fieldNode);
    } else {
      std::uint16_t partial = 0;
      // Only a string last field under loPartialKey compares by prefix, with its stored length.
      // For example, "ab" matches any value starting with "ab".
      if (i + 1 == fields.size() && (options & loPartialKey) && field->Type == engine::ftString) {
        partial = StoredLength(*handle_, *field, image.data());
      }
      const TFilterExpr::TNodeId constant = expr.NewConstNode(field->Type, data);
      node = expr.NewCompareNode(TCanOp::Equal, caseInsensitive, partial, fieldNode, constant);
    }
    root = haveRoot ? expr.NewBinaryNode(TCanOp::And, node, root) : node;
    haveRoot = true;
  }
  const std::vector<std::uint8_t> block = expr.GetFilterData(root);
  return handle_->AddFilter(0, block, nullptr);
}

// Returns the engine code from removal. On an exception, it retries once and rethrows the first
// failure.
engine::TErrorCode TDataSet::RemoveScanFilter(std::uint32_t filter) {
  // Left on the cursor, the scan's filter would hide every other record from then on: a removal that
  // meets a failing read is tried once more before its failure goes on.
  try {
    return handle_->RemoveFilter(filter);
  } catch (...) {
    handle_->RemoveFilter(filter);
    throw;
  }
}

// The located record is left in work, Buffer(bufferCount_), which Lookup then reads. Searching
// goes by an index cursor when one fits, and otherwise by a one-shot filter scan from BOF.
bool TDataSet::LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options, bool sync) {
  CheckBrowseMode();
  CursorPosChanged();
  std::uint8_t* work = Buffer(bufferCount_);
  const std::vector<TField*> fields = KeyFieldList(keyFields);
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  // The own index serves when its case rule is the one asked for: a case-insensitive index would let
  // a case-sensitive search find a record whose text differs in case.
  bool anyString = false;
  for (TField* field : fields) anyString = anyString || field->DataType() == TFieldType::ftString;
  bool own =
      static_cast<int>(fields.size()) <= keyFieldCount_ && (!anyString || caseInsensitive == keyCaseInsensitive_);
  for (std::size_t i = 0; own && i < fields.size(); ++i) own = fields[i]->FieldNo() == keyFields_[i];
  // A null lookup cursor sends the search to the filter scan below.
  engine::TDataFile* cursor = own ? handle_.get() : LookupCursor(keyFields, caseInsensitive);
  if (cursor) {
    SetKeyFields(fields, keyValues, work);
    // Under loPartialKey with a string last field, that field is not counted as whole. It is
    // compared by a prefix of its stored length, capped at 255.
    std::int32_t wholeFields = static_cast<std::int32_t>(fields.size());
    std::uint16_t partial = 0;
    // back() is valid because KeyFieldList never returns an empty list.
    TField* last = fields.back();
    if ((options & loPartialKey) && last->DataType() == TFieldType::ftString) {
      --wholeFields;
      if (const engine::TFieldDescriptor* field = handle_->FindField(static_cast<std::int16_t>(last->FieldNo()))) {
        partial = StoredLength(*handle_, *field, work);
      }
    }
    const bool found = cursor->FindKey(false, work, nullptr, wholeFields, false,
                                       static_cast<std::uint8_t>(std::min<std::uint16_t>(partial, 255)));
    if (!found) return false;
    CheckResult(cursor->GetCurrent(work, false));
    // With sync, the main cursor moves to the record found on the lookup cursor.
    if (sync && cursor != handle_.get()) CheckResult(handle_->GotoCurrent(*cursor));
    return true;
  }
  handle_->GotoBOF();
  const std::uint32_t filter = CreateLookupFilter(fields, keyValues, options);
  engine::TErrorCode code = 0;
  try {
    CheckResult(handle_->ActivateFilter(filter));
    // Next(work) reads the first record that passes the scan filter. The filter is removed on both
    // the success and the failure path.
    code = handle_->Next(work);
  } catch (...) {
    RemoveScanFilter(filter);
    throw;
  }
  CheckResult(RemoveScanFilter(filter));
  return code == 0;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  const bool found = LocateRecord(keyFields, keyValues, options, true);
  // Only a found record triggers a resync of the dataset's buffers.
  if (found) Resync(true, true);
  return found;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  // Passes options 0, so the match is exact and case-sensitive. With sync false, the main cursor
  // stays where it was.
  if (!LocateRecord(keyFields, keyValues, 0, false)) return Variant::Null();
  std::uint8_t* work = Buffer(bufferCount_);
  const std::vector<TField*> results = KeyFieldList(resultFields);
  // The calculated fields are computed into work. Pointing calcBuffer_ at work then makes the
  // result fields read the located record. One name gives a scalar, several give an array, and no
  // match gives Null.
  CalculateFields(work);
  TTempBuffer temp(state_, calcBuffer_, TDataSetState::dsCalcFields, work);
  if (results.size() == 1) return results[0]->GetValue();
  std::vector<Variant> values;
  for (TField* field : results) values.push_back(field->GetValue());
  return Variant::Array(std::move(values));
}

}  // namespace kavrin::classlib
