/*
 * Tests how the browse window reacts to errors and closes. BrowseErrorReaction maps an edit, post
 * or delete event and an exception to a retry question or an error box with its text.
 * AnswerBrowseError turns the user's answer into a data action. SettleBrowseClose settles a
 * pending edit and then an open transaction before a window may close. ScriptedCloseUi answers
 * questions from a queue and logs every call, and the tests compare that log line by line. The
 * close tests build two three-record tables in a temporary folder and check both the open cursor
 * and what a fresh reader finds in the file.
 */
#include "apps/utility/browse_errors.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "classlib/data/variant.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "runtime/abort.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace cl = classlib;
namespace en = engine;
using en::testing::Field;
using en::testing::Index;
using Kind = TBrowseErrorReactionKind;
using Event = TBrowseErrorEvent;

// Answers the questions in order and records every call; a question nobody scripted fails the test.
class ScriptedCloseUi : public TBrowseCloseUi {
 public:
  // The question is logged before the queue is checked, so an unscripted question still appears
  // when logs are compared.
  bool Ask(const std::string& text) override {
    log.push_back("ask: " + text);
    // On an empty queue the failure is recorded but the call answers No and the test goes on, so
    // the log comparison that follows shows where the extra question came.
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowError(const std::string& text) override { log.push_back("error: " + text); }
  void SetStatus(const std::string& text) override { log.push_back("status: " + text); }
  // Logged as separate lines, so a test can check that the status was cleared before the hourglass
  // went off.
  void SetHourglass(bool busy) override { log.push_back(busy ? "hourglass on" : "hourglass off"); }

  std::deque<bool> answers;
  std::vector<std::string> log;
};

std::string Asked(const char* text) { return std::string("ask: ") + text; }
std::string Shown(const std::string& text) { return "error: " + text; }

// The text an engine error of this code carries as its what(); cases expecting the exception's own
// message compare against this.
std::string EngineMessage(std::uint32_t code) { return en::EDBEngineError(code).what(); }

// --- The error events ---------------------------------------------------------------------------------

struct ReactionCase {
  Event event;
  std::uint32_t code;  // 0: a dataset error that is no engine error
  Kind kind;
  std::optional<std::string> text;  // none: the exception's own message
};

TEST(BrowseErrorReactionTest, LockConflictsAskToRetryAndKeyViolationsExplainThemselves) {
  // Only lock codes ask to retry, and only where listed: Edit with TableLocked shows a box, while
  // Post answers RecordLocked with the table-locked question. A key violation gets a text of its
  // own only on Post.
  const ReactionCase cases[] = {
      {Event::Edit, en::ec::RecordLocked, Kind::RetryQuestion, EditRecordLockedQuestion},
      {Event::Edit, en::ec::TableLocked, Kind::ErrorBox, std::nullopt},
      {Event::Edit, en::ec::KeyViolation, Kind::ErrorBox, std::nullopt},
      {Event::Post, en::ec::KeyViolation, Kind::ErrorBox, PostKeyViolationMessage},
      {Event::Post, en::ec::TableLocked, Kind::RetryQuestion, PostTableLockedQuestion},
      {Event::Post, en::ec::RecordLocked, Kind::RetryQuestion, PostTableLockedQuestion},
      {Event::Delete, en::ec::RecordLocked, Kind::RetryQuestion, DeleteRecordLockedQuestion},
      {Event::Delete, en::ec::TableLocked, Kind::RetryQuestion, DeleteTableLockedQuestion},
      {Event::Delete, en::ec::KeyViolation, Kind::ErrorBox, std::nullopt},
      {Event::Edit, en::ec::InvalidFieldNumber, Kind::ErrorBox, std::nullopt},
      {Event::Post, en::ec::InvalidFieldNumber, Kind::ErrorBox, std::nullopt},
      {Event::Delete, en::ec::InvalidFieldNumber, Kind::ErrorBox, std::nullopt},
      {Event::Edit, 0, Kind::ErrorBox, std::nullopt},
      {Event::Post, 0, Kind::ErrorBox, std::nullopt},
      {Event::Delete, 0, Kind::ErrorBox, std::nullopt},
  };
  for (const ReactionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "event " << static_cast<int>(c.event) << ", code " << c.code);
    // For code 0 the engine error is still built, with KeyViolation, only so that both objects
    // exist for the conditional reference below; it is not used then.
    const en::EDBEngineError engineError(c.code == 0 ? en::ec::KeyViolation : c.code);
    const cl::EDatabaseError otherError("Field 'Name' must have a value");
    // The conditional yields an EDatabaseError lvalue bound to one of the two objects, so
    // BrowseErrorReaction sees the engine error's real type whenever the code is nonzero.
    const cl::EDatabaseError& error = c.code == 0 ? otherError : engineError;
    const TBrowseErrorReaction reaction = BrowseErrorReaction(c.event, error);
    EXPECT_EQ(reaction.Kind, c.kind);
    // With no scripted text the expected text is the exception's own message. For example, Edit
    // with TableLocked expects the engine's text, while Post with TableLocked expects
    // PostTableLockedQuestion.
    EXPECT_EQ(reaction.Text, c.text.value_or(error.what()));
  }
}

TEST(BrowseErrorReactionTest, AnExceptionOfAnotherFamilyShowsItsOwnMessage) {
  const std::runtime_error error("Disk full");
  for (Event event : {Event::Edit, Event::Post, Event::Delete}) {
    // An exception outside the EDatabaseError family gives an error box carrying its own message
    // for every event.
    EXPECT_EQ(BrowseErrorReaction(event, error), (TBrowseErrorReaction{Kind::ErrorBox, "Disk full"}));
  }
}

TEST(BrowseErrorReactionTest, OnlyAYesRetries) {
  const en::EDBEngineError locked(en::ec::RecordLocked);
  const en::EDBEngineError duplicate(en::ec::KeyViolation);
  ScriptedCloseUi ui;
  // Two answers for three calls: the third, a key violation, only shows a box and takes no answer.
  ui.answers = {true, false};
  // Yes maps to daRetry and No to daAbort; the error box of the third call also ends in daAbort.
  EXPECT_EQ(AnswerBrowseError(Event::Edit, locked, ui), cl::TDataAction::daRetry);
  EXPECT_EQ(AnswerBrowseError(Event::Edit, locked, ui), cl::TDataAction::daAbort);
  EXPECT_EQ(AnswerBrowseError(Event::Post, duplicate, ui), cl::TDataAction::daAbort);
  // The post's key violation shows the fixed message, not the engine's text.
  EXPECT_EQ(ui.log, (std::vector<std::string>{Asked(EditRecordLockedQuestion), Asked(EditRecordLockedQuestion),
                                              Shown(PostKeyViolationMessage)}));
}

// --- Closing the window -------------------------------------------------------------------------------

// PEOPLE: ID integer (unique primary key), Name string 20, records 1 to 3 named R1 to R3; OTHER alike.
class BrowseCloseTest : public ::testing::Test {
 protected:
  // Both tables are built fresh in the temporary folder for every test.
  void SetUp() override {
    CreatePeople("PEOPLE");
    CreatePeople("OTHER");
  }
  // The tables are released before cl::DBFinalization, so the finalization finds no table of the
  // test still open.
  void TearDown() override {
    table.reset();
    other.reset();
    cl::DBFinalization();
  }

  void CreatePeople(const std::string& name) {
    // A unique index over field 1 with an empty name: the primary key on ID that the failing posts
    // collide with.
    en::testing::CreateTableAt(dir.PathOf(name), {Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20)},
                               {Index("", {1}, true)});
    en::TDataFile file;
    file.SetFileName(dir.PathOf(name));
    file.Open();
    // One record image is sized from the file and reused for every row; InitRecord reinitialises
    // it before each row.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(file.RecordSize()));
    for (std::int32_t id = 1; id <= 3; ++id) {
      file.InitRecord(image.data());
      // The ID is passed by address as a 32-bit integer.
      file.SetField(1, image.data(), &id);
      const std::string text = "R" + std::to_string(id);
      file.SetField(2, image.data(), text.c_str());
      file.InsertRecord(image.data());
    }
    file.Close();
  }

  std::unique_ptr<dataset::TKAVRINTable> Open(const std::string& name) {
    auto opened = std::make_unique<dataset::TKAVRINTable>();
    opened->SetDatabaseName(dir.Path());
    opened->SetTableName(name);
    // No retries, so a lock conflict is reported at once instead of after a wait.
    opened->SetLockRetryCount(0);
    opened->SetLockWaitTime(1);
    opened->Open();
    return opened;
  }

  // The window's own post error event, as the browse window wires it.
  void WireFormEvents(dataset::TKAVRINTable& wired) {
    // This replaces any default reaction: the event answers through AnswerBrowseError with the
    // fixture's ui, so its error box lands in the same log as SettleBrowseClose's questions.
    wired.OnPostError = [this](cl::TDataSet&, const cl::EDatabaseError& error, cl::TDataAction& action) {
      action = AnswerBrowseError(Event::Post, error, ui);
    };
  }

  static std::string NameOf(dataset::TKAVRINTable& people, std::int32_t id) {
    // Locate moves the cursor; "(none)" stands for an ID that is not in the table.
    if (!people.Locate("ID", cl::Variant(id), 0)) return "(none)";
    return people.FieldByName("Name")->AsString();
  }
  // What a fresh reader of the file finds.
  std::string StoredName(std::int32_t id) {
    // A separate table object, so the name comes from the file rather than from a buffer of the
    // test's own cursor.
    auto reader = Open("PEOPLE");
    return NameOf(*reader, id);
  }

  // dir is declared first, so it is destroyed last, after the tables that use its files.
  kavrin::testing::TempDir dir;
  ScriptedCloseUi ui;
  std::unique_ptr<dataset::TKAVRINTable> other;
  std::unique_ptr<dataset::TKAVRINTable> table;
};

TEST_F(BrowseCloseTest, AClosedTableClosesWithoutAQuestion) {
  dataset::TKAVRINTable closed;
  closed.SetDatabaseName(dir.Path());
  closed.SetTableName("PEOPLE");
  // A table that was never opened may close, and so may an open one in browse state with no
  // transaction; neither asks or logs anything.
  EXPECT_TRUE(SettleBrowseClose(closed, ui));
  table = Open("PEOPLE");
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  EXPECT_TRUE(ui.log.empty());
}

struct PendingEditCase {
  const char* name;
  bool insert;
  bool yes;
  bool postFails;
  bool formEvents;  // the window's post error event answers the failure itself
};

class PendingEditCloseTest : public BrowseCloseTest, public ::testing::WithParamInterface<PendingEditCase> {};

TEST_P(PendingEditCloseTest, SettlesThePendingEditOrKeepsTheWindowOpen) {
  const PendingEditCase& c = GetParam();
  table = Open("PEOPLE");
  // With the event wired, the post error is answered inside the post by AnswerBrowseError, which
  // shows PostKeyViolationMessage itself.
  if (c.formEvents) WireFormEvents(*table);
  // A failing post repeats the key of record 2.
  if (c.insert) {
    table->Insert();
    // ID 2 repeats record 2's key; 9 is unused.
    table->FieldByName("ID")->SetAsInteger(c.postFails ? 2 : 9);
    table->FieldByName("Name")->SetAsString("New");
  } else {
    ASSERT_TRUE(table->Locate("ID", cl::Variant(std::int32_t{1}), 0));
    table->Edit();
    // Giving record 1 the ID 2 collides with record 2 on the primary key.
    if (c.postFails) table->FieldByName("ID")->SetAsInteger(2);
    table->FieldByName("Name")->SetAsString("Changed");
  }
  // dsEdit or dsInsert, kept to check that a failed post leaves the state unchanged.
  const cl::TDataSetState editing = table->State();
  // One answer, for the pending-edit question; the test ends by checking that it was taken.
  ui.answers = {c.yes};

  const bool mayClose = SettleBrowseClose(*table, ui);

  std::vector<std::string> expected{Asked(PostPendingEditQuestion)};
  // Without the event, SettleBrowseClose shows the engine's own message; with it, the event has
  // already shown PostKeyViolationMessage and no second box follows.
  if (c.yes && c.postFails) {
    // Shown once: by the window's event when it has one, else here.
    expected.push_back(Shown(c.formEvents ? PostKeyViolationMessage : EngineMessage(en::ec::KeyViolation)));
    EXPECT_FALSE(mayClose);
    EXPECT_EQ(table->State(), editing);
    // The typed values survive the failed post, so the user can fix them and post again.
    EXPECT_EQ(table->FieldByName("Name")->AsString(), c.insert ? "New" : "Changed");
    EXPECT_EQ(ui.log, expected);
    // The next attempt asks again; No now discards the edit.
    ui.log.clear();
    ui.answers = {false};
    EXPECT_TRUE(SettleBrowseClose(*table, ui));
    EXPECT_EQ(ui.log, std::vector<std::string>{Asked(PostPendingEditQuestion)});
  } else {
    EXPECT_TRUE(mayClose);
    EXPECT_EQ(ui.log, expected);
  }
  // Every path ends in browse state: a post, a discard, or the No of the second attempt.
  EXPECT_EQ(table->State(), cl::TDataSetState::dsBrowse);
  // Released first, so StoredName's fresh reader sees the settled file.
  table.reset();
  // Only a Yes whose post succeeds writes anything. For example, InsertPosted stores record 9 as
  // New and leaves record 1 as R1, while EditPostFails leaves both as they were.
  const bool posted = c.yes && !c.postFails;
  EXPECT_EQ(StoredName(1), posted && !c.insert ? "Changed" : "R1");
  EXPECT_EQ(StoredName(2), "R2");
  EXPECT_EQ(StoredName(9), posted && c.insert ? "New" : "(none)");
  EXPECT_TRUE(ui.answers.empty());
}

INSTANTIATE_TEST_SUITE_P(EditOrInsert, PendingEditCloseTest,
                         ::testing::Values(PendingEditCase{"EditPosted", false, true, false, false},
                                           PendingEditCase{"EditDiscarded", false, false, false, false},
                                           PendingEditCase{"EditPostFails", false, true, true, false},
                                           PendingEditCase{"EditPostFailsInTheWindowsEvent", false, true, true, true},
                                           PendingEditCase{"InsertPosted", true, true, false, false},
                                           PendingEditCase{"InsertDiscarded", true, false, false, false},
                                           PendingEditCase{"InsertPostFails", true, true, true, false},
                                           PendingEditCase{"InsertPostFailsInTheWindowsEvent", true, true, true, true}),
                         [](const ::testing::TestParamInfo<PendingEditCase>& info) {
                           // The case's name becomes the test instance's name.
                           return std::string(info.param.name);
                         });

class TransactionCloseTest : public BrowseCloseTest {
 protected:
  // OTHER is opened first, so a commit settles it before PEOPLE.
  void StartWithChange() {
    other = Open("OTHER");
    table = Open("PEOPLE");
    // Both tables are in one folder and share one database object, so a transaction started on it
    // spans both.
    ASSERT_EQ(table->Database(), other->Database());
    table->Database()->StartTransaction();
    // The table's cursor has joined the database's transaction.
    ASSERT_TRUE(table->Handle()->InTransaction());
    // Record 1, renamed and posted, is the change that a commit keeps and a rollback drops.
    Rename(1, "In transaction");
  }
  void Rename(std::int32_t id, const std::string& name) {
    ASSERT_TRUE(table->Locate("ID", cl::Variant(id), 0));
    table->Edit();
    table->FieldByName("Name")->SetAsString(name);
    table->Post();
  }
  // A pending edit in another window of the folder that the commit must post and cannot.
  void OtherWindowHoldsADuplicateKey() {
    ASSERT_TRUE(other->Locate("ID", cl::Variant(std::int32_t{1}), 0));
    other->Edit();
    // Record 1 of OTHER is given ID 2, a key record 2 already has, so the post that a commit needs
    // fails.
    other->FieldByName("ID")->SetAsInteger(2);
  }
  // The log of one commit or rollback: the question, hourglass on, the status, the status cleared,
  // then hourglass off.
  static std::vector<std::string> Settling(const char* status) {
    return {Asked(CommitTransactionQuestion), "hourglass on", std::string("status: ") + status,
            "status: ", "hourglass off"};
  }
};

TEST_F(TransactionCloseTest, YesCommits) {
  StartWithChange();
  ui.answers = {true};
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  EXPECT_EQ(ui.log, Settling(CommittingChangesStatus));
  // Both the database and the cursor have left the transaction.
  EXPECT_FALSE(table->Database()->InTransaction());
  EXPECT_FALSE(table->Handle()->InTransaction());
  table.reset();
  other.reset();
  EXPECT_EQ(StoredName(1), "In transaction");
}

TEST_F(TransactionCloseTest, NoRollsBack) {
  StartWithChange();
  ui.answers = {false};
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  EXPECT_EQ(ui.log, Settling(RollingBackChangesStatus));
  EXPECT_FALSE(table->Database()->InTransaction());
  // After the rollback the still-open table shows the old name too, not only a fresh reader.
  EXPECT_EQ(NameOf(*table, 1), "R1");
  table.reset();
  other.reset();
  EXPECT_EQ(StoredName(1), "R1");
}

TEST_F(TransactionCloseTest, AFailedCommitIsShownAndKeepsTheTransaction) {
  StartWithChange();
  OtherWindowHoldsADuplicateKey();
  ui.answers = {true};
  // The commit fails on OTHER's pending edit; the close is refused, and the status and hourglass
  // are still reset after the error box.
  EXPECT_FALSE(SettleBrowseClose(*table, ui));
  std::vector<std::string> expected = Settling(CommittingChangesStatus);
  expected.push_back(Shown(EngineMessage(en::ec::KeyViolation)));
  EXPECT_EQ(ui.log, expected);
  // The transaction stays on both the database and the cursor, and OTHER keeps its edit.
  EXPECT_TRUE(table->Database()->InTransaction());
  EXPECT_TRUE(table->Handle()->InTransaction());
  EXPECT_EQ(other->State(), cl::TDataSetState::dsEdit);

  // Once the other window gives up its edit, the commit goes through.
  other->Cancel();
  ui.log.clear();
  ui.answers = {true};
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  EXPECT_EQ(ui.log, Settling(CommittingChangesStatus));
  table.reset();
  other.reset();
  EXPECT_EQ(StoredName(1), "In transaction");
}

TEST_F(TransactionCloseTest, AFailureTheOtherWindowShowsIsNotShownTwice) {
  StartWithChange();
  WireFormEvents(*other);
  OtherWindowHoldsADuplicateKey();
  ui.answers = {true};
  EXPECT_FALSE(SettleBrowseClose(*table, ui));
  // With OTHER's event wired, the error shows once, from the event while the committing status is
  // up, and the close adds no second box.
  EXPECT_EQ(ui.log, (std::vector<std::string>{Asked(CommitTransactionQuestion), "hourglass on",
                                              std::string("status: ") + CommittingChangesStatus,
                                              Shown(PostKeyViolationMessage), "status: ", "hourglass off"}));
  EXPECT_TRUE(table->Handle()->InTransaction());
  other->Cancel();
  // The close settled nothing, so the test ends the transaction itself.
  table->Database()->Rollback();
}

TEST_F(TransactionCloseTest, NoToBothDiscardsTheNewRecordAndRollsBack) {
  StartWithChange();
  table->Insert();
  table->FieldByName("ID")->SetAsInteger(9);
  table->FieldByName("Name")->SetAsString("New");
  // The first No discards the insert and the second rolls back the transaction.
  ui.answers = {false, false};
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  std::vector<std::string> expected{Asked(PostPendingEditQuestion)};
  // The pending-edit question comes before the transaction's.
  for (const std::string& step : Settling(RollingBackChangesStatus)) expected.push_back(step);
  EXPECT_EQ(ui.log, expected);
  table.reset();
  other.reset();
  EXPECT_EQ(StoredName(1), "R1");
  EXPECT_EQ(StoredName(9), "(none)");
}

TEST_F(TransactionCloseTest, YesToBothPostsThenCommits) {
  StartWithChange();
  ASSERT_TRUE(table->Locate("ID", cl::Variant(std::int32_t{3}), 0));
  table->Edit();
  table->FieldByName("Name")->SetAsString("Posted at close");
  // The first Yes posts record 3 inside the transaction; the second commits it with record 1.
  ui.answers = {true, true};
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  std::vector<std::string> expected{Asked(PostPendingEditQuestion)};
  for (const std::string& step : Settling(CommittingChangesStatus)) expected.push_back(step);
  EXPECT_EQ(ui.log, expected);
  table.reset();
  other.reset();
  EXPECT_EQ(StoredName(1), "In transaction");
  EXPECT_EQ(StoredName(3), "Posted at close");
}

// A transaction started on the cursor alone has no database behind it; closing would otherwise roll it
// back without a word.
TEST_F(TransactionCloseTest, ATransactionOfTheCursorAloneIsSettledToo) {
  // Only the cursor starts a transaction; the database reports none.
  table = Open("PEOPLE");
  table->Handle()->StartTransaction();
  Rename(2, "Cursor only");
  ui.answers = {true};
  EXPECT_TRUE(SettleBrowseClose(*table, ui));
  // The cursor's transaction gets the same question and log as a database transaction.
  EXPECT_EQ(ui.log, Settling(CommittingChangesStatus));
  EXPECT_FALSE(table->Handle()->InTransaction());
  table.reset();
  EXPECT_EQ(StoredName(2), "Cursor only");
}

}  // namespace
}  // namespace kavrin::utility
