// The main window's enabled commands and status bar, from window states, and the states as read from
// real tables.
#include "apps/utility/menu_states.h"

#include <gtest/gtest.h>

#include "tests/dataset/dataset_fixture.h"

namespace kavrin::utility {
namespace {

using classlib::TDataSetState;
using enum TCommand;

// The commands that depend on the window state; the rest are on whenever nothing is busy.
const std::set<TCommand> kWindowCommands{Close,
                                         Print,
                                         Cascade,
                                         Tile,
                                         ArrangeIcons,
                                         MinimizeAll,
                                         Cut,
                                         Copy,
                                         Paste,
                                         Import,
                                         Export,
                                         LockFile,
                                         UnlockFile,
                                         StartTransaction,
                                         CommitTransaction,
                                         RollbackTransaction,
                                         Order,
                                         Search,
                                         Find,
                                         GotoRecord,
                                         Range,
                                         Filter,
                                         FlushBuffers};

// Keeps only the members of kWindowCommands, so a case's expected set never has to list the
// always-on commands, which the inner loop below checks on its own; for example {New, Close, Copy}
// becomes {Close, Copy}.
std::set<TCommand> WindowPart(const std::set<TCommand>& enabled) {
  std::set<TCommand> part;
  for (TCommand c : enabled) {
    if (kWindowCommands.count(c)) part.insert(c);
  }
  return part;
}

// One open browse window on an active table in browse mode, positioned at record 3 of 10; the two
// flags choose the open mode. The status bar cases derive " Record 3 of 10" from these two
// numbers.
TWindowStateSnapshot Browsing(bool exclusive = false, bool readOnly = false) {
  TWindowStateSnapshot s;
  s.ChildCount = 1;
  s.BrowseActive = true;
  s.HasCursor = true;
  s.Active = true;
  s.Exclusive = exclusive;
  s.ReadOnly = readOnly;
  s.State = TDataSetState::dsBrowse;
  s.RecordNumber = 3;
  s.RecordCount = 10;
  return s;
}

// The window commands shared by every case that has a browse window; each case adds only the few
// that depend on the open mode, read-only, locks and transactions.
const std::set<TCommand> kBrowseCommands{Close, Print,  Cascade, Tile,   ArrangeIcons, MinimizeAll, Cut,   Copy,
                                         Paste, Export, Order,   Search, Find,         GotoRecord,  Range, Filter};

// base is taken by value, so each case gets its own copy of kBrowseCommands; adding a command that
// is already there leaves the set unchanged.
std::set<TCommand> With(std::set<TCommand> base, std::initializer_list<TCommand> more) {
  base.insert(more);
  return base;
}

TEST(EnabledCommands, FollowTheWindowState) {
  struct Case {
    const char* name;
    TWindowStateSnapshot state;
    std::set<TCommand> expected;
  };
  // A default snapshot has no child window, so no window command is expected at all.
  TWindowStateSnapshot none;
  TWindowStateSnapshot otherChild;
  // Two children but BrowseActive is left false, so only the window-management commands stay on.
  otherChild.ChildCount = 2;
  TWindowStateSnapshot tableLocked = Browsing();
  tableLocked.TableLocked = true;
  TWindowStateSnapshot recordLocked = Browsing();
  recordLocked.RecordLocked = true;
  // A record lock held during an edit yields the same set as a plain shared window, LockFile
  // included.
  recordLocked.State = TDataSetState::dsEdit;
  TWindowStateSnapshot inTransaction = Browsing();
  inTransaction.InTransaction = true;
  TWindowStateSnapshot inserting = Browsing();
  inserting.State = TDataSetState::dsInsert;
  // A new record not yet in the table has number -1; the commands are still those of a shared
  // window.
  inserting.RecordNumber = -1;
  TWindowStateSnapshot noCursor = Browsing();
  noCursor.HasCursor = false;
  // With no cursor only Import is added, with no lock or transaction command.
  noCursor.Active = false;
  TWindowStateSnapshot exclusiveReadOnly = Browsing(true, true);
  // Read the cases against each other: shared adds LockFile and exclusive adds FlushBuffers
  // instead, read-only drops Import and StartTransaction, a table lock swaps LockFile for
  // UnlockFile, and a transaction swaps StartTransaction for Commit and Rollback.
  const Case cases[] = {
      {"no window", none, {}},
      {"a window that is no browse window", otherChild, {Close, Print, Cascade, Tile, ArrangeIcons, MinimizeAll}},
      {"shared", Browsing(), With(kBrowseCommands, {Import, StartTransaction, LockFile})},
      {"exclusive", Browsing(true), With(kBrowseCommands, {Import, StartTransaction, FlushBuffers})},
      // The engine starts no transaction on a read-only table.
      {"shared read-only", Browsing(false, true), With(kBrowseCommands, {LockFile})},
      {"exclusive read-only", exclusiveReadOnly, With(kBrowseCommands, {FlushBuffers})},
      {"table locked", tableLocked, With(kBrowseCommands, {Import, StartTransaction, UnlockFile})},
      {"record locked", recordLocked, With(kBrowseCommands, {Import, StartTransaction, LockFile})},
      {"in transaction", inTransaction,
       With(kBrowseCommands, {Import, CommitTransaction, RollbackTransaction, LockFile})},
      {"inserting", inserting, With(kBrowseCommands, {Import, StartTransaction, LockFile})},
      {"closed table", noCursor, With(kBrowseCommands, {Import})},
  };
  for (const Case& c : cases) {
    const std::set<TCommand> enabled = EnabledCommands(c.state);
    EXPECT_EQ(WindowPart(enabled), c.expected) << c.name;
    // The menus, the open commands, Options, Print Setup, the Utilities commands and the history are
    // never turned off one by one.
    for (TCommand always : {FileMenu, EditMenu,        ActionMenu,    UtilitiesMenu, WindowMenu, HelpMenu,
                            New,      OpenShared,      OpenExclusive, PrintSetup,    Options,    Exit,
                            History,  Restructure,     Repair,        Empty,         CopyFile,   Rename,
                            Delete,   ReverseEngineer, HelpContents,  About,         Navigator}) {
      // The command is cast to int so a failure names it by number.
      EXPECT_TRUE(enabled.count(always)) << c.name << ": command " << static_cast<int>(always);
    }
  }
}

// Busy outranks every other field: even the always-on commands are off, whether there is no
// window, a shared one or an exclusive read-only one.
TEST(EnabledCommands, NothingWhileBusy) {
  for (TWindowStateSnapshot state : {TWindowStateSnapshot{}, Browsing(), Browsing(true, true)}) {
    state.Busy = true;
    EXPECT_TRUE(EnabledCommands(state).empty());
  }
}

TEST(StatusBarTexts, FollowTheTable) {
  struct Case {
    const char* name;
    TWindowStateSnapshot state;
    TStatusBarTexts expected;
  };
  // Builds the expected row of an active table. Every such row sets SetsStatus, shows the
  // available-keys picture, and shows " Primary Index" unless the snapshot names an index. Each
  // text begins with a space.
  auto texts = [](std::string mode, std::string records, std::string status, TStatusPicture modePicture,
                  TStatusPicture editable) {
    TStatusBarTexts t;
    t.Mode = std::move(mode);
    t.Records = std::move(records);
    t.Status = std::move(status);
    t.SetsStatus = true;
    t.Key = " Primary Index";
    t.ModePicture = modePicture;
    t.EditablePicture = editable;
    t.KeyPicture = TStatusPicture::AvailableKeys;
    return t;
  };
  using P = TStatusPicture;
  TWindowStateSnapshot inserting = Browsing();
  inserting.State = TDataSetState::dsInsert;
  inserting.RecordNumber = -1;
  TWindowStateSnapshot editing = Browsing(true);
  editing.State = TDataSetState::dsEdit;
  editing.RecordLocked = true;
  TStatusBarTexts editingTexts =
      texts(" Exclusive/Read-Write", " Record 3 of 10", " Editing", P::OpenExclusive, P::Edit);
  editingTexts.LockPicture = P::Locked;
  TWindowStateSnapshot searching = Browsing(false, true);
  searching.State = TDataSetState::dsSetKey;
  // A named index replaces " Primary Index" with " ByName", an active range adds its picture, and
  // a read-only table shows no editable picture.
  searching.IndexName = "ByName";
  searching.RangeActive = true;
  TStatusBarTexts searchingTexts = texts(" Shared/Read-Only", " Record 3 of 10", " Searching", P::OpenShared, P::None);
  searchingTexts.Key = " ByName";
  searchingTexts.RangePicture = P::RangeActive;
  TWindowStateSnapshot locked = Browsing(false, false);
  locked.TableLocked = true;
  // dsCalcFields has no status word of its own, so the status text is a lone space.
  locked.State = TDataSetState::dsCalcFields;
  TStatusBarTexts lockedTexts = texts(" Shared/Read-Write", " Record 3 of 10", " ", P::OpenShared, P::Edit);
  lockedTexts.LockPicture = P::Locked;
  TWindowStateSnapshot inactive = Browsing();
  inactive.Active = false;
  // An inactive table leaves the default row, with only Records set to " Records:"; SetsStatus
  // stays false.
  TStatusBarTexts inactiveTexts;
  inactiveTexts.Records = " Records:";
  const Case cases[] = {
      {"browsing", Browsing(), texts(" Shared/Read-Write", " Record 3 of 10", " Browsing", P::OpenShared, P::Edit)},
      {"inserting", inserting, texts(" Shared/Read-Write", " Record -1 of 10", " Adding", P::OpenShared, P::Edit)},
      {"editing", editing, editingTexts},
      {"searching", searching, searchingTexts},
      {"table locked", locked, lockedTexts},
      {"inactive", inactive, inactiveTexts},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusBarTexts(c.state), c.expected) << c.name;
}

// No filter picture while filters are off; once they are on, level 0 maps to FilterFull, 1 to
// FilterPartial and 2 to FilterNone.
TEST(StatusBarTexts, FilterPictureByOptimisation) {
  TWindowStateSnapshot s = Browsing();
  EXPECT_EQ(StatusBarTexts(s).FilterPicture, TStatusPicture::None);
  s.FiltersActive = true;
  const std::pair<int, TStatusPicture> levels[] = {
      {0, TStatusPicture::FilterFull}, {1, TStatusPicture::FilterPartial}, {2, TStatusPicture::FilterNone}};
  for (const auto& [level, picture] : levels) {
    s.FilterOptimizeLevel = level;
    EXPECT_EQ(StatusBarTexts(s).FilterPicture, picture) << level;
  }
}

// The cleared row blanks every text and picture and sets no status.
TEST(StatusBarTexts, ClearedRowIsEmpty) {
  const TStatusBarTexts cleared = ClearedStatusBar();
  EXPECT_EQ(cleared.Mode, "");
  EXPECT_EQ(cleared.Records, "");
  EXPECT_EQ(cleared.Key, "");
  EXPECT_FALSE(cleared.SetsStatus);
  EXPECT_EQ(cleared.ModePicture, TStatusPicture::None);
  EXPECT_EQ(cleared.LockPicture, TStatusPicture::None);
}

// Uses the dataset fixture, so these snapshots come from real tables on disk.
class ReadTableStateTest : public dataset::testing::DataSetTest {};

TEST_F(ReadTableStateTest, ReadsWhatTheTableIsDoing) {
  CreatePeople("PEOPLE", 5);
  auto table = Table("PEOPLE");
  TWindowStateSnapshot closed;
  // A closed table still counts as a browse window but has no cursor.
  ReadTableState(*table, closed);
  EXPECT_TRUE(closed.BrowseActive);
  EXPECT_FALSE(closed.HasCursor);
  EXPECT_FALSE(closed.Active);

  table->Open();
  // Next after Open moves from the first record to the second, so the 1-based number read back is
  // 2 of 5.
  table->Next();
  TWindowStateSnapshot open;
  ReadTableState(*table, open);
  EXPECT_TRUE(open.HasCursor);
  EXPECT_TRUE(open.Active);
  EXPECT_FALSE(open.Exclusive);
  EXPECT_EQ(open.State, TDataSetState::dsBrowse);
  EXPECT_EQ(open.RecordNumber, 2);
  EXPECT_EQ(open.RecordCount, 5);
  EXPECT_FALSE(open.TableLocked);
  EXPECT_FALSE(open.InTransaction);

  table->Edit();
  TWindowStateSnapshot editing;
  ReadTableState(*table, editing);
  EXPECT_EQ(editing.State, TDataSetState::dsEdit);
  // Edit takes a record lock, which the snapshot reports.
  EXPECT_TRUE(editing.RecordLocked);
  // Cancel returns the table to browse mode before Append.
  table->Cancel();

  table->Append();
  TWindowStateSnapshot inserting;
  ReadTableState(*table, inserting);
  // An appended record is not numbered yet: it is -1, and the status bar shows it as " Record -1
  // of 5".
  EXPECT_EQ(inserting.RecordNumber, -1);
  EXPECT_EQ(StatusBarTexts(inserting).Records, " Record -1 of 5");
  table->Cancel();
  table->Close();

  // Exclusive and read-only are set while the table is closed and take effect when it is reopened.
  table->SetExclusive(true);
  table->SetReadOnly(true);
  table->Open();
  TWindowStateSnapshot exclusive;
  ReadTableState(*table, exclusive);
  EXPECT_TRUE(exclusive.Exclusive);
  EXPECT_TRUE(exclusive.ReadOnly);
  EXPECT_EQ(StatusBarTexts(exclusive).Mode, " Exclusive/Read-Only");
}

}  // namespace
}  // namespace kavrin::utility
