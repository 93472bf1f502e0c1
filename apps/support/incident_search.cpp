/*
 * Searches the incident table, case-insensitively, on one field chosen from SearchFields, and
 * provides the date and substring checks the dialogs use. Texts are converted from UTF-8 to the
 * system's ANSI code page and upper-cased there before they are compared.
 */
#include "apps/support/incident_search.h"

#include <stdexcept>

#include "classlib/data/field.h"
#include "dataset/table.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::support {

namespace {

std::string Upper(const std::string& utf8) {
  std::string text = runtime::Utf8ToAnsi(utf8);
  runtime::AnsiUpperBytes(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  return text;
}

}  // namespace

bool IsDateText(const std::string& text) {
  runtime::TDateTime date = 0;
  return runtime::TryStrToDate(text, date);
}

bool ContainsIgnoringCase(const std::string& text, const std::string& value) {
  return Upper(text).find(Upper(value)) != std::string::npos;
}

bool SearchIncidents(dataset::TTable& table, int fieldPosition, const std::string& value, bool fromFirst) {
  // The position indexes SearchFields; anything outside 0..8 throws before the table is touched.
  if (fieldPosition < 0 || fieldPosition >= static_cast<int>(SearchFields.size())) {
    throw std::out_of_range("search field position");
  }
  const std::string wanted = Upper(value);
  table.DisableControls();
  // The guard re-enables the controls on every exit, including a throw from FieldByName or from
  // the navigation.
  struct TEnable {
    dataset::TTable& table;
    ~TEnable() { table.EnableControls(); }
  } enable{table};
  classlib::TField* field = table.FieldByName(SearchFields[static_cast<std::size_t>(fieldPosition)].FieldName);
  if (fromFirst) {
    table.First();
  } else {
    // A repeated search starts past the current record, so the match just found is not found
    // again.
    table.Next();
  }
  // When nothing matches, the loop leaves the table at Eof, which sits on the last record.
  for (; !table.Eof(); table.Next()) {
    if (Upper(field->AsString()).find(wanted) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kavrin::support
