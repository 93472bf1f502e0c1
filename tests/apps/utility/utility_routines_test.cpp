// NORVA's shared routines: the text helpers at their bounds, the Yes/No cells, the field type table
// both ways, primary-index membership on a real table, picking in the type list by key, the numeric
// mask and the points of the check mark.
#include "apps/utility/utility_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_file.h"
#include "runtime/conversions.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

using Texts = std::vector<std::string>;

// MidText takes a 1-based start and a count in characters, not bytes. A start below 1 is clamped
// to 1, a start past the end gives an empty result, a count of zero or less gives an empty result,
// and a count that runs past the end stops at the end.
TEST(TextRoutinesTest, CopiesClampPositionsAndCountsAndNeverCutACharacter) {
  struct Case {
    const char* text;
    int from;
    int n;
    const char* expected;
  };
  // The last three rows hold bytes that are not complete sequences. As the expectations show, each
  // such byte counts as one character, while the complete multi-byte character in the last row is
  // returned whole for a count of 1.
  const Case cases[] = {
      {"Integer", 1, 3, "Int"},
      {"Integer", 3, 2, "te"},
      {"Integer", 5, 99, "ger"},
      {"Integer", 0, 2, "In"},
      {"Integer", -4, 3, "Int"},
      {"Integer", 8, 1, ""},
      {"Integer", 2, 0, ""},
      {"Integer", 2, -1, ""},
      {"", 1, 5, ""},
      {"Größe", 3, 2, "öß"},
      {"Größe", 1, 4, "Größ"},
      {"\xC3(ab", 2, 2, "(a"},
      {"\xE2\x82", 1, 1, "\xE2"},
      {"a\xE2\x82\xAC"
       "b",
       2, 1, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MidText(c.text, c.from, c.n), c.expected) << c.text << " from " << c.from << " n " << c.n;
  }
  EXPECT_EQ(LeftText("TimeStamp", 4), "Time");
  EXPECT_EQ(LeftText("Time", 40), "Time");
  // A negative count gives an empty result, just as it does for MidText.
  EXPECT_EQ(LeftText("Time", -1), "");
  // A count of 1 returns all the bytes of the first character.
  EXPECT_EQ(LeftText("€uro", 1), "€");
}

// PosText returns the 1-based character index of the first match, or 0 when there is none. In
// "Größe" the "e" is byte 7 but character 5, because two of the letters before it take two bytes
// each.
TEST(TextRoutinesTest, PositionsCountFromOneInCharacters) {
  struct Case {
    const char* sub;
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"S", "String", 1},   {"ing", "String", 4}, {"x", "String", 0},
      {"", "String", 0},    {"s", "String", 0},  // case matters
      {"String", "Str", 0}, {"e", "Größe", 5},    {"ab", "abab", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(PosText(c.sub, c.text), c.expected) << c.sub << " in " << c.text;
}

// The result is the word repeated count times; an empty word or a zero count gives an empty
// result.
TEST(TextRoutinesTest, ReplicatesAnyCountOfAWord) {
  EXPECT_EQ(ReplicateText("0", 3), "000");
  EXPECT_EQ(ReplicateText("ab", 2), "abab");
  EXPECT_EQ(ReplicateText("ab", 0), "");
  EXPECT_EQ(ReplicateText("", 9), "");
  // Only the size is compared here, so a long result is checked without spelling it out.
  EXPECT_EQ(ReplicateText("-", 65535).size(), 65535u);
}

// Matching resumes after each inserted replacement. The last row, whose replacement contains the
// search text, therefore ends after one pass instead of growing forever.
TEST(TextRoutinesTest, ReplacesLeftToRightWithoutSearchingReplacedText) {
  struct Case {
    const char* source;
    const char* search;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"O'Brien's", "'", "''", "O''Brien''s"},
      {"'''", "'", "''", "''''''"},
      {"aaa", "aa", "b", "ba"},  // occurrences do not overlap
      {"abc", "b", "b", "abc"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},  // an empty search occurs nowhere, and cannot loop
      {"", "a", "b", ""},
      {"a.b.c", ".", "", "abc"},
      {"ab", "ab", "abab", "abab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAllText(c.source, c.search, c.replacement), c.expected)
        << c.source << " / " << c.search << " / " << c.replacement;
  }
}

TEST(TextRoutinesTest, MaxOfTakesTheLargerOfAnyTwo) {
  EXPECT_EQ(MaxOf(3, 7), 7);
  EXPECT_EQ(MaxOf(7, 3), 7);
  EXPECT_EQ(MaxOf(-5, -9), -5);
  // The two extremes are compared without arithmetic, so the pair cannot overflow.
  EXPECT_EQ(MaxOf(INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(MaxOf(4, 4), 4);
}

// Conversion accepts the Yes/True and No/False spellings whatever their letter case.
TEST(YesNoTest, BooleanTextsInAnyLetterCase) {
  EXPECT_EQ(BoolToYesNo(true), "Yes");
  EXPECT_EQ(BoolToYesNo(false), "No");
  for (const char* text : {"Yes", "YES", "yes", "yEs", "True", "TRUE", "true"}) {
    EXPECT_TRUE(YesNoToBool(text)) << text;
  }
  for (const char* text : {"No", "NO", "no", "False", "FALSE", "fAlSe"}) EXPECT_FALSE(YesNoToBool(text)) << text;
}

// Whitespace is not trimmed and abbreviations are refused. An exception of any other type escapes
// the catch and fails the test.
TEST(YesNoTest, AnyOtherTextIsAConversionError) {
  for (const char* text : {"", " Yes", "Yes ", "Y", "N", "1", "0", "Yess", "Nope", "T"}) {
    // ADD_FAILURE runs only if the call returned instead of throwing.
    try {
      YesNoToBool(text);
      ADD_FAILURE() << "\"" << text << "\" converted";
    } catch (const runtime::EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid boolean string value") << text;
    }
  }
}

// ToggleYesNo gives "No" only for the exact text "Yes"; any other current text, empty included,
// becomes "Yes".
TEST(YesNoTest, CellsToggleAndTakeTheirKey) {
  EXPECT_EQ(ToggleYesNo("Yes"), "No");
  EXPECT_EQ(ToggleYesNo("No"), "Yes");
  EXPECT_EQ(ToggleYesNo(""), "Yes");
  EXPECT_EQ(ToggleYesNo("YES"), "Yes");  // only the exact text counts as set
  struct Case {
    const char* current;
    char key;
    const char* expected;
  };
  // Only y or n, in either case, change the cell; any other key returns the current text
  // unchanged, even when it is empty.
  const Case cases[] = {
      {"No", 'y', "Yes"}, {"No", 'Y', "Yes"},  {"Yes", 'n', "No"}, {"Yes", 'N', "No"},
      {"No", 'X', "No"},  {"Yes", ' ', "Yes"}, {"", 'q', ""},      {"", 'y', "Yes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YesNoFromKey(c.current, c.key), c.expected) << c.current << " + " << c.key;
  }
}

// The picking tests below depend on this order, for example the sequence of B items cycled by
// PickByFirstLetter.
TEST(FieldTypesTest, TheTableHoldsTheEditorsNineteenTypesInOrder) {
  EXPECT_EQ(FieldTypeNames(),
            (Texts{"String", "Blob", "Graphic", "Memo", "FmtMemo", "Binary", "TypedBinary", "Date", "Time", "TimeStamp",
                   "Boolean", "SmallInt", "Word", "Integer", "AutoInc", "Float", "Currency", "BCD", "Bytes"}));
}

// Each entry has to survive both directions: name to type and subtype, and the pair back to the
// display and source names.
TEST(FieldTypesTest, EveryEntryMapsToItsCodesAndBack) {
  for (const TFieldTypeEntry& entry : FieldTypeTable) {
    SCOPED_TRACE(entry.DisplayName);
    EXPECT_EQ(FieldTypeCode(entry.DisplayName), entry.Type);
    EXPECT_EQ(FieldSubtypeCode(entry.DisplayName), entry.Subtype);
    EXPECT_EQ(FieldTypeName(entry.Type, entry.Subtype), entry.DisplayName);
    EXPECT_EQ(FieldTypeSourceName(entry.Type, entry.Subtype), entry.SourceName);
  }
  // This pair yields "ftDateTime", a source name that is not "ft" followed by any of the nineteen
  // display names.
  EXPECT_EQ(FieldTypeSourceName(11, 0), "ftDateTime");
  // AutoInc shares type 6 with Integer; only subtype 29 tells them apart.
  EXPECT_EQ(FieldTypeCode("AutoInc"), 6);
  EXPECT_EQ(FieldSubtypeCode("AutoInc"), 29);
}

// Names are matched exactly, so a change of letter case or a leading space gives 0 for both codes.
TEST(FieldTypesTest, NamesOutsideTheTableHaveNoCodes) {
  for (const char* name : {"string", "STRING", "", " String", "LongWord", "Unknown"}) {
    EXPECT_EQ(FieldTypeCode(name), 0) << name;
    EXPECT_EQ(FieldSubtypeCode(name), 0) << name;
  }
  // The subtype lookup knows "OLE" even though the type lookup returns 0 for it.
  EXPECT_EQ(FieldTypeCode("OLE"), 0);
  EXPECT_EQ(FieldSubtypeCode("OLE"), 25);
}

TEST(FieldTypesTest, CodesChooseByTheSubtypeOnlyForBlobsIntegersAndFloats) {
  struct Case {
    std::uint8_t type;
    std::uint8_t subtype;
    const char* name;
    const char* source;
  };
  // For types 6 and 3 an unexpected subtype, such as 25, gives Unknown. For types such as 1, 7, 4
  // and 12 any subtype is accepted. Types 0, 13, 14, 15 and 255 are unknown whatever the subtype.
  const Case cases[] = {
      {6, 29, "AutoInc", "ftAutoInc"}, {6, 0, "Integer", "ftInteger"},    {6, 25, "Unknown", "ftUnknown"},
      {1, 21, "String", "ftString"},   {13, 0, "Unknown", "ftUnknown"},   {14, 0, "Unknown", "ftUnknown"},
      {15, 0, "Unknown", "ftUnknown"}, {0, 0, "Unknown", "ftUnknown"},    {3, 25, "Unknown", "ftUnknown"},
      {3, 0, "Blob", "ftBlob"},        {7, 21, "Currency", "ftCurrency"}, {4, 22, "Boolean", "ftBoolean"},
      {12, 29, "Word", "ftWord"},      {255, 0, "Unknown", "ftUnknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldTypeName(c.type, c.subtype), c.name) << int(c.type) << "/" << int(c.subtype);
    EXPECT_EQ(FieldTypeSourceName(c.type, c.subtype), c.source) << int(c.type) << "/" << int(c.subtype);
  }
}

// The primary index is the unnamed one flagged true, with key fields 1 and 3. Field numbers start
// at 1.
TEST(PrimaryIndexTest, OnlyTheKeyFieldsOfThePrimaryIndexBelongToIt) {
  using engine::testing::Field;
  using engine::testing::Index;
  testing::TempDir dir;
  const std::string path = dir.PathOf("KEYS.DAT");
  // The table file, with its fields and both indexes, must exist on disk before TDataFile can open
  // it.
  engine::testing::CreateTableAt(path,
                                 {Field(1, "Region", engine::ftString, 4), Field(2, "Name", engine::ftString, 20),
                                  Field(3, "Number", engine::ftInteger), Field(4, "City", engine::ftString, 20)},
                                 {Index("", {1, 3}, true), Index("ByCity", {4, 2})});
  engine::TDataFile table;
  table.SetFileName(path);
  // IsFieldInPrimaryIndex reads the index definitions of an open table.
  table.Open();
  EXPECT_TRUE(IsFieldInPrimaryIndex(table, 1));
  EXPECT_FALSE(IsFieldInPrimaryIndex(table, 2));  // a key field of a secondary index only
  EXPECT_TRUE(IsFieldInPrimaryIndex(table, 3));
  EXPECT_FALSE(IsFieldInPrimaryIndex(table, 4));
  EXPECT_FALSE(IsFieldInPrimaryIndex(table, 0));  // the unused key slots hold 0
  EXPECT_FALSE(IsFieldInPrimaryIndex(table, 5));
  table.Close();
}

TEST(ListPickTest, NextItemWrapsAfterTheLast) {
  const Texts types = FieldTypeNames();
  EXPECT_EQ(NextListItem("String", types), "Blob");
  EXPECT_EQ(NextListItem("BCD", types), "Bytes");
  EXPECT_EQ(NextListItem("Bytes", types), "String");
  // The current item is found ignoring case; if it is not found, or is the last item, the result
  // is the first item.
  EXPECT_EQ(NextListItem("bytes", types), "String");
  EXPECT_EQ(NextListItem("integer", types), "AutoInc");
  EXPECT_EQ(NextListItem("OLE", types), "String");
  EXPECT_EQ(NextListItem("", types), "String");
  // A single item wraps onto itself, and an empty list gives an empty text.
  EXPECT_EQ(NextListItem("Only", Texts{"Only"}), "Only");
  EXPECT_EQ(NextListItem("x", Texts{}), "");
}

// With the letter 'b', each call moves to the next item starting with B in list order: Blob,
// Binary, Boolean, BCD, Bytes, then back to Blob.
TEST(ListPickTest, ALetterCyclesThroughTheItemsItStarts) {
  const Texts types = FieldTypeNames();
  std::string current = "String";
  Texts picked;
  for (int i = 0; i < 6; ++i) {
    current = PickByFirstLetter(current, 'b', types);
    picked.push_back(current);
  }
  // The sixth pick wraps from Bytes, the last item, back to Blob.
  EXPECT_EQ(picked, (Texts{"Blob", "Binary", "Boolean", "BCD", "Bytes", "Blob"}));
}

// When no item starts with the letter, the result is the first item of the list, not the current
// text. The "Memo" row shows this.
TEST(ListPickTest, PicksWrapSearchFromTheStartOrFallToTheFirstItem) {
  const Texts types = FieldTypeNames();
  struct Case {
    const char* current;
    char letter;
    const char* expected;
  };
  const Case cases[] = {
      {"String", 'x', "String"},          // no item starts with the letter
      {"Memo", 'q', "String"},            //
      {"Time", 't', "TimeStamp"},         // the next one after the current item
      {"TimeStamp", 'T', "TypedBinary"},  // nothing after it: from the start
      {"Nothing", 't', "TypedBinary"},    // not in the list: from the start
      {"Currency", 'C', "Currency"},      // the only one: itself again
      {"Bytes", 'S', "String"},           // from the last item the search starts at the first
      {"integer", 'i', "Integer"},        // found ignoring case; no other I after it
      {"Word", 'f', "Float"},             // the next F after it, not the first F of the list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PickByFirstLetter(c.current, c.letter, types), c.expected) << c.current << " + " << c.letter;
  }
  // An empty list has nothing to pick, so the result is empty.
  EXPECT_EQ(PickByFirstLetter("a", 'a', Texts{}), "");
  // An empty item has no first letter, so it never matches.
  EXPECT_EQ(PickByFirstLetter("", 'b', Texts{"", "b"}), "b");
}

// The mask is fourteen '#', then a '0', then, for a positive count, a point followed by that many
// zeros.
TEST(NumericMaskTest, FourteenHashesAZeroAndTheDecimals) {
  EXPECT_EQ(NumericDisplayMask(0), "##############0");
  EXPECT_EQ(NumericDisplayMask(1), "##############0.0");
  EXPECT_EQ(NumericDisplayMask(2), "##############0.00");
  EXPECT_EQ(NumericDisplayMask(4), "##############0.0000");
  // A negative count is treated like 0.
  EXPECT_EQ(NumericDisplayMask(-1), "##############0");
}

// The arguments are left, top, right and bottom. The centre is x0 = left + (right - left) / 2 - 2
// and y0 = top + (bottom - top) / 2 + 1.
TEST(CheckMarkTest, StrokesLieAroundTheCellCentre) {
  using S = TMarkStroke;
  using P = TMarkPoint;
  // x0 = 6, y0 = 9 for a 16 x 16 cell at the origin.
  const std::array<S, 6> atOrigin{{S{P{6, 9}, P{8, 11}}, S{P{8, 11}, P{13, 6}}, S{P{6, 8}, P{8, 10}},
                                   S{P{8, 10}, P{13, 5}}, S{P{6, 7}, P{8, 9}}, S{P{8, 9}, P{13, 4}}}};
  // Each pair of strokes runs from (x0, y0) to (x0+2, y0+2) and then up to (x0+7, y0-3). The
  // second pair is one pixel higher than the first and the third two pixels higher, which thickens
  // the mark.
  EXPECT_EQ(CheckMarkStrokes(0, 0, 16, 16), atOrigin);
  // Odd sizes halve downwards: x0 = 10 + 8 - 2, y0 = 20 + 7 + 1.
  const std::array<S, 6> offset{{S{P{16, 28}, P{18, 30}}, S{P{18, 30}, P{23, 25}}, S{P{16, 27}, P{18, 29}},
                                 S{P{18, 29}, P{23, 24}}, S{P{16, 26}, P{18, 28}}, S{P{18, 28}, P{23, 23}}}};
  // Here 27 - 10 = 17 and 35 - 20 = 15, which integer halving turns into 8 and 7. The long stroke
  // of the first pair therefore ends at (16+7, 28-3) = (23, 25).
  EXPECT_EQ(CheckMarkStrokes(10, 20, 27, 35), offset);
}

}  // namespace
}  // namespace kavrin::utility
