// PELMAR's about box: the program's icon, its name, the release and rights lines.
#pragma once

#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::support {

inline constexpr const char* AboutBoxCaption = "About";

class TAboutBox : public classlib::TForm {
 public:
  explicit TAboutBox(classlib::TComponent* owner);
  classlib::TImage* ProgramIcon;
  classlib::TLabel* SystemLabel;
  classlib::TLabel* ProductLabel;
  classlib::TMemo* VersionMemo;
  classlib::TButton* CloseButton;

  void FormCreate(classlib::TComponent* sender);
};

}  // namespace kavrin::support
