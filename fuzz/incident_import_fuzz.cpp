// Arbitrary bytes as the three files of a given incident table held in memory, imported through the table
// copier into an in-memory incident table of three incidents: the import ends complete (the local table
// holds exactly the records copied) or unchanged (the three incidents as they were), never in a crash, a
// hang or a read past a buffer.
//
// Input: u32 length of the data file, u32 length of the index file, the data file, the index file, and
// the rest as the blob file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/support/copy_table.h"
#include "apps/support/incident_table.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "dataset/kavrintb.h"
#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/memory_files.h"
#include "engine/password_list.h"

namespace {

using namespace kavrin;

void PutMemoryFile(const char* name, const std::uint8_t* data, std::size_t size) {
  auto [code, file] = engine::MemoryFiles().NewMemoryFile(name);
  if (code != engine::ec::Success) return;
  file->SetSize(0);
  file->Write(data, static_cast<std::int32_t>(size));
  file->Release();
}

void Configure(dataset::TKAVRINTable& table, const char* name) {
  table.SetInMemory(true);
  table.SetExclusive(true);
  table.SetTableName(name);
  table.SetLockRetryCount(0);
  table.SetLockWaitTime(1);
}

// Every field's text of every record, in the primary index's order.
std::vector<std::string> Contents(dataset::TKAVRINTable& table) {
  std::vector<std::string> rows;
  table.Open();
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) row += table.Fields(i)->AsString() + '\x1f';
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::size_t datSize = std::min<std::size_t>(engine::LoadU32(data), size - 8);
  const std::size_t idxSize = std::min<std::size_t>(engine::LoadU32(data + 4), size - 8 - datSize);
  const std::uint8_t* dat = data + 8;
  const std::uint8_t* idx = dat + datSize;
  const std::uint8_t* blb = idx + idxSize;
  engine::MemoryFiles().Clear();
  engine::TablePasswords().Clear();
  // A given table encrypted with the program's built-in password opens as it does in PELMAR.
  classlib::Session().AddPassword(support::IncidentTablePassword);

  dataset::TKAVRINTable local;
  Configure(local, "LOCAL.DAT");
  support::DefineIncidentTable(local);
  local.CreateTable();
  local.Open();
  for (std::int32_t n = 1; n <= 3; ++n) {
    local.Append();
    local.FieldByName("IncidentNum")->SetAsInteger(n * 7);
    local.FieldByName("ReportedBy")->SetAsString("Local " + std::to_string(n));
    local.FieldByName("Description")->SetAsString(std::string(static_cast<std::size_t>(n) * 40, 'x'));
    local.Post();
  }
  local.Close();
  const std::vector<std::string> before = Contents(local);

  PutMemoryFile("GIVEN.DAT", dat, datSize);
  PutMemoryFile("GIVEN.IDX", idx, idxSize);
  PutMemoryFile("GIVEN.BLB", blb, size - 8 - datSize - idxSize);
  dataset::TKAVRINTable given;
  Configure(given, "GIVEN.DAT");
  given.SetReadOnly(true);
  try {
    given.Open();
  } catch (const std::exception&) {
    engine::MemoryFiles().Clear();
    return 0;
  }

  support::TCopyTable copy;
  copy.SourceTable = &given;
  copy.DestTable = &local;
  bool failed = false;
  std::int32_t copied = 0;
  bool emptied = false;
  copy.OnImportProgress = [&](classlib::TComponent&, std::uint16_t percent, std::int32_t current, std::int32_t, bool&) {
    if (percent > 100) std::abort();
    if (emptied) copied = current;
    if (current == 3 && !emptied) emptied = true;
  };
  copy.OnImportError = [&](classlib::TComponent&, const std::exception&) { failed = true; };
  try {
    copy.Import();
  } catch (const std::exception&) {
    // Only a rollback that failed raises: the local table would then be neither.
    std::abort();
  }
  given.Close();
  const std::vector<std::string> after = Contents(local);
  if (failed ? after != before : static_cast<std::int32_t>(after.size()) != copied) std::abort();
  engine::MemoryFiles().Clear();
  return 0;
}
