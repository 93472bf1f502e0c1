// The graphic field dialog: a browse window's graphic field in a data-aware image, its display options,
// Import and Export of a bitmap file, and the field's stored size. Also the steps the memo dialog shares
// with it: importing into and exporting from the bound field, and settling the control on close.
#pragma once

#include <cstdint>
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

class TGraphicDlg : public classlib::TForm {
 public:
  explicit TGraphicDlg(classlib::TComponent* owner);

  classlib::TGroupBox* ContentsGroupBox;
  classlib::TDBImage* DBImage1;
  classlib::TGroupBox* OptionsGroupBox;
  classlib::TCheckBox* CenterCheckBox;
  classlib::TCheckBox* StretchCheckBox;
  classlib::TCheckBox* QuickDrawCheckBox;
  classlib::TGroupBox* FilesGroupBox;
  classlib::TButton* LoadBtn;
  classlib::TButton* SaveBtn;
  classlib::TGroupBox* SizeGroupBox;
  classlib::TLabel* GraphicSizeLabel;
  classlib::TButton* CloseBtn;
  classlib::TOpenDialog* OpenDialog1;
  classlib::TSaveDialog* SaveDialog1;

  // The folder the file dialogs start in, asked each time one runs.
  std::function<std::string()> WorkingDirectory;

  // Binds the image to the field, fills the caption and the size label, and shows the dialog modally;
  // the image is unbound again when it ends.
  void ShowModalFor(classlib::TDataSource& source, classlib::TField& field);

  void FormShow(classlib::TComponent* sender);
  void FormClose(classlib::TComponent* sender, classlib::TCloseAction& action);
  void CenterCheckBoxClick(classlib::TComponent* sender);
  void StretchCheckBoxClick(classlib::TComponent* sender);
  void QuickDrawCheckBoxClick(classlib::TComponent* sender);
  void LoadBtnClick(classlib::TComponent* sender);
  void SaveBtnClick(classlib::TComponent* sender);

 private:
  void ShowSize();
};

// Shows the dialog without its modal loop and without a field, holding the bitmap given: for pictures
// of the window. Hide it afterwards.
void ShowGraphicPreview(TGraphicDlg& dialog, const std::string& fieldName, const std::string& bitmapBytes);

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
