#include "apps/utility/chooser_controls.h"

#include <cstdint>

namespace kavrin::utility {

using namespace classlib;

namespace {

constexpr int kItemHeight = 15;

std::int32_t ObjectNumber(TItemObject object) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
}
TItemObject NumberObject(std::int32_t number) {
  return reinterpret_cast<TItemObject>(static_cast<std::intptr_t>(number));
}

}  // namespace

TButton* ChooserMoveButton(TForm& form, const char* caption, int tag, int top) {
  auto* button = new TButton(form);
  button->SetBounds(169, top, 34, 25);
  button->SetCaption(caption);
  button->Tag = tag;
  return button;
}

TListBox* ChooserListBox(TForm& form, TGroupBox*& group, const char* caption, int left, int tag) {
  group = new TGroupBox(form);
  group->SetBounds(left, 8, 153, 209);
  group->SetCaption(caption);
  auto* list = new TListBox(*group);
  list->SetBounds(8, 18, 137, 183);
  list->Tag = tag;
  return list;
}

TChooserItems ChooserItemsOf(TListBox& list) {
  TChooserItems items;
  const TStringItems& strings = list.Items();
  for (int i = 0; i < strings.Count(); ++i) {
    items.push_back(TChooserItem{strings.Strings(i), ObjectNumber(strings.Objects(i)), list.Selected(i)});
  }
  return items;
}

void ShowChooserItems(TListBox& list, const TChooserItems& items) {
  const int top = list.TopIndex();
  TStringItems& strings = list.Items();
  strings.Clear();
  for (const TChooserItem& item : items) strings.AddObject(item.Text, NumberObject(item.Object));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].Selected) list.SetSelected(static_cast<int>(i), true);
  }
  list.SetTopIndex(top);
}

TChooserControls::TChooserControls(TListBox& available, TListBox& chosen, TButton& include, TButton& includeAll,
                                   TButton& exclude, TButton& excludeAll)
    : available_(available),
      chosen_(chosen),
      include_(include),
      includeAll_(includeAll),
      exclude_(exclude),
      excludeAll_(excludeAll) {}

void TChooserControls::Prepare() {
  for (TListBox* list : {&available_, &chosen_}) {
    list->SetMultiSelect(true);
    list->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
    list->SetItemHeight(kItemHeight);
    list->SetDragMode(TDragMode::dmAutomatic);
    list->OnDrawItem = [list](TComponent*, int index, const TRect& rect, TOwnerDrawState) {
      TCanvas& canvas = list->Canvas();
      canvas.FillRect(rect);
      canvas.TextOut(rect.Left + 2, rect.Top, list->Items().Strings(index));
    };
  }
  available_.OnDblClick = [this](TComponent*) { Include(); };
  chosen_.OnDblClick = [this](TComponent*) { Exclude(); };
}

TChooserLists TChooserControls::Read() {
  TChooserLists lists;
  lists.Available = ChooserItemsOf(available_);
  lists.Chosen = ChooserItemsOf(chosen_);
  return lists;
}

void TChooserControls::Show(const TChooserLists& lists, const TChooserFocus& focus) {
  ShowChooserItems(available_, lists.Available);
  ShowChooserItems(chosen_, lists.Chosen);
  TListBox& list = ListOf(focus.List);
  list.SetFocus();
  // The selected item is also the current one, so the keyboard goes on from it.
  if (focus.Index >= 0) list.SetItemIndex(focus.Index);
  SetButtons();
}

TChooserSide TChooserControls::SideOf(const TControl& list) const {
  return &list == &available_ ? TChooserSide::Available : TChooserSide::Chosen;
}

void TChooserControls::MoveSelected(TListBox& fromList, TListBox& toList, int index) {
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

int TChooserControls::GetFirstSelection(TListBox& list) { return utility::GetFirstSelection(ChooserItemsOf(list)); }

void TChooserControls::SetItem(TListBox& list, int index) {
  TChooserLists lists = Read();
  Show(lists, lists.SetItem(SideOf(list), index));
}

void TChooserControls::SetButtons() {
  const TMoveButtonStates states = Read().Buttons();
  include_.SetEnabled(states.Include);
  includeAll_.SetEnabled(states.IncludeAll);
  exclude_.SetEnabled(states.Exclude);
  excludeAll_.SetEnabled(states.ExcludeAll);
}

void TChooserControls::Include() {
  TChooserLists lists = Read();
  Show(lists, lists.Include());
}

void TChooserControls::Exclude() {
  TChooserLists lists = Read();
  Show(lists, lists.Exclude());
}

void TChooserControls::IncludeAll() {
  TChooserLists lists = Read();
  Show(lists, lists.IncludeAll());
}

void TChooserControls::ExcludeAll() {
  TChooserLists lists = Read();
  Show(lists, lists.ExcludeAll());
}

bool TChooserControls::Accepts(const TControl* source) const { return source == &available_ || source == &chosen_; }

void TChooserControls::Drop(TControl& target, TControl* source, int x, int y) {
  if (!Accepts(source) || !Accepts(&target)) return;
  const int index = ListOf(SideOf(target)).ItemAtPos(TPoint{x, y}, true);
  TChooserLists lists = Read();
  Show(lists, lists.Drop(SideOf(*source), SideOf(target), index));
}

}  // namespace kavrin::utility
