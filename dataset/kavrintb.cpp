/*
 * Adds to TTable the engine cursor options the component carries: an in-memory table, an in-memory
 * transaction log, lock retries and their wait. It also adds record numbers, and lock, encryption
 * and description queries on the open table. RestructureTable takes the field descriptors
 * collected by TRestructureFieldDefs::Add, which checks each one and encodes it as the engine
 * stores it. It turns IndexDefs into index descriptors keyed by those field numbers, and passes
 * both to an exclusive engine cursor on the closed table.
 */
#include "dataset/kavrintb.h"

#include <string_view>
#include <typeinfo>

#include "classlib/data/desc_images.h"
#include "classlib/data/exceptions.h"
#include "classlib/data/field_defs.h"
#include "engine/primitives.h"
#include "runtime/code_pages.h"

namespace kavrin::dataset {

using classlib::DatabaseError;
using classlib::FormatMessage;

namespace {

constexpr std::int32_t kMaxFieldNumber = 32767;

// Windows-1252 stores one byte per character, so cutting the stored text cuts characters.
std::string StoredText(const std::string& text, std::size_t limit, std::string_view what) {
  return runtime::Utf8ToDescriptorText(text, what).substr(0, limit);
}

}  // namespace

// --- the restructure's field list -------------------------------------------------------------------

int TRestructureFieldDefs::IndexOf(const std::string& name) const {
  // Each stored name is turned back into UTF-8 and compared with runtime::SameDescriptorName; the
  // result is -1 when no field matches.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (runtime::SameDescriptorName(runtime::DescriptorTextToUtf8(items_[i]->Name), name)) return static_cast<int>(i);
  }
  return -1;
}

const engine::TFieldDescriptor& TRestructureFieldDefs::Add(const std::string& name, classlib::TFieldType dataType,
                                                           std::int32_t size, bool required,
                                                           const std::string& defaultValue, const std::string& minimum,
                                                           const std::string& maximum, const std::string& description,
                                                           std::int32_t fieldNumber) {
  // The checks run in this order: name, type, size and field number, then name and number against
  // the fields already added.
  if (name.empty()) DatabaseError("Field name missing");
  if (dataType == classlib::TFieldType::ftUnknown) {
    DatabaseError(FormatMessage("Field '%s' is of an unknown type", {name}));
  }
  classlib::CheckFieldSize(dataType, size);
  // The engine keeps field numbers in 16 bits and refuses 0 and below.
  if (fieldNumber < 1 || fieldNumber > kMaxFieldNumber) {
    DatabaseError(FormatMessage("Invalid field number %s", {std::to_string(fieldNumber)}));
  }
  classlib::FieldDescImage image;
  TTable::EncodeFieldDesc(image, name, size, dataType);
  auto field = std::make_unique<engine::TFieldDescriptor>();
  field->FieldNumber = static_cast<std::int16_t>(fieldNumber);
  // The duplicate test below runs on the encoded name cut to FieldNameLength. Two names that
  // differ only past that length, or that encode alike, therefore count as duplicates.
  field->Name = image.StoredName().substr(0, engine::FieldNameLength);
  if (IndexOf(runtime::DescriptorTextToUtf8(field->Name)) >= 0) {
    DatabaseError(FormatMessage("Duplicate field name '%s'", {name}));
  }
  for (const auto& item : items_) {
    if (item->FieldNumber == field->FieldNumber) {
      DatabaseError(FormatMessage("Duplicate field number %s", {std::to_string(fieldNumber)}));
    }
  }
  field->Type = static_cast<std::uint8_t>(image.Type());
  field->Subtype = static_cast<std::uint8_t>(image.Subtype());
  // Only the low byte of each encoded unit value goes into the descriptor.
  field->Size = static_cast<std::uint8_t>(image.Units1() & 0xFF);
  field->Decimals = static_cast<std::uint8_t>(image.Units2() & 0xFF);
  field->Required = required;
  // The validity texts and the description are converted and cut to the engine's lengths; the
  // UTF-8 arguments themselves are not kept.
  field->Default = StoredText(defaultValue, engine::ValidityTextLength, "Default value");
  field->Minimum = StoredText(minimum, engine::ValidityTextLength, "Minimum value");
  field->Maximum = StoredText(maximum, engine::ValidityTextLength, "Maximum value");
  field->Description = StoredText(description, engine::FieldDescriptionLength, "Field description");
  // Each descriptor sits behind its own pointer, so the reference returned stays valid when later
  // calls to Add grow items_.
  items_.push_back(std::move(field));
  return *items_.back();
}

// --- the table component ----------------------------------------------------------------------------

TKAVRINTable::TKAVRINTable(classlib::TComponent* owner)
    : TTable(owner), restructureFieldDefs_(std::make_unique<TRestructureFieldDefs>(this)) {}

TKAVRINTable::~TKAVRINTable() {
  // The restructure's fields are dropped first. An error while closing is swallowed, since an
  // exception leaving a destructor would end the program.
  restructureFieldDefs_->Clear();
  try {
    Close();
  } catch (...) {
  }
}

void TKAVRINTable::ConfigureCursor(engine::TDataFile& cursor) const {
  // Only an object of exactly this type applies its own cursor options; any subclass gets TTable's
  // configuration.
  if (typeid(*this) != typeid(TKAVRINTable)) {
    TTable::ConfigureCursor(cursor);
    return;
  }
  cursor.SetInMemory(inMemory_);
  cursor.SetMemoryLog(transactionsInMemory_);
  cursor.SetRetryCount(lockRetryCount_);
  cursor.SetRetryWait(lockWaitTime_);
}

void TKAVRINTable::SetInMemory(bool inMemory) {
  // Settable only while the table is closed; the value reaches the engine through ConfigureCursor.
  CheckInactive();
  inMemory_ = inMemory;
}

void TKAVRINTable::SetTransactionsInMemory(bool inMemory) {
  CheckInactive();
  transactionsInMemory_ = inMemory;
}

void TKAVRINTable::SetLockRetryCount(std::uint8_t count) {
  // Unlike the in-memory options, the retry count also goes at once to a cursor that is already
  // open.
  lockRetryCount_ = count;
  if (Handle()) Handle()->SetRetryCount(count);
}

void TKAVRINTable::SetLockWaitTime(std::uint16_t milliseconds) {
  lockWaitTime_ = milliseconds;
  if (Handle()) Handle()->SetRetryWait(milliseconds);
}

std::int32_t TKAVRINTable::GetRecordNumber() {
  // Returns 0 for a closed table and -1 for a record being inserted; otherwise UpdateCursorPos
  // runs before the engine's record number is read.
  if (!Active()) return 0;
  if (State() == classlib::TDataSetState::dsInsert) return -1;
  UpdateCursorPos();
  return Handle()->RecordNo();
}

void TKAVRINTable::SetRecordNumber(std::int32_t number) { SetRecNo(number); }

void TKAVRINTable::CheckTableActive() const {
  if (!Active()) classlib::DatabaseError("Cannot perform this operation on a closed dataset");
}

bool TKAVRINTable::TableLocked() {
  CheckTableActive();
  return Handle()->TableLocked();
}

bool TKAVRINTable::RecordLocked() {
  CheckTableActive();
  // As in GetRecordNumber, UpdateCursorPos runs before the engine is asked about the record lock.
  UpdateCursorPos();
  return Handle()->RecordLocked();
}

bool TKAVRINTable::Encrypted() {
  CheckTableActive();
  return Handle()->Encrypted();
}

std::string TKAVRINTable::Description() {
  CheckTableActive();
  return runtime::DescriptorTextToUtf8(Handle()->GetDescription());
}

std::vector<engine::TIndexDescriptor> TKAVRINTable::RestructureIndexes() {
  const TRestructureFieldDefs& defs = *restructureFieldDefs_;
  // A table holding only the restructure's field names resolves key fields exactly as CreateTable
  // does, to places from 1; each place then stands for the number its field is given.
  TTable names;
  for (int i = 0; i < defs.Count(); ++i) {
    names.FieldDefs().Add(runtime::DescriptorTextToUtf8(defs[i].Name), classlib::TFieldType::ftUnknown);
  }
  std::vector<engine::TIndexDescriptor> indexes;
  for (int i = 0; i < IndexDefs().Count(); ++i) {
    const classlib::TIndexDef& def = IndexDefs()[i];
    classlib::IndexDescImage image;
    names.EncodeIndexDesc(image, def.Name(), def.Options(), def.Fields());
    engine::TIndexDescriptor index;
    // The engine's primary index has no name, but a restructure that only renames would store one.
    if (i > 0 && !image.Primary()) index.Name = image.StoredName().substr(0, engine::IndexNameLength);
    for (std::size_t k = 0; k < index.KeyFields.size(); ++k) {
      const std::int16_t place = image.KeyField(static_cast<int>(k));
      // For fields numbered 5, 9 and 12 in that order, a key on the second field has place 2 and
      // is stored as 9. A place outside 1..Count becomes 0.
      index.KeyFields[k] = place >= 1 && place <= defs.Count() ? defs[place - 1].FieldNumber : 0;
    }
    index.Descending = image.Descending() ? 1 : 0;
    index.CaseInsensitive = image.CaseInsensitive() ? 1 : 0;
    index.Unique = image.Unique() ? 1 : 0;
    indexes.push_back(std::move(index));
  }
  // Without any index definition the engine gets an empty primary descriptor and refuses it itself.
  if (indexes.empty()) indexes.emplace_back();
  return indexes;
}

void TKAVRINTable::RestructureTable(bool encrypted, const std::string& password, const std::string& description,
                                    std::uint16_t blobBlockSize) {
  // The table must be closed, have a name and have at least one restructure field.
  CheckInactive();
  if (TableName().empty()) DatabaseError("Missing TableName property");
  const TRestructureFieldDefs& defs = *restructureFieldDefs_;
  if (defs.Count() == 0) DatabaseError(FormatMessage("Table '%s' has no field definitions", {TableName()}));
  std::vector<engine::TFieldDescriptor> fields;
  // The engine gets copies of the descriptors; the field list keeps its own.
  for (int i = 0; i < defs.Count(); ++i) fields.push_back(defs[i]);
  std::vector<engine::TIndexDescriptor> indexes = RestructureIndexes();
  // The password is converted but not cut, unlike the description, which is cut to
  // HeaderDescriptionLength.
  const std::string storedPassword = runtime::Utf8ToDescriptorText(password, "Password", false);
  const std::string storedDescription = StoredText(description, engine::HeaderDescriptionLength, "Table description");
  WithDatabase([&](classlib::TDatabase& database) {
    engine::TDataFile cursor(static_cast<TTable*>(this));
    cursor.SetFileName(engine::AddBackslash(database.GetDirectory()) + TableName());
    // The cursor is exclusive and writable; ConfigureCursor then adds the component's own options,
    // and the progress and data-loss events go to the component's handlers.
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    ConfigureCursor(cursor);
    cursor.OnRestructureProgress = OnRestructureProgress;
    cursor.OnDataLost = OnDataLost;
    // The old table is opened by the restructure itself: the session answers for its password.
    cursor.SetPasswordHandler(DBSession().PasswordHandler());
    cursor.RestructureTable(encrypted, storedPassword, std::move(indexes), std::move(fields), blobBlockSize,
                            storedDescription);
  });
  IndexDefs().SetUpdated(false);
}

}  // namespace kavrin::dataset
