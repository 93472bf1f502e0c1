// The visible-fields chooser: which fields the active browse window's grid shows, and in which
// order. Its list boxes and move buttons work through TChooserControls, which the secondary-index
// fields chooser shares; the steps themselves are the toolkit-free TChooserLists.
#pragma once

#include <memory>

#include "apps/utility/field_lists.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::classlib {
class TDataSet;
}

namespace kavrin::utility {

inline constexpr const char* VisibleFieldsDlgCaption = "Visible Fields Selection";

// The items of a chooser's list box (texts, objects as 32-bit numbers, selections), and back.
TChooserItems ChooserItemsOf(classlib::TListBox& list);
void ShowChooserItems(classlib::TListBox& list, const TChooserItems& items);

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

class TVisibleFieldsDlg : public classlib::TForm {
 public:
  explicit TVisibleFieldsDlg(classlib::TComponent* owner);

  // The active browse window's table; set before ShowModal.
  classlib::TDataSet* DataSet = nullptr;

  classlib::TGroupBox* AvailableGroupBox;
  classlib::TListBox* AvailableListBox;
  classlib::TGroupBox* VisibleGroupBox;
  classlib::TListBox* VisibleListBox;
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
  void FormShow(classlib::TComponent* sender);
  void AvailableListBoxDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                                classlib::TDragState state, bool& accept);
  void VisibleListBoxDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                              classlib::TDragState state, bool& accept);
  void VisibleListBoxDragDrop(classlib::TComponent* sender, classlib::TControl* source, int x, int y);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);

 private:
  std::unique_ptr<TChooserControls> controls_;
};

}  // namespace kavrin::utility
