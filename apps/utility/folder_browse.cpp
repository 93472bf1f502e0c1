#include "apps/utility/folder_browse.h"

#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

bool TFolderBrowse::Execute(classlib::TComponent*) {
  // The seam parents the picker on the active window, which is the owner's while it runs modally.
  std::string chosen = Directory;
  if (!classlib::SelectFolder(Title, chosen) || chosen.empty()) return false;
  Directory = chosen;
  return true;
}

void SelectFolderInto(TFolderBrowse& browse, classlib::TEdit& edit, classlib::TComponent* owner) {
  browse.Directory = FolderPickerStart(edit.Text());
  if (browse.Execute(owner)) edit.SetText(browse.Directory);
}

}  // namespace kavrin::utility
