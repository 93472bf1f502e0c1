/*
 * Keeps the utility's settings in a registry component and turns the options dialog's texts into
 * settings. Reading tolerates stored values of any kind: StoredNumber reduces a Variant to a
 * 64-bit number or nothing. ReadClamped then pulls that number into 0..max, or falls back to the
 * default when there is no number. The dialog's number texts go through CheckNumber, which yields
 * a value and a refusal message. CheckOptionTexts gathers those messages, and
 * SettingsFromOptionTexts runs the same checks again before it converts. Every read and write uses
 * whatever key the component points at, which UseUtilityKey sets.
 */
#include "apps/utility/utility_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "classlib/data/variant.h"
#include "platform/folders.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

using classlib::TVarType;
using classlib::Variant;
using components::regfiles::TRegFile;

namespace {

// A stored value as a number: nothing for a kind or text that holds none.
std::optional<std::int64_t> StoredNumber(const Variant& value) {
  // Integer kinds pass through, text is parsed, and floating kinds are rounded to the nearest
  // whole number; any other kind gives nothing.
  switch (value.VarType()) {
    case TVarType::varSmallint:
    case TVarType::varInteger: return value.AsInteger();
    // True becomes -1, not 1, so it still counts as non-zero for TransactionsInMemory; a count
    // read through ReadClamped clamps it to 0.
    case TVarType::varBoolean: return value.AsBoolean() ? -1 : 0;
    case TVarType::varString: {
      std::int64_t number = 0;
      if (runtime::TryStrToInt64(value.AsString(), number)) return number;
      return std::nullopt;
    }
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varDate: {
      const double number = value.AsFloat();
      // NaN has no nearest integer, and clamping first keeps the cast defined for infinities and
      // huge values: 1e300 becomes 4e9, and ReadClamped then turns that into 255 for the count.
      if (std::isnan(number)) return std::nullopt;
      // Anything beyond the int32 range is clamped away later anyway.
      return static_cast<std::int64_t>(std::clamp(std::nearbyint(number), -4e9, 4e9));
    }
    default: return std::nullopt;
  }
}

// A wrapped value would give the table a count or wait nobody asked for; the nearest bound is meant.
int ReadClamped(TRegFile& registry, const char* name, int fallback, int max) {
  // The fallback is also the read's default, so an absent value comes back as the default itself.
  // A stored "300" for the count gives 255, "-5" gives 0, and "abc" gives 15.
  const std::optional<std::int64_t> number = StoredNumber(registry.ReadValue(name, Variant(std::int32_t{fallback})));
  if (!number) return fallback;
  return static_cast<int>(std::clamp<std::int64_t>(*number, 0, max));
}

bool AllDigits(const std::string& text) {
  // Empty text counts as not all digits, so CheckNumber sends it down the conversion path.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number edit's text: its value, or the message that refuses it.
struct EditNumber {
  std::int64_t Value = 0;
  std::string Error;
};

EditNumber CheckNumber(const std::string& text, std::int64_t max, const char* rangeMessage) {
  EditNumber result;
  if (AllDigits(text)) {
    // Digits alone are a number however many there are; past the range it is simply too big, never
    // wrapped into it.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    const std::string significant = text.substr(first);
    // More than 18 significant digits could overflow stoll, so such text is set to max + 1 and
    // gets the range message. Thus "000300" becomes 300, which exceeds 255 and is refused with
    // "...between 0 and 255."
    result.Value = significant.size() > 18 ? max + 1 : (significant.empty() ? 0 : std::stoll(significant));
  } else {
    std::int32_t value = 0;
    if (!runtime::TryStrToInt(text, value)) {
      try {
        // StrToInt is called only for the EConvertError message it raises on the same text. Value
        // stays 0 and no range check follows.
        runtime::StrToInt(text);
      } catch (const runtime::EConvertError& error) {
        result.Error = error.what();
      }
      return result;
    }
    result.Value = value;
  }
  // This is where text such as "-1", accepted by TryStrToInt, is refused.
  if (result.Value < 0 || result.Value > max) result.Error = rangeMessage + runtime::IntToStr(max) + ".";
  return result;
}

EditNumber CheckLockRetryCount(const std::string& text) {
  return CheckNumber(text, MaxLockRetryCount, LockRetryCountRangeMessage);
}

EditNumber CheckLockRetryWaitTime(const std::string& text) {
  return CheckNumber(text, MaxLockRetryWaitTime, LockRetryWaitTimeRangeMessage);
}

}  // namespace

void UseUtilityKey(TRegFile& registry) {
  registry.SetRootKey(UtilityRegistryRoot);
  registry.SetKey(UtilityRegistryKey);
}

std::string CurrentFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : folder.string();
}

bool FolderExists(const std::string& path) {
  // An empty path is refused before the filesystem is asked, and an error from is_directory gives
  // false instead of throwing.
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string FolderPickerStart(const std::string& text) { return FolderExists(text) ? text : CurrentFolder(); }

std::string ReadWorkingDirectory(TRegFile& registry) {
  const std::string current = CurrentFolder();
  // The current folder is passed as the default, so an absent value yields it.
  const Variant value = registry.ReadValue(WorkingDirectoryValue, Variant(current));
  // A value of a type the component cannot read comes back empty rather than as the default.
  if (!value.HasValue()) return current;
  return value.AsString();
}

std::string WorkingFolder(TRegFile& registry) { return platform::AbsoluteFolder(ReadWorkingDirectory(registry)); }

UtilitySettings ReadUtilitySettings(TRegFile& registry) {
  UtilitySettings settings;
  settings.WorkingDirectory = ReadWorkingDirectory(registry);
  // The cast cannot wrap, because ReadClamped has already limited the value to the field's
  // maximum.
  settings.LockRetryCount =
      static_cast<std::uint8_t>(ReadClamped(registry, LockRetryCountValue, DefaultLockRetryCount, MaxLockRetryCount));
  settings.LockRetryWaitTime = static_cast<std::uint16_t>(
      ReadClamped(registry, LockRetryWaitTimeValue, DefaultLockRetryWaitTime, MaxLockRetryWaitTime));
  const std::optional<std::int64_t> inMemory =
      StoredNumber(registry.ReadValue(TransactionsInMemoryValue, Variant(std::int32_t{0})));
  // An absent value gives the default 0, so the switch is off; a non-numeric value also leaves it
  // off.
  settings.TransactionsInMemory = inMemory && *inMemory != 0;
  return settings;
}

void WriteUtilitySettings(TRegFile& registry, const UtilitySettings& settings) {
  registry.WriteValue(WorkingDirectoryValue, Variant(settings.WorkingDirectory));
  registry.WriteValue(LockRetryCountValue, Variant(std::int32_t{settings.LockRetryCount}));
  registry.WriteValue(LockRetryWaitTimeValue, Variant(std::int32_t{settings.LockRetryWaitTime}));
  registry.WriteValue(TransactionsInMemoryValue, Variant(std::int32_t{settings.TransactionsInMemory ? 1 : 0}));
}

std::vector<std::string> CheckOptionTexts(const std::string& directory, const std::string& lockRetryCount,
                                          const std::string& lockRetryWaitTime) {
  std::vector<std::string> errors;
  // Each of the three checks runs even after an earlier one fails, so the messages come in order:
  // folder, count, wait time.
  if (!FolderExists(directory)) errors.emplace_back(InvalidWorkingFolderMessage);
  if (EditNumber count = CheckLockRetryCount(lockRetryCount); !count.Error.empty()) errors.push_back(count.Error);
  if (EditNumber wait = CheckLockRetryWaitTime(lockRetryWaitTime); !wait.Error.empty()) errors.push_back(wait.Error);
  return errors;
}

UtilitySettings SettingsFromOptionTexts(const std::string& directory, const std::string& lockRetryCount,
                                        const std::string& lockRetryWaitTime, bool transactionsInMemory) {
  const std::vector<std::string> errors = CheckOptionTexts(directory, lockRetryCount, lockRetryWaitTime);
  // Only the first message is raised; the others are dropped.
  if (!errors.empty()) throw runtime::EConvertError(errors.front());
  UtilitySettings settings;
  settings.WorkingDirectory = directory;
  // Reaching here means the text passed the range check, so its parsed value fits the narrow
  // field.
  settings.LockRetryCount = static_cast<std::uint8_t>(CheckLockRetryCount(lockRetryCount).Value);
  settings.LockRetryWaitTime = static_cast<std::uint16_t>(CheckLockRetryWaitTime(lockRetryWaitTime).Value);
  settings.TransactionsInMemory = transactionsInMemory;
  return settings;
}

}  // namespace kavrin::utility
