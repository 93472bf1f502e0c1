// TFolderBrowse: the folder picker the options dialogs drop on their forms, and the "&Select..." step
// they share. The picker runs through the Ui seam.
#pragma once

#include <string>

#include "apps/utility/utility_settings.h"
#include "classlib/data/component.h"

namespace kavrin::classlib {
class TEdit;
}

namespace kavrin::utility {

class TFolderBrowse : public classlib::TComponent {
 public:
  explicit TFolderBrowse(classlib::TComponent* owner) : TComponent(owner) {}

  // The folder to start in; after a true Execute, the folder chosen.
  std::string Directory;
  // The text shown above the folders.
  std::string Title;

  // True when a folder was chosen; a cancel leaves Directory as it was. The picker belongs to owner's
  // window while it is up.
  bool Execute(classlib::TComponent* owner);
};

// "&Select...": the picker starts at the edit's folder when that exists, else at the current folder,
// and a chosen folder goes into the edit.
void SelectFolderInto(TFolderBrowse& browse, classlib::TEdit& edit, classlib::TComponent* owner);

}  // namespace kavrin::utility
