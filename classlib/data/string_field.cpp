/*
 * Converts a field's text between the programs' UTF-8 and the table's one-byte code page held in
 * the record buffer. Setters convert, refuse characters the page lacks, cut the result to Size()
 * bytes and hand SetData a zero-padded buffer. Getters read Size()+1 bytes, stop at the first zero
 * byte and convert back. The integer, float, boolean and date accessors all go through the string
 * form.
 */
#include "classlib/data/string_field.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "classlib/data/exceptions.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::classlib {

// A string field is 20 characters by default.
TStringField::TStringField(TComponent* owner) : TField(owner, TFieldType::ftString, 20) {}

std::string FieldTextToStored(const TField& field, std::string_view utf8, bool transliterate) {
  std::string bad;
  std::optional<std::string> stored = runtime::Utf8ToPageExactly(utf8, transliterate, bad);
  if (stored) return std::move(*stored);
  // A failed conversion means either bytes that are not UTF-8 or a character the page lacks; `bad`
  // holds the offending piece, and the message tells the two cases apart.
  if (!runtime::IsUtf8Character(bad)) {
    static const char kHex[] = "0123456789ABCDEF";
    // Only the first offending byte is shown, as two hexadecimal digits.
    const auto byte = static_cast<unsigned char>(bad.empty() ? 0 : bad[0]);
    DatabaseError("The text for field '" + field.DisplayName() + "' is not UTF-8: byte 0x" + kHex[byte >> 4] +
                  kHex[byte & 15]);
  }
  DatabaseError("Field '" + field.DisplayName() + "' cannot hold the character '" + bad + "': the table's code page (" +
                (transliterate ? "CP437" : "Windows-1252") + ") lacks it");
}

std::string TStringField::ToStored(const std::string& text) const {
  std::string stored = FieldTextToStored(*this, text, transliterate_);
  // Both pages take one byte a character, so a cut in stored bytes never splits one.
  if (stored.size() > static_cast<std::size_t>(Size())) stored.resize(static_cast<std::size_t>(Size()));
  return stored;
}

std::string TStringField::FromStored(const std::string& stored) const {
  return transliterate_ ? runtime::OemToUtf8(stored) : runtime::AnsiToUtf8(stored);
}

std::string TStringField::GetAsString() const {
  // The extra zero byte gives the text an end even when the data fills all Size() bytes. When
  // GetData reports no data, the result is empty.
  std::vector<char> buffer(static_cast<std::size_t>(Size()) + 1, '\0');
  if (!GetData(buffer.data())) return {};
  return FromStored(std::string(buffer.data()));
}

void TStringField::SetAsString(const std::string& text) {
  const std::string stored = ToStored(text);
  // SetData copies the field's whole data size: hand it a buffer that long, zero past the text.
  std::vector<char> buffer(static_cast<std::size_t>(std::max(DataSize(), Size() + 1)), '\0');
  std::copy(stored.begin(), stored.end(), buffer.begin());
  SetData(buffer.data());
}

// Numbers and dates are parsed from the text, so errors from runtime::StrToInt and the other
// parsers reach the caller.
std::int32_t TStringField::GetAsInteger() const { return runtime::StrToInt(GetAsString()); }
void TStringField::SetAsInteger(std::int32_t value) { SetAsString(runtime::IntToStr(value)); }
double TStringField::GetAsFloat() const { return runtime::StrToFloat(GetAsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(runtime::FloatToStr(value)); }

bool TStringField::GetAsBoolean() const {
  const std::string text = GetAsString();
  // Only the first letter counts: "Yes" and "true" give true, while "No", "0" and an empty text
  // give false.
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
runtime::TDateTime TStringField::GetAsDateTime() const { return runtime::StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTime(runtime::TDateTime value) { SetAsString(runtime::DateTimeToStr(value)); }

Variant TStringField::GetValue() const {
  // A null field gives a null Variant, not an empty string.
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

}  // namespace kavrin::classlib
