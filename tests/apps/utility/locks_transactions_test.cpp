// The Action menu's whole-file lock and transaction commands through NORVA's main window, with a second
// process on the same tables: what the other program meets while NORVA holds the table lock or runs a
// transaction, what NORVA meets while the other holds a record, and how the items, buttons and status
// bar follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/utility/status_pictures.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "classlib/widgets/screen.h"
#include "components/reg_files.h"
#include "dataset/kavrintb.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/holder_process.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
namespace en = kavrin::engine;
using kavrin::testing::HolderProcess;
using kavrin::testing::PumpIdle;

constexpr platform::DWORD kTableLocked = 10241;
constexpr platform::DWORD kRecordLocked = 10258;

std::unique_ptr<HolderProcess> StartHolder(const std::string& path) {
  return std::make_unique<HolderProcess>(path, kavrin::testing::HolderAccess::ReadWrite,
                                         kavrin::testing::HolderShare::Shared,
                                         kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
}

TStatusPicture PictureOf(TImage* image) {
  if (image->Picture().Empty()) return TStatusPicture::None;
  if (image->Picture().Image() == StatusPicture(TStatusPicture::Locked).Image()) return TStatusPicture::Locked;
  ADD_FAILURE() << "the lock picture is another picture";
  return TStatusPicture::None;
}

// The enabled state of the lock and transaction items and buttons, as one text.
std::string Commands(TMainForm& m) {
  std::string shown;
  auto add = [&shown](const char* name, bool on) { shown += std::string(name) + (on ? "+ " : "- "); };
  add("Lock", m.LockItem->Enabled());
  add("Unlock", m.UnlockItem->Enabled());
  add("Start", m.StartTxnItem->Enabled());
  add("Commit", m.CommitTxnItem->Enabled());
  add("Rollback", m.RollbackTxnItem->Enabled());
  add("StartBtn", m.StartTxnBtn->Enabled());
  add("CommitBtn", m.CommitTxnBtn->Enabled());
  add("RollbackBtn", m.RollbackTxnBtn->Enabled());
  return shown;
}

constexpr const char* kUnlockedNoTransaction =
    "Lock+ Unlock- Start+ Commit- Rollback- StartBtn+ CommitBtn- RollbackBtn- ";
constexpr const char* kLockedNoTransaction =
    "Lock- Unlock+ Start+ Commit- Rollback- StartBtn+ CommitBtn- RollbackBtn- ";
constexpr const char* kInTransaction = "Lock+ Unlock- Start- Commit+ Rollback+ StartBtn- CommitBtn+ RollbackBtn+ ";

class LocksTransactionsTest : public NorvaTest {
 protected:
  // Lets the loop go idle, as it does between the user's actions: the window updates its commands.
  static void Idle() { PumpIdle(); }
  void WriteSetting(const char* name, const Variant& value) {
    components::regfiles::TRegFile raw;
    UseUtilityKey(raw);
    raw.WriteValue(name, value);
  }
  // The last name of the table's record with this number, as another program reads it.
  static std::string Read(HolderProcess& holder, int record) {
    const kavrin::testing::HolderReply reply = holder.Send("read " + std::to_string(record) + " 2");
    EXPECT_TRUE(reply.ok) << "error " << reply.error;
    return reply.value;
  }
  static void SetLastName(dataset::TKAVRINTable& table, int record, const std::string& name) {
    table.First();
    table.MoveBy(record - 1);
    table.Edit();
    table.FieldByName("LastName")->SetAsString(name);
  }
};

TEST_F(LocksTransactionsTest, WhileNorvaHoldsTheTableLockTheOtherProcessGetsTheTableLockedError) {
  const std::string path = MakeTable("T");
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  Idle();
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  auto holder = StartHolder(path);
  ASSERT_TRUE(holder->Ready());

  ClickItem(main->LockItem);
  Idle();
  EXPECT_TRUE(browse->Table1->TableLocked());
  EXPECT_EQ(Commands(*main), kLockedNoTransaction);
  EXPECT_EQ(PictureOf(main->LockImage), TStatusPicture::Locked);
  // The table lock covers every record's lock: a record lock or a change meets a locked record.
  const std::vector<std::pair<const char*, platform::DWORD>> refusals = {
      {"locktable", kTableLocked}, {"lock 1", kRecordLocked}, {"write 3 2 Other", kRecordLocked}};
  for (const auto& [command, code] : refusals) {
    SCOPED_TRACE(command);
    const kavrin::testing::HolderReply reply = holder->Send(command);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, code);
  }

  ClickItem(main->UnlockItem);
  Idle();
  EXPECT_FALSE(browse->Table1->TableLocked());
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  EXPECT_EQ(PictureOf(main->LockImage), TStatusPicture::None);
  EXPECT_TRUE(holder->Send("locktable").ok);
  EXPECT_TRUE(holder->Send("unlocktable").ok);
  EXPECT_EQ(holder->Stop(), 0);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(LocksTransactionsTest, NorvasTableLockFailsAfterItsRetriesWhileTheOtherHoldsARecord) {
  // Short retries, as the Options dialog stores them; the browse window takes them at its open.
  WriteSetting(LockRetryCountValue, Variant(std::int32_t{2}));
  WriteSetting(LockRetryWaitTimeValue, Variant(std::int32_t{10}));
  const std::string path = MakeTable("T");
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->Table1->Handle()->LockRetryCount(), 2);
  EXPECT_EQ(browse->Table1->Handle()->LockWaitTime(), 10);
  auto holder = StartHolder(path);
  ASSERT_TRUE(holder->Ready());
  ASSERT_TRUE(holder->Send("lock 1").ok);

  std::string message;
  {
    en::TDataFile probe;
    probe.SetFileName(path);
    probe.SetRetryCount(0);
    probe.Open();
    try {
      probe.LockTable();
      ADD_FAILURE() << "the engine did not refuse";
    } catch (const en::EDBEngineError& e) {
      message = e.what();
      EXPECT_EQ(e.Code(), kTableLocked);
    }
    probe.Close();
  }
  ui.ExpectMessage(TMsgDlgType::mtError, message, {TMsgDlgBtn::mbOK}, mrOk);
  ClickItem(main->LockItem);
  ui.Verify();
  Idle();
  EXPECT_FALSE(browse->Table1->TableLocked());
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  EXPECT_EQ(PictureOf(main->LockImage), TStatusPicture::None);
  EXPECT_EQ(Screen().Cursor(), crDefault);

  // The record let go, the lock is had.
  ASSERT_TRUE(holder->Send("unlock 1").ok);
  ClickItem(main->LockItem);
  Idle();
  EXPECT_EQ(Commands(*main), kLockedNoTransaction);
  ClickItem(main->UnlockItem);
  EXPECT_EQ(holder->Stop(), 0);
}

TEST_F(LocksTransactionsTest, AnExclusiveTableNeverOffersTheTableLock) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    Open(MakeTable(readOnly ? "RO" : "RW"), true, readOnly);
    Idle();
    EXPECT_FALSE(main->LockItem->Enabled());
    EXPECT_FALSE(main->UnlockItem->Enabled());
    EXPECT_TRUE(main->FlushBuffersItem->Enabled());
    CloseAllWindows();
  }
}

// An exclusive table writes its changes at close; Flush Buffers puts them on disk before.
TEST_F(LocksTransactionsTest, FlushBuffersWritesAnExclusiveTablesChangesToItsFiles) {
  const std::string path = MakeTable("FLUSHED");
  TBrowseForm* browse = Open(path, true, false);
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;
  table.First();
  table.Edit();
  table.FieldByName("LastName")->SetAsString("Flushwright");
  table.Post();
  auto onDisk = [&] { return kavrin::testing::ReadWholeFile(path).find("Flushwright") != std::string::npos; };
  EXPECT_FALSE(onDisk()) << "the change was on disk before the flush: the test shows nothing";
  Idle();
  ASSERT_TRUE(main->FlushBuffersItem->Enabled());
  ClickItem(main->FlushBuffersItem);
  EXPECT_TRUE(onDisk());
  EXPECT_EQ(table.FieldByName("LastName")->AsString(), "Flushwright");
  EXPECT_FALSE(main->Busy());
  CloseAllWindows();
}

TEST_F(LocksTransactionsTest, ATransactionOnTwoTablesOfOneFolderIsCommittedOrRolledBackAsOne) {
  const std::string a = MakeTable("A");
  const std::string b = MakeTable("B");
  TBrowseForm* first = Open(a);
  TBrowseForm* second = Open(b);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  dataset::TKAVRINTable& tableA = *first->Table1;
  dataset::TKAVRINTable& tableB = *second->Table1;
  ASSERT_EQ(tableA.Database(), tableB.Database()) << "one folder, one database";
  Idle();
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  auto holderA = StartHolder(a);
  auto holderB = StartHolder(b);
  ASSERT_TRUE(holderA->Ready());
  ASSERT_TRUE(holderB->Ready());
  const std::string a2 = Read(*holderA, 2);
  const std::string b2 = Read(*holderB, 2);

  // What the status row and the cursor show while a step posts or cancels the pending edit.
  std::vector<std::string> seen;
  auto sample = [&](TDataSet&) {
    seen.push_back(main->StatusPanel->Caption() + (Screen().Cursor() == crHourGlass ? " [hourglass]" : ""));
  };
  tableB.BeforePost = sample;
  tableB.BeforeCancel = sample;

  // Commit, through the menu items.
  ClickItem(main->StartTxnItem);
  Idle();
  EXPECT_TRUE(tableA.Handle()->InTransaction());
  EXPECT_TRUE(tableB.Handle()->InTransaction());
  EXPECT_EQ(Commands(*main), kInTransaction);
  SetLastName(tableA, 1, "Committed");
  tableA.Post();
  SetLastName(tableB, 1, "Committed");  // left in edit: the commit posts it
  seen.clear();
  // The engine writes a change through and keeps its before image in the log: the other program reads it
  // at once, but the changed record stays locked against it until the transaction ends, so it can
  // neither lock nor change what a rollback would put back.
  EXPECT_EQ(Read(*holderA, 1), "Committed");
  EXPECT_EQ(holderA->Send("lock 1").error, kRecordLocked);
  EXPECT_EQ(holderA->Send("write 1 2 Other").error, kRecordLocked);
  ClickItem(main->CommitTxnItem);
  Idle();
  EXPECT_EQ(seen, std::vector<std::string>{" Committing changes... [hourglass]"});
  EXPECT_FALSE(tableA.Handle()->InTransaction());
  EXPECT_FALSE(tableB.Handle()->InTransaction());
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(Read(*holderA, 1), "Committed");
  EXPECT_EQ(Read(*holderB, 1), "Committed");
  EXPECT_TRUE(holderA->Send("lock 1").ok);
  EXPECT_TRUE(holderA->Send("unlock 1").ok);

  // Rollback, through the tool bar's buttons.
  main->StartTxnBtn->Click();
  Idle();
  EXPECT_EQ(Commands(*main), kInTransaction);
  SetLastName(tableA, 2, "RolledBack");
  tableA.Post();
  SetLastName(tableB, 2, "RolledBack");
  tableB.Post();
  SetLastName(tableB, 3, "Pending");  // left in edit: the rollback cancels it
  seen.clear();
  EXPECT_EQ(holderB->Send("write 2 2 Other").error, kRecordLocked);
  main->RollbackTxnBtn->Click();
  Idle();
  EXPECT_EQ(seen, std::vector<std::string>{" Rolling back changes... [hourglass]"});
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  EXPECT_EQ(Read(*holderA, 2), a2);
  EXPECT_EQ(Read(*holderB, 2), b2);
  // NORVA's windows show the records as they were.
  tableA.First();
  tableA.MoveBy(1);
  EXPECT_EQ(tableA.FieldByName("LastName")->AsString(), a2);
  tableB.First();
  tableB.MoveBy(1);
  EXPECT_EQ(tableB.FieldByName("LastName")->AsString(), b2);
  EXPECT_EQ(main->StatusPanel->Caption(), " Browsing");

  // No transaction log is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_NE(entry.path().filename().string().rfind("LOG", 0), 0u) << entry.path();
  }
  tableB.BeforePost = nullptr;
  tableB.BeforeCancel = nullptr;
  EXPECT_EQ(holderA->Stop(), 0);
  EXPECT_EQ(holderB->Stop(), 0);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(LocksTransactionsTest, TransactionStepsOutOfTurnShowTheirErrorAndLeaveTheItemsAsTheyWere) {
  TBrowseForm* browse = Open(MakeTable("T"));
  ASSERT_NE(browse, nullptr);
  TDatabase* database = browse->Table1->Database();
  ASSERT_NE(database, nullptr);
  // The handlers are reached although their items are off: the database refuses.
  struct TCase {
    TMenuItem* Item;
    bool InTransaction;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {main->CommitTxnItem, false, "Database " + database->DatabaseName() + " has no active transaction"},
      {main->RollbackTxnItem, false, "Database " + database->DatabaseName() + " has no active transaction"},
      {main->StartTxnItem, true, "Database " + database->DatabaseName() + " already has an active transaction"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    if (c.InTransaction) database->StartTransaction();
    ui.ExpectMessage(TMsgDlgType::mtError, c.Message, {TMsgDlgBtn::mbOK}, mrOk);
    ClickItem(c.Item);
    ui.Verify();
    Idle();
    EXPECT_EQ(Screen().Cursor(), crDefault);
    EXPECT_EQ(main->StatusPanel->Caption(), " Browsing");
    EXPECT_EQ(Commands(*main), c.InTransaction ? kInTransaction : kUnlockedNoTransaction);
    if (c.InTransaction) database->Rollback();
  }
}

TEST_F(LocksTransactionsTest, AReadOnlyWindowOffersNoTransactionAndNeverMarksItsFolderForOne) {
  TBrowseForm* readOnly = Open(MakeTable("RO"), false, true);
  ASSERT_NE(readOnly, nullptr);
  Idle();
  EXPECT_EQ(Commands(*main), "Lock+ Unlock- Start- Commit- Rollback- StartBtn- CommitBtn- RollbackBtn- ");
  // Reached anyway (a click that was on its way): nothing starts, and nothing is left marked.
  main->StartTxnBtnClick(nullptr);
  Idle();
  TDatabase* database = readOnly->Table1->Database();
  ASSERT_NE(database, nullptr);
  EXPECT_FALSE(database->InTransaction());
  EXPECT_FALSE(readOnly->Table1->Handle()->InTransaction());

  // A writable window of the same folder starts, commits and rolls back as usual.
  TBrowseForm* writable = Open(MakeTable("RW"));
  ASSERT_NE(writable, nullptr);
  Idle();
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  ClickItem(main->StartTxnItem);
  Idle();
  EXPECT_EQ(Commands(*main), kInTransaction);
  EXPECT_TRUE(database->InTransaction());
  SetLastName(*writable->Table1, 1, "Committed");
  writable->Table1->Post();
  ClickItem(main->CommitTxnItem);
  Idle();
  EXPECT_EQ(Commands(*main), kUnlockedNoTransaction);
  EXPECT_FALSE(database->InTransaction());
  writable->Table1->First();
  EXPECT_EQ(writable->Table1->FieldByName("LastName")->AsString(), "Committed");
}

}  // namespace
}  // namespace kavrin::utility::testing
