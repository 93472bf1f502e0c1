/*
 * Keeps the two lists of a field chooser and performs each move on them. Items carry text, an
 * object number and a selected flag. MoveSelected and GetFirstSelection do the list work;
 * TChooserLists uses them for single and bulk moves and drops. Each step returns which list and
 * index should take the focus next, found by SetItem after the move.
 */
#include "apps/utility/field_lists.h"

namespace kavrin::utility {

// Copies the selected items first, then erases them, so a move within one list inserts items
// already removed from their old places.
void MoveSelected(TChooserItems& from, TChooserItems& to, int index) {
  TChooserItems moving;
  for (const TChooserItem& item : from) {
    if (item.Selected) moving.push_back(TChooserItem{item.Text, item.Object, false});
  }
  // Erasing from the back keeps the indices of the items not yet visited valid.
  for (auto i = static_cast<int>(from.size()) - 1; i >= 0; --i) {
    if (from[static_cast<std::size_t>(i)].Selected) from.erase(from.begin() + i);
  }
  // Within one list the index was found before the selection left it, so it may now lie past the end.
  if (index < 0 || index > static_cast<int>(to.size())) index = static_cast<int>(to.size());
  to.insert(to.begin() + index, moving.begin(), moving.end());
}

int GetFirstSelection(const TChooserItems& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Selected) return static_cast<int>(i);
  }
  return -1;
}

TChooserFocus TChooserLists::SetItem(TChooserSide side, int index) {
  TChooserItems& list = Items(side);
  // On an empty list, last is -1 and the clamps leave index -1, so nothing is selected and the
  // focus reports -1. For example, with three items, index 5 becomes 2.
  const int last = static_cast<int>(list.size()) - 1;
  if (index < 0) index = 0;
  if (index > last) index = last;
  if (index >= 0) list[static_cast<std::size_t>(index)].Selected = true;
  return TChooserFocus{side, index};
}

TMoveButtonStates TChooserLists::Buttons() const {
  const bool available = !Available.empty();
  const bool chosen = !Chosen.empty();
  return TMoveButtonStates{available, available, chosen, chosen};
}

TChooserFocus TChooserLists::MoveSelection(TChooserSide from) {
  const TChooserSide to = from == TChooserSide::Available ? TChooserSide::Chosen : TChooserSide::Available;
  // Taken before the move. With A B C D and B, C selected, first is 1; afterwards the list is A D
  // and D, now at 1, is selected.
  const int first = GetFirstSelection(Items(from));
  MoveSelected(Items(from), Items(to), -1);
  return SetItem(from, first);
}

TChooserFocus TChooserLists::MoveAll(TChooserSide from) {
  const TChooserSide to = from == TChooserSide::Available ? TChooserSide::Chosen : TChooserSide::Available;
  // Copies arrive unselected at the end of the other list; its own selections are left alone.
  for (const TChooserItem& item : Items(from)) Items(to).push_back(TChooserItem{item.Text, item.Object, false});
  Items(from).clear();
  // The source list is empty here, so SetItem reports index -1.
  return SetItem(from, 0);
}

TChooserFocus TChooserLists::Include() { return MoveSelection(TChooserSide::Available); }
TChooserFocus TChooserLists::Exclude() { return MoveSelection(TChooserSide::Chosen); }
TChooserFocus TChooserLists::IncludeAll() { return MoveAll(TChooserSide::Available); }
TChooserFocus TChooserLists::ExcludeAll() { return MoveAll(TChooserSide::Chosen); }

TChooserFocus TChooserLists::Drop(TChooserSide source, TChooserSide target, int targetIndex) {
  MoveSelected(Items(source), Items(target), targetIndex);
  // The source's focus goes to targetIndex clamped to the source list; -1 becomes 0.
  return SetItem(source, targetIndex);
}

}  // namespace kavrin::utility
