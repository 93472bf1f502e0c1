// The memo field dialog: a browse window's memo field in a data-aware memo, its display options, Import
// and Export of a text file, and the field's stored size.
#pragma once

#include <functional>
#include <string>

#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::classlib {
class TDataSource;
class TField;
}  // namespace kavrin::classlib

namespace kavrin::utility {

class TMemoDlg : public classlib::TForm {
 public:
  explicit TMemoDlg(classlib::TComponent* owner);

  classlib::TGroupBox* ContentsGroupBox;
  classlib::TDBMemo* DBMemo1;
  classlib::TGroupBox* OptionsGroupBox;
  classlib::TCheckBox* TabsCheckBox;
  classlib::TCheckBox* WrapCheckBox;
  classlib::TGroupBox* FilesGroupBox;
  classlib::TButton* LoadBtn;
  classlib::TButton* SaveBtn;
  classlib::TGroupBox* SizeGroupBox;
  classlib::TLabel* MemoSizeLabel;
  classlib::TButton* CloseBtn;
  classlib::TOpenDialog* OpenDialog1;
  classlib::TSaveDialog* SaveDialog1;

  // The folder the file dialogs start in, asked each time one runs.
  std::function<std::string()> WorkingDirectory;

  // Binds the memo to the field, fills the caption and the size label, and shows the dialog modally;
  // the memo is unbound again when it ends.
  void ShowModalFor(classlib::TDataSource& source, classlib::TField& field);

  void FormShow(classlib::TComponent* sender);
  void FormClose(classlib::TComponent* sender, classlib::TCloseAction& action);
  void WrapCheckBoxClick(classlib::TComponent* sender);
  void TabsCheckBoxClick(classlib::TComponent* sender);
  void LoadBtnClick(classlib::TComponent* sender);
  void SaveBtnClick(classlib::TComponent* sender);

 private:
  void ShowSize();
};

}  // namespace kavrin::utility
