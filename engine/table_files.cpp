/*
 * Builds each table file's name from the table's stem plus an upper-case extension chosen by file
 * kind. It sends existence checks, renames and deletes either to the memory-file store or to the
 * disk, according to the inMemory flag. UndoInterruptedSwitch uses these helpers to bring backups
 * back under the table's names, and it always works on disk.
 */
#include "engine/table_files.h"

#include "engine/engine_error.h"
#include "engine/memory_files.h"
#include "engine/primitives.h"
#include "platform/win_file.h"

namespace kavrin::engine {
namespace {

std::string_view Extension(TTableFile file) {
  switch (file) {
    case TTableFile::Data: return ".DAT";
    case TTableFile::Index: return ".IDX";
    case TTableFile::Blob: return ".BLB";
    case TTableFile::DataBackup: return ".DBK";
    case TTableFile::IndexBackup: return ".IBK";
    case TTableFile::BlobBackup: return ".BBK";
  }
  // Reached only for a value outside the enumerators, so the file name is then the stem with no
  // extension.
  return {};
}

}  // namespace

std::string TableStem(std::string_view name) { return StripExtension(TrimBlanks(name)); }

std::string TableFileName(std::string_view name, TTableFile file) { return StemFileName(TableStem(name), file); }

std::string StemFileName(std::string_view stem, TTableFile file) {
  std::string name(stem);
  name += Extension(file);
  return name;
}

std::string DirectoryOf(std::string_view fileName) {
  // The last "/" is kept in the result, so "a/b/T.DAT" gives "a/b/".
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(fileName.substr(0, slash + 1));
}

bool TableFileExists(bool inMemory, const std::string& name) {
  return inMemory ? MemoryFiles().MemoryFileExists(name) : platform::FileExists(name);
}

bool MoveTableFile(bool inMemory, const std::string& from, const std::string& to) {
  return inMemory ? MemoryFiles().RenameMemoryFile(from, to) : platform::MoveFileA(from, to);
}

void DeleteTableFile(bool inMemory, const std::string& name) {
  // Because existence is checked first, a false from the delete below means a file that was there
  // could not be removed.
  if (!TableFileExists(inMemory, name)) return;
  const bool deleted = inMemory ? MemoryFiles().DeleteMemoryFile(name) : platform::DeleteFileA(name);
  if (!deleted) RaiseEngineError(ec::CannotDelete, name);
}

void UndoInterruptedSwitch(std::string_view tableName) {
  const std::string stem = TableStem(tableName);
  // This checks the disk only, whatever the table's memory setting.
  auto exists = [&](TTableFile file) { return platform::FileExists(StemFileName(stem, file)); };
  auto move = [&](TTableFile from, TTableFile to) {
    const std::string source = StemFileName(stem, from);
    if (!platform::MoveFileA(source, StemFileName(stem, to))) RaiseEngineError(ec::UnknownError, source);
  };
  using enum TTableFile;
  // The index and blob under the table's names are deleted before their backups take those names.
  // The data backup moves last, so if this is cut short again, ".DBK" without ".DAT" still holds
  // and a rerun takes this same branch.
  if (exists(DataBackup) && !exists(Data)) {
    DeleteTableFile(false, StemFileName(stem, Index));
    if (exists(IndexBackup)) move(IndexBackup, Index);
    DeleteTableFile(false, StemFileName(stem, Blob));
    if (exists(BlobBackup)) move(BlobBackup, Blob);
    move(DataBackup, Data);
  } else if (exists(Data) && !exists(DataBackup)) {
    // A backup comes back only where its original name is free; a backup beside an existing file
    // stays as it is.
    if (exists(IndexBackup) && !exists(Index)) move(IndexBackup, Index);
    if (exists(BlobBackup) && !exists(Blob)) move(BlobBackup, Blob);
  }
}

}  // namespace kavrin::engine
