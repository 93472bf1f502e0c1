// A table on disk as the maintenance tests compare it: its three files as bytes, and its live records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/data_file.h"
#include "tests/helpers/file_contents.h"

namespace kavrin::utility::testing {

// Each of a table's three files by extension, as bytes ("<missing>" for one that is not there).
using TTableFiles = std::map<std::string, std::string>;

// The files of the table named name (no extension) in folder.
inline TTableFiles TableFiles(const std::filesystem::path& folder, const std::string& name) {
  TTableFiles files;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    const std::filesystem::path path = folder / (name + extension);
    files[extension] = std::filesystem::exists(path) ? kavrin::testing::ReadWholeFile(path.string()) : "<missing>";
  }
  return files;
}

// The live records of the table at path, counted through its primary index.
inline std::int32_t LiveRecords(const std::string& path) {
  engine::TDataFile table;
  table.SetFileName(path);
  table.SetReadOnly(true);
  table.Open();
  const std::int32_t count = table.RecordCount();
  table.Close();
  return count;
}

}  // namespace kavrin::utility::testing
