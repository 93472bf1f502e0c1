// The form the memo and graphic field dialogs share: the field's contents in a data-aware control, the
// display options beside it, Import and Export of a file, the field's stored size and Close, and every
// step those take on the bound field. The twins add their control, their options and what the options do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "apps/utility/blob_dialog_rules.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::classlib {
class TDataSource;
class TField;
}  // namespace kavrin::classlib

namespace kavrin::utility {

// What tells one blob-field dialog from its twin on screen and in its files.
struct TBlobFieldDescription {
  const char* Name;
  const char* CaptionPrefix;  // the field's name follows it
  int Width;                  // the contents group takes what the side column leaves
  const char* ContentsCaption;
  int OptionCount;  // the display options group holds this many check boxes
  const char* SizeCaption;
  const TBlobDlgContexts& Contexts;
  const char* DefaultExt;
  const char* Filter;
  const char* OpenTitle;
  const char* SaveTitle;
  bool Graphic;  // what an import checks the file for
};

class TBlobFieldDlg : public classlib::TForm {
 public:
  TBlobFieldDlg(classlib::TComponent* owner, const TBlobFieldDescription& description);

  classlib::TGroupBox* ContentsGroupBox;
  classlib::TGroupBox* OptionsGroupBox;
  classlib::TGroupBox* FilesGroupBox;
  classlib::TButton* LoadBtn;
  classlib::TButton* SaveBtn;
  classlib::TGroupBox* SizeGroupBox;
  classlib::TButton* CloseBtn;
  classlib::TOpenDialog* OpenDialog1;
  classlib::TSaveDialog* SaveDialog1;

  // The folder the file dialogs start in, asked each time one runs.
  std::function<std::string()> WorkingDirectory;

  // Binds the control to the field, fills the caption and the size label, and shows the dialog modally;
  // the control is unbound again when it ends.
  void ShowModalFor(classlib::TDataSource& source, classlib::TField& field);

  void FormShow(classlib::TComponent* sender);
  void FormClose(classlib::TComponent* sender, classlib::TCloseAction& action);
  void LoadBtnClick(classlib::TComponent* sender);
  void SaveBtnClick(classlib::TComponent* sender);

 protected:
  // The twin's control, made in the contents group and filling it.
  template <class Control>
  Control* MakeFieldControl() {
    auto* control = new Control(*ContentsGroupBox);
    PlaceFieldControl(*control);
    binding_ = control;
    return control;
  }
  // The twin's display options, one check box under the other.
  classlib::TCheckBox* AddOption(const char* caption);
  // The file buttons, the size, Close and the file dialogs, made after the twin's control and options
  // so that Tab goes through them in the order they stand on screen.
  void FinishLayout();
  // What has to reach the field before its value is exported; nothing by default.
  virtual void BeforeExport() {}

  classlib::TLabel* sizeLabel_;
  classlib::TDBFieldBinding* binding_ = nullptr;

 private:
  void PlaceFieldControl(classlib::TControl& control);
  void Unbind();
  void ShowSize();

  const TBlobFieldDescription description_;
  int options_ = 0;
};

// The size of the field's stored value as a read stream sees it (the value this edit loaded, when it
// loaded one); 0 without a current record.
std::int64_t StoredBlobSize(classlib::TField& field);

// Import into a bound blob field: the file is read and checked first, so a file that cannot be read or
// is refused leaves the table as it was; then the table goes into edit state (its own errors and
// prompts apply) and the file's bytes become the field's value. False when nothing was loaded.
bool ImportIntoBlobField(classlib::TField& field, const std::string& fileName, bool graphic);
// Export of the field's value to a file, replacing it; the error box when the file cannot be written.
bool ExportBlobField(classlib::TField& field, const std::string& fileName);
// On close: the value the user changed in the control goes into the field being edited (not posted),
// then the control is unbound.
void SettleBlobControl(classlib::TDBFieldBinding& control);

}  // namespace kavrin::utility
