// The options of a text export: the file, whether the records replace its contents or follow them, and
// the file's delimiter and FoxPro format. The "&Export..." command shows it and reads Choice() after an OK.
#pragma once

#include "apps/utility/text_transfer.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

inline constexpr const char* ASCIIExportDlgCaption = "Export Data to ASCII Format";
inline constexpr const char* ExportSaveDialogTitle = "Export data to";

class TASCIIExportDlg : public classlib::TForm {
 public:
  explicit TASCIIExportDlg(classlib::TComponent* owner);

  classlib::TGroupBox* OutputFileGroupBox;
  classlib::TEdit* OutputFileEdit;
  classlib::TButton* SelectButton;
  classlib::TRadioGroup* OptionsRadioGroup;
  classlib::TGroupBox* FileTypeGroupBox;
  classlib::TRadioButton* CommaDelimRadioButton;
  classlib::TRadioButton* TabDelimRadioButton;
  classlib::TCheckBox* FoxProCheckBox;
  classlib::TButton* OKButton;
  classlib::TButton* CancelButton;
  classlib::TSaveDialog* SaveDialog;

  // What the controls hold.
  TTextExportChoice Choice() const;

  void FormShow(classlib::TComponent* sender);
  void SelectButtonClick(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

}  // namespace kavrin::utility
