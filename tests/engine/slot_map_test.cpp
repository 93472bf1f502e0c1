// The caches' lookup: probing, erasing inside probe runs and across the end of the table, growth, and
// random operations against std::unordered_map.
#include "engine/slot_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavrin::engine {
namespace {

// Every key lands on the entry the test names: home = key / 100, so collisions and wrap-around are
// chosen, not hoped for.
struct TChosenHome {
  std::size_t operator()(std::int32_t key) const { return static_cast<std::size_t>(key / 100); }
};
// A table of 16 entries that holds up to 12.
using TChosenMap = TSlotMap<std::uint32_t, TChosenHome, 3, 4, 16>;

std::int32_t KeyAt(std::size_t home, std::int32_t n) { return static_cast<std::int32_t>(home) * 100 + n; }

void ExpectHolds(const TChosenMap& map, const std::unordered_map<std::int32_t, std::uint32_t>& model,
                 const std::string& where) {
  EXPECT_EQ(map.Size(), model.size()) << where;
  for (const auto& [key, value] : model) {
    const std::uint32_t* found = map.Find(key);
    ASSERT_NE(found, nullptr) << where << ": key " << key;
    EXPECT_EQ(*found, value) << where << ": key " << key;
  }
}

struct TEraseCase {
  const char* name;
  std::vector<std::int32_t> keys;    // inserted in this order
  std::vector<std::int32_t> erased;  // then erased in this order
};

class SlotMapEraseTest : public ::testing::TestWithParam<TEraseCase> {};

// After each erase every other key is still found and the erased one is not, whichever place in a
// probe run it had and however the runs overlap or wrap.
TEST_P(SlotMapEraseTest, EveryOtherKeyStaysFound) {
  TChosenMap map;
  std::unordered_map<std::int32_t, std::uint32_t> model;
  for (std::int32_t key : GetParam().keys) {
    map.Insert(key, static_cast<std::uint32_t>(key) * 3);
    model[key] = static_cast<std::uint32_t>(key) * 3;
  }
  ASSERT_EQ(map.TableSize(), 16u);
  ExpectHolds(map, model, "inserted");
  for (std::int32_t key : GetParam().erased) {
    EXPECT_TRUE(map.Erase(key)) << key;
    model.erase(key);
    EXPECT_EQ(map.Find(key), nullptr) << key;
    EXPECT_FALSE(map.Erase(key)) << key;
    ExpectHolds(map, model, "after erasing " + std::to_string(key));
  }
  // The freed entries take new keys of the same homes.
  for (std::int32_t key : GetParam().erased) {
    map.Insert(key + 50, 7);
    model[key + 50] = 7;
  }
  ExpectHolds(map, model, "refilled");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SlotMapEraseTest,
    ::testing::Values(
        // Four keys of one home: erase the first, a middle one, the last.
        TEraseCase{"OneHomeFirst", {KeyAt(3, 1), KeyAt(3, 2), KeyAt(3, 3), KeyAt(3, 4)}, {KeyAt(3, 1)}},
        TEraseCase{"OneHomeMiddle", {KeyAt(3, 1), KeyAt(3, 2), KeyAt(3, 3), KeyAt(3, 4)}, {KeyAt(3, 2)}},
        TEraseCase{"OneHomeLast", {KeyAt(3, 1), KeyAt(3, 2), KeyAt(3, 3), KeyAt(3, 4)}, {KeyAt(3, 4)}},
        // Two homes whose runs merge: the later home's key must not move before its home.
        TEraseCase{"MergedRuns",
                   {KeyAt(4, 1), KeyAt(4, 2), KeyAt(5, 1), KeyAt(4, 3), KeyAt(6, 1)},
                   {KeyAt(4, 1), KeyAt(4, 2)}},
        // A key at its home inside another home's run stays where it is.
        TEraseCase{"KeyAtItsHomeInARun", {KeyAt(7, 1), KeyAt(8, 1), KeyAt(7, 2), KeyAt(9, 1)}, {KeyAt(7, 1)}},
        // A run from the last entries across the end of the table to the first ones.
        TEraseCase{"WrapAround",
                   {KeyAt(14, 1), KeyAt(15, 1), KeyAt(14, 2), KeyAt(15, 2), KeyAt(0, 1), KeyAt(14, 3)},
                   {KeyAt(14, 1), KeyAt(15, 1)}},
        TEraseCase{"WrapAroundErasingAfterTheEnd",
                   {KeyAt(15, 1), KeyAt(15, 2), KeyAt(15, 3), KeyAt(1, 1), KeyAt(0, 1)},
                   {KeyAt(15, 2), KeyAt(0, 1), KeyAt(15, 1)}},
        // A nearly full table: 12 keys over three homes, erased from the middle of the long run.
        TEraseCase{"NearlyFull",
                   {KeyAt(2, 1), KeyAt(2, 2), KeyAt(2, 3), KeyAt(2, 4), KeyAt(2, 5), KeyAt(6, 1), KeyAt(6, 2),
                    KeyAt(6, 3), KeyAt(13, 1), KeyAt(13, 2), KeyAt(13, 3), KeyAt(13, 4)},
                   {KeyAt(2, 3), KeyAt(13, 1), KeyAt(6, 1), KeyAt(2, 1)}}),
    [](const ::testing::TestParamInfo<TEraseCase>& info) { return info.param.name; });

TEST(SlotMapTest, InsertReplacesAndZeroIsNoKey) {
  TChosenMap map;
  EXPECT_EQ(map.Find(5), nullptr);
  EXPECT_FALSE(map.Erase(5));
  map.Insert(KeyAt(2, 1), 1);
  map.Insert(KeyAt(2, 1), 2);
  EXPECT_EQ(map.Size(), 1u);
  EXPECT_EQ(*map.Find(KeyAt(2, 1)), 2u);
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_FALSE(map.Erase(0));
}

TEST(SlotMapTest, EraseIfValueLeavesAKeyTakenOver) {
  TChosenMap map;
  map.Insert(KeyAt(1, 1), 10);
  map.Insert(KeyAt(1, 2), 11);
  map.Insert(KeyAt(1, 1), 12);  // the key now names another value
  EXPECT_FALSE(map.EraseIfValue(KeyAt(1, 1), 10));
  EXPECT_EQ(*map.Find(KeyAt(1, 1)), 12u);
  EXPECT_TRUE(map.EraseIfValue(KeyAt(1, 1), 12));
  EXPECT_EQ(map.Find(KeyAt(1, 1)), nullptr);
  EXPECT_EQ(*map.Find(KeyAt(1, 2)), 11u);
}

TEST(SlotMapTest, GrowsAtItsLoadAndReserveMakesInsertsAllocateNothing) {
  TChosenMap map;
  for (std::int32_t n = 1; n <= 12; ++n) map.Insert(KeyAt(static_cast<std::size_t>(n), 0), 1);
  EXPECT_EQ(map.TableSize(), 16u);
  map.Insert(KeyAt(13, 0), 1);
  EXPECT_EQ(map.TableSize(), 32u);
  map.Reserve(100);
  const std::size_t reserved = map.TableSize();
  EXPECT_GE(reserved * 3, 100u * 4);
  for (std::int32_t n = 14; n <= 100; ++n) map.Insert(KeyAt(static_cast<std::size_t>(n), 0), 1);
  EXPECT_EQ(map.TableSize(), reserved);
  for (std::int32_t n = 1; n <= 100; ++n) EXPECT_NE(map.Find(KeyAt(static_cast<std::size_t>(n), 0)), nullptr) << n;
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.TableSize(), reserved);
  EXPECT_EQ(map.Find(KeyAt(1, 0)), nullptr);
  map.Release();
  EXPECT_EQ(map.TableSize(), 0u);
  map.Insert(7, 7);
  EXPECT_EQ(*map.Find(7), 7u);
}

// The hashes the caches use, and one that piles every key on a few homes, under random inserts,
// replacements and erases (often of keys just inserted, so erases fall inside fresh probe runs).
struct TSpread {
  std::size_t operator()(std::int32_t key) const { return static_cast<std::uint32_t>(key) * 0x9E3779B1u; }
};
struct TFewHomes {
  std::size_t operator()(std::int32_t key) const { return static_cast<std::size_t>(key % 5) * 3; }
};

template <typename TMap>
void RunAgainstModel(std::uint32_t seed, std::int32_t keySpace) {
  TMap map;
  std::unordered_map<std::int32_t, std::uint32_t> model;
  std::mt19937 random(seed);
  for (int step = 0; step < 20000; ++step) {
    const auto key = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(keySpace)) + 1;
    const unsigned choice = random() % 10;
    if (choice < 5) {
      const std::uint32_t value = random();
      map.Insert(key, value);
      model[key] = value;
    } else if (choice < 8) {
      ASSERT_EQ(map.Erase(key), model.erase(key) == 1) << "seed " << seed << " step " << step;
    } else {
      const std::uint32_t* found = map.Find(key);
      const auto it = model.find(key);
      ASSERT_EQ(found != nullptr, it != model.end()) << "seed " << seed << " step " << step;
      if (found) {
        ASSERT_EQ(*found, it->second);
      }
    }
    ASSERT_EQ(map.Size(), model.size());
    if (step % 997 == 0) {
      for (const auto& [k, v] : model) {
        const std::uint32_t* found = map.Find(k);
        ASSERT_TRUE(found && *found == v) << "seed " << seed << " step " << step << " key " << k;
      }
    }
  }
  for (std::int32_t k = 1; k <= keySpace; ++k) {
    const std::uint32_t* found = map.Find(k);
    const auto it = model.find(k);
    ASSERT_EQ(found != nullptr, it != model.end()) << k;
    if (found) {
      ASSERT_EQ(*found, it->second) << k;
    }
  }
}

struct TModelCase {
  const char* name;
  void (*run)(std::uint32_t seed, std::int32_t keySpace);
  std::int32_t keySpace;
};

class SlotMapModelTest : public ::testing::TestWithParam<TModelCase> {};

TEST_P(SlotMapModelTest, AgreesWithUnorderedMap) {
  for (std::uint32_t seed : {1u, 2u, 3u}) GetParam().run(seed, GetParam().keySpace);
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, SlotMapModelTest,
    ::testing::Values(TModelCase{"SpreadHalfFull", RunAgainstModel<TSlotMap<std::uint32_t, TSpread>>, 300},
                      TModelCase{"SpreadThreeQuarters", RunAgainstModel<TSlotMap<std::uint32_t, TSpread, 3, 4>>, 3000},
                      TModelCase{"FewHomes", RunAgainstModel<TSlotMap<std::uint32_t, TFewHomes, 3, 4>>, 200},
                      TModelCase{"ChosenHomes", RunAgainstModel<TChosenMap>, 2000}),
    [](const ::testing::TestParamInfo<TModelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kavrin::engine
