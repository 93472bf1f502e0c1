// The form the two field choosers (the secondary-index fields and the visible fields) share: two list
// boxes in captioned groups, the move buttons between them, OK and Cancel, and every step a button, a
// double-click or a drop takes, each read into the toolkit-free TChooserLists, taken there and shown
// again. The twins add only how their lists are filled and what OK does.
#pragma once

#include "apps/utility/field_lists.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

// The items of a chooser's list box (texts, objects as 32-bit numbers, selections), and back.
TChooserItems ChooserItemsOf(classlib::TListBox& list);
void ShowChooserItems(classlib::TListBox& list, const TChooserItems& items);

// What tells one chooser from its twin on screen.
struct TFieldChooserDescription {
  const char* Name;
  const char* Caption;  // nullptr: the caller sets it before each use
  const char* ChosenCaption;
  // The available list's help context; the chosen list, ">", ">>", "<", "<<", OK and Cancel follow it.
  int HelpContext;
};

class TFieldChooserDlg : public classlib::TForm {
 public:
  TFieldChooserDlg(classlib::TComponent* owner, const TFieldChooserDescription& description);

  classlib::TGroupBox* AvailableGroupBox;
  classlib::TListBox* AvailableListBox;
  classlib::TGroupBox* ChosenGroupBox;
  classlib::TListBox* ChosenListBox;
  classlib::TButton* IncludeBtn;
  classlib::TButton* IncAllBtn;
  classlib::TButton* ExcludeBtn;
  classlib::TButton* ExAllBtn;
  classlib::TButton* OKBtn;
  classlib::TButton* CancelBtn;

  void MoveSelected(classlib::TListBox& fromList, classlib::TListBox& toList, int index);
  int GetFirstSelection(classlib::TListBox& list);
  void SetItem(classlib::TListBox& list, int index);
  void SetButtons();

  void IncludeBtnClick(classlib::TComponent* sender);
  void ExcludeBtnClick(classlib::TComponent* sender);
  void IncAllBtnClick(classlib::TComponent* sender);
  void ExcAllBtnClick(classlib::TComponent* sender);
  // Item 0 of each list current, the focus on the available list, the buttons set.
  virtual void FormShow(classlib::TComponent* sender);
  // Either list takes a drag from either list.
  void AvailableListBoxDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                                classlib::TDragState state, bool& accept);
  void ChosenListBoxDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                             classlib::TDragState state, bool& accept);
  // Both lists' drop: source's selection goes in at the item under (x, y) of the list dropped on.
  void ChosenListBoxDragDrop(classlib::TComponent* sender, classlib::TControl* source, int x, int y);

 private:
  TChooserLists Read();
  // Shows both lists, focuses the focus list with its item selected and sets the buttons.
  void Show(const TChooserLists& lists, const TChooserFocus& focus);
  // One step of the buttons and double-clicks, taken on both lists as they stand.
  void Take(TChooserFocus (TChooserLists::*step)());
  bool Accepts(const classlib::TControl* source) const;
  TChooserSide SideOf(const classlib::TControl& list) const;
  classlib::TListBox& ListOf(TChooserSide side) const;
};

}  // namespace kavrin::utility
