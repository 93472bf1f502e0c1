// NORVA's settings in a registry folder of the test's own: defaults, clamping of stored values the
// table cannot hold, the stored forms, and the options dialog's checks on its texts.
#include "apps/utility/utility_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "runtime/conversions.h"
#include "tests/helpers/registry_folder.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

using classlib::Variant;
using components::regfiles::TRegFile;
using Texts = std::vector<std::string>;

// CheckOptionTexts must return these texts word for word, so a change of wording here must match
// the settings code.
const std::string kCountRange = "The lock retry count must be between 0 and 255.";
const std::string kWaitRange = "The lock retry wait time must be between 0 and 65535.";
const std::string kBadFolder = "You must select a valid working folder.";

// Runs the test in a folder of its own and goes back afterwards.
class InFolder {
 public:
  // The old folder is taken in the initializer list, before the change, so the destructor can go
  // back to it even when the test fails midway.
  explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  // A copy would switch back to the same folder a second time when it is destroyed, so copying is
  // refused.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Each test gets its own registry folder and temporary directory. UseUtilityKey points the shared
// TRegFile at the utility key before any test body runs.
class UtilitySettingsTest : public ::testing::Test {
 protected:
  UtilitySettingsTest() { UseUtilityKey(registry); }

  // A value of any registry type, written past TRegFile as another program might have left it.
  static void WriteRaw(const std::string& name, platform::DWORD type, const std::vector<std::uint8_t>& data) {
    // This opens the key directly through the platform calls, so values of types that TRegFile
    // never writes can be stored.
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, UtilityRegistryKey, 0, platform::KEY_ALL_ACCESS,
                                        &key, nullptr),
              0);
    // The bytes go in exactly as given, so a REG_DWORD is spelled little-endian by the caller.
    EXPECT_EQ(platform::RegSetValueExA(key, name, type, data.data(), static_cast<platform::DWORD>(data.size())), 0);
    platform::RegCloseKey(key);
  }

  // Members are built in declaration order, so the registry folder and work directory exist before
  // the registry and outlast it.
  testing::RegistryFolder folder;
  testing::TempDir work;
  TRegFile registry;
};

TEST_F(UtilitySettingsTest, TheSettingsLiveUnderTheUtilityKeyOfTheLocalMachine) {
  EXPECT_EQ(registry.RootKey(), components::regfiles::TRootKey::hkLocalMachine);
  EXPECT_EQ(registry.Key(), "SOFTWARE\\Trevane Software\\KAVRIN Database System\\Database System Utility");
}

TEST_F(UtilitySettingsTest, AbsentValuesGiveTheDefaultsAndTheFolderCurrentAtTheRead) {
  testing::TempDir other;
  {
    InFolder in(work.Path());
    // With nothing stored, the count reads 15, the wait 100 and the switch false. The folder is
    // whatever is current at the moment of the read.
    EXPECT_EQ(ReadUtilitySettings(registry), (UtilitySettings{work.Path(), 15, 100, false}));
  }
  // The first InFolder has already switched back, so a second folder shows that the default is
  // taken afresh at each read and not kept from an earlier one.
  InFolder in(other.Path());
  EXPECT_EQ(ReadWorkingDirectory(registry), other.Path());
  EXPECT_EQ(ReadUtilitySettings(registry).WorkingDirectory, other.Path());
}

TEST_F(UtilitySettingsTest, WrittenSettingsAreStringAndIntegersAndReadBack) {
  const UtilitySettings written{work.Path(), 255, 65535, true};
  WriteUtilitySettings(registry, written);

  TRegFile raw;
  UseUtilityKey(raw);
  // The default Variant(0) means a missing value would show up as 0 rather than as the path, and
  // the path coming back shows it was stored as a string.
  EXPECT_EQ(raw.ReadValue("Working Directory", Variant(0)), Variant(work.Path()));
  EXPECT_EQ(raw.ReadValue("Lock Retry Count", Variant(0)), Variant(255));
  EXPECT_EQ(raw.ReadValue("Lock Retry Wait Time", Variant(0)), Variant(65535));
  // Default 7 tells an absent value from a stored one. The switch is stored as integer 1 or 0, not
  // as a boolean.
  EXPECT_EQ(raw.ReadValue("Transactions In Memory", Variant(7)), Variant(1));
  EXPECT_EQ(ReadUtilitySettings(registry), written);

  // Writing false after true shows that 0 is written over the old 1 and not simply left out.
  WriteUtilitySettings(registry, UtilitySettings{"/", 0, 0, false});
  EXPECT_EQ(raw.ReadValue("Transactions In Memory", Variant(7)), Variant(0));
  EXPECT_EQ(ReadUtilitySettings(registry), (UtilitySettings{"/", 0, 0, false}));
}

// The count is held to 0..255 and the wait to 0..65535. A stored 256 gives 255 and 256, and 65536
// gives the full 65535 wait. The text "300" is parsed as a number, and the double 1e12 also
// clamps.
TEST_F(UtilitySettingsTest, StoredNumbersOutsideTheTablesRangeAreClampedNeverWrapped) {
  const struct {
    Variant stored;
    int count;
    int wait;
  } cases[] = {
      {Variant(-1), 0, 0},
      {Variant(256), 255, 256},
      {Variant(70000), 255, 65535},
      {Variant(65536), 255, 65535},  // wrapped into 16 bits this would be no wait at all
      {Variant(2147483647), 255, 65535},
      {Variant(std::int32_t{-2147483647 - 1}), 0, 0},
      {Variant(0), 0, 0},
      {Variant(255), 255, 255},
      {Variant("300"), 255, 300},
      {Variant(1e12), 255, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.AsString());
    // Both names take the same value in each round, so every case overwrites the one before.
    registry.WriteValue("Lock Retry Count", c.stored);
    registry.WriteValue("Lock Retry Wait Time", c.stored);
    const UtilitySettings read = ReadUtilitySettings(registry);
    EXPECT_EQ(read.LockRetryCount, c.count);
    EXPECT_EQ(read.LockRetryWaitTime, c.wait);
  }
}

TEST_F(UtilitySettingsTest, AHugeDwordReadsAsNoRetriesRatherThanAWrappedCount) {
  // 0xFFFFFF00 is -256 as the signed integer the registry gives back.
  WriteRaw("Lock Retry Count", platform::REG_DWORD, {0x00, 0xff, 0xff, 0xff});
  // These bytes are 0x7FFFFFFF, the largest signed value, so the wait clamps to 65535. The count's
  // -256 clamps to 0.
  WriteRaw("Lock Retry Wait Time", platform::REG_DWORD, {0xff, 0xff, 0xff, 0x7f});
  const UtilitySettings read = ReadUtilitySettings(registry);
  EXPECT_EQ(read.LockRetryCount, 0);
  EXPECT_EQ(read.LockRetryWaitTime, 65535);
}

// Text that is no number, binary data and a multi-string each fall back to their own default. That
// includes the folder, hence the InFolder below.
TEST_F(UtilitySettingsTest, StoredValuesThatAreNoNumberGiveTheDefaults) {
  registry.WriteValue("Lock Retry Count", Variant("many"));
  WriteRaw("Lock Retry Wait Time", platform::REG_BINARY, {1, 2, 3});
  registry.WriteValue("Transactions In Memory", Variant("yes please"));
  WriteRaw("Working Directory", platform::REG_MULTI_SZ, {'a', 0, 0});
  InFolder in(work.Path());
  EXPECT_EQ(ReadUtilitySettings(registry), (UtilitySettings{work.Path(), 15, 100, false}));
}

TEST_F(UtilitySettingsTest, AnyNonZeroSwitchMeansTransactionsInMemory) {
  // Negative values, values above 1 and a boolean true all read as on. Only 0 reads as off.
  for (const Variant& stored : {Variant(1), Variant(-1), Variant(5), Variant(true)}) {
    SCOPED_TRACE(stored.AsString());
    registry.WriteValue("Transactions In Memory", stored);
    EXPECT_TRUE(ReadUtilitySettings(registry).TransactionsInMemory);
  }
  registry.WriteValue("Transactions In Memory", Variant(0));
  EXPECT_FALSE(ReadUtilitySettings(registry).TransactionsInMemory);
}

TEST_F(UtilitySettingsTest, FolderExistsOnlyForFolders) {
  const std::string file = work.PathOf("file.txt");
  std::filesystem::create_directory(work.PathOf("sub"));
  {
    // Opening with "w" creates an empty file, so the path names a file and not a folder.
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_TRUE(FolderExists(work.Path()));
  // A trailing slash still counts as an existing folder.
  EXPECT_TRUE(FolderExists(work.PathOf("sub") + "/"));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_FALSE(FolderExists(work.PathOf("missing")));
  EXPECT_FALSE(FolderExists(""));
}

// A path is kept only if the folder exists. A missing or empty path starts at the current folder.
TEST_F(UtilitySettingsTest, APickerStartsAtAnExistingFolderElseAtTheCurrentOne) {
  InFolder in(work.Path());
  EXPECT_EQ(FolderPickerStart("/"), "/");
  EXPECT_EQ(FolderPickerStart(work.PathOf("missing")), work.Path());
  EXPECT_EQ(FolderPickerStart(""), work.Path());
}

// Checks run folder, count, wait, and every failure adds its message in that order. Text that is
// no integer gives the not-valid message instead of the range message. Leading zeros are fine, so
// "000255" passes.
TEST_F(UtilitySettingsTest, TheChecksRunInOrderAndEachFailureHasItsMessage) {
  const std::string good = work.Path();
  const std::string missing = work.PathOf("missing");
  const std::string file = work.PathOf("file.txt");
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  const struct {
    std::string folder, count, wait;
    Texts errors;
  } cases[] = {
      {good, "15", "100", {}},
      {good, "0", "0", {}},
      {good, "255", "65535", {}},
      {good, "000255", "0065535", {}},
      {good, "256", "100", {kCountRange}},
      {good, "15", "65536", {kWaitRange}},
      {good, "", "100", {"'' is not a valid integer value"}},
      {good, "15", "", {"'' is not a valid integer value"}},
      // Too big even for an integer: still the range, never a wrapped value that might pass.
      {good, "99999999999", "99999999999", {kCountRange, kWaitRange}},
      {good, "4294967296", "4294967311", {kCountRange, kWaitRange}},
      {good, std::string(40, '9'), "100", {kCountRange}},
      // Only a paste brings these in.
      {good, "-1", "12a", {kCountRange, "'12a' is not a valid integer value"}},
      {missing, "300", "100", {kBadFolder, kCountRange}},
      {missing, "", "70000", {kBadFolder, "'' is not a valid integer value", kWaitRange}},
      {"", "15", "100", {kBadFolder}},
      {file, "15", "100", {kBadFolder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.count + " | " + c.wait);
    EXPECT_EQ(CheckOptionTexts(c.folder, c.count, c.wait), c.errors);
  }
}

// Texts that pass are converted, so "007" becomes 7. Any failure throws EConvertError.
TEST_F(UtilitySettingsTest, TextsThatPassTheChecksConvertAndOthersAreRefused) {
  EXPECT_EQ(SettingsFromOptionTexts(work.Path(), "007", "65535", true), (UtilitySettings{work.Path(), 7, 65535, true}));
  EXPECT_EQ(SettingsFromOptionTexts("/", "255", "0", false), (UtilitySettings{"/", 255, 0, false}));
  try {
    // Both the count and the wait fail here, yet the message is only the count's, so the exception
    // carries the first failure the checks find.
    SettingsFromOptionTexts(work.Path(), "256", "99999999999", false);
    ADD_FAILURE() << "256 was converted";
  } catch (const runtime::EConvertError& error) {
    EXPECT_EQ(std::string(error.what()), kCountRange);
  }
  EXPECT_THROW(SettingsFromOptionTexts(work.PathOf("missing"), "1", "1", false), runtime::EConvertError);
}

}  // namespace
}  // namespace kavrin::utility
