/*
 * Gives a window's whole control tree the What's This pop-up menu and shows the pop-up help
 * context held in a windowed control's Tag.
 */
#include "apps/utility/help_popup.h"

#include "classlib/widgets/application.h"
#include "classlib/widgets/help.h"
#include "classlib/widgets/menus.h"

namespace kavrin::utility {

using namespace classlib;

// Every windowed control gets the menu as the root of its own call; other controls get it
// directly.
void AttachHelpPopup(TWinControl& root, TPopupMenu* popup) {
  root.SetPopupMenu(popup);
  for (int i = 0; i < root.ControlCount(); ++i) {
    TControl* control = root.Controls(i);
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) {
      AttachHelpPopup(*windowed, popup);
    } else {
      control->SetPopupMenu(popup);
    }
  }
}

void ShowWhatsThis(const TControl* control) {
  // Non-windowed controls and null are ignored; the control's Tag is the help context.
  if (control && control->IsWindowed()) Application().HelpCommand(HELP_CONTEXTPOPUP, control->Tag);
}

}  // namespace kavrin::utility
