// The quiet end that SIGTERM, SIGHUP and SIGINT start: it waits while the program says it is not ready
// or a command runs, then posts the pending edits that can be posted, cancels the others, rolls back
// open transactions and closes the main window for good, so the scenario runs in a child process.
#include "components/end_signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/form.h"
#include "dataset/table.h"
#include "tests/helpers/child_scenario.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::components {
namespace {

namespace cl = kavrin::classlib;

// A table of its own in folder, with the given IDs, left open.
void MakeTable(dataset::TTable& table, const std::string& folder, std::initializer_list<int> ids) {
  std::filesystem::create_directories(folder);
  table.SetDatabaseName(folder);
  table.SetTableName("T");
  table.FieldDefs().Add("ID", cl::TFieldType::ftInteger);
  table.FieldDefs().Add("Name", cl::TFieldType::ftString, 20);
  table.IndexDefs().Add("", "ID", cl::ixPrimary);
  table.CreateTable();
  table.Open();
  for (int id : ids) {
    table.Insert();
    table.FieldByName("ID")->SetAsInteger(id);
    table.Post();
  }
}

TEST(EndQuietly, PostsWhatItCanCancelsTheRestRollsBackAndClosesTheMainWindow) {
  if (kavrin::testing::InChildScenario()) {
    kavrin::testing::TempDir dir;
    dataset::TTable inTransaction, pending, invalid;
    MakeTable(inTransaction, dir.PathOf("a"), {});
    MakeTable(pending, dir.PathOf("b"), {});
    MakeTable(invalid, dir.PathOf("c"), {1});
    inTransaction.Database()->StartTransaction();
    inTransaction.Insert();
    inTransaction.FieldByName("ID")->SetAsInteger(5);
    inTransaction.Post();
    pending.Insert();
    pending.FieldByName("ID")->SetAsInteger(7);
    pending.FieldByName("Name")->SetAsString("kept");
    invalid.Insert();
    invalid.FieldByName("ID")->SetAsInteger(1);  // the key is taken: the post fails
    auto* main = cl::Application().CreateForm<cl::TForm>();
    main->Show();

    EXPECT_FALSE(EndQuietly([] { return false; }));
    {
      cl::TBusyScope command;
      EXPECT_FALSE(EndQuietly({}));
    }
    EXPECT_EQ(pending.State(), cl::TDataSetState::dsInsert) << "an end not yet ready changed the data";
    EXPECT_TRUE(inTransaction.Database()->InTransaction());
    EXPECT_FALSE(cl::Application().Terminated());

    EXPECT_TRUE(EndQuietly({}));
    EXPECT_TRUE(cl::Application().Terminated());
    EXPECT_FALSE(inTransaction.Database()->InTransaction());
    EXPECT_EQ(inTransaction.RecordCount(), 0) << "the transaction was not rolled back";
    EXPECT_EQ(pending.State(), cl::TDataSetState::dsBrowse);
    EXPECT_EQ(pending.RecordCount(), 1);
    EXPECT_EQ(pending.FieldByName("Name")->AsString(), "kept");
    EXPECT_EQ(invalid.State(), cl::TDataSetState::dsBrowse);
    EXPECT_EQ(invalid.RecordCount(), 1);
    std::printf("ended\n");
    return;
  }
  const kavrin::testing::ChildRun run = kavrin::testing::RunCurrentTestInChild();
  EXPECT_EQ(run.ExitStatus, 0) << run.Output;
  EXPECT_NE(run.Output.find("ended\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test."), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace kavrin::components
