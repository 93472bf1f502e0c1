/*
 * Turns a folder setting into an absolute path: "~" or "~/" swaps in $HOME, a relative path is
 * joined to the current folder, and the result is normalised with trailing slashes removed.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kavrin::platform {

namespace fs = std::filesystem;

std::string AbsoluteFolder(const std::string& folder) {
  fs::path path(folder);
  const char* home = std::getenv("HOME");
  if (home && *home && (folder == "~" || folder.rfind("~/", 0) == 0)) {
    path = fs::path(home) / folder.substr(folder.size() > 1 ? 2 : 1);
  }
  std::error_code ec;
  if (path.is_relative()) {
    const fs::path current = fs::current_path(ec);
    // If the current folder cannot be read, the path stays relative.
    if (!ec) path = current / path;
  }
  std::string out = path.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace kavrin::platform
