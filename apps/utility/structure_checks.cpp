/*
 * Checks the structure editor's model and turns it into engine descriptors. The row checks run as
 * the user leaves a row of the fields or keys grid; ValidateStructure and ValidateSecondaryIndexes
 * check the whole model, and DecideClose runs both before a modified structure is saved.
 * BuildDefinitions then builds the descriptors and throws on what those checks refuse. Every
 * refusal goes through the model's site: Error shows the message, and RefuseAt first makes the
 * control and row at fault current. Texts are cut to their descriptor limits with LeftText before
 * they are checked or stored, so what is checked is what is stored.
 */
#include "apps/utility/structure_checks.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "apps/utility/field_details.h"
#include "apps/utility/utility_routines.h"
#include "engine/primitives.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

namespace {

// Shows the message and gives false, so a check can end with return Refuse(...).
bool Refuse(TStructureModel& model, const std::string& message) {
  model.Site().Error(message);
  return false;
}

// Moves to the control and row at fault before the message is shown.
bool RefuseAt(TStructureModel& model, TStructureControl control, int row, const std::string& message) {
  model.Site().MakeCurrent(control, row);
  return Refuse(model, message);
}

// The name as the engine compares it: cut to what the descriptor holds, then trimmed as the engine
// trims.
std::string ComparedName(const std::string& cell, int limit) { return engine::TrimBlanks(LeftText(cell, limit)); }

// Only ASCII letters count; an empty name gives '\0' and so false.
bool StartsWithLetter(std::string_view name) {
  const char first = name.empty() ? '\0' : name.front();
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes and counts
// 1.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The refusal of a text the descriptor's Windows-1252 cannot hold; nothing when it can.
std::optional<std::string> StoredTextProblem(std::string_view text, std::string_view what, bool quoteText = true) {
  try {
    // The converted text is thrown away; only a thrown conversion error matters here.
    runtime::Utf8ToDescriptorText(text, what, quoteText);
    return std::nullopt;
  } catch (const runtime::EConvertError& error) {
    return std::string(error.what());
  }
}

// An empty or unreadable cell counts as No instead of throwing.
bool IsYes(const std::string& cell) {
  if (cell.empty()) return false;
  try {
    return YesNoToBool(cell);
  } catch (const runtime::EConvertError&) {
    return false;
  }
}

// Only String and Bytes take a byte length; BCD uses its length as decimals, and every other type
// needs 0.
bool HasSize(std::string_view type) { return type == "String" || type == "Bytes"; }

// Row numbers in messages are the grid's 1-based data rows.
std::string RowText(int row) { return " of row " + std::to_string(row); }

// The texts of a fields row that go into its descriptor, cut as they are stored, with what names them.
struct TRowText {
  int Column;
  int Limit;
  const char* What;
};
// Checked in this order; the first text that fails is the one reported.
constexpr TRowText kFieldRowTexts[] = {
    {fcName, FieldNameLimit, "The field name"},         {fcMinimum, FieldTextLimit, "The minimum value"},
    {fcMaximum, FieldTextLimit, "The maximum value"},   {fcDefault, FieldTextLimit, "The default value"},
    {fcDescription, FieldTextLimit, "The description"},
};

// A text of the row that its descriptor cannot hold, then a value text its type cannot read (the type
// may have changed after the texts were given).
std::optional<std::string> FieldRowTextProblem(const TStructureModel& model, int row) {
  // Index field lists join the names with ";": a name holding one could not be told apart.
  const std::string name = LeftText(model.FieldCell(fcName, row), FieldNameLimit);
  // The name is cut to FieldNameLimit first, so a semicolon beyond the limit is not refused.
  if (name.find(';') != std::string::npos) {
    return "The field name" + RowText(row) + " '" + name + "' cannot contain a semicolon (;)";
  }
  for (const TRowText& text : kFieldRowTexts) {
    if (auto problem =
            StoredTextProblem(LeftText(model.FieldCell(text.Column, row), text.Limit), text.What + RowText(row))) {
      return problem;
    }
  }
  // The type's own check of the value texts comes after every text has passed.
  if (auto error = CheckFieldDetails(model.FieldCell(fcType, row), model.FieldDetails(row))) return error->Message;
  return std::nullopt;
}

std::optional<std::string> KeyRowTextProblem(const TStructureModel& model, int row) {
  return StoredTextProblem(LeftText(model.KeyCell(kcName, row), IndexNameLimit), "The index name" + RowText(row));
}

std::vector<int> PrimaryRows(const TStructureModel& model) {
  std::vector<int> rows;
  // Rows in grid order, which is also the order the primary key's fields get in BuildDefinitions.
  for (int row = 1; row <= model.FieldRowCount(); ++row) {
    if (IsYes(model.FieldCell(fcPrimaryIndex, row))) rows.push_back(row);
  }
  return rows;
}

std::int64_t RowKeySize(const TStructureModel& model, int row) {
  // The field's data size plus one byte; an empty or unreadable length counts as 0, so a field of
  // data size 10 adds 11.
  return FieldRowDataSize(model.FieldCell(fcType, row), LengthValue(model.FieldCell(fcLength, row)).value_or(0)) + 1;
}

std::vector<std::int16_t> KeyFieldNumbers(const TStructureModel& model, int keyRow) {
  std::vector<std::int16_t> numbers;
  // A key row whose field list cannot be read gives no numbers.
  for (const TKeyField& field : model.IndexFields(keyRow).value_or(std::vector<TKeyField>())) {
    numbers.push_back(field.FieldNumber);
  }
  return numbers;
}

std::string TooManyKeyFields(const std::string& index) { return "The " + index + " cannot have more than 16 fields"; }

std::string KeyTooLong(const std::string& index) {
  return "The " + index + " cannot have a key longer than " + std::to_string(engine::MaxCreatedKeyLength) + " bytes";
}

std::string SecondaryIndexName(const TStructureModel& model, int row) {
  return "secondary index " + model.KeyCell(kcName, row);
}

std::string Stored(const std::string& text, int limit, const std::string& what, bool quoteText = true) {
  return runtime::Utf8ToDescriptorText(LeftText(text, limit), what, quoteText);
}

}  // namespace

// --- Row checks ---------------------------------------------------------------------------------------

bool FieldsGridRowExit(TStructureModel& model, int row) {
  // Names are compared cut and trimmed, so two names differing only past the limit or in trailing
  // blanks count as the same.
  const std::string name = ComparedName(model.FieldCell(fcName, row), FieldNameLimit);
  if (name.empty()) return Refuse(model, "The field name cannot be left blank");
  if (!StartsWithLetter(name)) return Refuse(model, "The field name must begin with an alpha character");
  for (int other = 1; other <= model.FieldRowCount(); ++other) {
    if (other == row) continue;
    if (runtime::SameDescriptorName(name, ComparedName(model.FieldCell(fcName, other), FieldNameLimit))) {
      return Refuse(model, "This field name already exists");
    }
  }

  // A blank length is written back into the model as "0" before it is read.
  if (model.FieldCell(fcLength, row).empty()) model.SetFieldCell(fcLength, row, "0");
  const std::optional<std::int64_t> length = LengthValue(model.FieldCell(fcLength, row));
  if (!length) return Refuse(model, "The field length must be a number");
  const std::string type = model.FieldCell(fcType, row);
  if (!HasSize(type) && type != "BCD" && *length != 0) {
    return Refuse(model, "The field length must be set to 0 for this data type");
  }
  // BCD keeps 0 to 4 decimals.
  if (type == "BCD" && *length >= 5) {
    return Refuse(model, "The field length (decimals) for " + type + " fields must be less than or equal to 4");
  }
  if (HasSize(type) && *length > engine::MaxFieldSize) {
    return Refuse(model, "The field length for " + type + " fields must be less than or equal to " +
                             std::to_string(engine::MaxFieldSize) + " bytes");
  }
  // String and Bytes need a length of 1 to MaxFieldSize bytes.
  if (HasSize(type) && *length == 0) return Refuse(model, "The field length must be greater than 0 bytes");
  if (auto problem = FieldRowTextProblem(model, row)) return Refuse(model, *problem);

  // The key field lists show the name the field has now.
  const std::int16_t number = model.FieldNumberOfRow(row);
  const std::string current = model.FieldCell(fcName, row);
  // Every key row with a readable field list gets this field's full current cell text for each
  // entry with its number, is encoded again and has its shown text refreshed; rows whose lists
  // cannot be read are left as they are.
  for (int keyRow = 1; keyRow <= model.KeyRowCount(); ++keyRow) {
    std::optional<std::vector<TKeyField>> list = model.IndexFields(keyRow);
    if (!list) continue;
    for (TKeyField& field : *list) {
      if (field.FieldNumber == number) field.Name = current;
    }
    model.SetKeyCell(KeysListColumn, keyRow, EncodeKeyFields(*list));
    model.UpdateIndexFieldsText(keyRow);
  }
  return true;
}

bool KeysGridRowExit(TStructureModel& model, int row) {
  // The same blank, first-letter and duplicate rules as field names, against the other index rows.
  const std::string name = ComparedName(model.KeyCell(kcName, row), IndexNameLimit);
  if (name.empty()) return Refuse(model, "The index name cannot be left blank");
  if (!StartsWithLetter(name)) return Refuse(model, "The index name must begin with an alpha character");
  for (int other = 1; other <= model.KeyRowCount(); ++other) {
    if (other == row) continue;
    if (runtime::SameDescriptorName(name, ComparedName(model.KeyCell(kcName, other), IndexNameLimit))) {
      return Refuse(model, "This index name already exists");
    }
  }
  if (auto problem = KeyRowTextProblem(model, row)) return Refuse(model, *problem);
  return true;
}

// --- Structure checks ---------------------------------------------------------------------------------

std::int64_t IndexKeyLength(const TStructureModel& model, const std::vector<std::int16_t>& fieldNumbers, bool secondary,
                            bool unique) {
  // Fields whose number no row holds add nothing: key sizes 11 and 5 give 16, and a secondary
  // index that is not unique gives 20; a length of 0 gets no record id.
  std::int64_t length = 0;
  for (std::int16_t number : fieldNumbers) {
    const int row = model.RowNumberOfField(number);
    if (row != 0) length += RowKeySize(model, row);
  }
  if (length > 0 && secondary && !unique) length += 4;  // the record id that keeps the keys distinct
  return length;
}

bool ValidateStructure(TStructureModel& model) {
  // The password is checked only for an encrypted file, trimmed and counted in characters up to
  // HeaderPasswordLength.
  if (model.Encrypted()) {
    const std::string trimmed = engine::TrimBlanks(model.Password());
    if (trimmed.empty() || CharacterCount(trimmed) > engine::HeaderPasswordLength) {
      return Refuse(model, "The password provided is either blank or greater than 15 characters in length");
    }
    // The conversion check takes the password untrimmed and keeps it out of quotes in the message.
    if (auto problem = StoredTextProblem(model.Password(), "The password", false)) {
      return RefuseAt(model, TStructureControl::PasswordEdit, 0, *problem);
    }
  }

  std::int32_t blockSize = 0;
  // Text that is not a number and a number outside the range get the same refusal.
  if (!runtime::TryStrToInt(model.BlobBlockSize(), blockSize) || blockSize < MinBlobBlockSizeText ||
      blockSize > MaxBlobBlockSizeText) {
    return Refuse(model, "The BLOB block size must be between " + std::to_string(MinBlobBlockSizeText) + " and " +
                             std::to_string(MaxBlobBlockSizeText));
  }

  if (auto problem =
          StoredTextProblem(LeftText(model.Description(), DescriptionLimit), "The description of the data file")) {
    return RefuseAt(model, TStructureControl::DescriptionEdit, 0, *problem);
  }

  if (model.FieldsGridEmpty()) {
    return RefuseAt(model, TStructureControl::FieldsGrid, 1, "You must define at least one field in the structure");
  }
  // Each row's texts are checked here whether or not its row was left through FieldsGridRowExit.
  for (int row = 1; row <= model.FieldRowCount(); ++row) {
    if (auto problem = FieldRowTextProblem(model, row)) {
      return RefuseAt(model, TStructureControl::FieldsGrid, row, *problem);
    }
  }

  const std::vector<int> primary = PrimaryRows(model);
  if (primary.empty()) return RefuseAt(model, TStructureControl::FieldsGrid, 1, "You must define a primary index");
  if (primary.size() > static_cast<std::size_t>(engine::MaxKeyFields)) {
    // The row reported is the first past the limit: primary is 0-based, so primary[MaxKeyFields]
    // is the primary field at position MaxKeyFields + 1.
    return RefuseAt(model, TStructureControl::FieldsGrid, primary[engine::MaxKeyFields],
                    TooManyKeyFields("primary index"));
  }
  std::int64_t keyLength = 0;
  // A running total, refused at the first row that takes it over the limit; the primary key adds
  // no record id.
  for (int row : primary) {
    keyLength += RowKeySize(model, row);
    if (keyLength > engine::MaxCreatedKeyLength) {
      return RefuseAt(model, TStructureControl::FieldsGrid, row, KeyTooLong("primary index"));
    }
  }
  return true;
}

bool ValidateSecondaryIndexes(TStructureModel& model) {
  // A structure with no secondary indexes passes.
  if (model.KeysGridEmpty()) return true;
  for (int row = 1; row <= model.KeyRowCount(); ++row) {
    // Every row is first checked for an empty field list, before any row's other checks.
    if (model.KeyCell(kcFields, row).empty()) {
      return RefuseAt(
          model, TStructureControl::KeysGrid, row,
          "You must define at least one field as part of the secondary index " + model.KeyCell(kcName, row) + ".");
    }
  }
  for (int row = 1; row <= model.KeyRowCount(); ++row) {
    if (auto problem = KeyRowTextProblem(model, row))
      return RefuseAt(model, TStructureControl::KeysGrid, row, *problem);
    const std::vector<std::int16_t> numbers = KeyFieldNumbers(model, row);
    if (numbers.size() > static_cast<std::size_t>(engine::MaxKeyFields)) {
      return RefuseAt(model, TStructureControl::KeysGrid, row, TooManyKeyFields(SecondaryIndexName(model, row)));
    }
    // The Unique cell decides whether the 4 bytes of the record id count.
    if (IndexKeyLength(model, numbers, true, IsYes(model.KeyCell(kcUnique, row))) > engine::MaxCreatedKeyLength) {
      return RefuseAt(model, TStructureControl::KeysGrid, row, KeyTooLong(SecondaryIndexName(model, row)));
    }
  }
  return true;
}

// --- Definitions --------------------------------------------------------------------------------------

TStructureDefinitions BuildDefinitions(const TStructureModel& model) {
  TStructureDefinitions definitions;
  definitions.Encrypted = model.Encrypted();
  // Each conversion throws if the text cannot be stored, the checks having been bypassed.
  definitions.Password = Stored(model.Password(), PasswordLimit, "The password", false);
  definitions.Description = Stored(model.Description(), DescriptionLimit, "The description of the data file");
  std::int32_t blockSize = 0;
  // The same range check as ValidateStructure, made before the narrowing cast.
  if (!runtime::TryStrToInt(model.BlobBlockSize(), blockSize) || blockSize < MinBlobBlockSizeText ||
      blockSize > MaxBlobBlockSizeText) {
    throw std::runtime_error("The BLOB block size must be between " + std::to_string(MinBlobBlockSizeText) + " and " +
                             std::to_string(MaxBlobBlockSizeText));
  }
  definitions.BlobBlockSize = static_cast<std::uint16_t>(blockSize);

  const bool isNew = model.IsNewStructure();
  // A new data file numbers its fields by their rows now; a restructure keeps the stored numbers.
  const auto numberOf = [&](int row) { return isNew ? static_cast<std::int16_t>(row) : model.FieldNumberOfRow(row); };
  // An empty grid gives no fields, whatever FieldRowCount reports.
  const int fieldRows = model.FieldsGridEmpty() ? 0 : model.FieldRowCount();
  for (int row = 1; row <= fieldRows; ++row) {
    engine::TFieldDescriptor field;
    field.FieldNumber = numberOf(row);
    field.Name = Stored(model.FieldCell(fcName, row), FieldNameLimit, "The field name" + RowText(row));
    field.Description = Stored(model.FieldCell(fcDescription, row), FieldTextLimit, "The description" + RowText(row));
    const std::string type = model.FieldCell(fcType, row);
    field.Type = FieldTypeCode(type);
    field.Subtype = FieldSubtypeCode(type);
    const auto length = static_cast<std::uint8_t>(
        std::clamp<std::int64_t>(LengthValue(model.FieldCell(fcLength, row)).value_or(0), 0, 255));
    if (field.Type == engine::ftBCD) {
      field.Decimals = length;
    } else {
      field.Size = length;
    }
    field.Required = IsYes(model.FieldCell(fcRequired, row));
    const auto valueText = [&](int col, const char* what) {
      // Each value text is cut, put into the type's normal form, then converted.
      const std::string text = NormalizedValueText(type, LeftText(model.FieldCell(col, row), FieldTextLimit));
      return runtime::Utf8ToDescriptorText(text, what + RowText(row));
    };
    field.Minimum = valueText(fcMinimum, "The minimum value");
    field.Maximum = valueText(fcMaximum, "The maximum value");
    field.Default = valueText(fcDefault, "The default value");
    definitions.Fields.push_back(std::move(field));
  }

  engine::TIndexDescriptor primary;
  primary.Descending = model.PrimaryDescending() ? 1 : 0;
  primary.CaseInsensitive = model.PrimaryCaseInsensitive() ? 1 : 0;
  // The primary index is always unique and gets no name here.
  primary.Unique = 1;
  std::size_t count = 0;
  for (int row = 1; row <= fieldRows; ++row) {
    if (!IsYes(model.FieldCell(fcPrimaryIndex, row))) continue;
    // KeyFields has a fixed number of slots; one more primary row than it holds throws.
    if (count == primary.KeyFields.size()) throw std::runtime_error(TooManyKeyFields("primary index"));
    primary.KeyFields[count++] = numberOf(row);
  }
  definitions.Indexes.push_back(primary);

  // As with fields, an empty keys grid gives no secondary indexes.
  const int keyRows = model.KeysGridEmpty() ? 0 : model.KeyRowCount();
  for (int row = 1; row <= keyRows; ++row) {
    engine::TIndexDescriptor index;
    index.Name = Stored(model.KeyCell(kcName, row), IndexNameLimit, "The index name" + RowText(row));
    index.Descending = IsYes(model.KeyCell(kcDescending, row)) ? 1 : 0;
    index.CaseInsensitive = IsYes(model.KeyCell(kcCaseInsensitive, row)) ? 1 : 0;
    index.Unique = IsYes(model.KeyCell(kcUnique, row)) ? 1 : 0;
    const std::vector<std::int16_t> numbers = KeyFieldNumbers(model, row);
    // More fields than the descriptor has slots throws.
    if (numbers.size() > index.KeyFields.size())
      throw std::runtime_error(TooManyKeyFields(SecondaryIndexName(model, row)));
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      const int fieldRow = model.RowNumberOfField(numbers[k]);
      // A number no row holds would end the engine's key list early.
      if (fieldRow == 0) {
        throw std::runtime_error("The " + SecondaryIndexName(model, row) +
                                 " names a field that is not in the structure");
      }
      // A new file numbers key fields by their rows, matching the field numbers given above; a
      // restructure keeps the stored numbers.
      index.KeyFields[k] = isNew ? static_cast<std::int16_t>(fieldRow) : numbers[k];
    }
    definitions.Indexes.push_back(std::move(index));
  }
  return definitions;
}

// --- Closing and restructure --------------------------------------------------------------------------

TCloseDecision DecideClose(TStructureModel& model, bool throughSave) {
  // An unmodified structure closes without a question.
  if (!model.StructureModified()) return TCloseDecision::Close;
  // When closing comes from Save the question is skipped and the checks run at once.
  if (!throughSave) {
    switch (model.Site().ConfirmWithCancel(SaveChangesQuestion)) {
      case TYesNoCancel::No: return TCloseDecision::Close;
      case TYesNoCancel::Cancel: return TCloseDecision::StayOpen;
      case TYesNoCancel::Yes: break;
    }
  }
  // The secondary index checks run only when the structure passes; either refusal keeps the editor
  // open.
  if (!ValidateStructure(model) || !ValidateSecondaryIndexes(model)) return TCloseDecision::StayOpen;
  return TCloseDecision::Save;
}

std::string DataLossMessage(engine::TDataLossCause cause) {
  const std::string ask = "Do you wish to continue with the restructure process ?";
  const std::string lost = "Warning: There was data loss during the restructure due to ";
  switch (cause) {
    case engine::TDataLossCause::KeyViolation: return lost + "a key violation. " + ask;
    case engine::TDataLossCause::ValidityCheck:
      return lost + "a failure of a validity check such as a required field. " + ask;
    case engine::TDataLossCause::FieldDropped: return lost + "a field deletion.  " + ask;
    case engine::TDataLossCause::Conversion: return lost + "an unmanageable field conversion.  " + ask;
    // Other, and any value not listed, gets the unknown error text.
    case engine::TDataLossCause::Other: break;
  }
  return lost + "an unknown error.  " + ask;
}

void RestructureDataLost(TStructureSite& site, engine::TDataLossCause cause, bool& continueRestructure,
                         bool& stopAsking, bool& restructureOK) {
  // Yes continues and No does not; Cancel also sets restructureOK false, and All continues and
  // sets stopAsking. Flags an answer does not name keep their values.
  switch (site.AskDataLoss(DataLossMessage(cause))) {
    case TDataLossAnswer::Yes: continueRestructure = true; break;
    case TDataLossAnswer::No: continueRestructure = false; break;
    case TDataLossAnswer::Cancel:
      continueRestructure = false;
      restructureOK = false;
      break;
    case TDataLossAnswer::All:
      continueRestructure = true;
      stopAsking = true;
      break;
  }
}

}  // namespace kavrin::utility
