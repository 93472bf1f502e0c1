// The index order dialog: lists the table's indexes with their details; Select makes the chosen one the table's index.
#pragma once

#include "apps/utility/key_search.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"
#include "components/edit_string_grid.h"
#include "components/read_only_check_box.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

// The order grid's columns: only the name is shown, the others feed the details.
enum TIndexOrderColumn { ocName = 0, ocFields, ocDescending, ocCaseInsensitive, ocUnique, ocColumnCount };

class TSelectKeyDlg : public classlib::TForm {
 public:
  explicit TSelectKeyDlg(classlib::TComponent* owner);

  classlib::TGroupBox* KeysGroupBox;
  components::editgrid::TEditStringGrid* KeysGrid;
  classlib::TGroupBox* DetailsGroupBox;
  classlib::TLabel* FieldsLabel;
  classlib::TEdit* KeyFieldsEdit;
  components::rdonckbx::TReadOnlyCheckBox* DescendingCheckBox;
  components::rdonckbx::TReadOnlyCheckBox* CaseInsensitiveCheckBox;
  components::rdonckbx::TReadOnlyCheckBox* UniqueCheckBox;
  classlib::TButton* OKBtn;
  classlib::TButton* CancelBtn;

  // The main window's command: prepares the dialog for the table and shows it modally.
  void ChooseOrder(dataset::TKAVRINTable& table);

  // Names (the primary index first) with their field lists and Yes/No texts; selects the row of index
  // selected (0-based).
  void FillKeys(const TIndexOrder& order);

  void OKBtnClick(classlib::TComponent* sender);
  void KeysGridRowEnter(int row);
  void FormShow(classlib::TComponent* sender);

 private:
  void ShowDetails(int row);

  dataset::TKAVRINTable* table_ = nullptr;
  TIndexOrder order_;
};

}  // namespace kavrin::utility
