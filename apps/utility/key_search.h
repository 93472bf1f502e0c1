// The logic of the index order, key search, range and go to record commands on a table: the rows of the
// order dialog, the key fields of the active index, the rule that keeps the values entered between uses,
// and the steps that put the entered values into the table's key buffers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrin::dataset {
class TTable;
class TKAVRINTable;
}  // namespace kavrin::dataset

namespace kavrin::utility {

// The order dialog's name for the index without a name.
inline constexpr const char* PrimaryIndexRowName = "Primary Index";
inline constexpr const char* KeyNotFoundMessage = "The key value specified was not found";
// The box for a value that its key field does not take.
std::string InvalidKeyValueMessage(const std::string& fieldName);

// One index as the order dialog lists it.
struct TIndexOrderRow {
  std::string Name;
  std::string Fields;  // the key field names joined by ';'
  std::string Descending;
  std::string CaseInsensitive;
  std::string Unique;  // each "Yes" or "No"
};

struct TIndexOrder {
  std::vector<TIndexOrderRow> Rows;  // the primary index first, then the secondary ones in the table's order
  int Selected = 0;                  // the row of the table's index; the primary one when its name is not listed
};

// The table's indexes, read again from the table, and the row of its current index (an exact match).
TIndexOrder ReadIndexOrder(dataset::TTable& table);
// The index name that choosing row (0-based, in Rows) gives: empty for the first row.
std::string IndexNameOfRow(const TIndexOrder& order, int row);

// The key field names of the table's active index, in key order.
std::vector<std::string> ActiveKeyFields(dataset::TTable& table);

// What the search and range dialogs remember of their last completed use. The values entered stay only
// while the index, the table name and the key fields are all the same: a table of the same name in
// another folder with the same key fields shares them, the same names over other key fields do not.
class TRememberedKey {
 public:
  bool Matches(const std::string& indexName, const std::string& tableName,
               const std::vector<std::string>& keyFields) const;
  void Remember(const std::string& indexName, const std::string& tableName, const std::vector<std::string>& keyFields);
  // As the dialog leaves the table now.
  bool Matches(dataset::TTable& table) const;
  void Remember(dataset::TTable& table);
  // The grid was built again for another key: what it held is gone.
  void Forget() { *this = TRememberedKey(); }

 private:
  std::string indexName_ = "0";
  std::string tableName_ = "0";
  std::vector<std::string> keyFields_;
};

// One row of a key grid: the key field and the text typed for it (empty for none).
struct TKeyValue {
  std::string FieldName;
  std::string Value;
};

// The rows of a fresh grid for these key fields: every value empty.
std::vector<TKeyValue> EmptyKeyValues(const std::vector<std::string>& keyFields);

// A value its field refused: the message for the error box and the row (0-based) that holds it. The key
// entry has been cancelled and the table is browsing again.
struct TRefusedKeyValue {
  std::string Message;
  int Row = 0;
};

struct TSearchOutcome {
  std::optional<TRefusedKeyValue> Refused;
  bool NotFound = false;  // an exact search without a match: the cursor stays where it was
};

// Searches the active index for the values: the filled rows go into the search key, the last filled row
// giving the number of key fields (empty rows before it take part as empty values). Nearest goes to the
// first key at or after the values and never reports "not found". With no value at all, the first record.
TSearchOutcome SearchKeyValues(dataset::TTable& table, const std::vector<TKeyValue>& values, bool nearest);

enum class TRangeEnd { Beginning, End };

struct TRangeOutcome {
  std::optional<TRefusedKeyValue> Refused;
  TRangeEnd RefusedIn = TRangeEnd::Beginning;
};

// Limits the table to the keys from beginning to end; a grid without values leaves its end open.
TRangeOutcome SetKeyRange(dataset::TTable& table, const std::vector<TKeyValue>& beginning,
                          const std::vector<TKeyValue>& end);

// Whether a character typed for the key field goes in: what the field takes as input; backspace and
// Enter always.
bool KeyFieldAccepts(dataset::TTable& table, const std::string& fieldName, char key);

// The go to record dialog's text for the table's record number.
std::string RecordNumberText(dataset::TKAVRINTable& table);
// The only characters the record number edit takes: the digits, backspace and Enter.
bool RecordNumberAccepts(char key);
// Moves the table to the record number in text; a text that is no number raises the conversion error.
void GotoRecordNumber(dataset::TKAVRINTable& table, const std::string& text);

}  // namespace kavrin::utility
