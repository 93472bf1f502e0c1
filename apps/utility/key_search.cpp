/*
 * Carries out the table side of the index order, key search, range and go to record commands.
 * ReadIndexOrder lists the primary index first, then the named indexes in the order GetIndexNames
 * gives them, and marks the row of the current index. ActiveKeyFields splits the active index's
 * field list. TRememberedKey compares that list, and EmptyKeyValues builds a fresh grid from it.
 * SearchKeyValues and SetKeyRange put the key into the table's buffer (SetKey, SetRangeStart or
 * SetRangeEnd) and only then call EnterKeyValues, which writes the grid's values and cancels the
 * key entry when a field refuses one.
 */
#include "apps/utility/key_search.h"

#include <exception>

#include "apps/utility/utility_routines.h"
#include "classlib/data/field.h"
#include "classlib/data/index_defs.h"
#include "classlib/data/string_list.h"
#include "dataset/kavrintb.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

namespace {

// Splits on ';' and keeps empty pieces. For "A;B", the first find gives 1, so "A" is pushed and
// from becomes 2; the next find gives npos, so "B" is pushed. An empty string gives no names, and
// "A;" gives "A" and "".
std::vector<std::string> SplitFieldList(const std::string& fields) {
  std::vector<std::string> names;
  if (fields.empty()) return names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = fields.find(';', from);
    names.push_back(fields.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return names;
}

// The index's descending, case-insensitive and unique options each go through BoolToYesNo for the
// dialog's columns.
TIndexOrderRow RowOf(const std::string& name, const classlib::TIndexDef& index) {
  return TIndexOrderRow{name, index.Fields(), BoolToYesNo(index.Has(classlib::ixDescending)),
                        BoolToYesNo(index.Has(classlib::ixCaseInsensitive)),
                        BoolToYesNo(index.Has(classlib::ixUnique))};
}

// The number of rows up to the last filled one; 0 when every value is empty.
int FilledCount(const std::vector<TKeyValue>& values) {
  int count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Rows "", "x", "" give 2: only row 1 is filled, so the count runs up to it and the trailing
    // empty row is left out.
    if (!values[i].Value.empty()) count = static_cast<int>(i) + 1;
  }
  return count;
}

// Writes the values into the key buffer the table is editing (set-key state) and its key field count.
// Empty rows before the last filled one are made empty in the buffer, so that a field's default value
// never takes part in the key. A value its field refuses cancels the key entry.
std::optional<TRefusedKeyValue> EnterKeyValues(dataset::TTable& table, const std::vector<TKeyValue>& values) {
  // Rows after the last filled one are skipped by the loop and are not counted in the key field
  // count.
  const int count = FilledCount(values);
  for (int i = 0; i < count; ++i) {
    const TKeyValue& value = values[static_cast<std::size_t>(i)];
    try {
      // Anything the field lookup or the assignment throws as std::exception is handled the same
      // way, as a refusal of this row.
      classlib::TField* field = table.FieldByName(value.FieldName);
      if (value.Value.empty()) {
        field->Clear();
      } else {
        field->SetAsString(value.Value);
      }
    } catch (const std::exception&) {
      // Cancel leaves the set-key or range state before the caller shows the error box. i is the
      // 0-based grid row.
      table.Cancel();
      return TRefusedKeyValue{InvalidKeyValueMessage(value.FieldName), i};
    }
  }
  // With three key fields and values in rows 0 and 1, count is 2, so only the first two fields
  // take part in the key. An empty grid gives 0.
  table.SetKeyFieldCount(count);
  return std::nullopt;
}

}  // namespace

std::string InvalidKeyValueMessage(const std::string& fieldName) {
  return "The field value for " + fieldName + " is invalid";
}

TIndexOrder ReadIndexOrder(dataset::TTable& table) {
  classlib::TStringList names;
  table.GetIndexNames(names);
  TIndexOrder order;
  classlib::TIndexDefs& indexes = table.IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    if (indexes[i].Name().empty()) {
      // Only the first unnamed definition is used.
      order.Rows.push_back(RowOf(PrimaryIndexRowName, indexes[i]));
      break;
    }
  }
  // Without an unnamed definition, a placeholder row with no fields keeps row 0 as the primary
  // index, which IndexNameOfRow relies on.
  if (order.Rows.empty()) order.Rows.push_back(TIndexOrderRow{PrimaryIndexRowName, "", "No", "No", "No"});
  // A listed name with no matching definition adds no row.
  for (int n = 0; n < names.Count(); ++n) {
    for (int i = 0; i < indexes.Count(); ++i) {
      if (indexes[i].Name() == names[n]) {
        order.Rows.push_back(RowOf(names[n], indexes[i]));
        break;
      }
    }
  }
  // An empty name, or one found in no row, leaves Selected at 0, the primary row.
  const std::string current = table.IndexName();
  if (!current.empty()) {
    for (std::size_t r = 0; r < order.Rows.size(); ++r) {
      if (order.Rows[r].Name == current) {
        order.Selected = static_cast<int>(r);
        break;
      }
    }
  }
  return order;
}

std::string IndexNameOfRow(const TIndexOrder& order, int row) {
  // For rows [Primary Index, ByName], row 1 gives "ByName", while row 0, a negative row or row 5
  // give "", which selects the primary index.
  if (row <= 0 || row >= static_cast<int>(order.Rows.size())) return {};
  return order.Rows[static_cast<std::size_t>(row)].Name;
}

std::vector<std::string> ActiveKeyFields(dataset::TTable& table) {
  classlib::TIndexDefs& indexes = table.IndexDefs();
  // The definitions are read again first, so the field list reflects the table as it is now.
  indexes.Update();
  const std::string name = table.IndexName();
  for (int i = 0; i < indexes.Count(); ++i) {
    // The primary index is found by its empty name when IndexName is empty.
    if (indexes[i].Name() == name) return SplitFieldList(indexes[i].Fields());
  }
  return {};
}

bool TRememberedKey::Matches(const std::string& indexName, const std::string& tableName,
                             const std::vector<std::string>& keyFields) const {
  // The key field lists compare element by element, so the same fields in another order do not
  // match.
  return indexName == indexName_ && tableName == tableName_ && keyFields == keyFields_;
}

void TRememberedKey::Remember(const std::string& indexName, const std::string& tableName,
                              const std::vector<std::string>& keyFields) {
  indexName_ = indexName;
  tableName_ = tableName;
  keyFields_ = keyFields;
}

bool TRememberedKey::Matches(dataset::TTable& table) const {
  return Matches(table.IndexName(), table.TableName(), ActiveKeyFields(table));
}

void TRememberedKey::Remember(dataset::TTable& table) {
  Remember(table.IndexName(), table.TableName(), ActiveKeyFields(table));
}

std::vector<TKeyValue> EmptyKeyValues(const std::vector<std::string>& keyFields) {
  std::vector<TKeyValue> values;
  for (const std::string& name : keyFields) values.push_back(TKeyValue{name, {}});
  return values;
}

TSearchOutcome SearchKeyValues(dataset::TTable& table, const std::vector<TKeyValue>& values, bool nearest) {
  TSearchOutcome outcome;
  // With no filled row, no key state is entered at all and the outcome stays empty.
  if (FilledCount(values) == 0) {
    table.First();
    return outcome;
  }
  // SetKey must come before EnterKeyValues, which writes into the key buffer this opens.
  table.SetKey();
  outcome.Refused = EnterKeyValues(table, values);
  if (outcome.Refused) return outcome;
  if (nearest) {
    // GotoNearest's result is not checked, so NotFound stays false.
    table.GotoNearest();
  } else {
    outcome.NotFound = !table.GotoKey();
  }
  return outcome;
}

TRangeOutcome SetKeyRange(dataset::TTable& table, const std::vector<TKeyValue>& beginning,
                          const std::vector<TKeyValue>& end) {
  TRangeOutcome outcome;
  // The beginning buffer is filled and accepted before the end buffer is opened. A refusal here
  // leaves RefusedIn at its default, Beginning.
  table.SetRangeStart();
  outcome.Refused = EnterKeyValues(table, beginning);
  if (outcome.Refused) return outcome;
  table.SetRangeEnd();
  outcome.Refused = EnterKeyValues(table, end);
  if (outcome.Refused) {
    outcome.RefusedIn = TRangeEnd::End;
    return outcome;
  }
  // The range takes effect only after both grids are accepted.
  table.ApplyRange();
  return outcome;
}

bool KeyFieldAccepts(dataset::TTable& table, const std::string& fieldName, char key) {
  // Backspace and Enter pass first. A name the table does not know also accepts every character.
  if (key == '\b' || key == '\r') return true;
  const classlib::TField* field = table.FindField(fieldName);
  // The cast keeps characters above 127 from reaching IsValidChar as negative values.
  return !field || field->IsValidChar(static_cast<unsigned char>(key));
}

std::string RecordNumberText(dataset::TKAVRINTable& table) { return std::to_string(table.GetRecordNumber()); }

// Only the digits are accepted, so no sign can be typed.
bool RecordNumberAccepts(char key) { return (key >= '0' && key <= '9') || key == '\b' || key == '\r'; }

void GotoRecordNumber(dataset::TKAVRINTable& table, const std::string& text) {
  table.SetRecordNumber(runtime::StrToInt(text));
}

}  // namespace kavrin::utility
