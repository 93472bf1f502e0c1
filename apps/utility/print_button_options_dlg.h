// The Print command's options: the structure or a listing, of the active data file or of every open
// one, and the printer's setup on the way.
#pragma once

#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

inline constexpr const char* PrintOptionsCaption = "Print Options";

// OptionsRadioGroup's items.
inline constexpr int PrintCurrentDataFile = 0;
inline constexpr int PrintAllOpenDataFiles = 1;
// OutputRadioGroup's items.
inline constexpr int PrintStructureOutput = 0;
inline constexpr int PrintListingOutput = 1;

class TPrintButtonOptionsDlg : public classlib::TForm {
 public:
  explicit TPrintButtonOptionsDlg(classlib::TComponent* owner);

  classlib::TRadioGroup* OptionsRadioGroup;
  classlib::TRadioGroup* OutputRadioGroup;
  classlib::TButton* OKButton;
  classlib::TButton* SetupButton;
  classlib::TButton* CancelButton;
  classlib::TPrintDialog* PrintDialog;

  void FormShow(classlib::TComponent* sender);
  void SetupButtonClick(classlib::TComponent* sender);
};

}  // namespace kavrin::utility
