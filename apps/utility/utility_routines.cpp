/*
 * Supplies UTF-8-aware text helpers counting characters from 1, Yes/No cell conversions, lookups
 * in FieldTypeTable by display name or by type and subtype, a primary-index key check, list
 * picking by cycling or by letter, a numeric mask and check-mark geometry. The text functions turn
 * character positions into byte offsets through CharacterLength, so they never cut inside a valid
 * sequence.
 */
#include "apps/utility/utility_routines.h"

#include <algorithm>

#include "classlib/data/text_compare.h"
#include "engine/data_file.h"
#include "engine/index_format.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

namespace {

// The byte length of the UTF-8 sequence starting at text[at]; 1 for a byte that starts no valid one.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  // C3 A9 gives 2. C3 followed by an ASCII letter, a sequence cut short by the text's end, or a
  // lead byte such as 0x80 or 0xF5 each give 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The byte offset of the character at a 0-based character index; the text's size past its end.
std::size_t ByteOffset(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  // CharacterLength never steps past the end, so the result stops at text.size(). For example,
  // ByteOffset("ab", 5) is 2.
  while (characters > 0 && at < text.size()) {
    at += CharacterLength(text, at);
    --characters;
  }
  return at;
}

// Counts the characters that start before bytes, so a character straddling bytes counts too.
std::size_t CharacterCount(std::string_view text, std::size_t bytes) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes; at += CharacterLength(text, at)) ++count;
  return count;
}

const TFieldTypeEntry* EntryOf(std::string_view displayName) {
  for (const TFieldTypeEntry& entry : FieldTypeTable) {
    if (displayName == entry.DisplayName) return &entry;
  }
  return nullptr;
}

// The table's entry for a type and subtype: for blobs, integers and floats a subtype names the type.
const TFieldTypeEntry* EntryOf(std::uint8_t type, std::uint8_t subtype) {
  // Types 3, 6 and 7 with a subtype match on the subtype alone: (6, 29) finds AutoInc and (6, 99)
  // finds nothing. Other types ignore the subtype, so (1, 5) finds String.
  const bool bySubtype = subtype != 0 && (type == 3 || type == 6 || type == 7);
  for (const TFieldTypeEntry& entry : FieldTypeTable) {
    if (bySubtype ? entry.Subtype == subtype : (entry.Type == type && entry.Subtype == 0)) return &entry;
  }
  return nullptr;
}

int IndexOfItem(std::string_view item, const std::vector<std::string>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (classlib::SameText(list[i], item)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string LeftText(std::string_view text, int n) { return MidText(text, 1, n); }

std::string MidText(std::string_view text, int from, int n) {
  if (n <= 0) return {};
  // A start below 1 is clamped to 1. MidText("héllo", 2, 3) gives "éll", four bytes.
  if (from < 1) from = 1;
  const std::size_t start = ByteOffset(text, static_cast<std::size_t>(from - 1));
  const std::string_view rest = text.substr(start);
  return std::string(rest.substr(0, ByteOffset(rest, static_cast<std::size_t>(n))));
}

int PosText(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const std::size_t at = text.find(sub);
  if (at == std::string_view::npos) return 0;
  // The match is found by bytes, then converted to a 1-based character position. PosText("l",
  // "héllo") finds byte 3, which holds character 2, giving 3.
  return static_cast<int>(CharacterCount(text, at)) + 1;
}

std::string ReplicateText(std::string_view text, std::uint16_t n) {
  std::string result;
  result.reserve(text.size() * n);
  for (std::uint16_t i = 0; i < n; ++i) result += text;
  return result;
}

std::string ReplaceAllText(std::string_view source, std::string_view search, std::string_view replacement) {
  if (search == replacement || search.empty()) return std::string(source);
  std::string result;
  std::string_view rest = source;
  // The search resumes after each match within the untouched rest. ReplaceAllText("aaa", "aa",
  // "b") gives "ba".
  for (std::size_t at = rest.find(search); at != std::string_view::npos; at = rest.find(search)) {
    result += rest.substr(0, at);
    result += replacement;
    rest.remove_prefix(at + search.size());
  }
  result += rest;
  return result;
}

std::int32_t MaxOf(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

std::string BoolToYesNo(bool value) { return value ? YesText : NoText; }

bool YesNoToBool(std::string_view text) {
  std::string upper(text);
  // The comparison is made after uppercasing the whole untrimmed text, so " yes" throws.
  std::transform(upper.begin(), upper.end(), upper.begin(), classlib::AsciiUpper);
  if (upper == "YES" || upper == "TRUE") return true;
  if (upper == "NO" || upper == "FALSE") return false;
  throw runtime::EConvertError("Invalid boolean string value");
}

std::string ToggleYesNo(std::string_view text) { return text == YesText ? NoText : YesText; }

std::string YesNoFromKey(std::string_view current, char key) {
  switch (classlib::AsciiUpper(key)) {
    case 'Y': return YesText;
    case 'N': return NoText;
    default: return std::string(current);
  }
}

std::vector<std::string> FieldTypeNames() {
  std::vector<std::string> names;
  for (const TFieldTypeEntry& entry : FieldTypeTable) names.emplace_back(entry.DisplayName);
  return names;
}

std::uint8_t FieldTypeCode(std::string_view displayName) {
  const TFieldTypeEntry* entry = EntryOf(displayName);
  return entry ? entry->Type : 0;
}

std::uint8_t FieldSubtypeCode(std::string_view displayName) {
  // OLE fields exist in tables made elsewhere; the editor never offers the type.
  if (displayName == "OLE") return 25;
  const TFieldTypeEntry* entry = EntryOf(displayName);
  return entry ? entry->Subtype : 0;
}

std::string FieldTypeName(std::uint8_t type, std::uint8_t subtype) {
  const TFieldTypeEntry* entry = EntryOf(type, subtype);
  return entry ? entry->DisplayName : "Unknown";
}

std::string FieldTypeSourceName(std::uint8_t type, std::uint8_t subtype) {
  const TFieldTypeEntry* entry = EntryOf(type, subtype);
  return entry ? entry->SourceName : "ftUnknown";
}

bool IsFieldInPrimaryIndex(const engine::TDataFile& dataFile, int fieldNumber) {
  // Index 0 is taken as the primary index.
  const engine::TIndexDescriptor primary = dataFile.GetIndexDef(0);
  // A damaged descriptor may claim more key fields than it has room for.
  const int count = std::min<int>(primary.KeyFieldCount, engine::MaxKeyFields);
  for (int i = 0; i < count; ++i) {
    if (primary.KeyFields[static_cast<std::size_t>(i)] == fieldNumber) return true;
  }
  return false;
}

std::string NextListItem(std::string_view current, const std::vector<std::string>& list) {
  if (list.empty()) return {};
  const int at = IndexOfItem(current, list);
  // Cycles through the list: the last item, or an unknown one, gives the first.
  if (at < 0 || at + 1 >= static_cast<int>(list.size())) return list.front();
  return list[static_cast<std::size_t>(at + 1)];
}

std::string PickByFirstLetter(std::string_view current, char letter, const std::vector<std::string>& list) {
  if (list.empty()) return {};
  const char wanted = classlib::AsciiUpper(letter);
  auto firstFrom = [&](std::size_t from) -> const std::string* {
    for (std::size_t i = from; i < list.size(); ++i) {
      if (!list[i].empty() && classlib::AsciiUpper(list[i].front()) == wanted) return &list[i];
    }
    return nullptr;
  };
  const int at = IndexOfItem(current, list);
  const std::string* taken = nullptr;
  // The search starts after current and wraps to the start. Over FieldTypeNames, with 'b', the
  // picks go Blob → Binary → Boolean → BCD → Bytes → Blob.
  if (at >= 0) {
    const std::size_t next = static_cast<std::size_t>(at) + 1;
    taken = firstFrom(next < list.size() ? next : 0);
  }
  if (!taken) taken = firstFrom(0);
  return taken ? *taken : list.front();
}

std::string NumericDisplayMask(int decimals) {
  // With 2 decimals the mask is "##############0.00".
  std::string mask = std::string(14, '#') + "0";
  if (decimals > 0) mask += "." + std::string(static_cast<std::size_t>(decimals), '0');
  return mask;
}

std::array<TMarkStroke, 6> CheckMarkStrokes(int left, int top, int right, int bottom) {
  // For a cell (0, 0, 16, 16), x0 is 6 and y0 is 9. The k = 0 stroke runs (6,9)→(8,11)→(13,6), and
  // each later row is one pixel higher.
  const int x0 = left + (right - left) / 2 - 2;
  const int y0 = top + (bottom - top) / 2 + 1;
  std::array<TMarkStroke, 6> strokes;
  for (int k = 0; k < 3; ++k) {
    const TMarkPoint bend{x0 + 2, y0 + 2 - k};
    strokes[static_cast<std::size_t>(2 * k)] = TMarkStroke{TMarkPoint{x0, y0 - k}, bend};
    strokes[static_cast<std::size_t>(2 * k + 1)] = TMarkStroke{bend, TMarkPoint{x0 + 7, y0 - 3 - k}};
  }
  return strokes;
}

}  // namespace kavrin::utility
