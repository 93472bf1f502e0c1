// The record window filled by the cursor's batch reads: the rows, record numbers and bookmarks of a
// one-call-per-record walk, one lock at most per screen on a shared table, and every fill one moment of
// a table that another process changes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/data/numeric_fields.h"
#include "platform/io_counters.h"
#include "tests/dataset/dataset_fixture.h"

namespace kavrin::dataset::testing {
namespace {

namespace cl = kavrin::classlib;

// A row as the window holds it, or as a walk of the cursor one call per record finds it.
struct TRow {
  int Id = 0;
  std::int32_t Number = 0;
  cl::TBookmark Bookmark;
  bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
  return out << "{id " << row.Id << ", number " << row.Number << ", bookmark of " << row.Bookmark.size() << "}";
}

// ID integer (primary), Grp integer (index "Grp"), Gen integer: records 1..count, Grp = ID % 4.
class WindowBatchesTest : public DataSetTest {
 protected:
  static constexpr int kRecords = 60;

  void SetUp() override {
    Create("ROWS",
           {Field(1, "ID", engine::ftInteger), Field(2, "Grp", engine::ftInteger), Field(3, "Gen", engine::ftInteger)},
           {Index("", {1}, true), Index("Grp", {2})});
    engine::TDataFile file;
    file.SetFileName(PathOf("ROWS"));
    file.Open();
    std::vector<std::uint8_t> image(file.RecordSize());
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      file.InitRecord(image.data());
      const std::int32_t group = id % 4;
      const std::int32_t gen = 0;
      file.SetField(1, image.data(), &id);
      file.SetField(2, image.data(), &group);
      file.SetField(3, image.data(), &gen);
      file.InsertRecord(image.data());
    }
    file.Close();
  }

  // The window's rows, read through the fields, RecNo and GetBookmark of each row made active.
  static std::vector<TRow> WindowRows(TKAVRINTable& table) {
    std::vector<TRow> rows;
    const int saved = table.ActiveRecord();
    for (int i = 0; i < table.WindowRecordCount(); ++i) {
      table.SetActiveRecord(i);
      rows.push_back({table.FieldByName("ID")->AsInteger(), table.RecNo(), table.GetBookmark()});
    }
    table.SetActiveRecord(saved);
    return rows;
  }

  // The cursor's records one call per record (Next, RecordNo, GetBookmark) on a clone of the table's
  // cursor, which has its index, range and filters.
  static std::vector<TRow> WalkedRows(TKAVRINTable& table) {
    std::unique_ptr<engine::TDataFile> walk = table.Handle()->CloneCursor();
    std::vector<std::uint8_t> image(walk->RecordSize());
    std::vector<TRow> rows;
    walk->GotoBOF();
    while (walk->Next(image.data()) == 0) {
      TRow row;
      bool isNull = true;
      std::int32_t id = 0;
      walk->GetField(1, image.data(), isNull, &id);
      row.Id = id;
      row.Number = walk->RecordNo();
      row.Bookmark.resize(walk->KeyLength());
      walk->GetBookmark(row.Bookmark.data());
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static int GenOf(TKAVRINTable& table) { return table.FieldByName("Gen")->AsInteger(); }

  // Another process finds the record keyed id and changes it; change says whether it could.
  void ChangeInAnotherProcess(std::int32_t id,
                              const std::function<bool(engine::TDataFile&, std::vector<std::uint8_t>&)>& change) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 1;
      try {
        engine::TDataFile file;
        file.SetFileName(PathOf("ROWS"));
        file.Open();
        std::vector<std::uint8_t> image(file.RecordSize());
        file.InitRecord(image.data());
        file.SetField(1, image.data(), &id);
        if (file.FindKey(false, image.data(), nullptr, 1, false, 0) && change(file, image)) status = 0;
        file.Close();
      } catch (...) {
      }
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

// A window of eight rows over every way it is filled, against the one-call-per-record walk: the rows
// must be consecutive walked rows with their numbers and bookmarks, the active row where a model of the
// moves puts it, the end flags as the model says, and each fetched row calculated once.
TEST_F(WindowBatchesTest, TheWindowHoldsTheRowsOfAOneCallPerRecordWalk) {
  constexpr int kWindow = 8;
  struct TCase {
    const char* Name;
    std::function<void(TKAVRINTable&)> Prepare;
  };
  const TCase cases[] = {
      {"primary index", [](TKAVRINTable&) {}},
      {"secondary index", [](TKAVRINTable& t) { t.SetIndexName("Grp"); }},
      {"range",
       [](TKAVRINTable& t) {
         t.SetRangeStart();
         t.FieldByName("ID")->SetAsInteger(11);
         t.SetRangeEnd();
         t.FieldByName("ID")->SetAsInteger(40);
         t.ApplyRange();
       }},
      {"range on the secondary index",
       [](TKAVRINTable& t) {
         t.SetIndexName("Grp");
         t.SetRangeStart();
         t.FieldByName("Grp")->SetAsInteger(1);
         t.SetRangeEnd();
         t.FieldByName("Grp")->SetAsInteger(2);
         t.ApplyRange();
       }},
      {"record filter",
       [](TKAVRINTable& t) {
         t.SetOnFilterRecord([](cl::TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() % 3 != 0; });
         t.SetFiltered(true);
       }},
      {"expression filter",
       [](TKAVRINTable& t) {
         t.SetFilter("Grp <> 2");
         t.SetFiltered(true);
       }},
  };
  // The exclusive table cannot be cloned: its walk is the shared table's.
  std::vector<std::vector<TRow>> walks(std::size(cases));
  for (const bool shared : {true, false}) {
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      const TCase& c = cases[n];
      SCOPED_TRACE(std::string(c.Name) + (shared ? ", shared" : ", exclusive"));
      auto table = Table("ROWS");
      table->SetExclusive(!shared);
      auto* id = new cl::TIntegerField(table.get());
      id->SetFieldName("ID");
      id->SetDataSet(table.get());
      auto* group = new cl::TIntegerField(table.get());
      group->SetFieldName("Grp");
      group->SetDataSet(table.get());
      auto* tripled = new cl::TIntegerField(table.get());
      tripled->SetFieldName("Tripled");
      tripled->SetCalculated(true);
      tripled->SetDataSet(table.get());
      int calculated = 0;
      table->OnCalcFields = [&](cl::TDataSet& d) {
        // The filter calculates the records it looks at too; those have no record number yet.
        if (d.RecNo() > 0) ++calculated;
        d.FieldByName("Tripled")->SetAsInteger(d.FieldByName("ID")->AsInteger() * 3);
      };
      table->Open();
      cl::TDataSource source;
      source.SetDataSet(table.get());
      RecordingLink link{kWindow};
      link.SetDataSource(&source);
      c.Prepare(*table);
      if (shared) walks[n] = WalkedRows(*table);
      const std::vector<TRow>& walked = walks[n];
      ASSERT_GT(walked.size(), static_cast<std::size_t>(2 * kWindow));
      const int last = static_cast<int>(walked.size()) - 1;
      int at = 0;
      const auto check = [&](const char* step, bool bof, bool eof, int fetched) {
        SCOPED_TRACE(step);
        const std::vector<TRow> rows = WindowRows(*table);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kWindow));
        auto start = std::find(walked.begin(), walked.end(), rows.front());
        ASSERT_NE(start, walked.end()) << rows.front();
        ASSERT_LE(start - walked.begin() + kWindow, static_cast<std::ptrdiff_t>(walked.size()));
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), start)) << "consecutive rows of the walk";
        EXPECT_EQ(rows[static_cast<std::size_t>(table->ActiveRecord())], walked[static_cast<std::size_t>(at)]);
        EXPECT_EQ(table->RecNo(), walked[static_cast<std::size_t>(at)].Number);
        EXPECT_EQ(table->GetBookmark(), walked[static_cast<std::size_t>(at)].Bookmark);
        EXPECT_EQ(table->Bof(), bof);
        EXPECT_EQ(table->Eof(), eof);
        const int active = table->ActiveRecord();
        for (int i = 0; i < kWindow; ++i) {
          table->SetActiveRecord(i);
          EXPECT_EQ(tripled->AsInteger(), 3 * id->AsInteger()) << "row " << i;
        }
        table->SetActiveRecord(active);
        if (fetched >= 0) {
          EXPECT_EQ(calculated, fetched) << "rows calculated";
        }
        calculated = 0;
      };
      calculated = 0;
      table->First();
      at = 0;
      check("First", true, false, kWindow);
      EXPECT_EQ(table->MoveBy(3), 3);
      at = 3;
      check("MoveBy 3 inside the window", false, false, 0);
      EXPECT_EQ(table->MoveBy(20), 20);
      at = 23;
      check("MoveBy 20", false, false, 16);
      EXPECT_EQ(table->MoveBy(-2), -2);
      at = 21;
      check("MoveBy -2", false, false, 0);
      EXPECT_EQ(table->MoveBy(-12), -12);
      at = 9;
      check("MoveBy -12", false, false, 7);
      table->Next();
      at = 10;
      check("Next inside the window", false, false, 0);
      const cl::TBookmark mark = table->GetBookmark();
      table->Last();
      at = last;
      check("Last", false, true, kWindow);
      EXPECT_EQ(table->MoveBy(5), 0);
      check("MoveBy 5 at the end", false, true, 0);
      EXPECT_EQ(table->MoveBy(-(last + 10)), -last);
      at = 0;
      check("MoveBy past the first", true, false, last - (kWindow - 1));
      table->GotoBookmark(mark);
      at = 10;
      check("GotoBookmark, centred", false, false, kWindow);
      table->Refresh();
      check("Refresh keeps the active row's place", false, false, kWindow);
      table->Last();
      table->MoveBy(-2);
      at = last - 2;
      table->Refresh();
      check("Last, MoveBy -2 and Refresh", false, false, 2 * kWindow);
      table->First();
      table->Next();
      at = 1;
      table->Refresh();
      check("First, Next and Refresh", false, false, 2 * kWindow);
      table->GotoBookmark(walked[static_cast<std::size_t>(last)].Bookmark);
      at = last;
      check("GotoBookmark on the last", false, false, kWindow);
      table->GotoBookmark(walked.front().Bookmark);
      at = 0;
      check("GotoBookmark on the first", false, false, kWindow);
      table->Close();
    }
  }
}

// A screen on a shared table takes one lock pair at most. Once the caches hold the table, a fill makes
// the calls on open files (locks above all) of one read section of one record: none but the look at the
// change counters when the caches are current, and one lock pair under a record filter, which always
// reads under the lock, where a fill row by row would take a pair for every row.
TEST_F(WindowBatchesTest, AScreenTakesOneLockPairAtMost) {
  constexpr int kWindow = 20;
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "record filter" : "no filter");
    auto table = Table("ROWS");
    table->Open();
    if (filtered) {
      table->SetOnFilterRecord([](cl::TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() != 7; });
      table->SetFiltered(true);
    }
    cl::TDataSource source;
    source.SetDataSet(table.get());
    RecordingLink link{kWindow};
    link.SetDataSource(&source);
    std::vector<std::uint8_t> image(table->Handle()->RecordSize());
    const auto callsOf = [](const std::function<void()>& action) {
      const std::uint64_t before = platform::GetIoCounts().Other;
      action();
      return platform::GetIoCounts().Other - before;
    };
    const struct {
      const char* Name;
      std::function<void()> Prepare;
      std::function<void()> Fill;
    } fills[] = {
        {"First", [] {}, [&] { table->First(); }},
        {"MoveBy two screens on", [] {}, [&] { table->MoveBy(2 * kWindow); }},
        {"MoveBy two screens back", [] {}, [&] { table->MoveBy(-2 * kWindow); }},
        {"Last", [] {}, [&] { table->Last(); }},
        {"Resync", [] {}, [&] { table->Resync(false, true); }},
        {"Prior past the first row", [&] { table->MoveBy(-table->ActiveRecord()); }, [&] { table->Prior(); }},
        {"Next past the last row", [&] { table->MoveBy(kWindow - 1 - table->ActiveRecord()); }, [&] { table->Next(); }},
    };
    for (const bool measured : {false, true}) {
      for (const auto& fill : fills) {
        SCOPED_TRACE(fill.Name);
        fill.Prepare();
        const std::uint64_t oneRecord = callsOf([&] { table->Handle()->GetCurrent(image.data(), false); });
        const std::uint64_t calls = callsOf(fill.Fill);
        if (measured) {
          EXPECT_LE(calls, oneRecord);
          if (filtered) {
            EXPECT_GE(oneRecord, 2u) << "the lock pair";
          }
        }
        EXPECT_EQ(link.Rows("ID").size(), static_cast<std::size_t>(kWindow));
      }
    }
  }
}

// Another process's change between two fills is seen by the second, whichever way it fills the window.
TEST_F(WindowBatchesTest, AnotherProcessesChangeIsSeenByTheNextFill) {
  constexpr int kWindow = 10;
  const struct {
    const char* Name;
    std::function<void(TKAVRINTable&)> Before;  // the first fill, which reads the record
    std::function<void(TKAVRINTable&)> Fill;
    std::int32_t Id;  // the record the other process changes
    int Row;          // its window row after the fill
  } cases[] = {
      {"First", [](TKAVRINTable& t) { t.MoveBy(4); }, [](TKAVRINTable& t) { t.First(); }, 5, 4},
      {"Last", [](TKAVRINTable& t) { t.Last(); }, [](TKAVRINTable& t) { t.Last(); }, 56, 5},
      {"MoveBy back", [](TKAVRINTable& t) { t.MoveBy(40); }, [](TKAVRINTable& t) { t.MoveBy(-36); }, 5, 0},
      {"MoveBy on",
       [](TKAVRINTable& t) {
         t.MoveBy(40);
         t.MoveBy(-40);
       },
       [](TKAVRINTable& t) { t.MoveBy(40); }, 41, 9},
      {"Resync", [](TKAVRINTable& t) { t.MoveBy(4); },
       [](TKAVRINTable& t) {
         t.UpdateCursorPos();
         t.Resync(false, false);
       },
       5, 4},
      {"Next", [](TKAVRINTable& t) { t.MoveBy(9); }, [](TKAVRINTable& t) { t.Next(); }, 11, 9},
  };
  std::int32_t gen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = Table("ROWS");
    table->Open();
    cl::TDataSource source;
    source.SetDataSet(table.get());
    RecordingLink link{kWindow};
    link.SetDataSource(&source);
    table->First();
    c.Before(*table);
    ++gen;
    ASSERT_NO_FATAL_FAILURE(
        ChangeInAnotherProcess(c.Id, [&](engine::TDataFile& file, std::vector<std::uint8_t>& image) {
          if (file.GetCurrent(image.data(), true) != 0) return false;
          file.SetField(3, image.data(), &gen);
          file.UpdateRecord(image.data(), true);
          return true;
        }));
    c.Fill(*table);
    table->SetActiveRecord(c.Row);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), c.Id);
    EXPECT_EQ(GenOf(*table), gen);
  }
}

// Paging through the rows while another process deletes or re-keys the row the window's cursor stands
// on: every other record is shown once, in order. Before, the row after the deleted one was passed over.
TEST_F(WindowBatchesTest, PagingOnPastARowAnotherProcessRemovedShowsEveryOtherRecordOnce) {
  constexpr int kWindow = 10;
  for (const bool forward : {true, false}) {
    for (const bool rekey : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (forward ? "Next" : "Prior") << (rekey ? ", re-keyed" : ", deleted"));
      auto table = Table("ROWS");
      table->Open();
      cl::TDataSource source;
      source.SetDataSet(table.get());
      RecordingLink link{kWindow};
      link.SetDataSource(&source);
      if (forward) {
        table->First();
      } else {
        table->Last();
      }
      // The window's last row in the direction of the walk: the record the cursor read last.
      const std::int32_t changed = forward ? kWindow : kRecords - kWindow + 1;
      std::vector<int> seen;
      while (forward ? !table->Eof() : !table->Bof()) {
        const int id = table->FieldByName("ID")->AsInteger();
        seen.push_back(id);
        if (id == changed) {
          ASSERT_NO_FATAL_FAILURE(
              ChangeInAnotherProcess(changed, [&](engine::TDataFile& file, std::vector<std::uint8_t>& image) {
                if (rekey) {
                  const std::int32_t far = 1000;
                  file.GetCurrent(image.data(), true);
                  file.SetField(1, image.data(), &far);
                  file.UpdateRecord(image.data(), true);
                } else {
                  file.DeleteRecord();
                }
                return true;
              }));
        }
        if (forward) {
          table->Next();
        } else {
          table->Prior();
        }
      }
      std::vector<int> expected;
      for (int id = 1; id <= kRecords; ++id) expected.push_back(id);
      if (rekey && forward) expected.push_back(1000);
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(seen, expected);
      table->Close();
      SetUp();
    }
  }
}

// A second process keeps rewriting every record, pass after pass, in ID order: every fill is one moment
// of the table, so its rows hold at most two passes, the later ones first.
TEST_F(WindowBatchesTest, AFillIsOneMomentWhileAnotherProcessWrites) {
  constexpr int kWindow = 30;
  constexpr int kPasses = 150;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int status = 1;
    try {
      engine::TDataFile file;
      file.SetFileName(PathOf("ROWS"));
      file.Open();
      std::vector<std::uint8_t> image(file.RecordSize());
      for (std::int32_t gen = 1; gen <= kPasses; ++gen) {
        file.GotoBOF();
        while (file.Next(image.data()) == 0) {
          file.GetCurrent(image.data(), true);
          file.SetField(3, image.data(), &gen);
          file.UpdateRecord(image.data(), true);
        }
      }
      file.Close();
      status = 0;
    } catch (...) {
    }
    _exit(status);
  }
  auto table = Table("ROWS");
  table->SetLockRetryCount(50);
  table->Open();
  cl::TDataSource source;
  source.SetDataSet(table.get());
  RecordingLink link{kWindow};
  link.SetDataSource(&source);
  const std::function<void()> fills[] = {
      [&] { table->First(); },
      [&] { table->Last(); },
      [&] { table->Resync(false, true); },
      [&] {
        table->First();
        table->MoveBy(kRecords);
      },
      [&] { table->MoveBy(-kRecords); },
  };
  bool writing = true;
  int rounds = 0;
  for (int round = 0; writing || round < 5; ++round) {
    int status = 0;
    if (writing && waitpid(writer, &status, WNOHANG) == writer) {
      writing = false;
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    fills[round % 5]();
    const std::vector<int> ids = link.Rows("ID");
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kWindow));
    std::vector<int> gens;
    const int active = table->ActiveRecord();
    for (int i = 0; i < kWindow; ++i) {
      table->SetActiveRecord(i);
      gens.push_back(GenOf(*table));
    }
    table->SetActiveRecord(active);
    ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "round " << round;
    ASSERT_TRUE(std::is_sorted(gens.rbegin(), gens.rend())) << "round " << round << ": later passes first";
    ASSERT_LE(gens.front() - gens.back(), 1) << "round " << round;
    ++rounds;
  }
  EXPECT_GE(rounds, 5);
  table->First();
  EXPECT_EQ(GenOf(*table), kPasses);
}

// A calculation that fails while Resync fills the window leaves the rows calculated before it, each
// with its own calculated values, around the row the cursor stands on; none shows a blank or another
// row's value. The next fill shows the whole window again.
TEST_F(WindowBatchesTest, AFailingCalculationInResyncLeavesOnlyCalculatedRows) {
  constexpr int kWindow = 8;
  const struct {
    const char* Name;
    int FailingId;
    std::vector<int> Kept;  // the window's IDs after the failure, centred on ID 30
  } cases[] = {
      {"a row after the cursor's", 32, {27, 28, 29, 30, 31}},
      {"a row before the cursor's", 28, {29, 30}},
      {"the cursor's row", 30, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = Table("ROWS");
    auto* id = new cl::TIntegerField(table.get());
    id->SetFieldName("ID");
    id->SetDataSet(table.get());
    auto* tripled = new cl::TIntegerField(table.get());
    tripled->SetFieldName("Tripled");
    tripled->SetCalculated(true);
    tripled->SetDataSet(table.get());
    int failing = 0;
    table->OnCalcFields = [&](cl::TDataSet& d) {
      const int value = d.FieldByName("ID")->AsInteger();
      if (value == failing) throw std::runtime_error("no value");
      d.FieldByName("Tripled")->SetAsInteger(value * 3);
    };
    table->Open();
    cl::TDataSource source;
    source.SetDataSet(table.get());
    RecordingLink link{kWindow};
    link.SetDataSource(&source);
    table->MoveBy(29);
    ASSERT_EQ(id->AsInteger(), 30);
    const cl::TBookmark at30 = table->GetBookmark();
    table->First();
    failing = c.FailingId;
    table->Handle()->GotoBookmark(at30.data());
    EXPECT_THROW(table->Resync(true, true), std::runtime_error);
    failing = 0;
    const auto shown = [&] {
      std::vector<int> ids;
      const int active = table->ActiveRecord();
      for (int i = 0; i < table->WindowRecordCount(); ++i) {
        table->SetActiveRecord(i);
        ids.push_back(id->AsInteger());
        EXPECT_EQ(tripled->AsInteger(), id->AsInteger() * 3) << "row " << i;
      }
      table->SetActiveRecord(active);
      return ids;
    };
    EXPECT_EQ(shown(), c.Kept);
    if (!c.Kept.empty()) {
      EXPECT_EQ(id->AsInteger(), 30);
    }
    table->Handle()->GotoBookmark(at30.data());
    table->Resync(false, true);
    EXPECT_EQ(shown(), (std::vector<int>{27, 28, 29, 30, 31, 32, 33, 34}));
    table->OnCalcFields = nullptr;
  }
}

}  // namespace
}  // namespace kavrin::dataset::testing
