// What the two field choosers (the secondary-index fields and the visible fields) share on screen:
// their list boxes and move buttons, laid out alike, and each step of a move taken on the toolkit-free
// TChooserLists and shown again.
#pragma once

#include "apps/utility/field_lists.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

// The items of a chooser's list box (texts, objects as 32-bit numbers, selections), and back.
TChooserItems ChooserItemsOf(classlib::TListBox& list);
void ShowChooserItems(classlib::TListBox& list, const TChooserItems& items);

// A chooser's list box in its captioned group, with left the group's place on the form; and one of the
// move buttons between the two groups.
classlib::TListBox* ChooserListBox(classlib::TForm& form, classlib::TGroupBox*& group, const char* caption, int left,
                                   int tag);
classlib::TButton* ChooserMoveButton(classlib::TForm& form, const char* caption, int tag, int top);

// One chooser's two list boxes and four move buttons: each step reads both lists into the model,
// takes the step there and shows the result, with the focus and the buttons it leaves.
class TChooserControls {
 public:
  TChooserControls(classlib::TListBox& available, classlib::TListBox& chosen, classlib::TButton& include,
                   classlib::TButton& includeAll, classlib::TButton& exclude, classlib::TButton& excludeAll);

  TChooserLists Read();
  // Shows both lists, focuses the focus list with its item selected and sets the buttons.
  void Show(const TChooserLists& lists, const TChooserFocus& focus);

  void MoveSelected(classlib::TListBox& fromList, classlib::TListBox& toList, int index);
  int GetFirstSelection(classlib::TListBox& list);
  void SetItem(classlib::TListBox& list, int index);
  void SetButtons();

  void Include();
  void Exclude();
  void IncludeAll();
  void ExcludeAll();
  // Either list takes a drag from either list.
  bool Accepts(const classlib::TControl* source) const;
  // A drop at (x, y) of target of source's selection.
  void Drop(classlib::TControl& target, classlib::TControl* source, int x, int y);

  // Owner-drawn items, 15 pixels high, multi-select, dragged automatically, double-clicks moving
  // across; the buttons and drag handlers stay the form's to bind.
  void Prepare();

 private:
  TChooserSide SideOf(const classlib::TControl& list) const;
  classlib::TListBox& ListOf(TChooserSide side) const { return side == TChooserSide::Available ? available_ : chosen_; }

  classlib::TListBox& available_;
  classlib::TListBox& chosen_;
  classlib::TButton& include_;
  classlib::TButton& includeAll_;
  classlib::TButton& exclude_;
  classlib::TButton& excludeAll_;
};

}  // namespace kavrin::utility
