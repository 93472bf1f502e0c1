// A cursor's filter list and record bitmap: handles and their errors, the combined level, ranges and
// deleted records in the bitmap whichever side is walked, navigation and changes over it, cloning,
// closing, rollback, and another process's changes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/expr_parser.h"
#include "engine/data_file.h"
#include "engine/index_file.h"
#include "platform/win_file.h"
#include "runtime/format_settings.h"
#include "tests/engine/error_code_of.h"
#include "tests/engine/filter_test_support.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::engine {
namespace {

using testing::Ids;

// Tests that loop over every rule expect the same records under each one, so the complement rule
// may change only how the bitmap is built, never which records it holds.
constexpr TComplementRule kRules[] = {TComplementRule::SmallerSide, TComplementRule::Always, TComplementRule::Never};

// Record callback that returns nonzero for odd record numbers; with only this callback active, the
// first test expects exactly ids 1, 3, 5, 7 and 9.
std::int32_t OddRecords(std::uint32_t, std::uint8_t*, std::int32_t record) { return record % 2; }

class FilterListTest : public ::testing::Test {
 protected:
  // Each test gets a new PEOPLE.DAT in its own temporary directory, opened on table_ with the ten
  // people inserted, so no test sees another's filters or records.
  void SetUp() override {
    runtime::ResetFormatSettings();
    path_ = dir_.PathOf("PEOPLE.DAT");
    testing::CreateTableAt(path_, testing::PeopleFields(), testing::PeopleIndexes());
    Open(table_);
    for (const auto& person : testing::People()) testing::InsertPerson(table_, person);
  }

  // Opens a further cursor on the same file; path_ is only set in SetUp, so this must run after
  // it.
  void Open(TDataFile& table) {
    table.SetFileName(path_);
    table.Open();
  }

  // Adds an expression filter with data 0 and no callback; the first test shows the filter comes
  // back inactive.
  TFilterHandle Add(TDataFile& table, const std::string& text) {
    return table.AddFilter(0, testing::ParseFilter(table, text), nullptr);
  }

  std::vector<std::int32_t> Walk(TDataFile& table) { return testing::WalkIds(table); }

  // Returns 0 when there is no current record, which no real id uses since ids start at 1. Field 1
  // is ID; the null flag is not checked.
  std::int32_t CurrentId(TDataFile& table) {
    std::vector<std::uint8_t> buffer(table.RecordSize());
    if (table.GetCurrent(buffer.data(), false) != ec::Success) return 0;
    std::int32_t id = 0;
    bool isNull = true;
    table.GetField(1, buffer.data(), isNull, &id);
    return id;
  }

  // Selects index 0 first, so it changes the cursor's active index as a side effect; callers that
  // walk another index must select it again afterwards.
  bool Find(TDataFile& table, std::int32_t id) {
    table.SelectIndex(0);
    std::vector<std::uint8_t> image(table.RecordSize());
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &id);
    return table.FindKey(false, image.data(), nullptr, 0, false, 0);
  }

  // ASSERT_TRUE in a void helper only returns from it, so a failed Find leaves the record
  // unchanged. Field 4 is Qty.
  void SetQty(TDataFile& table, std::int32_t id, std::int32_t qty) {
    ASSERT_TRUE(Find(table, id));
    std::vector<std::uint8_t> image(table.RecordSize());
    table.GetCurrent(image.data(), true);
    table.SetField(4, image.data(), &qty);
    table.UpdateRecord(image.data(), true);
  }

  // The descending Qty index with the range Qty 7 down to 0.
  void SelectQtyDownFrom7To0() {
    // The index runs downwards, so the range starts at the high key 7 and ends at 0; giving 0 as
    // the start would describe an empty range.
    table_.SelectIndexByName("ByQtyDown");
    std::vector<std::uint8_t> start(table_.RecordSize()), end(table_.RecordSize());
    table_.InitRecord(start.data());
    table_.InitRecord(end.data());
    const std::int32_t high = 7, low = 0;
    table_.SetField(4, start.data(), &high);
    table_.SetField(4, end.data(), &low);
    table_.SetRange(false, start.data(), 1, end.data(), 1);
  }

  // Members are destroyed in reverse order, so table_ closes its file before dir_ removes the
  // directory.
  kavrin::testing::TempDir dir_;
  std::string path_;
  TDataFile table_;
};

TEST_F(FilterListTest, OnlyAnActiveExpressionFilterMakesABitmap) {
  TIndexFile& index = table_.IndexFile();
  EXPECT_EQ(index.CursorBitmap(), nullptr);
  EXPECT_TRUE(index.BitTest(3));  // no filter at all: every record passes
  // With no filters the combined level is 2, the same value the level test expects for a lone
  // Price filter.
  EXPECT_EQ(table_.FilterOptimizeLevel(), 2);

  const TFilterHandle handle = Add(table_, "Qty > 5");
  EXPECT_EQ(index.CursorBitmap(), nullptr);  // added inactive
  EXPECT_FALSE(table_.FiltersActive());
  EXPECT_EQ(table_.RecordCount(), 10);

  ASSERT_EQ(table_.ActivateFilter(handle), ec::Success);
  ASSERT_NE(index.CursorBitmap(), nullptr);
  EXPECT_TRUE(table_.FiltersActive());
  // Ten records need ten bits. Whether they are numbered 0 to 9 or 1 to 10, two bytes hold them.
  EXPECT_EQ(index.CursorBitmap()->Length(), 2);  // ten slots: record 8 is bit 0 of byte 1
  // Only ids 2 and 6 have Qty above 5, as the walk below shows.
  EXPECT_EQ(table_.RecordCount(), 2);
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{2, 6}));

  // Record n is bit n mod 8 of byte n div 8.
  const TFilterHandle fives = Add(table_, "Qty = 5");
  ASSERT_EQ(table_.DeactivateFilter(handle), ec::Success);
  ASSERT_EQ(table_.ActivateFilter(fives), ec::Success);
  // 0b1010 sets bits 1 and 3, which are records 1 and 3.
  EXPECT_EQ(index.CursorBitmap()->Byte(0), 0b1010);  // records 1 and 3
  EXPECT_EQ(index.CursorBitmap()->Byte(1), 0b11);    // records 8 and 9
  ASSERT_EQ(table_.RemoveFilter(fives), ec::Success);
  // The Qty > 5 filter is made active again so that deactivating it below leaves the callback as
  // the only active filter.
  ASSERT_EQ(table_.ActivateFilter(handle), ec::Success);

  // The record callback is no expression filter: alone it leaves the cursor without a bitmap.
  table_.AddFilter(0, {}, OddRecords);
  // The callback has a fixed handle, not one returned by AddFilter, and it must be activated like
  // any other filter.
  ASSERT_EQ(table_.ActivateFilter(RecordCallbackHandle), ec::Success);
  ASSERT_EQ(table_.DeactivateFilter(handle), ec::Success);
  EXPECT_EQ(index.CursorBitmap(), nullptr);
  EXPECT_FALSE(table_.FiltersActive());
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 3, 5, 7, 9}));
}

TEST_F(FilterListTest, HandlesAreNeverGivenTwiceAndUnknownOnesAreRefused) {
  const auto block = testing::ParseFilter(table_, "Qty > 5");
  std::set<TFilterHandle> handles;
  // The set holds only distinct handles, so a size equal to the number of additions proves no
  // handle was given twice.
  for (std::size_t i = 0; i < MaxExpressionFilters; ++i) handles.insert(table_.AddFilter(0, block, nullptr));
  EXPECT_EQ(handles.size(), MaxExpressionFilters);
  // The two reserved handles are never returned for an expression filter.
  EXPECT_EQ(handles.count(AllFilters) + handles.count(RecordCallbackHandle), 0u);
  EXPECT_EQ(testing::ErrorCodeOf([&] { table_.AddFilter(0, block, nullptr); }), ec::TooManyFilters);
  // Once the expression slots are full, even adding the record callback is refused with the same
  // code.
  EXPECT_EQ(testing::ErrorCodeOf([&] { table_.AddFilter(0, {}, OddRecords); }), ec::TooManyFilters);
  EXPECT_EQ(table_.FilterCount(), MaxExpressionFilters);

  const TFilterHandle dropped = *handles.begin();
  EXPECT_EQ(table_.RemoveFilter(dropped), ec::Success);
  // A removed handle stays unknown: removing it again, or activating or deactivating it, is
  // refused rather than reaching another filter.
  EXPECT_EQ(table_.RemoveFilter(dropped), ec::InvalidFilterHandle);
  EXPECT_EQ(table_.ActivateFilter(dropped), ec::InvalidFilterHandle);
  EXPECT_EQ(table_.DeactivateFilter(dropped), ec::InvalidFilterHandle);
  EXPECT_EQ(table_.FilterCount(), MaxExpressionFilters - 1);
  const TFilterHandle next = table_.AddFilter(0, block, nullptr);
  // The freed slot is reused, but under a new handle; the set still contains the dropped one, so a
  // reused handle would be counted here.
  EXPECT_EQ(handles.count(next), 0u);

  // The callback's handle is known only while there is a callback.
  EXPECT_EQ(table_.ActivateFilter(RecordCallbackHandle), ec::InvalidFilterHandle);
  EXPECT_EQ(table_.RemoveFilter(RecordCallbackHandle), ec::InvalidFilterHandle);
  EXPECT_EQ(table_.IndexFile().CursorBitmap(), nullptr);  // none of the refusals changed anything
}

TEST_F(FilterListTest, AnAdditionThatFailsAtAnyReadLeavesNoFilterBehind) {
  ASSERT_TRUE(table_.IsShared());
  const TFilterHandle kept = Add(table_, "Qty > 2");
  ASSERT_EQ(table_.ActivateFilter(kept), ec::Success);
  const std::vector<std::int32_t> shown = Walk(table_);
  // Installs a hook that fails only the failAt-th read and lets every other call through by
  // returning 0. The caller resets reads before each use so both additions count from 1.
  const auto failing = [](int failAt, int& reads) {
    platform::SetFileFaultHook([failAt, &reads](platform::FileOp op, const std::string&) -> platform::DWORD {
      return op == platform::FileOp::Read && ++reads == failAt ? platform::ERROR_GEN_FAILURE : 0;
    });
  };
  // Each round fails one more read of the addition, of an expression filter and of the record callback,
  // until a round gets through all of them.
  bool raised = true;
  // The loop ends in the first round where neither addition fails. The bound of 100 stops it if an
  // addition never gets through, and the check after the loop then fails.
  for (int failAt = 1; raised && failAt < 100; ++failAt) {
    SCOPED_TRACE("read " + std::to_string(failAt));
    std::vector<std::uint8_t> image(table_.RecordSize());
    // Puts the cursor on a record before each round, so every addition runs with a current record.
    table_.GotoBOF();
    ASSERT_EQ(table_.Next(image.data()), ec::Success);
    int reads = 0;
    failing(failAt, reads);
    TFilterHandle added = 0;
    const int expressionCode = testing::ErrorCodeOf([&] { added = Add(table_, "Qty < 7"); });
    platform::SetFileFaultHook(nullptr);
    reads = 0;
    failing(failAt, reads);
    const int callbackCode = testing::ErrorCodeOf([&] { table_.AddFilter(7, {}, OddRecords); });
    platform::SetFileFaultHook(nullptr);
    raised = expressionCode != 0 || callbackCode != 0;
    // FilterCount leaves out the callback: it is 1, the kept filter, when the expression addition
    // failed, and 2 when that addition succeeded.
    EXPECT_EQ(table_.FilterCount(), expressionCode != 0 ? 1u : 2u);
    if (expressionCode == 0) {
      ASSERT_EQ(table_.RemoveFilter(added), ec::Success);
    }
    // The callback's handle is known only if its addition succeeded, so a failed addition must not
    // leave a half-installed callback.
    EXPECT_EQ(table_.ActivateFilter(RecordCallbackHandle), callbackCode != 0 ? ec::InvalidFilterHandle : ec::Success);
    if (callbackCode == 0) {
      ASSERT_EQ(table_.RemoveFilter(RecordCallbackHandle), ec::Success);
    }
    // Whatever failed, the kept filter still shows the same records.
    EXPECT_EQ(Walk(table_), shown);
  }
  EXPECT_FALSE(raised);
}

TEST_F(FilterListTest, TheCombinedLevelCountsActiveAndInactiveFilters) {
  EXPECT_EQ(table_.FilterOptimizeLevel(), 2);
  const TFilterHandle indexed = Add(table_, "Qty > 5");
  // The expected values show that a lone Qty filter gives level 0. Mixed with a Price filter the
  // level is 1, and a lone Price filter gives 2. Activating a filter does not change the level.
  EXPECT_EQ(table_.FilterOptimizeLevel(), 0);
  const TFilterHandle scanned = Add(table_, "Price > 1");
  EXPECT_EQ(table_.FilterOptimizeLevel(), 1);
  ASSERT_EQ(table_.ActivateFilter(scanned), ec::Success);
  EXPECT_EQ(table_.FilterOptimizeLevel(), 1);
  ASSERT_EQ(table_.RemoveFilter(indexed), ec::Success);
  EXPECT_EQ(table_.FilterOptimizeLevel(), 2);
}

TEST_F(FilterListTest, TheAllHandleReachesEveryExpressionFilterAndOnlyRemovalTheCallback) {
  const TFilterHandle a = Add(table_, "Qty >= 5");
  const TFilterHandle b = Add(table_, "Price > 1");
  // Adding a callback returns its fixed handle and stores 42 as the callback data.
  EXPECT_EQ(table_.AddFilter(42, {}, OddRecords), RecordCallbackHandle);
  EXPECT_EQ(table_.IndexFile().GetCallbackData(), 42u);

  // AllFilters activates only the expression filters; the callback stays inactive until it is
  // named itself.
  ASSERT_EQ(table_.ActivateFilter(AllFilters), ec::Success);
  EXPECT_TRUE(table_.GetFilter(0).Active() && table_.GetFilter(1).Active());
  EXPECT_FALSE(table_.IndexFile().CallbackActive());
  // Qty >= 5 and Price > 1 together pass ids 1, 3 and 9.
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 3, 9}));
  ASSERT_EQ(table_.ActivateFilter(RecordCallbackHandle), ec::Success);
  // All three ids are odd, so turning on the callback removes none of them.
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 3, 9}));
  ASSERT_EQ(table_.DeactivateFilter(b), ec::Success);
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 3, 9}));  // 2, 6 and 8 are even
  // Deactivating AllFilters leaves the callback active, so the walk is now the odd records alone.
  ASSERT_EQ(table_.DeactivateFilter(AllFilters), ec::Success);
  EXPECT_TRUE(table_.IndexFile().CallbackActive());
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 3, 5, 7, 9}));

  ASSERT_EQ(table_.ActivateFilter(a), ec::Success);
  // Removal through AllFilters, unlike activation, also drops the callback, as the null callback
  // below shows.
  ASSERT_EQ(table_.RemoveFilter(AllFilters), ec::Success);
  EXPECT_EQ(table_.FilterCount(), 0);
  EXPECT_EQ(table_.IndexFile().GetCallback(), nullptr);
  EXPECT_EQ(table_.RecordCount(), 10);
  EXPECT_EQ(table_.ActivateFilter(a), ec::InvalidFilterHandle);
}

TEST_F(FilterListTest, RangesGiveTheSameBitmapWhicheverSideIsWalked) {
  // Whole keys of a unique ascending and a unique descending index: Code runs from 100 down as ID
  // goes up, so both indexes hold the records in the same order.
  const std::string path = dir_.PathOf("CODES.DAT");
  testing::CreateTableAt(path, {testing::Field(1, "ID", ftInteger), testing::Field(2, "Code", ftInteger)},
                         {testing::Index("", {1}, true), testing::Index("ByCodeDown", {2}, true, false, true)});
  TDataFile table;
  table.SetFileName(path);
  table.Open();
  std::vector<std::uint8_t> image(table.RecordSize());
  for (std::int32_t id = 1; id <= 20; ++id) {
    // Code = 100 - ID, so for example ID 1 has Code 99 and ID 20 has Code 80. The descending Code
    // index therefore holds the records in ID order.
    const std::int32_t code = 100 - id;
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &id);
    table.SetField(2, image.data(), &code);
    table.InsertRecord(image.data());
  }
  table.AddFilter(0, testing::ParseFilter(table, "ID <> 7"), nullptr);
  ASSERT_EQ(table.ActivateFilter(AllFilters), ec::Success);
  struct Case {
    int first;  // IDs, or 0 for an open end
    int last;
  };
  // {0, 0} is the whole table, and {12, 4} runs backwards: the expected-set loop from 12 up to 4
  // never runs, so that range must be empty. ID 7 is always excluded by the filter.
  const Case cases[] = {{1, 20}, {2, 19}, {3, 4}, {5, 5}, {0, 18}, {3, 0}, {0, 0}, {12, 4}};
  for (std::uint8_t index : {0, 1}) {
    for (const Case& c : cases) {
      std::set<std::int32_t> expected;
      for (int id = c.first == 0 ? 1 : c.first; id <= (c.last == 0 ? 20 : c.last); ++id)
        if (id != 7) expected.insert(id);
      for (TComplementRule rule : kRules) {
        table.SetComplementRule(rule);
        table.SelectIndex(index);
        std::vector<std::uint8_t> start(table.RecordSize()), end(table.RecordSize());
        table.InitRecord(start.data());
        table.InitRecord(end.data());
        const std::int32_t startId = c.first, endId = c.last;
        // For an open end these codes come out as 100, but they are never used because a null
        // pointer is passed in place of that end.
        const std::int32_t startCode = 100 - startId, endCode = 100 - endId;
        table.SetField(1, start.data(), &startId);
        table.SetField(1, end.data(), &endId);
        table.SetField(2, start.data(), &startCode);
        table.SetField(2, end.data(), &endCode);
        // Both fields are set in both images, so the same images serve whichever index is
        // selected.
        table.SetRange(false, c.first ? start.data() : nullptr, 1, c.last ? end.data() : nullptr, 1);
        EXPECT_EQ(testing::BitmapRecords(table), expected)
            << "index " << int(index) << " from " << c.first << " to " << c.last << ", rule " << int(rule);
        EXPECT_EQ(table.RecordCount(), static_cast<std::int32_t>(expected.size()));
        // The range is cancelled so the next rule or case starts from the whole table.
        table.CancelRange();
      }
    }
  }
}

TEST_F(FilterListTest, DeletedRecordsNeverAppearWhateverTheFiltersSay) {
  for (std::int32_t id : {1, 5, 6, 10}) {
    ASSERT_TRUE(Find(table_, id));
    table_.DeleteRecord();
  }
  for (TComplementRule rule : kRules) {
    table_.SetComplementRule(rule);
    // The first expression holds for every record, so a deleted record could appear only if the
    // bitmap ignored deletions. The NOT expression checks the same under a complement.
    for (const char* text : {"Qty IS NULL OR Qty IS NOT NULL", "NOT (Qty = 5)", "Price IS NULL OR Price > 0"}) {
      const TFilterHandle handle = Add(table_, text);
      ASSERT_EQ(table_.ActivateFilter(handle), ec::Success);
      const std::set<std::int32_t> records = testing::BitmapRecords(table_);
      for (std::int32_t id : {1, 5, 6, 10}) EXPECT_EQ(records.count(id), 0u) << text << ", rule " << int(rule);
      const std::vector<std::uint8_t> block = testing::ParseFilter(table_, text);
      // The bitmap must equal the records that testing::NaiveRecords finds for the same parsed
      // block.
      EXPECT_EQ(records, testing::NaiveRecords(table_, &block)) << text;
      // Each filter is removed so the next text is the only active filter.
      ASSERT_EQ(table_.RemoveFilter(handle), ec::Success);
    }
  }
}

TEST_F(FilterListTest, NavigationAndChangesFollowTheFilterAtOnce) {
  ASSERT_TRUE(Find(table_, 3));
  const TFilterHandle handle = Add(table_, "Qty = 5");
  ASSERT_EQ(table_.ActivateFilter(handle), ec::Success);
  // Activating the filter keeps the cursor on record 3, which passes the filter.
  EXPECT_EQ(CurrentId(table_), 3);  // re-applied at the current record, which passes
  // Among the passing ids 1, 3, 8 and 9, id 3 is the second, and id 8 is the third.
  EXPECT_EQ(table_.RecordNo(), 2);
  table_.GotoRecordNo(3);
  EXPECT_EQ(CurrentId(table_), 8);
  table_.SelectIndexByName("ByName");
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{9, 8, 1, 3}));

  testing::InsertPerson(table_, {11, "Cy", "Oslo", 5, 1.0, false});
  testing::InsertPerson(table_, {12, "Di", "Oslo", 6, 1.0, false});
  // Id 11 has Qty 5 and id 12 has Qty 6, so the count goes from 4 to 5.
  EXPECT_EQ(table_.RecordCount(), 5);
  SetQty(table_, 1, 6);
  EXPECT_EQ(table_.RecordCount(), 4);
  // A record the filter hides cannot be reached through this cursor; another one changes it.
  TDataFile other;
  Open(other);
  // Id 2 is hidden from table_, so Find through table_ could not reach it; a second cursor makes
  // the change.
  SetQty(other, 2, 5);
  // The other cursor's change reaches table_'s bitmap only after Refresh.
  table_.Refresh();
  EXPECT_EQ(table_.RecordCount(), 5);
  table_.SelectIndex(0);
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{2, 3, 8, 9, 11}));
  ASSERT_TRUE(Find(table_, 8));
  table_.DeleteRecord();
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{2, 3, 9, 11}));
}

TEST_F(FilterListTest, ACloneKeepsRangeFiltersTheirStateAndThePosition) {
  SelectQtyDownFrom7To0();
  const TFilterHandle active = Add(table_, "Name <> 'Bob'");
  Add(table_, "Price > 100");
  ASSERT_EQ(table_.ActivateFilter(active), ec::Success);
  table_.AddFilter(0, {}, OddRecords);
  ASSERT_EQ(table_.ActivateFilter(RecordCallbackHandle), ec::Success);
  // The walk moves the cursor, so the position is set again before cloning.
  table_.GotoRecordNo(2);
  const std::int32_t current = CurrentId(table_);
  const std::vector<std::int32_t> walk = Walk(table_);
  table_.GotoRecordNo(2);
  EXPECT_EQ(walk, (std::vector<std::int32_t>{9, 1}));  // Qty 7 down to 0 (ties by id, also down), not Bob, odd

  std::unique_ptr<TDataFile> clone = table_.CloneCursor();
  // FilterCount excludes the callback; its state is checked separately through CallbackActive.
  ASSERT_EQ(clone->FilterCount(), 2);
  EXPECT_TRUE(clone->GetFilter(0).Active());
  EXPECT_FALSE(clone->GetFilter(1).Active());
  for (int i = 0; i < 2; ++i) {
    // The filters are compared by their parsed expression bytes, in the same order as in the
    // original.
    EXPECT_TRUE(std::ranges::equal(clone->GetFilter(i).Expression(), table_.GetFilter(i).Expression()));
  }
  EXPECT_TRUE(clone->IndexFile().CallbackActive());
  EXPECT_EQ(CurrentId(*clone), current);
  EXPECT_EQ(Walk(*clone), walk);
  EXPECT_EQ(clone->RecordCount(), table_.RecordCount());
  // The clone's filters are its own.
  ASSERT_EQ(clone->ActivateFilter(AllFilters), ec::Success);
  // Activating all filters on the clone also activates Price > 100, which no record passes, while
  // the original's walk stays the same.
  EXPECT_EQ(clone->RecordCount(), 0);
  EXPECT_EQ(Walk(table_), walk);
}

TEST_F(FilterListTest, AnEmptyTableShowsNothingUntilAMatchingRecordComes) {
  const std::string path = dir_.PathOf("EMPTY.DAT");
  testing::CreateTableAt(path, testing::PeopleFields(), testing::PeopleIndexes());
  TDataFile table;
  table.SetFileName(path);
  table.Open();
  for (TComplementRule rule : kRules) {
    table.SetComplementRule(rule);
    // The filter contains a NOT, so each complement rule builds the bitmap differently for an
    // empty table, and each must still show nothing.
    const TFilterHandle handle = Add(table, "Qty = 5 OR NOT (City > 'A')");
    ASSERT_EQ(table.ActivateFilter(handle), ec::Success);
    EXPECT_EQ(table.RecordCount(), 0);
    std::vector<std::uint8_t> buffer(table.RecordSize());
    table.GotoBOF();
    EXPECT_EQ(table.Next(buffer.data()), ec::EndOfFile);
    ASSERT_EQ(table.RemoveFilter(handle), ec::Success);
  }
  // The bitmap starts empty. Of the two records inserted later, only the one with Qty 5 may
  // appear.
  ASSERT_EQ(table.ActivateFilter(Add(table, "Qty = 5")), ec::Success);
  testing::InsertPerson(table, {1, "Ann", "Rome", 4, 1.0, false});
  testing::InsertPerson(table, {2, "Bob", "Rome", 5, 1.0, false});
  EXPECT_EQ(Walk(table), (std::vector<std::int32_t>{2}));
}

TEST_F(FilterListTest, ClosingDropsTheFilters) {
  ASSERT_EQ(table_.ActivateFilter(Add(table_, "Qty = 5")), ec::Success);
  table_.Close();
  table_.Open();
  // After Close and Open, the file no longer has the filter, the bitmap or the reduced count.
  EXPECT_EQ(table_.FilterCount(), 0);
  EXPECT_EQ(table_.IndexFile().CursorBitmap(), nullptr);
  EXPECT_EQ(table_.RecordCount(), 10);
}

TEST_F(FilterListTest, ARollbackReachesTheRecordsTheFilterHides) {
  ASSERT_EQ(table_.ActivateFilter(Add(table_, "Qty = 5")), ec::Success);
  table_.StartTransaction();
  SetQty(table_, 1, 6);  // leaves the filter
  ASSERT_TRUE(Find(table_, 3));
  table_.DeleteRecord();
  testing::InsertPerson(table_, {11, "Cy", "Oslo", 5, 1.0, false});
  table_.SelectIndex(0);
  // Id 1 left the filter, id 3 was deleted and id 11 was added with Qty 5.
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{8, 9, 11}));
  table_.Rollback();
  // The rollback brings back id 1 even though the filter was hiding it, and it removes id 11.
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 3, 8, 9}));
  ASSERT_EQ(table_.DeactivateFilter(AllFilters), ec::Success);
  // With the filter off, all ten records are back.
  EXPECT_EQ(table_.RecordCount(), 10);

  // On a secondary index with a range, an expression filter and the record callback: the rollback
  // walks the primary index over every record, then gives the cursor all of them back.
  SelectQtyDownFrom7To0();
  // Qty = 5 is the only expression filter left, so AllFilters activates just that filter.
  ASSERT_EQ(table_.ActivateFilter(AllFilters), ec::Success);
  table_.AddFilter(0, {}, OddRecords);
  ASSERT_EQ(table_.ActivateFilter(RecordCallbackHandle), ec::Success);
  const std::vector<std::int32_t> before = Walk(table_);
  ASSERT_FALSE(before.empty());
  table_.StartTransaction();
  std::vector<std::uint8_t> image(table_.RecordSize());
  table_.GotoBOF();
  ASSERT_EQ(table_.Next(image.data()), ec::Success);
  table_.GetCurrent(image.data(), true);
  const std::int32_t six = 6;
  table_.SetField(4, image.data(), &six);  // leaves the filter
  table_.UpdateRecord(image.data(), false);
  // The changed record no longer has a Qty of 5, so the walk is one record shorter.
  ASSERT_EQ(Walk(table_).size(), before.size() - 1);
  table_.Rollback();
  // After the rollback the cursor still has its index, range, filter and callback, and it shows
  // the records it showed before.
  EXPECT_EQ(table_.ActiveIndexName(), "ByQtyDown");
  EXPECT_TRUE(table_.RangeActive());
  EXPECT_TRUE(table_.GetFilter(0).Active());
  EXPECT_TRUE(table_.IndexFile().CallbackActive());
  EXPECT_EQ(Walk(table_), before);
}

// Runs work on a shared cursor of another process and waits for it.
void InOtherProcess(const std::string& path, const std::function<void(TDataFile&)>& work) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      TDataFile other;
      other.SetFileName(path);
      other.Open();
      work(other);
      other.Close();
      code = 0;
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must have exited normally with status 0; a failure or a signal fails the caller
  // here.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FilterListTest, AnotherProcessesRecordsAreFilteredAfterTheChangeIsSeen) {
  ASSERT_EQ(table_.ActivateFilter(Add(table_, "Qty = 5 AND City IS NOT NULL")), ec::Success);
  EXPECT_EQ(table_.RecordCount(), 2);
  ASSERT_NO_FATAL_FAILURE(InOtherProcess(path_, [](TDataFile& other) {
    // Enough records that the bitmap needs more bytes than it had.
    for (std::int32_t id = 11; id <= 40; ++id) {
      // Even ids get Qty 5 and multiples of 3 get a City. Both are needed to pass the filter,
      // which leaves the multiples of 6: 12, 18, 24, 30 and 36.
      testing::InsertPerson(other, {id, "Ed", id % 3 == 0 ? "Oslo" : nullptr, id % 2 == 0 ? 5 : 6, 1.0, false});
    }
  }));
  table_.Refresh();
  table_.SelectIndex(0);
  EXPECT_EQ(Walk(table_), (std::vector<std::int32_t>{1, 9, 12, 18, 24, 30, 36}));
  // With records numbered as in the first test, record 40 falls in byte 5 (40 div 8). The bitmap
  // has therefore grown from two bytes to six.
  EXPECT_EQ(table_.IndexFile().CursorBitmap()->Length(), 6);
}

// With a filter active the number of the cursor's record is counted in the index pages: a read, which
// takes the read lock and first looks whether another process changed the table, like every read. Without
// the look it counted over pages half from before another process's deletions and half from after.
TEST_F(FilterListTest, TheFilteredRecordNumberIsCountedInTheTableAsItIsNow) {
  // Ids 11 to 1500 besides the ten people; the even ones have Qty 5, as ids 1, 3, 8 and 9 do.
  for (std::int32_t id = 11; id <= 1500; ++id)
    testing::InsertPerson(table_, {id, "Ed", "Oslo", 5 + id % 2, 1.0, false});
  ASSERT_EQ(table_.ActivateFilter(Add(table_, "Qty = 5")), ec::Success);
  // The cursor stands on id 1400 before the other process deletes ids 11 to 700.
  ASSERT_TRUE(Find(table_, 1400));
  // The work throws rather than asserting, because only an exception changes the child's exit
  // status.
  InOtherProcess(path_, [this](TDataFile& other) {
    for (std::int32_t id = 11; id <= 700; ++id) {
      if (!Find(other, id)) throw std::runtime_error("no record");
      other.DeleteRecord();
    }
  });
  // 1, 3, 8, 9 and the even ids from 702 to 1400.
  EXPECT_EQ(table_.RecordNo(), 4 + 350);
  // The count follows the same rule as the position: the even ids from 702 to 1500 are 400
  // records.
  EXPECT_EQ(table_.RecordCount(), 4 + 400);
  EXPECT_EQ(CurrentId(table_), 1400);
}

// The record count is the one the cursor's last operation saw, as the position is: a program that polls
// it on a shared table sees another process's records once the cursor looks again (any positioning or
// read, or Refresh).
TEST_F(FilterListTest, TheRecordCountIsTheOneTheCursorsLastOperationSaw) {
  ASSERT_EQ(table_.RecordCount(), 10);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "a filter" : "no filter");
    const std::int32_t before = table_.RecordCount();
    InOtherProcess(path_, [&](TDataFile& writer) {
      // Five records in each round, all with Qty 5, so each of them passes the filter once it is
      // active.
      for (std::int32_t id = filtered ? 31 : 21; id < (filtered ? 36 : 26); ++id) {
        testing::InsertPerson(writer, {id, "Ed", "Oslo", 5, 1.0, false});
      }
    });
    // Without a new look at the file, the count stays the one seen before the other process wrote.
    EXPECT_EQ(table_.RecordCount(), before);
    table_.Refresh();
    // In the filtered round the count was 9 (4 plus the five earlier inserts), so it becomes 14.
    EXPECT_EQ(table_.RecordCount(), filtered ? before + 5 : 15);
    if (!filtered) {
      // The filter is activated at the end of the first round so that the second round runs
      // filtered.
      ASSERT_EQ(table_.ActivateFilter(Add(table_, "Qty = 5")), ec::Success);
    }
  }
}

// A filtered walk whose record another process deletes, or changes so that the filter no longer takes it,
// goes on with the next record the filter takes.
TEST_F(FilterListTest, AFilteredWalkGoesOnWithTheNextRecordWhenItsRecordGoes) {
  struct TCase {
    const char* What;
    bool Forward;
    std::int32_t Stood;
    std::vector<std::int32_t> Rest;
    bool Delete;
  };
  // The filter takes 1, 3, 8 and 9.
  const TCase cases[] = {
      {"deleted", true, 3, {8, 9}, true},
      {"deleted", false, 8, {3, 1}, true},
      {"no longer taken", true, 3, {8, 9}, false},
      {"no longer taken", false, 8, {3, 1}, false},
  };
  for (const bool sameProcess : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << (sameProcess ? "another cursor, " : "another process, ") << c.What
                                        << (c.Forward ? ", forward" : ", backward"));
      TDataFile walk;
      Open(walk);
      ASSERT_EQ(walk.ActivateFilter(Add(walk, "Qty = 5")), ec::Success);
      if (c.Forward) {
        walk.GotoBOF();
      } else {
        walk.GotoEOF();
      }
      std::vector<std::uint8_t> image(walk.RecordSize());
      // The walk goes on until it stands on the record that the other cursor or process is about
      // to change.
      for (std::int32_t id = 0; id != c.Stood;) {
        ASSERT_EQ(c.Forward ? walk.Next(image.data()) : walk.Prior(image.data()), ec::Success);
        bool isNull = true;
        walk.GetField(1, image.data(), isNull, &id);
      }
      const auto change = [&](TDataFile& other) {
        if (c.Delete) {
          if (!Find(other, c.Stood)) throw std::runtime_error("no record");
          other.DeleteRecord();
        } else {
          // Setting Qty to 6 takes the record out of the Qty = 5 filter without deleting it.
          SetQty(other, c.Stood, 6);
        }
      };
      if (sameProcess) {
        TDataFile other;
        Open(other);
        change(other);
      } else {
        InOtherProcess(path_, change);
      }
      std::vector<std::int32_t> rest;
      while ((c.Forward ? walk.Next(image.data()) : walk.Prior(image.data())) == ec::Success) {
        std::int32_t id = 0;
        bool isNull = true;
        walk.GetField(1, image.data(), isNull, &id);
        rest.push_back(id);
      }
      EXPECT_EQ(rest, c.Rest);
      walk.Close();
      // The record back as it was for the next case.
      if (c.Delete) {
        // People() is indexed by id minus 1. The record is put back through table_, which has no
        // filter, so the next case starts from the same ten people.
        testing::InsertPerson(table_, testing::People()[static_cast<std::size_t>(c.Stood - 1)]);
      } else {
        SetQty(table_, c.Stood, 5);
      }
    }
  }
}

}  // namespace
}  // namespace kavrin::engine
