// What the browse window's Structure and Secondary Indexes pages show of an open table: the header's
// facts, one row per field, one per secondary index, and the display masks of the BCD fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavrin::engine {
class TDataFile;
}
namespace kavrin::classlib {
class TDataSet;
}

namespace kavrin::utility {

inline constexpr const char* PasswordNotShownText = "Password Not Shown";

enum class TCellAlignment : std::uint8_t { Left, Right, Center };

// One column of a structure grid. WidthChars is the number of "0" characters whose text width the
// column gets (0: the column lies beyond the fitted ones and keeps its width); CheckMark: a "Yes" cell
// is drawn as a check mark and a "No" cell as an empty one.
struct TStructureColumn {
  const char* Heading;
  int WidthChars;
  TCellAlignment Alignment;
  bool CheckMark;
};

// The fields grid: "#" is its one fixed column; the columns after "Primary Index" have no heading and
// feed the details dialog and the index grid's field names.
enum TFieldsColumn : int {
  fcRow = 0,
  fcName,
  fcType,
  fcLength,
  fcRequired,
  fcPrimaryIndex,
  fcMinimum,
  fcMaximum,
  fcDefault,
  fcDescription,
  fcFieldNumber,
};
inline constexpr int FieldsGridColumnCount = 11;
inline constexpr int FieldsGridFittedColumns = 6;
inline constexpr std::array<TStructureColumn, FieldsGridColumnCount> FieldsGridColumns{{
    {"#", 5, TCellAlignment::Right, false},
    {"Name", 45, TCellAlignment::Left, false},
    {"Type", 12, TCellAlignment::Left, false},
    {"Length", 8, TCellAlignment::Right, false},
    {"Reqd", 7, TCellAlignment::Center, true},
    {"Primary Index", 6, TCellAlignment::Center, true},
    {"", 0, TCellAlignment::Left, false},
    {"", 0, TCellAlignment::Left, false},
    {"", 0, TCellAlignment::Left, false},
    {"", 0, TCellAlignment::Left, false},
    {"", 0, TCellAlignment::Left, false},
}};

enum TKeysColumn : int {
  kcName = 0,
  kcDescending,
  kcCaseInsensitive,
  kcUnique,
  kcFields,
};
inline constexpr int KeysGridColumnCount = 5;
inline constexpr std::array<TStructureColumn, KeysGridColumnCount> KeysGridColumns{{
    {"Index Name", 25, TCellAlignment::Left, false},
    {"Desc", 6, TCellAlignment::Center, true},
    {"Case-Ins", 9, TCellAlignment::Center, true},
    {"Unique", 8, TCellAlignment::Center, true},
    {"Index Fields", 60, TCellAlignment::Left, false},
}};

// Left and no check mark for a column outside the grid.
TCellAlignment AlignmentOf(std::span<const TStructureColumn> columns, int column);
bool ShowsCheckMark(std::span<const TStructureColumn> columns, int column);

struct TFieldRow {
  std::int16_t FieldNumber = 0;
  std::array<std::string, FieldsGridColumnCount> Cells;  // by TFieldsColumn
};

// A key field of a secondary index: its name from the fields grid, empty when no field has its number.
struct TKeyField {
  std::string Name;
  std::int16_t FieldNumber = 0;
  bool operator==(const TKeyField&) const = default;
};

struct TKeyRow {
  std::array<std::string, KeysGridColumnCount> Cells;  // by TKeysColumn; kcFields is KeyFieldsText
  std::vector<TKeyField> KeyFields;                    // in key order
};

// The key field names joined by ";".
std::string KeyFieldsText(const std::vector<TKeyField>& keyFields);

struct TBcdDisplayMask {
  std::string FieldName;
  std::string Mask;
};

struct TStructurePages {
  // The read-only edits and check boxes, as they show them.
  std::string Description;
  bool Encrypted = false;
  std::string PasswordText;  // never the password itself
  std::string RecordSize;
  std::string BlobBlockSize;
  std::string FieldCount;
  std::string LastUpdated;
  std::string IndexCount;  // secondary indexes
  bool PrimaryDescending = false;
  bool PrimaryCaseInsensitive = false;
  // The data rows of the grids (the heading row not included). Keys holds one empty row when the table
  // has no secondary index, as the grid keeps one data row.
  std::vector<TFieldRow> Fields;
  std::vector<TKeyRow> Keys;
  std::vector<TBcdDisplayMask> BcdMasks;
};

// Reads everything from an open table's cursor; engine errors pass on.
TStructurePages ReadStructurePages(const engine::TDataFile& file);
// The time of the table's last header write in the short date and time format.
std::string LastUpdatedText(const engine::TDataFile& file);
// Gives each BCD field of the dataset named by a mask that display format; other fields stay as they are.
void ApplyBcdDisplayMasks(classlib::TDataSet& dataSet, const std::vector<TBcdDisplayMask>& masks);

}  // namespace kavrin::utility
