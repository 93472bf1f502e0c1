// Whether every index of an open table equals a scan of its record slots. Header-only and engine-only,
// so the benches use the same check as the tests without linking any test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/index_format.h"

namespace kavrin::testing {

inline std::uint64_t RecordHash(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h | 1;  // never 0, which marks an id no record has
}

// Every index walked from its first key to its last holds each live record of a scan of the record
// slots once, with the record's bytes, in strictly rising order of the key the engine builds from the
// record: the index equals the scan sorted by that key. The problems found, none when all is well.
inline std::vector<std::string> IndexesAgainstScan(engine::TDataFile& file, std::int32_t& live) {
  namespace en = kavrin::engine;
  std::vector<std::string> problems;
  const std::size_t size = static_cast<std::size_t>(file.RecordSize());
  std::vector<std::uint64_t> byId;
  live = 0;
  for (std::int32_t n = 1; n <= file.PhysicalRecordCount(); ++n) {
    const en::TRecord* record = file.FetchRecord(n);
    if (record->Deleted()) continue;
    const std::int32_t id = en::TDataFile::GetUniqueID(record->Buffer());
    if (id < 1) {
      problems.push_back("slot " + std::to_string(n) + " holds id " + std::to_string(id));
      continue;
    }
    if (static_cast<std::size_t>(id) >= byId.size()) byId.resize(static_cast<std::size_t>(id) + 1, 0);
    byId[static_cast<std::size_t>(id)] = RecordHash(record->Buffer(), size);
    ++live;
  }
  std::vector<std::uint8_t> image(size);
  for (std::uint8_t index = 0; index <= file.IndexCount(); ++index) {
    const en::TIndexDescriptor d = file.GetIndexDef(index);
    const std::string name = index == 0 ? "the primary index" : d.Name;
    std::vector<bool> seen(byId.size(), false);
    std::vector<std::uint8_t> key(d.KeyLength), previous(d.KeyLength);
    std::int32_t walked = 0;
    file.SelectIndex(index);
    file.GotoBOF();
    while (file.Next(image.data()) == en::ec::Success && problems.size() < 10) {
      const std::int32_t id = en::TDataFile::GetUniqueID(image.data());
      const auto at = static_cast<std::size_t>(id);
      if (id < 1 || at >= byId.size() || byId[at] == 0 || seen[at] || byId[at] != RecordHash(image.data(), size)) {
        problems.push_back(name + ": key " + std::to_string(walked + 1) + " leads to id " + std::to_string(id) +
                           ", which the scan does not hold once with these bytes");
      } else {
        seen[at] = true;
      }
      file.BuildKey(index, image.data(), image.data(), key.data());
      if (walked > 0 && en::CompareIndexKeys(previous.data(), key.data(), d.Descending, key.size()) >= 0) {
        problems.push_back(name + ": key " + std::to_string(walked + 1) + " is not above the one before it");
      }
      previous.swap(key);
      ++walked;
    }
    if (walked != live) {
      problems.push_back(name + " holds " + std::to_string(walked) + " keys for " + std::to_string(live) + " records");
    }
  }
  return problems;
}

}  // namespace kavrin::testing
