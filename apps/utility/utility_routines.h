// The small routines NORVA's windows share: text helpers, the grids' "Yes"/"No" cells, the field type
// table of the structure editor, primary-index membership, picking in a list by key, the browse
// window's numeric mask and the points of the check mark grids draw. Nothing here keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::engine {
class TDataFile;
}

namespace kavrin::utility {

// --- Text -------------------------------------------------------------------------------------------
// Positions count from 1 and counts are in characters (UTF-8 code points; a byte that starts no valid
// sequence counts as one), so a cut never falls inside a character. Out-of-range positions and
// counts behave as the class library's Copy: clamped, never an error.
std::string LeftText(std::string_view text, int n);
std::string MidText(std::string_view text, int from, int n);
// 0 when sub is absent or empty.
int PosText(std::string_view sub, std::string_view text);
std::string ReplicateText(std::string_view text, std::uint16_t n);
// Every occurrence, left to right, not overlapping; replaced text is never searched again. An empty
// search text occurs nowhere.
std::string ReplaceAllText(std::string_view source, std::string_view search, std::string_view replacement);
std::int32_t MaxOf(std::int32_t a, std::int32_t b);

// --- Yes/No cells -----------------------------------------------------------------------------------
inline constexpr const char* YesText = "Yes";
inline constexpr const char* NoText = "No";

std::string BoolToYesNo(bool value);
// "YES"/"TRUE" and "NO"/"FALSE" in any letter case, untrimmed; anything else raises
// runtime::EConvertError "Invalid boolean string value".
bool YesNoToBool(std::string_view text);
// "No" for exactly "Yes", else "Yes" (an empty cell becomes "Yes").
std::string ToggleYesNo(std::string_view text);
// A typed Y or N (either case) sets the cell; any other key leaves it.
std::string YesNoFromKey(std::string_view current, char key);

// --- Field types ------------------------------------------------------------------------------------
struct TFieldTypeEntry {
  const char* DisplayName;
  std::uint8_t Type;     // engine::TEngineFieldType
  std::uint8_t Subtype;  // engine::TEngineFieldSubtype
  const char* SourceName;
};

// The types the structure editor offers, in the order of its type list (cycling and letter picks
// follow it).
inline constexpr std::array<TFieldTypeEntry, 19> FieldTypeTable{{
    {"String", 1, 0, "ftString"},
    {"Blob", 3, 0, "ftBlob"},
    {"Graphic", 3, 26, "ftGraphic"},
    {"Memo", 3, 22, "ftMemo"},
    {"FmtMemo", 3, 24, "ftFmtMemo"},
    {"Binary", 3, 23, "ftBinary"},
    {"TypedBinary", 3, 28, "ftTypedBinary"},
    {"Date", 2, 0, "ftDate"},
    {"Time", 10, 0, "ftTime"},
    {"TimeStamp", 11, 0, "ftDateTime"},
    {"Boolean", 4, 0, "ftBoolean"},
    {"SmallInt", 5, 0, "ftSmallInt"},
    {"Word", 12, 0, "ftWord"},
    {"Integer", 6, 0, "ftInteger"},
    {"AutoInc", 6, 29, "ftAutoInc"},
    {"Float", 7, 0, "ftFloat"},
    {"Currency", 7, 21, "ftCurrency"},
    {"BCD", 8, 0, "ftBCD"},
    {"Bytes", 9, 0, "ftBytes"},
}};

// The display names of the table, in its order: the structure editor's type list.
std::vector<std::string> FieldTypeNames();

// Display names compare exactly, case included; any other name gives 0.
std::uint8_t FieldTypeCode(std::string_view displayName);
// Also knows "OLE" (25), which has no type code and is never offered.
std::uint8_t FieldSubtypeCode(std::string_view displayName);
// Types 3, 6 and 7 with a subtype are named by the subtype, every other type by itself; "Unknown"
// for what has no name.
std::string FieldTypeName(std::uint8_t type, std::uint8_t subtype);
// The same choice giving the dataset layer's type names; "ftUnknown" for what has none.
std::string FieldTypeSourceName(std::uint8_t type, std::uint8_t subtype);

// --- Tables and lists -------------------------------------------------------------------------------
// Whether fieldNumber is one of the key fields of the primary index of an open data file; engine
// errors from reading the index propagate.
bool IsFieldInPrimaryIndex(const engine::TDataFile& dataFile, int fieldNumber);

// Items are found as the class library's lists find them, ignoring ASCII case.
// The item after current; the first item after the last one or when current is absent; empty for an
// empty list.
std::string NextListItem(std::string_view current, const std::vector<std::string>& list);
// The next item after current whose first character is letter (ignoring case), wrapping to the start
// of the list; the first item when none starts with it; empty for an empty list.
std::string PickByFirstLetter(std::string_view current, char letter, const std::vector<std::string>& list);

// "##############0", then "." and decimals zeros when decimals is above 0.
std::string NumericDisplayMask(int decimals);

// --- The check mark ---------------------------------------------------------------------------------
struct TMarkPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TMarkPoint&) const = default;
};
struct TMarkStroke {
  TMarkPoint From;
  TMarkPoint To;
  bool operator==(const TMarkStroke&) const = default;
};

// The six strokes of the tick drawn in a cell (right and bottom exclusive): three rows, each a short
// stroke down to the right and a long one up to the right, making a three-pixel-thick mark near the
// centre.
std::array<TMarkStroke, 6> CheckMarkStrokes(int left, int top, int right, int bottom);

}  // namespace kavrin::utility
