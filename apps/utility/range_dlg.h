// The range dialog: beginning and end values per key field of the active index; Set applies the range, Clear cancels
// it.
#pragma once

#include <string>
#include <vector>

#include "apps/utility/key_search.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"
#include "components/edit_string_grid.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TRangeDlg : public classlib::TForm {
 public:
  explicit TRangeDlg(classlib::TComponent* owner);

  classlib::TGroupBox* BegRangeGroupBox;
  components::editgrid::TEditStringGrid* BegRangeGrid;
  classlib::TGroupBox* EndRangeGroupBox;
  components::editgrid::TEditStringGrid* EndRangeGrid;
  classlib::TButton* OKBtn;
  classlib::TButton* ClearBtn;
  classlib::TButton* CancelBtn;

  // The main window's command: prepares the dialog for the table and shows it modally.
  void RangeTable(dataset::TKAVRINTable& table);

  // Both grids for the key fields, kept or rebuilt as the search dialog's grid is.
  void Prepare(const std::vector<std::string>& keyFields);

  void OKBtnClick(classlib::TComponent* sender);
  void ClearBtnClick(classlib::TComponent* sender);
  void RangeGridCanEditAcceptKey(components::editgrid::TEditStringGrid& grid, char key, bool& canAccept);
  void FormShow(classlib::TComponent* sender);

 private:
  dataset::TKAVRINTable* table_ = nullptr;
  TRememberedKey remembered_;
};

}  // namespace kavrin::utility
