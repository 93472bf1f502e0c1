// How the browse window answers its table's edit, post and delete errors, and how it settles a pending
// edit and an open transaction before it closes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "classlib/data/data_set.h"

namespace kavrin::dataset {
class TDBDataSet;
}

namespace kavrin::utility {

inline constexpr const char* EditRecordLockedQuestion =
    "The record you are trying to edit is currently locked, do you want to try to edit this record again?";
inline constexpr const char* PostKeyViolationMessage =
    "A record with the same key value(s) already exists, please change the record to make the value(s) unique "
    "and re-post the record.";
inline constexpr const char* PostTableLockedQuestion =
    "The data file is currently locked by another user, do you want to try to add this record again?";
inline constexpr const char* DeleteRecordLockedQuestion =
    "The record you are trying to delete is currently locked, do you want to try to delete this record again?";
inline constexpr const char* DeleteTableLockedQuestion =
    "The data file is currently locked by another user, do you want to try to delete this record again?";

inline constexpr const char* PostPendingEditQuestion =
    "You are currently editing a record and if you close the current editing window without posting your changes "
    "will be discarded and lost. Do you wish to post your changes ? ";
inline constexpr const char* CommitTransactionQuestion =
    "There is a transaction currently in progress and if you close the current editing window without committing "
    "your changes will be rolled back and lost. Do you wish to commit your changes ? ";
inline constexpr const char* CommittingChangesStatus = "Committing changes...";
inline constexpr const char* RollingBackChangesStatus = "Rolling back changes...";

enum class TBrowseErrorEvent : std::uint8_t { Edit, Post, Delete };

enum class TBrowseErrorReactionKind : std::uint8_t {
  RetryQuestion,  // a warning with Yes and No: Yes retries, No aborts
  ErrorBox,       // an error box with OK; the operation is aborted
};

struct TBrowseErrorReaction {
  TBrowseErrorReactionKind Kind = TBrowseErrorReactionKind::ErrorBox;
  std::string Text;
  bool operator==(const TBrowseErrorReaction&) const = default;
};

// Lock conflicts are offered for retry and a key violation on post gets its own text; every other
// error, and every exception that is no engine error, shows its own message.
TBrowseErrorReaction BrowseErrorReaction(TBrowseErrorEvent event, const std::exception& error);

// What the browse window's logic asks of the window.
class TBrowseCloseUi {
 public:
  virtual ~TBrowseCloseUi() = default;
  // A warning with Yes and No buttons; true for Yes.
  virtual bool Ask(const std::string& text) = 0;
  // An error box with an OK button.
  virtual void ShowError(const std::string& text) = 0;
  // The main window's status panel; an empty text clears it.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetHourglass(bool busy) = 0;
};

// The dataset error events' answer, asked or shown through ui: retry for a Yes, abort otherwise.
classlib::TDataAction AnswerBrowseError(TBrowseErrorEvent event, const std::exception& error, TBrowseCloseUi& ui);

// Settles the table's pending edit (posted or cancelled) and its open transaction (committed or rolled
// back), asking each question once. Whether the window may close: false when one of these failed; the
// error has then been shown (by the table's post error event, or here) and the window keeps what it
// could not settle, so nothing is lost unasked.
bool SettleBrowseClose(dataset::TDBDataSet& table, TBrowseCloseUi& ui);

}  // namespace kavrin::utility
