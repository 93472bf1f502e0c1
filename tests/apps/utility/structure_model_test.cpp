/*
 * Tests a model that sits behind a structure editor's two editable grids, one for fields and one
 * for secondary keys, and a site that answers confirmations and takes error messages. The fixture
 * builds the model over a scripted site and two in-memory tables, and its helpers change rows the
 * way the grid does: start a row with FieldsGridNewRow or KeysGridNewRow, then set its cells. The
 * tests cover row defaults and emptiness, keys and double-clicks on the type and Yes/No cells,
 * drag-and-drop, deletion with its confirmations, key-field lists, the details dialogs,
 * record-size totals and the structure's own settings. The load tests create real tables in a
 * temporary directory. They clear the engine's global password list after each test so that a
 * password known in one test cannot open another test's table.
 */
#include "apps/utility/structure_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "apps/utility/structure_checks.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/error_codes.h"
#include "engine/password_list.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace en = engine;
using en::testing::Field;
using en::testing::Index;

// Answers the confirmations from a script; a question nobody expected fails the test naming it.
class ScriptedSite : public TStructureSite {
 public:
  // Consumed front first by Confirm. Each test queues exactly the answers it expects, and running
  // out makes Confirm fail the test and answer false.
  std::deque<bool> answers;
  // Every question Confirm received, in order, so a test can check both the wording and how many
  // times it was asked.
  std::vector<std::string> questions;
  // Messages passed to Error, collected instead of shown, so validation tests can compare them.
  std::vector<std::string> errors;

  bool Confirm(const std::string& question) override {
    // The question is recorded before the script is checked, so an unexpected question still
    // appears in questions.
    questions.push_back(question);
    if (answers.empty()) {
      ADD_FAILURE() << "Unexpected question: " << question;
      return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // No test here expects a three-way question, so any call fails the test and answers Cancel.
  TYesNoCancel ConfirmWithCancel(const std::string& question) override {
    ADD_FAILURE() << "Unexpected question: " << question;
    return TYesNoCancel::Cancel;
  }
  // Likewise, no test expects the data-loss question.
  TDataLossAnswer AskDataLoss(const std::string& message) override {
    ADD_FAILURE() << "Unexpected question: " << message;
    return TDataLossAnswer::Cancel;
  }
  void Error(const std::string& message) override { errors.push_back(message); }
  // Focus moves are ignored; the tests check cell contents only.
  void MakeCurrent(TStructureControl, int) override {}
};

// The model over two tables that stand for the grids: the tests change their rows as the editable
// grid does (insert, append, delete), and the model sees it at once.
class StructureModelTest : public ::testing::Test {
 protected:
  // The model is built from site and both tables. Members are constructed in declaration order and
  // destroyed in reverse, so declaring these above the model means they exist for the model's
  // whole life.
  ScriptedSite site;
  // The fields table gets one column per field-grid column; the keys table is sized by the
  // keys-grid column count.
  TMemoryStructureTable fieldsGrid{FieldsGridColumnCount};
  TMemoryStructureTable keysGrid{StructureKeysColumnCount};
  TStructureModel model{site, fieldsGrid, keysGrid};

  // A new structure with these rows (name, type, length, Reqd, Primary Index), each started as the
  // grid starts a row.
  void AddFields(const std::vector<std::array<std::string, 5>>& rows) {
    for (const auto& cells : rows) {
      // The grid always shows one data row, so the first field goes into row 1 without appending.
      int row = 1;
      // A row that was started but still holds only defaults counts as empty, yet its field-number
      // cell is filled. Checking that cell too keeps the helper from writing over a started row,
      // and a new row is appended instead.
      if (!model.FieldsGridEmpty() || model.FieldCell(fcFieldNumber, 1) != "") {
        fieldsGrid.AppendRow();
        // After AppendRow, the row count has grown by one, so the new row is the last.
        row = model.FieldRowCount();
      }
      // Starting the row first gives it the defaults and the next field number before the cells
      // are overwritten.
      model.FieldsGridNewRow(row);
      model.SetFieldCell(fcName, row, cells[0]);
      model.SetFieldCell(fcType, row, cells[1]);
      model.SetFieldCell(fcLength, row, cells[2]);
      model.SetFieldCell(fcRequired, row, cells[3]);
      model.SetFieldCell(fcPrimaryIndex, row, cells[4]);
    }
  }

  // A named secondary index over the fields of these rows.
  void AddKey(const std::string& name, const std::vector<int>& fieldRows) {
    int row = 1;
    // A key row with a name no longer counts as empty, so this test alone decides whether row 1 is
    // still free.
    if (!model.KeysGridEmpty()) {
      keysGrid.AppendRow();
      row = model.KeyRowCount();
    }
    model.KeysGridNewRow(row);
    model.SetKeyCell(kcName, row, name);
    std::vector<TKeyField> keyFields;
    for (int fieldRow : fieldRows) {
      // Each entry pairs the field row's current name with its field number, so the list follows
      // the field rather than its grid row.
      keyFields.push_back({model.FieldCell(fcName, fieldRow), model.FieldNumberOfRow(fieldRow)});
    }
    // Besides storing the list, SetIndexFields fills the visible fields cell, for example "A;B"
    // for rows 1 and 2.
    model.SetIndexFields(row, keyFields);
  }

  // Reads data rows 1 to FieldRowCount; row 0 holds the column titles.
  std::vector<std::string> Column(int col) const {
    std::vector<std::string> cells;
    for (int row = 1; row <= model.FieldRowCount(); ++row) cells.push_back(model.FieldCell(col, row));
    return cells;
  }

  std::vector<std::string> KeyColumn(int col) const {
    std::vector<std::string> cells;
    for (int row = 1; row <= model.KeyRowCount(); ++row) cells.push_back(model.KeyCell(col, row));
    return cells;
  }
};

using Names = std::vector<std::string>;

TEST_F(StructureModelTest, NewStructureHasTitlesOneUntouchedRowOfEachGridAndNoTotals) {
  // A fresh model is a new structure with a default blob block size of 512 and no password field
  // to write.
  EXPECT_TRUE(model.IsNewStructure());
  EXPECT_EQ(model.Caption(), "New Data File");
  EXPECT_EQ(model.BlobBlockSize(), "512");
  EXPECT_FALSE(model.PasswordWritable());
  EXPECT_FALSE(model.StructureModified());
  EXPECT_EQ(model.HighestFieldNumber(), 0);
  // One title per column, indexed by column number; the last column's title is empty.
  const Names titles{"#",         "Name",      "Type",          "Length",      "Reqd", "Primary Index",
                     "Min Value", "Max Value", "Default Value", "Description", ""};
  for (int col = 0; col < FieldsGridColumnCount; ++col) EXPECT_EQ(model.FieldCell(col, 0), titles[col]);
  EXPECT_EQ(model.KeyCell(kcName, 0), "Index Name");
  EXPECT_EQ(model.KeyCell(kcFields, 0), "Index Fields");
  // Each grid starts with one data row.
  EXPECT_EQ(model.FieldRowCount(), 1);
  EXPECT_EQ(model.KeyRowCount(), 1);
  // An untouched row counts as nothing.
  EXPECT_TRUE(model.FieldsGridEmpty());
  EXPECT_EQ(model.FieldCountText(), "0");
  EXPECT_EQ(model.TotalRecordSize(), 0);
  EXPECT_EQ(model.IndexCountText(), "0");
}

TEST_F(StructureModelTest, NewRowsTakeTheDefaultsAndTheNextFieldNumberAndStillCountAsEmpty) {
  // Starting row 1 fills the defaults, gives field number 1 (highest 0 plus 1) and marks the
  // structure modified, though the row still counts as empty.
  model.FieldsGridNewRow(1);
  EXPECT_EQ(model.FieldCell(fcRow, 1), "1");
  EXPECT_EQ(model.FieldCell(fcType, 1), "String");
  EXPECT_EQ(model.FieldCell(fcLength, 1), "10");
  EXPECT_EQ(model.FieldCell(fcRequired, 1), "No");
  EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 1), "No");
  EXPECT_EQ(model.FieldCell(fcFieldNumber, 1), "1");
  EXPECT_TRUE(model.StructureModified());
  EXPECT_TRUE(model.FieldRowIsEmpty(1));
  EXPECT_EQ(model.FieldCountText(), "0");

  model.SetFieldCell(fcName, 1, "First");
  // Row 2 is appended and started, taking field number 2.
  fieldsGrid.AppendRow();
  model.FieldsGridNewRow(2);
  // Insert on the first row: the rows below move down with their numbers and are numbered anew.
  fieldsGrid.InsertRow(1);
  // The inserted row takes field number 3, the next after the highest, 2. The old rows keep 1 and
  // 2, while the displayed row numbers are 1, 2, 3.
  model.FieldsGridNewRow(1);
  EXPECT_EQ(Column(fcRow), (Names{"1", "2", "3"}));
  EXPECT_EQ(Column(fcFieldNumber), (Names{"3", "1", "2"}));
  EXPECT_EQ(Column(fcName), (Names{"", "First", ""}));
  EXPECT_EQ(model.HighestFieldNumber(), 3);

  // A started key row has an empty name and No in every flag, and it still counts as empty.
  model.KeysGridNewRow(1);
  EXPECT_EQ(model.KeyCell(kcName, 1), "");
  EXPECT_EQ(model.KeyCell(kcDescending, 1), "No");
  EXPECT_EQ(model.KeyCell(kcCaseInsensitive, 1), "No");
  EXPECT_EQ(model.KeyCell(kcUnique, 1), "No");
  EXPECT_TRUE(model.KeyRowIsEmpty(1));
}

// One cell edit and whether the row should still count as empty afterwards.
struct EmptyRowCase {
  int col;
  std::string text;
  bool empty;
};

TEST_F(StructureModelTest, AFieldsRowIsEmptyWhileItHoldsNothingButTheDefaults) {
  // Spaces alone, empty type, length or flags, and the row-number and field-number columns leave a
  // row empty. Any other text counts, including length "0", which differs from the default "10".
  const std::vector<EmptyRowCase> cases{
      {fcName, "   ", true},
      {fcName, "A", false},
      {fcType, "", true},
      {fcType, "Date", false},
      {fcLength, "", true},
      {fcLength, "0", false},
      {fcLength, "12", false},
      {fcRequired, "", true},
      {fcRequired, "Yes", false},
      {fcPrimaryIndex, "", true},
      {fcPrimaryIndex, "Yes", false},
      {fcDescription, " ", true},
      {fcDescription, "d", false},
      {fcDefault, "x", false},
      {fcMinimum, "1", false},
      {fcMaximum, "9", false},
      {fcRow, "7", true},
      {fcFieldNumber, "99", true},
  };
  for (const EmptyRowCase& c : cases) {
    // NewStructure resets the model between cases, so each case edits a freshly started row 1.
    model.NewStructure();
    model.FieldsGridNewRow(1);
    model.SetFieldCell(c.col, 1, c.text);
    EXPECT_EQ(model.FieldRowIsEmpty(1), c.empty) << "column " << c.col << " '" << c.text << "'";
    // FieldCountText counts only rows that are not empty.
    EXPECT_EQ(model.FieldCountText(), c.empty ? "0" : "1") << "column " << c.col;
  }
}

TEST_F(StructureModelTest, AKeysRowIsEmptyWhileItHoldsNothingButTheDefaults) {
  // In the keys grid, a name or fields cell of spaces alone, or an empty flag, leaves the row
  // empty. Yes in any flag or real text makes it count.
  const std::vector<EmptyRowCase> cases{
      {kcName, "  ", true},         {kcName, "ByName", false},         {kcDescending, "", true},
      {kcDescending, "Yes", false}, {kcCaseInsensitive, "Yes", false}, {kcUnique, "Yes", false},
      {kcFields, " ", true},        {kcFields, "Name", false},
  };
  for (const EmptyRowCase& c : cases) {
    model.NewStructure();
    model.KeysGridNewRow(1);
    model.SetKeyCell(c.col, 1, c.text);
    EXPECT_EQ(model.KeyRowIsEmpty(1), c.empty) << "column " << c.col << " '" << c.text << "'";
    EXPECT_EQ(model.IndexCountText(), c.empty ? "0" : "1") << "column " << c.col;
  }
}

// A key press with its modifiers, whether the model used it (false leaves it to the grid), and the
// four cells expected afterwards.
struct KeyCase {
  const char* what;
  int col;
  std::uint16_t key;
  TKeyModifiers modifiers;
  bool used;
  std::string type;
  std::string length;
  std::string required;
  std::string primary;
};

TEST_F(StructureModelTest, KeysAndDoubleClicksChangeTypeReqdAndPrimaryIndexCells) {
  const TKeyModifiers none;
  // For example, 'D' in the type column turns String into Date and the length 10 into 0. The digit
  // '7' picks the first type, String, so nothing changes even though the key counts as used.
  const std::vector<KeyCase> cases{
      {"Space cycles the type", fcType, SpaceKey, none, true, "Blob", "0", "No", "No"},
      {"Space toggles Reqd", fcRequired, SpaceKey, none, true, "String", "10", "Yes", "No"},
      {"Space toggles Primary Index", fcPrimaryIndex, SpaceKey, none, true, "String", "10", "No", "Yes"},
      {"a letter picks the type", fcType, 'D', none, true, "Date", "0", "No", "No"},
      {"a digit picks the first type", fcType, '7', none, true, "String", "10", "No", "No"},
      {"a lower-case key code picks by its letter", fcType, 'c', none, true, "Currency", "0", "No", "No"},
      {"Y sets Reqd", fcRequired, 'Y', none, true, "String", "10", "Yes", "No"},
      {"N keeps Reqd No", fcRequired, 'N', none, true, "String", "10", "No", "No"},
      {"another letter leaves Reqd", fcRequired, 'X', none, true, "String", "10", "No", "No"},
      {"Y sets Primary Index", fcPrimaryIndex, 'Y', none, true, "String", "10", "No", "Yes"},
      {"Shift+Space is the grid's", fcType, SpaceKey, {true, false, false}, false, "String", "10", "No", "No"},
      {"Ctrl+B is the grid's", fcType, 'B', {false, true, false}, false, "String", "10", "No", "No"},
      {"Alt+Y is the grid's", fcRequired, 'Y', {false, false, true}, false, "String", "10", "No", "No"},
      {"Shift+Y is the grid's", fcPrimaryIndex, 'Y', {true, false, false}, false, "String", "10", "No", "No"},
      {"Space in Name is the grid's", fcName, SpaceKey, none, false, "String", "10", "No", "No"},
      {"a letter in Length is the grid's", fcLength, 'B', none, false, "String", "10", "No", "No"},
      {"a key outside 0-9 and A-z is the grid's", fcType, '{', none, false, "String", "10", "No", "No"},
  };
  for (const KeyCase& c : cases) {
    model.NewStructure();
    AddFields({{"Id", "String", "10", "No", "No"}});
    // FieldsGridKey returns whether the model used the key.
    EXPECT_EQ(model.FieldsGridKey(c.col, 1, c.key, c.modifiers), c.used) << c.what;
    EXPECT_EQ(model.FieldCell(fcType, 1), c.type) << c.what;
    EXPECT_EQ(model.FieldCell(fcLength, 1), c.length) << c.what;
    EXPECT_EQ(model.FieldCell(fcRequired, 1), c.required) << c.what;
    EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 1), c.primary) << c.what;
  }

  // A double-click is Space in those three columns and nothing elsewhere.
  for (const KeyCase& c : cases) {
    // A double-click has no modifiers, so it is compared only with the plain Space cases and must
    // give the same result and cells.
    if (c.key != SpaceKey || c.modifiers.Shift) continue;
    model.NewStructure();
    AddFields({{"Id", "String", "10", "No", "No"}});
    EXPECT_EQ(model.FieldsGridDoubleClick(c.col, 1), c.used) << c.what;
    EXPECT_EQ(model.FieldCell(fcType, 1), c.type) << c.what;
    EXPECT_EQ(model.FieldCell(fcRequired, 1), c.required) << c.what;
    EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 1), c.primary) << c.what;
  }
}

TEST_F(StructureModelTest, RepeatedBWalksTheBTypesAndLengthFollowsEachType) {
  AddFields({{"Id", "String", "10", "No", "No"}});
  // 'B' moves to the next type starting with B after the current one, wrapping from Bytes to Blob.
  // Length follows each step: 0 for the fixed types, and 4 for BCD and Bytes when coming from 0.
  const std::vector<std::pair<std::string, std::string>> steps{{"Blob", "0"}, {"Binary", "0"}, {"Boolean", "0"},
                                                               {"BCD", "4"},  {"Bytes", "4"},  {"Blob", "0"}};
  for (const auto& [type, length] : steps) {
    ASSERT_TRUE(model.FieldsGridKey(fcType, 1, 'B', {}));
    EXPECT_EQ(model.FieldCell(fcType, 1), type);
    EXPECT_EQ(model.FieldCell(fcLength, 1), length) << type;
  }
  // Space walks the whole list and wraps after Bytes.
  model.SetFieldCell(fcType, 1, "Bytes");
  // From Bytes, Space wraps to String, the first type, and the length goes from 4 to... the
  // expectation checks only the type here.
  model.FieldsGridKey(fcType, 1, SpaceKey, {});
  EXPECT_EQ(model.FieldCell(fcType, 1), "String");
}

TEST_F(StructureModelTest, TheLengthAfterATypeChange) {
  struct Case {
    std::string type;
    std::string length;
    std::string after;
  };
  // Fixed-size types always get "0". String or Bytes at "0" get "10", and BCD at "0" gets "4". A
  // non-zero length is kept, and an empty length stays empty for the sized types.
  const std::vector<Case> cases{
      {"Date", "10", "0"},  {"Integer", "4", "0"}, {"Memo", "", "0"},      {"String", "0", "10"},
      {"Bytes", "0", "10"}, {"BCD", "0", "4"},     {"String", "25", "25"}, {"BCD", "25", "25"},
      {"Bytes", "4", "4"},  {"String", "", ""},    {"BCD", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TStructureModel::LengthAfterTypeChange(c.type, c.length), c.after) << c.type << " '" << c.length << "'";
  }

  // String to Date and back to String, then to BCD, as the letters pick them.
  AddFields({{"Id", "String", "10", "No", "No"}});
  // From String, 'D' picks Date and its length becomes 0.
  model.PickFieldType(1, 'D');
  EXPECT_EQ(model.FieldCell(fcType, 1), "Date");
  EXPECT_EQ(model.FieldCell(fcLength, 1), "0");
  model.PickFieldType(1, 'S');  // SmallInt comes after Date
  // The second 'S' reaches String, so length 0 becomes 10 again.
  model.PickFieldType(1, 'S');
  EXPECT_EQ(model.FieldCell(fcType, 1), "String");
  EXPECT_EQ(model.FieldCell(fcLength, 1), "10");
  // Back to Date first, so the walk of B types starts after Date.
  model.PickFieldType(1, 'D');
  model.PickFieldType(1, 'B');  // Boolean, the first B after Date
  model.PickFieldType(1, 'B');
  EXPECT_EQ(model.FieldCell(fcType, 1), "BCD");
  EXPECT_EQ(model.FieldCell(fcLength, 1), "4");
}

TEST_F(StructureModelTest, AChangeToAnUntouchedFirstRowGivesItItsDefaultsFirst) {
  // The untouched row is first given its defaults, so Space toggles Reqd from the default No to
  // Yes, and the row takes field number 1.
  EXPECT_TRUE(model.FieldsGridKey(fcRequired, 1, SpaceKey, {}));
  EXPECT_EQ(model.FieldCell(fcRequired, 1), "Yes");
  EXPECT_EQ(model.FieldCell(fcType, 1), "String");
  EXPECT_EQ(model.FieldCell(fcFieldNumber, 1), "1");
  EXPECT_TRUE(model.StructureModified());

  model.NewStructure();
  model.CycleFieldType(1);
  EXPECT_EQ(model.FieldCell(fcType, 1), "Blob");  // from the default String, not from nothing
  EXPECT_EQ(model.FieldCell(fcLength, 1), "0");

  model.NewStructure();
  // The details texts are description, default, minimum and maximum, in that order; setting them
  // on an untouched row also fills its defaults.
  model.SetFieldDetails(1, {"Desc", "1", "0", "9"});
  EXPECT_EQ(model.FieldCell(fcType, 1), "String");
  EXPECT_EQ(model.FieldCell(fcDescription, 1), "Desc");

  // The keys grid's first row, likewise.
  EXPECT_TRUE(model.KeysGridKey(kcUnique, 1, SpaceKey, {}));
  EXPECT_EQ(model.KeyCell(kcUnique, 1), "Yes");
  EXPECT_EQ(model.KeyCell(kcDescending, 1), "No");
}

TEST_F(StructureModelTest, KeysGridTogglesSwapYesAndNoOnlyAndTakeNoLetters) {
  // An index with no fields; only its flags are toggled here.
  AddKey("ByName", {});
  for (int col : {kcDescending, kcCaseInsensitive, kcUnique}) {
    EXPECT_TRUE(model.KeysGridKey(col, 1, SpaceKey, {})) << col;
    EXPECT_EQ(model.KeyCell(col, 1), "Yes") << col;
    // A double-click toggles the same as Space, so Yes goes back to No.
    EXPECT_TRUE(model.KeysGridDoubleClick(col, 1)) << col;
    EXPECT_EQ(model.KeyCell(col, 1), "No") << col;
    // The keys grid takes no letters, and a modified Space is left to the grid.
    EXPECT_FALSE(model.KeysGridKey(col, 1, 'Y', {})) << col;
    EXPECT_FALSE(model.KeysGridKey(col, 1, SpaceKey, {false, true, false})) << col;
    EXPECT_EQ(model.KeyCell(col, 1), "No") << col;
  }
  // Toggling swaps only Yes and No; any other text is left as it was.
  model.SetKeyCell(kcDescending, 1, "Maybe");
  model.ToggleIndexDescending(1);
  EXPECT_EQ(model.KeyCell(kcDescending, 1), "Maybe");
  // Space in the name column and a double-click in the fields column are left to the grid.
  EXPECT_FALSE(model.KeysGridKey(kcName, 1, SpaceKey, {}));
  EXPECT_FALSE(model.KeysGridDoubleClick(kcFields, 1));
}

TEST_F(StructureModelTest, DroppingARowMovesItAndRenumbersTheRowsWhileFieldNumbersTravel) {
  struct Case {
    int drag;
    int target;
    Names names;
  };
  // Worked cases: dragging row 3 (C) onto row 1 puts C first and pushes A and B down, giving C, A,
  // B, D. Dragging row 1 onto row 3 takes A out and places it at row 3, giving B, C, A, D.
  const std::vector<Case> cases{
      {3, 1, {"C", "A", "B", "D"}}, {1, 3, {"B", "C", "A", "D"}}, {4, 1, {"D", "A", "B", "C"}},
      {2, 4, {"A", "C", "D", "B"}}, {2, 3, {"A", "C", "B", "D"}},
  };
  // Fields A to D get numbers 1 to 4 in the order AddFields starts them.
  const Names numberOf{"1", "2", "3", "4"};  // A..D
  for (const Case& c : cases) {
    model.NewStructure();
    AddFields({{"A", "String", "1", "No", "Yes"},
               {"B", "Integer", "0", "Yes", "No"},
               {"C", "Date", "0", "No", "No"},
               {"D", "Bytes", "4", "No", "No"}});
    // A description on C checks that the whole row moves, not just the visible cells.
    model.SetFieldDetails(3, {"C's text", "", "", ""});
    ASSERT_TRUE(model.CanStartFieldDrag(fcRow, c.drag));
    ASSERT_TRUE(model.CanDropField(fcRow, c.target, c.drag));
    model.DropField(c.drag, c.target);
    EXPECT_EQ(Column(fcName), c.names) << c.drag << " on " << c.target;
    EXPECT_EQ(Column(fcRow), (Names{"1", "2", "3", "4"}));
    for (int row = 1; row <= 4; ++row) {
      // The first letter of the name gives the field's index, for example 'C' gives 2 and so
      // number "3" and the description.
      const int field = c.names[row - 1][0] - 'A';
      EXPECT_EQ(model.FieldCell(fcFieldNumber, row), numberOf[field]) << c.names[row - 1];
      EXPECT_EQ(model.FieldCell(fcDescription, row), field == 2 ? "C's text" : "") << c.names[row - 1];
    }
  }
  // Drags start only in the row-number column and only on data rows 1 to 4. A drop on the dragged
  // row itself, in another column or on the title row is refused.
  EXPECT_FALSE(model.CanStartFieldDrag(fcName, 2));
  EXPECT_FALSE(model.CanStartFieldDrag(fcRow, 0));
  EXPECT_FALSE(model.CanStartFieldDrag(fcRow, 5));
  EXPECT_FALSE(model.CanDropField(fcRow, 2, 2));
  EXPECT_FALSE(model.CanDropField(fcName, 3, 2));
  EXPECT_FALSE(model.CanDropField(fcRow, 0, 2));
}

// Fields A, B and C get numbers 1 to 3. K1 indexes A and B, K2 indexes B, and K3 indexes C, so B
// belongs to two indexes.
class FieldDeletionTest : public StructureModelTest {
 protected:
  // Also called from test bodies after NewStructure, to rebuild the same layout for each case.
  void SetUp() override {
    AddFields({{"A", "String", "5", "No", "Yes"}, {"B", "Integer", "0", "No", "No"}, {"C", "Date", "0", "No", "No"}});
    AddKey("K1", {1, 2});
    AddKey("K2", {2});
    AddKey("K3", {3});
  }
  // The exact question asked once for each index that uses the field about to be deleted.
  static std::string Question(const std::string& index) {
    return "This field is part of the secondary key " + index +
           " and will be removed from the secondary key if it is deleted. Are you sure you want to delete this "
           "field ?";
  }
};

TEST_F(FieldDeletionTest, EachIndexUsingTheFieldAsksAndNoKeepsTheFieldAndEveryList) {
  struct Case {
    std::deque<bool> answers;
    bool deleted;
    Names questions;
    Names texts;
  };
  // With yes twice, B goes from both lists and K2 is left with none. A no at either question
  // leaves every list as it was. A first no stops the asking before K2.
  const std::vector<Case> cases{
      {{true, true}, true, {Question("K1"), Question("K2")}, {"A", "", "C"}},
      {{true, false}, false, {Question("K1"), Question("K2")}, {"A;B", "B", "C"}},
      {{false}, false, {Question("K1")}, {"A;B", "B", "C"}},
  };
  for (const Case& c : cases) {
    model.NewStructure();
    // NewStructure empties the model, so SetUp's helpers start again from row 1.
    SetUp();
    site.questions.clear();
    site.answers = c.answers;
    // CanDeleteFieldRow only answers whether the grid may delete the row; the row itself stays
    // here.
    EXPECT_EQ(model.CanDeleteFieldRow(2), c.deleted);
    EXPECT_EQ(site.questions, c.questions);
    EXPECT_EQ(KeyColumn(kcFields), c.texts);
    EXPECT_EQ(KeyColumn(kcName), (Names{"K1", "K2", "K3"})) << "the index rows stay";
    // A row whose only field went has no list left; the others keep theirs.
    EXPECT_EQ(model.IndexFields(2).has_value(), !c.deleted);
    // An index left without fields is refused at save.
    site.errors.clear();
    // ValidateSecondaryIndexes reports the fieldless K2 through the site's Error and returns
    // false.
    EXPECT_EQ(ValidateSecondaryIndexes(model), !c.deleted);
    EXPECT_EQ(site.errors,
              c.deleted ? Names{"You must define at least one field as part of the secondary index K2."} : Names{});
  }
}

TEST_F(FieldDeletionTest, AFieldInNoIndexIsDeletedOnlyWhenConfirmedAndTheGridTakesTheRow) {
  model.KeysGridNewRow(1);
  // Emptying every list leaves A in no index, so only the plain confirmation is asked.
  for (int row = 1; row <= 3; ++row) model.SetIndexFields(row, {});
  site.answers = {false};
  EXPECT_FALSE(model.CanDeleteFieldRow(1));
  EXPECT_EQ(site.questions, Names{"Delete this field ?"});

  site.answers = {true};
  ASSERT_TRUE(model.CanDeleteFieldRow(1));
  // The model only confirms; the grid removes the row. The model then sees the shorter table, with
  // display rows renumbered while field numbers stay with their fields.
  fieldsGrid.DeleteRow(1);
  EXPECT_EQ(Column(fcName), (Names{"B", "C"}));
  EXPECT_EQ(Column(fcRow), (Names{"1", "2"}));
  EXPECT_EQ(Column(fcFieldNumber), (Names{"2", "3"}));
  // Field 3 (C) is now on row 2. Number 1 belongs to no row any more, so its name lookup is empty.
  EXPECT_EQ(model.RowNumberOfField(3), 2);
  EXPECT_EQ(model.FieldNameByNumber(3), "C");
  EXPECT_EQ(model.FieldNameByNumber(1), "");
}

TEST_F(FieldDeletionTest, DeletingAKeysRowAsksOnce) {
  // Each call asks once. The first no refuses and the second yes allows, without touching the
  // rows.
  site.answers = {false, true};
  EXPECT_FALSE(model.CanDeleteKeyRow(2));
  EXPECT_TRUE(model.CanDeleteKeyRow(2));
  EXPECT_EQ(site.questions, (Names{"Delete this secondary key ?", "Delete this secondary key ?"}));
  // The grid removes the row; the key field lists of the rows below travel with them.
  keysGrid.DeleteRow(2);
  EXPECT_EQ(KeyColumn(kcName), (Names{"K1", "K3"}));
  ASSERT_TRUE(model.IndexFields(2).has_value());
  // K3's list moved up with its row to row 2 and still names C with number 3.
  EXPECT_EQ(*model.IndexFields(2), (std::vector<TKeyField>{{"C", 3}}));
}

TEST_F(StructureModelTest, KeyFieldListsTravelWithTheirRowsWhenTheGridInsertsRows) {
  AddFields({{"A", "String", "5", "No", "Yes"}, {"B", "Integer", "0", "No", "No"}});
  AddKey("K1", {2, 1});
  // The grid inserts above K1, and the new row 1 is started with no list of its own.
  keysGrid.InsertRow(1);
  model.KeysGridNewRow(1);
  EXPECT_EQ(KeyColumn(kcName), (Names{"", "K1"}));
  EXPECT_EQ(KeyColumn(kcFields), (Names{"", "B;A"}));
  EXPECT_FALSE(model.IndexFields(1).has_value());
  // The stored list keeps the chosen order, B before A, and shows as "B;A".
  EXPECT_EQ(*model.IndexFields(2), (std::vector<TKeyField>{{"B", 2}, {"A", 1}}));
}

TEST_F(StructureModelTest, KeyFieldListsSurviveAnyNameInTheirHiddenCell) {
  // Names containing the separators ';' and ':', an empty name, a non-ASCII name and a large field
  // number all survive the round trip.
  const std::vector<TKeyField> keyFields{{"a;b:c", 3}, {"", 7}, {"12:3;", 12}, {"Caf\xC3\xA9", 32767}};
  EXPECT_EQ(DecodeKeyFields(EncodeKeyFields(keyFields)), keyFields);
  EXPECT_EQ(EncodeKeyFields({}), "");
  EXPECT_TRUE(DecodeKeyFields("").empty());
  // A damaged cell keeps the entries before the damage.
  EXPECT_EQ(DecodeKeyFields("3:1:A;4:9:B;"), (std::vector<TKeyField>{{"A", 3}}));
  // Damage in the first entry leaves nothing.
  EXPECT_TRUE(DecodeKeyFields("x:1:A;").empty());
}

TEST_F(StructureModelTest, IndexDetailsNeedAFieldAndOfferTheFieldsNotYetChosen) {
  // With no field defined the dialog is refused, and the site is told why.
  EXPECT_FALSE(model.CanShowIndexDetails());
  EXPECT_EQ(site.errors, Names{"You must first define at last one field."});

  AddFields({{"A", "String", "5", "No", "Yes"}, {"B", "Integer", "0", "No", "No"}, {"C", "Date", "0", "No", "No"}});
  EXPECT_TRUE(model.CanShowIndexDetails());
  AddKey("ByC", {3});
  EXPECT_EQ(model.IndexDetailsCaption(1), "Details for Secondary Index ByC");
  TChooserLists lists = model.IndexFieldChoices(1);
  // Chosen holds the index's fields in list order and Available the rest in row order, each with
  // its flag false.
  EXPECT_EQ(lists.Chosen, (TChooserItems{{"C", 3, false}}));
  EXPECT_EQ(lists.Available, (TChooserItems{{"A", 1, false}, {"B", 2, false}}));

  // KeyFieldsOf keeps each item's name and number and drops its flag; the visible cell joins the
  // names with ';'.
  model.SetIndexFields(1, TStructureModel::KeyFieldsOf({{"B", 2, false}, {"C", 3, true}}));
  EXPECT_EQ(model.KeyCell(kcFields, 1), "B;C");
  model.SetIndexFields(1, {});
  EXPECT_EQ(model.KeyCell(kcFields, 1), "");
  // An empty list removes the list altogether, so all three fields become available again.
  EXPECT_FALSE(model.IndexFields(1).has_value());
  lists = model.IndexFieldChoices(1);
  EXPECT_TRUE(lists.Chosen.empty());
  EXPECT_EQ(lists.Available.size(), 3u);
}

TEST_F(StructureModelTest, FieldDetailsTakeTheRowsTextsAndAreReadOnlyForBlobsAndBytes) {
  AddFields(
      {{"Notes", "Memo", "0", "No", "No"}, {"Code", "Bytes", "4", "No", "No"}, {"Qty", "Integer", "0", "No", "Yes"}});
  // The texts land in the description, default, minimum and maximum cells and read back unchanged.
  model.SetFieldDetails(3, {"Quantity", "1", "0", "99"});
  EXPECT_EQ(model.FieldCell(fcDescription, 3), "Quantity");
  EXPECT_EQ(model.FieldCell(fcDefault, 3), "1");
  EXPECT_EQ(model.FieldCell(fcMinimum, 3), "0");
  EXPECT_EQ(model.FieldCell(fcMaximum, 3), "99");
  EXPECT_EQ(model.FieldDetails(3), (TFieldDetailsTexts{"Quantity", "1", "0", "99"}));
  EXPECT_EQ(model.FieldDetailsCaption(3), "Details for Field Qty");
  // Value details are read-only for the Memo row and the Bytes row, and writable for the Integer
  // row.
  EXPECT_TRUE(model.FieldDetailValuesReadOnly(1));
  EXPECT_TRUE(model.FieldDetailValuesReadOnly(2));
  EXPECT_FALSE(model.FieldDetailValuesReadOnly(3));
}

TEST_F(StructureModelTest, CellsEditedInPlaceAndWhatTheirEditorsTake) {
  AddFields({{"A", "String", "5", "No", "Yes"}, {"B", "BCD", "2", "No", "No"}, {"C", "Date", "0", "No", "No"}});
  // Text columns are edited in place; the type and Yes/No cells change only through keys and
  // double-clicks, and the row and field-number columns not at all.
  for (int col : {fcName, fcMinimum, fcMaximum, fcDefault, fcDescription}) EXPECT_TRUE(model.FieldCellEditable(col, 3));
  for (int col : {fcRow, fcType, fcRequired, fcPrimaryIndex, fcFieldNumber})
    EXPECT_FALSE(model.FieldCellEditable(col, 1));
  // Length is editable for String and BCD rows but not for Date, whose size is fixed.
  EXPECT_TRUE(model.FieldCellEditable(fcLength, 1));
  EXPECT_TRUE(model.FieldCellEditable(fcLength, 2));
  EXPECT_FALSE(model.FieldCellEditable(fcLength, 3));
  EXPECT_EQ(TStructureModel::FieldEditLimit(fcName), 30);
  EXPECT_EQ(TStructureModel::FieldEditLimit(fcDescription), 50);
  EXPECT_EQ(TStructureModel::KeyEditLimit(kcName), 30);
  // The length editor takes digits, backspace and Enter, and nothing else.
  for (char key : {'\b', '\r', '0', '9'}) EXPECT_TRUE(TStructureModel::FieldEditAcceptsKey(fcLength, key));
  for (char key : {'a', '-', ' ', '.'}) EXPECT_FALSE(TStructureModel::FieldEditAcceptsKey(fcLength, key));
  EXPECT_TRUE(TStructureModel::FieldEditAcceptsKey(fcName, 'a'));
  EXPECT_TRUE(TStructureModel::BlobBlockSizeAcceptsKey('5'));
  EXPECT_FALSE(TStructureModel::BlobBlockSizeAcceptsKey('x'));
}

TEST_F(StructureModelTest, UncheckingEncryptedEmptiesThePasswordAndEveryControlMarksTheStructure) {
  // The password can be written only while the table is marked encrypted; unchecking empties it.
  model.SetEncrypted(true);
  EXPECT_TRUE(model.PasswordWritable());
  model.SetPassword("secret");
  model.SetEncrypted(false);
  EXPECT_EQ(model.Password(), "");
  EXPECT_FALSE(model.PasswordWritable());
  EXPECT_TRUE(model.StructureModified());

  // Each structure-level setting, set to a value different from a new structure's, must mark the
  // structure modified on its own.
  const std::vector<std::function<void()>> changes{
      [&] { model.SetDescription("Parts"); },    [&] { model.SetBlobBlockSize("1024"); },
      [&] { model.SetPrimaryDescending(true); }, [&] { model.SetPrimaryCaseInsensitive(true); },
      [&] { model.SetEncrypted(true); },
  };
  for (const auto& change : changes) {
    model.NewStructure();
    change();
    EXPECT_TRUE(model.StructureModified());
  }
  model.NewStructure();
  // Setting a new structure's empty description to empty again is not a change.
  model.SetDescription("");
  EXPECT_FALSE(model.StructureModified()) << "the same text is no change";
}

TEST_F(StructureModelTest, TotalRecordSizeCountsEachFieldsDataAndAutoIncAsFourPlusOne) {
  struct Case {
    std::vector<std::array<std::string, 5>> rows;
    std::int64_t size;
  };
  // From the cases: a base of 9, plus AutoInc, Integer, Date, Time and the blob types 5 each,
  // String of length L gives L plus 2 (10 gives 12, empty gives 2), Bytes 5 gives 6, Boolean,
  // SmallInt and Word 3 each, and Float, Currency, BCD and TimeStamp 9 each.
  const std::vector<Case> cases{
      {{{"ID", "AutoInc", "0", "No", "Yes"}}, 14},
      {{{"Name", "String", "10", "No", "No"}}, 9 + 12},
      {{{"Code", "Bytes", "5", "No", "No"}}, 9 + 6},
      {{{"Name", "String", "", "No", "No"}}, 9 + 2},
      {{{"A", "Boolean", "0", "No", "No"}, {"B", "SmallInt", "0", "No", "No"}, {"C", "Word", "0", "No", "No"}},
       9 + 3 * 3},
      {{{"A", "Float", "0", "No", "No"},
        {"B", "Currency", "0", "No", "No"},
        {"C", "BCD", "2", "No", "No"},
        {"D", "TimeStamp", "0", "No", "No"}},
       9 + 4 * 9},
      {{{"A", "Date", "0", "No", "No"},
        {"B", "Time", "0", "No", "No"},
        {"C", "Integer", "0", "No", "No"},
        {"D", "Blob", "0", "No", "No"},
        {"E", "Graphic", "0", "No", "No"},
        {"F", "Memo", "0", "No", "No"},
        {"G", "FmtMemo", "0", "No", "No"},
        {"H", "Binary", "0", "No", "No"},
        {"I", "TypedBinary", "0", "No", "No"}},
       9 + 9 * 5},
  };
  for (const Case& c : cases) {
    model.NewStructure();
    AddFields(c.rows);
    // The failure message names the first row's type so the failing case can be found.
    EXPECT_EQ(model.TotalRecordSize(), c.size) << c.rows[0][1];
    EXPECT_EQ(model.RecordSizeText(), std::to_string(c.size));
    EXPECT_EQ(model.FieldCountText(), std::to_string(c.rows.size()));
  }
}

TEST_F(StructureModelTest, AnIdPickedAsAutoIncWithAPrimaryIndexMakesFourteen) {
  model.FieldsGridNewRow(1);  // typing into the untouched row starts it
  model.SetFieldCell(fcName, 1, "ID");
  // 'A' turns the default String into AutoInc; then 'Y' sets the primary index.
  model.FieldsGridKey(fcType, 1, 'A', {});
  model.FieldsGridKey(fcPrimaryIndex, 1, 'Y', {});
  EXPECT_EQ(model.FieldCell(fcType, 1), "AutoInc");
  EXPECT_EQ(model.FieldCountText(), "1");
  // 9 plus 5 for the AutoInc field gives 14.
  EXPECT_EQ(model.RecordSizeText(), "14");
}

TEST(StructureModelMemory, ACopyingFormHandsTheModelTheGridsRows) {
  ScriptedSite site;
  // Built from the site alone, the model keeps its own rows, and the form copies the grid's row
  // counts in.
  TStructureModel model(site);
  model.FieldsGridNewRow(1);
  model.SetFieldCell(fcName, 1, "A");
  // The grid appended a row and then dropped it again as empty; the form copies the count in.
  model.SetFieldRowCount(2);
  model.FieldsGridNewRow(2);
  EXPECT_EQ(model.FieldRowCount(), 2);
  EXPECT_EQ(model.FieldCell(fcRow, 2), "2");
  model.SetFieldRowCount(1);
  EXPECT_EQ(model.FieldRowCount(), 1);
  // A count below one still leaves one data row, and row 1 keeps its text.
  model.SetFieldRowCount(0);
  EXPECT_EQ(model.FieldRowCount(), 1) << "the grid keeps one data row";
  EXPECT_EQ(model.FieldCell(fcName, 1), "A");
  // A count above the maximum is held at StructureKeysMaxRows.
  model.SetKeyRowCount(40);
  EXPECT_EQ(model.KeyRowCount(), StructureKeysMaxRows);
}

class StructureLoadTest : public StructureModelTest {
 protected:
  testing::TempDir dir;

  // The password list is global to the engine, so clearing it keeps one test's password from
  // opening another test's table.
  void TearDown() override { en::TablePasswords().Clear(); }

  std::string Create(const std::string& name, std::vector<en::TIndexDescriptor> indexes,
                     const std::string& password = {}) {
    // The field numbers 5 and 9 differ from the row numbers, so the tests can see that loaded
    // numbers come from the file.
    std::vector<en::TFieldDescriptor> fields{Field(5, "ID", en::ftInteger), Field(9, "Caf\xE9", en::ftString, 20)};
    const std::string path = dir.PathOf(name);
    en::TDataFile table;
    table.SetExclusive(true);
    table.SetFileName(path);
    // The table is encrypted only when a password is given, with a blob block size of 1024 and a
    // description.
    table.CreateTable(!password.empty(), password, std::move(indexes), std::move(fields), 1024, "R\xE9sum\xE9");
    return path;
  }
};

TEST_F(StructureLoadTest, ATableWithoutSecondaryIndexesShowsOneEmptyKeysRow) {
  // Only a primary index, over field 5, and no secondary index.
  const std::string path = Create("PLAIN", {Index("", {5}, true)});
  en::TDataFile table;
  // A cell edited before the load must be replaced by the file's structure.
  model.SetFieldCell(fcName, 1, "Old");
  // With no password handler, the plain table opens directly; the load opens and then closes the
  // caller's cursor.
  model.LoadStructureFile(table, path, nullptr);
  EXPECT_FALSE(table.Opened());
  EXPECT_FALSE(model.IsNewStructure());
  EXPECT_EQ(model.Caption(), "Modify Structure - " + path);
  EXPECT_EQ(model.Description(), "R\xC3\xA9sum\xC3\xA9");
  EXPECT_EQ(model.BlobBlockSize(), "1024");
  EXPECT_FALSE(model.Encrypted());
  EXPECT_EQ(model.Password(), "");
  EXPECT_EQ(Column(fcName), (Names{"ID", "Caf\xC3\xA9"}));
  EXPECT_EQ(Column(fcFieldNumber), (Names{"5", "9"}));
  // The field in the primary index shows Yes.
  EXPECT_EQ(Column(fcPrimaryIndex), (Names{"Yes", "No"}));
  EXPECT_EQ(model.HighestFieldNumber(), 9);
  // With no secondary index, the keys grid shows a single empty row and counts nothing.
  EXPECT_EQ(model.KeyRowCount(), 1);
  EXPECT_TRUE(model.KeyRowIsEmpty(1));
  EXPECT_EQ(model.IndexCountText(), "0");
  EXPECT_EQ(model.FieldCountText(), "2");
  // A freshly loaded structure counts as unmodified.
  EXPECT_FALSE(model.StructureModified());

  // A new row of a restructure takes the number after the table's highest.
  fieldsGrid.AppendRow();
  model.FieldsGridNewRow(3);
  // 10 is the table's highest field number, 9, plus 1.
  EXPECT_EQ(model.FieldCell(fcFieldNumber, 3), "10");
}

TEST_F(StructureLoadTest, AnEncryptedTableShowsItsPasswordAndAWrongOneLeavesTheFileClosed) {
  // The expectations below read ByName as indexing field 9 then 5, descending and case-insensitive
  // but not unique.
  const std::string path = Create("SECRET", {Index("", {5}, true), Index("ByName", {9, 5}, false, true, true)}, "pw");
  // Creating the table left its password known; clearing the list makes the open depend on the
  // handler.
  en::TablePasswords().Clear();

  en::TDataFile table;
  int asked = 0;
  // The handler is asked once and refuses, so the load raises the engine's error.
  EXPECT_THROW(model.LoadStructureFile(table, path,
                                       [&](en::TDataFile&) {
                                         ++asked;
                                         return false;
                                       }),
               en::EDBEngineError);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(table.Opened());
  EXPECT_TRUE(model.IsNewStructure()) << "a failed load leaves the editor as it was";

  // This time the handler adds the password and returns true, and the open then succeeds.
  model.LoadStructureFile(table, path, [&](en::TDataFile&) {
    en::TablePasswords().Add("pw");
    return true;
  });
  EXPECT_TRUE(model.Encrypted());
  EXPECT_TRUE(model.PasswordWritable());
  EXPECT_EQ(model.Password(), "pw");
  EXPECT_EQ(KeyColumn(kcName), Names{"ByName"});
  // The fields cell lists the index's fields by name in index order.
  EXPECT_EQ(KeyColumn(kcFields), Names{"Caf\xC3\xA9;ID"});
  EXPECT_EQ(KeyColumn(kcDescending), Names{"Yes"});
  EXPECT_EQ(KeyColumn(kcCaseInsensitive), Names{"Yes"});
  EXPECT_EQ(KeyColumn(kcUnique), Names{"No"});
  EXPECT_EQ(model.IndexCountText(), "1");

  // The handler was for the open only: the file opens again without it only because the password
  // is known now.
  en::TablePasswords().Clear();
  table.SetFileName(path);
  // Without the password in the list, a plain open fails.
  EXPECT_THROW(table.Open(), en::EDBEngineError);
}

TEST_F(StructureLoadTest, LoadingLeavesEveryFileOfTheTableAsItWas) {
  // A memo gives the table its blob file, a secondary index a second tree in the index file.
  std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20),
                                           Field(3, "Notes", en::ftBlob, 0, en::fstMemo)};
  const std::string path = dir.PathOf("KEPT");
  // The memo field gives the table a blob file next to its data and index files.
  en::testing::CreateTableAt(path, std::move(fields), {Index("", {1}, true), Index("ByName", {2})}, false, "pw");
  const std::vector<std::string> files{path + ".DAT", path + ".IDX", path + ".BLB"};
  std::vector<std::string> before;
  // A byte-for-byte snapshot of each file before any load.
  for (const std::string& file : files) before.push_back(testing::ReadWholeFile(file));

  auto expectUntouched = [&] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(testing::ReadWholeFile(files[i]), before[i]) << files[i] << " was written";
    }
  };
  en::TablePasswords().Clear();
  // Both cursor modes are tried: the load must not write either way and must hand the cursor back
  // in the mode it came in.
  for (const bool callerReadOnly : {false, true}) {
    SCOPED_TRACE(callerReadOnly ? "a read-only cursor" : "a cursor that may write");
    en::TDataFile table;
    // The caller's read-only setting is checked again after the load.
    table.SetReadOnly(callerReadOnly);
    // Refused at the password: nothing opened, nothing written.
    EXPECT_THROW(model.LoadStructureFile(table, path + ".DAT", [](en::TDataFile&) { return false; }),
                 en::EDBEngineError);
    expectUntouched();
    EXPECT_EQ(table.ReadOnly(), callerReadOnly);
    // The second load succeeds once the handler supplies the password.
    model.LoadStructureFile(table, path + ".DAT", [](en::TDataFile&) {
      en::TablePasswords().Add("pw");
      return true;
    });
    // Clearing the password again makes the next pass's refused load really fail at the password.
    en::TablePasswords().Clear();
    EXPECT_FALSE(table.Opened());
    EXPECT_EQ(Column(fcName), (Names{"ID", "Name", "Notes"}));
    expectUntouched();
    // The cursor is the caller's again, in the caller's mode.
    EXPECT_EQ(table.ReadOnly(), callerReadOnly);
  }
}

TEST_F(StructureLoadTest, AMissingTableRaisesTheEnginesError) {
  en::TDataFile table;
  // A path with no table raises the engine's error and leaves the cursor closed.
  EXPECT_THROW(model.LoadStructureFile(table, dir.PathOf("MISSING"), nullptr), en::EDBEngineError);
  EXPECT_FALSE(table.Opened());
}

}  // namespace
}  // namespace kavrin::utility
