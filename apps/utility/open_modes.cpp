/*
 * Maps open modes to history tags and back, and trims and splits file names for the browse window,
 * all as pure string and number functions.
 */
#include "apps/utility/open_modes.h"

namespace kavrin::utility {

// Exclusive counts 2 and read-only counts 1, so exclusive read-only gives 3.
std::int32_t HistoryTag(TOpenMode mode) { return (mode.Exclusive ? 2 : 0) + (mode.ReadOnly ? 1 : 0); }

TOpenMode OpenModeOfTag(std::int32_t tag) {
  // An out-of-range tag gives the default mode; tag 3, for example, is exclusive (3 >= 2) and
  // read-only (3 is odd).
  if (tag < 0 || tag > 3) return {};
  return TOpenMode{tag >= 2, tag % 2 == 1};
}

std::string BrowseCaption(const std::string& fileName) {
  const std::size_t first = fileName.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // The trailing set is wider than the leading one: "\tcust.db\r\n" gives "cust.db", while a
  // string of only blanks or controls gives empty.
  const std::size_t last = fileName.find_last_not_of(" \t\r\n\f");
  if (last == std::string::npos || last < first) return {};
  return fileName.substr(first, last - first + 1);
}

TTablePath SplitTablePath(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  if (slash == std::string::npos) return {"", fileName};
  return {fileName.substr(0, slash + 1), fileName.substr(slash + 1)};
}

}  // namespace kavrin::utility
