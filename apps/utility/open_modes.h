// How NORVA names the ways it opens a data file: the history entries' tags, the browse window's caption
// and the table's folder and name taken from the file's path.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin::utility {

struct TOpenMode {
  bool Exclusive = false;
  bool ReadOnly = false;
  bool operator==(const TOpenMode&) const = default;
};

// 0 shared read-write, 1 shared read-only, 2 exclusive read-write, 3 exclusive read-only.
std::int32_t HistoryTag(TOpenMode mode);
// Any other tag (a hand-edited history) opens shared and read-write, the safest mode.
TOpenMode OpenModeOfTag(std::int32_t tag);

// The file name without leading blanks and tabs and without trailing blanks, tabs, CR, LF and FF.
std::string BrowseCaption(const std::string& fileName);

// The table component's DatabaseName (the folder with its trailing separator; empty for a bare name)
// and TableName (the last component).
struct TTablePath {
  std::string DatabaseName;
  std::string TableName;
};
TTablePath SplitTablePath(const std::string& fileName);

}  // namespace kavrin::utility
