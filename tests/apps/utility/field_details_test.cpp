// The checks of a field's description, default, minimum and maximum: which texts each field type takes
// in each place, the messages and the order they come in, the Boolean texts kept as the engine reads
// them, and texts that the Windows-1252 page of table definitions cannot hold.
#include "apps/utility/field_details.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/primitives.h"
#include "runtime/format_settings.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

using Place = TFieldDetailsText;

// The nineteen type names the loops below run through, written exactly as the checks match them.
const std::vector<std::string> kAllTypes{
    "String",  "Blob",     "Graphic", "Memo",    "FmtMemo", "Binary", "TypedBinary", "Date", "Time", "TimeStamp",
    "Boolean", "SmallInt", "Word",    "Integer", "AutoInc", "Float",  "Currency",    "BCD",  "Bytes"};

// Gives a place's name for assertion output only; the return after the switch covers a value
// outside the four enumerators.
const char* NameOf(Place place) {
  switch (place) {
    case Place::Description: return "description";
    case Place::Default: return "default";
    case Place::Minimum: return "minimum";
    case Place::Maximum: return "maximum";
  }
  return "";
}

class FieldDetailsChecks : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown keeps one test's changed decimal separator or date format
  // from reaching any other test.
  void SetUp() override { runtime::ResetFormatSettings(); }
  void TearDown() override { runtime::ResetFormatSettings(); }
};

// Whether a text passes in each of the three value places: default, minimum, maximum.
struct ValueCase {
  const char* type;
  const char* text;
  // True when the text passes in the default place.
  bool asDefault;
  bool asRange;  // as minimum and as maximum
};

TEST_F(FieldDetailsChecks, EachTypeTakesTheTextsThatReadAsItsValues) {
  // Each integer type passes exactly its own range: Word 0 to 65535, SmallInt -32768 to 32767,
  // Integer the 32-bit range. The words now, date and time pass only as defaults, never in a range
  // place. TimeStamp takes all three words, Time takes only "time", and Date takes only "date".
  const ValueCase cases[] = {
      {"String", "anything at all", true, true},
      {"String", "12/31/1999", true, true},
      {"Bytes", "not bytes", true, true},
      {"Word", "0", true, true},
      {"Word", "65535", true, true},
      {"Word", "-1", false, false},
      {"Word", "65536", false, false},
      {"Word", "ten", false, false},
      {"SmallInt", "-32768", true, true},
      {"SmallInt", "32767", true, true},
      {"SmallInt", "32768", false, false},
      {"SmallInt", "-32769", false, false},
      {"Integer", "-2147483648", true, true},
      {"Integer", "2147483647", true, true},
      {"Integer", "2147483648", false, false},
      {"Integer", "1.5", false, false},
      {"Float", "1.5E3", true, true},
      {"Float", "-0.25", true, true},
      {"Float", "1,5", false, false},
      {"Currency", "12.75", true, true},
      {"Currency", "dollars", false, false},
      {"BCD", "12.3456", true, true},
      {"BCD", "1e30", false, false},
      {"TimeStamp", "now", true, false},
      {"TimeStamp", "Date", true, false},
      {"TimeStamp", "TIME", true, false},
      {"TimeStamp", "2/29/2024", true, true},
      {"TimeStamp", "12/31/1999 11:59:59 PM", true, true},
      {"TimeStamp", "1:30 PM", true, true},
      {"TimeStamp", "2/29/2023", false, false},
      {"TimeStamp", "tomorrow", false, false},
      {"Time", "time", true, false},
      {"Time", "1:30:00 PM", true, true},
      {"Time", "NOW", false, false},
      {"Time", "DATE", false, false},
      {"Time", "25:00", false, false},
      {"Date", "date", true, false},
      {"Date", "2/29/2024", true, true},
      {"Date", "NOW", false, false},
      {"Date", "TIME", false, false},
      {"Date", "2/29/2023", false, false},
      {"Date", "13/1/2024", false, false},
      {"Boolean", "True", true, true},
      {"Boolean", "false", true, true},
      {"Boolean", "TRUE", true, true},
      {"Boolean", "yes", false, false},
      {"Boolean", "1", false, false},
      {"Boolean", " true", false, false},
      {"Boolean", "Tru", false, false},
      // The engine reads an AutoInc field's texts as an Integer's.
      {"AutoInc", "100", true, true},
      {"AutoInc", "next", false, false},
      {"Blob", "no value", true, true},
      {"Graphic", "no value", true, true},
      {"Memo", "no value", true, true},
      {"FmtMemo", "no value", true, true},
      {"Binary", "no value", true, true},
      {"TypedBinary", "no value", true, true},
      // Type names are matched exactly: an unknown one checks nothing.
      {"word", "ten", true, true},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
    // A check returns a message only on failure, so an empty result means the text passes.
    EXPECT_EQ(!CheckFieldDetailsText(c.type, Place::Default, c.text).has_value(), c.asDefault);
    EXPECT_EQ(!CheckFieldDetailsText(c.type, Place::Minimum, c.text).has_value(), c.asRange);
    EXPECT_EQ(!CheckFieldDetailsText(c.type, Place::Maximum, c.text).has_value(), c.asRange);
    // The description is never a value.
    EXPECT_FALSE(CheckFieldDetailsText(c.type, Place::Description, c.text).has_value());
  }
}

TEST_F(FieldDetailsChecks, EmptyTextsPassWhateverTheTypeButBlanksAreText) {
  for (const std::string& type : kAllTypes) {
    // TFieldDetailsTexts{} leaves all four texts empty, and empty passes for each of the nineteen
    // types. A single space is text, though, and fails as an Integer or a Boolean.
    EXPECT_EQ(CheckFieldDetails(type, TFieldDetailsTexts{}), std::nullopt) << type;
  }
  EXPECT_TRUE(CheckFieldDetailsText("Integer", Place::Default, " ").has_value());
  EXPECT_TRUE(CheckFieldDetailsText("Boolean", Place::Maximum, " ").has_value());
}

TEST_F(FieldDetailsChecks, EachTypeHasItsMessageInEachPlace) {
  struct MessageCase {
    const char* type;
    const char* bad;
    const char* defaultMessage;
  };
  const MessageCase cases[] = {
      {"Word", "-1", "The default value specified is not a Word Value."},
      {"SmallInt", "32768", "The default value specified is not a a SmallInt Value."},
      {"Integer", "x", "The default value specified is not an Integer Value."},
      {"AutoInc", "x", "The default value specified is not an Integer Value."},
      {"Float", "x", "The default value specified is not a Float Value."},
      {"Currency", "x", "The default value specified is not a Currency Value."},
      {"BCD", "x", "The default value specified is not a BCD Value."},
      {"TimeStamp", "x", "The default value specified is not a TimeStamp Value."},
      {"Time", "x", "The default value specified is not a Time Value."},
      {"Date", "NOW", "The default value specified is not a Date Value."},
      {"Boolean", "yes", "The default value specified is not a Boolean Value."},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(CheckFieldDetailsText(c.type, Place::Default, c.bad), c.defaultMessage);
    // The range messages are built from the default one by replacing the first "default", seven
    // letters long. For example, "The default value specified is not a Word Value." becomes "The
    // minimum value specified is not a Word Value."
    std::string minimum = c.defaultMessage;
    minimum.replace(minimum.find("default"), 7, "minimum");
    std::string maximum = c.defaultMessage;
    maximum.replace(maximum.find("default"), 7, "maximum");
    EXPECT_EQ(CheckFieldDetailsText(c.type, Place::Minimum, c.bad), minimum);
    EXPECT_EQ(CheckFieldDetailsText(c.type, Place::Maximum, c.bad), maximum);
  }
  // These texts fail in a range place, such as "now", which passes as a TimeStamp default but not
  // as a minimum.
  EXPECT_EQ(CheckFieldDetailsText("Word", Place::Minimum, "65536"), "The minimum value specified is not a Word Value.");
  EXPECT_EQ(CheckFieldDetailsText("SmallInt", Place::Maximum, "32768"),
            "The maximum value specified is not a a SmallInt Value.");
  EXPECT_EQ(CheckFieldDetailsText("TimeStamp", Place::Minimum, "now"),
            "The minimum value specified is not a TimeStamp Value.");
  EXPECT_EQ(CheckFieldDetailsText("Boolean", Place::Maximum, "no"),
            "The maximum value specified is not a Boolean Value.");
}

TEST_F(FieldDetailsChecks, TheDefaultIsCheckedBeforeTheMinimumAndTheMaximumLast) {
  // All three value texts fail as a Word. Each fix exposes the next failure, so CheckFieldDetails
  // reports only the first failing place, in the order default, minimum, maximum, and names it in
  // Text.
  TFieldDetailsTexts texts{"Quantity on hand", "lots", "-1", "70000"};
  const auto expect = [&](Place place, const char* message) {
    const std::optional<TFieldDetailsError> error = CheckFieldDetails("Word", texts);
    ASSERT_TRUE(error.has_value()) << NameOf(place);
    EXPECT_EQ(error->Text, place);
    EXPECT_EQ(error->Message, message);
  };
  expect(Place::Default, "The default value specified is not a Word Value.");
  texts.Default = "12";
  expect(Place::Minimum, "The minimum value specified is not a Word Value.");
  texts.Minimum = "0";
  expect(Place::Maximum, "The maximum value specified is not a Word Value.");
  texts.Maximum = "65535";
  EXPECT_EQ(CheckFieldDetails("Word", texts), std::nullopt);
}

TEST_F(FieldDetailsChecks, ValueTextsReadWithTheFormatSettingsInForce) {
  // With ',' as the separator, "1,5" passes and "1.5" fails. With day-first dates, "13/1/2024" is
  // 13 January, while "1/13/2024" has no thirteenth month. TearDown's reset undoes both settings.
  runtime::FormatSettings().DecimalSeparator = ',';
  runtime::FormatSettings().ShortDateFormat = "d/m/yyyy";
  EXPECT_FALSE(CheckFieldDetailsText("Float", Place::Default, "1,5").has_value());
  EXPECT_TRUE(CheckFieldDetailsText("Float", Place::Default, "1.5").has_value());
  EXPECT_FALSE(CheckFieldDetailsText("Date", Place::Minimum, "13/1/2024").has_value());
  EXPECT_TRUE(CheckFieldDetailsText("Date", Place::Minimum, "1/13/2024").has_value());
}

TEST_F(FieldDetailsChecks, ATextWindows1252CannotHoldIsRefusedNamingItsPlace) {
  // Characters of the page, accented letters and the euro sign among them, pass.
  EXPECT_EQ(CheckFieldDetails("String", TFieldDetailsTexts{"Café prices in €", "Müller", "Ærø", "ÿ"}), std::nullopt);

  // A single text fails with its place's name, the text quoted, and the first character the page
  // lacks.
  EXPECT_EQ(CheckFieldDetailsText("String", Place::Default, "a → b"),
            "Default value 'a → b' has a character that the ANSI code page (Windows-1252) of table definitions "
            "lacks: '→'");
  struct PageCase {
    Place place;
    const char* type;
    TFieldDetailsTexts texts;
    const char* what;
  };
  const PageCase cases[] = {
      // The description comes first, though a value text fails too.
      {Place::Description, "Word", {"Ωmega", "bad", "", ""}, "Description 'Ωmega'"},
      {Place::Default, "String", {"", "日本", "", ""}, "Default value '日本'"},
      // A value of another script fails for its characters, not as a number.
      {Place::Minimum, "Integer", {"", "", "１２", ""}, "Minimum value '１２'"},
      {Place::Maximum, "Memo", {"", "", "", "✓"}, "Maximum value '✓'"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The description's failure wins although the Word default "bad" also fails, because the page
    // check of an earlier place comes before a later place's value check.
    const std::optional<TFieldDetailsError> error = CheckFieldDetails(c.type, c.texts);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Text, c.place);
    // rfind at position 0 matches only a prefix, so the message must start with the place's name
    // and the quoted text.
    EXPECT_EQ(error->Message.rfind(c.what, 0), 0u) << error->Message;
    EXPECT_NE(error->Message.find("Windows-1252"), std::string::npos) << error->Message;
  }
}

TEST_F(FieldDetailsChecks, BooleanValuesAreKeptAsTheEngineReadsThem) {
  const TFieldDetailsTexts typed{"true", "true", "FALSE", "tRuE"};
  ASSERT_EQ(CheckFieldDetails("Boolean", typed), std::nullopt);
  // Only the three Boolean value texts are rewritten as "True" or "False"; the description "true"
  // stays as typed.
  const TFieldDetailsTexts kept = NormalizedFieldDetails("Boolean", typed);
  EXPECT_EQ(kept, (TFieldDetailsTexts{"true", "True", "False", "True"}));
  // What the engine makes of each kept value is what the user typed.
  EXPECT_TRUE(engine::TextToBool(kept.Default));
  EXPECT_FALSE(engine::TextToBool(kept.Minimum));
  EXPECT_TRUE(engine::TextToBool(kept.Maximum));

  // An empty value text stays empty, and text already in the kept form is unchanged.
  EXPECT_EQ(NormalizedValueText("Boolean", ""), "");
  EXPECT_EQ(NormalizedValueText("Boolean", "False"), "False");
  // Other types keep their texts as typed.
  EXPECT_EQ(NormalizedFieldDetails("String", typed), typed);
  EXPECT_EQ(NormalizedValueText("TimeStamp", "now"), "now");
}

// The fault that kept "true" from ever meaning true: a new record of a table made with the kept default
// holds the value the user typed, in whatever letter case.
TEST_F(FieldDetailsChecks, ABooleanDefaultTypedInAnyCaseReachesNewRecordsAsTyped) {
  kavrin::testing::TempDir dir;
  const struct {
    const char* typed;
    std::int16_t stored;
  } cases[] = {{"true", 1}, {"TRUE", 1}, {"True", 1}, {"false", 0}, {"FALSE", 0}};
  // n numbers the table files so each case creates its own file in the temporary directory.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(CheckFieldDetailsText("Boolean", Place::Default, c.typed), std::nullopt);
    // The opposite of what is typed shows that the default, not a zero-filled record, gave the value.
    engine::TFieldDescriptor flag = engine::testing::Field(2, "Paid", engine::ftBoolean);
    // The kept text, not the typed one, goes into the field's default, as the dialog would store
    // it.
    flag.Default = NormalizedValueText("Boolean", c.typed);
    const std::string path = dir.PathOf("FLAGS" + std::to_string(++n) + ".DAT");
    // The table has an Integer ID as field 1 and the Boolean flag as field 2, with an index on
    // field 1.
    engine::testing::CreateTableAt(path, {engine::testing::Field(1, "ID", engine::ftInteger), flag},
                                   {engine::testing::Index("", {1}, true)});
    engine::TDataFile table;
    table.SetFileName(path);
    table.Open();
    // The image starts as all 0xFF bytes, and InitRecord writes the field's default over it.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()), 0xFF);
    table.InitRecord(image.data());
    bool isNull = true;
    // isNull starts true and value starts -1, so a GetField that wrote nothing would fail both
    // expectations.
    std::int16_t value = -1;
    // Field 2 reads into a 16-bit value: 1 for each true spelling and 0 for each false one.
    table.GetField(2, image.data(), isNull, &value);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(value, c.stored);
    table.Close();
  }
}

TEST_F(FieldDetailsChecks, OnlyTheBlobTypesAndBytesHaveNoValueTexts) {
  for (const std::string& type : kAllTypes) {
    // Seven of the nineteen types take no value texts: Blob, Graphic, Memo, FmtMemo, Binary,
    // TypedBinary and Bytes. Each of the other twelve takes them.
    const bool without = type == "Blob" || type == "Graphic" || type == "Memo" || type == "FmtMemo" ||
                         type == "Binary" || type == "TypedBinary" || type == "Bytes";
    EXPECT_EQ(FieldTakesValueTexts(type), !without) << type;
  }
}

}  // namespace
}  // namespace kavrin::utility
