/*
 * Turns the open table's cursor definitions into the dialogs' field list, builds the text a
 * double-click inserts, and puts an expression on the table as its filter or as the condition of a
 * find. ExpressionFields reads every field descriptor, then every index's first key field, to mark
 * fields; PrepareExpression adds the options the table holds. ApplyFilter and FindInTable save the
 * table's filter text and options, set the new pair through SetExpression, and on a std::exception
 * put the saved pair back through RestoreExpression. RestoreExpression swallows a second failure,
 * so the first message is the one returned.
 */
#include "apps/utility/expression_builder.h"

#include <exception>
#include <set>
#include <string_view>

#include "classlib/data/data_set.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "runtime/code_pages.h"

namespace kavrin::utility {

using classlib::foCaseInsensitive;
using classlib::foNoPartialCompare;

namespace {

// Trims only the space character, not tabs. An empty or all-space text gives an empty view.
// Example: "  ab " has first 2 and last 3, so substr(2, 2) gives "ab".
std::string_view WithoutBlanksAround(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ASCII letters only: a UTF-8 name with any non-ASCII byte is never plain, so it goes in brackets.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// Compares ignoring ASCII letter case, so a field named "AND" or "Null" counts as a keyword and is
// bracketed.
bool IsKeyword(std::string_view name) {
  for (std::string_view word : {"and", "or", "not", "is", "null", "true", "false"}) {
    if (name.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
      same = c == word[i];
    }
    if (same) return true;
  }
  return false;
}

// A name starting with a digit or '_', or holding a blank or any other sign, is not plain.
bool IsPlainName(std::string_view name) {
  if (name.empty() || !IsLetter(name[0])) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return !IsKeyword(name);
}

// Keeps at most width characters of the item and drops their blanks. Example: "<   Is Less Than"
// with width 2 gives "< ", then " < "; "Not" with width 3 gives " Not ".
std::string OperatorText(const std::string& item, std::size_t width) {
  std::string op;
  for (char c : std::string_view(item).substr(0, width)) {
    if (c != ' ') op += c;
  }
  return " " + op + " ";
}

// Puts the text and the options on the table in one parse: set one after the other, the first would
// be parsed with the other's old value, and refused where the pair is sound (a trailing '*' with "<"
// is an error only while partial comparisons are on).
void SetExpression(dataset::TKAVRINTable& table, const std::string& text, std::uint8_t options) {
  // An unchanged pair leaves the table untouched, with no parse at all.
  if (table.Filter() == text && table.FilterOptions() == options) return;
  table.SetFilter("");
  table.SetFilterOptions(options);
  table.SetFilter(text);
}

// After a failure the table keeps the expression it had, which parsed before.
void RestoreExpression(dataset::TKAVRINTable& table, const std::string& text, std::uint8_t options) {
  try {
    SetExpression(table, text, options);
  } catch (...) {
  }
}

}  // namespace

std::vector<TExpressionField> ExpressionFields(dataset::TKAVRINTable& table) {
  // Raises while the table is closed, before the handle is dereferenced.
  table.CheckActive();
  // The cursor's own definitions: every field the filter text can name, also those of a type the
  // dataset makes no field of.
  engine::TDataFile& cursor = *table.Handle();
  std::vector<TExpressionField> fields;
  std::vector<std::int16_t> numbers;
  // Field numbers run from 1 to FieldCount inclusive. Each field's number is kept beside it, to be
  // matched against the indexes' key fields.
  for (std::uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
    engine::TFieldDescriptor field;
    cursor.FieldDefByIndex(i, field);
    fields.push_back(TExpressionField{runtime::DescriptorTextToUtf8(field.Name), false});
    numbers.push_back(field.FieldNumber);
  }
  std::set<std::int16_t> leading;
  // Index numbers run from 0 to IndexCount inclusive. The set holds each leading field number
  // once, so a field that leads several indexes is marked once.
  for (int n = 0; n <= cursor.IndexCount(); ++n) {
    const engine::TIndexDescriptor index = cursor.GetIndexDef(static_cast<std::uint8_t>(n));
    // An index with no key fields, or with a zero first key field, marks nothing.
    if (index.KeyFieldCount > 0 && index.KeyFields[0] != 0) leading.insert(index.KeyFields[0]);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].Optimized = leading.count(numbers[i]) != 0;
  return fields;
}

std::vector<std::string> FieldItems(const std::vector<TExpressionField>& fields) {
  std::vector<std::string> items;
  for (const TExpressionField& field : fields)
    items.push_back(field.Optimized ? field.Name + OptimizedMark : field.Name);
  return items;
}

// Example: "Last Name" is not plain, so it becomes "[Last Name]"; "a]b" becomes "[a]]b]".
std::string FieldReference(const std::string& name) {
  const std::string_view trimmed = WithoutBlanksAround(name);
  if (IsPlainName(trimmed)) return std::string(trimmed);
  std::string reference = "[";
  for (char c : trimmed) {
    reference += c;
    if (c == ']') reference += ']';
  }
  return reference + "]";
}

std::string RelationalOperatorText(const std::string& item) { return OperatorText(item, 2); }
std::string LogicalOperatorText(const std::string& item) { return OperatorText(item, 3); }

TExpressionSetup PrepareExpression(const std::string& rememberedTableName, dataset::TKAVRINTable& table) {
  TExpressionSetup setup;
  setup.Fields = ExpressionFields(table);
  // The names must match exactly. Only for another table are the check boxes taken from the
  // table's current filter options.
  setup.KeepExpression = table.TableName() == rememberedTableName;
  if (!setup.KeepExpression) {
    setup.NoPartial = (table.FilterOptions() & foNoPartialCompare) != 0;
    setup.CaseInsensitive = (table.FilterOptions() & foCaseInsensitive) != 0;
  }
  return setup;
}

// Example: table options with foCaseInsensitive and some other bit set, noPartial true and
// caseInsensitive false. Both dialog bits are cleared, then foNoPartialCompare is set, and the
// other bit stays.
std::uint8_t ExpressionOptions(std::uint8_t tableOptions, bool noPartial, bool caseInsensitive) {
  std::uint8_t options = tableOptions & ~(foNoPartialCompare | foCaseInsensitive);
  if (noPartial) options |= foNoPartialCompare;
  if (caseInsensitive) options |= foCaseInsensitive;
  return options;
}

std::string ApplyFilter(dataset::TKAVRINTable& table, const std::string& text, bool noPartial, bool caseInsensitive) {
  const std::string oldText = table.Filter();
  const std::uint8_t oldOptions = table.FilterOptions();
  try {
    // The filter goes off before the text changes, so the new text is set on an unfiltered table.
    // Turning it on afterwards applies the new expression.
    table.SetFiltered(false);
    SetExpression(table, text, ExpressionOptions(oldOptions, noPartial, caseInsensitive));
    table.SetFiltered(true);
    return {};
  } catch (const std::exception& error) {
    // Turning the filter off may itself raise. That is swallowed so the earlier expression still
    // goes back and the first error's message is returned.
    try {
      if (table.Filtered()) table.SetFiltered(false);
    } catch (...) {
    }
    RestoreExpression(table, oldText, oldOptions);
    return error.what();
  }
}

void ClearFilter(dataset::TKAVRINTable& table) { table.SetFiltered(false); }

TFindOutcome FindInTable(dataset::TKAVRINTable& table, TFindStep step, const std::string& text, bool noPartial,
                         bool caseInsensitive) {
  TFindOutcome outcome;
  // Next and Prior skip the save and restore: they use the expression already on the table, and
  // their exceptions reach the caller.
  if (step == TFindStep::Next) {
    outcome.Found = table.FindNext();
    return outcome;
  }
  if (step == TFindStep::Prior) {
    outcome.Found = table.FindPrior();
    return outcome;
  }
  const std::string oldText = table.Filter();
  const std::uint8_t oldOptions = table.FilterOptions();
  try {
    SetExpression(table, text, ExpressionOptions(oldOptions, noPartial, caseInsensitive));
    // The expression is set without SetFiltered, so the table's filtered state stays as it was.
    outcome.Found = step == TFindStep::First ? table.FindFirst() : table.FindLast();
  } catch (const std::exception& error) {
    RestoreExpression(table, oldText, oldOptions);
    outcome.Error = error.what();
  }
  return outcome;
}

}  // namespace kavrin::utility
