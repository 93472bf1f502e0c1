// The secondary-index fields chooser as the structure editor uses it, on Qt's offscreen platform with a
// scripted seam: its lists filled with field names and numbers, driven as a user drives it (button
// presses, double-clicks, drags with the mouse, Enter and Esc), and the key fields read back in order
// with the numbers that identify them.
#include "apps/utility/key_fields_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/apps/utility/chooser_fixture.h"
#include "tests/classlib/widgets/widget_test_support.h"

namespace kavrin::utility {
namespace {

using namespace classlib;
using Fields = std::vector<TKeyField>;

// The structure's fields in row order; the numbers are not the row numbers, as after a restructure
// that moved and deleted fields.
const Fields kFields{{"ID", 1}, {"Name", 7}, {"City", 3}, {"Phone", 12}, {"Born", 5}};
// The names of kFields in row order, for checks that compare only the item texts.
const Texts kAllNames{"ID", "Name", "City", "Phone", "Born"};

// Choose registers the modal script under the caption built from the index name and then runs
// ChooseKeyFields on kFields; a cancelled dialog yields nullopt.
class KeyFieldsDlgTest : public ChooserTest<TKeyFieldsDlg> {
 protected:
  // The structure editor's "&Details..." on the index, with the script as the user's part.
  std::optional<Fields> Choose(const std::string& index, const Fields& keyFields, const std::function<void()>& script) {
    seam.ExpectModal("Details for Secondary Index " + index, [&](TForm&) { script(); });
    return ChooseKeyFields(*dialog, index, kFields, keyFields);
  }
};

TEST_F(KeyFieldsDlgTest, TheDialogIsBuiltAsTheStructureEditorUsesIt) {
  ExpectTheChooserControls(dialog->KeyGroupBox, dialog->KeyListBox, "Index Fields", {90, 91, 92, 93, 94, 95, 96, 97});
}

TEST_F(KeyFieldsDlgTest, AnIndexShowsItsKeyFieldsOnTheRightAndEveryOtherFieldInRowOrderOnTheLeft) {
  const Fields key{{"Phone", 12}, {"Name", 7}};
  const std::optional<Fields> chosen = Choose("ByPhone", key, [&] {
    EXPECT_EQ(dialog->Caption(), "Details for Secondary Index ByPhone");
    // Fields outside the key stay in structure row order, and the key fields keep the order they
    // were given in.
    EXPECT_EQ(KeyFieldsOf(*dialog->AvailableListBox), (Fields{{"ID", 1}, {"City", 3}, {"Born", 5}}));
    EXPECT_EQ(KeyFieldsOf(*dialog->KeyListBox), key);
    EXPECT_EQ(dialog->AvailableListBox->ItemIndex(), 0);
    EXPECT_EQ(dialog->KeyListBox->ItemIndex(), 0);
    EXPECT_EQ(SelectionOf(dialog->AvailableListBox), Indexes{});
    EXPECT_EQ(dialog->ActiveControl(), dialog->AvailableListBox);
    // Going by the all-or-nothing test below, the first two states are the buttons that take from
    // the available list and the last two those that take from the key list.
    EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, true, true}));
    Press(dialog->IncAllBtn);
    Press(dialog->CancelBtn);
  });
  // Cancel discards the moves already made, here the include-all press.
  EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(KeyFieldsDlgTest, EveryFieldOnOneSideDisablesTheButtonsThatWouldTakeFromTheOther) {
  const std::optional<Fields> chosen = Choose("All", {}, [&] {
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), kAllNames);
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), Texts{});
    // With the key list empty, only the first two buttons are enabled; once include-all has
    // emptied the available list, only the last two are.
    EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, false, false}));
    Press(dialog->IncAllBtn);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), Texts{});
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), kAllNames);
    EXPECT_EQ(Buttons(), (TMoveButtonStates{false, false, true, true}));
    Press(dialog->ExAllBtn);
    EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, false, false}));
    Press(dialog->IncAllBtn);
    Press(dialog->OKBtn);
  });
  // Include-all keeps row order, so the result equals kFields with their numbers.
  EXPECT_EQ(chosen, kFields);
}

TEST_F(KeyFieldsDlgTest, IncludingTheSecondAndFourthAppendsThemInOrderAndSelectsTheItemNowSecond) {
  const std::optional<Fields> chosen = Choose("ByNamePhone", {}, [&] {
    // Name (1) and Phone (3) are appended in list order, and the selection moves to City, which is
    // now at index 1.
    Select(dialog->AvailableListBox, {1, 3});
    Press(dialog->IncludeBtn);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"ID", "City", "Born"}));
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), (Texts{"Name", "Phone"}));
    EXPECT_EQ(SelectionOf(dialog->AvailableListBox), Indexes{1});
    EXPECT_EQ(SelectionOf(dialog->KeyListBox), Indexes{});
    EXPECT_EQ(dialog->ActiveControl(), dialog->AvailableListBox);
    // "<" takes the key list's selection back to the end of the available fields.
    Select(dialog->KeyListBox, {0});
    // Name returns to the end of the available list, and the selection stays on index 0, now
    // Phone.
    Press(dialog->ExcludeBtn);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"ID", "City", "Born", "Name"}));
    EXPECT_EQ(SelectionOf(dialog->KeyListBox), Indexes{0});
    EXPECT_EQ(dialog->ActiveControl(), dialog->KeyListBox);
    Select(dialog->AvailableListBox, {3});
    Press(dialog->IncludeBtn);
    Press(dialog->OKBtn);
  });
  // Name is included last, so the key is Phone then Name.
  EXPECT_EQ(chosen, (Fields{{"Phone", 12}, {"Name", 7}}));
}

TEST_F(KeyFieldsDlgTest, DoubleClicksMoveTheClickedFieldAcross) {
  const std::optional<Fields> chosen = Choose("ByCity", {{"City", 3}, {"ID", 1}}, [&] {
    // The available list is Name, Phone, Born, because City and ID start in the key; a
    // double-click on either side moves the item to the end of the other list.
    DoubleClick(dialog->AvailableListBox, 2);  // Born
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), (Texts{"City", "ID", "Born"}));
    DoubleClick(dialog->KeyListBox, 1);  // ID
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), (Texts{"City", "Born"}));
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"Name", "Phone", "ID"}));
    Press(dialog->OKBtn);
  });
  EXPECT_EQ(chosen, (Fields{{"City", 3}, {"Born", 5}}));
}

TEST_F(KeyFieldsDlgTest, DroppingTwoSelectedKeyFieldsOntoTheFirstPutsThemOnTopInTheirOrder) {
  const std::optional<Fields> chosen = Choose("Reordered", kFields, [&] {
    Select(dialog->KeyListBox, {2, 4});
    // City (2) and Born (4) are dragged from item 4 onto item 0 and keep their relative order; the
    // selection ends on index 0.
    Drag(dialog->KeyListBox, 4, dialog->KeyListBox, CentreOf(dialog->KeyListBox, 0));
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), (Texts{"City", "Born", "ID", "Name", "Phone"}));
    EXPECT_EQ(SelectionOf(dialog->KeyListBox), Indexes{0});
    Press(dialog->OKBtn);
  });
  // The numbers travel with their names.
  EXPECT_EQ(chosen, (Fields{{"City", 3}, {"Born", 5}, {"ID", 1}, {"Name", 7}, {"Phone", 12}}));
}

TEST_F(KeyFieldsDlgTest, DroppingBelowTheLastItemAppendsAndOntoAnItemInsertsThere) {
  const std::optional<Fields> chosen = Choose("ByDrops", {{"ID", 1}, {"City", 3}}, [&] {
    // From the available fields, below the last key field.
    Select(dialog->AvailableListBox, {1});  // Phone
    // Dropping below the last item appends, whether the drag comes from the other list or from the
    // same list.
    Drag(dialog->AvailableListBox, 1, dialog->KeyListBox, BelowTheItems(dialog->KeyListBox));
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), (Texts{"ID", "City", "Phone"}));
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"Name", "Born"}));
    // Within the key list, below its own last item.
    Select(dialog->KeyListBox, {0});
    Drag(dialog->KeyListBox, 0, dialog->KeyListBox, BelowTheItems(dialog->KeyListBox));
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), (Texts{"City", "Phone", "ID"}));
    // From the key list onto the second available field.
    Select(dialog->KeyListBox, {1});
    // Phone is dropped onto Born, the second available field, and is inserted before it at index
    // 1.
    Drag(dialog->KeyListBox, 1, dialog->AvailableListBox, CentreOf(dialog->AvailableListBox, 1));
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"Name", "Phone", "Born"}));
    // And from the available fields onto the first key field.
    Select(dialog->AvailableListBox, {2});
    // Born, at index 2 after the insert, goes in front of City.
    Drag(dialog->AvailableListBox, 2, dialog->KeyListBox, CentreOf(dialog->KeyListBox, 0));
    Press(dialog->OKBtn);
  });
  EXPECT_EQ(chosen, (Fields{{"Born", 5}, {"City", 3}, {"ID", 1}}));
}

TEST_F(KeyFieldsDlgTest, ADragFromElsewhereIsRefused) {
  Choose("ByCity", {{"City", 3}}, [&] {
    bool accept = true;
    // DragOver accepts only the two list boxes as sources; OK and Cancel are refused.
    dialog->KeyListBox->DragOver(dialog->OKBtn, 5, 5, TDragState::dsDragMove, accept);
    EXPECT_FALSE(accept);
    dialog->KeyListBox->DragOver(dialog->AvailableListBox, 5, 5, TDragState::dsDragMove, accept);
    EXPECT_TRUE(accept);
    dialog->AvailableListBox->DragOver(dialog->KeyListBox, 5, 5, TDragState::dsDragMove, accept);
    EXPECT_TRUE(accept);
    Select(dialog->AvailableListBox, {0});
    // A drop from the Cancel button moves nothing, even with an available field selected.
    dialog->KeyListBox->DragDrop(dialog->CancelBtn, 5, 5);
    EXPECT_EQ(ItemsOf(dialog->KeyListBox), Texts{"City"});
    Press(dialog->CancelBtn);
  });
}

TEST_F(KeyFieldsDlgTest, EnterKeepsTheChoice) {
  const std::optional<Fields> kept = Choose("ByName", {}, [&] {
    Select(dialog->AvailableListBox, {1});
    Press(dialog->IncludeBtn);
    Focus(dialog->KeyListBox);
    // With the key list focused, Return closes the dialog with mrOk, keeping Name (7).
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrOk);
  });
  EXPECT_EQ(kept, (Fields{{"Name", 7}}));
}

TEST_F(KeyFieldsDlgTest, EscDropsTheChoice) {
  const std::optional<Fields> dropped = Choose("ByName", {{"Name", 7}}, [&] {
    Press(dialog->ExAllBtn);
    Focus(dialog->AvailableListBox);
    // Esc closes with mrCancel, so the exclude-all is dropped and the result is nullopt.
    testing::PressKey(nullptr, Qt::Key_Escape);
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
  EXPECT_EQ(dropped, std::nullopt);
}

TEST_F(KeyFieldsDlgTest, OkWithNoKeyFieldsGivesAnEmptyListForTheEditorToRefuseAtSave) {
  // An OK with no key fields gives an empty list, not nullopt.
  EXPECT_EQ(Choose("Empty", {{"ID", 1}},
                   [&] {
                     Press(dialog->ExAllBtn);
                     Press(dialog->OKBtn);
                   }),
            Fields{});
}

TEST_F(KeyFieldsDlgTest, EachUseStartsFromTheListsItIsGivenAndFieldsOfOneNameKeepTheirNumbers) {
  // The include-all of this cancelled first use does not carry over to the next use.
  Choose("First", {}, [&] {
    Press(dialog->IncAllBtn);
    Press(dialog->CancelBtn);
  });
  // Two rows named alike before the editor's row check reaches them: told apart by their numbers.
  const Fields twins{{"Code", 2}, {"Code", 9}};
  // The script is registered directly because this use passes its own field list, twins, not
  // kFields.
  seam.ExpectModal("Details for Secondary Index Second", [&](TForm&) {
    // The two "Code" rows are told apart by their numbers: 9 starts in the key and 2 stays
    // available.
    EXPECT_EQ(KeyFieldsOf(*dialog->AvailableListBox), (Fields{{"Code", 2}}));
    EXPECT_EQ(KeyFieldsOf(*dialog->KeyListBox), (Fields{{"Code", 9}}));
    EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, true, true}));
    Select(dialog->AvailableListBox, {0});
    Press(dialog->IncludeBtn);
    Press(dialog->OKBtn);
  });
  // The included field is appended, so the result is 9 and then 2.
  EXPECT_EQ(ChooseKeyFields(*dialog, "Second", twins, {{"Code", 9}}), (Fields{{"Code", 9}, {"Code", 2}}));
}

TEST_F(KeyFieldsDlgTest, TheEditorMayFillAndReadTheListsItself) {
  dialog->SetCaption("Details for Secondary Index ByCity");
  dialog->AvailableListBox->Clear();
  dialog->KeyListBox->Clear();
  // Each field number is stored in the item's object pointer as an integer, the same form that
  // KeyFieldsOf reads back.
  dialog->AvailableListBox->Items().AddObject("ID", reinterpret_cast<TItemObject>(std::intptr_t{1}));
  dialog->AvailableListBox->Items().AddObject("Name", reinterpret_cast<TItemObject>(std::intptr_t{7}));
  dialog->KeyListBox->Items().AddObject("City", reinterpret_cast<TItemObject>(std::intptr_t{3}));
  seam.ExpectModal("Details for Secondary Index ByCity", [&](TForm&) {
    EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, true, true}));
    Select(dialog->AvailableListBox, {1});
    Press(dialog->IncludeBtn);
    Press(dialog->OKBtn);
  });
  // ShowModal is called directly without ChooseKeyFields, so the lists are read back by hand, with
  // the numbers cast back from the object pointers.
  ASSERT_EQ(dialog->ShowModal(), mrOk);
  const TStringItems& key = dialog->KeyListBox->Items();
  ASSERT_EQ(key.Count(), 2);
  EXPECT_EQ(key.Strings(0), "City");
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(key.Objects(0)), 3);
  EXPECT_EQ(key.Strings(1), "Name");
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(key.Objects(1)), 7);
}

}  // namespace
}  // namespace kavrin::utility
