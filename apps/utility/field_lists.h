// The two lists of NORVA's field choosers (the secondary-index fields and the visible fields): the
// items on each side with their objects and selection, and every step the move buttons, the
// double-clicks and drag and drop take on them. The dialogs copy their list boxes into this model,
// take one step and copy the result back, so both twins behave the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::utility {

struct TChooserItem {
  std::string Text;
  std::int32_t Object = 0;  // a field number, an index or nothing, as the chooser uses it
  bool Selected = false;
  bool operator==(const TChooserItem&) const = default;
};
using TChooserItems = std::vector<TChooserItem>;

// Moves the selected items of from, with their objects and in their list order, into to at index
// (appended when index is -1 or past the end); moved items arrive unselected. from and to may be
// one list: the items are taken out first and go in at the index given.
void MoveSelected(TChooserItems& from, TChooserItems& to, int index);
// The index of the first selected item; -1 when none.
int GetFirstSelection(const TChooserItems& list);

enum class TChooserSide { Available, Chosen };

// Which list takes the focus after a step, and the item selected in it (-1: the list is empty).
struct TChooserFocus {
  TChooserSide List = TChooserSide::Available;
  int Index = -1;
  bool operator==(const TChooserFocus&) const = default;
};

// Which of ">", ">>", "<" and "<<" are enabled.
struct TMoveButtonStates {
  bool Include = false;
  bool IncludeAll = false;
  bool Exclude = false;
  bool ExcludeAll = false;
  bool operator==(const TMoveButtonStates&) const = default;
};

class TChooserLists {
 public:
  TChooserItems Available;
  TChooserItems Chosen;  // "Index Fields" or "Visible Fields"

  TChooserItems& Items(TChooserSide side) { return side == TChooserSide::Available ? Available : Chosen; }
  const TChooserItems& Items(TChooserSide side) const { return side == TChooserSide::Available ? Available : Chosen; }

  // Selects the item at index of a list (-1 means the first, past the end the last), leaving the
  // other selections as they are; nothing on an empty list.
  TChooserFocus SetItem(TChooserSide side, int index);
  // ">" and ">>" exactly when the available list has items, "<" and "<<" when the chosen one has.
  TMoveButtonStates Buttons() const;

  // ">" (and a double-click on the available list): the selection goes to the end of the chosen list
  // and the item now at the first selection's old place is selected. Exclude is "<", the other way.
  TChooserFocus Include();
  TChooserFocus Exclude();
  // ">>" and "<<": every item goes to the end of the other list.
  TChooserFocus IncludeAll();
  TChooserFocus ExcludeAll();
  // A drop of source's selection on target at targetIndex (the item under the drop point, -1 below the
  // last one); on the same list the selection is reordered to the index found before it was taken out.
  TChooserFocus Drop(TChooserSide source, TChooserSide target, int targetIndex);

 private:
  TChooserFocus MoveSelection(TChooserSide from);
  TChooserFocus MoveAll(TChooserSide from);
};

}  // namespace kavrin::utility
