// The filter and find dialogs' logic on real engine tables: the field list and its marks, the text a
// double-click inserts (read back by the real filter parser), what a dialog keeps between tables, and
// filters and finds checked against a plain evaluation of the same expression over every record, in
// the active index's order; on a large table, that a filter its indexes resolve reads only what it shows.
#include "apps/utility/expression_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "apps/utility/sample_table.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "engine/data_file.h"
#include "engine/filter_expr.h"
#include "runtime/date_time.h"
#include "runtime/format_settings.h"
#include "tests/dataset/dataset_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;
using dataset::testing::DatabaseMessageOf;
using dataset::testing::Field;
using dataset::testing::Index;

// --- The texts a double-click inserts ------------------------------------------------------------------

TEST(ExpressionTextTest, FieldNamesTheGrammarCannotReadWholeGoInBrackets) {
  const struct {
    const char* Name;
    const char* Inserted;
  } cases[] = {
      {"Name", "Name"},
      {"Name_2", "Name_2"},
      {"x1", "x1"},
      {"  Padded  ", "Padded"},
      {"Last Name", "[Last Name]"},
      {"A-B", "[A-B]"},
      {"A<B", "[A<B]"},
      {"Qty*Price", "[Qty*Price]"},
      {"2nd", "[2nd]"},
      {"_x", "[_x]"},
      {"Or", "[Or]"},
      {"and", "[and]"},
      {"NOT", "[NOT]"},
      {"Is", "[Is]"},
      {"Null", "[Null]"},
      {"true", "[true]"},
      {"False", "[False]"},
      {"Order", "Order"},
      {"Gr\u00F6\u00DFe", "[Gr\u00F6\u00DFe]"},
      {"A]B", "[A]]B]"},
      {"A] = 1 or [B", "[A]] = 1 or [B]"},
  };
  // Streaming the name labels a failing case, since several expected texts look alike.
  for (const auto& c : cases) EXPECT_EQ(FieldReference(c.Name), c.Inserted) << c.Name;
}

TEST(ExpressionTextTest, OperatorsGoInBetweenTwoBlanks) {
  // The list is copied into strings so it can be compared whole and checked for order.
  const std::vector<std::string> relational(RelationalOperatorItems.begin(), RelationalOperatorItems.end());
  EXPECT_EQ(relational,
            (std::vector<std::string>{"<   Is Less Than", "<= Is Less Than or Equal To", "<> Does not Equal",
                                      "=   Equals", ">   Is Greater Than", ">= Is Greater Than or Equal To"}));
  // Byte order holds because '<' (0x3C) sorts before '=' (0x3D) and '>' (0x3E), and a blank (0x20)
  // sorts before '='. So "<   Is" comes before "<= Is", and ">   Is" before ">= Is".
  EXPECT_TRUE(std::is_sorted(relational.begin(), relational.end()));
  // Only the operator at the front of an item is inserted, with one blank on each side. The words
  // after it are the list's label.
  const struct {
    const char* Item;
    const char* Inserted;
  } relationalCases[] = {{"<   Is Less Than", " < "},    {"<= Is Less Than or Equal To", " <= "},
                         {"<> Does not Equal", " <> "},  {"=   Equals", " = "},
                         {">   Is Greater Than", " > "}, {">= Is Greater Than or Equal To", " >= "}};
  for (const auto& c : relationalCases) EXPECT_EQ(RelationalOperatorText(c.Item), c.Inserted) << c.Item;
  const struct {
    const char* Item;
    const char* Inserted;
  } logicalCases[] = {{"And", " And "}, {"Not", " Not "}, {"Or", " Or "}};
  for (const auto& c : logicalCases) EXPECT_EQ(LogicalOperatorText(c.Item), c.Inserted) << c.Item;
}

TEST(ExpressionTextTest, OptionsSetOrClearTheirTwoBitsAndKeepTheOthers) {
  // This is a bit outside the two option flags, used to show that the options byte keeps bits it
  // does not own.
  constexpr std::uint8_t other = 0x80;
  // Each case gives the table's options byte, the two checkbox states, and the byte expected back.
  const struct {
    std::uint8_t Table;
    bool NoPartial, CaseInsensitive;
    std::uint8_t Result;
  } cases[] = {
      {0, false, false, 0},
      {0, true, true, cl::foNoPartialCompare | cl::foCaseInsensitive},
      {cl::foNoPartialCompare | cl::foCaseInsensitive, false, false, 0},
      {cl::foCaseInsensitive, true, false, cl::foNoPartialCompare},
      {other | cl::foNoPartialCompare, false, true, other | cl::foCaseInsensitive},
  };
  for (const auto& c : cases) {
    // For example, 0x80|foNoPartialCompare with (false, true) loses foNoPartialCompare, gains
    // foCaseInsensitive and keeps 0x80. The int() cast prints the byte as a number, not a
    // character.
    EXPECT_EQ(ExpressionOptions(c.Table, c.NoPartial, c.CaseInsensitive), c.Result) << int(c.Table);
  }
}

// --- A table of every comparable type, and a plain model of its records -------------------------------

struct TDay {
  // The defaulted <=> compares Year, then Month, then Day, so the model orders dates as calendar
  // order.
  int Year, Month, Day;
  auto operator<=>(const TDay&) const = default;
};
// Hour, then Minute, then Second, so comparison follows time of day.
struct TClock {
  int Hour, Minute, Second;
  auto operator<=>(const TClock&) const = default;
};

// This is one record of the model, where an empty optional stands for a blank field. AmountCents
// holds hundredths. Stamp compares by date, then time. LastName and Or mirror the fields "Last
// Name" and "Or".
struct TRow {
  std::int32_t ID = 0;
  std::optional<std::string> Name, City;
  std::optional<int> Qty, Count;
  std::optional<double> Price, Cost;
  std::optional<std::int64_t> AmountCents;
  std::optional<TDay> Born;
  std::optional<TClock> At;
  std::optional<std::pair<TDay, TClock>> Stamp;
  std::optional<bool> Paid;
  std::optional<std::string> LastName;
  std::optional<int> Or;
};

template <typename T>
std::optional<T> Unless(bool isNull, T value) {
  // This gives a blank when isNull holds and the value otherwise.
  return isNull ? std::nullopt : std::optional<T>(std::move(value));
}

// Values spread so that every comparison below splits the records, with nulls in every field.
std::vector<TRow> MakeRows() {
  // The names include three case variants of Smith and the literal text "Sm*". There is also a
  // short "Sm", a non-ASCII name and a blank. "Featherstone" fills the 12-character Name field
  // exactly.
  const std::vector<std::optional<std::string>> names{"Smith", "smith",    "SMITH",       "Smithson",   "Sm*",
                                                      "Jones", "de Groot", "M\u00FCller", std::nullopt, "Abbott",
                                                      "jones", "Sm",       "Featherstone"};
  const char* cities[] = {"Oslo", "Bergen", "oslo", "Lyon", "Osaka", "Berlin", "Porto"};
  // The -0.0 and 0.0 entries both meet "Price = 0". 12.7499 sits just below 12.75.
  const double prices[] = {9.99, 12.75, 0.5, 100, -3.25, 12.7499, 1e6, -0.0, 0.0, 42};
  std::vector<TRow> rows;
  // This builds 40 records with IDs 1 to 40, in the order they are appended.
  for (int i = 1; i <= 40; ++i) {
    TRow r;
    r.ID = i;
    // The index is i % 13. names[8] is blank, so IDs 8, 21 and 34 have no Name.
    r.Name = names[static_cast<std::size_t>(i % names.size())];
    // City is blank for IDs 9, 18, 27 and 36.
    r.City = Unless(i % 9 == 0, std::string(cities[(i * 5) % 7]));
    // Qty runs from -5 to 17 and is blank for IDs 3, 13, 23 and 33.
    r.Qty = Unless(i % 10 == 3, (i * 7) % 23 - 5);
    // i * 9973 is at most 398920, which fits an int. The remainder, 0 to 65535, fits the unsigned
    // 16-bit Word field.
    r.Count = Unless(i % 11 == 4, (i * 9973) % 65536);
    r.Price = Unless(i % 13 == 5, prices[i % 10]);
    r.Cost = Unless(i % 8 == 6, 50.0 * (i % 7));
    // The values run from -1500 to 3499 hundredths. The setup multiplies them by 100 for
    // Currency::FromRaw.
    r.AmountCents = Unless(i % 12 == 7, static_cast<std::int64_t>((i * 3571) % 5000) - 1500);
    // Days stop at 28, so every month gets a valid date. Years run from 1950 to 1994.
    r.Born = Unless(i % 7 == 2, TDay{1950 + (i * 3) % 45, 1 + i % 12, 1 + (i * 5) % 28});
    // ID 23 would be blank under the rule above (23 % 7 == 2). This line gives it a date anyway,
    // so two records share the leap day.
    if (i == 11 || i == 23) r.Born = TDay{1980, 2, 29};
    // At is blank for IDs 1, 7, 13, 19, 25, 31 and 37.
    r.At = Unless(i % 6 == 1, TClock{(i * 5) % 24, (i * 17) % 60, (i * 31) % 60});
    // Days stop at 27, so every month is valid. Every fifth ID has no Stamp.
    r.Stamp = Unless(i % 5 == 0, std::make_pair(TDay{2021, 1 + i % 12, 1 + i % 27}, TClock{i % 24, (i * 7) % 60, 0}));
    // Paid is blank when i % 4 == 3. It is true for multiples of 3 and false otherwise.
    r.Paid = Unless(i % 4 == 3, i % 3 == 0);
    r.LastName = Unless(i % 6 == 4, std::string(i % 2 ? "Smith" : "Nakamura"));
    // Values run from 0 to 6 and are blank when i % 9 == 8.
    r.Or = Unless(i % 9 == 8, i % 7);
    rows.push_back(r);
  }
  return rows;
}

runtime::TDateTime DateOf(const TDay& d) { return runtime::EncodeDate(d.Year, d.Month, d.Day); }
runtime::TDateTime TimeOf(const TClock& t) { return runtime::EncodeTime(t.Hour, t.Minute, t.Second, 0); }

// There are fifteen fields: one per comparable type, two named like grammar words, and a memo blob
// that is listed but never compared.
std::vector<en::TFieldDescriptor> TypesFields() {
  std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger),
                                           Field(2, "Name", en::ftString, 12),
                                           Field(3, "City", en::ftString, 12),
                                           Field(4, "Qty", en::ftSmallInt),
                                           Field(5, "Count", en::ftWord),
                                           Field(6, "Price", en::ftFloat),
                                           Field(7, "Cost", en::ftFloat, 0, en::fstMoney),
                                           Field(8, "Amount", en::ftBCD),
                                           Field(9, "Born", en::ftDate),
                                           Field(10, "At", en::ftTime),
                                           Field(11, "Stamp", en::ftTimeStamp),
                                           Field(12, "Paid", en::ftBoolean),
                                           Field(13, "Last Name", en::ftString, 12),
                                           Field(14, "Or", en::ftInteger),
                                           Field(15, "Notes", en::ftBlob, 0, en::fstMemo)};
  // fields[7] is Amount, a BCD field kept to two decimals.
  fields[7].Decimals = 2;
  return fields;
}

// Name leads two indexes; City only follows; Born and "Last Name" lead one each.
std::vector<en::TIndexDescriptor> TypesIndexes() {
  // The primary index is on ID. ByName's ordering, modelled in Expected, is what the second pass
  // of the filter and find tests walks.
  return {Index("", {1}, true), Index("ByName", {2, 3}, false, true), Index("ByNameCase", {2}), Index("ByBorn", {9}),
          Index("ByLast", {13})};
}

class ExpressionBuilderTest : public dataset::testing::DataSetTest {
 protected:
  // Format settings are reset first, so the date and time literals in Cases are read the same way
  // in every test.
  void SetUp() override {
    runtime::ResetFormatSettings();
    rows = MakeRows();
    Create("TYPES", TypesFields(), TypesIndexes());
    // A separate table object writes the records and is closed before the test's own table is
    // opened.
    auto writer = Table("TYPES");
    writer->Open();
    for (const TRow& r : rows) {
      writer->Append();
      // A blank in the model leaves the field unset, so the table's nulls match the model's.
      auto set = [&](const char* name, const auto& value, auto put) {
        if (value) put(writer->FieldByName(name), *value);
      };
      writer->FieldByName("ID")->SetAsInteger(r.ID);
      set("Name", r.Name, [](cl::TField* f, const std::string& v) { f->SetAsString(v); });
      set("City", r.City, [](cl::TField* f, const std::string& v) { f->SetAsString(v); });
      set("Qty", r.Qty, [](cl::TField* f, int v) { f->SetAsInteger(v); });
      set("Count", r.Count, [](cl::TField* f, int v) { f->SetAsInteger(v); });
      set("Price", r.Price, [](cl::TField* f, double v) { f->SetAsFloat(v); });
      set("Cost", r.Cost, [](cl::TField* f, double v) { f->SetAsFloat(v); });
      set("Amount", r.AmountCents,
          [](cl::TField* f, std::int64_t v) { f->SetAsCurrency(runtime::Currency::FromRaw(v * 100)); });
      set("Born", r.Born, [](cl::TField* f, const TDay& v) { f->SetAsDateTime(DateOf(v)); });
      set("At", r.At, [](cl::TField* f, const TClock& v) { f->SetAsDateTime(TimeOf(v)); });
      set("Stamp", r.Stamp, [](cl::TField* f, const std::pair<TDay, TClock>& v) {
        // A timestamp is stored as the date value plus the time value.
        f->SetAsDateTime(DateOf(v.first) + TimeOf(v.second));
      });
      set("Paid", r.Paid, [](cl::TField* f, bool v) { f->SetAsBoolean(v); });
      set("Last Name", r.LastName, [](cl::TField* f, const std::string& v) { f->SetAsString(v); });
      set("Or", r.Or, [](cl::TField* f, int v) { f->SetAsInteger(v); });
      writer->Post();
    }
    writer->Close();
    table = Table("TYPES");
    table->Open();
  }
  void TearDown() override {
    // The table is released before the fixture's own teardown runs.
    table.reset();
    DataSetTest::TearDown();
  }

  std::int32_t CurrentID() { return table->FieldByName("ID")->AsInteger(); }

  // The IDs the table shows, first to last.
  std::vector<std::int32_t> Shown() {
    std::vector<std::int32_t> ids;
    // First moves the cursor, so calling Shown loses the current position.
    table->First();
    while (!table->Eof()) {
      ids.push_back(CurrentID());
      table->Next();
    }
    return ids;
  }

  // This is the model the expected results are computed from. It is kept alongside the table built
  // from it.
  std::vector<TRow> rows;
  std::unique_ptr<dataset::TKAVRINTable> table;
};

TEST_F(ExpressionBuilderTest, TheFieldListHoldsEveryFieldInOrderAndMarksEachIndexLeaderOnce) {
  // ID leads the primary index, Name leads two indexes but is marked once, and Born and "Last
  // Name" lead one each. City only follows Name, so it gets no mark.
  const std::vector<std::string> expected{"ID  (Optimized)",
                                          "Name  (Optimized)",
                                          "City",
                                          "Qty",
                                          "Count",
                                          "Price",
                                          "Cost",
                                          "Amount",
                                          "Born  (Optimized)",
                                          "At",
                                          "Stamp",
                                          "Paid",
                                          "Last Name  (Optimized)",
                                          "Or",
                                          "Notes"};
  EXPECT_EQ(FieldItems(ExpressionFields(*table)), expected);
  table->Close();
  // On a closed table the field list fails with a database error, seen here as a non-empty
  // message.
  EXPECT_NE(DatabaseMessageOf([&] { ExpressionFields(*table); }), "");
}

// --- The plain evaluation --------------------------------------------------------------------------------

std::string Upper(std::string s) {
  // Only ASCII letters are raised, so in the case-insensitive model the bytes of a letter such as
  // ü compare as they are.
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Comparisons never hold for a blank value, and "<>" is "not =": it holds for blanks.
template <typename T>
bool Is(const std::optional<T>& v, const char* op, const T& c) {
  const std::string o = op;
  // A blank value meets only "<>". Every other comparison is false for it.
  if (!v) return o == "<>";
  if (o == "=") return *v == c;
  if (o == "<>") return !(*v == c);
  if (o == "<") return *v < c;
  if (o == "<=") return *v <= c;
  if (o == ">") return *v > c;
  // Any operator not matched above is taken as ">=".
  return *v >= c;
}

// A blank goes straight to Is. Otherwise, with case ignored, both sides are raised before
// comparing.
bool Text(const std::optional<std::string>& v, const char* op, const std::string& c, bool caseInsensitive = false) {
  if (!v || !caseInsensitive) return Is(v, op, c);
  return Is(std::optional<std::string>(Upper(*v)), op, Upper(c));
}

// A trailing '*' with partial comparisons on: the value begins with the text.
bool Begins(const std::optional<std::string>& v, const std::string& prefix, bool caseInsensitive = false) {
  // A blank never begins with anything, so "<> 'Sm*'" holds for blanks through the negation.
  if (!v) return false;
  const std::string a = caseInsensitive ? Upper(*v) : *v;
  const std::string b = caseInsensitive ? Upper(prefix) : prefix;
  // A value shorter than the prefix compares unequal. For example, "S" against "Sm" gives false.
  return a.compare(0, b.size(), b) == 0;
}

// Each case holds an expression, the two dialog options it is applied with, and the model's test
// for one record.
struct TCase {
  const char* Expression;
  bool NoPartial;
  bool CaseInsensitive;
  std::function<bool(const TRow&)> Holds;
};

std::vector<TCase> Cases() {
  // The same text can appear twice with different options. For example, "Name = 'Sm*'" with
  // partial comparisons off compares the literal "Sm*", which only IDs 4, 17 and 30 hold. '<' with
  // a star appears only with partial comparisons off.
  return {
      {"Name = 'Smith'", false, false, [](const TRow& r) { return Text(r.Name, "=", "Smith"); }},
      {"Name = 'smith'", false, true, [](const TRow& r) { return Text(r.Name, "=", "smith", true); }},
      {"Name = 'Sm*'", false, false, [](const TRow& r) { return Begins(r.Name, "Sm"); }},
      {"Name = 'Sm*'", true, false, [](const TRow& r) { return Text(r.Name, "=", "Sm*"); }},
      {"Name = 'sm*'", false, true, [](const TRow& r) { return Begins(r.Name, "sm", true); }},
      {"Name <> 'Sm*'", false, false, [](const TRow& r) { return !Begins(r.Name, "Sm"); }},
      {"Name < 'Jones'", false, false, [](const TRow& r) { return Text(r.Name, "<", "Jones"); }},
      {"Name >= 'jones'", false, true, [](const TRow& r) { return Text(r.Name, ">=", "jones", true); }},
      {"Name > 'Z'", false, false, [](const TRow& r) { return Text(r.Name, ">", "Z"); }},
      {"Name = 'M\u00FCller'", false, false, [](const TRow& r) { return Text(r.Name, "=", "M\u00FCller"); }},
      {"Name < 'Sm*'", true, false, [](const TRow& r) { return Text(r.Name, "<", "Sm*"); }},
      {"City = 'Oslo'", false, false, [](const TRow& r) { return Text(r.City, "=", "Oslo"); }},
      {"'oslo' = City", false, true, [](const TRow& r) { return Text(r.City, "=", "oslo", true); }},
      {"City IS NULL", false, false, [](const TRow& r) { return !r.City; }},
      {"City is not null", false, false, [](const TRow& r) { return r.City.has_value(); }},
      {"Qty > 5", false, false, [](const TRow& r) { return Is(r.Qty, ">", 5); }},
      {"Qty <= -2", false, false, [](const TRow& r) { return Is(r.Qty, "<=", -2); }},
      {"Qty <> 3", false, false, [](const TRow& r) { return Is(r.Qty, "<>", 3); }},
      {"Count >= 30000", false, false, [](const TRow& r) { return Is(r.Count, ">=", 30000); }},
      {"ID < 10 OR ID > 30", false, false, [](const TRow& r) { return r.ID < 10 || r.ID > 30; }},
      {"Price < 0", false, false, [](const TRow& r) { return Is(r.Price, "<", 0.0); }},
      {"Price = 0", false, false, [](const TRow& r) { return Is(r.Price, "=", 0.0); }},
      {"Price >= 12.75", false, false, [](const TRow& r) { return Is(r.Price, ">=", 12.75); }},
      {"Cost = 250", false, false, [](const TRow& r) { return Is(r.Cost, "=", 250.0); }},
      {"Cost > 99.5", false, false, [](const TRow& r) { return Is(r.Cost, ">", 99.5); }},
      {"Amount > 12.5", false, false, [](const TRow& r) { return Is(r.AmountCents, ">", std::int64_t{1250}); }},
      {"Amount <= -1.05", false, false, [](const TRow& r) { return Is(r.AmountCents, "<=", std::int64_t{-105}); }},
      {"Born < '1/1/1970'", false, false,
       [](const TRow& r) {
         // Dates compare as (Year, Month, Day), so this keeps years from 1950 to 1969.
         return Is(r.Born, "<", TDay{1970, 1, 1});
       }},
      {"Born = '2/29/1980'", false, false,
       [](const TRow& r) {
         return Is(r.Born, "=", TDay{1980, 2, 29});
       }},
      {"Born IS NULL", false, false, [](const TRow& r) { return !r.Born; }},
      {"At >= '12:00:00 PM'", false, false,
       [](const TRow& r) {
         return Is(r.At, ">=", TClock{12, 0, 0});
       }},
      {"At < '9:30:00 AM'", false, false,
       [](const TRow& r) {
         return Is(r.At, "<", TClock{9, 30, 0});
       }},
      {"Stamp > '6/15/2021 1:00:00 PM'", false, false,
       [](const TRow& r) {
         // For June the months give IDs 5, 17 and 29. ID 5 has no Stamp. ID 17 is 6/18/2021 at
         // 17:00 and holds. ID 29 is 6/3/2021 and does not.
         return Is(r.Stamp, ">", std::make_pair(TDay{2021, 6, 15}, TClock{13, 0, 0}));
       }},
      {"Paid = True", false, false, [](const TRow& r) { return Is(r.Paid, "=", true); }},
      {"Paid = False", false, false, [](const TRow& r) { return Is(r.Paid, "=", false); }},
      {"Paid <> True", false, false, [](const TRow& r) { return Is(r.Paid, "<>", true); }},
      {"[Last Name] = 'Smith'", false, false, [](const TRow& r) { return Text(r.LastName, "=", "Smith"); }},
      {"[Last Name] >= 'M'", false, false, [](const TRow& r) { return Text(r.LastName, ">=", "M"); }},
      {"[Or] > 3", false, false, [](const TRow& r) { return Is(r.Or, ">", 3); }},
      {"NOT (Qty > 5) AND City = 'Oslo'", false, false,
       [](const TRow& r) { return !Is(r.Qty, ">", 5) && Text(r.City, "=", "Oslo"); }},
      {"(Qty > 5 OR Paid = False) AND NOT City IS NULL", false, false,
       [](const TRow& r) { return (Is(r.Qty, ">", 5) || Is(r.Paid, "=", false)) && r.City.has_value(); }},
      {"NOT Name = 'sm*' or [Or] = 0", false, true,
       [](const TRow& r) { return !Begins(r.Name, "sm", true) || Is(r.Or, "=", 0); }},
      {"Name = 'Smith' and City = 'Bergen'", false, false,
       [](const TRow& r) { return Text(r.Name, "=", "Smith") && Text(r.City, "=", "Bergen"); }},
      {"Born >= '1/1/1980' and Born < '1/1/1990' or Born is null", false, false,
       [](const TRow& r) {
         // The expression has no parentheses. The model groups AND before OR, so a blank Born
         // alone is enough.
         return (Is(r.Born, ">=", TDay{1980, 1, 1}) && Is(r.Born, "<", TDay{1990, 1, 1})) || !r.Born;
       }},
      {"ID > 100", false, false, [](const TRow&) { return false; }},
      {"Name = 'Abbott'", false, false, [](const TRow& r) { return Text(r.Name, "=", "Abbott"); }},
      {"Name = 'Featherstonehaugh'", false, false,
       [](const TRow& r) { return Text(r.Name, "=", "Featherstonehaugh"); }},
      {"Name < 'Featherstonehaugh'", false, false,
       [](const TRow& r) { return Text(r.Name, "<", "Featherstonehaugh"); }},
  };
}

// The records that meet the case, in the order of the index: the primary (ID), or ByName (Name, City
// without regard to case, blanks first, then the order of insertion).
std::vector<std::int32_t> Expected(const std::vector<TRow>& rows, const TCase& c, bool byName) {
  // The filter keeps records in insertion order, which is ID order and the primary index's order.
  // Only ByName needs sorting.
  std::vector<TRow> kept;
  for (const TRow& r : rows) {
    if (c.Holds(r)) kept.push_back(r);
  }
  if (byName) {
    auto key = [](const TRow& r) {
      // false sorts before true, so blanks come first. "Smith", "smith" and "SMITH" all share the
      // key SMITH, and City and then ID order them.
      return std::make_tuple(r.Name.has_value(), Upper(r.Name.value_or("")), r.City.has_value(),
                             Upper(r.City.value_or("")), r.ID);
    };
    // Since the key ends with ID, no two records tie.
    std::stable_sort(kept.begin(), kept.end(), [&](const TRow& a, const TRow& b) { return key(a) < key(b); });
  }
  std::vector<std::int32_t> ids;
  for (const TRow& r : kept) ids.push_back(r.ID);
  return ids;
}

TEST_F(ExpressionBuilderTest, AFilterShowsTheRecordsAPlainEvaluationKeepsInIndexOrder) {
  for (const bool byName : {false, true}) {
    // An empty name selects the primary index.
    table->SetIndexName(byName ? "ByName" : "");
    for (const TCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.Expression) + (c.NoPartial ? " [no partial]" : "") +
                   (c.CaseInsensitive ? " [case-insensitive]" : "") + (byName ? " by name" : ""));
      // An empty return means the filter was accepted.
      EXPECT_EQ(ApplyFilter(*table, c.Expression, c.NoPartial, c.CaseInsensitive), "");
      EXPECT_TRUE(table->Filtered());
      // The text is kept exactly as given, even where it is refused by other options elsewhere.
      EXPECT_EQ(table->Filter(), c.Expression);
      EXPECT_EQ(Shown(), Expected(rows, c, byName));
    }
  }
}

TEST_F(ExpressionBuilderTest, FindStepsLandOnTheRecordsAPlainEvaluationKeepsInIndexOrderWithTheFilterOff) {
  for (const bool byName : {false, true}) {
    table->SetIndexName(byName ? "ByName" : "");
    for (const TCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.Expression) + (c.NoPartial ? " [no partial]" : "") +
                   (c.CaseInsensitive ? " [case-insensitive]" : "") + (byName ? " by name" : ""));
      const std::vector<std::int32_t> expected = Expected(rows, c, byName);
      // Start in the middle, so a find that finds nothing shows it stays put.
      table->First();
      // From the first record this lands on the 18th in the current index's order.
      table->MoveBy(17);
      const std::int32_t start = CurrentID();

      std::vector<std::int32_t> forward;
      // First searches from the top of the index, whatever the current record.
      TFindOutcome outcome = FindInTable(*table, TFindStep::First, c.Expression, c.NoPartial, c.CaseInsensitive);
      EXPECT_EQ(outcome.Error, "");
      // Each success is recorded, and stepping stops at the first Next that finds nothing.
      while (outcome.Found) {
        forward.push_back(CurrentID());
        // Next and Prior take the table's expression; the text given them is not read.
        outcome = FindInTable(*table, TFindStep::Next, "Nonsense ==", false, false);
      }
      EXPECT_EQ(forward, expected);
      // A failed step leaves the cursor on the last match. With no match at all it never left the
      // 18th record.
      EXPECT_EQ(CurrentID(), expected.empty() ? start : expected.back());

      std::vector<std::int32_t> backward;
      outcome = FindInTable(*table, TFindStep::Last, c.Expression, c.NoPartial, c.CaseInsensitive);
      while (outcome.Found) {
        backward.push_back(CurrentID());
        // Blank text and options that differ from the case's still give the same results, since
        // Prior uses what First or Last stored.
        outcome = FindInTable(*table, TFindStep::Prior, "", true, true);
      }
      // Prior collects matches from last to first, so they are reversed to compare with index
      // order.
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, expected);
      EXPECT_EQ(CurrentID(), expected.empty() ? start : expected.front());
      // A find stores the expression as the table's filter text but leaves filtering off, so every
      // record stays visible.
      EXPECT_FALSE(table->Filtered());
      EXPECT_EQ(table->Filter(), c.Expression);
      EXPECT_EQ(table->RecordCount(), static_cast<std::int32_t>(rows.size()));
    }
  }
}

// --- Failures ----------------------------------------------------------------------------------------------

TEST_F(ExpressionBuilderTest, ABadExpressionComesBackAsTheParsersMessageWithTheFilterOffAndTheOldExpressionKept) {
  // This sets a good filter whose options differ from the ones the bad texts are tried with.
  ASSERT_EQ(ApplyFilter(*table, "Qty > 5", false, true), "");
  const std::uint8_t before = table->FilterOptions();
  // The bad texts are, in order: an incomplete comparison, a misspelled field, a starred '<' under
  // partial comparisons, a date compared with a number, an unclosed bracket, and a dangling
  // operator.
  const char* bad[] = {"Qty >", "Nmae = 'x'", "Name < 'S*'", "Born = 5", "[Last Name = 'x'", "Qty > 5 +"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // The message the dataset layer gives for the same text and options, on a table of its own.
    auto probe = Table("TYPES");
    probe->Open();
    // Options 0 match the (false, false) the bad text is applied with below, so both parses see
    // the same options.
    probe->SetFilterOptions(ExpressionOptions(0, false, false));
    const std::string message = DatabaseMessageOf([&] { probe->SetFilter(text); });
    ASSERT_NE(message, "");
    probe.reset();

    // The good filter is re-applied each round, so every bad text meets an active filter.
    ASSERT_EQ(ApplyFilter(*table, "Qty > 5", false, true), "");
    // The dialog returns the dataset layer's own message, word for word.
    EXPECT_EQ(ApplyFilter(*table, text, false, false), message);
    // After a refusal, filtering is off but the good filter's text and options remain. All 40
    // records show.
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(table->Filter(), "Qty > 5");
    EXPECT_EQ(table->FilterOptions(), before);
    EXPECT_EQ(table->RecordCount(), static_cast<std::int32_t>(rows.size()));

    table->First();
    // This moves to the fourth record, so an unchanged position after a failed find can be
    // checked.
    table->MoveBy(3);
    const std::int32_t at = CurrentID();
    const TFindOutcome found = FindInTable(*table, TFindStep::First, text, false, false);
    EXPECT_EQ(found.Error, message);
    EXPECT_FALSE(found.Found);
    // A find whose text is refused does not move the cursor.
    EXPECT_EQ(CurrentID(), at);
    EXPECT_EQ(table->Filter(), "Qty > 5");
    EXPECT_EQ(table->FilterOptions(), before);
  }
}

// A text and options that only fit together: set one after the other, the first would be parsed with
// the other's old value and refused.
TEST_F(ExpressionBuilderTest, TextAndOptionsAreTakenTogether) {
  // Options start at 0, so accepting the text below depends on the options being set along with
  // it.
  table->SetFilterOptions(0);
  const TCase lessWithStar{"Name < 'Sm*'", true, false, [](const TRow& r) { return Text(r.Name, "<", "Sm*"); }};
  EXPECT_EQ(ApplyFilter(*table, lessWithStar.Expression, true, false), "");
  EXPECT_EQ(Shown(), Expected(rows, lessWithStar, false));
  // The same text with partial comparisons on is the parser's error, not a quiet literal.
  EXPECT_NE(ApplyFilter(*table, lessWithStar.Expression, false, false), "");
  // The options and text are still those of the last accepted call.
  EXPECT_EQ(table->FilterOptions(), cl::foNoPartialCompare);
  EXPECT_EQ(table->Filter(), lessWithStar.Expression);
}

TEST_F(ExpressionBuilderTest, ClearTurnsTheFilterOffAndKeepsItsText) {
  // "Paid = True" keeps IDs 3, 6, 9 and so on, but not all 40, so clearing visibly changes the
  // count.
  ASSERT_EQ(ApplyFilter(*table, "Paid = True", false, false), "");
  ASSERT_LT(table->RecordCount(), static_cast<std::int32_t>(rows.size()));
  ClearFilter(*table);
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->Filter(), "Paid = True");
  EXPECT_EQ(table->RecordCount(), static_cast<std::int32_t>(rows.size()));
}

// --- Field names the grammar reads only in brackets --------------------------------------------------------

TEST_F(ExpressionBuilderTest, EveryInsertedFieldNameReadsBackAsThatField) {
  // Names in the table's code page (Windows-1252).
  const std::vector<std::string> names{"Plain",
                                       "Last Name",
                                       "Or",
                                       "Not",
                                       "Is",
                                       "True",
                                       "A-B",
                                       "X<Y",
                                       "A",
                                       "A]B",
                                       "Gr\xF6\xDF"
                                       "e",
                                       "Z] = 'v' or [A"};
  // ID comes first, and each name gets a string field numbered from 2.
  std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger)};
  for (std::size_t i = 0; i < names.size(); ++i) {
    fields.push_back(Field(static_cast<std::int16_t>(i + 2), names[i], en::ftString, 8));
  }
  Create("NAMES", fields, {Index("", {1}, true)});
  auto named = Table("NAMES");
  named->Open();
  // Record n has a value in field n + 1 only.
  for (std::size_t i = 0; i < names.size(); ++i) {
    named->Append();
    // Fields(0) is ID, and Fields(i + 1) is the field for names[i].
    named->Fields(0)->SetAsInteger(static_cast<std::int32_t>(i + 1));
    named->Fields(static_cast<int>(i + 1))->SetAsString("v");
    named->Post();
  }
  // The field list holds ID plus one entry per name, in table order.
  const std::vector<TExpressionField> listed = ExpressionFields(*named);
  ASSERT_EQ(listed.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The name is taken as the field list reports it, which is what a double-click would insert.
    const std::string& name = listed[i + 1].Name;
    const std::string reference = FieldReference(name);
    SCOPED_TRACE(name + " as " + reference);
    // IS NOT NULL is true in exactly one record per field: the one that set it.
    const std::string error = ApplyFilter(*named, reference + " IS NOT NULL", false, false);
    if (name.find(']') != std::string::npos) {
      // No way to name it: refused, never read as another field or as more expression.
      EXPECT_NE(error, "");
      EXPECT_FALSE(named->Filtered());
      continue;
    }
    ASSERT_EQ(error, "");
    std::vector<std::int32_t> shown;
    for (named->First(); !named->Eof(); named->Next()) shown.push_back(named->Fields(0)->AsInteger());
    // The filter must show only the record with ID i + 1, proving that the reference named that
    // field and no other.
    EXPECT_EQ(shown, std::vector<std::int32_t>{static_cast<std::int32_t>(i + 1)});
  }
}

// --- What a dialog keeps between tables ---------------------------------------------------------------------

TEST_F(ExpressionBuilderTest, TheExpressionStaysForTheRememberedTableNameAndTheFieldsAreAlwaysTheTablesOwn) {
  // A table of the same name in another folder, with other fields and options.
  kavrin::testing::TempDir other;
  // This makes a table also named TYPES in another folder, whose first two fields are Key and
  // Text.
  en::testing::CreateTableAt(other.PathOf("TYPES"), {Field(1, "Key", en::ftInteger), Field(2, "Text", en::ftString, 8)},
                             {Index("", {1}, true)});
  auto twin = std::make_unique<dataset::TKAVRINTable>();
  twin->SetDatabaseName(other.Path());
  twin->SetTableName("TYPES");
  twin->Open();
  // The two tables get different options, so the flags the setup reports show where they came
  // from.
  twin->SetFilterOptions(cl::foCaseInsensitive);
  table->SetFilterOptions(cl::foNoPartialCompare);

  // The expression is kept only when the remembered name is exactly "TYPES", whichever folder the
  // table is in. "types" and NoTableYet do not keep it. When it is kept, both flags come back off.
  // Otherwise they read the table's own options. The fields are always the given table's.
  const struct {
    const char* Remembered;
    dataset::TKAVRINTable* Table;
    bool Keep, NoPartial, CaseInsensitive;
    std::vector<std::string> FirstFields;
  } cases[] = {
      {NoTableYet, table.get(), false, true, false, {"ID", "Name"}},
      {"TYPES", table.get(), true, false, false, {"ID", "Name"}},
      {"types", table.get(), false, true, false, {"ID", "Name"}},
      {"OTHER", twin.get(), false, false, true, {"Key", "Text"}},
      {"TYPES", twin.get(), true, false, false, {"Key", "Text"}},
  };
  for (const auto& c : cases) {
    // The first field's name tells the two tables apart in a failure message.
    SCOPED_TRACE(std::string(c.Remembered) + " for " + c.Table->FieldDefs()[0].Name());
    const TExpressionSetup setup = PrepareExpression(c.Remembered, *c.Table);
    EXPECT_EQ(setup.KeepExpression, c.Keep);
    EXPECT_EQ(setup.NoPartial, c.NoPartial);
    EXPECT_EQ(setup.CaseInsensitive, c.CaseInsensitive);
    ASSERT_GE(setup.Fields.size(), 2u);
    EXPECT_EQ(setup.Fields[0].Name, c.FirstFields[0]);
    EXPECT_EQ(setup.Fields[1].Name, c.FirstFields[1]);
  }
  // The twin is closed while its folder still exists.
  twin.reset();
}

// --- Scale ---------------------------------------------------------------------------------------------------

// Large enough that a scan would read hundreds of times what a filter shows.
constexpr std::int32_t kLargeRecords = 20000;

class LargeFilterTest : public ::testing::Test {
 protected:
  // The folder and its 20000-record table are built once for the suite and kept in a static
  // pointer until the suite ends.
  static void SetUpTestSuite() {
    folder = new kavrin::testing::TempDir();
    MakeSampleTable(folder->Path(), "LARGE", kLargeRecords);
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  void TearDown() override { cl::DBFinalization(); }

  static kavrin::testing::TempDir* folder;
};

kavrin::testing::TempDir* LargeFilterTest::folder = nullptr;

TEST_F(LargeFilterTest, AFilterTheIndexesResolveReadsNoMoreRecordsThanItShows) {
  dataset::TKAVRINTable table;
  table.SetDatabaseName(folder->Path());
  table.SetTableName("LARGE");
  table.Open();
  // For 20000 records this is "10000", and the first case's window is IDs 10000 to 10024.
  const std::string middle = std::to_string(kLargeRecords / 2);
  // Each case is an expression the indexes can resolve, paired with a test on ID, LastName and
  // City that every shown record must meet. The third case ignores case in the filter, while its
  // check expects the stored spelling "Zimmerman".
  const struct {
    std::string Expression;
    bool CaseInsensitive;
    bool (*Holds)(std::int32_t id, const std::string& lastName, const std::string& city);
  } cases[] = {
      {"ID >= " + middle + " and ID < " + std::to_string(kLargeRecords / 2 + 25), false,
       [](std::int32_t id, const std::string&, const std::string&) {
         return id >= kLargeRecords / 2 && id < kLargeRecords / 2 + 25;
       }},
      {"ID = 7 or ID = " + std::to_string(kLargeRecords), false,
       [](std::int32_t id, const std::string&, const std::string&) { return id == 7 || id == kLargeRecords; }},
      {"LastName = 'zimmerman' and ID < 2000", true,
       [](std::int32_t id, const std::string& lastName, const std::string&) {
         return lastName == "Zimmerman" && id < 2000;
       }},
      {"City = 'Reykjavik' and ID > " + std::to_string(kLargeRecords - 3000), false,
       [](std::int32_t id, const std::string&, const std::string& city) {
         return city == "Reykjavik" && id > kLargeRecords - 3000;
       }},
  };
  // The first window the filter shows, and the walk's ends.
  constexpr std::int64_t kWindowReads = 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expression);
    // The engine cursor under the dataset counts every record it fetches.
    en::TDataFile& cursor = *table.Handle();
    const std::int64_t before = cursor.RecordsFetched();
    ASSERT_EQ(ApplyFilter(table, c.Expression, false, c.CaseInsensitive), "");
    // The engine must report that the filter was resolved through the indexes, not by a scan.
    EXPECT_EQ(cursor.FilterOptimizeLevel(), en::FilterLevelByIndex);
    // Counted on the cursor itself: the dataset asks it for each record twice (the step, then the
    // bookmark), the second time from its cache.
    std::int64_t walked = 0;
    // A walk from the start with Next counts the records that pass the filter, without the
    // dataset's second read per record.
    cursor.GotoBOF();
    while (cursor.Next(nullptr) == 0) ++walked;
    // For example, a 25-record window allows at most 41 fetches, against the 20000 a scan would
    // read.
    EXPECT_LE(cursor.RecordsFetched() - before, walked + kWindowReads) << walked << " shown";

    std::int64_t shown = 0;
    // The dataset's own walk must show only records the case's test accepts, and exactly as many
    // as the cursor passed.
    for (table.First(); !table.Eof(); table.Next()) {
      ++shown;
      EXPECT_TRUE(c.Holds(table.FieldByName("ID")->AsInteger(), table.FieldByName("LastName")->AsString(),
                          table.FieldByName("City")->AsString()));
    }
    EXPECT_GT(shown, 0);
    EXPECT_EQ(shown, walked);
  }
  table.Close();
}

}  // namespace
}  // namespace kavrin::utility
