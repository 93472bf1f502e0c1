// The key search dialog: a value per key field of the active index; Search goes to the key, exact or nearest.
// Also the key value grids and buttons it shares with the range dialog.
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

// The key value grids' columns.
enum TKeyValueColumn { kcKeyField = 0, kcValue = 1 };

// A key value grid on parent: "Key Field" and "Value", one fixed row, typed values in the value column
// only, no row added or deleted from the keyboard.
components::editgrid::TEditStringGrid* NewKeyValueGrid(classlib::TWinControl& parent, int helpContext);
// A key value grid filling a captioned group of the dialog, the group at (8, top) across the dialog.
components::editgrid::TEditStringGrid* NewKeyValueGroup(classlib::TWinControl& dialog, classlib::TGroupBox*& group,
                                                        const char* caption, int top, int height, int helpContext);
// The key dialogs' command buttons, 75 by 25; Cancel closes the dialog with mrCancel.
classlib::TButton* NewKeyDlgButton(classlib::TWinControl& dialog, const char* caption, int left, int top,
                                   int helpContext);
classlib::TButton* NewKeyDlgCancelButton(classlib::TWinControl& dialog, int left, int top, int helpContext);
// A fresh grid for the key fields, every value empty.
void FillKeyValueGrid(components::editgrid::TEditStringGrid& grid, const std::vector<std::string>& keyFields);
// The rows of the grid, in order.
std::vector<TKeyValue> KeyValuesOf(const components::editgrid::TEditStringGrid& grid);
// The value cell of the first data row, ready for typing.
void MoveToFirstValue(components::editgrid::TEditStringGrid& grid);
// The focus in the grid, on the value of data row (0-based).
void FocusKeyValue(components::editgrid::TEditStringGrid& grid, int row);

// The table a key dialog serves, held for one modal run and forgotten after it however it ends.
class TTableForRun {
 public:
  TTableForRun(dataset::TKAVRINTable*& held, dataset::TKAVRINTable& table) : held_(held) { held = &table; }
  ~TTableForRun() { held_ = nullptr; }
  TTableForRun(const TTableForRun&) = delete;
  TTableForRun& operator=(const TTableForRun&) = delete;

 private:
  dataset::TKAVRINTable*& held_;
};

class TSearchDlg : public classlib::TForm {
 public:
  explicit TSearchDlg(classlib::TComponent* owner);

  classlib::TGroupBox* SearchGroupBox;
  components::editgrid::TEditStringGrid* SearchGrid;
  classlib::TGroupBox* OptionsGroupBox;
  classlib::TCheckBox* FindNearestCheckBox;
  classlib::TButton* OKBtn;
  classlib::TButton* CancelBtn;

  // The main window's command: prepares the dialog for the table and shows it modally.
  void SearchTable(dataset::TKAVRINTable& table);

  // The grid for the key fields: kept with its values when the table's index, table name and key fields
  // are those of the last search, else rebuilt empty; the value of the first row made current.
  void Prepare(const std::vector<std::string>& keyFields);

  void OKBtnClick(classlib::TComponent* sender);
  void SearchGridKeyPress(classlib::TComponent* sender, char& key);
  void FormShow(classlib::TComponent* sender);

 private:
  dataset::TKAVRINTable* table_ = nullptr;
  TRememberedKey remembered_;
};

}  // namespace kavrin::utility
