// The structure editor: the one editor of a table's structure, for a new data file (File New) and for
// an existing one (Restructure). A thin form over TStructureModel, whose cells are the two grids' own
// (the keys grid carries each row's key field list in a hidden sixth column); the checks, the engine's
// descriptors and the close decision are structure_checks'. The main window takes its part in a
// restructure through OnRestructureBegin and OnRestructureEnd.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/utility/structure_checks.h"
#include "apps/utility/structure_model.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"
#include "components/edit_string_grid.h"
#include "components/reg_files.h"
#include "engine/data_file.h"

namespace kavrin::utility {

class TFieldDetailsDlg;
class TKeyFieldsDlg;
class TProgressDlg;

inline constexpr const char* SaveNewDataFileTitle = "Save New Data File";
inline constexpr const char* NewDataFileName = "NEW.DAT";
inline constexpr const char* RestructuringStatusText = " Restructuring...";
// The progress window's caption: this and the data file's name as the engine holds it.
inline constexpr const char* RestructureProgressCaption = "Restructuring data file ";
inline constexpr const char* RestructureProgressLabel = "Restructuring record #";

// A structure grid: an editable grid that also tells when it has handled a key and when its rows were
// added or removed, whoever did it, so the totals follow the grid's own Insert, Down, Ctrl+Delete and
// dropped empty rows.
class TStructureGrid : public components::editgrid::TEditStringGrid {
 public:
  using TEditStringGrid::TEditStringGrid;
  std::function<void()> OnKeyHandled;
  std::function<void()> OnRowCountChanged;
  void KeyDown(classlib::Word& key, classlib::TShiftState shift) override;
  void SizeChanged(int oldColCount, int oldRowCount) override;
};

class TStructureDlg : public classlib::TForm {
 public:
  explicit TStructureDlg(classlib::TComponent* owner);
  ~TStructureDlg() override;

  classlib::TPageControl* Notebook;
  classlib::TTabSheet* FieldsSheet;
  classlib::TTabSheet* KeysSheet;
  classlib::TButton* OKBtn;
  classlib::TButton* CancelBtn;
  classlib::TSaveDialog* SaveDialog;

  classlib::TLabel* DescriptionLabel;
  classlib::TEdit* DescriptionEdit;
  classlib::TCheckBox* EncryptedCheckBox;
  classlib::TLabel* PasswordLabel;
  classlib::TEdit* PasswordEdit;
  classlib::TGroupBox* PrimaryKeyGroupBox;
  classlib::TCheckBox* PrimaryKeyDescendCheckBox;
  classlib::TCheckBox* PrimaryKeyCaseCheckBox;
  TStructureGrid* FieldsGrid;
  classlib::TLabel* TotalFieldsLabel;
  classlib::TEdit* TotalFieldsEdit;
  classlib::TLabel* RecordSizeLabel;
  classlib::TEdit* RecordSizeEdit;
  classlib::TLabel* BlobBlockSizeLabel;
  classlib::TEdit* BlobBlockSizeEdit;
  classlib::TButton* FieldDetailsButton;

  TStructureGrid* KeysGrid;
  classlib::TLabel* TotalKeysLabel;
  classlib::TEdit* TotalKeysEdit;
  classlib::TButton* SecondaryKeyDetailsButton;

  // The dialogs this one opens; the program sets them.
  TFieldDetailsDlg* FieldDetailsDlg = nullptr;
  TKeyFieldsDlg* KeyFieldsDlg = nullptr;
  // Where the restructure's progress shows; the main window shows and hides it.
  TProgressDlg* ProgressDlg = nullptr;
  // The main window's busy state around a restructure: Begin before the engine runs, with the data file's
  // name as the engine holds it; End after it, whatever happened.
  std::function<void(const std::string& dataFileName)> OnRestructureBegin;
  std::function<void()> OnRestructureEnd;

  TStructureModel& Model() { return *model_; }
  engine::TDataFile& DataFile() { return *dataFile_; }
  // Cleared by a Cancel answer to a data-loss question of the restructure that runs.
  bool RestructureOK() const { return restructureOK_; }

  // A new data file.
  void NewStructure();
  // An existing table's structure, read with exclusive access; a password the engine does not know is
  // asked through the session's password dialog. Engine errors pass on and change nothing.
  void LoadStructure(const std::string& fileName);
  std::string FieldNameByNumber(std::int16_t number) const { return model_->FieldNameByNumber(number); }
  void UpdateFieldTotals();
  void UpdateIndexTotals();
  // Save follows the modified state and the totals follow the rows: after every change, also one made to
  // the model from outside the dialog's controls.
  void Changed();

  void FormShow(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
  void NotebookChanging(classlib::TComponent* sender, bool& allowChange);
  void FieldDetailsButtonClick(classlib::TComponent* sender);
  void SecondaryKeyDetailsButtonClick(classlib::TComponent* sender);
  void FieldsGridMouseDown(classlib::TComponent* sender, classlib::TMouseButton button, classlib::TShiftState shift,
                           int x, int y);
  void FieldsGridDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                          classlib::TDragState state, bool& accept);
  void FieldsGridDragDrop(classlib::TComponent* sender, classlib::TControl* source, int x, int y);
  void KeysGridMouseDown(classlib::TComponent* sender, classlib::TMouseButton button, classlib::TShiftState shift,
                         int x, int y);
  void RestructureDataFileProgress(void* sender, std::int32_t currentRecord, std::int32_t percentDone);
  void RestructureDataLost(void* sender, engine::TDataLossCause cause, bool& continueRestructure, bool& stopAsking);

 private:
  class Site;
  class GridCells;
  void BuildStructurePage();
  void BuildKeysPage();
  void WireFieldsGrid();
  void WireKeysGrid();
  // The model's state into the controls that show it, without taking their echo for a change.
  void ShowControls();
  void ShowPassword();
  // The grids' current cells back at their first data cells.
  void ResetCurrentCells();
  bool SaveNewDataFile();
  bool RestructureDataFile();

  std::unique_ptr<Site> site_;
  std::unique_ptr<GridCells> fieldCells_;
  std::unique_ptr<GridCells> keyCells_;
  std::unique_ptr<TStructureModel> model_;
  std::unique_ptr<engine::TDataFile> dataFile_;
  components::regfiles::TRegFile* registry_;
  int dragRow_ = 0;
  bool restructureOK_ = true;
  bool showing_ = false;                                     // controls being set from the model
  std::chrono::steady_clock::time_point progressPainted_{};  // the progress window's last repaint
};

}  // namespace kavrin::utility
