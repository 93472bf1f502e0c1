// NORVA's windows in the widget tests: the main window made as the program makes it (the application's
// main form, with its dialogs), a registry folder of its own, tables in a temporary folder, and a
// scripted seam that fails the test on any prompt it was not told to expect.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "classlib/widgets/grids.h"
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

// Brings the column titled title into view and double-clicks its cell in row as the mouse does.
void DoubleClickCell(classlib::TStringGrid& grid, const std::string& title, int row);

// What the user sees at each step of the progress window's gauge during a long command, and the gauge's
// paints, from its construction until Clear.
class TProgressLog : public QObject {
 public:
  struct TStep {
    int Percent;
    std::string Record;  // the record number beside the gauge
    bool Shown;          // the window and its gauge
    bool MenusOff;       // the main window busy, its menus and the buttons that start commands off
    bool Hourglass;
    std::string Status;
  };
  explicit TProgressLog(TMainForm& main);
  ~TProgressLog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Clear();

  // What to hold at every step; the gauge must rise a step at a time from 1 to 100, each step painted,
  // with the window shown and the menus off.
  struct TExpected {
    std::int64_t Records = 0;      // each step's record, the one whose work ends the step; 0: no record shown
    bool Hourglass = false;        // the hourglass is checked only when set
    const char* Status = nullptr;  // the status text is checked only when given
  };
  void ExpectEveryStep(const TExpected& expected) const;

  std::vector<TStep> Steps;
  std::map<int, int> PaintsAt;  // by gauge position

 private:
  QWidget* gauge_;
};

}  // namespace kavrin::utility::testing
