// The reverse-engineering options: the folder the generated unit gives each table as its database name.
#pragma once

#include "apps/utility/folder_browse.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

inline constexpr const char* ReverseEngineerOptionsCaption = "Reverse Engineer Data File";
inline constexpr const char* CreationFolderPickerTitle = "Select the folder to use as the DatabaseName property";
// Shown by FormCloseQuery when Continue is pressed and the edit names no existing folder.
inline constexpr const char* InvalidCreationFolderText = "You must select a valid creation folder.";

// The chosen folder stays in DirectoryEdit's text. The form can close with mrOk only while that
// text names an existing folder.
class TReverseEngineerOptionsDlg : public classlib::TForm {
 public:
  explicit TReverseEngineerOptionsDlg(classlib::TComponent* owner);

  classlib::TGroupBox* CreationFolderGroupBox;
  classlib::TLabel* CreationFolderLabel;
  classlib::TEdit* DirectoryEdit;
  classlib::TButton* SelectButton;
  classlib::TButton* OKButton;
  classlib::TButton* CancelButton;
  // The picker SelectButtonClick opens. The constructor creates it with the form as owner and
  // gives it CreationFolderPickerTitle as its title.
  TFolderBrowse* FolderBrowse;

  void FormShow(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
  void SelectButtonClick(classlib::TComponent* sender);
};

}  // namespace kavrin::utility
