/*
 * Keeps a table's structure as two cell tables, fields and secondary keys, each with a heading row
 * 0 and data rows from 1. The tables are either in-memory ones the model owns or ones the caller
 * passes in. NewStructure or LoadStructure fills them. After that, the dialog's edits come in
 * through setters, key and double-click handlers, drag and drop and delete checks, which set
 * modified_ when they change something. The site answers confirmations and shows errors. Each
 * index's key fields are kept encoded in the hidden KeysListColumn, and the visible kcFields cell
 * shows them; a blank kcFields means the index has no list.
 */
#include "apps/utility/structure_model.h"

#include <algorithm>
#include <limits>

#include "apps/utility/utility_routines.h"
#include "engine/data_file.h"
#include "engine/index_format.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

namespace {

// Cap for LengthValue, so that a long run of digits saturates instead of overflowing:
// "99999999999" reads as 2147483647.
constexpr std::int64_t kLengthCeiling = std::numeric_limits<std::int32_t>::max();

// Without the blanks and control characters around it, as the class library's Trim.
std::string_view Trimmed(std::string_view text) {
  // Every byte up to ' ' counts as blank, which takes in tabs and other control characters. The
  // unsigned cast keeps bytes of 0x80 and above as text. For example, " \t12 " gives "12".
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// A Yes/No pick cell counts as unset when it is blank or "No". The emptiness checks rely on this.
bool NoOrEmpty(std::string_view text) { return text.empty() || text == NoText; }

// Only these three types take a length the user can edit. LengthAfterTypeChange sets every other
// type to "0".
bool HasLength(std::string_view type) { return type == "String" || type == "Bytes" || type == "BCD"; }

bool NoModifier(TKeyModifiers modifiers) { return !modifiers.Shift && !modifiers.Ctrl && !modifiers.Alt; }

// Digits and the letters of both cases can choose a pick value by key.
bool IsPickKey(std::uint16_t key) { return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'z'); }

// "Yes" and "No" change places; any other text stays.
std::string SwapYesNo(const std::string& text) {
  if (text == YesText) return NoText;
  if (text == NoText) return YesText;
  return text;
}

}  // namespace

// --- Cell texts ---------------------------------------------------------------------------------------

std::int64_t FieldRowDataSize(std::string_view type, std::int64_t length) {
  // The bytes a field takes in a record, by its type code. A String takes one byte more than its
  // length, so String 10 gives 11. An unknown type gives 0. TotalRecordSize adds one further byte
  // for each field.
  switch (FieldTypeCode(type)) {
    case engine::ftString: return length + 1;
    case engine::ftBytes: return length;
    case engine::ftBoolean:
    case engine::ftSmallInt:
    case engine::ftWord: return 2;
    case engine::ftFloat:
    case engine::ftBCD:
    case engine::ftTimeStamp: return 8;
    case engine::ftDate:
    case engine::ftBlob:
    case engine::ftInteger:
    case engine::ftTime: return 4;
    default: return 0;
  }
}

// The text is trimmed first, and any character that is not a digit gives nullopt, so "-5" and "1a"
// are both rejected. Blank text gives 0, and " 12 " gives 12.
std::optional<std::int64_t> LengthValue(std::string_view text) {
  const std::string_view digits = Trimmed(text);
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kLengthCeiling);
  }
  return value;
}

// Builds one "number:length:name;" entry per field, with the length in bytes. For example, {Name
// "Id", number 3} gives "3:2:Id;". An empty list gives an empty cell.
std::string EncodeKeyFields(const std::vector<TKeyField>& keyFields) {
  std::string cell;
  for (const TKeyField& field : keyFields) {
    cell += std::to_string(field.FieldNumber) + ':' + std::to_string(field.Name.size()) + ':' + field.Name + ';';
  }
  return cell;
}

std::vector<TKeyField> DecodeKeyFields(std::string_view cell) {
  // Decoding stops at the first malformed entry and keeps the entries before it.
  std::vector<TKeyField> keyFields;
  std::size_t at = 0;
  // Each entry is "number:length:name;", the name taken by its byte length so that any text fits.
  while (at < cell.size()) {
    const std::size_t numberEnd = cell.find(':', at);
    if (numberEnd == std::string_view::npos) break;
    const std::size_t lengthEnd = cell.find(':', numberEnd + 1);
    if (lengthEnd == std::string_view::npos) break;
    std::int32_t number = 0;
    std::int32_t length = 0;
    // An entry is accepted only when both numbers parse, the length is not negative, and a ';'
    // lies inside the cell exactly length bytes after the second ':'. In "3:2:Id;", the colons are
    // at 1 and 3, the length is 2, and the byte at 3+1+2=6 is ';'.
    if (!runtime::TryStrToInt(cell.substr(at, numberEnd - at), number) ||
        !runtime::TryStrToInt(cell.substr(numberEnd + 1, lengthEnd - numberEnd - 1), length) || length < 0 ||
        lengthEnd + 1 + static_cast<std::size_t>(length) >= cell.size() ||
        cell[lengthEnd + 1 + static_cast<std::size_t>(length)] != ';') {
      break;
    }
    keyFields.push_back(
        {std::string(cell.substr(lengthEnd + 1, static_cast<std::size_t>(length))), static_cast<std::int16_t>(number)});
    // Moves past the name and its ';'; in the example this is 7, the end of the cell.
    at = lengthEnd + 1 + static_cast<std::size_t>(length) + 1;
  }
  return keyFields;
}

// --- TMemoryStructureTable ----------------------------------------------------------------------------

TMemoryStructureTable::TMemoryStructureTable(int colCount) : colCount_(colCount) { SetRowCount(2); }

// A negative count is taken as zero. New rows get colCount_ empty cells, and shrinking drops rows
// from the end.
void TMemoryStructureTable::SetRowCount(int count) {
  rows_.resize(static_cast<std::size_t>(std::max(count, 0)), std::vector<std::string>(colCount_));
}

// Reads outside the table give empty text, and SetCell ignores writes outside it.
std::string TMemoryStructureTable::Cell(int col, int row) const {
  if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TMemoryStructureTable::SetCell(int col, int row, const std::string& text) {
  if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
}

void TMemoryStructureTable::InsertRow(int at) {
  // The insert position is kept within 1..RowCount, so the heading row never moves. An index equal
  // to RowCount appends the row.
  at = std::clamp(at, 1, RowCount());
  rows_.insert(rows_.begin() + at, std::vector<std::string>(colCount_));
}

void TMemoryStructureTable::AppendRow() { rows_.emplace_back(colCount_); }

// The heading row and rows outside the table are never removed. When only one data row is left, it
// is cleared instead of deleted, so the table keeps a data row.
void TMemoryStructureTable::DeleteRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  if (RowCount() == 2) {
    rows_[1].assign(static_cast<std::size_t>(colCount_), std::string());
    return;
  }
  rows_.erase(rows_.begin() + row);
}

// Only the keys grid belongs on the secondary indexes page; every other control maps to the
// Structure page.
TStructurePage PageOf(TStructureControl control) {
  return control == TStructureControl::KeysGrid ? TStructurePage::SecondaryIndexes : TStructurePage::Structure;
}

// --- TStructureModel ----------------------------------------------------------------------------------

TStructureModel::TStructureModel(TStructureSite& site)
    : site_(site),
      ownFields_(std::make_unique<TMemoryStructureTable>(FieldsGridColumnCount)),
      ownKeys_(std::make_unique<TMemoryStructureTable>(StructureKeysColumnCount)),
      fields_(ownFields_.get()),
      keys_(ownKeys_.get()),
      typeList_(FieldTypeNames()) {
  // Both constructors end in NewStructure, so the tables start with headings and one blank data
  // row.
  NewStructure();
}

// fields_ and keys_ point at the caller's tables and ownFields_ stays empty, so those tables must
// outlive the model.
TStructureModel::TStructureModel(TStructureSite& site, TStructureTable& fields, TStructureTable& keys)
    : site_(site), fields_(&fields), keys_(&keys), typeList_(FieldTypeNames()) {
  NewStructure();
}

// Leaves each table with its heading row and the given number of blank data rows. The keys heading
// row is first blanked across all StructureKeysColumnCount columns, but headings go only into the
// KeysGridColumnCount visible ones, so the hidden list column has no heading. ResetGrids(1, 1)
// gives two rows in each table.
void TStructureModel::ResetGrids(int fieldRows, int keyRows) {
  fields_->SetRowCount(1);
  for (int col = 0; col < FieldsGridColumnCount; ++col) fields_->SetCell(col, 0, std::string());
  fields_->SetRowCount(fieldRows + 1);
  for (int row = 1; row <= fieldRows; ++row) {
    for (int col = 0; col < FieldsGridColumnCount; ++col) fields_->SetCell(col, row, std::string());
  }
  for (int col = 0; col < FieldsGridColumnCount; ++col) {
    fields_->SetCell(col, 0, StructureFieldsColumns[static_cast<std::size_t>(col)].Heading);
  }
  keys_->SetRowCount(keyRows + 1);
  for (int row = 0; row <= keyRows; ++row) {
    for (int col = 0; col < StructureKeysColumnCount; ++col) keys_->SetCell(col, row, std::string());
  }
  for (int col = 0; col < KeysGridColumnCount; ++col) {
    keys_->SetCell(col, 0, KeysGridColumns[static_cast<std::size_t>(col)].Heading);
  }
}

void TStructureModel::NewStructure() {
  isNewStructure_ = true;
  // Starts at zero so that the first new field row gets number 1.
  highestFieldNumber_ = 0;
  caption_ = NewStructureCaption;
  description_.clear();
  encrypted_ = false;
  password_.clear();
  blobBlockSize_ = DefaultBlobBlockSizeText;
  primaryDescending_ = false;
  primaryCaseInsensitive_ = false;
  ResetGrids(1, 1);
  // Writes to the tables do not set modified_ themselves; it is cleared last so that a fresh
  // structure starts unmodified.
  modified_ = false;
}

// Fields are read by index 1..FieldCount and secondary indexes by 1..IndexCount; index 0 is the
// primary. The field rows must be filled before the key rows, because key field names are looked
// up from them through FieldNameByNumber.
void TStructureModel::LoadStructure(const engine::TDataFile& dataFile, std::string_view fileName) {
  isNewStructure_ = false;
  description_ = runtime::DescriptorTextToUtf8(dataFile.GetDescription());
  encrypted_ = dataFile.Encrypted();
  password_ = encrypted_ ? runtime::DescriptorTextToUtf8(dataFile.GetPassword()) : std::string();
  blobBlockSize_ = std::to_string(dataFile.BlobBlockSize());
  caption_ = std::string(ModifyStructureCaption) + std::string(fileName);

  const int fieldCount = dataFile.FieldCount();
  const int indexCount = dataFile.IndexCount();
  // Each grid keeps at least one data row, so a file with no indexes still shows one blank key
  // row.
  ResetGrids(std::max(fieldCount, 1), std::max(indexCount, 1));
  highestFieldNumber_ = 0;
  for (int row = 1; row <= fieldCount; ++row) {
    engine::TFieldDescriptor field;
    dataFile.FieldDefByIndex(static_cast<std::uint16_t>(row), field);
    // Tracks the highest number loaded, so that a field added later gets a number above every
    // existing one.
    highestFieldNumber_ = std::max(highestFieldNumber_, field.FieldNumber);
    fields_->SetCell(fcRow, row, std::to_string(row));
    fields_->SetCell(fcFieldNumber, row, std::to_string(field.FieldNumber));
    fields_->SetCell(fcName, row, runtime::DescriptorTextToUtf8(field.Name));
    fields_->SetCell(fcType, row, FieldTypeName(field.Type, field.Subtype));
    // A BCD field shows its Decimals in the length column; every other type shows its Size.
    fields_->SetCell(fcLength, row, std::to_string(field.Type == engine::ftBCD ? field.Decimals : field.Size));
    fields_->SetCell(fcRequired, row, BoolToYesNo(field.Required));
    fields_->SetCell(fcPrimaryIndex, row, BoolToYesNo(IsFieldInPrimaryIndex(dataFile, field.FieldNumber)));
    fields_->SetCell(fcMinimum, row, runtime::DescriptorTextToUtf8(field.Minimum));
    fields_->SetCell(fcMaximum, row, runtime::DescriptorTextToUtf8(field.Maximum));
    fields_->SetCell(fcDefault, row, runtime::DescriptorTextToUtf8(field.Default));
    fields_->SetCell(fcDescription, row, runtime::DescriptorTextToUtf8(field.Description));
  }

  const engine::TIndexDescriptor primary = dataFile.GetIndexDef(0);
  primaryCaseInsensitive_ = primary.CaseInsensitive != 0;
  primaryDescending_ = primary.Descending != 0;

  for (int row = 1; row <= indexCount; ++row) {
    const engine::TIndexDescriptor index = dataFile.GetIndexDef(static_cast<std::uint8_t>(row));
    keys_->SetCell(kcName, row, runtime::DescriptorTextToUtf8(index.Name));
    keys_->SetCell(kcDescending, row, BoolToYesNo(index.Descending != 0));
    keys_->SetCell(kcCaseInsensitive, row, BoolToYesNo(index.CaseInsensitive != 0));
    keys_->SetCell(kcUnique, row, BoolToYesNo(index.Unique != 0));
    std::vector<TKeyField> keyFields;
    // No more than MaxKeyFields entries are read, whatever the descriptor's count says.
    const int count = std::min<int>(index.KeyFieldCount, engine::MaxKeyFields);
    for (int k = 0; k < count; ++k) {
      const std::int16_t number = index.KeyFields[static_cast<std::size_t>(k)];
      keyFields.push_back({FieldNameByNumber(number), number});
    }
    // A non-empty marker is needed here, because UpdateIndexFieldsText clears both key field
    // columns when kcFields is blank.
    keys_->SetCell(kcFields, row, " ");
    keys_->SetCell(KeysListColumn, row, EncodeKeyFields(keyFields));
    UpdateIndexFieldsText(row);
  }
  // The load itself is not an edit, so the structure starts unmodified.
  modified_ = false;
}

// The order matters: file name, exclusive access, read-only mode and password handler are all set
// before Open. After a failed load the file is closed without writing; after a good one it is
// closed normally. Engine errors pass on to the caller.
void TStructureModel::LoadStructureFile(engine::TDataFile& dataFile, const std::string& fileName,
                                        std::function<bool(engine::TDataFile&)> passwordHandler) {
  dataFile.SetFileName(fileName);
  dataFile.SetExclusive(true);
  // Read only: a cursor that may write rewrites the headers (their change counters) when it closes, so a
  // restructure cancelled after the load would leave the files changed. The caller's mode comes back
  // once the file is closed.
  struct TReadOnlyWhileOpen {
    engine::TDataFile& file;
    const bool was;
    explicit TReadOnlyWhileOpen(engine::TDataFile& f) : file(f), was(f.ReadOnly()) { file.SetReadOnly(true); }
    ~TReadOnlyWhileOpen() {
      // The caller's read-only setting is restored only if the file is not left open.
      if (!file.Opened()) file.SetReadOnly(was);
    }
    TReadOnlyWhileOpen(const TReadOnlyWhileOpen&) = delete;
    TReadOnlyWhileOpen& operator=(const TReadOnlyWhileOpen&) = delete;
  } readOnly(dataFile);
  // The handler is removed again on both the failing and the normal path, so the file keeps no
  // hold on it after this call.
  dataFile.SetPasswordHandler(std::move(passwordHandler));
  try {
    dataFile.Open();
  } catch (...) {
    dataFile.SetPasswordHandler(nullptr);
    throw;
  }
  dataFile.SetPasswordHandler(nullptr);
  try {
    LoadStructure(dataFile, fileName);
  } catch (...) {
    dataFile.CloseWithoutWriting();
    throw;
  }
  dataFile.Close();
}

// --- Controls -----------------------------------------------------------------------------------------

void TStructureModel::SetDescription(std::string text) {
  // Only a real change marks the structure modified.
  if (text != description_) modified_ = true;
  description_ = std::move(text);
}

void TStructureModel::SetEncrypted(bool encrypted) {
  // Always marks the structure modified, even when the value is the same. Turning encryption off
  // also drops the password.
  modified_ = true;
  encrypted_ = encrypted;
  if (!encrypted) password_.clear();
}

void TStructureModel::SetPassword(std::string text) {
  if (text != password_) modified_ = true;
  password_ = std::move(text);
}

// The blob block size is kept as text; BlobBlockSizeAcceptsKey limits typing to digits, backspace
// and return.
void TStructureModel::SetBlobBlockSize(std::string text) {
  if (text != blobBlockSize_) modified_ = true;
  blobBlockSize_ = std::move(text);
}

bool TStructureModel::BlobBlockSizeAcceptsKey(char key) {
  return key == '\b' || key == '\r' || (key >= '0' && key <= '9');
}

// Like SetPrimaryCaseInsensitive, this always marks the structure modified.
void TStructureModel::SetPrimaryDescending(bool descending) {
  modified_ = true;
  primaryDescending_ = descending;
}

void TStructureModel::SetPrimaryCaseInsensitive(bool caseInsensitive) {
  modified_ = true;
  primaryCaseInsensitive_ = caseInsensitive;
}

// --- Fields grid --------------------------------------------------------------------------------------

int TStructureModel::FieldRowCount() const { return std::max(fields_->RowCount() - 1, 0); }

// Data rows are 1..FieldRowCount; row 0 is the heading.
bool TStructureModel::ValidFieldRow(int row) const { return row >= 1 && row <= FieldRowCount(); }

std::string TStructureModel::FieldCell(int col, int row) const {
  // Reading allows row 0, so the headings can be read; writes go only to data rows.
  if (col < 0 || col >= FieldsGridColumnCount || row < 0 || row > FieldRowCount()) return {};
  return fields_->Cell(col, row);
}

// Writes without setting modified_. It is used where the caller sets modified_ itself, or where
// only derived cells are rewritten.
void TStructureModel::WriteField(int col, int row, const std::string& text) {
  if (ValidFieldRow(row) && col >= 0 && col < FieldsGridColumnCount) fields_->SetCell(col, row, text);
}

// Sets modified_ only when the text actually differs.
void TStructureModel::SetFieldCell(int col, int row, const std::string& text) {
  if (!ValidFieldRow(row) || col < 0 || col >= FieldsGridColumnCount) return;
  if (fields_->Cell(col, row) == text) return;
  fields_->SetCell(col, row, text);
  modified_ = true;
}

void TStructureModel::SetFieldRowCount(int dataRows) {
  // The count is kept within 1..StructureFieldsMaxRows, so asking for 0 leaves one data row. The
  // row column is then renumbered for the new rows.
  dataRows = std::clamp(dataRows, 1, StructureFieldsMaxRows);
  if (dataRows == FieldRowCount()) return;
  fields_->SetRowCount(dataRows + 1);
  RenumberFieldRows();
}

// Fills a started row with its defaults: String, length 10, No, No. The field number stops rising
// at the int16 maximum.
void TStructureModel::FieldsGridNewRow(int row) {
  if (!ValidFieldRow(row)) return;
  if (highestFieldNumber_ < std::numeric_limits<std::int16_t>::max()) ++highestFieldNumber_;
  RenumberFieldRows();
  WriteField(fcFieldNumber, row, std::to_string(highestFieldNumber_));
  WriteField(fcName, row, std::string());
  WriteField(fcType, row, "String");
  WriteField(fcLength, row, "10");
  WriteField(fcRequired, row, NoText);
  WriteField(fcPrimaryIndex, row, NoText);
  modified_ = true;
}

// A row holding only the defaults from FieldsGridNewRow still reads as empty.
bool TStructureModel::FieldRowIsEmpty(int row) const {
  if (!ValidFieldRow(row)) return true;
  const std::string type = fields_->Cell(fcType, row);
  const std::string length = fields_->Cell(fcLength, row);
  return Trimmed(fields_->Cell(fcName, row)).empty() && (type.empty() || type == "String") &&
         (length.empty() || length == "10") && NoOrEmpty(fields_->Cell(fcRequired, row)) &&
         NoOrEmpty(fields_->Cell(fcPrimaryIndex, row)) && Trimmed(fields_->Cell(fcDescription, row)).empty() &&
         Trimmed(fields_->Cell(fcDefault, row)).empty() && Trimmed(fields_->Cell(fcMinimum, row)).empty() &&
         Trimmed(fields_->Cell(fcMaximum, row)).empty();
}

// Only a grid with a single data row can be empty; two rows count as a structure even if both are
// blank.
bool TStructureModel::FieldsGridEmpty() const { return FieldRowCount() == 1 && FieldRowIsEmpty(1); }

// The edit methods call this first, so an edit of the sole blank row gets the defaults and a field
// number before the edited cell changes.
void TStructureModel::StartFirstFieldRow() {
  if (FieldsGridEmpty()) FieldsGridNewRow(1);
}

// Type, required, primary key, row and field number cells cannot be typed into; the picks change
// through keys and double clicks.
bool TStructureModel::FieldCellEditable(int col, int row) const {
  switch (col) {
    case fcName:
    case fcMinimum:
    case fcMaximum:
    case fcDefault:
    case fcDescription: return true;
    case fcLength: return HasLength(FieldCell(fcType, row));
    default: return false;
  }
}

int TStructureModel::FieldEditLimit(int col) {
  if (col == fcName) return FieldNameLimit;
  if (col >= fcMinimum && col <= fcDescription) return FieldTextLimit;
  return 0;
}

bool TStructureModel::FieldEditAcceptsKey(int col, char key) {
  if (col != fcLength) return true;
  return key == '\b' || key == '\r' || (key >= '0' && key <= '9');
}

// Switching String "10" to Integer gives "0". Switching from "0" to String gives "10" and to BCD
// gives "4". String "25" to Bytes keeps "25".
std::string TStructureModel::LengthAfterTypeChange(std::string_view type, std::string_view length) {
  if (!HasLength(type)) return "0";
  if (length == "0") return type == "BCD" ? "4" : "10";
  return std::string(length);
}

// Returns true when the key was handled, so the caller can drop it. Only unmodified keys on the
// three pick columns count. Space acts like a double click, and a letter or digit picks a value.
bool TStructureModel::FieldsGridKey(int col, int row, std::uint16_t key, TKeyModifiers modifiers) {
  if (!ValidFieldRow(row) || !NoModifier(modifiers)) return false;
  if (col != fcType && col != fcRequired && col != fcPrimaryIndex) return false;
  if (key == SpaceKey) return FieldsGridDoubleClick(col, row);
  if (!IsPickKey(key)) return false;
  const char letter = static_cast<char>(key);
  if (col == fcType) {
    PickFieldType(row, letter);
  } else if (col == fcRequired) {
    SetRequiredByKey(row, letter);
  } else {
    SetPrimaryByKey(row, letter);
  }
  return true;
}

bool TStructureModel::FieldsGridDoubleClick(int col, int row) {
  if (!ValidFieldRow(row)) return false;
  switch (col) {
    case fcType: CycleFieldType(row); return true;
    case fcRequired: ToggleRequired(row); return true;
    case fcPrimaryIndex: TogglePrimary(row); return true;
    default: return false;
  }
}

// The length is worked out after the type is set, so it follows the new type.
void TStructureModel::CycleFieldType(int row) {
  StartFirstFieldRow();
  const std::string type = NextListItem(FieldCell(fcType, row), typeList_);
  SetFieldCell(fcType, row, type);
  SetFieldCell(fcLength, row, LengthAfterTypeChange(type, FieldCell(fcLength, row)));
}

void TStructureModel::PickFieldType(int row, char letter) {
  StartFirstFieldRow();
  const std::string type = PickByFirstLetter(FieldCell(fcType, row), letter, typeList_);
  SetFieldCell(fcType, row, type);
  SetFieldCell(fcLength, row, LengthAfterTypeChange(type, FieldCell(fcLength, row)));
}

void TStructureModel::ToggleRequired(int row) {
  StartFirstFieldRow();
  SetFieldCell(fcRequired, row, ToggleYesNo(FieldCell(fcRequired, row)));
}

void TStructureModel::TogglePrimary(int row) {
  StartFirstFieldRow();
  SetFieldCell(fcPrimaryIndex, row, ToggleYesNo(FieldCell(fcPrimaryIndex, row)));
}

void TStructureModel::SetRequiredByKey(int row, char key) {
  StartFirstFieldRow();
  SetFieldCell(fcRequired, row, YesNoFromKey(FieldCell(fcRequired, row), key));
}

void TStructureModel::SetPrimaryByKey(int row, char key) {
  StartFirstFieldRow();
  SetFieldCell(fcPrimaryIndex, row, YesNoFromKey(FieldCell(fcPrimaryIndex, row), key));
}

// A drag can start only from the row number column of a data row.
bool TStructureModel::CanStartFieldDrag(int col, int row) const { return col == fcRow && ValidFieldRow(row); }

bool TStructureModel::CanDropField(int col, int row, int dragRow) const {
  return col == fcRow && ValidFieldRow(row) && ValidFieldRow(dragRow) && row != dragRow;
}

// Moves one row to another place and shifts the rows between. For a drag from 4 to 2, the old row
// 4 is saved, row 4 takes row 3, row 3 takes row 2, and row 2 takes the saved row. Field numbers
// move with their rows; only the row column is renumbered.
void TStructureModel::DropField(int dragRow, int targetRow) {
  if (!ValidFieldRow(dragRow) || !ValidFieldRow(targetRow) || dragRow == targetRow) return;
  StartFirstFieldRow();
  modified_ = true;
  std::array<std::string, FieldsGridColumnCount> saved;
  for (int col = 0; col < FieldsGridColumnCount; ++col)
    saved[static_cast<std::size_t>(col)] = fields_->Cell(col, dragRow);
  const auto copyRow = [this](int from, int to) {
    for (int col = 0; col < FieldsGridColumnCount; ++col) fields_->SetCell(col, to, fields_->Cell(col, from));
  };
  if (targetRow < dragRow) {
    for (int row = dragRow; row > targetRow; --row) copyRow(row - 1, row);
  } else {
    for (int row = dragRow; row < targetRow; ++row) copyRow(row + 1, row);
  }
  for (int col = 0; col < FieldsGridColumnCount; ++col)
    fields_->SetCell(col, targetRow, saved[static_cast<std::size_t>(col)]);
  RenumberFieldRows();
}

// Only cells whose number is wrong are written.
void TStructureModel::RenumberFieldRows() {
  for (int row = 1; row <= FieldRowCount(); ++row) {
    const std::string number = std::to_string(row);
    if (fields_->Cell(fcRow, row) != number) fields_->SetCell(fcRow, row, number);
  }
}

// Asks once for each secondary key that holds the field, and any Cancel returns false with nothing
// changed. If the field was found, it is removed from every key's list. Otherwise a plain delete
// question is asked. The row itself is removed by the grid afterwards.
bool TStructureModel::CanDeleteFieldRow(int row) {
  if (!ValidFieldRow(row)) return false;
  const std::int16_t number = FieldNumberOfRow(row);
  bool hit = false;
  if (!KeysGridEmpty()) {
    for (int keyRow = 1; keyRow <= KeyRowCount(); ++keyRow) {
      const std::optional<std::vector<TKeyField>> list = IndexFields(keyRow);
      if (!list) continue;
      for (const TKeyField& field : *list) {
        if (field.FieldNumber != number) continue;
        hit = true;
        const std::string question = "This field is part of the secondary key " + KeyCell(kcName, keyRow) +
                                     " and will be removed " + "from the secondary key if it is deleted. " +
                                     "Are you sure you want to delete this field ?";
        if (!site_.Confirm(question)) return false;
      }
    }
  }
  if (hit) {
    for (int keyRow = 1; keyRow <= KeyRowCount(); ++keyRow) {
      std::optional<std::vector<TKeyField>> list = IndexFields(keyRow);
      if (list) {
        // Goes backwards, so erasing an entry does not skip the one after it.
        for (std::size_t k = list->size(); k-- > 0;) {
          if ((*list)[k].FieldNumber == number) list->erase(list->begin() + static_cast<std::ptrdiff_t>(k));
        }
        keys_->SetCell(KeysListColumn, keyRow, EncodeKeyFields(*list));
      }
      // A list left empty is encoded as "", and this call then blanks kcFields too.
      UpdateIndexFieldsText(keyRow);
    }
  } else if (!site_.Confirm("Delete this field ?")) {
    return false;
  }
  modified_ = true;
  // The grid removes the row next; the rows below it are numbered for the places they move to.
  for (int below = row + 1; below <= FieldRowCount(); ++below) WriteField(fcRow, below, std::to_string(below - 1));
  return true;
}

// Gives 0 when the cell does not parse or does not fit in an int16.
std::int16_t TStructureModel::FieldNumberOfRow(int row) const {
  std::int32_t number = 0;
  if (!runtime::TryStrToInt(FieldCell(fcFieldNumber, row), number)) return 0;
  if (number < std::numeric_limits<std::int16_t>::min() || number > std::numeric_limits<std::int16_t>::max()) return 0;
  return static_cast<std::int16_t>(number);
}

std::string TStructureModel::FieldNameByNumber(std::int16_t number) const {
  const int row = RowNumberOfField(number);
  return row == 0 ? std::string() : FieldCell(fcName, row);
}

// Blank number cells are skipped, so a blank row never matches field number 0. Returns 0 when no
// row matches.
int TStructureModel::RowNumberOfField(std::int16_t number) const {
  for (int row = 1; row <= FieldRowCount(); ++row) {
    if (!FieldCell(fcFieldNumber, row).empty() && FieldNumberOfRow(row) == number) return row;
  }
  return 0;
}

std::string TStructureModel::FieldDetailsCaption(int row) const {
  return "Details for Field " + FieldCell(fcName, row);
}

TFieldDetailsTexts TStructureModel::FieldDetails(int row) const {
  return {FieldCell(fcDescription, row), FieldCell(fcDefault, row), FieldCell(fcMinimum, row),
          FieldCell(fcMaximum, row)};
}

bool TStructureModel::FieldDetailValuesReadOnly(int row) const { return !FieldTakesValueTexts(FieldCell(fcType, row)); }

// Always marks the structure modified and writes all four texts without comparing them.
void TStructureModel::SetFieldDetails(int row, const TFieldDetailsTexts& details) {
  if (!ValidFieldRow(row)) return;
  StartFirstFieldRow();
  modified_ = true;
  WriteField(fcDescription, row, details.Description);
  WriteField(fcDefault, row, details.Default);
  WriteField(fcMinimum, row, details.Minimum);
  WriteField(fcMaximum, row, details.Maximum);
}

// --- Keys grid ----------------------------------------------------------------------------------------

int TStructureModel::KeyRowCount() const { return std::max(keys_->RowCount() - 1, 0); }

bool TStructureModel::ValidKeyRow(int row) const { return row >= 1 && row <= KeyRowCount(); }

// Reads also cover the hidden list column, up to StructureKeysColumnCount.
std::string TStructureModel::KeyCell(int col, int row) const {
  if (col < 0 || col >= StructureKeysColumnCount || row < 0 || row > KeyRowCount()) return {};
  return keys_->Cell(col, row);
}

void TStructureModel::WriteKey(int col, int row, const std::string& text) {
  if (ValidKeyRow(row) && col >= 0 && col < StructureKeysColumnCount) keys_->SetCell(col, row, text);
}

void TStructureModel::SetKeyCell(int col, int row, const std::string& text) {
  if (!ValidKeyRow(row) || col < 0 || col >= StructureKeysColumnCount) return;
  if (keys_->Cell(col, row) == text) return;
  keys_->SetCell(col, row, text);
  modified_ = true;
}

void TStructureModel::SetKeyRowCount(int dataRows) {
  // The count is kept within 1..StructureKeysMaxRows; unlike the fields grid, there is no row
  // column to renumber.
  dataRows = std::clamp(dataRows, 1, StructureKeysMaxRows);
  if (dataRows != KeyRowCount()) keys_->SetRowCount(dataRows + 1);
}

// Leaves the key fields blank, so a new row with only "No" picks still reads as empty.
void TStructureModel::KeysGridNewRow(int row) {
  if (!ValidKeyRow(row)) return;
  WriteKey(kcName, row, std::string());
  WriteKey(kcDescending, row, NoText);
  WriteKey(kcCaseInsensitive, row, NoText);
  WriteKey(kcUnique, row, NoText);
  modified_ = true;
}

bool TStructureModel::KeyRowIsEmpty(int row) const {
  if (!ValidKeyRow(row)) return true;
  return Trimmed(keys_->Cell(kcName, row)).empty() && NoOrEmpty(keys_->Cell(kcDescending, row)) &&
         NoOrEmpty(keys_->Cell(kcCaseInsensitive, row)) && NoOrEmpty(keys_->Cell(kcUnique, row)) &&
         Trimmed(keys_->Cell(kcFields, row)).empty();
}

bool TStructureModel::KeysGridEmpty() const { return KeyRowCount() == 1 && KeyRowIsEmpty(1); }

void TStructureModel::StartFirstKeyRow() {
  if (KeysGridEmpty()) KeysGridNewRow(1);
}

bool TStructureModel::KeysGridKey(int col, int row, std::uint16_t key, TKeyModifiers modifiers) {
  // Only an unmodified Space is handled in the keys grid; it acts like a double click.
  if (key != SpaceKey || !NoModifier(modifiers)) return false;
  return KeysGridDoubleClick(col, row);
}

bool TStructureModel::KeysGridDoubleClick(int col, int row) {
  if (!ValidKeyRow(row)) return false;
  switch (col) {
    case kcDescending: ToggleIndexDescending(row); return true;
    case kcCaseInsensitive: ToggleIndexCaseInsensitive(row); return true;
    case kcUnique: ToggleIndexUnique(row); return true;
    default: return false;
  }
}

void TStructureModel::ToggleIndexDescending(int row) {
  StartFirstKeyRow();
  SetKeyCell(kcDescending, row, SwapYesNo(KeyCell(kcDescending, row)));
}

void TStructureModel::ToggleIndexCaseInsensitive(int row) {
  StartFirstKeyRow();
  SetKeyCell(kcCaseInsensitive, row, SwapYesNo(KeyCell(kcCaseInsensitive, row)));
}

void TStructureModel::ToggleIndexUnique(int row) {
  StartFirstKeyRow();
  SetKeyCell(kcUnique, row, SwapYesNo(KeyCell(kcUnique, row)));
}

bool TStructureModel::CanDeleteKeyRow(int row) {
  // Asks before every key row deletion; the grid removes the row itself.
  if (!ValidKeyRow(row) || !site_.Confirm("Delete this secondary key ?")) return false;
  modified_ = true;
  return true;
}

std::optional<std::vector<TKeyField>> TStructureModel::IndexFields(int row) const {
  // A blank kcFields means no list at all, whatever the hidden column holds; this lets callers
  // tell "no list" apart from a decoded list.
  if (KeyCell(kcFields, row).empty()) return std::nullopt;
  return DecodeKeyFields(KeyCell(KeysListColumn, row));
}

void TStructureModel::SetIndexFields(int row, const std::vector<TKeyField>& keyFields) {
  if (!ValidKeyRow(row)) return;
  StartFirstKeyRow();
  modified_ = true;
  // An empty list clears both columns. Otherwise the visible cell gets a non-empty marker before
  // UpdateIndexFieldsText runs, since that method clears a row whose kcFields is blank.
  if (keyFields.empty()) {
    WriteKey(KeysListColumn, row, std::string());
    WriteKey(kcFields, row, std::string());
    return;
  }
  if (KeyCell(kcFields, row).empty()) WriteKey(kcFields, row, " ");
  WriteKey(KeysListColumn, row, EncodeKeyFields(keyFields));
  UpdateIndexFieldsText(row);
}

void TStructureModel::UpdateIndexFieldsText(int row) {
  if (!ValidKeyRow(row)) return;
  const std::vector<TKeyField> list = DecodeKeyFields(KeyCell(KeysListColumn, row));
  // Both columns are blanked together, so a visible text never stands without a list.
  if (KeyCell(kcFields, row).empty() || list.empty()) {
    WriteKey(kcFields, row, std::string());
    WriteKey(KeysListColumn, row, std::string());
    return;
  }
  WriteKey(kcFields, row, KeyFieldsText(list));
}

bool TStructureModel::CanShowIndexDetails() {
  if (!FieldsGridEmpty()) return true;
  site_.Error("You must first define at last one field.");
  return false;
}

std::string TStructureModel::IndexDetailsCaption(int row) const {
  return "Details for Secondary Index " + KeyCell(kcName, row);
}

// Chosen fields keep their stored order and stored names. Available fields follow the field rows'
// order and leave out any number already chosen.
TChooserLists TStructureModel::IndexFieldChoices(int row) const {
  TChooserLists lists;
  const std::vector<TKeyField> chosen = IndexFields(row).value_or(std::vector<TKeyField>());
  for (const TKeyField& field : chosen) lists.Chosen.push_back({field.Name, field.FieldNumber, false});
  for (int fieldRow = 1; fieldRow <= FieldRowCount(); ++fieldRow) {
    const std::int16_t number = FieldNumberOfRow(fieldRow);
    const bool taken = std::any_of(chosen.begin(), chosen.end(),
                                   [number](const TKeyField& field) { return field.FieldNumber == number; });
    if (!taken) lists.Available.push_back({FieldCell(fcName, fieldRow), number, false});
  }
  return lists;
}

std::vector<TKeyField> TStructureModel::KeyFieldsOf(const TChooserItems& chosen) {
  std::vector<TKeyField> keyFields;
  // Each item's Object is taken back as the field number, narrowed to int16.
  for (const TChooserItem& item : chosen) keyFields.push_back({item.Text, static_cast<std::int16_t>(item.Object)});
  return keyFields;
}

// --- Totals -------------------------------------------------------------------------------------------

std::string TStructureModel::FieldCountText() const {
  // A single empty row counts as zero fields.
  return FieldsGridEmpty() ? std::string("0") : std::to_string(FieldRowCount());
}

// The total is RecordPrefixSize plus each field's data size and one byte. For a String 10 and an
// Integer, that is the prefix plus 12 plus 5. A length that does not parse counts as 0.
std::int64_t TStructureModel::TotalRecordSize() const {
  if (FieldsGridEmpty()) return 0;
  std::int64_t size = engine::RecordPrefixSize;
  for (int row = 1; row <= FieldRowCount(); ++row) {
    const std::int64_t length = LengthValue(FieldCell(fcLength, row)).value_or(0);
    size += FieldRowDataSize(FieldCell(fcType, row), length) + 1;
  }
  return size;
}

std::string TStructureModel::IndexCountText() const {
  // A single empty key row counts as zero indexes.
  return KeysGridEmpty() ? std::string("0") : std::to_string(KeyRowCount());
}

}  // namespace kavrin::utility
