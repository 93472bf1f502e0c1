// NORVA's own settings in the registry: the working folder of the file dialogs and the lock and
// transaction settings every browse window's table is opened with. Only the options command writes
// them; the checks of the options dialog and the conversion of its edits live here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/reg_files.h"

namespace kavrin::utility {

inline constexpr components::regfiles::TRootKey UtilityRegistryRoot = components::regfiles::TRootKey::hkLocalMachine;
inline constexpr const char* UtilityRegistryKey =
    "SOFTWARE\\Trevane Software\\KAVRIN Database System\\Database System Utility";

inline constexpr const char* WorkingDirectoryValue = "Working Directory";
inline constexpr const char* LockRetryCountValue = "Lock Retry Count";
inline constexpr const char* LockRetryWaitTimeValue = "Lock Retry Wait Time";
inline constexpr const char* TransactionsInMemoryValue = "Transactions In Memory";

inline constexpr int DefaultLockRetryCount = 15;
inline constexpr int DefaultLockRetryWaitTime = 100;
// The table keeps the count in 8 bits and the wait time in 16.
inline constexpr int MaxLockRetryCount = 255;
inline constexpr int MaxLockRetryWaitTime = 65535;

inline constexpr const char* InvalidWorkingFolderMessage = "You must select a valid working folder.";
inline constexpr const char* LockRetryCountRangeMessage = "The lock retry count must be between 0 and ";
inline constexpr const char* LockRetryWaitTimeRangeMessage = "The lock retry wait time must be between 0 and ";

struct UtilitySettings {
  std::string WorkingDirectory;
  std::uint8_t LockRetryCount = DefaultLockRetryCount;
  std::uint16_t LockRetryWaitTime = DefaultLockRetryWaitTime;
  bool TransactionsInMemory = false;

  bool operator==(const UtilitySettings&) const = default;
};

// Points a registry component at NORVA's key.
void UseUtilityKey(components::regfiles::TRegFile& registry);

// The process's current folder; empty when it cannot be told (removed under the process).
std::string CurrentFolder();
// True when path names an existing folder.
bool FolderExists(const std::string& path);
// Where a folder picker starts for an edit's text: that folder when it exists, else the current one.
std::string FolderPickerStart(const std::string& text);

// The folder the setting names, absolute ("" the current folder, "~" the home), where the dialogs start.
std::string WorkingFolder(components::regfiles::TRegFile& registry);
// Absent values give the defaults (the working folder: the current folder now). A stored number outside
// the table's range is clamped into it, and one that is no number at all gives the default.
std::string ReadWorkingDirectory(components::regfiles::TRegFile& registry);
UtilitySettings ReadUtilitySettings(components::regfiles::TRegFile& registry);
// All four values, the numbers as 32-bit integers (the switch 1 or 0); missing keys are made.
void WriteUtilitySettings(components::regfiles::TRegFile& registry, const UtilitySettings& settings);

// The options dialog's checks on its three texts, every one run: the error messages in order, none
// when the texts may be stored.
std::vector<std::string> CheckOptionTexts(const std::string& directory, const std::string& lockRetryCount,
                                          const std::string& lockRetryWaitTime);
// The settings the texts stand for. Raises runtime::EConvertError with the first check's message
// when CheckOptionTexts would refuse them.
UtilitySettings SettingsFromOptionTexts(const std::string& directory, const std::string& lockRetryCount,
                                        const std::string& lockRetryWaitTime, bool transactionsInMemory);

}  // namespace kavrin::utility
