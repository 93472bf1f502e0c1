/*
 * Checks and normalises a field's four detail texts against its type display name.
 * CheckFieldDetailsText first requires the text to convert from UTF-8 to definition text. For a
 * value text, it then looks the type up in kValueRules and tries the default keywords before the
 * type's Accepts test. A type with no rule lets any convertible value pass. CheckFieldDetails
 * applies that check to the four texts in a fixed order and reports the first failure, while
 * NormalizedValueText rewrites only Boolean texts and returns every other text unchanged.
 */
#include "apps/utility/field_details.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/primitives.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::utility {
namespace {

using engine::UpperCaseAscii;

// How a type's value texts read, and the words its messages name it by.
struct TValueRule {
  // Matched exactly, letter case included, against the type display name.
  const char* TypeName;
  const char* Words;  // after "is not ", before " Value."
  bool (*Accepts)(std::string_view text);
  // Consulted only for default values and compared with the text in upper case, so "now" matches
  // "NOW".
  std::initializer_list<const char*> DefaultKeywords;
};

// Accepts "true" or "false" in any ASCII letter case, and nothing else.
bool IsBooleanText(std::string_view text) {
  const std::string upper = UpperCaseAscii(text);
  return upper == "TRUE" || upper == "FALSE";
}

// A TimeStamp text may be a date, a date with a time, or a time alone.
bool IsTimeStampText(std::string_view text) {
  return engine::IsValidDateText(text) || engine::IsValidDateTimeText(text) || engine::IsValidTimeText(text);
}

// "a a SmallInt" is the message as users of the utility have always seen it. AutoInc is read as the
// engine reads it, an Integer, so a text the save would refuse is refused here.
const std::array<TValueRule, 11> kValueRules{{
    {"Word", "a Word", engine::IsValidWordText, {}},
    {"SmallInt", "a a SmallInt", engine::IsValidSmallIntText, {}},
    {"Integer", "an Integer", engine::IsValidIntegerText, {}},
    {"AutoInc", "an Integer", engine::IsValidIntegerText, {}},
    {"Float", "a Float", engine::IsValidFloatText, {}},
    {"Currency", "a Currency", engine::IsValidFloatText, {}},
    {"BCD", "a BCD", engine::IsValidCurrencyText, {}},
    {"TimeStamp", "a TimeStamp", IsTimeStampText, {"NOW", "DATE", "TIME"}},
    {"Time", "a Time", engine::IsValidTimeText, {"TIME"}},
    {"Date", "a Date", engine::IsValidDateText, {"DATE"}},
    {"Boolean", "a Boolean", IsBooleanText, {}},
}};

// A name missing from the table gives nullptr, and then any value text passes the type check.
const TValueRule* RuleOf(std::string_view typeDisplayName) {
  const auto rule = std::find_if(kValueRules.begin(), kValueRules.end(),
                                 [&](const TValueRule& r) { return typeDisplayName == r.TypeName; });
  return rule == kValueRules.end() ? nullptr : &*rule;
}

// Names the text in the conversion's message. The trailing return is reached only for a value
// outside the enumerators.
const char* WhatOf(TFieldDetailsText which) {
  switch (which) {
    case TFieldDetailsText::Description: return "Description";
    case TFieldDetailsText::Default: return "Default value";
    case TFieldDetailsText::Minimum: return "Minimum value";
    case TFieldDetailsText::Maximum: return "Maximum value";
  }
  return "";
}

// Never called for Description: CheckFieldDetailsText returns before building a value message.
const char* ValueWordOf(TFieldDetailsText which) {
  switch (which) {
    case TFieldDetailsText::Minimum: return "minimum";
    case TFieldDetailsText::Maximum: return "maximum";
    default: return "default";
  }
}

}  // namespace

std::optional<std::string> CheckFieldDetailsText(std::string_view typeDisplayName, TFieldDetailsText which,
                                                 std::string_view text) {
  // An empty text passes before any conversion or type check, so an empty minimum or maximum is
  // always allowed.
  if (text.empty()) return std::nullopt;
  try {
    // Runs for all four texts, Description included. The converted text is discarded; only a
    // conversion error counts, and its message is returned as it stands.
    runtime::Utf8ToDescriptorText(text, WhatOf(which));
  } catch (const runtime::EConvertError& error) {
    return std::string(error.what());
  }
  if (which == TFieldDetailsText::Description) return std::nullopt;
  const TValueRule* rule = RuleOf(typeDisplayName);
  if (!rule) return std::nullopt;
  // Example: for type "Date", a Default of "date" upper-cases to "DATE", matches the keyword and
  // passes unparsed. The same text as a Minimum goes to IsValidDateText.
  if (which == TFieldDetailsText::Default) {
    const std::string upper = UpperCaseAscii(text);
    for (const char* keyword : rule->DefaultKeywords) {
      if (upper == keyword) return std::nullopt;
    }
  }
  if (rule->Accepts(text)) return std::nullopt;
  // Example: a Minimum that Word's Accepts refuses reads "The minimum value specified is not a
  // Word Value.".
  return std::string("The ") + ValueWordOf(which) + " value specified is not " + rule->Words + " Value.";
}

std::optional<TFieldDetailsError> CheckFieldDetails(std::string_view typeDisplayName, const TFieldDetailsTexts& texts) {
  // The array fixes the order, so with a bad description and a bad default, only the description
  // is reported.
  const std::pair<TFieldDetailsText, const std::string*> order[] = {
      {TFieldDetailsText::Description, &texts.Description},
      {TFieldDetailsText::Default, &texts.Default},
      {TFieldDetailsText::Minimum, &texts.Minimum},
      {TFieldDetailsText::Maximum, &texts.Maximum},
  };
  for (const auto& [which, text] : order) {
    if (std::optional<std::string> message = CheckFieldDetailsText(typeDisplayName, which, *text)) {
      return TFieldDetailsError{which, std::move(*message)};
    }
  }
  return std::nullopt;
}

std::string NormalizedValueText(std::string_view typeDisplayName, std::string_view text) {
  // Only a Boolean text that IsBooleanText accepts is rewritten, in engine::BoolToText's spelling.
  if (typeDisplayName == "Boolean" && IsBooleanText(text)) {
    return engine::BoolToText(UpperCaseAscii(text) == "TRUE");
  }
  return std::string(text);
}

TFieldDetailsTexts NormalizedFieldDetails(std::string_view typeDisplayName, TFieldDetailsTexts texts) {
  // Description is left out; only the three value texts are normalized.
  for (std::string* text : {&texts.Default, &texts.Minimum, &texts.Maximum}) {
    *text = NormalizedValueText(typeDisplayName, *text);
  }
  return texts;
}

bool FieldTakesValueTexts(std::string_view typeDisplayName) {
  // Matched exactly, so any type name not listed, an unknown one included, takes value texts.
  static constexpr std::array<std::string_view, 7> kWithout{"Blob",   "Graphic",     "Memo", "FmtMemo",
                                                            "Binary", "TypedBinary", "Bytes"};
  return std::find(kWithout.begin(), kWithout.end(), typeDisplayName) == kWithout.end();
}

}  // namespace kavrin::utility
