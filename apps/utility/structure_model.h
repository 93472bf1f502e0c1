// The structure editor's model: the rows and cells of its fields grid and keys grid, what each key,
// double-click, drop and deletion does to them, the new-row defaults and empty-row rules, the totals,
// the controls of the Structure page and the loading of an existing table's structure. The dialog's
// two grids show this model; the questions it asks and the place it wants made current go through a
// TStructureSite.
//
// Rows and columns are grid coordinates throughout: row 0 is the title row, data rows count from 1,
// and column 0 of the fields grid is its "#" column.
//
// The cells live in two TStructureTable objects, one per grid. A form passes tables that read and write
// its grids' own cells, so that the rows the grid inserts, appends and removes itself (Insert, Down on
// the last row, Ctrl+Delete, an empty last row dropped) are the model's rows at once; or it lets the
// model keep them in memory and copies them to its grids after each change and back (SetFieldRowCount,
// SetFieldCell) after the grid changed them. Every fact of a row is a cell text: the fields grid's
// hidden column 10 carries the field number, and the keys grid has a hidden column 5 that carries the
// row's key field list, so both travel with their rows whatever moves them.
//
// The model's own changes start an untouched first row themselves: a form need not call the grid's
// StartFirstRow before them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/utility/field_details.h"
#include "apps/utility/field_lists.h"
#include "apps/utility/structure_pages.h"

namespace kavrin::engine {
class TDataFile;
}

namespace kavrin::utility {

// --- The grids' columns -----------------------------------------------------------------------------
// Titles, widths in "0" characters (0: the designer's width), alignment and check marks of the fields
// grid; the columns by number are TFieldsColumn (fcRow .. fcFieldNumber).
inline constexpr std::array<TStructureColumn, FieldsGridColumnCount> StructureFieldsColumns{{
    {"#", 5, TCellAlignment::Right, false},
    {"Name", 35, TCellAlignment::Left, false},
    {"Type", 12, TCellAlignment::Left, false},
    {"Length", 8, TCellAlignment::Right, false},
    {"Reqd", 7, TCellAlignment::Center, true},
    {"Primary Index", 6, TCellAlignment::Center, true},
    {"Min Value", 50, TCellAlignment::Left, false},
    {"Max Value", 50, TCellAlignment::Left, false},
    {"Default Value", 50, TCellAlignment::Left, false},
    {"Description", 50, TCellAlignment::Left, false},
    {"", 0, TCellAlignment::Left, false},
}};
inline constexpr int StructureFieldsMaxRows = 512;
inline constexpr int StructureFieldsFittedColumns = 6;
// Tab stops are off from this column on: they are filled through the details dialog.
inline constexpr int StructureFieldsFirstUntabbedColumn = fcMinimum;

// The keys grid shows the five columns of KeysGridColumns (kcName .. kcFields); a sixth, never shown
// (width 0, no tab stop, beyond the fitted columns), carries the row's key field list.
inline constexpr int KeysListColumn = 5;
inline constexpr int StructureKeysColumnCount = 6;
inline constexpr int StructureKeysMaxRows = 32;
inline constexpr int StructureKeysFittedColumns = 5;

inline constexpr int FieldNameLimit = 30;    // the in-place editor's limit for a field name
inline constexpr int IndexNameLimit = 30;    // and for an index name
inline constexpr int FieldTextLimit = 50;    // minimum, maximum, default and description
inline constexpr int DescriptionLimit = 50;  // the table's description
inline constexpr int PasswordLimit = 15;

inline constexpr const char* NewStructureCaption = "New Data File";
inline constexpr const char* ModifyStructureCaption = "Modify Structure - ";
inline constexpr const char* DefaultBlobBlockSizeText = "512";

// The value of a Length cell: digits with blanks around, an empty cell 0, a value too large for 32 bits
// held at 2147483647; nothing for any other text.
std::optional<std::int64_t> LengthValue(std::string_view text);

// Bytes of a row's data in the record as the engine sizes a field of its type (String the length + 1,
// Bytes the length, BCD, Float, Currency and TimeStamp 8, Boolean, SmallInt and Word 2, the others 4),
// without the has-value byte; 0 for a type the editor does not offer.
std::int64_t FieldRowDataSize(std::string_view type, std::int64_t length);

// The key field list of a keys row as its hidden cell holds it; an empty cell is no list.
std::string EncodeKeyFields(const std::vector<TKeyField>& keyFields);
// Entries that do not decode are left out.
std::vector<TKeyField> DecodeKeyFields(std::string_view cell);

// --- The cells of one grid --------------------------------------------------------------------------
class TStructureTable {
 public:
  virtual ~TStructureTable() = default;
  virtual int ColCount() const = 0;
  // The title row included.
  virtual int RowCount() const = 0;
  // Rows added at the end are empty.
  virtual void SetRowCount(int count) = 0;
  virtual std::string Cell(int col, int row) const = 0;
  virtual void SetCell(int col, int row, const std::string& text) = 0;
};

// The cells in memory, with the row operations of the editable grid: what a form copies from and to
// its grid, and what tests drive as the grid would.
class TMemoryStructureTable : public TStructureTable {
 public:
  explicit TMemoryStructureTable(int colCount);

  int ColCount() const override { return colCount_; }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  void SetRowCount(int count) override;
  std::string Cell(int col, int row) const override;
  void SetCell(int col, int row, const std::string& text) override;

  // As the editable grid does them: an empty row at a data row (the rows from there move down), an
  // empty row at the end, a data row removed (the only data row is cleared instead).
  void InsertRow(int at);
  void AppendRow();
  void DeleteRow(int row);

 private:
  int colCount_;
  std::vector<std::vector<std::string>> rows_;
};

// --- The dialog around the model --------------------------------------------------------------------
enum class TStructurePage { Structure, SecondaryIndexes };
enum class TStructureControl { FieldsGrid, KeysGrid, DescriptionEdit, PasswordEdit, BlobBlockSizeEdit };
TStructurePage PageOf(TStructureControl control);

enum class TYesNoCancel { Yes, No, Cancel };
enum class TDataLossAnswer { Yes, No, Cancel, All };

class TStructureSite {
 public:
  virtual ~TStructureSite() = default;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& question) = 0;
  // A confirmation box with Yes, No and Cancel.
  virtual TYesNoCancel ConfirmWithCancel(const std::string& question) = 0;
  // An error box with Yes, No, Cancel and All (the restructure's data-loss question).
  virtual TDataLossAnswer AskDataLoss(const std::string& message) = 0;
  // An error box with an OK button.
  virtual void Error(const std::string& message) = 0;
  // Show the control's page, focus the control and, for a grid, make its data row current.
  virtual void MakeCurrent(TStructureControl control, int row) = 0;
};

// Which keys the model takes in the grids: a key code ('0'..'9' and 'A'..'Z' are their characters, 32
// is Space) and the modifiers held.
struct TKeyModifiers {
  bool Shift = false;
  bool Ctrl = false;
  bool Alt = false;
};
inline constexpr std::uint16_t SpaceKey = 0x20;

class TStructureModel {
 public:
  // The cells in memory.
  explicit TStructureModel(TStructureSite& site);
  // The cells in tables of the caller (11 and 6 columns), which must outlive the model.
  TStructureModel(TStructureSite& site, TStructureTable& fields, TStructureTable& keys);
  TStructureModel(const TStructureModel&) = delete;
  TStructureModel& operator=(const TStructureModel&) = delete;

  TStructureSite& Site() const { return site_; }
  TStructureTable& FieldsTable() const { return *fields_; }
  TStructureTable& KeysTable() const { return *keys_; }

  // --- Starting -----------------------------------------------------------------------------------
  // A new data file: no fields (one untouched row), no secondary index, block size "512".
  void NewStructure();
  // The structure of an open table; fileName (as the caller passed it) goes into the caption. Engine
  // errors pass on.
  void LoadStructure(const engine::TDataFile& dataFile, std::string_view fileName);
  // Opens the table named exclusively and read-only, with the password handler for the time of the open
  // only, loads it and closes it again, its files untouched; engine errors pass on and leave the file
  // closed.
  void LoadStructureFile(engine::TDataFile& dataFile, const std::string& fileName,
                         std::function<bool(engine::TDataFile&)> passwordHandler);

  bool IsNewStructure() const { return isNewStructure_; }
  const std::string& Caption() const { return caption_; }
  std::int16_t HighestFieldNumber() const { return highestFieldNumber_; }
  // Set by every change; Save is enabled exactly while it is set.
  bool StructureModified() const { return modified_; }
  void MarkModified() { modified_ = true; }

  // --- The Structure page's controls --------------------------------------------------------------
  const std::string& Description() const { return description_; }
  void SetDescription(std::string text);
  bool Encrypted() const { return encrypted_; }
  // Unchecking empties the password; the password edit is writable exactly while Encrypted is set.
  void SetEncrypted(bool encrypted);
  bool PasswordWritable() const { return encrypted_; }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string text);
  const std::string& BlobBlockSize() const { return blobBlockSize_; }
  void SetBlobBlockSize(std::string text);
  // The block size edit takes only Backspace, Enter and digits.
  static bool BlobBlockSizeAcceptsKey(char key);
  bool PrimaryDescending() const { return primaryDescending_; }
  void SetPrimaryDescending(bool descending);
  bool PrimaryCaseInsensitive() const { return primaryCaseInsensitive_; }
  void SetPrimaryCaseInsensitive(bool caseInsensitive);

  // --- Fields grid --------------------------------------------------------------------------------
  int FieldRowCount() const;  // data rows
  // Row 0 holds the titles; a cell outside the grid is empty.
  std::string FieldCell(int col, int row) const;
  // A text typed into a cell (or copied in from the grid); a different text marks the structure
  // modified.
  void SetFieldCell(int col, int row, const std::string& text);
  // Rows the grid added or dropped at its end (it drops only empty ones); "#" is renumbered.
  void SetFieldRowCount(int dataRows);
  // OnNewRow: the defaults of a new row (and a new field number) at row, which the grid has just
  // inserted, appended or started.
  void FieldsGridNewRow(int row);
  // OnGetRowIsEmpty: nothing but the defaults of a new row.
  bool FieldRowIsEmpty(int row) const;
  // One data row and that one empty: "# of Fields" is "0" and the save is refused.
  bool FieldsGridEmpty() const;
  // An untouched first row takes its defaults before any change made by a key, a click, a drop or
  // the details dialog; the model's own changes below do it themselves.
  void StartFirstFieldRow();

  // Whether a cell is edited in place: Name, the four detail texts, and Length while the type is
  // String, Bytes or BCD.
  bool FieldCellEditable(int col, int row) const;
  // The in-place editor's limit (0: none).
  static int FieldEditLimit(int col);
  // Length takes only Backspace, Enter and digits.
  static bool FieldEditAcceptsKey(int col, char key);

  // A key on the grid while no editor is open (OnCanGridAcceptKey): true when the model used it (the
  // grid must then ignore it). Space without modifiers cycles Type and toggles Reqd and Primary
  // Index; a digit or letter without modifiers picks the type or sets Yes (Y) or No (N).
  bool FieldsGridKey(int col, int row, std::uint16_t key, TKeyModifiers modifiers);
  // A left double-click, which acts as Space in Type, Reqd and Primary Index; true when used.
  bool FieldsGridDoubleClick(int col, int row);
  void CycleFieldType(int row);
  void PickFieldType(int row, char letter);
  void ToggleRequired(int row);
  void TogglePrimary(int row);
  void SetRequiredByKey(int row, char key);
  void SetPrimaryByKey(int row, char key);
  // The Length a type change leaves: "0" for types without one, "4" (BCD) or "10" (String, Bytes) in
  // place of "0", otherwise the length as it was.
  static std::string LengthAfterTypeChange(std::string_view type, std::string_view length);

  // Dragging a row by its "#" cell onto another row's "#" cell.
  bool CanStartFieldDrag(int col, int row) const;
  bool CanDropField(int col, int row, int dragRow) const;
  // The row moves to target, the rows between close up, "#" is renumbered; field numbers stay with
  // their rows.
  void DropField(int dragRow, int targetRow);
  // OnRowMoved of the grid, after the grid moved a row itself.
  void RenumberFieldRows();

  // OnCanDeleteRow (Ctrl+Delete): asks, takes the field out of the key field lists that name it when
  // confirmed, and answers whether the row may go. The grid removes the row itself; the rows below
  // it are already numbered for their new places.
  bool CanDeleteFieldRow(int row);

  // The field number of a row's hidden cell; 0 when it has none.
  std::int16_t FieldNumberOfRow(int row) const;
  // The name of the first row with this field number; empty when none.
  std::string FieldNameByNumber(std::int16_t number) const;
  // The data row now holding the field with this number; 0 when none.
  int RowNumberOfField(std::int16_t number) const;

  // The field details dialog.
  std::string FieldDetailsCaption(int row) const;
  TFieldDetailsTexts FieldDetails(int row) const;
  // Default, minimum and maximum are read-only for the blob types and Bytes.
  bool FieldDetailValuesReadOnly(int row) const;
  // OK: the texts go back into the row.
  void SetFieldDetails(int row, const TFieldDetailsTexts& details);

  // --- Keys grid ----------------------------------------------------------------------------------
  int KeyRowCount() const;
  std::string KeyCell(int col, int row) const;
  // A text typed into Name, or a cell copied in from the grid (Index Fields and the hidden list
  // together, as the grid holds them); a different text marks the structure modified.
  void SetKeyCell(int col, int row, const std::string& text);
  void SetKeyRowCount(int dataRows);
  void KeysGridNewRow(int row);
  bool KeyRowIsEmpty(int row) const;
  bool KeysGridEmpty() const;
  void StartFirstKeyRow();
  bool KeyCellEditable(int col) const { return col == kcName; }
  static int KeyEditLimit(int col) { return col == kcName ? IndexNameLimit : 0; }

  // Space without modifiers in Desc, Case-Ins and Unique toggles "Yes" and "No"; true when used.
  bool KeysGridKey(int col, int row, std::uint16_t key, TKeyModifiers modifiers);
  bool KeysGridDoubleClick(int col, int row);
  void ToggleIndexDescending(int row);
  void ToggleIndexCaseInsensitive(int row);
  void ToggleIndexUnique(int row);

  // OnCanDeleteRow of the keys grid: asks; the grid removes the row itself.
  bool CanDeleteKeyRow(int row);

  // The row's key field list; nothing when the row has none.
  std::optional<std::vector<TKeyField>> IndexFields(int row) const;
  // The list of the key fields dialog's OK: an empty list releases the row's list.
  void SetIndexFields(int row, const std::vector<TKeyField>& keyFields);
  // Index Fields rebuilt from the list (names joined by ";"); an empty list is released.
  void UpdateIndexFieldsText(int row);

  // The secondary index details: refused with an error box while the fields grid is empty.
  bool CanShowIndexDetails();
  std::string IndexDetailsCaption(int row) const;
  // Chosen: the row's list; Available: every other fields row, in row order (Object the field number).
  TChooserLists IndexFieldChoices(int row) const;
  static std::vector<TKeyField> KeyFieldsOf(const TChooserItems& chosen);

  // --- Totals -------------------------------------------------------------------------------------
  std::string FieldCountText() const;
  // 9 and, per row, the field's data size + 1 (AutoInc fields counted with 4 + 1); 0 for an empty grid.
  std::int64_t TotalRecordSize() const;
  std::string RecordSizeText() const { return std::to_string(TotalRecordSize()); }
  std::string IndexCountText() const;

 private:
  void ResetGrids(int fieldRows, int keyRows);
  void WriteField(int col, int row, const std::string& text);
  void WriteKey(int col, int row, const std::string& text);
  bool ValidFieldRow(int row) const;
  bool ValidKeyRow(int row) const;

  TStructureSite& site_;
  std::unique_ptr<TMemoryStructureTable> ownFields_;
  std::unique_ptr<TMemoryStructureTable> ownKeys_;
  TStructureTable* fields_;
  TStructureTable* keys_;
  std::vector<std::string> typeList_;

  bool isNewStructure_ = true;
  std::string caption_ = NewStructureCaption;
  std::int16_t highestFieldNumber_ = 0;
  bool modified_ = false;
  std::string description_;
  bool encrypted_ = false;
  std::string password_;
  std::string blobBlockSize_ = DefaultBlobBlockSizeText;
  bool primaryDescending_ = false;
  bool primaryCaseInsensitive_ = false;
};

}  // namespace kavrin::utility
