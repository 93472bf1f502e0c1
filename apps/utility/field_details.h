// The four texts of one field that the structure grids keep beyond their visible columns (description,
// default, minimum and maximum), and the checks they must pass before the details dialog or the
// structure editor lets them into a field: each must fit Windows-1252, the code page of table
// definitions, and the value texts must read as a value of the field's type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin::utility {

enum class TFieldDetailsText { Description, Default, Minimum, Maximum };

// As the user sees them: UTF-8.
struct TFieldDetailsTexts {
  std::string Description;
  std::string Default;
  std::string Minimum;
  std::string Maximum;
  bool operator==(const TFieldDetailsTexts&) const = default;
};

// The first text that failed, and the message of its error box.
struct TFieldDetailsError {
  TFieldDetailsText Text = TFieldDetailsText::Default;
  std::string Message;
  bool operator==(const TFieldDetailsError&) const = default;
};

// At most this many characters in each of the four texts, as the table definition holds them.
inline constexpr int FieldDetailsTextLength = 50;

// The check of one text for a field of the given type display name ("String", "Word", ...): its
// message, nothing when the text passes. An empty text always passes. Default values may also be the
// keywords of their type ("NOW", "DATE", "TIME" in any letter case); minimums and maximums may not.
std::optional<std::string> CheckFieldDetailsText(std::string_view typeDisplayName, TFieldDetailsText which,
                                                 std::string_view text);

// The description, then the default, the minimum and the maximum: the first that fails.
std::optional<TFieldDetailsError> CheckFieldDetails(std::string_view typeDisplayName, const TFieldDetailsTexts& texts);

// The text a field keeps of a value text that passed: a Boolean's "true" or "FALSE" becomes "True" or
// "False", the only texts the engine reads as what they say; every other text as it is.
std::string NormalizedValueText(std::string_view typeDisplayName, std::string_view text);
TFieldDetailsTexts NormalizedFieldDetails(std::string_view typeDisplayName, TFieldDetailsTexts texts);

// Whether a field of the type has a default, minimum and maximum the user may edit: not the blob
// types nor Bytes.
bool FieldTakesValueTexts(std::string_view typeDisplayName);

}  // namespace kavrin::utility
