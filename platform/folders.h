// A folder named in a setting, as a path the programs keep: the current folder for an empty name, "~"
// for the user's home, a relative name below the current folder.
#pragma once

#include <string>

namespace kavrin::platform {

// The absolute, lexically normal folder, without a trailing "/" (but "/" itself). "~" and "~/..." start
// at $HOME; without a home they stay relative names. Computed now: callers keep the answer.
std::string AbsoluteFolder(const std::string& folder);

}  // namespace kavrin::platform
