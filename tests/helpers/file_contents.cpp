/*
 * Writes and reads whole files through standard streams and moves a file's times back, each
 * throwing std::runtime_error on failure.
 */
#include "tests/helpers/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kavrin::testing {

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush reports a failed open as well as a failed write, since writing to a stream that
  // never opened leaves it failed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetTimesBackADay(const std::string& path) {
  constexpr std::time_t kDay = 86400;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
  // Only whole seconds are kept: a time of 1000.7 s becomes 1000 - 86400 s, so a write made now is
  // always later.
  const std::array<timespec, 2> times{timespec{info.st_atim.tv_sec - kDay, 0}, timespec{info.st_mtim.tv_sec - kDay, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times.data(), 0) != 0) throw std::runtime_error("cannot set times of " + path);
}

}  // namespace kavrin::testing
