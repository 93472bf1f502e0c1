/*
 * Exercises searching on an eight-person table: GotoKey and GotoNearest, ranges, text and callback
 * filters, Find*, Locate, Lookup, bookmark comparison and table locks. SetUp creates PEOPLE with a
 * primary index on ID and four secondary indexes, fills it from kPeople, and wires table to a data
 * source and a RecordingLink, whose rows and change count show what a grid would see. FailNthRead
 * installs a file fault hook that fails reads one by one. Tests use it to check that filters
 * switched on for a search are switched off again after a failed read.
 */
#include <cstring>
#include <functional>

#include "classlib/data/bookmark_list.h"
#include "classlib/data/numeric_fields.h"
#include "classlib/data/string_field.h"
#include "classlib/data/variant.h"
#include "engine/data_file.h"
#include "engine/error_codes.h"
#include "platform/win_file.h"
#include "tests/dataset/dataset_fixture.h"

namespace kavrin::dataset::testing {

namespace {

namespace cl = kavrin::classlib;
namespace en = kavrin::engine;

// Fails the failAt-th read made while when() holds; reads counts them.
void FailNthRead(int failAt, int& reads, std::function<bool()> when) {
  // The hook returns 0 to let an operation pass and an error code to fail it. Only reads made
  // while when() is true are counted. With failAt 3, the first two counted reads pass, the third
  // fails and later ones pass again. reads is captured by reference, so each test removes the hook
  // before reads goes out of scope.
  platform::SetFileFaultHook(
      [failAt, &reads, when = std::move(when)](platform::FileOp op, const std::string&) -> platform::DWORD {
        if (op != platform::FileOp::Read || !when()) return 0;
        return ++reads == failAt ? platform::ERROR_GEN_FAILURE : 0;
      });
}

struct Person {
  int id;
  const char* name;
  const char* city;
  int score;
};

// Names and cities carry upper-half characters, so keys compare stored CP437 bytes.
const Person kPeople[] = {
    {1, "anna", "Zürich", 50}, {2, "Bert", "Bern", 20}, {3, "carl", "Zürich", 90},  {4, "Dora", "Århus", 70},
    {5, "Émile", "Bern", 20},  {6, "frida", "Zug", 10}, {7, "Gösta", "Zürich", 30}, {8, "hans", "Bern", 60},
};

class SearchTest : public DataSetTest {
 protected:
  void SetUp() override {
    // ByName ignores case; ByCityName keys City then Name with case; ByScoreDesc descends on
    // Score; ByNameCase keys Name with case.
    Create("PEOPLE",
           {Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20), Field(3, "City", en::ftString, 20),
            Field(4, "Score", en::ftInteger)},
           {Index("", {1}, true), Index("ByName", {2}, false, true), Index("ByCityName", {3, 2}),
            Index("ByScoreDesc", {4}, false, false, true), Index("ByNameCase", {2})});
    auto writer = Table("PEOPLE");
    writer->Open();
    for (const Person& p : kPeople) {
      writer->Append();
      writer->FieldByName("ID")->SetAsInteger(p.id);
      writer->FieldByName("Name")->SetAsString(p.name);
      writer->FieldByName("City")->SetAsString(p.city);
      writer->FieldByName("Score")->SetAsInteger(p.score);
      writer->Post();
    }
    writer->Close();
    // A fresh closed dataset for the tests; the writer above served only to fill the table.
    table = Table("PEOPLE");
    source.SetDataSet(table.get());
    link.SetDataSource(&source);
  }
  void TearDown() override {
    // Unhooks in reverse order before the table is destroyed, so neither link nor source keeps a
    // pointer to a deleted dataset.
    link.SetDataSource(nullptr);
    source.SetDataSet(nullptr);
    table.reset();
    DataSetTest::TearDown();
  }
  int Id() { return table->FieldByName("ID")->AsInteger(); }
  // Moves the cursor from First to Eof and returns IDs in the current index order, within any
  // range or filter.
  std::vector<int> AllIds() {
    std::vector<int> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(Id());
    return ids;
  }

  std::unique_ptr<TKAVRINTable> table;
  cl::TDataSource source;
  RecordingLink link{3};
};

TEST_F(SearchTest, KeySearchAsATable) {
  struct Case {
    const char* index;
    std::vector<const char*> values;  // one per key field written
    int fieldCount;                   // the key buffer's field count (0 all)
    bool nearest;
    bool found;
    int id;  // record that is current afterwards
  } cases[] = {
      {"", {"5"}, 0, false, true, 5},
      {"", {"42"}, 0, false, false, 0},
      {"", {"0"}, 0, true, false, 1},                 // nearest before the first key
      {"", {"99"}, 0, true, false, 8},                // nearest after the last key rests on the last
      {"ByName", {"DORA"}, 0, false, true, 4},        // case-insensitive index
      {"ByCityName", {"Zürich"}, 1, false, true, 7},  // case-sensitive: "Gösta" sorts before "anna"
      {"ByCityName", {"Zürich", "carl"}, 0, false, true, 3},
      {"ByCityName", {"Zürich", "Gösta"}, 2, false, true, 7},
      {"ByCityName", {"Bern", "zz"}, 0, true, false, 5},  // "Émile" is stored as 0x90, after "zz"
      {"ByScoreDesc", {"60"}, 0, false, true, 8},
      {"ByScoreDesc", {"55"}, 0, true, false, 1},  // descending: the next key below 55 is 50
  };
  // The key buffer follows index order: on ByScoreDesc, 55 has no match, and the nearest key in
  // descending order is 50, which is ID 1.
  table->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.values[0]);
    table->SetIndexName(c.index);
    table->First();
    table->SetKey();
    std::vector<std::string> names;
    // Maps the index to its key fields in key order, so values[i] goes to the i-th key field.
    if (std::string(c.index).empty())
      names = {"ID"};
    else if (std::string(c.index) == "ByName" || std::string(c.index) == "ByNameCase")
      names = {"Name"};
    else if (std::string(c.index) == "ByCityName")
      names = {"City", "Name"};
    else
      names = {"Score"};
    for (std::size_t i = 0; i < c.values.size(); ++i) table->FieldByName(names[i])->SetAsString(c.values[i]);
    // A count of 1 searches on City alone, so the first Zürich in byte order, Gösta (7), is found.
    if (c.fieldCount) table->SetKeyFieldCount(c.fieldCount);
    // Post stores the key buffer and leaves the key state; the search runs after it.
    table->Post();
    if (c.nearest) {
      table->GotoNearest();
      EXPECT_EQ(Id(), c.id);
    } else {
      // A miss must leave the cursor on the record First chose.
      const int before = Id();
      EXPECT_EQ(table->GotoKey(), c.found);
      EXPECT_EQ(Id(), c.found ? c.id : before);
    }
    // Neither search leaves the dataset in the key state.
    EXPECT_EQ(table->State(), cl::TDataSetState::dsBrowse);
  }
}

TEST_F(SearchTest, KeyFieldCountOutsideSetKeyStateAndCancelRestoresTheKey) {
  table->Open();
  // A key field count can be set only in the key state that SetKey or EditKey enters.
  EXPECT_EQ(DatabaseMessageOf([&] { table->SetKeyFieldCount(1); }), "Dataset not in edit or insert mode");
  table->SetKey();
  table->FieldByName("ID")->SetAsInteger(3);
  table->Post();
  // EditKey edits the posted key, and Cancel restores 3 instead of 7, so GotoKey finds ID 3.
  table->EditKey();
  table->FieldByName("ID")->SetAsInteger(7);
  table->Cancel();
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(Id(), 3);
  table->SetKey();
  // In the key state only fields of the active index take values, and Name is not in the primary
  // index.
  EXPECT_EQ(DatabaseMessageOf([&] { table->FieldByName("Name")->SetAsString("x"); }),
            "Field 'Name' is not indexed and cannot be modified");
  table->Cancel();
}

TEST_F(SearchTest, RangesAsATable) {
  struct Case {
    const char* index;
    const char* field;
    const char* start;  // null: not set
    const char* end;
    std::vector<int> ids;
  } cases[] = {
      {"", "ID", "3", "5", {3, 4, 5}},
      {"", "ID", "6", nullptr, {6, 7, 8}},
      {"", "ID", nullptr, "2", {1, 2}},
      {"ByScoreDesc", "Score", "60", "20", {8, 1, 7, 5, 2}},
      {"ByCityName", "City", "Bern", "Bern", {2, 8, 5}},  // one field of two: a prefix range
      {"ByName", "Name", "c", "E", {3, 4}},
  };
  table->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + (c.start ? c.start : "-") + ".." + (c.end ? c.end : "-"));
    // Each case starts without a range, so an earlier case's range does not narrow this one.
    table->CancelRange();
    table->SetIndexName(c.index);
    // Ends follow index order: on ByScoreDesc the start 60 is the larger score, giving 8 (60), 1
    // (50), 7 (30), then 5 and 2 (20). ByName ignores case, so c..E holds carl and Dora.
    if (c.start) {
      table->SetRangeStart();
      table->FieldByName(c.field)->SetAsString(c.start);
      // Only City is compared, so Bern..Bern takes every Bern row in Name byte order: Bert, hans,
      // Émile.
      if (std::string(c.index) == "ByCityName") table->SetKeyFieldCount(1);
      table->Post();
    } else {
      // The start buffer is posted empty, which leaves that end open.
      table->SetRangeStart();
      table->Post();
    }
    table->SetRangeEnd();
    if (c.end) {
      table->FieldByName(c.field)->SetAsString(c.end);
      if (std::string(c.index) == "ByCityName") table->SetKeyFieldCount(1);
    }
    table->Post();
    table->ApplyRange();
    EXPECT_EQ(AllIds(), c.ids);
  }
  // After the cancel, all 8 records are visible again.
  table->CancelRange();
  EXPECT_EQ(AllIds().size(), 8u);
}

TEST_F(SearchTest, ApplyingAnUnchangedRangeAgainKeepsTheRecordAndCancelWithoutRangeDoesNothing) {
  table->Open();
  table->Next();
  link.changes = 0;
  table->CancelRange();  // no range: nothing re-read
  EXPECT_EQ(link.changes, 0);
  EXPECT_EQ(Id(), 2);
  table->SetRangeStart();
  table->FieldByName("ID")->SetAsInteger(2);
  table->Post();
  table->SetRangeEnd();
  table->FieldByName("ID")->SetAsInteger(6);
  table->Post();
  table->ApplyRange();
  EXPECT_EQ(Id(), 2);
  table->Next();
  table->Next();
  table->ApplyRange();  // same buffers: does not move to the first record
  EXPECT_EQ(Id(), 4);
  table->CancelRange();
  // CancelRange keeps the current record too, and the count is back to 8.
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(table->RecordCount(), 8);
}

TEST_F(SearchTest, ARangeWithBothEndsOpenIsNoRangeAndLeavesNothingForCancel) {
  table->Open();
  table->SetIndexName("ByScoreDesc");
  table->SetRangeStart();
  table->FieldByName("Score")->SetAsInteger(60);
  table->Post();
  table->SetRangeEnd();
  table->FieldByName("Score")->SetAsInteger(20);
  table->Post();
  table->ApplyRange();
  ASSERT_EQ(AllIds(), (std::vector<int>{8, 1, 7, 5, 2}));
  // Neither end given: every record, and no range left in the engine.
  table->SetRangeStart();
  // The start is posted with count 0 and the end with no values, so both ends are open.
  table->SetKeyFieldCount(0);
  table->Post();
  table->SetRangeEnd();
  table->Post();
  table->ApplyRange();
  // Handle() is the engine cursor; with both ends open, ApplyRange leaves no engine range set.
  EXPECT_FALSE(table->Handle()->RangeActive());
  // ByScoreDesc order: 90, 70, 60, 50, 30, 20, 20, 10.
  EXPECT_EQ(AllIds(), (std::vector<int>{3, 4, 8, 1, 7, 5, 2, 6}));
  table->CancelRange();
  EXPECT_FALSE(table->Handle()->RangeActive());
  EXPECT_EQ(table->RecordCount(), 8);
}

TEST_F(SearchTest, MasterLinkRangesTakeTheMasterFields) {
  table->SetIndexName("ByCityName");
  table->Open();
  auto master = Table("PEOPLE");
  master->SetIndexName("ByCityName");
  master->Open();
  master->Last();
  // Århus sorts last by its upper-half first byte, so Last is Dora, and Prior lands on carl in
  // Zürich.
  master->Prior();  // Zürich
  // The values come from the master's current City; being one key field of two, this is a prefix
  // range.
  table->SetMasterLinkRanges({master->FieldByName("City")});
  EXPECT_EQ(table->State(), cl::TDataSetState::dsBrowse);
  table->ApplyRange();
  // The Zürich rows in ByCityName order: Gösta, anna, carl.
  EXPECT_EQ(AllIds(), (std::vector<int>{7, 1, 3}));
}

TEST_F(SearchTest, FilterTextAndCallbackAsTables) {
  struct Case {
    const char* filter;
    cl::TFilterOptions options;
    std::vector<int> ids;
  } cases[] = {
      {"City = 'Bern'", 0, {2, 5, 8}},
      {"Score >= 60 and City <> 'Århus'", 0, {3, 8}},
      {"Name = 'A*'", cl::foCaseInsensitive, {1}},
      {"Name = 'A*'", static_cast<cl::TFilterOptions>(cl::foCaseInsensitive | cl::foNoPartialCompare), {}},
      {"City = 'zürich'", cl::foCaseInsensitive, {1, 3, 7}},
  };
  table->Open();
  table->SetFiltered(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // The options change per case while Filtered stays on; the trailing * matches a prefix unless
    // foNoPartialCompare makes it literal.
    table->SetFilterOptions(c.options);
    table->SetFilter(c.filter);
    EXPECT_EQ(AllIds(), c.ids);
  }
  table->SetFilter("");
  // With the text empty the callback filters alone: scores 50, 90, 70, 10 and 30 leave 10 modulo
  // 20.
  table->SetOnFilterRecord(
      [](cl::TDataSet& set, bool& accept) { accept = set.FieldByName("Score")->AsInteger() % 20 == 10; });
  EXPECT_EQ(AllIds(), (std::vector<int>{1, 3, 4, 6, 7}));
  table->SetFiltered(false);
  EXPECT_EQ(AllIds().size(), 8u);
  // An unknown field name in the text is refused when it is set.
  EXPECT_NE(DatabaseMessageOf([&] { table->SetFilter("Nme = 1"); }), "");
}

TEST_F(SearchTest, FindWithFilterTextAndWithCallbackLeavesFilteredOff) {
  // The text is set without Filtered, so it acts only through Find*; the Zürich rows are 1, 3 and
  // 7.
  table->SetFilter("City = 'Zürich'");
  table->Open();
  EXPECT_TRUE(table->FindFirst());
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(table->FindNext());
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(table->FindLast());
  EXPECT_EQ(Id(), 7);
  EXPECT_TRUE(table->FindPrior());
  EXPECT_EQ(Id(), 3);
  EXPECT_FALSE(table->Filtered());
  // The window shows every record, the filter applied only to the search.
  table->Next();
  EXPECT_EQ(Id(), 4);
  table->FindLast();
  // FindNext past the last match fails and stays on 7.
  EXPECT_FALSE(table->FindNext());
  EXPECT_EQ(Id(), 7);

  table->SetFilter("");
  // A callback serves Find* the same way a text does.
  table->SetOnFilterRecord(
      [](cl::TDataSet& set, bool& accept) { accept = set.FieldByName("City")->AsString() == "Bern"; });
  EXPECT_TRUE(table->FindFirst());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(table->FindNext());
  EXPECT_EQ(Id(), 5);
  EXPECT_TRUE(table->FindLast());
  EXPECT_EQ(Id(), 8);
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->RecordCount(), 8);
}

TEST_F(SearchTest, AFindThatRaisesAtAnyReadSwitchesTheFiltersOffAgain) {
  table->SetFilter("City = 'Zürich'");
  // Together the filters keep the Zürich rows except 3, which leaves 1 and 7; FieldByName finds ID
  // under the name Id as well.
  table->SetOnFilterRecord([](cl::TDataSet& set, bool& accept) { accept = set.FieldByName("Id")->AsInteger() != 3; });
  table->Open();
  en::TDataFile* cursor = table->Handle();
  // Each round fails one more read of the find made while its filters are on; it ends with the first
  // round that gets through every read.
  bool raised = true;
  // Round failAt fails the failAt-th counted read; the loop ends at the first round without an
  // error and gives up after 1000 rounds.
  for (int failAt = 1; raised && failAt < 1000; ++failAt) {
    SCOPED_TRACE("read " + std::to_string(failAt));
    table->First();
    int reads = 0;
    bool counting = false;
    FailNthRead(failAt, reads, [&] { return counting; });
    // Only reads inside FindLast are counted; First above and the checks below read freely.
    counting = true;
    // A failed read makes FindLast throw, and EngineCodeOf then returns the nonzero engine code.
    const int code = EngineCodeOf([&] { EXPECT_TRUE(table->FindLast()); });
    counting = false;
    platform::SetFileFaultHook(nullptr);
    raised = code != 0;
    if (!raised) {
      EXPECT_EQ(Id(), 7);
    }
    // Whether or not the find raised, no engine or dataset filter remains, and a full walk sees
    // all 8.
    EXPECT_FALSE(cursor->FiltersActive());
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(AllIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  // Some round must get through, so that every read of the find was failed once.
  EXPECT_FALSE(raised);
}

TEST_F(SearchTest, CallbackFilterReadsACalculatedFieldFromAWholeBuffer) {
  // Fields created here replace the automatic ones, so the calculated Doubled needs the four data
  // fields beside it, each created with table as its owner.
  auto* doubled = new cl::TIntegerField(table.get());
  doubled->SetFieldName("Doubled");
  doubled->SetCalculated(true);
  doubled->SetDataSet(table.get());
  for (const char* name : {"ID", "Name", "City", "Score"}) {
    cl::TField* field = std::string(name) == "Name" || std::string(name) == "City"
                            ? static_cast<cl::TField*>(new cl::TStringField(table.get()))
                            : static_cast<cl::TField*>(new cl::TIntegerField(table.get()));
    field->SetFieldName(name);
    // String fields take the size 20 the file stores.
    if (auto* s = dynamic_cast<cl::TStringField*>(field)) s->SetSize(20);
    field->SetDataSet(table.get());
  }
  table->OnCalcFields = [](cl::TDataSet& set) {
    set.FieldByName("Doubled")->SetAsInteger(set.FieldByName("Score")->AsInteger() * 2);
  };
  table->SetOnFilterRecord(
      [](cl::TDataSet& set, bool& accept) { accept = set.FieldByName("Doubled")->AsInteger() > 100; });
  table->SetFiltered(true);
  table->Open();
  EXPECT_EQ(AllIds(), (std::vector<int>{3, 4, 8}));
}

// The callback's exception goes to the application handler, and the record still appears, so all 8
// are listed.
TEST_F(SearchTest, ACallbackThatRaisesGoesToTheHandlerAndKeepsTheRecord) {
  int shown = 0;
  cl::SetApplicationExceptionHandler([&](const std::exception&) { ++shown; });
  table->SetOnFilterRecord([](cl::TDataSet& set, bool&) {
    if (set.FieldByName("ID")->AsInteger() == 2) throw std::runtime_error("handler failed");
  });
  table->SetFiltered(true);
  table->Open();
  EXPECT_EQ(AllIds().size(), 8u);
  EXPECT_GT(shown, 0);
  // The handler captures shown by reference, so it is removed before the test ends.
  cl::SetApplicationExceptionHandler(nullptr);
}

struct LocateCase {
  const char* name;
  const char* index;  // active index
  const char* fields;
  cl::Variant values;
  cl::TLocateOptions options;
  int id;  // 0: not found
};

TEST_F(SearchTest, LocateAndLookupOverTheThreePaths) {
  // Case names give the path each case takes: the dataset's own cursor, a lookup cursor, or a
  // scan. "DORA" misses on ByName because Locate without loCaseInsensitive still compares case.
  const LocateCase cases[] = {
      {"own cursor", "", "ID", cl::Variant(std::int32_t{6}), 0, 6},
      {"own cursor, miss", "", "ID", cl::Variant(std::int32_t{60}), 0, 0},
      {"own two-field prefix", "ByCityName", "City", cl::Variant("Århus"), 0, 4},
      {"own, partial non-ASCII", "ByCityName", "City;Name", cl::Variant::Array({"Zürich", "Gö"}), cl::loPartialKey, 7},
      {"lookup cursor", "", "City;Name", cl::Variant::Array({"Bern", "hans"}), 0, 8},
      {"lookup cursor, case-insensitive", "", "Name", cl::Variant("ÉMILE"), cl::loCaseInsensitive, 5},
      {"lookup cursor, partial", "", "Name", cl::Variant("fr"), cl::loPartialKey, 6},
      {"lookup cursor, case-sensitive miss", "", "Name", cl::Variant("DORA"), 0, 0},
      {"case-sensitive on a case-insensitive index", "ByName", "Name", cl::Variant("DORA"), 0, 0},
      {"case-sensitive on a case-insensitive index", "ByName", "Name", cl::Variant("Dora"), 0, 4},
      {"scan", "", "Score", cl::Variant(std::int32_t{70}), 0, 4},
      {"scan, two fields", "", "Score;City", cl::Variant::Array({std::int32_t{20}, "Bern"}), 0, 2},
      {"scan, case-insensitive partial", "", "City", cl::Variant("zü"), cl::loCaseInsensitive | cl::loPartialKey, 1},
      {"scan, partial counts stored bytes", "", "City;Score", cl::Variant::Array({"Zug", std::int32_t{10}}), 0, 6},
      {"scan, miss", "", "Score", cl::Variant(std::int32_t{71}), 0, 0},
  };
  // Each case runs shared and then exclusive, reopened every time with its index.
  for (bool exclusive : {false, true}) {
    table->Close();
    table->SetExclusive(exclusive);
    for (const LocateCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (exclusive ? " exclusive" : " shared"));
      table->SetIndexName(c.index);
      table->Open();
      // Starting on the second record lets a miss be told apart from a move to the first.
      table->First();
      table->Next();
      const int before = Id();
      // Lookup must change neither the current record nor the rows the link sees.
      const std::vector<int> window = link.Rows("ID");
      const std::string lookupFields = "Name;Score";
      const cl::Variant looked = table->Lookup(c.fields, c.values, lookupFields);
      EXPECT_EQ(Id(), before);
      EXPECT_EQ(link.Rows("ID"), window);
      const bool found = table->Locate(c.fields, c.values, c.options);
      EXPECT_EQ(found, c.id != 0);
      if (found) {
        EXPECT_EQ(Id(), c.id);
      } else {
        EXPECT_EQ(Id(), before);
        EXPECT_EQ(link.Rows("ID"), window);
      }
      // Lookup takes no options, so only option-free cases check its result: Name and Score of the
      // found person, or null on a miss.
      if (c.options == 0 && c.id != 0) {
        ASSERT_TRUE(looked.IsArray());
        EXPECT_EQ(looked[1].AsInteger(), kPeople[c.id - 1].score);
        EXPECT_EQ(looked[0].AsString(), kPeople[c.id - 1].name);
      } else if (c.options == 0) {
        EXPECT_TRUE(looked.IsNull());
      }
      table->Close();
    }
  }
}

TEST_F(SearchTest, LocateKeepsFiltersAndFailuresLeaveEverythingAsItWas) {
  table->SetFilter("City <> 'Bern'");
  table->SetFiltered(true);
  table->Open();
  // Score 60 belongs to hans, whose row the filter excludes.
  EXPECT_FALSE(table->Locate("Score", cl::Variant(std::int32_t{60}), 0));  // hans is filtered out
  EXPECT_TRUE(table->Locate("Score", cl::Variant(std::int32_t{70}), 0));
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(AllIds(), (std::vector<int>{1, 3, 4, 6, 7}));
  table->First();
  table->Next();
  // An unknown field is refused and leaves record 3 and the filter in place.
  EXPECT_EQ(DatabaseMessageOf([&] { table->Locate("Nope", cl::Variant(1), 0); }), "Field 'Nope' not found");
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(AllIds(), (std::vector<int>{1, 3, 4, 6, 7}));
  // The scan's temporary filter is gone: the cursor holds only the dataset's own filter.
  EXPECT_EQ(table->Handle()->FilterCount(), 1u);
}

TEST_F(SearchTest, AScanThatRaisesAtAnyReadRemovesItsFilterAndLeavesTheDataSetUsable) {
  table->Open();
  en::TDataFile* cursor = table->Handle();
  // Each round fails the next read of the scan made while a filter is on (switching its filter on,
  // its step, taking its filter off); it ends with the first round that gets through every read.
  bool raised = true;
  for (int failAt = 1; raised && failAt < 1000; ++failAt) {
    SCOPED_TRACE("read " + std::to_string(failAt));
    table->First();
    table->Next();
    int reads = 0;
    // Only reads made while the engine has a filter on are counted, which are the reads of the
    // scan's temporary filter.
    FailNthRead(failAt, reads, [&] { return cursor->FiltersActive(); });
    const int code = EngineCodeOf([&] { EXPECT_TRUE(table->Locate("Score", cl::Variant(std::int32_t{70}), 0)); });
    platform::SetFileFaultHook(nullptr);
    // The round raised exactly when the scan made at least failAt filtered reads, and the engine
    // code must agree.
    raised = reads >= failAt;
    EXPECT_EQ(code != 0, raised);
    // No temporary filter survives, whether or not the scan failed.
    EXPECT_EQ(cursor->FilterCount(), 0u);
    if (raised) {
      // A failed Locate leaves the cursor on ID 2, where Next put it.
      EXPECT_EQ(Id(), 2);
    }
    // The dataset still locates, and every record is visible.
    EXPECT_TRUE(table->Locate("Score", cl::Variant(std::int32_t{90}), 0));
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(AllIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(cursor->FiltersActive());
  }
  EXPECT_FALSE(raised);
}

TEST_F(SearchTest, LocateValuesTakeTheFieldsStoredFormWithTransliterationOff) {
  table->Open();
  auto* city = static_cast<cl::TStringField*>(table->FieldByName("City"));
  city->SetTransliterate(false);  // Windows-1252 in the file: "Ærø" fits there
  table->Append();
  table->FieldByName("ID")->SetAsInteger(9);
  table->FieldByName("City")->SetAsString("Ærø");
  table->FieldByName("Score")->SetAsInteger(5);
  table->Post();
  for (const char* index : {"", "ByCityName"}) {  // scan, then own cursor
    SCOPED_TRACE(index);
    table->SetIndexName(index);
    table->First();
    EXPECT_TRUE(table->Locate("City", cl::Variant("Ærø"), 0));
    EXPECT_EQ(Id(), 9);
    table->First();
    EXPECT_TRUE(table->Locate("City", cl::Variant("Æ"), cl::loPartialKey));  // one stored byte
    EXPECT_EQ(Id(), 9);
  }
  // Lookup on Score and City also finds the appended row by its stored form.
  EXPECT_EQ(table->Lookup("Score;City", cl::Variant::Array({std::int32_t{5}, "Ærø"}), "ID").AsInteger(), 9);
}

TEST_F(SearchTest, GridBookmarksAreOrderedByTheEngine) {
  cl::TBookmarkList list(&source);
  // Empty bookmarks are answered without the engine, even on a closed dataset.
  EXPECT_EQ(list.CompareBookmarks("", "x"), 1);
  EXPECT_EQ(list.CompareBookmarks("x", ""), -1);
  EXPECT_EQ(list.CompareBookmarks("", ""), 0);
  for (const char* index : {"", "ByScoreDesc"}) {
    SCOPED_TRACE(index);
    table->SetIndexName(index);
    table->Open();
    ASSERT_TRUE(table->Locate("ID", cl::Variant(std::int32_t{3}), 0));  // score 90
    const std::string high = table->GetBookmarkStr();
    ASSERT_TRUE(table->Locate("ID", cl::Variant(std::int32_t{6}), 0));  // score 10
    const std::string low = table->GetBookmarkStr();
    // ID 3 comes before ID 6, and score 90 before score 10 in the descending index.
    EXPECT_EQ(list.CompareBookmarks(high, low), -1);
    EXPECT_EQ(list.CompareBookmarks(low, high), 1);
    EXPECT_EQ(list.CompareBookmarks(low, low), 0);
    // A bookmark with its first byte removed is refused as invalid.
    EXPECT_EQ(DatabaseMessageOf([&] { list.CompareBookmarks(low.substr(1), high); }), "Invalid bookmark");
    table->Close();
  }
}

TEST_F(SearchTest, TableLockOnAClosedTable) {
  // Locking needs an open dataset.
  EXPECT_EQ(DatabaseMessageOf([&] { table->LockTable(TTable::TLockType::ltReadLock); }),
            "Cannot perform this operation on a closed dataset");
  table->Open();
  // A write lock shows as TableLocked until it is released.
  table->LockTable(TTable::TLockType::ltWriteLock);
  EXPECT_TRUE(table->TableLocked());
  table->UnlockTable(TTable::TLockType::ltWriteLock);
  EXPECT_FALSE(table->TableLocked());
}

}  // namespace
}  // namespace kavrin::dataset::testing
