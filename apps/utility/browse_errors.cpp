#include "apps/utility/browse_errors.h"

#include <optional>

#include "classlib/data/session.h"
#include "dataset/db_data_set.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "runtime/abort.h"

namespace kavrin::utility {

namespace {

namespace ec = engine::ec;

// The code of the first entry of an engine error; 0 for any other exception.
std::uint16_t EngineCodeOf(const std::exception& error) {
  const auto* engineError = dynamic_cast<const engine::EDBEngineError*>(&error);
  if (!engineError || engineError->ErrorCount() == 0) return 0;
  return engineError->GetErrors(0).ErrorCode();
}

struct TReactionEntry {
  TBrowseErrorEvent Event;
  std::uint16_t Code;
  TBrowseErrorReactionKind Kind;
  const char* Text;
};

constexpr TReactionEntry kReactions[] = {
    {TBrowseErrorEvent::Edit, ec::RecordLocked, TBrowseErrorReactionKind::RetryQuestion, EditRecordLockedQuestion},
    {TBrowseErrorEvent::Post, ec::KeyViolation, TBrowseErrorReactionKind::ErrorBox, PostKeyViolationMessage},
    {TBrowseErrorEvent::Post, ec::TableLocked, TBrowseErrorReactionKind::RetryQuestion, PostTableLockedQuestion},
    // Another program's table lock keeps out the lock of a new record's slot, which the engine reports so.
    {TBrowseErrorEvent::Post, ec::RecordLocked, TBrowseErrorReactionKind::RetryQuestion, PostTableLockedQuestion},
    {TBrowseErrorEvent::Delete, ec::RecordLocked, TBrowseErrorReactionKind::RetryQuestion, DeleteRecordLockedQuestion},
    {TBrowseErrorEvent::Delete, ec::TableLocked, TBrowseErrorReactionKind::RetryQuestion, DeleteTableLockedQuestion},
};

// Runs a step of the close: false when it failed, with the message to show (none after an abort: the
// table's error event has shown the error already).
template <class Operation>
bool Settled(Operation operation, std::optional<std::string>& failure) {
  try {
    operation();
    return true;
  } catch (const runtime::EAbort&) {
    return false;
  } catch (const std::exception& error) {
    failure = error.what();
    return false;
  }
}

bool SettlePendingEdit(dataset::TDBDataSet& table, TBrowseCloseUi& ui) {
  const bool post = ui.Ask(PostPendingEditQuestion);
  std::optional<std::string> failure;
  const bool settled = Settled(
      [&] {
        if (post) {
          table.Post();
        } else {
          table.Cancel();
        }
      },
      failure);
  if (failure) ui.ShowError(*failure);
  return settled;
}

void EndTransaction(dataset::TDBDataSet& table, bool commit) {
  classlib::TDatabase* database = table.Database();
  if (database && database->InTransaction()) {
    if (commit) {
      database->Commit();
    } else {
      database->Rollback();
    }
  }
  // A transaction started on the cursor alone is not the database's: closing would roll it back unasked.
  engine::TDataFile* cursor = table.Handle();
  if (!cursor || !cursor->InTransaction()) return;
  if (commit) {
    table.CheckBrowseMode();
    cursor->Commit();
  } else {
    table.Cancel();
    cursor->Rollback();
    table.Refresh();
  }
}

bool SettleTransaction(dataset::TDBDataSet& table, TBrowseCloseUi& ui) {
  const bool commit = ui.Ask(CommitTransactionQuestion);
  ui.SetHourglass(true);
  ui.SetStatus(commit ? CommittingChangesStatus : RollingBackChangesStatus);
  std::optional<std::string> failure;
  const bool settled = Settled([&] { EndTransaction(table, commit); }, failure);
  ui.SetStatus("");
  ui.SetHourglass(false);
  // Shown once the hourglass is gone.
  if (failure) ui.ShowError(*failure);
  return settled;
}

}  // namespace

TBrowseErrorReaction BrowseErrorReaction(TBrowseErrorEvent event, const std::exception& error) {
  const std::uint16_t code = EngineCodeOf(error);
  for (const TReactionEntry& entry : kReactions) {
    if (entry.Event == event && entry.Code == code) return {entry.Kind, entry.Text};
  }
  return {TBrowseErrorReactionKind::ErrorBox, error.what()};
}

classlib::TDataAction AnswerBrowseError(TBrowseErrorEvent event, const std::exception& error, TBrowseCloseUi& ui) {
  const TBrowseErrorReaction reaction = BrowseErrorReaction(event, error);
  if (reaction.Kind == TBrowseErrorReactionKind::RetryQuestion) {
    return ui.Ask(reaction.Text) ? classlib::TDataAction::daRetry : classlib::TDataAction::daAbort;
  }
  ui.ShowError(reaction.Text);
  return classlib::TDataAction::daAbort;
}

bool SettleBrowseClose(dataset::TDBDataSet& table, TBrowseCloseUi& ui) {
  engine::TDataFile* cursor = table.Handle();
  if (!cursor) return true;
  if (table.State() != classlib::TDataSetState::dsBrowse && !SettlePendingEdit(table, ui)) return false;
  if (cursor->InTransaction()) return SettleTransaction(table, ui);
  return true;
}

}  // namespace kavrin::utility
