// The structure editor's checks and what it hands the engine: the row checks of both grids, the checks
// of a whole structure before it is saved, the engine's field and index descriptors built from the
// grids, the decision taken when the dialog closes and the answer to the restructure's data-loss
// question. Messages go through the model's TStructureSite, which also makes the offending page, grid
// and row current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/utility/structure_model.h"
#include "engine/data_file.h"
#include "engine/data_file_format.h"
#include "engine/index_format.h"

namespace kavrin::utility {

inline constexpr int MaxBlobBlockSizeText = 65535;
inline constexpr int MinBlobBlockSizeText = 64;
inline constexpr const char* SaveChangesQuestion =
    "This data file structure has been changed, would you like to save the changes ?";

// OnRowExit of the fields grid: true when the row passes. The first failure shows its message in an
// error box and the row stays current. An empty Length becomes "0"; a passing row's name reaches the
// key field lists that name its field.
bool FieldsGridRowExit(TStructureModel& model, int row);
// OnRowExit of the keys grid.
bool KeysGridRowExit(TStructureModel& model, int row);

// The checks of a whole structure, in order: the password, the block size, the table's description,
// at least one field, every row's texts, a primary index, and the primary index's key (at most 16
// fields, a key of at most 254 bytes). The first failure makes its place current, shows its message
// and gives false.
bool ValidateStructure(TStructureModel& model);
// Unless the keys grid is empty: every secondary index names at least one field, then none has more
// than 16 or a key longer than 254 bytes (the record id of a non-unique index included).
bool ValidateSecondaryIndexes(TStructureModel& model);

// The key length the engine gives an index over these fields: each field's data size + 1, and 4 more
// for the record id of a non-unique secondary index.
std::int64_t IndexKeyLength(const TStructureModel& model, const std::vector<std::int16_t>& fieldNumbers, bool secondary,
                            bool unique);

// Everything CreateTable and RestructureTable take, descriptor texts in their stored Windows-1252.
struct TStructureDefinitions {
  bool Encrypted = false;
  std::string Password;
  std::vector<engine::TIndexDescriptor> Indexes;  // [0] the primary index, then the secondary ones
  std::vector<engine::TFieldDescriptor> Fields;   // in row order
  std::uint16_t BlobBlockSize = engine::DefaultBlobBlockSize;
  std::string Description;
};
// From a structure that passed its checks. Field numbers are the row numbers for a new data file and
// the hidden field numbers for a restructure; a Boolean field's "true" and "false" texts are stored as
// "True" and "False". A text Windows-1252 cannot hold raises runtime::EConvertError, and an index of
// more than 16 fields std::runtime_error: nothing is cut short silently.
TStructureDefinitions BuildDefinitions(const TStructureModel& model);

// The close decision once both grids passed ValidateGrid: an unchanged structure closes; closing other
// than through Save asks whether to save (No closes, Cancel stays); then the structure checks.
enum class TCloseDecision { Close, StayOpen, Save };
TCloseDecision DecideClose(TStructureModel& model, bool throughSave);

// The data-loss question of a restructure and its answer: Yes goes on, No stops the restructure, Cancel
// stops it and keeps the editor open (restructureOK false), All goes on and asks no more.
std::string DataLossMessage(engine::TDataLossCause cause);
void RestructureDataLost(TStructureSite& site, engine::TDataLossCause cause, bool& continueRestructure,
                         bool& stopAsking, bool& restructureOK);

}  // namespace kavrin::utility
