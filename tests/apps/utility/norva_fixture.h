// NORVA's windows in the widget tests: the main window made as the program makes it (the application's
// main form, with its dialogs), a registry folder of its own, tables in a temporary folder, and a
// scripted seam that fails the test on any prompt it was not told to expect.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/helpers/registry_folder.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility::testing {

class NorvaTest : public kavrin::testing::WidgetTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The sample table's layout with records records, in the test folder; its ".DAT" path.
  std::string MakeTable(const std::string& name, int records = 20);
  // Opens a table as the open commands do, without the dialog; the new window, active.
  TBrowseForm* Open(const std::string& path, bool exclusive = false, bool readOnly = false);
  // Closes every browse window without questions (edits cancelled, transactions rolled back).
  void CloseAllWindows();
  int BrowseCount() const;
  // The dialogs the program block creates after the main window, in that order.
  std::vector<classlib::TForm*> Dialogs() const;

  kavrin::testing::RegistryFolder registry;
  kavrin::testing::TempDir dir;
  kavrin::testing::GTestScriptedUi ui;
  TMainForm* main = nullptr;
};

// A press on a menu item as the user's click delivers it (through the item's guarded handler).
void ClickItem(classlib::TMenuItem* item);

}  // namespace kavrin::utility::testing
