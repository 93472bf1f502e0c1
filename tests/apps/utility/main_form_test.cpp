// NORVA's main window on Qt's offscreen platform, made as the program makes it: its menus and tool bar
// against the table of commands, what it enables and shows for real table states, the open commands,
// the history and the command line, the options and the window placement across a restart (a second
// process on the same registry folder), help, clipboard and window commands, and the rulings that keep
// a running command's objects alive: closes and second commands are refused while the busy flag is set
// or an engine call waits on a lock another process holds.
#include "apps/utility/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/about_box.h"
#include "apps/utility/browse_errors.h"
#include "apps/utility/browse_form.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/status_pictures.h"
#include "apps/utility/utility_settings.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/data/field.h"
#include "classlib/registry/registry.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/help.h"
#include "classlib/widgets/hint_text.h"
#include "classlib/widgets/printer_choice.h"
#include "classlib/widgets/screen.h"
#include "classlib/widgets/session_dialogs.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/child_scenario.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/holder_process.h"
#include "tests/helpers/program_signals.h"
#include "tests/helpers/registry_folder.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
using components::regfiles::TRegFile;
using kavrin::testing::PumpIdle;
using kavrin::testing::PumpUntil;
using Names = std::set<std::string>;

// A user's choice of a menu item: through its action, so a disabled item does nothing.
void Choose(TMenuItem* item) { item->Action()->trigger(); }

// A press of a tool bar button as Qt delivers it; a disabled button does nothing.
void Press(TControl* button) {
  // qobject_cast gives null when the control's widget is not a QAbstractButton. The ASSERT then
  // returns from this helper only, so the test goes on and fails later on what the press should
  // have done. QAbstractButton::click() emits nothing for a disabled button, so a press of a
  // disabled button shows up as a command that never ran.
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// Every control whose enabled state the window sets, by the name a test table uses.
struct TNamedControl {
  // The caption a state table uses in its Names sets. It is also the text gtest prints when an
  // item, its action, its button and the button's widget disagree.
  std::string Name;
  TMenuItem* Item = nullptr;
  // Null for the commands that have no tool bar button; ReadShown then checks only the item and
  // its action.
  TSpeedButton* Button = nullptr;
};

// Fixes which controls the state tests look at. A control left out of this list never enters
// TShown::Enabled, so no state case can catch it being on or off wrongly. The six top menus are
// listed too, which is why the Busy case expects an empty set.
std::vector<TNamedControl> StateControls(TMainForm& m) {
  return {
      {"File", m.FileMenu},
      {"Edit", m.EditMenu},
      {"Action", m.ActionMenu},
      {"Utilities", m.UtilitiesMenu},
      {"Window", m.WindowMenu},
      {"Help", m.HelpMenu},
      {"New", m.FileNewItem, m.NewBtn},
      {"Open Shared", m.FileOpenSharedItem, m.OpenSharedBtn},
      {"Open Exclusive", m.FileOpenExclusiveItem, m.OpenExclBtn},
      {"Close", m.FileCloseItem},
      {"Print", m.PrintItem, m.PrintBtn},
      {"Cut", m.CutItem},
      {"Copy", m.CopyItem},
      {"Paste", m.PasteItem},
      {"Import", m.ImportItem, m.ImportBtn},
      {"Export", m.ExportItem, m.ExportBtn},
      {"Lock", m.LockItem},
      {"Unlock", m.UnlockItem},
      {"Start Transaction", m.StartTxnItem, m.StartTxnBtn},
      {"Commit Transaction", m.CommitTxnItem, m.CommitTxnBtn},
      {"Rollback Transaction", m.RollbackTxnItem, m.RollbackTxnBtn},
      {"Order", m.OrderItem, m.OrderBtn},
      {"Search", m.SearchItem, m.SearchBtn},
      {"Find", m.FindItem, m.FindBtn},
      {"Go to Record", m.GotoRecordItem, m.GotoRecordBtn},
      {"Range", m.RangeItem, m.RangeBtn},
      {"Filter", m.FilterItem, m.FilterBtn},
      {"Flush Buffers", m.FlushBuffersItem},
      {"Cascade", m.WindowCascadeItem},
      {"Tile", m.WindowTileItem},
      {"Arrange Icons", m.WindowArrangeItem},
      {"Minimize All", m.WindowMinimizeItem},
  };
}

// The items no state turns off one by one.
std::vector<TMenuItem*> NeverDisabledItems(TMainForm& m) {
  // Every state case, the Busy one included, expects each of these items to stay enabled. Adding
  // an item here that some state turns off makes that parameterized case fail.
  return {m.PrintSetupItem, m.OptionsItem,         m.FileExitItem,     m.RestructureItem,
          m.RepairItem,     m.EmptyItem,           m.CopyDataFileItem, m.RenameItem,
          m.DeleteItem,     m.ReverseEngineerItem, m.HelpContentsItem, m.HelpAboutItem};
}

// What the window shows: the enabled controls (an item and its button must agree, and so must the
// class library's state and Qt's), the navigator, and the status bar.
struct TShown {
  // Holds the names from StateControls whose item is enabled, and nothing else, so it compares
  // directly against a case's Names.
  Names Enabled;
  bool NavigatorEnabled = false;
  TDataSource* NavigatorSource = nullptr;
  // Each caption is copied as shown, with its leading space. " Browsing" and "Browsing" differ
  // here.
  std::string Mode, Key, Records, Status;
  // Only images that show a picture get an entry, so an empty map means every status image is
  // blank. The keys are the names in ReadShown's images table.
  std::map<std::string, TStatusPicture> Pictures;
};

// Matches the image's picture against each status picture by image equality. A blank image gives
// None. A picture that is none of the listed ones records a failure and still returns None, so one
// bad image fails the test without stopping it.
TStatusPicture PictureOf(TImage* image) {
  if (image->Picture().Empty()) return TStatusPicture::None;
  for (TStatusPicture p : {TStatusPicture::OpenShared, TStatusPicture::OpenExclusive, TStatusPicture::Edit,
                           TStatusPicture::AvailableKeys, TStatusPicture::Locked, TStatusPicture::RangeActive,
                           TStatusPicture::FilterFull, TStatusPicture::FilterPartial, TStatusPicture::FilterNone}) {
    if (image->Picture().Image() == StatusPicture(p).Image()) return p;
  }
  ADD_FAILURE() << "an image shows a picture that is none of the status pictures";
  return TStatusPicture::None;
}

// The menu item's Enabled() is taken as the value. Its QAction, its speed button and the button's
// Qt widget must all agree with it, so an item updated without its button, or a class-library
// state out of step with Qt, fails here under the control's name.
TShown ReadShown(TMainForm& m) {
  TShown shown;
  for (const TNamedControl& c : StateControls(m)) {
    const bool on = c.Item->Enabled();
    EXPECT_EQ(c.Item->Action()->isEnabled(), on) << c.Name;
    if (c.Button) {
      EXPECT_EQ(c.Button->Enabled(), on) << c.Name << ": the button and its item disagree";
      EXPECT_EQ(c.Button->Widget()->isEnabled(), on) << c.Name;
    }
    if (on) shown.Enabled.insert(c.Name);
  }
  shown.NavigatorEnabled = m.MainDBNavigator->Enabled();
  shown.NavigatorSource = m.MainDBNavigator->DataSource();
  shown.Mode = m.ModeLabel->Caption();
  shown.Key = m.KeyLabel->Caption();
  shown.Records = m.RecordsPanel->Caption();
  shown.Status = m.StatusPanel->Caption();
  // The first element of each pair is the key used in TShown::Pictures. It must match the keys the
  // state cases and kSharedPictures use, such as "Mode" and "Lock".
  const std::pair<const char*, TImage*> images[] = {{"Mode", m.ModeImage},   {"Editable", m.EditableImage},
                                                    {"Key", m.KeyImage},     {"Filter", m.FilterImage},
                                                    {"Range", m.RangeImage}, {"Lock", m.LockImage}};
  for (const auto& [name, image] : images) {
    if (const TStatusPicture p = PictureOf(image); p != TStatusPicture::None) shown.Pictures[name] = p;
  }
  return shown;
}

// Set union: a name in two parts appears once, so overlapping groups such as kAlways and a case's
// extra names can be combined freely.
Names Union(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(part.begin(), part.end());
  return all;
}

// On with no child window at all: the six top menus and the three ways to create or open a file.
const Names kAlways = {"File", "Edit", "Action", "Utilities", "Window", "Help", "New", "Open Shared", "Open Exclusive"};
// Added as soon as any child window exists.
const Names kWithChild = {"Close", "Print", "Cascade", "Tile", "Arrange Icons", "Minimize All"};
// Added only while the active child is a browse window. Import, Lock, Unlock, the transaction
// commands and Flush Buffers depend on the table's mode, so each case names them itself.
const Names kWithBrowse = {"Cut",    "Copy", "Paste",        "Export", "Order",
                           "Search", "Find", "Go to Record", "Range",  "Filter"};

// The history block of the File menu: captions and tags, the most recent first.
std::vector<std::pair<std::string, int>> History(TMainForm& m) {
  // The history entries start two items after Exit; the item right after Exit is skipped. Each
  // pair is caption and Tag. The tests show the tag as the open mode: exclusive adds 2 and
  // read-only adds 1, so 3 is exclusive read-only.
  std::vector<std::pair<std::string, int>> entries;
  // IndexOf is searched on every call, so the block is found even after entries are added or
  // moved.
  const int first = m.FileMenu->IndexOf(m.FileExitItem) + 2;
  for (int i = first; i < m.FileMenu->Count(); ++i) {
    entries.emplace_back(m.FileMenu->Items(i)->Caption(), m.FileMenu->Items(i)->Tag);
  }
  return entries;
}

// Searches the same block as History. When no caption matches, it records a failure and returns
// null, which callers either ASSERT against or hand to a command that then has no item to act on.
TMenuItem* HistoryItem(TMainForm& m, const std::string& caption) {
  const int first = m.FileMenu->IndexOf(m.FileExitItem) + 2;
  for (int i = first; i < m.FileMenu->Count(); ++i) {
    if (m.FileMenu->Items(i)->Caption() == caption) return m.FileMenu->Items(i);
  }
  ADD_FAILURE() << "no history entry " << caption;
  return nullptr;
}

// Keeps the frame's MDIChildren order and skips any child that is not a browse window. The open
// test shows index 0 as the window opened last.
std::vector<TBrowseForm*> BrowseWindows(TMainForm& m) {
  std::vector<TBrowseForm*> windows;
  for (int i = 0; i < m.MDIChildCount(); ++i) {
    if (auto* browse = dynamic_cast<TBrowseForm*>(m.MDIChildren(i))) windows.push_back(browse);
  }
  return windows;
}

// Gives the captions in MDI order, each in brackets, e.g. "[/tmp/x/ALPHA.DAT]". It is compared
// exactly in one test and printed in failure messages elsewhere.
std::string WindowsText(TMainForm& m) {
  std::string text;
  for (TBrowseForm* browse : BrowseWindows(m)) text += "[" + browse->Caption() + "]";
  return text;
}

// The engine's error for a data file that is not there.
std::string MissingFileMessage(const std::string& path) {
  // The exact text the scripted ui compares. It is used both for a file missing in a multi-file
  // open and for a history entry or command-line file that is not there.
  return "KAVRIN Engine Error # 11010 Invalid path or file name for data file " + path;
}

class MainFormTest : public NorvaTest {
 protected:
  // The busy flag is cleared first because the busy test shows closes are refused while it is set;
  // left on, the fixture could not close its windows. main is null after a restart, hence the
  // check.
  void TearDown() override {
    if (main) main->SetBusy(false);
    // Drops any viewer a test installed, since those lambdas capture the test's local vectors by
    // reference and would write to dead storage afterwards.
    SetHelpViewer(nullptr);
    NorvaTest::TearDown();
  }
  // Lets the loop go idle, as it does between the user's actions: the window updates its commands.
  static void Idle() { PumpIdle(); }
  // Writes a raw value under the utility's registry key, as the Options dialog would store it. The
  // options tests show that only tables of windows opened afterwards take it.
  void WriteSetting(const char* name, const Variant& value) {
    TRegFile raw;
    UseUtilityKey(raw);
    raw.WriteValue(name, value);
  }
};

// --- The menus and the tool bar ------------------------------------------------------------------

struct TMenuRow {
  std::string Caption;
  // The row's caption "-" marks a separator.
  std::string Hint;  // empty for a separator
};

TEST_F(MainFormTest, TheMenusHoldTheCommandsWithTheirCaptionsHintsAndUniqueMnemonics) {
  // Rows in menu order, top menus in menu-bar order. The File menu's rows are only its fixed part:
  // the history follows them.
  const std::vector<std::pair<std::string, std::vector<TMenuRow>>> menus = {
      {"&File",
       {{"&New...", "Create a new data file"},
        {"Open S&hared...", "Open an existing data file in shared mode"},
        {"Open &Exclusive...", "Open an existing data file in exclusive mode"},
        {"&Close", "Close current data file"},
        {"-", ""},
        {"Print &Setup...", "Setup the printer"},
        {"&Print...", "Print"},
        {"-", ""},
        {"&Options...", "Change system options"},
        {"-", ""},
        {"E&xit", "Exit the application"}}},
      {"&Edit", {{"Cu&t", "Cut to clipboard"}, {"&Copy", "Copy to clipboard"}, {"&Paste", "Paste from clipboard"}}},
      {"&Action",
       {{"&Import...", "Import from a different data format"},
        {"&Export...", "Export to a different data format"},
        {"-", ""},
        {"&Lock Entire File", "Lock the entire data file"},
        {"&Unlock Entire File", "Unlock the entire data file"},
        {"-", ""},
        {"Start &Transaction", "Start a transaction"},
        {"&Commit Transaction", "Commit the current transaction"},
        {"Roll&back Transaction", "Rollback the current transaction"},
        {"-", ""},
        {"Select Index &Order...", "Select the active index order"},
        {"&Search for Record...", "Search for a record using the active index"},
        {"Fi&nd a Record...", "Find a record using any criteria"},
        {"&Go to Record...", "Go to a specific record number"},
        {"Set a &Range...", "Set a range using the active index order"},
        {"Set an E&xpression Filter...", "Set an expression filter"},
        {"-", ""},
        {"&Flush Buffers", "Flush any locally buffered data"}}},
      {"&Utilities",
       {{"Re&structure...", "Restructure a data file"},
        {"-", ""},
        {"&Repair...", "Repair a data file"},
        {"-", ""},
        {"&Empty...", "Empty a data file"},
        {"&Copy...", "Copy a data file"},
        {"&Rename...", "Rename a data file"},
        {"&Delete...", "Delete a data file"},
        {"-", ""},
        {"Re&verse Engineer...", "Reverse engineer a data file into Delphi code"}}},
      {"&Window",
       {{"&Cascade", "Arrange windows to overlap"},
        {"&Tile", "Arrange windows without overlap"},
        {"&Arrange Icons", "Arrange window icons at bottom of main window"},
        {"&Minimize All", "Minimize all windows"}}},
      {"&Help",
       {{"Help &Contents", "Access the help contents"}, {"-", ""}, {"&About", "About the Database System Utility"}}},
  };
  // The mnemonic of a caption: the letter after the one "&".
  auto mnemonic = [](const std::string& caption) -> char {
    // Takes the first '&'. A caption with none or with two is reported here, under the caller's
    // SCOPED_TRACE.
    const auto amp = caption.find('&');
    EXPECT_NE(amp, std::string::npos) << caption << " has no mnemonic";
    EXPECT_EQ(caption.find('&', amp + 1), std::string::npos) << caption << " has two";
    // Yields '\0' when there is no '&' or it is the last character. The letter is upper-cased, so
    // "&x" and "&X" collide; e.g. "Open S&hared..." gives 'H'.
    return amp == std::string::npos || amp + 1 >= caption.size()
               ? '\0'
               : static_cast<char>(std::toupper(static_cast<unsigned char>(caption[amp + 1])));
  };
  TMenuItem& bar = main->MainMenu->Items();
  // The bar must hold exactly these menus, no more, so a menu added elsewhere fails here.
  ASSERT_EQ(bar.Count(), static_cast<int>(menus.size()));
  std::set<char> topLetters;
  for (int m = 0; m < bar.Count(); ++m) {
    TMenuItem* menu = bar.Items(m);
    const auto& [caption, rows] = menus[static_cast<std::size_t>(m)];
    SCOPED_TRACE(caption);
    EXPECT_EQ(menu->Caption(), caption);
    // insert().second is false when the letter is already in the set, i.e. two top menus share a
    // mnemonic.
    EXPECT_TRUE(topLetters.insert(mnemonic(menu->Caption())).second) << "a second top menu on this letter";
    // The File menu goes on with the history after these rows.
    ASSERT_GE(menu->Count(), static_cast<int>(rows.size()));
    // Every other menu must hold exactly its rows; only File may be longer, by its history
    // entries.
    if (menu != main->FileMenu) {
      EXPECT_EQ(menu->Count(), static_cast<int>(rows.size()));
    }
    std::set<char> letters;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      TMenuItem* item = menu->Items(static_cast<int>(i));
      EXPECT_EQ(item->Caption(), rows[i].Caption);
      EXPECT_EQ(item->Hint(), rows[i].Hint) << rows[i].Caption;
      // No item may carry a shortcut key, including separators.
      EXPECT_TRUE(item->Action()->shortcut().isEmpty()) << rows[i].Caption << " has a shortcut key";
      // Separators have no mnemonic and must not enter the letter set.
      if (item->IsLine()) continue;
      // The program's own captions give "&Repair..." and "&Rename..." one letter; the key then moves
      // between the two items, as menus do with a shared mnemonic.
      if (item->Caption() == "&Rename...") continue;
      // Each menu's letters are checked on their own, so the same letter may appear in different
      // menus, as "&Copy" does under Edit and Utilities.
      EXPECT_TRUE(letters.insert(mnemonic(item->Caption())).second)
          << item->Caption() << " shares its mnemonic within " << caption;
    }
  }
  // The frame lists its windows under the Window menu.
  EXPECT_EQ(main->TForm::WindowMenu(), main->WindowMenu);
  // The frame's own caption, checked alongside the menus it owns.
  EXPECT_EQ(main->Caption(), "KAVRIN Database System Utility");
}

TEST_F(MainFormTest, ToolBarButtonsShowTheWordsBeforeTheBarAsToolTipAndNothingInTheStatusPanel) {
  // Each hint is "short|long": the text before the bar becomes the tool tip and the empty text
  // after it is the status-panel hint. The order is also the left-to-right order on the bar.
  const std::vector<std::pair<TControl*, std::string>> buttons = {
      {main->NewBtn, "New|"},
      {main->OpenSharedBtn, "Open Shared|"},
      {main->OpenExclBtn, "Open Exclusive|"},
      {main->PrintBtn, "Print|"},
      {main->ImportBtn, "Import|"},
      {main->ExportBtn, "Export|"},
      {main->OrderBtn, "Order|"},
      {main->SearchBtn, "Search|"},
      {main->FindBtn, "Find|"},
      {main->GotoRecordBtn, "Go to Record|"},
      {main->RangeBtn, "Set Range|"},
      {main->FilterBtn, "Set Filter|"},
      {main->StartTxnBtn, "Start transaction|"},
      {main->CommitTxnBtn, "Commit transaction|"},
      {main->RollbackTxnBtn, "Rollback transaction|"},
      {main->MainDBNavigator, "Data Navigator|"},
  };
  // Starts below any real position, so a first control at Left 0 still passes the strictly-greater
  // check.
  int left = -1;
  for (const auto& [control, hint] : buttons) {
    SCOPED_TRACE(hint);
    EXPECT_EQ(control->Parent(), main->SpeedPanel);
    EXPECT_EQ(control->Hint(), hint);
    EXPECT_EQ(control->Widget()->toolTip().toStdString(), GetShortHint(hint));
    // Left to right in this order; each button 25 x 25.
    EXPECT_GT(control->Left(), left);
    left = control->Left();
    // The navigator holds several buttons, so only the speed buttons are held to 25 x 25.
    if (control != main->MainDBNavigator) {
      EXPECT_EQ(control->Width(), 25);
      EXPECT_EQ(control->Height(), 25);
    }
    // The mouse comes from a menu item onto it: the status panel shows the empty long hint.
    main->FileOpenSharedItem->Action()->hover();
    ASSERT_EQ(main->StatusPanel->Caption(), " Open an existing data file in shared mode");
    // A synthetic Enter event stands in for the mouse arriving. The panel must then show only the
    // leading space, the empty long hint of "Open Shared|".
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(control->Widget(), &enter);
    EXPECT_EQ(main->StatusPanel->Caption(), " ");
  }
}

TEST_F(MainFormTest, AHighlightedMenuItemShowsItsHintInTheStatusPanel) {
  // Samples from several menus, including the last Utilities and Help items. The status panel puts
  // one space before each hint.
  const std::vector<std::pair<TMenuItem*, std::string>> items = {
      {main->FileOpenSharedItem, " Open an existing data file in shared mode"},
      {main->FileExitItem, " Exit the application"},
      {main->FilterItem, " Set an expression filter"},
      {main->ReverseEngineerItem, " Reverse engineer a data file into Delphi code"},
      {main->HelpAboutItem, " About the Database System Utility"},
  };
  for (const auto& [item, shown] : items) {
    item->Action()->hover();
    EXPECT_EQ(main->StatusPanel->Caption(), shown);
  }
}

TEST_F(MainFormTest, AMenuHintStaysWhileTheMenuIsOpenWithOrWithoutBrowseWindows) {
  // Five records are enough here: nothing in this test reads the records.
  const std::string table = MakeTable("HINTS", 5);
  // Windows accumulate over the passes, since each pass opens one more and none is closed: 0, then
  // 1, then 2 browse windows.
  for (int windows : {0, 1, 2}) {
    SCOPED_TRACE(windows);
    if (windows > 0) Open(table);
    // The frame must be active for the Alt+F keystroke to reach its menu bar.
    main->FrameWidget()->activateWindow();
    Idle();
    // Alt plus F is the mnemonic of "&File", so the File menu pops up as the active popup widget.
    QTest::keyClick(main->FrameWidget(), Qt::Key_F, Qt::AltModifier);
    Idle();
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    // Opened by its key, the menu highlights its first item; the next one is "Open S&hared...".
    QTest::keyClick(menu, Qt::Key_Down);
    // Several idle passes, so any idle update that would overwrite the hint has had its chance to
    // run.
    for (int pass = 0; pass < 5; ++pass) Idle();
    EXPECT_EQ(main->StatusPanel->Caption(), " Open an existing data file in shared mode");
    QTest::keyClick(menu, Qt::Key_Escape);
    Idle();
    // A second Escape only if the first left a popup open, so both outcomes end with the menu
    // closed.
    if (QWidget* still = QApplication::activePopupWidget()) QTest::keyClick(still, Qt::Key_Escape);
    Idle();
    // Closed, the lower row is the state's again.
    EXPECT_EQ(main->StatusPanel->Caption(), windows > 0 ? " Browsing" : " ");
  }
}

// --- What the window enables and shows for real states -----------------------------------------------

struct TStateCase {
  // Also the instantiated test's name suffix, so it must be unique and contain only identifier
  // characters.
  const char* Name;
  // Opens what the state needs and brings the table into it.
  std::function<void(MainFormTest&)> Make;
  // The exact set of StateControls names expected on. An empty set also means the navigator is
  // expected off.
  Names Enabled;
  std::string Mode, Key, Records, Status;
  // Only the images expected to show a picture, keyed as in ReadShown.
  std::map<std::string, TStatusPicture> Pictures;
  // When false, the navigator must have no data source at all.
  bool Bound = true;  // the navigator on the active window's data source
};

}  // namespace

// Adds what the case lambdas need: a way to open the sample table and the slot last, which holds
// the window opened so the test can check the navigator's source and cancel a pending edit.
class MainFormStateTest : public MainFormTest, public ::testing::WithParamInterface<TStateCase> {
 public:
  // Twenty records, matching the " Record 1 of 20" texts. Each call makes STATES again in the
  // fixture's folder.
  TBrowseForm* OpenSample(bool exclusive = false, bool readOnly = false) {
    const std::string path = MakeTable("STATES", 20);
    return Open(path, exclusive, readOnly);
  }
  // Lets the case lambdas, which only get a MainFormTest&, reach the protected main pointer.
  TMainForm* Main() const { return main; }
  TBrowseForm* last = nullptr;
};

namespace {

using P = TStatusPicture;
// What a shared read-write browse window shows: the shared mode picture, the editable picture and
// the keys picture.
const std::map<std::string, P> kSharedPictures = {
    {"Mode", P::OpenShared}, {"Editable", P::Edit}, {"Key", P::AvailableKeys}};

// The parameters come in a different order from the TStateCase fields: mode and key are last here
// so most cases can default them. Bound is left to its default of true.
TStateCase Browsing(const char* name, std::function<void(MainFormTest&)> make, Names enabled, std::string status,
                    std::string records = " Record 1 of 20", std::map<std::string, P> pictures = kSharedPictures,
                    std::string mode = " Shared/Read-Write", std::string key = " Primary Index") {
  // Mode, key, records and status are put back into field order here; swapping them would compare
  // the wrong captions.
  return TStateCase{name,           std::move(make),    std::move(enabled), std::move(mode),
                    std::move(key), std::move(records), std::move(status),  std::move(pictures)};
}

// Valid only because the case lambdas run under MainFormStateTest. Any other fixture passed in
// would make this cast undefined.
MainFormStateTest& Fixture(MainFormTest& t) { return static_cast<MainFormStateTest&>(t); }

// The plain shared read-write set: Import, Start Transaction and Lock on top of the browse
// commands. Edit, Insert and the index and range cases share it.
const Names kSharedBrowse = Union({kAlways, kWithChild, kWithBrowse, {"Import", "Start Transaction", "Lock"}});

// Each row is one instantiated test, named by its first field.
const TStateCase kStateCases[] = {
    {"NoWindow", [](MainFormTest&) {}, kAlways, "", "", "", "before", {}, false},
    Browsing(
        "Shared", [](MainFormTest& t) { Fixture(t).last = Fixture(t).OpenSample(); }, kSharedBrowse, " Browsing"),
    Browsing(
        "Exclusive", [](MainFormTest& t) { Fixture(t).last = Fixture(t).OpenSample(true); },
        Union({kAlways, kWithChild, kWithBrowse, {"Import", "Start Transaction", "Flush Buffers"}}), " Browsing",
        " Record 1 of 20", {{"Mode", P::OpenExclusive}, {"Editable", P::Edit}, {"Key", P::AvailableKeys}},
        " Exclusive/Read-Write"),
    Browsing(
        "SharedReadOnly", [](MainFormTest& t) { Fixture(t).last = Fixture(t).OpenSample(false, true); },
        // The engine starts no transaction on a read-only table.
        Union({kAlways, kWithChild, kWithBrowse, {"Lock"}}), " Browsing", " Record 1 of 20",
        {{"Mode", P::OpenShared}, {"Key", P::AvailableKeys}}, " Shared/Read-Only"),
    Browsing(
        "ExclusiveReadOnly", [](MainFormTest& t) { Fixture(t).last = Fixture(t).OpenSample(true, true); },
        Union({kAlways, kWithChild, kWithBrowse, {"Flush Buffers"}}), " Browsing", " Record 1 of 20",
        {{"Mode", P::OpenExclusive}, {"Key", P::AvailableKeys}}, " Exclusive/Read-Only"),
    Browsing("TableLocked",
             [](MainFormTest& t) {
               Fixture(t).last = Fixture(t).OpenSample();
               // Locks through the engine handle rather than the menu, so the case checks that the
               // window follows the table's own state: Lock goes off, Unlock comes on, and the
               // Lock picture appears.
               Fixture(t).last->Table1->Handle()->LockTable();
             },
             Union({kAlways, kWithChild, kWithBrowse, {"Import", "Start Transaction", "Unlock"}}), " Browsing",
             " Record 1 of 20",
             {{"Mode", P::OpenShared}, {"Editable", P::Edit}, {"Key", P::AvailableKeys}, {"Lock", P::Locked}}),
    Browsing("RecordLocked",
             [](MainFormTest& t) {
               Fixture(t).last = Fixture(t).OpenSample();
               // Edit takes the record's lock, so the Lock picture shows while the command set
               // stays the shared one. The status becomes " Editing".
               Fixture(t).last->Table1->Edit();
             },
             kSharedBrowse, " Editing", " Record 1 of 20",
             {{"Mode", P::OpenShared}, {"Editable", P::Edit}, {"Key", P::AvailableKeys}, {"Lock", P::Locked}}),
    Browsing(
        "InTransaction",
        [](MainFormTest& t) {
          Fixture(t).last = Fixture(t).OpenSample();
          // Starting the transaction on the database directly: Start turns off and Commit and
          // Rollback turn on, while Lock stays available.
          Fixture(t).last->Table1->Database()->StartTransaction();
        },
        Union({kAlways, kWithChild, kWithBrowse, {"Import", "Commit Transaction", "Rollback Transaction", "Lock"}}),
        " Browsing"),
    Browsing(
        "Inserting",
        [](MainFormTest& t) {
          Fixture(t).last = Fixture(t).OpenSample();
          // A record not yet in the table counts as -1, hence " Record -1 of 20".
          Fixture(t).last->Table1->Insert();
        },
        kSharedBrowse, " Adding", " Record -1 of 20"),
    Browsing(
        "SecondaryIndex",
        [](MainFormTest& t) {
          Fixture(t).last = Fixture(t).OpenSample();
          // The current record is kept when the order changes, so its number becomes its place in
          // the city order. The Key caption becomes the index name with a leading space.
          Fixture(t).last->Table1->SetIndexName(SampleByCity);
        },
        // The record stays the current one; it is the ninth in the order of cities.
        kSharedBrowse, " Browsing", " Record 9 of 20", kSharedPictures, " Shared/Read-Write",
        std::string(" ") + SampleByCity),
    Browsing("RangeActive",
             [](MainFormTest& t) {
               dataset::TKAVRINTable& table = *(Fixture(t).last = Fixture(t).OpenSample())->Table1;
               // Range start and end are set through the ID field, and ApplyRange takes both at
               // once.
               table.SetRangeStart();
               table.FieldByName("ID")->SetAsInteger(5);
               table.SetRangeEnd();
               table.FieldByName("ID")->SetAsInteger(7);
               // IDs 5 through 7 leave three records, so the first of them is " Record 1 of 3" and
               // the Range picture appears.
               table.ApplyRange();
             },
             // The number counts within the range.
             kSharedBrowse, " Browsing", " Record 1 of 3",
             {{"Mode", P::OpenShared}, {"Editable", P::Edit}, {"Key", P::AvailableKeys}, {"Range", P::RangeActive}}),
    // Busy: nothing starts, and the status bar keeps what it showed.
    {"Busy",
     [](MainFormTest& t) {
       Fixture(t).last = Fixture(t).OpenSample();
       // One idle pass first, so the status bar holds the shared window's texts before the busy
       // flag freezes it. The flag then turns every state control off while those texts stay.
       PumpIdle();
       Fixture(t).Main()->SetBusy(true);
     },
     {},
     " Shared/Read-Write",
     " Primary Index",
     " Record 1 of 20",
     " Browsing",
     kSharedPictures},
};

}  // namespace

// Runs one state case: the panel is marked, the case's state is made, the loop idles, and then
// every command and the status bar are read at once.
TEST_P(MainFormStateTest, EnablesTheCommandsAndFillsTheStatusBarForTheActiveWindowsState) {
  const TStateCase& c = GetParam();
  // A marker no real state produces, so a state that does not touch the status panel shows up as
  // "before".
  main->StatusPanel->SetCaption("before");
  c.Make(*this);
  Idle();
  const TShown shown = ReadShown(*main);
  EXPECT_EQ(shown.Enabled, c.Enabled);
  // The navigator is on exactly when some state command is on, and off in the Busy case.
  EXPECT_EQ(shown.NavigatorEnabled, !c.Enabled.empty());
  // The expected source is the case window's data source when the case is bound and opened a
  // window, and null otherwise.
  EXPECT_EQ(shown.NavigatorSource, c.Bound && last ? last->DataSource1 : nullptr);
  EXPECT_EQ(shown.Mode, c.Mode);
  EXPECT_EQ(shown.Key, c.Key);
  EXPECT_EQ(shown.Records, c.Records);
  EXPECT_EQ(shown.Status, c.Status);
  EXPECT_EQ(shown.Pictures, c.Pictures);
  // Checked for every state, Busy included.
  for (TMenuItem* item : NeverDisabledItems(*main)) EXPECT_TRUE(item->Enabled()) << item->Caption();
  // Cancels a pending edit or insert so the fixture's teardown closes the window without the post
  // question the close tests show.
  if (last && EditingState(last->Table1->State())) last->Table1->Cancel();
}

// Each case's Name becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(States, MainFormStateTest, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<TStateCase>& info) { return std::string(info.param.Name); });

namespace {

// Switches the active window back and forth between a shared read-write and an exclusive read-only
// table.
TEST_F(MainFormTest, SwitchingWindowsChangesTheModeTextAndPictureTogetherAndTheTablesStateShowsAtOnce) {
  TBrowseForm* shared = Open(MakeTable("SHARED"));
  // The second window is exclusive and read-only, so the Editable picture is blank and Import is
  // off while it is active.
  TBrowseForm* exclusive = Open(MakeTable("EXCLUSIVE"), true, true);
  struct TStep {
    TBrowseForm* Active;
    std::string Mode;
    TStatusPicture ModePicture;
    TStatusPicture EditablePicture;
  };
  const std::vector<TStep> steps = {
      {shared, " Shared/Read-Write", TStatusPicture::OpenShared, TStatusPicture::Edit},
      {exclusive, " Exclusive/Read-Only", TStatusPicture::OpenExclusive, TStatusPicture::None},
      {shared, " Shared/Read-Write", TStatusPicture::OpenShared, TStatusPicture::Edit},
  };
  // Each step brings its window to the front and idles, then checks that the mode text, both
  // pictures, the navigator's source and Import all follow it together.
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Mode);
    step.Active->BringToFront();
    Idle();
    ASSERT_EQ(main->ActiveBrowseForm(), step.Active);
    EXPECT_EQ(main->ModeLabel->Caption(), step.Mode);
    EXPECT_EQ(PictureOf(main->ModeImage), step.ModePicture);
    EXPECT_EQ(PictureOf(main->EditableImage), step.EditablePicture);
    EXPECT_EQ(main->MainDBNavigator->DataSource(), step.Active->DataSource1);
    EXPECT_EQ(main->ImportItem->Enabled(), step.Active == shared);
  }
  // The table's state reaches the status bar through the data source, before the loop goes idle.
  dataset::TKAVRINTable& table = *shared->Table1;
  // No idle pass after these calls: the status panel and the Lock picture must change through the
  // data source's own notifications.
  table.Edit();
  EXPECT_EQ(main->StatusPanel->Caption(), " Editing");
  EXPECT_EQ(PictureOf(main->LockImage), TStatusPicture::Locked);
  table.Cancel();
  EXPECT_EQ(main->StatusPanel->Caption(), " Browsing");
  table.Append();
  EXPECT_EQ(main->StatusPanel->Caption(), " Adding");
  // An appended record counts as -1, as an inserted one does.
  EXPECT_EQ(main->RecordsPanel->Caption(), " Record -1 of 20");
  table.Cancel();
  // The last window gone, the upper row is empty again.
  CloseAllWindows();
  Idle();
  const TShown shown = ReadShown(*main);
  EXPECT_EQ(shown.Enabled, kAlways);
  EXPECT_EQ(shown.Mode, "");
  EXPECT_EQ(shown.Records, "");
  EXPECT_TRUE(shown.Pictures.empty());
  EXPECT_EQ(shown.NavigatorSource, nullptr);
}

// Flush Buffers must raise no dialog, since only a printer setup is expected from the scripted ui,
// and the one window must survive both commands.
TEST_F(MainFormTest, FlushBuffersOfAnExclusiveTableAndPrintSetupAskNothingMoreThanTheirOwnDialog) {
  Open(MakeTable("FLUSH"), true);
  Idle();
  ASSERT_TRUE(main->FlushBuffersItem->Enabled());
  Choose(main->FlushBuffersItem);
  ui.ExpectPrinterSetup(false);
  Choose(main->PrintSetupItem);
  ui.Verify();
  EXPECT_EQ(BrowseCount(), 1);
}

TEST_F(MainFormTest, PrintSetupOffersRptworksPrnInTheDocumentsFolderAsItsFile) {
  kavrin::testing::TempDir documents;
  // Points the documents folder at a temporary directory, so the offered file name is predictable
  // and nothing is written in the user's real folder.
  ASSERT_EQ(::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1), 0);
  const TPrinterChoice kept = PrinterChoice();
  // Restores the printer choice and unsets the variable at scope exit, even when an ASSERT returns
  // early.
  struct TRestore {
    TPrinterChoice choice;
    ~TRestore() {
      PrinterChoice() = choice;
      ::unsetenv("XDG_DOCUMENTS_DIR");
    }
  } restore{kept};
  // Starts from a printer-queue choice, so the dialog offers its default file in the documents
  // folder.
  PrinterChoice() = PrinterQueue("");
  // Accepted as shown.
  ui.ExpectPrinterSetup(true);
  Choose(main->PrintSetupItem);
  ui.Verify();
  // The default offered is rptworks.prn in that folder; accepting it leaves printing to file off.
  EXPECT_EQ(PrinterChoice().FileName, documents.PathOf("rptworks.prn"));
  EXPECT_FALSE(PrinterChoice().PrintToFile);
  // A file chosen before stays the one offered.
  PrinterChoice() = PrintFile(dir.PathOf("mine.pdf"));
  ui.ExpectPrinterSetup(true);
  Choose(main->PrintSetupItem);
  ui.Verify();
  EXPECT_EQ(PrinterChoice(), PrintFile(dir.PathOf("mine.pdf")));
}

TEST_F(MainFormTest, NewBrowseWindowsCascadeWhollyInsideTheMdiAreaAndAMaximizedOneStaysSo) {
  // The frame at its default size; each window as the program opens it.
  ASSERT_EQ(main->Width(), 640);
  ASSERT_EQ(main->Height(), 453);
  const std::string table = MakeTable("PLACED", 5);
  std::vector<QRect> seen;
  for (int n = 0; n < 4; ++n) {
    TBrowseForm* browse = Open(table);
    ASSERT_NE(browse, nullptr);
    Idle();
    // The browse window's frame is a QMdiSubWindow, whose geometry is in its MDI area's viewport
    // coordinates.
    auto* sub = qobject_cast<QMdiSubWindow*>(browse->FrameWidget());
    ASSERT_NE(sub, nullptr);
    const QRect area = sub->mdiArea()->viewport()->rect();
    const QRect shown = sub->geometry();
    // Each new window must fit wholly in the viewport and must not start at the corner of an
    // earlier one.
    EXPECT_TRUE(area.contains(shown)) << n << ": (" << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                      << shown.height() << ") in " << area.width() << "x" << area.height();
    for (const QRect& earlier : seen) EXPECT_NE(shown.topLeft(), earlier.topLeft()) << n << " lies on an earlier one";
    seen.push_back(shown);
  }
  // A maximized window stays so while another opens, and the new one opens maximized over it.
  TBrowseForm* maximized = main->ActiveBrowseForm();
  // Maximizes the active window, the last one opened.
  maximized->SetWindowState(TWindowState::wsMaximized);
  Idle();
  TBrowseForm* next = Open(table);
  Idle();
  // Opened while another window is maximized, the new one comes up maximized and becomes the
  // active one.
  EXPECT_EQ(next->WindowState(), TWindowState::wsMaximized);
  EXPECT_EQ(main->ActiveBrowseForm(), next);
  // Brought back to the front, the earlier one is maximized as it was.
  maximized->BringToFront();
  Idle();
  // Brought back to the front, the earlier window is maximized again.
  EXPECT_EQ(main->ActiveBrowseForm(), maximized);
  EXPECT_EQ(maximized->WindowState(), TWindowState::wsMaximized);
}

// --- Opening ------------------------------------------------------------------------------------------

struct TOpenCommand {
  // The instantiated test's name suffix.
  const char* Name;
  std::function<void(TMainForm&)> Run;
  // The open dialog's caption; the scripted ui matches it exactly.
  std::string Title;
  bool Exclusive;
};

// Each open command is reached both through its menu item and through its tool bar button; both of
// a pair show the same dialog title.
const TOpenCommand kOpenCommands[] = {
    {"SharedItem", [](TMainForm& m) { Choose(m.FileOpenSharedItem); }, "Select data file(s) to open shared", false},
    {"SharedButton", [](TMainForm& m) { Press(m.OpenSharedBtn); }, "Select data file(s) to open shared", false},
    {"ExclusiveItem", [](TMainForm& m) { Choose(m.FileOpenExclusiveItem); }, "Select data file(s) to open exclusively",
     true},
    {"ExclusiveButton", [](TMainForm& m) { Press(m.OpenExclBtn); }, "Select data file(s) to open exclusively", true},
};

}  // namespace

class MainFormOpenTest : public MainFormTest, public ::testing::WithParamInterface<TOpenCommand> {};

// One open command: two files at once, then a read-only open, then a cancel, checking windows,
// modes and history each time.
TEST_P(MainFormOpenTest, OpensEachChosenFileInTheCommandsModeAndPutsItInTheHistory) {
  const TOpenCommand& c = GetParam();
  const std::string a = MakeTable("ALPHA"), b = MakeTable("BETA"), r = MakeTable("READER");
  // The stored working folder must become the open dialog's start folder.
  WriteSetting(WorkingDirectoryValue, Variant(dir.Path()));
  // The history tag for this command's mode: 0 shared, 2 exclusive; the read-only box adds 1.
  const int tag = c.Exclusive ? 2 : 0;

  // The dialog returns a then b. Windows open in that order, so b ends up active.
  ui.ExpectOpen(c.Title, {a, b});
  c.Run(*main);
  ui.Verify();
  EXPECT_EQ(main->OpenDialog->InitialDir, dir.Path());
  EXPECT_TRUE(main->OpenDialog->Options.Has(TOpenOption::ofAllowMultiSelect));
  EXPECT_FALSE(main->OpenDialog->Options.Has(TOpenOption::ofHideReadOnly));
  // The last one opened is active, and the frame lists it first.
  std::vector<TBrowseForm*> windows = BrowseWindows(*main);
  ASSERT_EQ(windows.size(), 2u) << WindowsText(*main);
  EXPECT_EQ(windows[0]->Caption(), b);
  EXPECT_EQ(windows[1]->Caption(), a);
  EXPECT_EQ(main->ActiveBrowseForm(), windows[0]);
  for (TBrowseForm* w : windows) {
    EXPECT_TRUE(w->Table1->Active());
    EXPECT_EQ(w->Table1->Exclusive(), c.Exclusive);
    EXPECT_FALSE(w->Table1->ReadOnly());
    // The table's database name is the file's folder with a trailing slash, and its table name is
    // the bare file name.
    EXPECT_EQ(w->Table1->DatabaseName(), dir.Path() + "/");
  }
  EXPECT_EQ(windows[1]->Table1->TableName(), "ALPHA.DAT");
  // Both entries are added with the command's tag, the last opened on top.
  EXPECT_EQ(History(*main), (std::vector<std::pair<std::string, int>>{{b, tag}, {a, tag}}));
  // The command leaves its menus set for the new window, without waiting for the loop.
  EXPECT_TRUE(main->FileCloseItem->Enabled());
  // Checked without an idle pass: the command itself must update the menus and the mode caption.
  EXPECT_EQ(main->ModeLabel->Caption(), c.Exclusive ? " Exclusive/Read-Write" : " Shared/Read-Write");

  // The read-only box adds one to the tag.
  ui.ExpectOpen(c.Title, {r}, true);
  c.Run(*main);
  ui.Verify();
  TBrowseForm* reader = main->ActiveBrowseForm();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Caption(), r);
  EXPECT_TRUE(reader->Table1->ReadOnly());
  EXPECT_EQ(reader->Table1->Exclusive(), c.Exclusive);
  EXPECT_EQ(History(*main).front(), std::make_pair(r, tag + 1));

  // Cancelled: nothing opens.
  ui.ExpectOpen(c.Title, {});
  c.Run(*main);
  ui.Verify();
  EXPECT_EQ(BrowseCount(), 3);
  EXPECT_EQ(History(*main).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Commands, MainFormOpenTest, ::testing::ValuesIn(kOpenCommands),
                         [](const ::testing::TestParamInfo<TOpenCommand>& info) {
                           return std::string(info.param.Name);
                         });

namespace {

// With three files chosen and the middle one missing, a opens, the missing file raises the
// engine's error, and b is never tried.
TEST_F(MainFormTest, AFailingFileStopsTheRestAndTheEntriesAlreadyAddedStayInTheHistory) {
  const std::string a = MakeTable("ALPHA"), b = MakeTable("BETA");
  const std::string missing = dir.PathOf("MISSING.DAT");
  ui.ExpectOpen("Select data file(s) to open shared", {a, missing, b});
  ui.ExpectMessage(TMsgDlgType::mtError, MissingFileMessage(missing), {TMsgDlgBtn::mbOK}, mrOk);
  Choose(main->FileOpenSharedItem);
  ui.Verify();
  EXPECT_EQ(WindowsText(*main), "[" + a + "]");
  // The missing file still gets its history entry, above a, so an entry is added before its open
  // is tried.
  EXPECT_EQ(History(*main), (std::vector<std::pair<std::string, int>>{{missing, 0}, {a, 0}}));
  EXPECT_EQ(Screen().Cursor(), crDefault);
  // The failed window went: the frame holds the one that opened, and it is active.
  EXPECT_EQ(main->MDIChildCount(), 1);
  Idle();
  EXPECT_EQ(main->ModeLabel->Caption(), " Shared/Read-Write");
}

// Tag equals 2 for exclusive plus 1 for read-only, as the four cases list.
struct THistoryCase {
  int Tag;
  bool Exclusive, ReadOnly;
};

// Opens T0 to T3, one per mode, through the dialogs, then reopens each from its history entry with
// no dialog.
TEST_F(MainFormTest, HistoryEntriesReopenInTheirModesAndMoveToTheTop) {
  const std::vector<THistoryCase> cases = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
  std::vector<std::string> files;
  for (const THistoryCase& h : cases) {
    files.push_back(MakeTable("T" + std::to_string(h.Tag)));
    ui.ExpectOpen(h.Exclusive ? "Select data file(s) to open exclusively" : "Select data file(s) to open shared",
                  {files.back()}, h.ReadOnly);
    Choose(h.Exclusive ? main->FileOpenExclusiveItem : main->FileOpenSharedItem);
    ui.Verify();
  }
  EXPECT_EQ(History(*main),
            (std::vector<std::pair<std::string, int>>{{files[3], 3}, {files[2], 2}, {files[1], 1}, {files[0], 0}}));
  // Closing everything makes each reopen create a new window rather than find an open one.
  CloseAllWindows();
  for (const THistoryCase& h : cases) {
    SCOPED_TRACE(h.Tag);
    const std::string& file = files[static_cast<std::size_t>(h.Tag)];
    TMenuItem* entry = HistoryItem(*main, file);
    ASSERT_NE(entry, nullptr);
    Choose(entry);
    TBrowseForm* browse = main->ActiveBrowseForm();
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->Caption(), file);
    EXPECT_EQ(browse->Table1->Exclusive(), h.Exclusive);
    EXPECT_EQ(browse->Table1->ReadOnly(), h.ReadOnly);
    // Reopening moves the entry to the top with its tag unchanged, and the list stays at four: no
    // duplicate is added.
    EXPECT_EQ(History(*main).front(), std::make_pair(file, h.Tag));
    EXPECT_EQ(History(*main).size(), 4u);
    CloseAllWindows();
  }
  // A history entry whose file went: the engine's error, no window, the entry stays on top.
  std::filesystem::remove(files[0]);
  ui.ExpectMessage(TMsgDlgType::mtError, MissingFileMessage(files[0]), {TMsgDlgBtn::mbOK}, mrOk);
  Choose(HistoryItem(*main, files[0]));
  ui.Verify();
  EXPECT_EQ(BrowseCount(), 0);
  EXPECT_EQ(History(*main).front(), std::make_pair(files[0], 0));
}

// --- Options --------------------------------------------------------------------------------------------

struct TTableSettings {
  int LockRetryCount;
  int LockWaitTime;
  bool TransactionsInMemory;
  // The defaulted comparison lets EXPECT_EQ compare all three settings at once.
  bool operator==(const TTableSettings&) const = default;
};

// Reads the three values the table took when its window opened.
TTableSettings SettingsOf(const dataset::TKAVRINTable& table) {
  return {table.LockRetryCount(), table.LockWaitTime(), table.TransactionsInMemory()};
}

// gtest finds this by argument-dependent lookup and uses it to print a mismatch as {count, wait,
// in-memory}.
void PrintTo(const TTableSettings& s, std::ostream* os) {
  *os << "{" << s.LockRetryCount << ", " << s.LockWaitTime << ", " << s.TransactionsInMemory << "}";
}

// The Options dialog writes to the registry, and only windows opened afterwards take the new
// values; an open window keeps its own.
TEST_F(MainFormTest, TheOptionsCommandWritesTheSettingsThatOnlyNewWindowsTablesGet) {
  const std::string a = MakeTable("BEFORE"), b = MakeTable("AFTER");
  TBrowseForm* before = Open(a);
  // With nothing stored, a table gets 15 retries, a wait of 100 and transactions on disk.
  EXPECT_EQ(SettingsOf(*before->Table1), (TTableSettings{15, 100, false}));

  // Cancelled: nothing is written.
  ui.ExpectModal(OptionsDlgCaption, [](TForm& form) {
    auto& options = dynamic_cast<TOptionsDlg&>(form);
    options.LockRetryCountEdit->SetText("9");
    Press(options.CancelButton);
  });
  Choose(main->OptionsItem);
  ui.Verify();
  TRegFile raw;
  UseUtilityKey(raw);
  EXPECT_FALSE(raw.ReadValue(LockRetryCountValue, Variant()).HasValue());

  // The dialog opens with the defaults; each field is changed and OK is pressed.
  ui.ExpectModal(OptionsDlgCaption, [&](TForm& form) {
    auto& options = dynamic_cast<TOptionsDlg&>(form);
    // Filled from the registry's defaults.
    EXPECT_EQ(options.LockRetryCountEdit->Text(), "15");
    EXPECT_EQ(options.LockRetryWaitTimeEdit->Text(), "100");
    EXPECT_FALSE(options.TransactionsInMemoryCheckBox->Checked());
    options.DirectoryEdit->SetText(dir.Path());
    options.LockRetryCountEdit->SetText("7");
    options.LockRetryWaitTimeEdit->SetText("250");
    options.TransactionsInMemoryCheckBox->SetChecked(true);
    Press(options.OKButton);
  });
  Choose(main->OptionsItem);
  ui.Verify();
  EXPECT_EQ(raw.ReadValue(WorkingDirectoryValue, Variant()).AsString(), dir.Path());
  EXPECT_EQ(raw.ReadValue(LockRetryCountValue, Variant()).AsInteger(), 7);
  EXPECT_EQ(raw.ReadValue(LockRetryWaitTimeValue, Variant()).AsInteger(), 250);
  // The check box is stored as the integer 1.
  EXPECT_EQ(raw.ReadValue(TransactionsInMemoryValue, Variant()).AsInteger(), 1);

  // A window opened now gets them, and the open dialog starts in the new working folder.
  ui.ExpectOpen("Select data file(s) to open shared", {b});
  Choose(main->FileOpenSharedItem);
  ui.Verify();
  EXPECT_EQ(main->OpenDialog->InitialDir, dir.Path());
  TBrowseForm* after = main->ActiveBrowseForm();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Caption(), b);
  // The new window's table takes 7, 250 and in-memory transactions, while the older window keeps
  // 15, 100 and false.
  EXPECT_EQ(SettingsOf(*after->Table1), (TTableSettings{7, 250, true}));
  EXPECT_EQ(SettingsOf(*before->Table1), (TTableSettings{15, 100, false}));
}

struct TStoredSettingsCase {
  const char* Name;
  Variant Count, Wait, InMemory;  // empty: not stored
  TTableSettings Expected;
};

// Stored numbers are clamped, the retry count to 0..255 and the wait to 0..65535. A stored
// in-memory value is true when not zero, e.g. 7. Values that are not numbers give the defaults.
TEST_F(MainFormTest, ANewWindowsTableGetsTheStoredSettingsClampedIntoItsRange) {
  const std::string path = MakeTable("CLAMPED");
  const std::vector<TStoredSettingsCase> cases = {
      {"nothing stored", Variant(), Variant(), Variant(), {15, 100, false}},
      {"in range", Variant(std::int32_t{3}), Variant(std::int32_t{40}), Variant(std::int32_t{1}), {3, 40, true}},
      {"the largest",
       Variant(std::int32_t{255}),
       Variant(std::int32_t{65535}),
       Variant(std::int32_t{0}),
       {255, 65535, false}},
      {"too large",
       Variant(std::int32_t{1000}),
       Variant(std::int32_t{70000}),
       Variant(std::int32_t{7}),
       {255, 65535, true}},
      {"negative", Variant(std::int32_t{-4}), Variant(std::int32_t{-1}), Variant(std::int32_t{0}), {0, 0, false}},
      {"no numbers", Variant("many"), Variant("slow"), Variant("yes"), {15, 100, false}},
  };
  for (const TStoredSettingsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegFile raw;
    UseUtilityKey(raw);
    const std::pair<const char*, const Variant*> values[] = {
        {LockRetryCountValue, &c.Count}, {LockRetryWaitTimeValue, &c.Wait}, {TransactionsInMemoryValue, &c.InMemory}};
    for (const auto& [name, value] : values) {
      // An empty string stands for a value not stored: it reads back as absent.
      raw.WriteValue(name, value->HasValue() ? *value : Variant(std::string()));
    }
    // Each case opens a fresh window, because a table takes the settings only at open, and closes
    // it again before the next case.
    TBrowseForm* browse = Open(path);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(SettingsOf(*browse->Table1), c.Expected);
    CloseAllWindows();
  }
}

// --- Help, about box and the "What's This ?" menu ------------------------------------------------------

// Every control below root, depth first.
void CollectControls(TWinControl& root, std::vector<TControl*>& found) {
  for (int i = 0; i < root.ControlCount(); ++i) {
    TControl* control = root.Controls(i);
    found.push_back(control);
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) CollectControls(*windowed, found);
  }
}

// Every control must carry the help popup. Choosing What's This sends one context-popup request
// with the control's Tag for a windowed control, and nothing for any other.
TEST_F(MainFormTest, WhatsThisOnEveryControlShowsThePopUpHelpOfWindowedControlsTags) {
  std::vector<THelpRequest> requests;
  SetHelpViewer([&](const THelpRequest& request) { requests.push_back(request); });
  const std::string helpFile = Application().HelpFile;
  // The help file is NORVA.HLP in the executable's folder.
  EXPECT_EQ(std::filesystem::path(helpFile).filename(), "NORVA.HLP");
  EXPECT_EQ(std::filesystem::path(helpFile).parent_path(),
            std::filesystem::path(Application().ExeName()).parent_path());

  // Each status panel's Tag is the context number its popup help asks for.
  const std::map<TPanel*, int> statusTags = {{main->StatusPanel, 3}, {main->OpenPanel, 4},  {main->KeyPanel, 5},
                                             {main->FilterPanel, 6}, {main->RangePanel, 7}, {main->RecordsPanel, 8},
                                             {main->LockPanel, 9}};
  for (const auto& [panel, tag] : statusTags) EXPECT_EQ(panel->Tag, tag);

  std::vector<TControl*> controls;
  CollectControls(*main, controls);
  // A floor against a walk that found almost nothing, which would make the loop below pass
  // trivially.
  ASSERT_GT(controls.size(), 30u);
  int windowed = 0;
  for (TControl* control : controls) {
    SCOPED_TRACE(control->Name() + " tag " + std::to_string(control->Tag));
    EXPECT_EQ(control->PopupMenu(), main->HelpPopup);
    requests.clear();
    // Stands in for the right-click that would open the popup on this control.
    main->HelpPopup->SetPopupComponent(control);
    Choose(main->WhatsThisItem);
    if (control->IsWindowed()) {
      ++windowed;
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].HelpFile, helpFile);
      EXPECT_EQ(requests[0].Command, HELP_CONTEXTPOPUP);
      EXPECT_EQ(requests[0].Data, control->Tag);
    } else {
      // A label, an image or a speed button has no help of its own.
      EXPECT_TRUE(requests.empty());
    }
  }
  // At least the seven status panels are windowed, so at least that many requests were checked.
  EXPECT_GE(windowed, static_cast<int>(statusTags.size()));
  EXPECT_EQ(main->HelpPopup->Items().Count(), 1);
  EXPECT_EQ(main->WhatsThisItem->Caption(), "What's This ?");
}

// Help Contents sends one contents request for the application's help file. The About box is shown
// modally, shows both product names, and is hidden once closed.
TEST_F(MainFormTest, HelpContentsAndTheAboutBox) {
  std::vector<THelpRequest> requests;
  SetHelpViewer([&](const THelpRequest& request) { requests.push_back(request); });
  Choose(main->HelpContentsItem);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Command, HELP_CONTENTS);
  EXPECT_EQ(requests[0].HelpFile, Application().HelpFile);

  bool shown = false;
  ui.ExpectModal(AboutBoxCaption, [&](TForm& form) {
    auto& about = dynamic_cast<TAboutBox&>(form);
    shown = true;
    EXPECT_EQ(about.ProductLabel->Caption(), "KAVRIN Database System");
    EXPECT_EQ(about.ProgramLabel->Caption(), "Database System Utility");
    Press(about.CloseButton);
  });
  Choose(main->HelpAboutItem);
  ui.Verify();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(main->AboutBox->Visible());
}

// --- Window and clipboard commands -----------------------------------------------------------------------

QMdiSubWindow* SubWindowOf(TMainForm& m, TForm* child) {
  for (QMdiSubWindow* window : m.MDIArea()->subWindowList()) {
    if (TForm::FromSubWindow(window) == child) return window;
  }
  return nullptr;
}

// Without children the window commands and Close are off, with two they are on, and each command
// arranges or closes as its caption says.
TEST_F(MainFormTest, WindowCommandsArrangeTheChildrenAndCloseClosesTheActiveOne) {
  Idle();
  for (TMenuItem* item : {main->WindowCascadeItem, main->WindowTileItem, main->WindowArrangeItem,
                          main->WindowMinimizeItem, main->FileCloseItem}) {
    EXPECT_FALSE(item->Enabled()) << item->Caption() << " without windows";
  }
  TBrowseForm* first = Open(MakeTable("FIRST"));
  TBrowseForm* second = Open(MakeTable("SECOND"));
  Idle();
  for (TMenuItem* item : {main->WindowCascadeItem, main->WindowTileItem, main->WindowArrangeItem,
                          main->WindowMinimizeItem, main->FileCloseItem}) {
    EXPECT_TRUE(item->Enabled()) << item->Caption() << " with windows";
  }
  QMdiSubWindow* one = SubWindowOf(*main, first);
  QMdiSubWindow* two = SubWindowOf(*main, second);
  ASSERT_TRUE(one && two);

  Choose(main->WindowTileItem);
  // Tiled, the two windows do not overlap; cascaded, they overlap with different corners.
  EXPECT_FALSE(one->geometry().intersects(two->geometry()));
  Choose(main->WindowCascadeItem);
  EXPECT_TRUE(one->geometry().intersects(two->geometry()));
  EXPECT_NE(one->geometry().topLeft(), two->geometry().topLeft());

  Choose(main->WindowMinimizeItem);
  EXPECT_EQ(first->WindowState(), TWindowState::wsMinimized);
  EXPECT_EQ(second->WindowState(), TWindowState::wsMinimized);
  // Arranging the icons of minimized windows must close none of them.
  Choose(main->WindowArrangeItem);
  EXPECT_EQ(BrowseCount(), 2);

  // Close: the active window goes, and only it.
  first->SetWindowState(TWindowState::wsNormal);
  first->BringToFront();
  ASSERT_EQ(main->ActiveBrowseForm(), first);
  // QPointer turns null when the widget is deleted. The close ends asynchronously, so the test
  // pumps until then.
  QPointer<QWidget> firstWindow = first->FrameWidget();
  Choose(main->FileCloseItem);
  ASSERT_TRUE(PumpUntil([&] { return firstWindow.isNull(); }));
  EXPECT_EQ(BrowseCount(), 1);
  EXPECT_EQ(BrowseWindows(*main).front(), second);
}

// The Edit menu acts on whichever edit has the focus, here one placed on the browse window's data
// sheet.
TEST_F(MainFormTest, CutCopyAndPasteActOnTheFocusedEdit) {
  TBrowseForm* browse = Open(MakeTable("CLIP"));
  // Parented to the data sheet, so it goes with the browse window.
  auto* edit = new TEdit(*browse->DataSheet);
  edit->SetBounds(4, 4, 120, 21);
  edit->SetText("payload");
  browse->BringToFront();
  main->FrameWidget()->activateWindow();
  edit->SetFocus();
  // Focus arrives through the event loop, so the test waits for Qt to report it before choosing
  // any command.
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == edit->Widget(); }));
  Idle();
  auto* line = qobject_cast<QLineEdit*>(edit->Widget());
  ASSERT_NE(line, nullptr);
  // A known clipboard text, so an unchanged clipboard would fail the copy check.
  QApplication::clipboard()->setText("old");

  line->selectAll();
  Choose(main->CopyItem);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "payload");
  EXPECT_EQ(edit->Text(), "payload");

  QApplication::clipboard()->setText("old");
  line->selectAll();
  Choose(main->CutItem);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "payload");
  EXPECT_EQ(edit->Text(), "");

  QApplication::clipboard()->setText("pasted");
  Choose(main->PasteItem);
  EXPECT_EQ(edit->Text(), "pasted");
}

// --- Restart: the history and the placements in the registry -----------------------------------------

constexpr const char* kFirstRunRegistry = "NORVA_TEST_FIRST_RUN_REGISTRY";
constexpr const char* kFirstRunFolder = "NORVA_TEST_FIRST_RUN_FOLDER";

}  // namespace

class MainFormRestartTest : public MainFormTest {
 protected:
  // In the second process, the registry variable is pointed at the first run's folder before the
  // fixture's SetUp builds the main window, so the window loads what the first run saved.
  void SetUp() override {
    // The second process reads the registry the first one left.
    if (kavrin::testing::InChildScenario()) {
      if (const char* first = std::getenv(kFirstRunRegistry)) setenv("KAVRIN_REGISTRY_DIR", first, 1);
    }
    MainFormTest::SetUp();
  }
  // Empty in the first process, where the variable is not set.
  static std::string FirstRunFolder() {
    const char* folder = std::getenv(kFirstRunFolder);
    return folder ? folder : "";
  }
  // Ends the first run as the program ends (each window closed, the main window freed, which saves the
  // history and the placements), then runs the test again in a second process on the same registry.
  kavrin::testing::ChildRun Restart() {
    // The order matters: browse windows are closed and awaited, dialogs are freed, and then main
    // is freed, which is what saves the history and placements before the child starts.
    for (TBrowseForm* browse : BrowseWindows(*main)) browse->Close();
    EXPECT_TRUE(PumpUntil([&] { return BrowseCount() == 0; }));
    for (TForm* dialog : Dialogs()) Free(dialog);
    Free(main);
    // Nulled so TearDown does not touch the freed window.
    main = nullptr;
    setenv(kFirstRunRegistry, registry.Path().c_str(), 1);
    setenv(kFirstRunFolder, dir.Path().c_str(), 1);
    kavrin::testing::ChildRun run = kavrin::testing::RunCurrentTestInChild();
    // Unset again, so later tests in this process do not act as a second run.
    unsetenv(kFirstRunRegistry);
    unsetenv(kFirstRunFolder);
    return run;
  }
};

// The first run opens ALPHA shared read-only and BETA exclusive. The second finds both entries
// with tags 1 and 2, and reopening ALPHA restores its mode and moves it to the top.
TEST_F(MainFormRestartTest, TheHistorySurvivesARestartWithItsModes) {
  if (kavrin::testing::InChildScenario()) {
    const std::string a = FirstRunFolder() + "/ALPHA.DAT", b = FirstRunFolder() + "/BETA.DAT";
    ASSERT_EQ(History(*main), (std::vector<std::pair<std::string, int>>{{b, 2}, {a, 1}}));
    Choose(HistoryItem(*main, a));
    TBrowseForm* browse = main->ActiveBrowseForm();
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->Caption(), a);
    EXPECT_FALSE(browse->Table1->Exclusive());
    EXPECT_TRUE(browse->Table1->ReadOnly());
    EXPECT_EQ(History(*main), (std::vector<std::pair<std::string, int>>{{a, 1}, {b, 2}}));
    return;
  }
  const std::string a = MakeTable("ALPHA"), b = MakeTable("BETA");
  ui.ExpectOpen("Select data file(s) to open shared", {a}, true);
  Choose(main->FileOpenSharedItem);
  ui.ExpectOpen("Select data file(s) to open exclusively", {b});
  Choose(main->FileOpenExclusiveItem);
  ui.Verify();
  const kavrin::testing::ChildRun run = Restart();
  EXPECT_EQ(run.ExitStatus, 0) << run.Output;
}

// Entries written only to the program's key itself are read by the second run. After it ends, they
// are found under the HistMenu subkey.
TEST_F(MainFormRestartTest, TheHistoryLivesInItsComponentsSubkeyAndIsTakenOnceFromTheOldPlace) {
  auto openKey = [](TRegistry& reg, const std::string& sub) {
    reg.SetRootKey(platform::HKEY_CURRENT_USER);
    // The second argument asks OpenKey to create the key if it is not there.
    return reg.OpenKey(std::string("\\") + UtilityRegistryKey + sub, true);
  };
  if (kavrin::testing::InChildScenario()) {
    const std::string a = FirstRunFolder() + "/ALPHA.DAT", b = FirstRunFolder() + "/BETA.DAT";
    ASSERT_EQ(History(*main), (std::vector<std::pair<std::string, int>>{{a, 1}, {b, 2}}));
    return;
  }
  const std::string a = MakeTable("ALPHA"), b = MakeTable("BETA");
  {
    // Where the list was kept before: right under the program's key.
    TRegistry old;
    ASSERT_TRUE(openKey(old, ""));
    // C and T values per entry, numbered from 0: the caption and the mode tag.
    old.WriteString("C0", a);
    old.WriteInteger("T0", 1);
    old.WriteString("C1", b);
    old.WriteInteger("T1", 2);
  }
  const kavrin::testing::ChildRun run = Restart();
  EXPECT_EQ(run.ExitStatus, 0) << run.Output;
  // Saved where the component's name says.
  TRegistry reg;
  // Written when the second run's main window is freed, which happens before RunCurrentTestInChild
  // returns.
  ASSERT_TRUE(openKey(reg, "\\HistMenu"));
  ASSERT_TRUE(reg.ValueExists("C0"));
  EXPECT_EQ(reg.ReadString("C0"), a);
  EXPECT_EQ(reg.ReadInteger("T0"), 1);
  EXPECT_EQ(reg.ReadString("C1"), b);
  EXPECT_EQ(reg.ReadInteger("T1"), 2);
}

TEST_F(MainFormRestartTest, ThePlacementsOfTheMainWindowAndOfEachBrowseWindowSurviveARestart) {
  // TRect is left, top, right and bottom, while SetBounds takes a width and a height. For example,
  // the main window is placed at 30,20 with a size of 720 by 540.
  const TRect mainBounds{30, 20, 30 + 720, 20 + 540};
  const TRect firstBounds{10, 12, 10 + 300, 12 + 200};
  const TRect secondBounds{70, 50, 70 + 340, 50 + 230};
  auto boundsOf = [](TForm* form) {
    return TRect{form->Left(), form->Top(), form->Left() + form->Width(), form->Top() + form->Height()};
  };
  if (kavrin::testing::InChildScenario()) {
    EXPECT_EQ(boundsOf(main), mainBounds);
    TBrowseForm* first = Open(FirstRunFolder() + "/FIRST.DAT");
    TBrowseForm* second = Open(FirstRunFolder() + "/SECOND.DAT");
    ASSERT_TRUE(first && second);
    // The second run opens the windows in the same order and must get the same names; with those
    // names, each window gets back its saved bounds.
    EXPECT_EQ(first->Name(), "BrowseForm");
    EXPECT_EQ(second->Name(), "BrowseForm_1");
    EXPECT_EQ(boundsOf(first), firstBounds);
    EXPECT_EQ(boundsOf(second), secondBounds);
    return;
  }
  main->SetBounds(mainBounds.Left, mainBounds.Top, mainBounds.Right - mainBounds.Left,
                  mainBounds.Bottom - mainBounds.Top);
  TBrowseForm* first = Open(MakeTable("FIRST"));
  TBrowseForm* second = Open(MakeTable("SECOND"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Name(), "BrowseForm");
  EXPECT_EQ(second->Name(), "BrowseForm_1");
  first->SetBounds(firstBounds.Left, firstBounds.Top, firstBounds.Right - firstBounds.Left,
                   firstBounds.Bottom - firstBounds.Top);
  second->SetBounds(secondBounds.Left, secondBounds.Top, secondBounds.Right - secondBounds.Left,
                    secondBounds.Bottom - secondBounds.Top);
  // An idle pass lets the new geometry settle before it is read back and saved.
  PumpIdle();
  ASSERT_EQ(boundsOf(first), firstBounds);
  const kavrin::testing::ChildRun run = Restart();
  EXPECT_EQ(run.ExitStatus, 0) << run.Output;
}

namespace {

// --- The command line ---------------------------------------------------------------------------------

constexpr const char* kCommandLineRun = "NORVA_TEST_COMMAND_LINE";

// Runs this test again in a second process started as the program is started with a file: the file is
// its first argument.
kavrin::testing::ChildRun RunWithCommandLine(const std::string& file) {
  // Runs as part of the test that calls it; its name gives the filter that makes the child run
  // only that test.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Marks the child, so the test takes its second-process branch.
  environment.insert(kCommandLineRun, "1");
  // The report file is this process's.
  environment.remove("GTEST_OUTPUT");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // For a parameterized test, name() includes the case suffix, so the child runs only the same
  // case.
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // The filter comes before the file. The child's test then expects the file back as ParamStr(1).
  child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString(filter), QString::fromStdString(file)});
  kavrin::testing::ChildRun run;
  // At most 60 seconds; a child still running is killed and reaped.
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished();
  }
  run.Output = child.readAll().toStdString();
  // The exit code counts only on a normal exit. A crash or a kill leaves ChildRun's own default
  // status.
  if (child.exitStatus() == QProcess::NormalExit) run.ExitStatus = child.exitCode();
  return run;
}

// An empty password means pressing Cancel instead of OK.
void AnswerPassword(TForm& form, const std::string& password) {
  auto& dialog = dynamic_cast<TSessionPasswordDialog&>(form);
  if (password.empty()) {
    Press(dialog.CancelButton);
    return;
  }
  dialog.PasswordEdit->SetText(password);
  Press(dialog.OKButton);
}

struct TCommandLineCase {
  const char* Name;
  // In the first process: the file the second one is started with.
  std::function<std::string(kavrin::testing::TempDir&)> Make;
  // In the second: what it is asked before the file opens, or the error it shows.
  std::function<void(kavrin::testing::GTestScriptedUi&, const std::string& file)> Expect;
  // Whether the second process ends with one browse window open or none.
  bool Opens;
};

const TCommandLineCase kCommandLineCases[] = {
    {"Table",
     [](kavrin::testing::TempDir& dir) {
       MakeSampleTable(dir.Path(), "ARGUMENT", 5);
       return dir.PathOf("ARGUMENT.DAT");
     },
     [](kavrin::testing::GTestScriptedUi&, const std::string&) {}, true},
    {"MissingFile", [](kavrin::testing::TempDir& dir) { return dir.PathOf("NOWHERE.DAT"); },
     [](kavrin::testing::GTestScriptedUi& ui, const std::string& file) {
       ui.ExpectMessage(TMsgDlgType::mtError, MissingFileMessage(file), {TMsgDlgBtn::mbOK}, mrOk);
     },
     false},
    {"DamagedHeader",
     [](kavrin::testing::TempDir& dir) {
       MakeSampleTable(dir.Path(), "DAMAGED", 5);
       std::string bytes = kavrin::testing::ReadWholeFile(dir.PathOf("DAMAGED.DAT"));
       // The first 64 bytes are overwritten, so the header no longer reads as a data file of this
       // version.
       for (std::size_t i = 0; i < 64 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
       kavrin::testing::WriteWholeFile(dir.PathOf("DAMAGED.DAT"), bytes);
       return dir.PathOf("DAMAGED.DAT");
     },
     [](kavrin::testing::GTestScriptedUi& ui, const std::string& file) {
       ui.ExpectMessage(TMsgDlgType::mtError, "KAVRIN Engine Error # 12035 Incorrect version for data file " + file,
                        {TMsgDlgBtn::mbOK}, mrOk);
     },
     false},
    {"EncryptedWithItsPassword",
     [](kavrin::testing::TempDir& dir) {
       engine::testing::CreateTableAt(dir.PathOf("SECRET.DAT"), engine::testing::SimpleFields(),
                                      engine::testing::SimpleIndexes(), false, "opensesame");
       return dir.PathOf("SECRET.DAT");
     },
     [](kavrin::testing::GTestScriptedUi& ui, const std::string&) {
       ui.ExpectModal(PasswordDialogCaption, [](TForm& form) { AnswerPassword(form, "opensesame"); });
     },
     true},
    {"EncryptedWithAWrongPassword",
     [](kavrin::testing::TempDir& dir) {
       engine::testing::CreateTableAt(dir.PathOf("SECRET.DAT"), engine::testing::SimpleFields(),
                                      engine::testing::SimpleIndexes(), false, "opensesame");
       return dir.PathOf("SECRET.DAT");
     },
     [](kavrin::testing::GTestScriptedUi& ui, const std::string& file) {
       // A wrong password brings the dialog back. The second answer is a cancel, after which the
       // engine's insufficient-rights error is shown.
       ui.ExpectModal(PasswordDialogCaption, [](TForm& form) { AnswerPassword(form, "guess"); });
       // Asked again after the wrong one; cancelled, the open fails with the engine's error.
       ui.ExpectModal(PasswordDialogCaption, [](TForm& form) { AnswerPassword(form, ""); });
       ui.ExpectMessage(
           TMsgDlgType::mtError,
           "KAVRIN Engine Error # 10498 Insufficient rights to data file " + file + ", password is required.",
           {TMsgDlgBtn::mbOK}, mrOk);
     },
     false},
};

}  // namespace

class MainFormCommandLineTest : public MainFormTest, public ::testing::WithParamInterface<TCommandLineCase> {};

// The first process makes the file and starts a second with it as its argument. The second checks
// that nothing opens until the first idle, that the file opens once in shared read-write mode or
// its error is shown, and that it enters the history either way.
TEST_P(MainFormCommandLineTest, TheFileOnTheCommandLineOpensOnceOnTheFirstIdleOrShowsTheEnginesError) {
  const TCommandLineCase& c = GetParam();
  if (std::getenv(kCommandLineRun)) {
    const std::string file = Application().ParamStr(1);
    ASSERT_FALSE(file.empty());
    // Held as pending from start-up until the loop first goes idle.
    EXPECT_EQ(main->PendingFile(), file);
    EXPECT_EQ(BrowseCount(), 0) << "opened before the loop ran";
    c.Expect(ui, file);
    Idle();
    ui.Verify();
    // Cleared by that first pass, whether the open worked or failed.
    EXPECT_EQ(main->PendingFile(), "");
    EXPECT_EQ(Screen().Cursor(), crDefault);
    // Added with tag 0 even when the open failed.
    EXPECT_EQ(History(*main), (std::vector<std::pair<std::string, int>>{{file, 0}}));
    ASSERT_EQ(BrowseCount(), c.Opens ? 1 : 0) << WindowsText(*main);
    if (c.Opens) {
      TBrowseForm* browse = main->ActiveBrowseForm();
      ASSERT_NE(browse, nullptr);
      EXPECT_EQ(browse->Caption(), file);
      EXPECT_FALSE(browse->Table1->Exclusive());
      EXPECT_FALSE(browse->Table1->ReadOnly());
      EXPECT_EQ(main->ModeLabel->Caption(), " Shared/Read-Write");
    }
    // Later idle passes open nothing more.
    Idle();
    Idle();
    EXPECT_EQ(BrowseCount(), c.Opens ? 1 : 0);
    EXPECT_EQ(History(*main).size(), 1u);
    return;
  }
  // Built in the first process; the second gets only its path.
  const std::string file = c.Make(dir);
  // This process has no file on its command line.
  EXPECT_EQ(main->PendingFile(), "");
  const kavrin::testing::ChildRun run = RunWithCommandLine(file);
  EXPECT_EQ(run.ExitStatus, 0) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(Files, MainFormCommandLineTest, ::testing::ValuesIn(kCommandLineCases),
                         [](const ::testing::TestParamInfo<TCommandLineCase>& info) {
                           return std::string(info.param.Name);
                         });

namespace {

// --- Nothing is freed under a running command ----------------------------------------------------------

// A press that reaches a command's handler whatever the state of its item or button, as a key that was
// queued before the menus changed does.
void ClickButton(TSpeedButton* button) {
  Guarded(button, [button] { button->Click(); });
}

struct TAttempt {
  const char* What;
  // Runs one close or command attempt through the route its text names.
  std::function<void()> Run;
};

// Every way the user can close a window or start a command while one runs.
std::vector<TAttempt> AttemptsDuringACommand(TMainForm& m, TBrowseForm* browse, TMenuItem* history) {
  // The lambdas hold m by reference and browse and history by value. They must run while the main
  // window and those objects are alive.
  return {
      {"the browse window's close box, or Ctrl+F4", [&m, browse] { SubWindowOf(m, browse)->close(); }},
      {"the browse window's Close", [browse] { browse->Close(); }},
      {"&Close", [&m] { ClickItem(m.FileCloseItem); }},
      {"the main window's close box, or Alt+F4", [&m] { m.FrameWidget()->close(); }},
      {"E&xit", [&m] { ClickItem(m.FileExitItem); }},
      {"Open Shared...", [&m] { ClickItem(m.FileOpenSharedItem); }},
      {"the Open Exclusive button", [&m] { ClickButton(m.OpenExclBtn); }},
      {"a history entry", [history] { ClickItem(history); }},
      {"Options...", [&m] { ClickItem(m.OptionsItem); }},
      {"Print Setup...", [&m] { ClickItem(m.PrintSetupItem); }},
      {"About", [&m] { ClickItem(m.HelpAboutItem); }},
      {"Import... (not available yet)", [&m] { ClickItem(m.ImportItem); }},
  };
}

// With the busy flag set, every state control is off, and no close, exit, open, options, print
// setup, about or import gets through. Once the flag is cleared, Close and Exit work again.
TEST_F(MainFormTest, WhileTheBusyFlagIsSetNothingClosesAndNoCommandStarts) {
  if (!kavrin::testing::InChildScenario()) {
    // An attempt that got through would end the application for good: a process of its own.
    const kavrin::testing::ChildRun run = kavrin::testing::RunCurrentTestInChild();
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return;
  }
  TBrowseForm* browse = Open(MakeTable("BUSY"));
  QPointer<QWidget> frame = browse->FrameWidget();
  // Gives a history entry that the attempts can choose.
  main->HistMenu->AddItem(MakeTable("OTHER"), 0);
  Idle();
  main->SetBusy(true);
  EXPECT_TRUE(main->Busy());
  // The window's flag and the application's are the same thing here: setting one shows in the
  // other.
  EXPECT_TRUE(Application().Busy());
  Idle();
  const TShown shown = ReadShown(*main);
  EXPECT_TRUE(shown.Enabled.empty());
  EXPECT_FALSE(shown.NavigatorEnabled);
  for (const TAttempt& attempt : AttemptsDuringACommand(*main, browse, HistoryItem(*main, dir.PathOf("OTHER.DAT")))) {
    SCOPED_TRACE(attempt.What);
    attempt.Run();
    PumpIdle();
    // An ASSERT, so the first lost window stops the loop before the later attempts run on freed
    // objects.
    ASSERT_TRUE(frame) << "the browse window went";
    EXPECT_EQ(BrowseCount(), 1);
    EXPECT_TRUE(browse->Table1->Active());
    EXPECT_TRUE(main->Visible());
    ASSERT_FALSE(Application().Terminated());
  }
  main->SetBusy(false);
  EXPECT_FALSE(Application().Busy());
  EXPECT_TRUE(main->FileCloseItem->Enabled());
  // Over: the same commands go through.
  Choose(main->FileCloseItem);
  EXPECT_TRUE(PumpUntil([&] { return frame.isNull(); }));
  // Only once the flag is cleared does Exit end the application.
  Choose(main->FileExitItem);
  EXPECT_TRUE(Application().Terminated());
}

// An engine call that waits on another process's record lock counts as a running command too.
// Every attempt made during the wait must fail, and the wait then ends with the record locked and
// in edit.
TEST_F(MainFormTest, WhileAnEngineCallWaitsOnAnotherProcesssLockNothingClosesAndNoCommandStarts) {
  if (!kavrin::testing::InChildScenario()) {
    const kavrin::testing::ChildRun run = kavrin::testing::RunCurrentTestInChild();
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return;
  }
  // The settings every new window's table gets: a long wait in short steps.
  WriteSetting(LockRetryCountValue, Variant(std::int32_t{255}));
  WriteSetting(LockRetryWaitTimeValue, Variant(std::int32_t{20}));
  const std::string path = MakeTable("WAIT");
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(SettingsOf(*browse->Table1), (TTableSettings{255, 20, false}));
  QPointer<QWidget> frame = browse->FrameWidget();
  main->HistMenu->AddItem(MakeTable("OTHER"), 0);
  Idle();
  kavrin::testing::HolderProcess holder(path, kavrin::testing::HolderAccess::ReadWrite,
                                        kavrin::testing::HolderShare::Shared,
                                        kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
  ASSERT_TRUE(holder.Ready());
  // The other process holds record 1, the record the navigator's Edit is going to lock.
  ASSERT_TRUE(holder.Send("lock 1").ok);

  const std::vector<TAttempt> attempts =
      AttemptsDuringACommand(*main, browse, HistoryItem(*main, dir.PathOf("OTHER.DAT")));
  bool scripted = false;
  int depth = 0;
  bool busy = false;
  std::vector<std::string> lost;
  QTimer script, letGo;
  script.setSingleShot(true);
  letGo.setSingleShot(true);
  // Fires inside the Edit's wait, so it runs from a nested message loop. It records the depth and
  // the busy flag, then makes every attempt and notes each one that lost the window, ended the
  // program or changed the window count.
  QObject::connect(&script, &QTimer::timeout, [&] {
    scripted = true;
    depth = Application().MessageDepth();
    busy = Application().Busy();
    for (const TAttempt& attempt : attempts) {
      attempt.Run();
      if (!frame || Application().Terminated() || BrowseCount() != 1) lost.push_back(attempt.What);
    }
  });
  // Lets the record go, so the Edit finally gets its lock and returns.
  QObject::connect(&letGo, &QTimer::timeout, [&] { EXPECT_TRUE(holder.Send("unlock 1").ok); });
  script.start(40);
  letGo.start(400);
  // The navigator's Edit waits for the record's lock, running messages meanwhile.
  main->MainDBNavigator->BtnClick(TNavigateBtn::nbEdit);
  EXPECT_TRUE(scripted);
  EXPECT_GT(depth, 0);
  EXPECT_TRUE(busy);
  // gtest builds the message only on failure, so front() is never called on an empty vector.
  EXPECT_TRUE(lost.empty()) << lost.front();
  PumpIdle();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(Application().Terminated());
  EXPECT_EQ(BrowseCount(), 1);
  // The wait ends in a normal edit holding the record's lock.
  EXPECT_EQ(browse->Table1->State(), TDataSetState::dsEdit);
  EXPECT_TRUE(browse->Table1->RecordLocked());
  EXPECT_EQ(main->StatusPanel->Caption(), " Editing");

  // The wait over, the window closes again.
  browse->Table1->Cancel();
  Idle();
  Choose(main->FileCloseItem);
  EXPECT_TRUE(PumpUntil([&] { return frame.isNull(); }));
}

// Another process locking a record or the whole table must not raise any box during idle updates,
// and it must not change what the window shows.
TEST_F(MainFormTest, AnotherProcesssLocksLeaveTheIdleUpdatesQuiet) {
  const std::string path = MakeTable("HELD");
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  Idle();
  kavrin::testing::HolderProcess holder(path, kavrin::testing::HolderAccess::ReadWrite,
                                        kavrin::testing::HolderShare::Shared,
                                        kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
  ASSERT_TRUE(holder.Ready());
  for (const char* command : {"lock 1", "unlock 1", "locktable", "unlocktable"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(holder.Send(command).ok);
    // Every idle pass reads the table's state; none may raise a box while another process holds a lock.
    for (int i = 0; i < 3; ++i) Idle();
    EXPECT_EQ(main->ModeLabel->Caption(), " Shared/Read-Write");
    EXPECT_EQ(main->RecordsPanel->Caption(), " Record 1 of 20");
    // Another process's lock is not this window's.
    EXPECT_EQ(PictureOf(main->LockImage), TStatusPicture::None);
    EXPECT_TRUE(main->LockItem->Enabled());
  }
}

// --- Closing the main window -------------------------------------------------------------------------------

struct TMainClose {
  // The instantiated test's name suffix.
  const char* Name;
  std::function<void(TMainForm&)> Run;
};

// Exit and the frame's close box must end the program in the same way.
const TMainClose kMainCloses[] = {
    {"Exit", [](TMainForm& m) { Choose(m.FileExitItem); }},
    {"CloseBox", [](TMainForm& m) { m.FrameWidget()->close(); }},
};

// Opens its own table on the folder, with no window, and returns the first record's last name as
// it is on disk.
std::string LastNameOf(const std::string& folder, const std::string& table) {
  dataset::TKAVRINTable read;
  read.SetDatabaseName(folder);
  read.SetTableName(table);
  read.Open();
  read.First();
  const std::string name = read.FieldByName("LastName")->AsString();
  read.Close();
  return name;
}

}  // namespace

class MainFormCloseTest : public MainFormTest, public ::testing::WithParamInterface<TMainClose> {};

// Closing the program asks each window's question once: the pending edit is posted and the
// transaction committed. Both changes are on disk afterwards, and the application has terminated.
TEST_P(MainFormCloseTest, AsksEachWindowsQuestionsOnceThenEndsTheProgram) {
  if (!kavrin::testing::InChildScenario()) {
    const kavrin::testing::ChildRun run = kavrin::testing::RunCurrentTestInChild();
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return;
  }
  // Two folders, so the transaction of one does not reach the other's table.
  const std::string other = dir.PathOf("other");
  std::filesystem::create_directory(other);
  MakeSampleTable(other, "TXN", 5);
  TBrowseForm* edited = Open(MakeTable("EDITED", 5));
  TBrowseForm* inTransaction = Open(other + "/TXN.DAT");
  ASSERT_TRUE(edited && inTransaction);
  // Left in edit with no post, so closing must ask to post it.
  edited->Table1->Edit();
  edited->Table1->FieldByName("LastName")->SetAsString("Posted");
  // A posted change inside an open transaction, so closing must ask to commit it.
  inTransaction->Table1->Database()->StartTransaction();
  inTransaction->Table1->Edit();
  inTransaction->Table1->FieldByName("LastName")->SetAsString("Committed");
  inTransaction->Table1->Post();
  Idle();

  const TMsgDlgButtons yesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
  // Scripted in this order: the post question, then the commit question, each answered Yes.
  ui.ExpectMessage(TMsgDlgType::mtWarning, PostPendingEditQuestion, yesNo, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtWarning, CommitTransactionQuestion, yesNo, mrYes);
  GetParam().Run(*main);
  ui.Verify();
  EXPECT_TRUE(Application().Terminated());
  // Exactly these two boxes: a question asked twice would show a third.
  EXPECT_EQ(ui.Messages().size(), 2u) << "each question once";
  // Each window closed its table (the forms themselves go with the application).
  EXPECT_FALSE(edited->Table1->Active());
  EXPECT_FALSE(inTransaction->Table1->Active());
  // Read back through new tables, so the values are the ones on disk.
  EXPECT_EQ(LastNameOf(dir.Path(), "EDITED.DAT"), "Posted");
  EXPECT_EQ(LastNameOf(other, "TXN.DAT"), "Committed");
}

// A post that fails on close shows the field's error, and the program and the edit both stay.
// Asked again and answered No, the edit is dropped and the program ends.
TEST_P(MainFormCloseTest, APostThatFailsKeepsTheProgramAndTheEdit) {
  if (!kavrin::testing::InChildScenario()) {
    const kavrin::testing::ChildRun run = kavrin::testing::RunCurrentTestInChild();
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return;
  }
  TBrowseForm* browse = Open(MakeTable("FAILS", 5));
  ASSERT_NE(browse, nullptr);
  QPointer<QWidget> frame = browse->FrameWidget();
  browse->Table1->Edit();
  // The last name is required.
  browse->Table1->FieldByName("LastName")->Clear();
  Idle();
  const TMsgDlgButtons yesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
  ui.ExpectMessage(TMsgDlgType::mtWarning, PostPendingEditQuestion, yesNo, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtError, "Field 'LastName' must have a value", {TMsgDlgBtn::mbOK}, mrOk);
  GetParam().Run(*main);
  ui.Verify();
  PumpIdle();
  ASSERT_FALSE(Application().Terminated());
  ASSERT_TRUE(frame);
  EXPECT_TRUE(main->Visible());
  // The failed post left the record in edit; it was not cancelled.
  EXPECT_EQ(browse->Table1->State(), TDataSetState::dsEdit);

  // Asked again, No: the edit is dropped and the program ends.
  ui.ExpectMessage(TMsgDlgType::mtWarning, PostPendingEditQuestion, yesNo, mrNo);
  GetParam().Run(*main);
  ui.Verify();
  EXPECT_TRUE(Application().Terminated());
  // The cleared value never reached the disk, so the stored last name is still not empty.
  EXPECT_NE(LastNameOf(dir.Path(), "FAILS.DAT"), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, MainFormCloseTest, ::testing::ValuesIn(kMainCloses),
                         [](const ::testing::TestParamInfo<TMainClose>& info) { return std::string(info.param.Name); });

namespace {  // A logout, a shutdown or Ctrl+C ends NORVA as Exit does, normally, not by the signal.
// Each signal is sent to a fresh run of the program, which must end with exit code 0. Catches
// waits up to the given time for the program to be ready to handle the signal before End sends it.
TEST(NorvaProgramTest, SigtermSighupAndSigintEndTheProgramNormally) {
  kavrin::testing::RegistryFolder registry;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    kavrin::testing::SignalledProgram norva(KAVRIN_NORVA);
    ASSERT_TRUE(norva.Catches(signal, 10000));
    EXPECT_EQ(norva.End(signal), 0);
  }
}

}  // namespace
}  // namespace kavrin::utility::testing
