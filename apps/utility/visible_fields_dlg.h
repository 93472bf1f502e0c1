// The visible-fields chooser: which fields the active browse window's grid shows, and in which
// order. The twin of the secondary-index fields chooser on the same TFieldChooserDlg; the steps
// themselves are the toolkit-free TChooserLists.
#pragma once

#include "apps/utility/chooser_controls.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::classlib {
class TDataSet;
}

namespace kavrin::utility {

inline constexpr const char* VisibleFieldsDlgCaption = "Visible Fields Selection";

class TVisibleFieldsDlg : public TFieldChooserDlg {
 public:
  explicit TVisibleFieldsDlg(classlib::TComponent* owner);

  // The active browse window's table; set before ShowModal.
  classlib::TDataSet* DataSet = nullptr;

  classlib::TGroupBox* const VisibleGroupBox = ChosenGroupBox;
  classlib::TListBox* const VisibleListBox = ChosenListBox;

  // The table's fields by name: the visible ones on the right, the others on the left, in field order.
  void FormShow(classlib::TComponent* sender) override;
  void VisibleListBoxDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                              classlib::TDragState state, bool& accept) {
    ChosenListBoxDragOver(sender, source, x, y, state, accept);
  }
  void VisibleListBoxDragDrop(classlib::TComponent* sender, classlib::TControl* source, int x, int y) {
    ChosenListBoxDragDrop(sender, source, x, y);
  }
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

}  // namespace kavrin::utility
