// Reverse engineering: an Object Pascal unit with one procedure, CreateTables, that recreates the
// structure of chosen data files through the dataset layer's table component. The text is fixed to the
// character (CR LF, tabs); the unit is built in memory and replaces its target only when whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_file.h"

namespace kavrin::utility {

inline constexpr const char* ReverseEngineerOpenTitle = "Select data file(s) to reverse-engineer";
inline constexpr const char* ReverseEngineerSaveTitle = "Select new source code file";
inline constexpr const char* ReverseEngineerDefaultFile = "NEW.PAS";
inline constexpr const char* GeneratingStatusText = " Generating...";

// The unit's name: the output file's name without its folder ("/" or "\"), cut before its first ".",
// in lower case.
std::string UnitNameOf(std::string_view outputFileName);
// The creation folder as the unit names it: leading tabs and blanks and trailing white space removed,
// then one trailing "/" or "\" unless that is all there is. Its case stays: it names a folder.
std::string CreationFolderText(std::string_view folder);
// What goes between two apostrophes so that the compiler reads text back: apostrophes doubled, control
// characters as #nn between closed and reopened apostrophes.
std::string PascalText(std::string_view text);

// The names of the key fields (positions 1 to 16, up to the first 0) joined by ";"; descriptor texts
// as the unit holds them (UTF-8).
std::string IndexFieldNamesText(const engine::TDataFile& dataFile,
                                const std::array<std::int16_t, engine::MaxKeyFields>& keyFields);
// "[" then ixPrimary for index 0, ixDescending, ixCaseInsensitive and ixUnique as flagged, comma
// separated, then "]".
std::string IndexOptionsText(int indexNumber, const engine::TIndexDescriptor& index);
// The dataset layer's type name that creates this field's type and subtype again; raises for a field
// whose type the dataset layer cannot create.
std::string UnitFieldTypeName(const engine::TFieldDescriptor& field);

struct TReverseEngineerRequest {
  std::vector<std::string> Files;
  bool ReadOnly = false;
  std::string CreationFolder;
  std::string OutputFileName;
  // Asks for a table's password while it opens.
  engine::TPasswordHandler PasswordHandler;
};

// The whole unit for the request's files, in order; nothing is written.
std::string CreateTablesUnitText(const TReverseEngineerRequest& request);
// The unit written to OutputFileName through a temporary file in its folder: a failure on any table or
// in the writing leaves an existing file as it was.
void GenerateCreateTablesUnit(const TReverseEngineerRequest& request);
// The information text after a generation of count files; file is the one chosen name.
std::string ReverseEngineeredMessage(const std::vector<std::string>& files);

}  // namespace kavrin::utility
