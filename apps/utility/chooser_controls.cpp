/*
 * Builds a dialog with two list boxes, one of available items and one of chosen items, and
 * converts between those list boxes and plain TChooserItems and TChooserLists values. Each action
 * reads both lists with Read, lets a TChooserLists step compute new lists and a focus, and writes
 * them back with Show, which also refreshes the move buttons. The include and exclude buttons,
 * double-clicks and drag and drop all take this path. Each item's object slot carries a 32-bit
 * number.
 */
#include "apps/utility/chooser_controls.h"

#include <cstdint>

namespace kavrin::utility {

using namespace classlib;

namespace {

constexpr int kItemHeight = 15;

// The number is kept in the list's pointer-sized object slot. A value stored by NumberObject comes
// back unchanged here: 7 goes in as an object and reads back as 7.
std::int32_t ObjectNumber(TItemObject object) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
}
TItemObject NumberObject(std::int32_t number) {
  return reinterpret_cast<TItemObject>(static_cast<std::intptr_t>(number));
}

// A list box in its captioned group, with left the group's place on the form: owner-drawn items,
// multi-select, dragged automatically.
TListBox* ChooserListBox(TForm& form, TGroupBox*& group, const char* caption, int left, int tag) {
  // The group is placed at top 8 with a size of 153 by 209, and the list sits 8 pixels inside it.
  group = new TGroupBox(form);
  group->SetBounds(left, 8, 153, 209);
  group->SetCaption(caption);
  auto* list = new TListBox(*group);
  list->SetBounds(8, 18, 137, 183);
  list->Tag = tag;
  list->SetMultiSelect(true);
  list->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  list->SetItemHeight(kItemHeight);
  list->SetDragMode(TDragMode::dmAutomatic);
  // The drawing lambda captures the list itself; it fills the item's rectangle and writes the item
  // text 2 pixels in from the left.
  list->OnDrawItem = [list](TComponent*, int index, const TRect& rect, TOwnerDrawState) {
    TCanvas& canvas = list->Canvas();
    canvas.FillRect(rect);
    canvas.TextOut(rect.Left + 2, rect.Top, list->Items().Strings(index));
  };
  return list;
}

// One of the move buttons between the two groups.
TButton* ChooserMoveButton(TForm& form, const char* caption, int tag, int top) {
  auto* button = new TButton(form);
  // Left 169 puts the 34-wide button in the gap between the available group, which ends at 161,
  // and the chosen group, which starts at 211.
  button->SetBounds(169, top, 34, 25);
  button->SetCaption(caption);
  button->Tag = tag;
  return button;
}

TButton* ChooserCloseButton(TForm& form, const char* caption, int tag, int left, TModalResult result) {
  auto* button = new TButton(form);
  button->SetBounds(left, 227, 75, 25);
  button->SetCaption(caption);
  button->Tag = tag;
  button->ModalResult = result;
  return button;
}

}  // namespace

// One item per string, in list order, with its text, object number and selection state.
TChooserItems ChooserItemsOf(TListBox& list) {
  TChooserItems items;
  const TStringItems& strings = list.Items();
  for (int i = 0; i < strings.Count(); ++i) {
    items.push_back(TChooserItem{strings.Strings(i), ObjectNumber(strings.Objects(i)), list.Selected(i)});
  }
  return items;
}

void ShowChooserItems(TListBox& list, const TChooserItems& items) {
  // The scroll position is saved and restored, since Clear and the refill would otherwise leave
  // the list scrolled to its top.
  const int top = list.TopIndex();
  TStringItems& strings = list.Items();
  strings.Clear();
  for (const TChooserItem& item : items) strings.AddObject(item.Text, NumberObject(item.Object));
  // Clear drops every selection, so selections are reapplied by index after the refill.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].Selected) list.SetSelected(static_cast<int>(i), true);
  }
  list.SetTopIndex(top);
}

TFieldChooserDlg::TFieldChooserDlg(TComponent* owner, const TFieldChooserDescription& description) : TForm(owner) {
  Name = description.Name;
  if (description.Caption) SetCaption(description.Caption);
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(372);
  SetHeight(260);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  // The eight controls take consecutive tags from the description's help context: the lists take
  // +0 and +1, the move buttons +2 to +5, and OK and Cancel +6 and +7.
  const int help = description.HelpContext;
  AvailableListBox = ChooserListBox(*this, AvailableGroupBox, "Available Fields", 8, help);
  ChosenListBox = ChooserListBox(*this, ChosenGroupBox, description.ChosenCaption, 211, help + 1);

  IncludeBtn = ChooserMoveButton(*this, ">", help + 2, 48);
  IncAllBtn = ChooserMoveButton(*this, ">>", help + 3, 80);
  ExcludeBtn = ChooserMoveButton(*this, "<", help + 4, 112);
  ExAllBtn = ChooserMoveButton(*this, "<<", help + 5, 144);
  // Both exclude buttons start disabled; SetButtons recomputes every button state when the form is
  // shown.
  ExcludeBtn->SetEnabled(false);
  ExAllBtn->SetEnabled(false);

  OKBtn = ChooserCloseButton(*this, "&OK", help + 6, 208, mrOk);
  OKBtn->SetDefault(true);
  CancelBtn = ChooserCloseButton(*this, "Cancel", help + 7, 289, mrCancel);
  CancelBtn->SetCancel(true);

  AvailableListBox->OnDblClick = [this](TComponent* s) { IncludeBtnClick(s); };
  ChosenListBox->OnDblClick = [this](TComponent* s) { ExcludeBtnClick(s); };
  IncludeBtn->OnClick = [this](TComponent* s) { IncludeBtnClick(s); };
  IncAllBtn->OnClick = [this](TComponent* s) { IncAllBtnClick(s); };
  ExcludeBtn->OnClick = [this](TComponent* s) { ExcludeBtnClick(s); };
  ExAllBtn->OnClick = [this](TComponent* s) { ExcAllBtnClick(s); };
  AvailableListBox->OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    AvailableListBoxDragOver(s, source, x, y, state, accept);
  };
  ChosenListBox->OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    ChosenListBoxDragOver(s, source, x, y, state, accept);
  };
  // Both lists share one drop handler, which tells the target apart by its sender.
  for (TListBox* list : {AvailableListBox, ChosenListBox}) {
    list->OnDragDrop = [this](TComponent* s, TControl* source, int x, int y) {
      ChosenListBoxDragDrop(s, source, x, y);
    };
  }
  OnShow = [this](TComponent* s) { FormShow(s); };
}

TChooserLists TFieldChooserDlg::Read() {
  TChooserLists lists;
  lists.Available = ChooserItemsOf(*AvailableListBox);
  lists.Chosen = ChooserItemsOf(*ChosenListBox);
  return lists;
}

void TFieldChooserDlg::Show(const TChooserLists& lists, const TChooserFocus& focus) {
  ShowChooserItems(*AvailableListBox, lists.Available);
  ShowChooserItems(*ChosenListBox, lists.Chosen);
  // The focus names which list gets the keyboard after the step.
  TListBox& list = ListOf(focus.List);
  list.SetFocus();
  // The selected item is also the current one, so the keyboard goes on from it.
  if (focus.Index >= 0) list.SetItemIndex(focus.Index);
  SetButtons();
}

bool TFieldChooserDlg::Accepts(const TControl* source) const {
  return source == AvailableListBox || source == ChosenListBox;
}

TChooserSide TFieldChooserDlg::SideOf(const TControl& list) const {
  return &list == AvailableListBox ? TChooserSide::Available : TChooserSide::Chosen;
}

TListBox& TFieldChooserDlg::ListOf(TChooserSide side) const {
  return side == TChooserSide::Available ? *AvailableListBox : *ChosenListBox;
}

void TFieldChooserDlg::MoveSelected(TListBox& fromList, TListBox& toList, int index) {
  // When both sides are the same list, one item set is passed as both source and destination, so a
  // move within that list works on a single copy.
  if (&fromList == &toList) {
    TChooserItems items = ChooserItemsOf(fromList);
    utility::MoveSelected(items, items, index);
    ShowChooserItems(fromList, items);
    return;
  }
  TChooserItems from = ChooserItemsOf(fromList);
  TChooserItems to = ChooserItemsOf(toList);
  utility::MoveSelected(from, to, index);
  ShowChooserItems(fromList, from);
  ShowChooserItems(toList, to);
}

// Returns the index utility::GetFirstSelection finds among the list's items.
int TFieldChooserDlg::GetFirstSelection(TListBox& list) { return utility::GetFirstSelection(ChooserItemsOf(list)); }

void TFieldChooserDlg::SetItem(TListBox& list, int index) {
  TChooserLists lists = Read();
  // Read rebuilds the value from the screen, and the step returns the focus that Show then
  // applies.
  Show(lists, lists.SetItem(SideOf(list), index));
}

void TFieldChooserDlg::SetButtons() {
  const TMoveButtonStates states = Read().Buttons();
  IncludeBtn->SetEnabled(states.Include);
  IncAllBtn->SetEnabled(states.IncludeAll);
  ExcludeBtn->SetEnabled(states.Exclude);
  ExAllBtn->SetEnabled(states.ExcludeAll);
}

void TFieldChooserDlg::Take(TChooserFocus (TChooserLists::*step)()) {
  TChooserLists lists = Read();
  // lists is bound by reference, and the step runs before Show's body, so Show sees the lists as
  // the step left them.
  Show(lists, (lists.*step)());
}

void TFieldChooserDlg::IncludeBtnClick(TComponent*) { Take(&TChooserLists::Include); }
void TFieldChooserDlg::ExcludeBtnClick(TComponent*) { Take(&TChooserLists::Exclude); }
void TFieldChooserDlg::IncAllBtnClick(TComponent*) { Take(&TChooserLists::IncludeAll); }
void TFieldChooserDlg::ExcAllBtnClick(TComponent*) { Take(&TChooserLists::ExcludeAll); }

void TFieldChooserDlg::FormShow(TComponent*) {
  // Index 0 in both lists makes the first item current, so the keyboard starts from the top.
  AvailableListBox->SetItemIndex(0);
  ChosenListBox->SetItemIndex(0);
  AvailableListBox->SetFocus();
  SetButtons();
}

void TFieldChooserDlg::AvailableListBoxDragOver(TComponent*, TControl* source, int, int, TDragState, bool& accept) {
  // Only items dragged from one of the dialog's two lists are accepted.
  accept = Accepts(source);
}
void TFieldChooserDlg::ChosenListBoxDragOver(TComponent*, TControl* source, int, int, TDragState, bool& accept) {
  accept = Accepts(source);
}

void TFieldChooserDlg::ChosenListBoxDragDrop(TComponent* sender, TControl* source, int x, int y) {
  auto* target = dynamic_cast<TControl*>(sender);
  if (!target || !Accepts(source) || !Accepts(target)) return;
  // ItemAtPos with true gives -1 for a point below the last item, and Drop receives that value as
  // the index.
  const int index = ListOf(SideOf(*target)).ItemAtPos(TPoint{x, y}, true);
  TChooserLists lists = Read();
  Show(lists, lists.Drop(SideOf(*source), SideOf(*target), index));
}

}  // namespace kavrin::utility
