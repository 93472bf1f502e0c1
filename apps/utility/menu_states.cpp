/*
 * Turns the main window's state into enabled commands and status bar texts as pure functions of a
 * TWindowStateSnapshot. The caller fills in the frame's part and ReadTableState adds the active
 * browse window's table. EnabledCommands and StatusBarTexts then read only the snapshot, never a
 * window. StateText, ModeText and FilterPicture map single fields to panel texts and pictures.
 */
#include "apps/utility/menu_states.h"

#include "dataset/kavrintb.h"
#include "engine/data_file.h"

namespace kavrin::utility {

using classlib::TDataSetState;

// Transaction state is read only when there is an engine handle, and the lock, record, range and
// filter fields only when the table is also active. Fields that are not read keep whatever the
// snapshot already held, so a fresh snapshot should be passed in.
void ReadTableState(dataset::TKAVRINTable& table, TWindowStateSnapshot& state) {
  state.BrowseActive = true;
  engine::TDataFile* cursor = table.Handle();
  state.HasCursor = cursor != nullptr;
  state.Active = table.Active();
  state.Exclusive = table.Exclusive();
  state.ReadOnly = table.ReadOnly();
  state.State = table.State();
  state.IndexName = table.IndexName();
  if (cursor) state.InTransaction = cursor->InTransaction();
  if (!state.Active || !cursor) return;
  state.TableLocked = table.TableLocked();
  state.RecordLocked = table.RecordLocked();
  state.RecordNumber = table.GetRecordNumber();
  state.RecordCount = table.RecordCount();
  state.RangeActive = cursor->RangeActive();
  state.FiltersActive = cursor->FiltersActive();
  if (state.FiltersActive) state.FilterOptimizeLevel = cursor->FilterOptimizeLevel();
}

std::set<TCommand> EnabledCommands(const TWindowStateSnapshot& state) {
  using enum TCommand;
  // A busy window enables nothing, not even the menus themselves.
  if (state.Busy) return {};
  // The menus' own commands that no window state turns off.
  std::set<TCommand> on{FileMenu, EditMenu,        ActionMenu,    UtilitiesMenu, WindowMenu, HelpMenu,
                        New,      OpenShared,      OpenExclusive, PrintSetup,    Options,    Exit,
                        History,  Restructure,     Repair,        Empty,         CopyFile,   Rename,
                        Delete,   ReverseEngineer, HelpContents,  About,         Navigator};
  if (state.ChildCount > 0) on.insert({Close, Print, Cascade, Tile, ArrangeIcons, MinimizeAll});
  // Without a browse window only the frame's commands are on; everything below needs a table.
  if (!state.BrowseActive) return on;

  on.insert({Cut, Copy, Paste, Export, Order, Search, Find, GotoRecord, Range, Filter});
  if (!state.ReadOnly) on.insert(Import);
  if (state.HasCursor) {
    // Commit and rollback are offered only inside a transaction, and start only outside one, so
    // the two groups never show together.
    if (state.InTransaction) {
      on.insert({CommitTransaction, RollbackTransaction});
    } else if (!state.ReadOnly) {
      // The engine starts no transaction on a read-only table.
      on.insert(StartTransaction);
    }
  }
  if (state.Active) {
    // Locking the file is offered only when it is neither locked nor open exclusively; flushing
    // buffers is offered only for an exclusive open.
    if (!state.TableLocked && !state.Exclusive) on.insert(LockFile);
    if (state.TableLocked) on.insert(UnlockFile);
    if (state.Exclusive) on.insert(FlushBuffers);
  }
  return on;
}

namespace {

std::string StateText(TDataSetState state) {
  switch (state) {
    case TDataSetState::dsInsert: return " Adding";
    case TDataSetState::dsBrowse: return " Browsing";
    case TDataSetState::dsEdit: return " Editing";
    case TDataSetState::dsSetKey: return " Searching";
    default: return " ";
  }
}

std::string ModeText(bool exclusive, bool readOnly) {
  return std::string(" ") + (exclusive ? "Exclusive" : "Shared") + (readOnly ? "/Read-Only" : "/Read-Write");
}

// Level 0 shows the full filter picture, 1 the partial one, and any other value the none picture.
TStatusPicture FilterPicture(std::int32_t level) {
  switch (level) {
    case 0: return TStatusPicture::FilterFull;
    case 1: return TStatusPicture::FilterPartial;
    default: return TStatusPicture::FilterNone;
  }
}

}  // namespace

TStatusBarTexts ClearedStatusBar() { return TStatusBarTexts{}; }

TStatusBarTexts StatusBarTexts(const TWindowStateSnapshot& state) {
  TStatusBarTexts texts;
  // An inactive table shows only the bare Records caption. SetsStatus stays false, so the lower
  // row keeps its text.
  if (!state.Active) {
    texts.Records = " Records:";
    return texts;
  }
  texts.SetsStatus = true;
  texts.Status = StateText(state.State);
  // For example, record 5 of 120 gives " Record 5 of 120". Like the other panel texts, it starts
  // with a blank.
  texts.Records = " Record " + std::to_string(state.RecordNumber) + " of " + std::to_string(state.RecordCount);
  texts.Mode = ModeText(state.Exclusive, state.ReadOnly);
  texts.ModePicture = state.Exclusive ? TStatusPicture::OpenExclusive : TStatusPicture::OpenShared;
  if (!state.ReadOnly) texts.EditablePicture = TStatusPicture::Edit;
  if (state.TableLocked || state.RecordLocked) texts.LockPicture = TStatusPicture::Locked;
  // An empty index name stands for the primary index.
  texts.Key = state.IndexName.empty() ? " Primary Index" : " " + state.IndexName;
  texts.KeyPicture = TStatusPicture::AvailableKeys;
  if (state.RangeActive) texts.RangePicture = TStatusPicture::RangeActive;
  if (state.FiltersActive) texts.FilterPicture = FilterPicture(state.FilterOptimizeLevel);
  return texts;
}

}  // namespace kavrin::utility
