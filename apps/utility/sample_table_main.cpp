// norva_sample FOLDER [COUNT]: makes NORVA's sample table in FOLDER, replacing one already there.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "apps/utility/sample_table.h"

namespace {

// A whole decimal count from 0 up, or -1.
long CountArgument(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc == 3 ? CountArgument(argv[2]) : kavrin::utility::SampleTableRecords;
  if (argc < 2 || argc > 3 || count < 0) {
    std::fprintf(stderr, "usage: norva_sample FOLDER [COUNT]\n");
    return 2;
  }
  try {
    kavrin::utility::MakeSampleTable(argv[1], kavrin::utility::SampleTableName, static_cast<std::int32_t>(count));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norva_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
