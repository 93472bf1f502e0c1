// The options dialog: the working folder, the lock and transaction settings of newly opened tables,
// and a way into the session's password list. The "&Options..." command fills it from the registry and
// writes it back on OK.
#pragma once

#include "apps/utility/folder_browse.h"
#include "apps/utility/utility_settings.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"
#include "components/reg_files.h"

namespace kavrin::utility {

inline constexpr const char* OptionsDlgCaption = "Options";
inline constexpr const char* WorkingFolderPickerTitle = "Select the working folder";

class TOptionsDlg : public classlib::TForm {
 public:
  explicit TOptionsDlg(classlib::TComponent* owner);

  classlib::TGroupBox* WorkingFolderGroupBox;
  classlib::TEdit* DirectoryEdit;
  classlib::TButton* SelectButton;
  classlib::TGroupBox* GlobalSettingsGroupBox;
  classlib::TLabel* LockRetryCountLabel;
  classlib::TEdit* LockRetryCountEdit;
  classlib::TLabel* LockRetryWaitTimeLabel;
  classlib::TEdit* LockRetryWaitTimeEdit;
  classlib::TLabel* MsecsLabel;
  classlib::TCheckBox* TransactionsInMemoryCheckBox;
  classlib::TLabel* NoteLabel;
  classlib::TGroupBox* MaintainPasswordsGroupBox;
  classlib::TLabel* MaintainLabel;
  classlib::TButton* MaintainButton;
  classlib::TButton* OKButton;
  classlib::TButton* CancelButton;
  TFolderBrowse* FolderBrowse;

  // The controls from the settings, and the settings the controls hold (only once the checks pass:
  // runtime::EConvertError otherwise).
  void Fill(const UtilitySettings& settings);
  UtilitySettings Settings() const;

  void FormShow(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
  void NumberEditKeyPress(classlib::TComponent* sender, char& key);
  void SelectButtonClick(classlib::TComponent* sender);
  void MaintainButtonClick(classlib::TComponent* sender);
};

// "&Options...": the dialog filled from the registry, shown modally, and on OK its four values written.
// True when they were written.
bool RunOptionsCommand(TOptionsDlg& dialog, components::regfiles::TRegFile& registry);

}  // namespace kavrin::utility
