// NORVA's "What's This ?" menu: every control of every window opens it, and it shows the pop-up help of
// the control it was opened on.
#pragma once

namespace kavrin::classlib {
class TControl;
class TPopupMenu;
class TWinControl;
}  // namespace kavrin::classlib

namespace kavrin::utility {

inline constexpr const char* HelpFileName = "NORVA.HLP";

// Gives root and every control inside it the pop-up menu.
void AttachHelpPopup(classlib::TWinControl& root, classlib::TPopupMenu* popup);
// The pop-up help of a windowed control's tag; labels and images have none.
void ShowWhatsThis(const classlib::TControl* control);

}  // namespace kavrin::utility
