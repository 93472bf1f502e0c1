// (being written)
#include "apps/utility/print_button_options_dlg.h"

namespace kavrin::utility {

TPrintButtonOptionsDlg::TPrintButtonOptionsDlg(classlib::TComponent* owner) : TForm(owner) {
  Name = "PrintButtonOptionsDlg";
}

}  // namespace kavrin::utility
