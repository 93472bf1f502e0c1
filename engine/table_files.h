// The files of one table share a stem, the table's name without extension: the data file ".DAT", the
// index file ".IDX", the blob file ".BLB", and the backups a restructure leaves of them, ".DBK", ".IBK"
// and ".BBK". A memory table's memory files are named the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin::engine {

enum class TTableFile : std::uint8_t { Data, Index, Blob, DataBackup, IndexBackup, BlobBackup };

// The stem of a table named in any spelling: surrounding blanks go, then the extension, which only a
// "." in the last path component begins. The stem of any of the table's file names is the stem again.
std::string TableStem(std::string_view name);
// The file of a table named in any spelling, with or without an extension of any case; the extension
// it gets is always upper case.
std::string TableFileName(std::string_view name, TTableFile file);
// The file of a stem taken as it is, whatever dots it holds.
std::string StemFileName(std::string_view stem, TTableFile file);

// The directory part of a file name with its "/", or "" for a name without one.
std::string DirectoryOf(std::string_view fileName);

// A table's files are memory files for a memory table, files on disk otherwise.
bool TableFileExists(bool inMemory, const std::string& name);
// Refused when the file is missing, or its new name taken; a memory file also while it is in use.
bool MoveTableFile(bool inMemory, const std::string& from, const std::string& to);
// A missing file is no error; one that cannot be deleted raises CannotDelete.
void DeleteTableFile(bool inMemory, const std::string& name);

// Puts the old table back on disk where a restructure's switch of files was cut short. The data files
// alone tell the states apart:
//   ".DAT" there, ".DBK" not:   the old files were going to their backups; those that went come back.
//   ".DBK" there, ".DAT" not:   every old file is a backup; what holds the table's names is new.
// Any other state is left as it is. Raises when a file cannot be moved or deleted.
void UndoInterruptedSwitch(std::string_view tableName);

}  // namespace kavrin::engine
