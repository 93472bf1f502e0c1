// The filter and find dialogs' logic: the field list with its index marks, the text a double-click
// inserts, what the dialogs keep between uses, and applying an expression to a table as its filter or
// as the condition of a find.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

// Appended to a field that leads an index: a filter on it is resolved through that index.
inline constexpr const char* OptimizedMark = "  (Optimized)";
// The most characters the expression memo takes.
inline constexpr int ExpressionTextLimit = 255;
// What a dialog remembers before it has served any table.
inline constexpr const char* NoTableYet = "0";

// The operator lists as shown, in their sorted order.
inline constexpr std::array<const char*, 6> RelationalOperatorItems{
    "<   Is Less Than", "<= Is Less Than or Equal To", "<> Does not Equal",
    "=   Equals",       ">   Is Greater Than",         ">= Is Greater Than or Equal To"};
inline constexpr std::array<const char*, 3> LogicalOperatorItems{"And", "Not", "Or"};

// One field of the list: its name (UTF-8) and whether an index begins with it.
struct TExpressionField {
  std::string Name;
  bool Optimized = false;
  bool operator==(const TExpressionField&) const = default;
};

// Every field of the open table in field order, marked when the primary or a secondary index leads
// with it (once, however many do). Raises while the table is closed.
std::vector<TExpressionField> ExpressionFields(dataset::TKAVRINTable& table);
// The list box entries for them.
std::vector<std::string> FieldItems(const std::vector<TExpressionField>& fields);

// What a double-click on a field inserts: its name without blanks around it, as the filter grammar
// reads it back as that one field: a plain name (a letter, then letters, digits and '_', and no
// keyword) as it stands, any other in [brackets]. A "]" is written twice: the grammar has no way to
// name a field holding one, and a doubled "]" can never close the brackets early and let the rest of
// the name be read as more expression.
std::string FieldReference(const std::string& name);
// What a double-click on an operator inserts: the operator (the item's first two characters for a
// relational one, three for a logical one, blanks removed) between two blanks.
std::string RelationalOperatorText(const std::string& item);
std::string LogicalOperatorText(const std::string& item);

// What a dialog shows when it is prepared for a table.
struct TExpressionSetup {
  // The table's name is the one remembered: the expression and the options stay as last left.
  bool KeepExpression = false;
  // Otherwise the options as the table's filter options hold them, and an empty expression.
  bool NoPartial = false;
  bool CaseInsensitive = false;
  // Always the table's own fields, whatever name it has.
  std::vector<TExpressionField> Fields;
};
TExpressionSetup PrepareExpression(const std::string& rememberedTableName, dataset::TKAVRINTable& table);

// The table's filter options with the two the dialogs show set or cleared; the others stay.
std::uint8_t ExpressionOptions(std::uint8_t tableOptions, bool noPartial, bool caseInsensitive);

// "&Set": the filter off, the text and options, the filter on (the table goes to its first record).
// Empty on success; otherwise the message, with the filter off and the table's earlier text and
// options back.
std::string ApplyFilter(dataset::TKAVRINTable& table, const std::string& text, bool noPartial, bool caseInsensitive);
// "&Clear": the filter off; its text stays.
void ClearFilter(dataset::TKAVRINTable& table);

enum class TFindStep { First, Last, Next, Prior };

struct TFindOutcome {
  bool Found = false;
  // The message of a failure of "&First" or "&Last"; empty on success.
  std::string Error;
};
// "&First" and "&Last" make the text and options the table's filter expression (without turning the
// filter on) and find the first or last record that meets it; a failure comes back as the message,
// with the table's earlier text and options back. "&Next" and "&Prior" search with the table's
// expression as it stands, ignoring text and options, and let a failure raise. A record not found
// leaves the table on the record it was on.
TFindOutcome FindInTable(dataset::TKAVRINTable& table, TFindStep step, const std::string& text, bool noPartial,
                         bool caseInsensitive);

}  // namespace kavrin::utility
