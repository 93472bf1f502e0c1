/*
 * Builds the TStructurePages snapshot of an open table: the header's facts as text, one field row
 * per field position from 1 to FieldCount, one key row per secondary index from 1 to IndexCount,
 * and one display mask per BCD field. Key rows are built after the field rows because their field
 * names are looked up in those rows by field number. The column helpers guard grid lookups by
 * index. ApplyBcdDisplayMasks later pushes the collected masks onto a dataset's numeric fields by
 * field name.
 */
#include "apps/utility/structure_pages.h"

#include <algorithm>

#include "apps/utility/utility_routines.h"
#include "classlib/data/data_set.h"
#include "classlib/data/field.h"
#include "classlib/data/numeric_fields.h"
#include "engine/data_file.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

namespace {

// Fills every cell of one fields-grid row from the descriptor at this 1-based position. The
// position becomes the "#" cell, while the field's own number goes into both FieldNumber and the
// hidden fcFieldNumber cell, which is what key rows match on.
TFieldRow FieldRow(const engine::TDataFile& file, std::uint16_t position) {
  engine::TFieldDescriptor field;
  file.FieldDefByIndex(position, field);
  TFieldRow row;
  row.FieldNumber = field.FieldNumber;
  auto& cells = row.Cells;
  cells[fcRow] = std::to_string(position);
  cells[fcName] = runtime::DescriptorTextToUtf8(field.Name);
  cells[fcType] = FieldTypeName(field.Type, field.Subtype);
  // BCD fields show Decimals rather than Size in the Length column; e.g. a BCD field with Decimals
  // 2 shows "2" whatever its Size.
  cells[fcLength] = std::to_string(field.Type == engine::ftBCD ? field.Decimals : field.Size);
  cells[fcRequired] = BoolToYesNo(field.Required);
  // Asked of the file by field number, not by grid position.
  cells[fcPrimaryIndex] = BoolToYesNo(IsFieldInPrimaryIndex(file, field.FieldNumber));
  cells[fcMinimum] = runtime::DescriptorTextToUtf8(field.Minimum);
  cells[fcMaximum] = runtime::DescriptorTextToUtf8(field.Maximum);
  cells[fcDefault] = runtime::DescriptorTextToUtf8(field.Default);
  cells[fcDescription] = runtime::DescriptorTextToUtf8(field.Description);
  cells[fcFieldNumber] = std::to_string(field.FieldNumber);
  return row;
}

// Names come from the fields grid, so a key field number that no field has shows an empty name.
TKeyRow KeyRow(const engine::TIndexDescriptor& index, const std::vector<TFieldRow>& fields) {
  TKeyRow row;
  row.Cells[kcName] = runtime::DescriptorTextToUtf8(index.Name);
  row.Cells[kcDescending] = BoolToYesNo(index.Descending != 0);
  row.Cells[kcCaseInsensitive] = BoolToYesNo(index.CaseInsensitive != 0);
  row.Cells[kcUnique] = BoolToYesNo(index.Unique != 0);
  // Clamps to the array's capacity so a KeyFieldCount larger than KeyFields never reads past it;
  // e.g. a count of 5 with 3 slots reads 3 key fields.
  const std::size_t count = std::min<std::size_t>(index.KeyFieldCount, index.KeyFields.size());
  for (std::size_t k = 0; k < count; ++k) {
    const std::int16_t number = index.KeyFields[k];
    // A linear search of the already built rows; the first row with that field number supplies the
    // name.
    auto found = std::find_if(fields.begin(), fields.end(),
                              [number](const TFieldRow& field) { return field.FieldNumber == number; });
    row.KeyFields.push_back({found == fields.end() ? std::string() : found->Cells[fcName], number});
  }
  // Built only after every key field is in, so the cell and KeyFields agree.
  row.Cells[kcFields] = KeyFieldsText(row.KeyFields);
  return row;
}

}  // namespace

TCellAlignment AlignmentOf(std::span<const TStructureColumn> columns, int column) {
  // The sign check comes first so the size_t cast never turns -1 into a huge index.
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return TCellAlignment::Left;
  return columns[static_cast<std::size_t>(column)].Alignment;
}

bool ShowsCheckMark(std::span<const TStructureColumn> columns, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return false;
  return columns[static_cast<std::size_t>(column)].CheckMark;
}

std::string KeyFieldsText(const std::vector<TKeyField>& keyFields) {
  std::string text;
  for (std::size_t k = 0; k < keyFields.size(); ++k) {
    // The separator goes before every name but the first, so names {"A", "B", ""} give "A;B;", and
    // an unmatched key field leaves a trailing or doubled ";".
    if (k > 0) text += ';';
    text += keyFields[k].Name;
  }
  return text;
}

std::string LastUpdatedText(const engine::TDataFile& file) { return runtime::DateTimeToStr(file.LastUpdated()); }

TStructurePages ReadStructurePages(const engine::TDataFile& file) {
  TStructurePages pages;
  pages.Description = runtime::DescriptorTextToUtf8(file.GetDescription());
  pages.Encrypted = file.Encrypted();
  // Empty when the table is not encrypted, else the fixed text; the password itself never enters
  // the pages.
  pages.PasswordText = pages.Encrypted ? PasswordNotShownText : "";

  pages.RecordSize = std::to_string(file.RecordSize());
  pages.BlobBlockSize = std::to_string(file.BlobBlockSize());
  pages.FieldCount = std::to_string(file.FieldCount());
  pages.LastUpdated = LastUpdatedText(file);
  // Read once and used both for the text and as the loop bound for the key rows.
  const std::uint8_t indexCount = file.IndexCount();
  pages.IndexCount = std::to_string(indexCount);

  for (std::uint16_t position = 1; position <= file.FieldCount(); ++position) {
    pages.Fields.push_back(FieldRow(file, position));
  }

  // Index 0 is the primary index: only its two flags are kept and it gets no key row, since the
  // key loop starts at 1.
  const engine::TIndexDescriptor primary = file.GetIndexDef(0);
  pages.PrimaryDescending = primary.Descending != 0;
  pages.PrimaryCaseInsensitive = primary.CaseInsensitive != 0;

  for (std::uint8_t index = 1; index <= indexCount; ++index) {
    pages.Keys.push_back(KeyRow(file.GetIndexDef(index), pages.Fields));
  }
  if (pages.Keys.empty()) pages.Keys.emplace_back();

  // A second pass over the descriptors, because the field rows keep only text and lose the type
  // and Decimals.
  for (std::uint16_t position = 1; position <= file.FieldCount(); ++position) {
    engine::TFieldDescriptor field;
    file.FieldDefByIndex(position, field);
    if (field.Type != engine::ftBCD) continue;
    // Masks are keyed by field name, which is how ApplyBcdDisplayMasks finds the dataset field
    // again.
    pages.BcdMasks.push_back({runtime::DescriptorTextToUtf8(field.Name), NumericDisplayMask(field.Decimals)});
  }
  return pages;
}

void ApplyBcdDisplayMasks(classlib::TDataSet& dataSet, const std::vector<TBcdDisplayMask>& masks) {
  for (const TBcdDisplayMask& mask : masks) {
    classlib::TField* field = dataSet.FindField(mask.FieldName);
    // Skipped when the dataset has no field of that name or the field is not BCD there; the cast
    // also skips a BCD field that is not a TNumericField.
    if (!field || field->DataType() != classlib::TFieldType::ftBCD) continue;
    if (auto* numeric = dynamic_cast<classlib::TNumericField*>(field)) numeric->SetDisplayFormat(mask.Mask);
  }
}

}  // namespace kavrin::utility
