// What the main window enables and what its status bar shows, decided from a snapshot of the frame and
// its active browse window, so the rules are tested without a window.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "classlib/data/data_set.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

// The frame and its active browse window as the commands see them.
struct TWindowStateSnapshot {
  // A long command runs, or an engine call waits: nothing may start.
  bool Busy = false;
  int ChildCount = 0;
  // The active MDI child is a browse window; the fields below describe its table.
  bool BrowseActive = false;
  bool HasCursor = false;
  bool Active = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool InTransaction = false;
  bool TableLocked = false;
  bool RecordLocked = false;
  classlib::TDataSetState State = classlib::TDataSetState::dsInactive;
  std::int32_t RecordNumber = 0;
  std::int32_t RecordCount = 0;
  std::string IndexName;
  bool RangeActive = false;
  bool FiltersActive = false;
  std::int32_t FilterOptimizeLevel = 0;
};

// The table's part of the snapshot, read from a browse window's table.
void ReadTableState(dataset::TKAVRINTable& table, TWindowStateSnapshot& state);

// Every command of the menus and tool bar that can be enabled on its own. A tool bar button follows
// the item of its command; the navigator is a command of its own.
enum class TCommand {
  FileMenu,
  EditMenu,
  ActionMenu,
  UtilitiesMenu,
  WindowMenu,
  HelpMenu,
  New,
  OpenShared,
  OpenExclusive,
  Close,
  PrintSetup,
  Print,
  Options,
  Exit,
  History,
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
  FlushBuffers,
  Restructure,
  Repair,
  Empty,
  CopyFile,
  Rename,
  Delete,
  ReverseEngineer,
  Cascade,
  Tile,
  ArrangeIcons,
  MinimizeAll,
  HelpContents,
  About,
  Navigator,
};

std::set<TCommand> EnabledCommands(const TWindowStateSnapshot& state);

// The pictures of the status bar; None clears an image.
enum class TStatusPicture {
  None,
  OpenShared,
  OpenExclusive,
  Edit,
  AvailableKeys,
  Locked,
  RangeActive,
  FilterFull,
  FilterPartial,
  FilterNone,
};

// The upper status row, and the lower one where the state decides it.
struct TStatusBarTexts {
  std::string Mode;
  std::string Key;
  std::string Records;
  // Empty: the lower row keeps its text.
  std::string Status;
  bool SetsStatus = false;
  TStatusPicture ModePicture = TStatusPicture::None;
  TStatusPicture EditablePicture = TStatusPicture::None;
  TStatusPicture KeyPicture = TStatusPicture::None;
  TStatusPicture FilterPicture = TStatusPicture::None;
  TStatusPicture RangePicture = TStatusPicture::None;
  TStatusPicture LockPicture = TStatusPicture::None;

  bool operator==(const TStatusBarTexts&) const = default;
};

// What the status bar shows for the active browse window's table.
TStatusBarTexts StatusBarTexts(const TWindowStateSnapshot& state);
// The status bar with no browse window active.
TStatusBarTexts ClearedStatusBar();

}  // namespace kavrin::utility
