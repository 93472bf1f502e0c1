// NORVA's about box: the program's icon, its name and the release information.
#pragma once

#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

inline constexpr const char* AboutBoxCaption = "About";

class TAboutBox : public classlib::TForm {
 public:
  explicit TAboutBox(classlib::TComponent* owner);
  classlib::TImage* ProgramIcon;
  classlib::TLabel* ProductLabel;
  classlib::TLabel* ProgramLabel;
  classlib::TMemo* ReleaseMemo;
  classlib::TButton* CloseButton;

  void FormCreate(classlib::TComponent* sender);
};

}  // namespace kavrin::utility
