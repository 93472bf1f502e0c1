// The options of a text import: the file, what the import does with the table's records, and the file's
// delimiter and FoxPro format. The "&Import..." command shows it and reads Choice() after an OK.
#pragma once

#include "apps/utility/text_transfer.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

inline constexpr const char* ASCIIImportDlgCaption = "Import Data from ASCII Format";
inline constexpr const char* ImportOpenDialogTitle = "Select an ASCII file to import";
inline constexpr const char* TextFilesFilter = "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*";

class TASCIIImportDlg : public classlib::TForm {
 public:
  explicit TASCIIImportDlg(classlib::TComponent* owner);

  classlib::TGroupBox* InputFileGroupBox;
  classlib::TEdit* InputFileEdit;
  classlib::TButton* SelectButton;
  classlib::TRadioGroup* OptionsRadioGroup;
  classlib::TGroupBox* FileTypeGroupBox;
  classlib::TRadioButton* CommaDelimRadioButton;
  classlib::TRadioButton* TabDelimRadioButton;
  classlib::TCheckBox* FoxProCheckBox;
  classlib::TButton* OKButton;
  classlib::TButton* CancelButton;
  classlib::TOpenDialog* OpenDialog;

  // What the controls hold.
  TTextImportChoice Choice() const;

  void FormShow(classlib::TComponent* sender);
  void SelectButtonClick(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

}  // namespace kavrin::utility
