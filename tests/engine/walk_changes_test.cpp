// A walk through a shared table while another cursor deletes or re-keys the record the walk stands on:
// every record that stays in the table returns exactly once, in order, whoever makes the change (a
// second process or a second cursor of this one), on either index, forwards and backwards, one record
// a call or in batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "tests/engine/shared_table_fixture.h"

namespace kavrin::engine {
namespace {

// Ids 10, 20 .. 100; Gen 1000 - id, so the secondary index walks the ids from the top.
constexpr std::int32_t kFirstId = 10;
constexpr std::int32_t kLastId = 100;
std::int32_t GenOf(std::int32_t id) { return 1000 - id; }

enum class TChange {
  Delete,     // the record the walk stands on
  KeyAhead,   // its key moves beyond the rest of the walk
  KeyBehind,  // its key moves back over the part already walked
  KeyNext,    // its key moves to just after its place, before the next key
  DeleteTwo,  // it and the record after it
};

enum class TChanger { OtherProcess, OtherCursor };

const char* Name(TChange change) {
  switch (change) {
    case TChange::Delete: return "delete";
    case TChange::KeyAhead: return "key ahead";
    case TChange::KeyBehind: return "key behind";
    case TChange::KeyNext: return "key just after";
    case TChange::DeleteTwo: return "delete two";
  }
  return "";
}

class WalkChangesTest : public testing::SharedTableTest {
 protected:
  // A new table of ten records for each case.
  void Fill() {
    MakeTable("WALK" + std::to_string(++tables_) + ".DAT");
    TDataFile table;
    Open(table, true);
    for (std::int32_t id = kFirstId; id <= kLastId; id += 10) Insert(table, id, GenOf(id));
    table.Close();
  }
  int tables_ = 0;

  // A record as the walk sees it: its id and its key value in the walked index.
  struct TRow {
    std::int32_t Id;
    std::int32_t Key;
    bool operator==(const TRow&) const = default;
    friend void PrintTo(const TRow& row, std::ostream* out) { *out << "(" << row.Id << ", " << row.Key << ")"; }
  };
  using TRows = std::vector<TRow>;

  static TRow RowOf(const TDataFile& table, const std::uint8_t* image, std::uint8_t index) {
    return {FieldOf(table, image, 1), FieldOf(table, image, index == 0 ? 1 : 2)};
  }

  // One step of the walk: a call per record, or a batch of three.
  static TRows Step(TDataFile& table, std::uint8_t index, bool forward, bool batched) {
    TRows rows;
    const auto size = static_cast<std::size_t>(table.RecordSize());
    std::vector<std::uint8_t> images(3 * size);
    if (!batched) {
      if ((forward ? table.Next(images.data()) : table.Prior(images.data())) == ec::Success) {
        rows.push_back(RowOf(table, images.data(), index));
      }
      return rows;
    }
    const std::int32_t read = forward ? table.NextRecords(images.data(), 3) : table.PriorRecords(images.data(), 3);
    for (std::int32_t i = 0; i < read; ++i) rows.push_back(RowOf(table, images.data() + i * size, index));
    return rows;
  }

  static TRows WalkOn(TDataFile& table, std::uint8_t index, bool forward, bool batched) {
    TRows rows;
    for (;;) {
      TRows step = Step(table, index, forward, batched);
      rows.insert(rows.end(), step.begin(), step.end());
      if (step.empty()) return rows;
    }
  }

  // The change, on a cursor of another process or on the given cursor of this one.
  void Change(TChanger changer, TDataFile& other, const std::function<void(TDataFile&)>& work) {
    if (changer == TChanger::OtherProcess) {
      InOtherProcess(work);
    } else {
      work(other);
    }
  }

  static void SetKey(TDataFile& table, std::uint8_t index, std::int32_t id, std::int32_t key) {
    ASSERT_TRUE(Find(table, id));
    std::vector<std::uint8_t> image(table.RecordSize());
    ASSERT_EQ(table.GetCurrent(image.data(), true), ec::Success);
    table.SetField(index == 0 ? 1 : 2, image.data(), &key);
    table.UpdateRecord(image.data(), true);
  }

  static void Delete(TDataFile& table, std::int32_t id) {
    ASSERT_TRUE(Find(table, id));
    table.DeleteRecord();
  }

  void BatchesFromAGoneRow(TChanger changer);

  // Every record of the table in the walked index's order, read by a fresh cursor.
  TRows Table(std::uint8_t index, bool forward) {
    TDataFile fresh;
    Open(fresh);
    fresh.SelectIndex(index);
    if (forward) {
      fresh.GotoBOF();
    } else {
      fresh.GotoEOF();
    }
    return WalkOn(fresh, index, forward, false);
  }
};

// The walk stands on its second record when another cursor changes it (or it and the next one): the
// rest of the walk is every record whose key lies after the key it stood on, as the table holds them
// now, each once and in order. Without the crack the step after the change passed over one record.
TEST_F(WalkChangesTest, AWalkReturnsEveryRecordOnceWhateverAnotherCursorDoesToItsRecord) {
  for (const TChanger changer : {TChanger::OtherProcess, TChanger::OtherCursor}) {
    for (const std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (const bool forward : {true, false}) {
        for (const bool batched : {false, true}) {
          for (const TChange change :
               {TChange::Delete, TChange::KeyAhead, TChange::KeyBehind, TChange::KeyNext, TChange::DeleteTwo}) {
            SCOPED_TRACE(::testing::Message()
                         << (changer == TChanger::OtherProcess ? "another process" : "another cursor") << ", index "
                         << int{index} << (forward ? ", forward" : ", backward")
                         << (batched ? ", batches" : ", single calls") << ", " << Name(change));
            Fill();
            TDataFile walk, other;
            Open(walk);
            Open(other);
            walk.SelectIndex(index);
            if (forward) {
              walk.GotoBOF();
            } else {
              walk.GotoEOF();
            }
            const TRows before = Table(index, forward);
            // Up to the second record, one call at a time.
            TRows seen = Step(walk, index, forward, false);
            const TRows second = Step(walk, index, forward, false);
            ASSERT_EQ(second.size(), 1u);
            seen.push_back(second[0]);
            const TRow stood = second[0];
            const TRow next = before[2];
            // Keys beyond either end of the table, and one between the key stood on and the next.
            const bool ascending = forward;
            const std::int32_t ahead = ascending ? 5000 : -5000;
            const std::int32_t behind = -ahead;
            const std::int32_t justAfter = stood.Key + (ascending ? 1 : -1);
            Change(changer, other, [&](TDataFile& changing) {
              switch (change) {
                case TChange::Delete: Delete(changing, stood.Id); break;
                case TChange::KeyAhead: SetKey(changing, index, stood.Id, ahead); break;
                case TChange::KeyBehind: SetKey(changing, index, stood.Id, behind); break;
                case TChange::KeyNext: SetKey(changing, index, stood.Id, justAfter); break;
                case TChange::DeleteTwo:
                  Delete(changing, stood.Id);
                  Delete(changing, next.Id);
                  break;
              }
            });
            const TRows rest = WalkOn(walk, index, forward, batched);
            TRows expected;
            for (const TRow& row : Table(index, forward)) {
              if (ascending ? row.Key > stood.Key : row.Key < stood.Key) expected.push_back(row);
            }
            EXPECT_EQ(rest, expected);
            // Every record nobody changed, once.
            TRows all = seen;
            all.insert(all.end(), rest.begin(), rest.end());
            for (const TRow& row : before) {
              const bool changed = row.Id == stood.Id || (change == TChange::DeleteTwo && row.Id == next.Id);
              if (changed) continue;
              EXPECT_EQ(std::count(all.begin(), all.end(), row), 1) << "id " << row.Id;
            }
            ASSERT_FALSE(HasFailure());
          }
        }
      }
    }
  }
}

// Ids of the records a walk reads from where the cursor stands.
std::vector<std::int32_t> Ids(TDataFile& table, bool forward) {
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> image(table.RecordSize());
  while ((forward ? table.Next(image.data()) : table.Prior(image.data())) == ec::Success) {
    std::int32_t id = 0;
    bool isNull = true;
    table.GetField(1, image.data(), isNull, &id);
    ids.push_back(id);
  }
  return ids;
}

std::vector<std::int32_t> Span(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = from; from <= to ? id <= to : id >= to; id += from <= to ? 10 : -10) ids.push_back(id);
  return ids;
}

// What the walk does between the change and its next steps, on a cursor standing on 50 when another
// process deletes 50: the crack holds through a look that finds the table changed again, is left by a
// read of its record, and a cursor that deletes its own record stands in its crack too.
TEST_F(WalkChangesTest, TheCrackHoldsUntilTheWalkReadsOrPassesItsRecord) {
  using TOther = std::function<void(const std::function<void(TDataFile&)>&)>;
  struct TCase {
    const char* Name;
    std::function<void(TDataFile&, const TOther&)> Between;
    std::vector<std::int32_t> Forward;  // the ids Next returns after it
    std::vector<std::int32_t> Backward;
    bool OwnDelete = false;
    bool Exclusive = false;
  };
  const TCase cases[] = {
      {"nothing", [](TDataFile&, const TOther&) {}, Span(60, 100), Span(40, 10)},
      {"a look, then another change elsewhere",
       [](TDataFile& walk, const TOther& inOtherProcess) {
         walk.Refresh();
         inOtherProcess([](TDataFile& other) { Delete(other, 90); });
       },
       {60, 70, 80, 100},
       Span(40, 10)},
      {"the record after the crack goes too, after a look",
       [](TDataFile& walk, const TOther& inOtherProcess) {
         walk.Refresh();
         inOtherProcess([](TDataFile& other) {
           Delete(other, 60);
           Delete(other, 40);
         });
       },
       Span(70, 100), Span(30, 10)},
      {"its record read",
       [](TDataFile& walk, const TOther&) {
         std::vector<std::uint8_t> image(walk.RecordSize());
         ASSERT_EQ(walk.GetCurrent(image.data(), false), ec::Success);
         EXPECT_EQ(FieldOf(walk, image.data(), 1), 60);
       },
       Span(70, 100), Span(40, 10)},
      {"its record read and locked",
       [](TDataFile& walk, const TOther&) {
         std::vector<std::uint8_t> image(walk.RecordSize());
         ASSERT_EQ(walk.GetCurrent(image.data(), true), ec::Success);
         EXPECT_EQ(FieldOf(walk, image.data(), 1), 60);
         walk.UnlockRecord(0);
       },
       Span(70, 100), Span(40, 10)},
      {"its own delete, shared", [](TDataFile&, const TOther&) {}, Span(60, 100), Span(40, 10), true},
      {"its own delete, exclusive", [](TDataFile&, const TOther&) {}, Span(60, 100), Span(40, 10), true, true},
  };
  for (const TChanger changer : {TChanger::OtherProcess, TChanger::OtherCursor}) {
    for (const TCase& c : cases) {
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << (changer == TChanger::OtherProcess ? "another process, " : "another cursor, ") << c.Name
                     << (forward ? ", forward" : ", backward"));
        Fill();
        TDataFile walk, other;
        Open(walk, c.Exclusive);
        if (!c.Exclusive) Open(other);
        const TOther elsewhere = [&](const std::function<void(TDataFile&)>& work) { Change(changer, other, work); };
        ASSERT_TRUE(Find(walk, 50));
        if (c.OwnDelete) {
          walk.DeleteRecord();
        } else {
          elsewhere([](TDataFile& changing) { Delete(changing, 50); });
        }
        c.Between(walk, elsewhere);
        EXPECT_EQ(Ids(walk, forward), forward ? c.Forward : c.Backward);
      }
    }
  }
}

// A batch that starts at a row whose record another process deleted reads from the row's place, as the
// rows of a grid are paged; a window read around a cursor in the crack holds every record once.
TEST_F(WalkChangesTest, BatchesFromAGoneRowReadFromItsPlace) {
  for (const TChanger changer : {TChanger::OtherProcess, TChanger::OtherCursor}) {
    SCOPED_TRACE(changer == TChanger::OtherProcess ? "another process" : "another cursor");
    BatchesFromAGoneRow(changer);
  }
}

void WalkChangesTest::BatchesFromAGoneRow(TChanger changer) {
  Fill();
  TDataFile walk, other;
  Open(walk);
  Open(other);
  const std::size_t size = walk.RecordSize();
  const std::size_t keyLength = walk.KeyLength();
  std::vector<std::uint8_t> images(10 * size);
  std::vector<std::int32_t> numbers(10);
  std::vector<std::uint8_t> bookmarks(10 * keyLength);
  walk.GotoBOF();
  ASSERT_EQ(walk.NextRecords(images.data(), 10, {numbers.data(), bookmarks.data()}), 10);
  auto ids = [&](std::int32_t read) {
    std::vector<std::int32_t> result;
    for (std::int32_t i = 0; i < read; ++i) result.push_back(FieldOf(walk, images.data() + i * size, 1));
    return result;
  };
  // The cursor stands on 100 after the batch; the rows kept are those of 40 and 50.
  const std::vector<std::uint8_t> at40(bookmarks.begin() + 3 * keyLength, bookmarks.begin() + 4 * keyLength);
  const std::vector<std::uint8_t> at50(bookmarks.begin() + 4 * keyLength, bookmarks.begin() + 5 * keyLength);
  Change(changer, other, [](TDataFile& changing) {
    Delete(changing, 40);
    Delete(changing, 50);
  });
  TBatchPlaces from40;
  from40.StartAt = at40.data();
  EXPECT_EQ(ids(walk.NextRecords(images.data(), 3, from40)), (std::vector<std::int32_t>{60, 70, 80}));
  TBatchPlaces from50;
  from50.StartAt = at50.data();
  EXPECT_EQ(ids(walk.PriorRecords(images.data(), 3, from50)), (std::vector<std::int32_t>{30, 20, 10}));
  EXPECT_EQ(ids(walk.NextRecords(images.data(), 2, from50)), (std::vector<std::int32_t>{60, 70}));

  // The window around the crack's record, none before it: that record, then the ones after it.
  ASSERT_TRUE(Find(walk, 60));
  Change(changer, other, [](TDataFile& changing) { Delete(changing, 60); });
  TWindowRead read;
  EXPECT_EQ(ids(walk.RecordsAround(images.data(), 4, 0, false, {}, read)),
            (std::vector<std::int32_t>{70, 80, 90, 100}));
  EXPECT_EQ(read.Anchor, 0);
}

// Inside a range the crack is bounded by the range: a walk whose record goes at either end of the range
// ends there, and one whose record goes inside it goes on with the next record of the range.
TEST_F(WalkChangesTest, AWalkThroughARangeKeepsToItWhenItsRecordGoes) {
  struct TCase {
    bool Forward;
    int Steps;                       // records read before another process deletes the last of them
    std::vector<std::int32_t> Rest;  // ids the walk reads after
  };
  // The range is ids 30 to 80.
  const TCase cases[] = {
      {true, 2, {50, 60, 70, 80}},     {false, 2, {60, 50, 40, 30}}, {true, 6, {}}, {false, 6, {}},
      {true, 1, {40, 50, 60, 70, 80}},
  };
  for (const TChanger changer : {TChanger::OtherProcess, TChanger::OtherCursor}) {
    for (const std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (changer == TChanger::OtherProcess ? "another process" : "another cursor") << ", index "
                     << int{index} << (c.Forward ? ", forward" : ", backward") << ", " << c.Steps << " steps");
        Fill();
        TDataFile walk, other;
        Open(walk);
        Open(other);
        walk.SelectIndex(index);
        std::vector<std::uint8_t> low(walk.RecordSize()), high(walk.RecordSize());
        walk.InitRecord(low.data());
        walk.InitRecord(high.data());
        // By Gen the range runs from id 80 (Gen 920) to id 30 (Gen 970).
        const std::int32_t from = index == 0 ? 30 : GenOf(80), to = index == 0 ? 80 : GenOf(30);
        walk.SetField(index == 0 ? 1 : 2, low.data(), &from);
        walk.SetField(index == 0 ? 1 : 2, high.data(), &to);
        walk.SetRange(false, low.data(), 1, high.data(), 1);
        if (c.Forward) {
          walk.GotoBOF();
        } else {
          walk.GotoEOF();
        }
        std::vector<std::uint8_t> image(walk.RecordSize());
        for (int i = 0; i < c.Steps; ++i) ASSERT_EQ(c.Forward ? walk.Next(image.data()) : walk.Prior(image.data()), 0);
        const std::int32_t stood = FieldOf(walk, image.data(), 1);
        Change(changer, other, [stood](TDataFile& changing) { Delete(changing, stood); });
        std::vector<std::int32_t> expected = c.Rest;
        // By Gen the ids come the other way round: the same records, met from the other end.
        if (index == 1) {
          for (std::int32_t& id : expected) id = 110 - id;
        }
        EXPECT_EQ(Ids(walk, c.Forward), expected);
      }
    }
  }
}

}  // namespace
}  // namespace kavrin::engine
