// A browse window: one data file opened by the main window, its records in an editable grid, its
// structure and its secondary indexes. It answers the table's lock and key-violation errors and settles
// a pending edit and an open transaction before it closes.
#pragma once

#include <memory>
#include <string>

#include "apps/utility/browse_errors.h"
#include "apps/utility/structure_pages.h"
#include "classlib/data/data_source.h"
#include "classlib/widgets/db_grids.h"
#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"
#include "components/edit_string_grid.h"
#include "components/qel_form_enh.h"
#include "components/read_only_check_box.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

class TMainForm;

class TBrowseForm : public classlib::TForm {
 public:
  TBrowseForm(classlib::TComponent* owner, TMainForm& mainForm);
  ~TBrowseForm() override;

  dataset::TKAVRINTable* Table1;
  classlib::TDataSource* DataSource1;
  components::qelformenh::TQelFormEnh* QelFormEnh1;
  classlib::TPageControl* PageControl;

  classlib::TTabSheet* DataSheet;
  classlib::TLabel* MemoLabel;
  classlib::TButton* SelectFieldsButton;
  classlib::TDBGrid* DBGrid1;
  classlib::TLabel* LastUpdateLabel;
  classlib::TEdit* LastUpdateEdit;

  classlib::TTabSheet* StructureSheet;
  classlib::TEdit* DescriptionEdit;
  components::rdonckbx::TReadOnlyCheckBox* EncryptedCheckBox;
  classlib::TEdit* PasswordEdit;
  classlib::TGroupBox* PrimaryKeyGroupBox;
  components::rdonckbx::TReadOnlyCheckBox* PrimaryKeyDescendCheckBox;
  components::rdonckbx::TReadOnlyCheckBox* PrimaryKeyCaseCheckBox;
  components::editgrid::TEditStringGrid* FieldsGrid;
  classlib::TEdit* RecordSizeEdit;
  classlib::TEdit* TotalFieldsEdit;
  classlib::TEdit* BlobBlockSizeEdit;
  classlib::TButton* DetailsButton;

  classlib::TTabSheet* IndexKeysSheet;
  components::editgrid::TEditStringGrid* KeysGrid;
  classlib::TEdit* TotalKeysEdit;

  // Fills the Structure and Secondary Indexes pages from the open table.
  void ShowStructure();
  // What the pages were filled from.
  const TStructurePages& Structure() const { return structure_; }

  void DBGrid1DblClick(classlib::TComponent* sender);
  void SelectFieldsButtonClick(classlib::TComponent* sender);
  void FieldDetailsButtonClick(classlib::TComponent* sender);
  void DataSource1DataChange(classlib::TComponent* sender, classlib::TField* field);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
  void FormClose(classlib::TComponent* sender, classlib::TCloseAction& action);

 private:
  class WindowUi;
  // Counts a question of the window while it is up.
  class TQuestionsUp {
   public:
    explicit TQuestionsUp(int& count);
    ~TQuestionsUp();
    TQuestionsUp(const TQuestionsUp&) = delete;
    TQuestionsUp& operator=(const TQuestionsUp&) = delete;

   private:
    int& count_;
  };
  // The table's edit, post and delete error events.
  classlib::TDataAction AnswerTableError(TBrowseErrorEvent event, const classlib::EDatabaseError& error);
  void BuildDataSheet();
  void BuildStructureSheet();
  void BuildIndexKeysSheet();
  void FillFieldsGrid();
  void FillKeysGrid();
  void DrawCheckMarkCell(components::editgrid::TEditStringGrid& grid, std::span<const TStructureColumn> columns,
                         int col, int row, const classlib::TRect& rect, const std::string& text, bool& drawn);

  TMainForm& main_;
  std::unique_ptr<WindowUi> ui_;
  TStructurePages structure_;
  // The table's error questions and the close's questions that are up.
  int questionsUp_ = 0;
};

}  // namespace kavrin::utility
