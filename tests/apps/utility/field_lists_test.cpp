// The field choosers' two lists: moving a selection with its objects, the move buttons and what they
// enable, and drag and drop between and within the lists.
#include "apps/utility/field_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kavrin::utility {
namespace {

using Texts = std::vector<std::string>;

// Items named by texts, each with an object of its own (the field numbers 10, 20, ...), the given
// positions selected.
TChooserItems Items(const Texts& texts, std::set<int> selected = {}) {
  // Builds the list in the order of texts; position i is selected exactly when i is in the set, so
  // {1, 3} on A to E selects B and D.
  TChooserItems items;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The object is ten times the first letter's place in the alphabet, so A gets 10, C 30 and X
    // 240; it depends on the first character alone, which lets a check recompute it from the text
    // after any move.
    items.push_back(TChooserItem{texts[i], static_cast<std::int32_t>(10 * (texts[i][0] - 'A' + 1)),
                                 selected.count(static_cast<int>(i)) > 0});
  }
  return items;
}

// The texts in list order, so one comparison checks both which items a list holds and their order.
Texts TextsOf(const TChooserItems& items) {
  Texts texts;
  for (const TChooserItem& item : items) texts.push_back(item.Text);
  return texts;
}

// Positions of the selected items, ascending; an empty vector when nothing is selected.
std::vector<int> SelectedOf(const TChooserItems& items) {
  std::vector<int> selected;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].Selected) selected.push_back(static_cast<int>(i));
  }
  return selected;
}

// Every item still carries the object it was made with.
void ExpectObjectsFollow(const TChooserItems& items) {
  // Recomputes the object from the text with the formula Items used; an item moved without its
  // object, or with another item's, fails here with its text in the message.
  for (const TChooserItem& item : items) EXPECT_EQ(item.Object, 10 * (item.Text[0] - 'A' + 1)) << item.Text;
}

TEST(MoveSelectedTest, SelectedItemsMoveInListOrderToTheIndexGiven) {
  struct Case {
    const char* what;
    std::set<int> selected;
    int index;
    Texts from;
    Texts to;
  };
  // Each case selects positions of A to E and moves them into X Y at the index: between moves C to
  // index 1 and gives X C Y, an index of -1 or one past the end (7 into a list of two) appends,
  // and an empty selection moves nothing.
  const Case cases[] = {
      {"appended", {1, 3}, -1, {"A", "C", "E"}, {"X", "Y", "B", "D"}},
      {"at the top", {0, 4}, 0, {"B", "C", "D"}, {"A", "E", "X", "Y"}},
      {"between", {2}, 1, {"A", "B", "D", "E"}, {"X", "C", "Y"}},
      {"at the end by index", {1}, 2, {"A", "C", "D", "E"}, {"X", "Y", "B"}},
      {"past the end", {1}, 7, {"A", "C", "D", "E"}, {"X", "Y", "B"}},
      {"nothing selected", {}, 0, {"A", "B", "C", "D", "E"}, {"X", "Y"}},
      {"everything", {0, 1, 2, 3, 4}, 1, {}, {"X", "A", "B", "C", "D", "E", "Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TChooserItems from = Items({"A", "B", "C", "D", "E"}, c.selected);
    // Y is selected in the target beforehand so the checks below can see that a selection already
    // there survives the move.
    TChooserItems to = Items({"X", "Y"}, {1});
    MoveSelected(from, to, c.index);
    EXPECT_EQ(TextsOf(from), c.from);
    EXPECT_EQ(TextsOf(to), c.to);
    ExpectObjectsFollow(from);
    ExpectObjectsFollow(to);
    // Every selected item has left, so the source keeps no selection.
    EXPECT_EQ(SelectedOf(from), std::vector<int>{});
    // The moved items arrive unselected; what the list had selected stays so.
    const auto y = std::find(c.to.begin(), c.to.end(), "Y") - c.to.begin();
    EXPECT_EQ(SelectedOf(to), std::vector<int>{static_cast<int>(y)});
  }
}

TEST(MoveSelectedTest, WithinOneListTheSelectionGoesToTheIndexFoundBeforeItLeft) {
  struct Case {
    std::set<int> selected;
    int index;
    Texts result;
  };
  // The expected lists count the index in what is left once the selection is out: for {0} at 2, A
  // leaves B C D E and goes in at 2, giving B C A D E; for {3, 4} at 4 only A B C is left, 4 is
  // past its end, and D E are appended.
  const Case cases[] = {
      {{2, 4}, 0, {"C", "E", "A", "B", "D"}},
      {{0}, 2, {"B", "C", "A", "D", "E"}},
      {{0, 1}, 3, {"C", "D", "E", "A", "B"}},
      {{3, 4}, 4, {"A", "B", "C", "D", "E"}},  // the index lies past the end once they are out: appended
      {{0, 1}, 4, {"C", "D", "E", "A", "B"}},
      {{1}, -1, {"A", "C", "D", "E", "B"}},
  };
  for (const Case& c : cases) {
    TChooserItems list = Items({"A", "B", "C", "D", "E"}, c.selected);
    // Source and target are the same list, so MoveSelected has to work with both arguments naming
    // one object.
    MoveSelected(list, list, c.index);
    EXPECT_EQ(TextsOf(list), c.result) << "index " << c.index;
    ExpectObjectsFollow(list);
  }
}

TEST(MoveSelectedTest, FirstSelectionIsTheLowestSelectedIndex) {
  // The result is -1 both when nothing is selected and, below, when the list is empty.
  EXPECT_EQ(GetFirstSelection(Items({"A", "B", "C"})), -1);
  EXPECT_EQ(GetFirstSelection(Items({"A", "B", "C"}, {2, 1})), 1);
  EXPECT_EQ(GetFirstSelection(Items({"A", "B", "C"}, {0, 2})), 0);
  EXPECT_EQ(GetFirstSelection(Items({"A", "B", "C"}, {2})), 2);
  EXPECT_EQ(GetFirstSelection(TChooserItems{}), -1);
}

class ChooserListsTest : public ::testing::Test {
 protected:
  // Builds both lists through Items, so every fixture item carries the object its first letter
  // gives and the named positions are selected.
  TChooserLists Lists(const Texts& available, std::set<int> availableSelected, const Texts& chosen,
                      std::set<int> chosenSelected = {}) {
    TChooserLists lists;
    lists.Available = Items(available, availableSelected);
    lists.Chosen = Items(chosen, chosenSelected);
    return lists;
  }
  static constexpr TChooserSide kAvailable = TChooserSide::Available;
  static constexpr TChooserSide kChosen = TChooserSide::Chosen;
};

TEST_F(ChooserListsTest, ButtonsFollowWhichListsHaveItems) {
  struct Case {
    Texts available;
    Texts chosen;
    TMoveButtonStates expected;
  };
  // Nothing is selected in any case; the first two flags follow whether the available list has
  // items and the last two whether the chosen list has, so two empty lists give all false.
  const Case cases[] = {
      {{}, {"A", "B"}, {false, false, true, true}},  // every field on the right
      {{"A", "B"}, {}, {true, true, false, false}},  // none on the right
      {{"A"}, {"B"}, {true, true, true, true}},
      {{}, {}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lists(c.available, {}, c.chosen).Buttons(), c.expected)
        << c.available.size() << " available, " << c.chosen.size() << " chosen";
  }
}

TEST_F(ChooserListsTest, SetItemClampsTheIndexAndKeepsOtherSelections) {
  struct Case {
    int index;
    int selected;
  };
  // With four items an index below zero clamps to 0 and one past the end, such as 9, to 3; the
  // returned focus names the available side and that position.
  for (const Case& c : {Case{-1, 0}, Case{-7, 0}, Case{2, 2}, Case{3, 3}, Case{9, 3}}) {
    TChooserLists lists = Lists({"A", "B", "C", "D"}, {1}, {});
    EXPECT_EQ(lists.SetItem(kAvailable, c.index), (TChooserFocus{kAvailable, c.selected})) << c.index;
    // B at 1 was selected before and stays so; the set gives the ascending order SelectedOf
    // returns, e.g. {1, 3} for index 9.
    std::set<int> expected{1, c.selected};
    EXPECT_EQ(SelectedOf(lists.Available), std::vector<int>(expected.begin(), expected.end())) << c.index;
  }
  TChooserLists empty = Lists({}, {}, {});
  // With no items there is no position to clamp to, so the focus index is -1.
  EXPECT_EQ(empty.SetItem(kChosen, 0), (TChooserFocus{kChosen, -1}));
}

TEST_F(ChooserListsTest, IncludeAppendsTheSelectionAndSelectsTheItemNowAtItsFirstPlace) {
  TChooserLists lists = Lists({"A", "B", "C", "D", "E"}, {1, 3}, {"X"});
  // B and D leave from positions 1 and 3; the focus is 1, the first of those places, where C now
  // stands and is selected.
  EXPECT_EQ(lists.Include(), (TChooserFocus{kAvailable, 1}));
  EXPECT_EQ(TextsOf(lists.Available), (Texts{"A", "C", "E"}));
  EXPECT_EQ(TextsOf(lists.Chosen), (Texts{"X", "B", "D"}));
  EXPECT_EQ(SelectedOf(lists.Available), std::vector<int>{1});
  EXPECT_EQ(SelectedOf(lists.Chosen), std::vector<int>{});
  ExpectObjectsFollow(lists.Chosen);
}

TEST_F(ChooserListsTest, IncludeAndExcludeSelectWithinWhatIsLeft) {
  struct Case {
    const char* what;
    std::set<int> selected;
    TChooserFocus focus;
    Texts left;
  };
  // Nothing selected leaves the list as it was and focuses position 0; a selection of everything
  // empties it and gives -1.
  const Case cases[] = {
      {"the last item", {4}, {kAvailable, 3}, {"A", "B", "C", "D"}},  // its place is gone: the new last
      {"nothing selected", {}, {kAvailable, 0}, {"A", "B", "C", "D", "E"}},
      {"everything", {0, 1, 2, 3, 4}, {kAvailable, -1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TChooserLists lists = Lists({"A", "B", "C", "D", "E"}, c.selected, {});
    EXPECT_EQ(lists.Include(), c.focus);
    EXPECT_EQ(TextsOf(lists.Available), c.left);
    // The same from the other side.
    TChooserLists back = Lists({}, {}, {"A", "B", "C", "D", "E"}, c.selected);
    // Exclude mirrors Include from the chosen side, with the same focus index and the same items
    // left behind.
    EXPECT_EQ(back.Exclude(), (TChooserFocus{kChosen, c.focus.Index}));
    EXPECT_EQ(TextsOf(back.Chosen), c.left);
  }
  // A and C leave the chosen list and are appended after X in their order; B, now at 0, takes the
  // focus place and is selected.
  TChooserLists lists = Lists({"X"}, {}, {"A", "B", "C"}, {0, 2});
  lists.Exclude();
  EXPECT_EQ(TextsOf(lists.Available), (Texts{"X", "A", "C"}));
  EXPECT_EQ(SelectedOf(lists.Chosen), std::vector<int>{0});
  ExpectObjectsFollow(lists.Available);
}

TEST_F(ChooserListsTest, AllButtonsMoveEveryItemToTheEndOfTheOtherList) {
  TChooserLists lists = Lists({"C", "A", "E"}, {1}, {"B", "D"}, {0});
  // Every item moves whatever the selection; the emptied list gives the focus -1.
  EXPECT_EQ(lists.IncludeAll(), (TChooserFocus{kAvailable, -1}));
  EXPECT_EQ(TextsOf(lists.Available), Texts{});
  EXPECT_EQ(TextsOf(lists.Chosen), (Texts{"B", "D", "C", "A", "E"}));
  // B keeps the selection it had, while A, selected on the left, arrives unselected.
  EXPECT_EQ(SelectedOf(lists.Chosen), std::vector<int>{0});
  ExpectObjectsFollow(lists.Chosen);
  EXPECT_EQ(lists.Buttons(), (TMoveButtonStates{false, false, true, true}));

  // The five go back in the chosen list's order, B D C A E, not the order the available list first
  // had.
  EXPECT_EQ(lists.ExcludeAll(), (TChooserFocus{kChosen, -1}));
  EXPECT_EQ(TextsOf(lists.Available), (Texts{"B", "D", "C", "A", "E"}));
  EXPECT_EQ(TextsOf(lists.Chosen), Texts{});
  ExpectObjectsFollow(lists.Available);
  EXPECT_EQ(lists.Buttons(), (TMoveButtonStates{true, true, false, false}));
}

TEST_F(ChooserListsTest, DropsPlaceTheSelectionAtTheItemUnderThePoint) {
  struct Case {
    const char* what;
    TChooserSide source;
    TChooserSide target;
    int index;
    Texts available;
    Texts chosen;
    TChooserFocus focus;
  };
  // Available A B C with B selected; chosen V W X Y Z with W and Y selected.
  const Case cases[] = {
      {"two onto the first item of their own list",
       kChosen,
       kChosen,
       0,
       {"A", "B", "C"},
       {"W", "Y", "V", "X", "Z"},
       {kChosen, 0}},
      {"below the last item of their own list",
       kChosen,
       kChosen,
       -1,
       {"A", "B", "C"},
       {"V", "X", "Z", "W", "Y"},
       {kChosen, 0}},
      {"onto the last item of their own list",
       kChosen,
       kChosen,
       4,
       {"A", "B", "C"},
       {"V", "X", "Z", "W", "Y"},
       {kChosen, 4}},
      {"from the left onto an item",
       kAvailable,
       kChosen,
       2,
       {"A", "C"},
       {"V", "W", "B", "X", "Y", "Z"},
       {kAvailable, 1}},
      {"from the left below the last item",
       kAvailable,
       kChosen,
       -1,
       {"A", "C"},
       {"V", "W", "X", "Y", "Z", "B"},
       {kAvailable, 0}},
      {"from the right onto the first item",
       kChosen,
       kAvailable,
       0,
       {"W", "Y", "A", "B", "C"},
       {"V", "X", "Z"},
       {kChosen, 0}},
      {"from the right below the last item",
       kChosen,
       kAvailable,
       -1,
       {"A", "B", "C", "W", "Y"},
       {"V", "X", "Z"},
       {kChosen, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TChooserLists lists = Lists({"A", "B", "C"}, {1}, {"V", "W", "X", "Y", "Z"}, {1, 3});
    // The index is the target position, -1 meaning after the last item; the focus stays on the
    // source list at the drop index clamped into what is left there, -1 counting as 0: from the
    // left onto item 2 leaves A C, so 2 clamps to 1.
    EXPECT_EQ(lists.Drop(c.source, c.target, c.index), c.focus);
    EXPECT_EQ(TextsOf(lists.Available), c.available);
    EXPECT_EQ(TextsOf(lists.Chosen), c.chosen);
    ExpectObjectsFollow(lists.Available);
    ExpectObjectsFollow(lists.Chosen);
  }
}

}  // namespace
}  // namespace kavrin::utility
