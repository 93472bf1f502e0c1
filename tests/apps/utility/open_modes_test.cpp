// History tags, browse captions and the table's folder and name from a path.
#include "apps/utility/open_modes.h"

#include <gtest/gtest.h>

namespace kavrin::utility {
namespace {

TEST(OpenModes, TagsRoundTrip) {
  const std::pair<std::int32_t, TOpenMode> tags[] = {
      {0, {false, false}}, {1, {false, true}}, {2, {true, false}}, {3, {true, true}}};
  for (const auto& [tag, mode] : tags) {
    EXPECT_EQ(HistoryTag(mode), tag);
    EXPECT_EQ(OpenModeOfTag(tag), mode) << tag;
  }
  // A hand-edited history entry opens in the mode that keeps nobody out.
  for (std::int32_t odd : {-1, 4, 1000}) EXPECT_EQ(OpenModeOfTag(odd), (TOpenMode{false, false})) << odd;
}

TEST(OpenModes, CaptionLosesOuterBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/A.DAT", "/data/A.DAT"},
      {" \t/data/A.DAT \t\r\n\f", "/data/A.DAT"},
      {"/data/my table.DAT", "/data/my table.DAT"},
      {"\r\n/x.DAT", "\r\n/x.DAT"},  // only blanks and tabs go at the front
      {"  \r", ""},
      {"", ""},
  };
  for (const auto& [name, caption] : cases) EXPECT_EQ(BrowseCaption(name), caption) << name;
}

TEST(OpenModes, PathSplitsAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    const char* table;
  };
  const Case cases[] = {
      {"/data/PEOPLE.DAT", "/data/", "PEOPLE.DAT"}, {"PEOPLE.DAT", "", "PEOPLE.DAT"},
      {"/PEOPLE.DAT", "/", "PEOPLE.DAT"},           {"rel/dir/x.dat", "rel/dir/", "x.dat"},
      {"c:\\data\\X.DAT", "c:\\data\\", "X.DAT"},
  };
  for (const Case& c : cases) {
    const TTablePath path = SplitTablePath(c.path);
    EXPECT_EQ(path.DatabaseName, c.folder) << c.path;
    EXPECT_EQ(path.TableName, c.table) << c.path;
  }
}

}  // namespace
}  // namespace kavrin::utility
