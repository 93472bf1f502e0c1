// The index order, key search, range and go to record logic on real engine tables: the order dialog's rows,
// the key fields of the active index, the rule that keeps entered values, and where a search, a range and a
// record number leave the table, checked against a plain sorted copy of the records.
#include "apps/utility/key_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/utility/sample_table.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "runtime/conversions.h"
#include "runtime/date_time.h"
#include "tests/dataset/dataset_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace en = kavrin::engine;
using dataset::TKAVRINTable;
using dataset::testing::Field;
using dataset::testing::Index;
using dataset::testing::RecordingLink;

// --- the people table and its plain model -------------------------------------------------------------------

struct Person {
  int Id;
  std::string Last;
  std::string First;
  int Score;
  int Year, Month, Day;  // born
};

// Sixty records, ids 1 to 60, so the ten last names and five first names repeat and every index
// has runs of equal keys whose order the model must settle.
constexpr int kPeople = 60;
// The spellings differ only in letter case, so under the case-insensitive ByName index "Smith",
// "smith" and "SMITH" are equal keys, as are "Adams" and "adams".
const char* const kLasts[] = {"Smith", "smith", "SMITH", "Baker", "de Groot",
                              "Zed",   "Adams", "adams", "Brown", "Carter"};
const char* const kFirsts[] = {"Anna", "bob", "Carl", "anna", "Dora"};

// Every field is derived from the id, so the model and the engine table hold the same records; for
// id 17: Last kLasts[7] = "adams", First kFirsts[(51 / 7) % 5] = kFirsts[2] = "Carl", Score 629 %
// 101 = 23, born 1983-6-2.
Person PersonOf(int id) {
  return Person{id,          kLasts[id % 10],  kFirsts[(id * 3 / 7) % 5], (id * 37) % 101, 1980 + id % 7,
                1 + id % 12, 1 + (id * 5) % 28};
}

std::vector<Person> People() {
  std::vector<Person> people;
  for (int id = 1; id <= kPeople; ++id) people.push_back(PersonOf(id));
  return people;
}

// The character goes through unsigned char before std::toupper, which is undefined for negative
// values other than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A key field's value in an order that compares as the index does: numbers padded, strings as stored or
// upper-cased.
std::string Number(long long value) {
  char text[32];
  // The offset keeps values down to -10000000000 non-negative, so fixed-width digits compare in
  // numeric order: 17 gives "00000000010000000017" and -5 gives "00000000009999999995", which
  // sorts before any value from 0 up.
  std::snprintf(text, sizeof text, "%020lld", value + 10000000000LL);
  return text;
}
// A date becomes one number, year, month and day in that order, so 3/23/1983 is Number(19830323)
// and later dates compare greater.
std::string Date(int year, int month, int day) { return Number(year * 10000 + month * 100 + day); }

// One index of the model: its name as the table knows it, how a record's key fields are built, and
// whether the order is turned round.
struct ModelIndex {
  const char* Name;
  // Returns one comparable string per key field, in key order; Order and Sorted both call it.
  std::vector<std::string> (*Key)(const Person&);
  bool Descending;
};

// The model indexes match PeopleIndexes one for one, and ModelOf finds them by the same names the
// tests pass to SetIndexName.
const ModelIndex kIndexes[] = {
    {"", [](const Person& p) { return std::vector<std::string>{Number(p.Id)}; }, false},
    {"ByName",
     [](const Person& p) {
       // Upper-casing both fields models the case-insensitive index; the search and range tests
       // type keys in mixed case and expect the records these upper-cased keys select.
       return std::vector<std::string>{Upper(p.Last), Upper(p.First)};
     },
     false},
    {"ByScoreDesc", [](const Person& p) { return std::vector<std::string>{Number(p.Score)}; }, true},
    {"ByBorn", [](const Person& p) { return std::vector<std::string>{Date(p.Year, p.Month, p.Day)}; }, false},
};

// The name is matched exactly, case included; an unknown name throws std::invalid_argument.
const ModelIndex& ModelOf(const std::string& name) {
  for (const ModelIndex& index : kIndexes) {
    if (name == index.Name) return index;
  }
  throw std::invalid_argument("no model index " + name);
}

// The first n fields of a record's key against a key, in the index's order: <0 before, 0 equal, >0 after.
int Order(const ModelIndex& index, const Person& p, const std::vector<std::string>& key) {
  // Only the first key.size() fields are compared, so a shorter key compares a prefix of the
  // fields; the key must not have more fields than the index.
  const std::vector<std::string> own = index.Key(p);
  for (std::size_t k = 0; k < key.size(); ++k) {
    // Fields compare as whole strings, so "CA" is before "CARTER" rather than equal to it; a
    // one-letter range end such as "D" does not take in "DE GROOT".
    const int c = own[k].compare(key[k]);
    // Turning the sign round makes "after" mean later in the descending order, so for ByScoreDesc
    // a score of 40 is after a key of 50.
    if (c != 0) return index.Descending ? -c : c;
  }
  return 0;
}

// The records in the index's order: equal keys by their order of insertion, the whole order turned round
// for a descending index.
std::vector<Person> Sorted(const ModelIndex& index) {
  // stable_sort keeps the equal-key order the comparator gives; the comparator itself breaks ties
  // by id.
  std::vector<Person> people = People();
  std::stable_sort(people.begin(), people.end(), [&](const Person& a, const Person& b) {
    const auto ka = index.Key(a);
    const auto kb = index.Key(b);
    // The key vectors compare field by field; for a descending index the comparison is swapped, so
    // higher scores come first.
    if (ka != kb) return index.Descending ? kb < ka : ka < kb;
    // Ties are turned round as well: under ByScoreDesc two records with the same score come in
    // falling id order.
    return index.Descending ? a.Id > b.Id : a.Id < b.Id;
  });
  return people;
}

std::vector<int> Ids(const std::vector<Person>& people) {
  std::vector<int> ids;
  for (const Person& p : people) ids.push_back(p.Id);
  return ids;
}

// Where a search leaves the table in the model: the first record at (exact) or at or after (nearest) the
// key; nearest past the last key rests on the last record; nullopt for an exact search without a match.
std::optional<int> ModelSearch(const ModelIndex& index, const std::vector<std::string>& key, bool nearest) {
  // The whole model is rebuilt and sorted on each call; sixty records keep that cheap.
  const std::vector<Person> people = Sorted(index);
  for (const Person& p : people) {
    const int c = Order(index, p, key);
    // For a nearest search the first record after the key also ends it: "Ca" under ByName lands on
    // the first "CARTER" record.
    if (c == 0 || (nearest && c > 0)) return p.Id;
  }
  // A key past every record, such as 999 on the primary index, leaves the nearest search on the
  // last record, id 60.
  if (nearest) return people.back().Id;
  return std::nullopt;
}

// The records of a range in the model: an end not given is open.
std::vector<int> ModelRange(const ModelIndex& index, const std::vector<std::string>& from,
                            const std::vector<std::string>& to) {
  std::vector<int> ids;
  for (const Person& p : Sorted(index)) {
    // A record before the beginning key is left out, and a record after the end key below; with a
    // beginning of 30 and an end of 10 on the primary index no record passes both tests, so the
    // range is empty.
    if (!from.empty() && Order(index, p, from) < 0) continue;
    if (!to.empty() && Order(index, p, to) > 0) continue;
    ids.push_back(p.Id);
  }
  return ids;
}

// Starts from EmptyKeyValues for every key field and fills the values in grid order; texts beyond
// the fields are dropped and missing ones stay as EmptyKeyValues made them.
std::vector<TKeyValue> Values(const std::vector<std::string>& fields, const std::vector<std::string>& texts) {
  std::vector<TKeyValue> values = EmptyKeyValues(fields);
  for (std::size_t i = 0; i < texts.size() && i < values.size(); ++i) values[i].Value = texts[i];
  return values;
}

// The field numbers given here are the ones PeopleIndexes and MakePeople's SetField calls refer
// to.
std::vector<en::TFieldDescriptor> PeopleFields() {
  return {Field(1, "ID", en::ftInteger), Field(2, "Last", en::ftString, 20), Field(3, "First", en::ftString, 15),
          Field(4, "Score", en::ftInteger), Field(5, "Born", en::ftDate)};
}

std::vector<en::TIndexDescriptor> PeopleIndexes() {
  // The first test reads these flags back as Unique for the primary index, CaseInsensitive for
  // ByName and Descending for ByScoreDesc.
  return {Index("", {1}, true), Index("ByName", {2, 3}, false, true), Index("ByScoreDesc", {4}, false, false, true),
          Index("ByBorn", {5})};
}

// Each test gets a freshly written PEOPLE table in the fixture's folder, opened through a data
// source with a link attached.
class KeySearchTest : public dataset::testing::DataSetTest {
 protected:
  // The file is written before the table object opens it, and the source and link are attached
  // before Open.
  void SetUp() override {
    MakePeople(dir.Path() + "/PEOPLE");
    table = Table("PEOPLE");
    source.SetDataSet(table.get());
    link.SetDataSource(&source);
    table->Open();
  }
  void TearDown() override {
    // Detaches in the reverse order of SetUp, so neither the link nor the source still refers to
    // the table when it is destroyed.
    link.SetDataSource(nullptr);
    source.SetDataSet(nullptr);
    table.reset();
    DataSetTest::TearDown();
  }

  // Writes the records straight through the engine file, so the data-set layer under test plays no
  // part in building the table.
  static void MakePeople(const std::string& path) {
    en::testing::CreateTableAt(path, PeopleFields(), PeopleIndexes());
    en::TDataFile file;
    file.SetFileName(path);
    file.Open();
    // One record image is reused; InitRecord clears it before each person's fields are set.
    std::vector<std::uint8_t> image(file.RecordSize());
    for (const Person& p : People()) {
      file.InitRecord(image.data());
      file.SetField(1, image.data(), &p.Id);
      file.SetField(2, image.data(), p.Last.c_str());
      file.SetField(3, image.data(), p.First.c_str());
      file.SetField(4, image.data(), &p.Score);
      // The Born field stores the day part of the timestamp as a 32-bit integer.
      const std::int32_t day = runtime::DateTimeToTimeStamp(runtime::EncodeDate(p.Year, p.Month, p.Day)).Date;
      file.SetField(5, image.data(), &day);
      file.InsertRecord(image.data());
    }
    file.Close();
  }

  // Reads the ID of the current record, the value every position check compares.
  int Id() { return table->FieldByName("ID")->AsInteger(); }
  // Walks the table from First to Eof in the active index and range, leaving the cursor at the
  // end.
  std::vector<int> AllIds() {
    std::vector<int> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(Id());
    return ids;
  }
  // Moves away from the first record, so that a search that does nothing shows.
  void MoveToMiddle() {
    table->First();
    // First then thirty moves: the 31st record of the active order, away from both ends.
    table->MoveBy(kPeople / 2);
  }

  std::unique_ptr<TKAVRINTable> table;
  classlib::TDataSource source;
  RecordingLink link{7};
};

// --- the order dialog's rows and the key fields -------------------------------------------------------------

TEST_F(KeySearchTest, TheOrderRowsListThePrimaryIndexFirstAndSelectTheTablesIndexExactly) {
  // Columns are name, fields, descending, case-insensitive and unique; the primary index shows as
  // "Primary Index" with its fields joined by ";".
  const std::vector<TIndexOrderRow> expected = {
      {"Primary Index", "ID", "No", "No", "Yes"},
      {"ByName", "Last;First", "No", "Yes", "No"},
      {"ByScoreDesc", "Score", "Yes", "No", "No"},
      {"ByBorn", "Born", "No", "No", "No"},
  };
  // Selected is the row of the table's current index, checked for each of the four indexes.
  struct Case {
    const char* index;
    int selected;
  } cases[] = {{"", 0}, {"ByName", 1}, {"ByScoreDesc", 2}, {"ByBorn", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The rows come out the same whichever index is active; only Selected follows the index.
    table->SetIndexName(c.index);
    const TIndexOrder order = ReadIndexOrder(*table);
    ASSERT_EQ(order.Rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      EXPECT_EQ(order.Rows[r].Name, expected[r].Name);
      EXPECT_EQ(order.Rows[r].Fields, expected[r].Fields);
      EXPECT_EQ(order.Rows[r].Descending, expected[r].Descending);
      EXPECT_EQ(order.Rows[r].CaseInsensitive, expected[r].CaseInsensitive);
      EXPECT_EQ(order.Rows[r].Unique, expected[r].Unique);
    }
    EXPECT_EQ(order.Selected, c.selected);
    // Choosing the selected row gives the index back; the first row is the empty name.
    EXPECT_EQ(IndexNameOfRow(order, order.Selected), c.index);
  }
  // After the loop ByBorn is active, yet row 0 still gives the empty name of the primary index.
  EXPECT_EQ(IndexNameOfRow(ReadIndexOrder(*table), 0), "");
}

TEST_F(KeySearchTest, ATableWithOnlyItsPrimaryIndexListsOneRow) {
  // A table whose only index is a descending primary index on one string field.
  Create("SOLO", {Field(1, "Code", en::ftString, 8)}, {Index("", {1}, true, false, true)});
  auto solo = Table("SOLO");
  solo->Open();
  const TIndexOrder order = ReadIndexOrder(*solo);
  ASSERT_EQ(order.Rows.size(), 1u);
  EXPECT_EQ(order.Rows[0].Name, "Primary Index");
  EXPECT_EQ(order.Rows[0].Fields, "Code");
  EXPECT_EQ(order.Rows[0].Descending, "Yes");
  EXPECT_EQ(order.Selected, 0);
  EXPECT_EQ(IndexNameOfRow(order, 0), "");
  // With only the primary index, its field is the active key.
  EXPECT_EQ(ActiveKeyFields(*solo), std::vector<std::string>{"Code"});
}

TEST_F(KeySearchTest, TheKeyFieldsAreThoseOfTheActiveIndexInKeyOrder) {
  struct Case {
    const char* index;
    std::vector<std::string> fields;
  } cases[] = {{"", {"ID"}}, {"ByName", {"Last", "First"}}, {"ByScoreDesc", {"Score"}}, {"ByBorn", {"Born"}}};
  for (const Case& c : cases) {
    table->SetIndexName(c.index);
    EXPECT_EQ(ActiveKeyFields(*table), c.fields) << c.index;
  }
}

// --- the remembered values ---------------------------------------------------------------------------------

TEST(RememberedKeyTest, ValuesStayOnlyForTheSameIndexTableNameAndKeyFields) {
  // A key that has never remembered anything matches nothing, even the empty index name.
  TRememberedKey fresh;
  // Nothing is kept before the first use, whatever the table.
  EXPECT_FALSE(fresh.Matches("", "PEOPLE.DAT", {"ID"}));
  EXPECT_FALSE(fresh.Matches("0", "0", {"ID"}));

  TRememberedKey key;
  // The index name, the table name and the key fields are all remembered; the cases change one of
  // them at a time.
  key.Remember("ByName", "PEOPLE.DAT", {"Last", "First"});
  struct Case {
    const char* what;
    const char* index;
    const char* table;
    std::vector<std::string> fields;
    bool kept;
  } cases[] = {
      {"the same", "ByName", "PEOPLE.DAT", {"Last", "First"}, true},
      {"another index", "ByBorn", "PEOPLE.DAT", {"Last", "First"}, false},
      {"an index name in other case", "byname", "PEOPLE.DAT", {"Last", "First"}, false},
      {"another table name", "ByName", "OTHER.DAT", {"Last", "First"}, false},
      {"other key fields", "ByName", "PEOPLE.DAT", {"Last"}, false},
      {"the key fields in another order", "ByName", "PEOPLE.DAT", {"First", "Last"}, false},
  };
  // The index name matches case included, and the key fields must agree in order as well as in
  // content.
  for (const Case& c : cases) EXPECT_EQ(key.Matches(c.index, c.table, c.fields), c.kept) << c.what;
}

TEST_F(KeySearchTest, TablesOfOneNameShareTheValuesOnlyWhenTheirKeyFieldsAgree) {
  // Two more folders, each holding a PEOPLE table, so the tables differ only in their folder.
  kavrin::testing::TempDir other;
  kavrin::testing::TempDir different;
  MakePeople(other.Path() + "/PEOPLE");
  // The same table name and index name, but the index is on other fields.
  en::testing::CreateTableAt(different.Path() + "/PEOPLE", PeopleFields(),
                             {Index("", {1}, true), Index("ByName", {3, 2}, false, true)});
  // Opens the PEOPLE table of a folder on its ByName index.
  auto open = [](const std::string& folder) {
    auto t = std::make_unique<TKAVRINTable>();
    t->SetDatabaseName(folder);
    t->SetTableName("PEOPLE");
    t->SetIndexName("ByName");
    t->Open();
    return t;
  };
  table->SetIndexName("ByName");
  TRememberedKey key;
  // Remember reads the index name, table name and key fields from the open table.
  key.Remember(*table);
  EXPECT_TRUE(key.Matches(*table));
  auto sameFields = open(other.Path());
  // The folder is not part of what is remembered.
  EXPECT_TRUE(key.Matches(*sameFields)) << "a table of the same name in another folder shares the values";
  auto otherFields = open(different.Path());
  EXPECT_FALSE(key.Matches(*otherFields)) << "the same names over other key fields fill another key";
  // Changing the index changes the key, so the values no longer apply.
  table->SetIndexName("ByBorn");
  EXPECT_FALSE(key.Matches(*table));
}

// --- search ------------------------------------------------------------------------------------------------

TEST_F(KeySearchTest, SearchesLandWhereTheModelSays) {
  // Each case types values into the key grid and compares where the engine table lands with where
  // ModelSearch says.
  struct Case {
    const char* index;
    std::vector<std::string> typed;
    std::vector<std::string> key;  // the model's key: as many fields as the last typed value
    bool nearest;
    bool matches;  // the model finds an exact match (checks the case itself)
  } cases[] = {
      {"", {"17"}, {Number(17)}, false, true},
      {"", {"999"}, {Number(999)}, false, false},
      {"", {"999"}, {Number(999)}, true, false},
      {"", {"0"}, {Number(0)}, true, false},
      // Case-insensitive, two fields: every letter case finds the same records.
      {"ByName", {"smith", "ANNA"}, {"SMITH", "ANNA"}, false, true},
      {"ByName", {"SMITH", "anna"}, {"SMITH", "ANNA"}, false, true},
      {"ByName", {"Adams", "Dora"}, {"ADAMS", "DORA"}, false, true},
      {"ByName", {"Smith", "Zoe"}, {"SMITH", "ZOE"}, false, false},
      {"ByName", {"Smith", "Zoe"}, {"SMITH", "ZOE"}, true, false},
      // Only the first value: one key field.
      {"ByName", {"de groot"}, {"DE GROOT"}, false, true},
      {"ByName", {"Ca"}, {"CA"}, true, false},
      {"ByName", {"Zz"}, {"ZZ"}, true, false},
      // Only the second value: two key fields, the first empty.
      {"ByName", {"", "anna"}, {"", "ANNA"}, false, false},
      {"ByName", {"", "anna"}, {"", "ANNA"}, true, false},
      // Descending: nearest is the first key at or after in the index's order, that is at or below.
      {"ByScoreDesc", {"50"}, {Number(50)}, false, true},
      {"ByScoreDesc", {"51"}, {Number(51)}, false, false},
      {"ByScoreDesc", {"51"}, {Number(51)}, true, false},
      {"ByScoreDesc", {"200"}, {Number(200)}, true, false},
      {"ByScoreDesc", {"-5"}, {Number(-5)}, true, false},
      {"ByBorn", {"3/23/1983"}, {Date(1983, 3, 23)}, false, true},
      {"ByBorn", {"3/24/1983"}, {Date(1983, 3, 24)}, false, false},
      {"ByBorn", {"3/24/1983"}, {Date(1983, 3, 24)}, true, false},
  };
  // Each case runs on its own index from the 31st record, so a search that leaves the cursor alone
  // shows as no move.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + (c.nearest ? "nearest " : "exact ") + c.typed.back());
    const ModelIndex& model = ModelOf(c.index);
    // Checks the case's own matches flag against the model before the engine runs, so a wrong case
    // cannot pass unnoticed.
    ASSERT_EQ(ModelSearch(model, c.key, false).has_value(), c.matches);
    table->SetIndexName(c.index);
    MoveToMiddle();
    const int before = Id();
    // The typed texts fill the active index's fields in order; fewer texts than fields leave the
    // rest as EmptyKeyValues made them.
    const TSearchOutcome outcome = SearchKeyValues(*table, Values(ActiveKeyFields(*table), c.typed), c.nearest);
    EXPECT_FALSE(outcome.Refused);
    EXPECT_EQ(table->State(), classlib::TDataSetState::dsBrowse);
    const std::optional<int> expected = ModelSearch(model, c.key, c.nearest);
    EXPECT_EQ(outcome.NotFound, !expected.has_value());
    // For "-5" nearest on ByScoreDesc the model has no record at or below -5, so the search rests
    // on the last record, the lowest score with the smallest id among its ties.
    EXPECT_EQ(Id(), expected.value_or(before)) << "a search without a match leaves the record where it was";
    // The window agrees with the cursor: the next record is the model's next one.
    const std::vector<int> order = Ids(Sorted(model));
    const auto at = std::find(order.begin(), order.end(), Id());
    ASSERT_NE(at, order.end());
    table->Next();
    // At the last record there is no following record to compare.
    if (at + 1 != order.end()) {
      EXPECT_EQ(Id(), *(at + 1));
    }
  }
}

// Every index is tried with both search kinds.
TEST_F(KeySearchTest, WithNoValueTheSearchGoesToTheFirstRecord) {
  for (const ModelIndex& index : kIndexes) {
    SCOPED_TRACE(index.Name);
    table->SetIndexName(index.Name);
    for (bool nearest : {false, true}) {
      MoveToMiddle();
      // A grid with no value typed takes the table to the first record of the active order and
      // reports a match.
      const TSearchOutcome outcome = SearchKeyValues(*table, EmptyKeyValues(ActiveKeyFields(*table)), nearest);
      EXPECT_FALSE(outcome.Refused);
      EXPECT_FALSE(outcome.NotFound);
      EXPECT_EQ(Id(), Sorted(index).front().Id);
      // Bof shows the table is at the start of the order, not merely on the record that happens to
      // come first.
      EXPECT_TRUE(table->Bof());
    }
  }
}

// Each value is one its field rejects: letters or a fraction in an integer, a number past the
// integer range, a day its month does not have.
TEST_F(KeySearchTest, AValueItsFieldRefusesCancelsTheKeyEntryAndLeavesTheRecord) {
  struct Case {
    const char* index;
    std::vector<std::string> typed;
    const char* message;
    int row;
  } cases[] = {
      {"ByScoreDesc", {"abc"}, "The field value for Score is invalid", 0},
      {"ByScoreDesc", {"99999999999"}, "The field value for Score is invalid", 0},
      {"ByBorn", {"2/30/2020"}, "The field value for Born is invalid", 0},
      {"", {"1.5"}, "The field value for ID is invalid", 0},
      {"ByName", {"Smith", ""}, nullptr, 0},
  };
  // A refused value must leave the table browsing on the record it was on.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.typed.front());
    table->SetIndexName(c.index);
    MoveToMiddle();
    const int before = Id();
    // Exact and nearest searches are refused alike, the second running after the first.
    for (bool nearest : {false, true}) {
      const TSearchOutcome outcome = SearchKeyValues(*table, Values(ActiveKeyFields(*table), c.typed), nearest);
      EXPECT_EQ(table->State(), classlib::TDataSetState::dsBrowse);
      // An empty second value under ByName is not refused; such a case only checks that no refusal
      // comes back.
      if (!c.message) {
        EXPECT_FALSE(outcome.Refused);
        continue;
      }
      ASSERT_TRUE(outcome.Refused);
      EXPECT_EQ(outcome.Refused->Message, c.message);
      EXPECT_EQ(outcome.Refused->Row, c.row);
      // Because the refusal is reported before any move, the cursor stays on the 31st record.
      EXPECT_EQ(Id(), before);
    }
  }
}

// A table named DEFAULTS with the people fields, except that Last has a default.
TEST_F(KeySearchTest, AFieldDefaultNeverFillsAnEmptyRowBeforeTheLastValue) {
  // The first key field has a default: an empty first row must still search for an empty value.
  auto fields = PeopleFields();
  // The default is set on Last, the first ByName key field, where an empty first value sits before
  // a typed second one.
  fields[1].Default = "Smith";
  Create("DEFAULTS", fields, PeopleIndexes());
  auto t = Table("DEFAULTS");
  t->Open();
  for (const auto& [last, first] :
       std::vector<std::pair<const char*, const char*>>{{"Adams", "Anna"}, {"Smith", "Anna"}, {"Zed", "Carl"}}) {
    t->Append();
    // RecordCount plus one gives the ids 1, 2 and 3 as the records are appended.
    t->FieldByName("ID")->SetAsInteger(t->RecordCount() + 1);
    t->FieldByName("Last")->SetAsString(last);
    t->FieldByName("First")->SetAsString(first);
    t->Post();
  }
  t->SetIndexName("ByName");
  // The table starts on the last record before the search.
  t->Last();
  // Had the default filled the empty first value, the search would find Smith, Anna; only an empty
  // Last with Anna may match, and no record has one.
  const TSearchOutcome outcome = SearchKeyValues(*t, Values({"Last", "First"}, {"", "Anna"}), false);
  EXPECT_TRUE(outcome.NotFound) << "found " << t->FieldByName("Last")->AsString();
}

// --- range -------------------------------------------------------------------------------------------------

TEST_F(KeySearchTest, RangesHoldWhatTheModelSaysWithAnEmptyGridLeavingItsEndOpen) {
  // Each case sets a range from the two grids and compares the records the table then holds with
  // ModelRange.
  struct Case {
    const char* index;
    std::vector<std::string> from, to;        // typed
    std::vector<std::string> fromKey, toKey;  // the model's keys; empty for an open end
  } cases[] = {
      {"", {"10"}, {"20"}, {Number(10)}, {Number(20)}},
      {"", {"55"}, {}, {Number(55)}, {}},
      {"", {}, {"4"}, {}, {Number(4)}},
      {"", {"30"}, {"10"}, {Number(30)}, {Number(10)}},
      {"ByName", {"b"}, {"d"}, {"B"}, {"D"}},
      {"ByName", {"smith"}, {"SMITH"}, {"SMITH"}, {"SMITH"}},
      {"ByName", {"Smith", "anna"}, {"smith", "ANNA"}, {"SMITH", "ANNA"}, {"SMITH", "ANNA"}},
      {"ByName", {"S"}, {}, {"S"}, {}},
      {"ByName", {}, {"Brown"}, {}, {"BROWN"}},
      {"ByScoreDesc", {"80"}, {"20"}, {Number(80)}, {Number(20)}},
      {"ByScoreDesc", {"30"}, {}, {Number(30)}, {}},
      {"ByScoreDesc", {}, {"90"}, {}, {Number(90)}},
      {"ByBorn", {"1/1/1982"}, {"12/31/1983"}, {Date(1982, 1, 1)}, {Date(1983, 12, 31)}},
      {"ByBorn", {}, {"6/30/1980"}, {}, {Date(1980, 6, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " [" + (c.from.empty() ? "" : c.from.front()) + " .. " +
                 (c.to.empty() ? "" : c.to.front()) + "]");
    // Each case starts without the previous case's range.
    table->CancelRange();
    table->SetIndexName(c.index);
    const std::vector<std::string> fields = ActiveKeyFields(*table);
    // A grid without values leaves that end of the range open.
    const TRangeOutcome outcome = SetKeyRange(*table, Values(fields, c.from), Values(fields, c.to));
    EXPECT_FALSE(outcome.Refused);
    EXPECT_TRUE(table->Handle()->RangeActive());
    // For ByName from "S" the model keeps SMITH and ZED records and nothing before, since whole
    // strings compare and "SMITH" is after "S".
    const std::vector<int> expected = ModelRange(ModelOf(c.index), c.fromKey, c.toKey);
    EXPECT_EQ(table->RecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(AllIds(), expected);
  }
  table->CancelRange();
  EXPECT_FALSE(table->Handle()->RangeActive());
  EXPECT_EQ(AllIds().size(), static_cast<std::size_t>(kPeople));
}

TEST_F(KeySearchTest, TwoEmptyGridsLeaveNoRangeBehind) {
  table->SetIndexName("ByScoreDesc");
  const std::vector<std::string> fields = ActiveKeyFields(*table);
  ASSERT_FALSE(SetKeyRange(*table, Values(fields, {"80"}), Values(fields, {"20"})).Refused);
  ASSERT_LT(table->RecordCount(), kPeople);
  // Two empty grids remove the range set just before, so all sixty records come back.
  EXPECT_FALSE(SetKeyRange(*table, EmptyKeyValues(fields), EmptyKeyValues(fields)).Refused);
  EXPECT_EQ(table->RecordCount(), kPeople);
  // Clearing afterwards leaves the table without a range, as the status bar shows it.
  table->CancelRange();
  EXPECT_FALSE(table->Handle()->RangeActive());
  EXPECT_EQ(AllIds(), Ids(Sorted(ModelOf("ByScoreDesc"))));
}

// Each case puts an invalid value in one grid, so the outcome must say which grid and row refused
// it.
TEST_F(KeySearchTest, ARefusedRangeValueNamesItsGridAndRowAndAppliesNothing) {
  struct Case {
    const char* index;
    std::vector<std::string> from, to;
    // Beginning for the grid of the range's start, End for the grid of its end.
    TRangeEnd end;
    int row;
    const char* message;
  } cases[] = {
      {"ByScoreDesc", {"x1"}, {"20"}, TRangeEnd::Beginning, 0, "The field value for Score is invalid"},
      {"ByScoreDesc", {"80"}, {"abc"}, TRangeEnd::End, 0, "The field value for Score is invalid"},
      {"ByBorn", {}, {"2/30/2020"}, TRangeEnd::End, 0, "The field value for Born is invalid"},
      {"ByBorn", {"13/1/2020"}, {}, TRangeEnd::Beginning, 0, "The field value for Born is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    table->CancelRange();
    table->SetIndexName(c.index);
    MoveToMiddle();
    const int before = Id();
    const std::vector<std::string> fields = ActiveKeyFields(*table);
    const TRangeOutcome outcome = SetKeyRange(*table, Values(fields, c.from), Values(fields, c.to));
    ASSERT_TRUE(outcome.Refused);
    EXPECT_EQ(outcome.Refused->Message, c.message);
    EXPECT_EQ(outcome.Refused->Row, c.row);
    EXPECT_EQ(outcome.RefusedIn, c.end);
    EXPECT_EQ(table->State(), classlib::TDataSetState::dsBrowse);
    // No range is left set, even when the other grid's value was valid.
    EXPECT_FALSE(table->Handle()->RangeActive());
    EXPECT_EQ(Id(), before);
  }
}

// --- typed characters -------------------------------------------------------------------------------------

TEST_F(KeySearchTest, TypedCharactersFollowWhatTheFieldTakes) {
  // Each case asks whether a field's key editor takes one typed character.
  struct Case {
    const char* field;
    char key;
    bool accepted;
  } cases[] = {
      {"Score", '7', true},  {"Score", '-', true},  {"Score", 'a', false}, {"Score", '.', false},
      {"Score", ' ', false}, {"Score", '\b', true}, {"Score", '\r', true}, {"Last", 'a', true},
      {"Last", ' ', true},   {"Born", '/', true},   {"ID", 'e', false},
  };
  // Integer fields take digits and a minus sign but not letters, a point or a space; backspace and
  // Enter pass; string fields take letters and spaces, date fields take the slash.
  for (const Case& c : cases) EXPECT_EQ(KeyFieldAccepts(*table, c.field, c.key), c.accepted) << c.field << " " << c.key;
  // The record number box takes digits, backspace and Enter, and nothing else here: no sign,
  // space, letter, point or tab.
  for (char key : {'0', '5', '9', '\b', '\r'}) EXPECT_TRUE(RecordNumberAccepts(key)) << key;
  for (char key : {'-', '+', ' ', 'a', '.', '\t'}) EXPECT_FALSE(RecordNumberAccepts(key)) << key;
}

// --- go to record -------------------------------------------------------------------------------------------

TEST_F(KeySearchTest, ARecordNumberCountsInTheActiveIndexAndItsRange) {
  // Each case moves by record number inside the active index and, when given, its range.
  struct Case {
    const char* index;
    std::vector<std::string> from, to;  // the range, none when both are empty
    std::string text;
    // With 60 records, "0" goes to the first record and "61" or the largest int to the last, so a
    // number outside the count is clamped.
    int position;  // 1-based in the model's records; -1 for the last
  } cases[] = {
      {"", {}, {}, "1", 1},
      {"", {}, {}, "25", 25},
      {"", {}, {}, "60", 60},
      {"", {}, {}, "0", 1},
      {"", {}, {}, "61", -1},
      {"", {}, {}, "2147483647", -1},
      {"ByName", {}, {}, "7", 7},
      {"ByScoreDesc", {}, {}, "3", 3},
      {"ByScoreDesc", {"50"}, {"10"}, "2", 2},
      {"ByName", {"C"}, {"S"}, "4", 4},
      {"ByName", {"C"}, {"S"}, "999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " #" + c.text);
    table->CancelRange();
    table->SetIndexName(c.index);
    const std::vector<std::string> fields = ActiveKeyFields(*table);
    std::vector<int> order = Ids(Sorted(ModelOf(c.index)));
    // With a range the expected order is what the table holds after SetKeyRange, not the whole
    // model.
    if (!c.from.empty()) {
      ASSERT_FALSE(SetKeyRange(*table, Values(fields, c.from), Values(fields, c.to)).Refused);
      order = AllIds();
    }
    MoveToMiddle();
    GotoRecordNumber(*table, c.text);
    // A position of -1 stands for the count of records in the order, the last one.
    const int position = c.position < 0 ? static_cast<int>(order.size()) : c.position;
    EXPECT_EQ(Id(), order.at(static_cast<std::size_t>(position - 1)));
    // RecordNumberText shows the same 1-based position the move went to.
    EXPECT_EQ(RecordNumberText(*table), std::to_string(position));
  }
}

// Texts that are no integer, including one past the integer range, raise the conversion error
// rather than clamping.
TEST_F(KeySearchTest, ATextThatIsNoRecordNumberRaisesTheConversionErrorAndStays) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "'' is not a valid integer value"},
      {"99999999999", "'99999999999' is not a valid integer value"},
      {"12a", "'12a' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    MoveToMiddle();
    const int before = Id();
    // Reaching the next line means no error was raised for this text.
    try {
      GotoRecordNumber(*table, c.text);
      ADD_FAILURE() << "no error for \"" << c.text << "\"";
    } catch (const runtime::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The failed conversion leaves the record the table was on.
    EXPECT_EQ(Id(), before);
  }
}

// --- a large table ------------------------------------------------------------------------------------------

// Large enough that a scan would read a hundred times the bound.
constexpr std::int32_t kLargeRecords = 20000;

// What a search, a range or a move reads of a large table is a few windows of the grid, never a scan.
class LargeKeySearchTest : public ::testing::Test {
 protected:
  // The large table is built once per test suite and shared by its tests.
  static void SetUpTestSuite() {
    folder_ = new kavrin::testing::TempDir();
    MakeSampleTable(folder_->Path(), "LARGE", kLargeRecords);
  }
  // The folder is deleted once every test of the suite has run.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    owned_ = std::make_unique<TKAVRINTable>();
    owned_->SetDatabaseName(folder_->Path());
    owned_->SetTableName("LARGE");
    source.SetDataSet(owned_.get());
    link.SetDataSource(&source);
    owned_->Open();
  }
  void TearDown() override {
    link.SetDataSource(nullptr);
    source.SetDataSet(nullptr);
    owned_.reset();
    // Runs after the table is released.
    classlib::DBFinalization();
  }
  // The records the cursor fetched while action ran.
  std::int64_t Fetched(const std::function<void()>& action) {
    // The count of records the cursor fetched is read before and after the action; the difference
    // is what the action read.
    const std::int64_t before = table().Handle()->RecordsFetched();
    action();
    return table().Handle()->RecordsFetched() - before;
  }
  TKAVRINTable& table() { return *owned_; }

  // The link's window is 25 records, the size a grid would show.
  static constexpr int kWindow = 25;
  // A few windows of the grid: a scan reads all of the table.
  static constexpr std::int64_t kBound = 4 * kWindow + 16;

  // A raw pointer, created in SetUpTestSuite and deleted in TearDownTestSuite.
  static kavrin::testing::TempDir* folder_;
  std::unique_ptr<TKAVRINTable> owned_;
  classlib::TDataSource source;
  RecordingLink link{kWindow};
};

kavrin::testing::TempDir* LargeKeySearchTest::folder_ = nullptr;

// The steps run in order on one table, each bounded in what it reads: 4 × 25 + 16 = 116 records
// against 20000 for a scan.
TEST_F(LargeKeySearchTest, SearchRangeAndGoToReadAFewWindows) {
  // SampleByCity orders by City, then LastName, then FirstName.
  table().SetIndexName(SampleByCity);
  const std::vector<std::string> fields = ActiveKeyFields(table());
  ASSERT_EQ(fields, (std::vector<std::string>{"City", "LastName", "FirstName"}));
  // Each step pairs an action, whose reads are counted, with a check that runs outside the count.
  struct Step {
    const char* what;
    std::function<void()> action;
    std::function<void()> check;
  } steps[] = {
      {"an exact search on one of three fields",
       [&] { EXPECT_FALSE(SearchKeyValues(table(), Values(fields, {"Oslo"}), false).NotFound); },
       [&] { EXPECT_EQ(table().FieldByName("City")->AsString(), "Oslo"); }},
      {"an exact search on two fields",
       [&] {
         EXPECT_FALSE(SearchKeyValues(table(), Values(fields, {"Lyon", "Murphy"}), false).NotFound);
       },
       [&] { EXPECT_EQ(table().FieldByName("LastName")->AsString(), "Murphy"); }},
      {"a nearest search", [&] { SearchKeyValues(table(), Values(fields, {"Mz"}), true); },
       [&] { EXPECT_EQ(table().FieldByName("City")->AsString(), "Nairobi"); }},
      {"an exact search without a match",
       [&] { EXPECT_TRUE(SearchKeyValues(table(), Values(fields, {"Atlantis"}), false).NotFound); }, [] {}},
      {"a range",
       [&] { EXPECT_FALSE(SetKeyRange(table(), Values(fields, {"Oslo"}), Values(fields, {"Porto"})).Refused); },
       [&] { EXPECT_EQ(table().FieldByName("City")->AsString(), "Oslo"); }},
      {"a record number in the range", [&] { GotoRecordNumber(table(), "500"); },
       [&] { EXPECT_EQ(table().GetRecordNumber(), 500); }},
      {"no range", [&] { table().CancelRange(); }, [] {}},
      {"a record number", [&] { GotoRecordNumber(table(), std::to_string(kLargeRecords / 2)); },
       [&] { EXPECT_EQ(table().GetRecordNumber(), kLargeRecords / 2); }},
      {"the primary index", [&] { table().SetIndexName(""); }, [] {}},
      {"a record number on the primary index", [&] { GotoRecordNumber(table(), std::to_string(kLargeRecords - 3)); },
       [&] { EXPECT_EQ(table().FieldByName("ID")->AsInteger(), kLargeRecords - 3); }},
      {"an exact search on the primary index",
       [&] { EXPECT_FALSE(SearchKeyValues(table(), Values({"ID"}, {"777"}), false).NotFound); },
       [&] { EXPECT_EQ(table().FieldByName("ID")->AsInteger(), 777); }},
  };
  // The order matters: the record number 500 counts inside the Oslo to Porto range set just before
  // it, the next number only after CancelRange, and the last two steps need the primary index.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::int64_t fetched = Fetched(s.action);
    s.check();
    // A step that scanned the table would read far past the bound.
    EXPECT_LE(fetched, kBound) << "read " << fetched << " records";
  }
}

}  // namespace
}  // namespace kavrin::utility
