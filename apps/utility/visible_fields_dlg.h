// The visible-fields chooser: which fields the active browse window's grid shows, and in which
// order. Its list boxes and move buttons work through TChooserControls, which the secondary-index
// fields chooser shares; the steps themselves are the toolkit-free TChooserLists.
#pragma once

#include <memory>

#include "apps/utility/chooser_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::classlib {
class TDataSet;
}

namespace kavrin::utility {

inline constexpr const char* VisibleFieldsDlgCaption = "Visible Fields Selection";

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
