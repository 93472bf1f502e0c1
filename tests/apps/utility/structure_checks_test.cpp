/*
 * Tests the table-structure editor's checks, definition building and close and data-loss decisions
 * against a scripted site. A `TStructureModel` is wired to a `RecordingSite`, which logs every
 * error, question and control made current as a string. Each test fills the field and key grids
 * through the fixture helpers and then calls one check (`FieldsGridRowExit`, `KeysGridRowExit`,
 * `ValidateStructure`, `ValidateSecondaryIndexes`, `DecideClose`). It then compares the site's log
 * with the expected event list. The table tests create real data files with the engine, load them
 * into the model, build definitions back and restructure, so editor and engine are checked against
 * each other.
 */
#include "apps/utility/structure_checks.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/error_codes.h"
#include "engine/password_list.h"
#include "runtime/conversions.h"
#include "tests/engine/error_code_of.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

namespace en = engine;
using en::testing::ErrorCodeOf;
using en::testing::Field;
using en::testing::Index;
using Names = std::vector<std::string>;

// Every box and every place made current, in order; the questions answered from scripts, and a
// question nobody expected fails the test naming it.
class RecordingSite : public TStructureSite {
 public:
  // Log of every callback in call order. Tests clear it after their setup so that only the events
  // of the call under test are compared.
  std::vector<std::string> events;
  // Scripted answers to the save-changes question, consumed front first. An empty deque means no
  // question is expected.
  std::deque<TYesNoCancel> closeAnswers;
  // Scripted answers to data-loss questions, consumed front first like `closeAnswers`.
  std::deque<TDataLossAnswer> lossAnswers;

  // No check under test asks a plain yes/no question, so any call fails the running test.
  bool Confirm(const std::string& question) override {
    ADD_FAILURE() << "Unexpected question: " << question;
    return false;
  }
  TYesNoCancel ConfirmWithCancel(const std::string& question) override {
    events.push_back("ask: " + question);
    // An unscripted question fails the test and answers `Cancel`, which stops the caller rather
    // than letting it go on.
    if (closeAnswers.empty()) {
      ADD_FAILURE() << "Unexpected question: " << question;
      return TYesNoCancel::Cancel;
    }
    const TYesNoCancel answer = closeAnswers.front();
    closeAnswers.pop_front();
    return answer;
  }
  TDataLossAnswer AskDataLoss(const std::string& message) override {
    events.push_back("loss: " + message);
    if (lossAnswers.empty()) {
      ADD_FAILURE() << "Unexpected question: " << message;
      return TDataLossAnswer::Cancel;
    }
    const TDataLossAnswer answer = lossAnswers.front();
    lossAnswers.pop_front();
    return answer;
  }
  void Error(const std::string& message) override { events.push_back("error: " + message); }
  // Logs the control and row together with the page that control lives on, so the tests also pin
  // which page `PageOf` chooses.
  void MakeCurrent(TStructureControl control, int row) override {
    // Indexed by the control's enum value, so this order must follow the enumerators of
    // `TStructureControl`.
    static const char* const kNames[] = {"FieldsGrid", "KeysGrid", "DescriptionEdit", "PasswordEdit",
                                         "BlobBlockSizeEdit"};
    events.push_back(std::string("current: ") + kNames[static_cast<int>(control)] + " " + std::to_string(row) +
                     (PageOf(control) == TStructurePage::Structure ? " on Structure" : " on Secondary Indexes"));
  }
};

// These three helpers build strings exactly as `RecordingSite` writes them, so expected event
// lists compare equal to the log.
std::string Error(const std::string& message) { return "error: " + message; }
std::string FieldsRow(int row) { return "current: FieldsGrid " + std::to_string(row) + " on Structure"; }
std::string KeysRow(int row) { return "current: KeysGrid " + std::to_string(row) + " on Secondary Indexes"; }

// Shared tail of every "cannot be stored" message. Tests append it after the quoted offending
// text.
const std::string kLacks = " has a character that the ANSI code page (Windows-1252) of table definitions lacks";
const std::string kOmega = "\xCE\xA9";  // no Windows-1252 character

// One field-grid row as cell texts. Required and primary default to "No" so that most cases give
// only name, type and length.
struct TRow {
  std::string name;
  std::string type;
  std::string length;
  std::string required = "No";
  std::string primary = "No";
};

class StructureChecksTest : public ::testing::Test {
 public:
  RecordingSite site;
  TStructureModel model{site};

  // Appends each row after the last, except that the first field fills row 1 while that row is
  // blank and has no field number.
  void AddFields(const std::vector<TRow>& rows) {
    for (const TRow& cells : rows) {
      int row = 1;
      // A new structure's grid already shows one blank row. Without this test, the first field
      // would go on row 2 and leave an empty row 1 behind.
      if (!model.FieldsGridEmpty() || !model.FieldCell(fcFieldNumber, 1).empty()) {
        row = model.FieldRowCount() + 1;
        model.SetFieldRowCount(row);
      }
      model.FieldsGridNewRow(row);
      model.SetFieldCell(fcName, row, cells.name);
      model.SetFieldCell(fcType, row, cells.type);
      model.SetFieldCell(fcLength, row, cells.length);
      model.SetFieldCell(fcRequired, row, cells.required);
      model.SetFieldCell(fcPrimaryIndex, row, cells.primary);
    }
  }

  // Appends a secondary-index row the same way as `AddFields`, then sets its key fields from the
  // listed field rows.
  void AddKey(const std::string& name, const std::vector<int>& fieldRows, bool unique = false) {
    int row = 1;
    if (!model.KeysGridEmpty()) {
      row = model.KeyRowCount() + 1;
      model.SetKeyRowCount(row);
    }
    model.KeysGridNewRow(row);
    model.SetKeyCell(kcName, row, name);
    if (unique) model.SetKeyCell(kcUnique, row, "Yes");
    std::vector<TKeyField> keyFields;
    for (int fieldRow : fieldRows) {
      // Each key field is captured by the row's name and field number as they are now; later
      // renames reach the index only through the row-exit check.
      keyFields.push_back({model.FieldCell(fcName, fieldRow), model.FieldNumberOfRow(fieldRow)});
    }
    model.SetIndexFields(row, keyFields);
  }

  // ID, the primary index, and Name.
  void ValidStructure() {
    // `NewStructure` clears everything first, so a case's earlier changes never leak into the next
    // one.
    model.NewStructure();
    AddFields({{"ID", "Integer", "0", "Yes", "Yes"}, {"Name", "String", "20"}});
  }
};

// --- Row checks ---------------------------------------------------------------------------------------

struct FieldRowCase {
  TRow row;
  // When set, the length cell must read this after the check, which shows a blank length being
  // rewritten.
  std::string message;  // empty: the row passes
  std::string lengthAfter = "";
  // Texts in the order description, default, minimum, maximum, as the `SetFieldDetails` and
  // `BuildDefinitions` tests show.
  TFieldDetailsTexts details = {};
};

// Each case sits in row 2 below an existing "Code" row, so the duplicate-name cases compare
// against it trimmed and case-insensitively. The last case shows the length rules are checked
// before the detail texts.
TEST_F(StructureChecksTest, TheFieldsRowCheckGivesTheFirstFailureInItsOrder) {
  const std::string bcdDecimals = "The field length (decimals) for BCD fields must be less than or equal to 4";
  const std::string stringLength = "The field length for String fields must be less than or equal to 245 bytes";
  const std::string notZero = "The field length must be set to 0 for this data type";
  const std::string positive = "The field length must be greater than 0 bytes";
  const std::vector<FieldRowCase> cases{
      {{"", "String", "10"}, "The field name cannot be left blank"},
      {{"   ", "String", "10"}, "The field name cannot be left blank"},
      {{"", "Integer", "5"}, "The field name cannot be left blank"},
      {{"1abc", "String", "10"}, "The field name must begin with an alpha character"},
      {{"_x", "String", "10"}, "The field name must begin with an alpha character"},
      {{"\xC3\x89"
        "clair",
        "String", "10"},
       "The field name must begin with an alpha character"},
      {{" code ", "String", "10"}, "This field name already exists"},
      {{"CODE", "Integer", "5"}, "This field name already exists"},
      {{"Code2", "String", "10"}, ""},
      {{"Qty", "Integer", "5"}, notZero},
      {{"Qty", "Integer", "99999999999"}, notZero},
      {{"Day", "Date", "0"}, ""},
      {{"Text", "String", "245"}, ""},
      {{"Text", "String", "246"}, stringLength},
      {{"Text", "String", "99999999999"}, stringLength},
      {{"Raw", "Bytes", "246"}, "The field length for Bytes fields must be less than or equal to 245 bytes"},
      {{"Raw", "Bytes", "1"}, ""},
      {{"Text", "String", "0"}, positive},
      {{"Text", "String", ""}, positive, "0"},
      {{"Price", "BCD", "4"}, ""},
      {{"Price", "BCD", "5"}, bcdDecimals},
      {{"Price", "BCD", "99999999999"}, bcdDecimals},
      {{"Price", "BCD", "0"}, ""},
      {{"Price", "BCD", ""}, "", "0"},
      {{"Text", "String", "12a"}, "The field length must be a number"},
      {{"Caf\xC3\xA9", "String", "10"}, ""},
      {{"A;B", "String", "10"}, "The field name of row 2 'A;B' cannot contain a semicolon (;)"},
      {{"a" + kOmega, "String", "10"}, "The field name of row 2 'a" + kOmega + "'" + kLacks + ": '" + kOmega + "'"},
      {{"Memo1", "Memo", "0"},
       "The description of row 2 '" + kOmega + "'" + kLacks + ": '" + kOmega + "'",
       "",
       {kOmega, "", "", ""}},
      {{"Flag", "Boolean", "0"}, "The default value specified is not a Boolean Value.", "", {"", "maybe", "", ""}},
      {{"Flag", "Boolean", "0"}, "", "", {"", "TRUE", "false", ""}},
      {{"Qty", "Integer", "0"}, "The minimum value specified is not an Integer Value.", "", {"", "", "abc", ""}},
      // The length rules come before the texts.
      {{"Qty", "Integer", "3"}, notZero, "", {"", "", "abc", ""}},
  };
  // Row 2 is the row under test. Messages that name a row therefore say "row 2".
  for (const FieldRowCase& c : cases) {
    model.NewStructure();
    AddFields({{"Code", "String", "5"}, c.row});
    model.SetFieldDetails(2, c.details);
    // Filling the grid may already have logged events, so only what the row-exit check itself
    // reports is kept.
    site.events.clear();
    const bool passed = FieldsGridRowExit(model, 2);
    EXPECT_EQ(passed, c.message.empty()) << c.row.name << " " << c.row.type << " '" << c.row.length << "'";
    EXPECT_EQ(site.events, c.message.empty() ? Names{} : Names{Error(c.message)})
        << c.row.name << " " << c.row.type << " '" << c.row.length << "'";
    // A blank length is rewritten to "0" before its rule is applied: String then fails as not
    // positive, while BCD passes with 0 decimals.
    if (!c.lengthAfter.empty()) {
      EXPECT_EQ(model.FieldCell(fcLength, 2), c.lengthAfter);
    }
  }
}

// Index field lists follow a rename only once the renamed row passes its exit check.
TEST_F(StructureChecksTest, ARenamedFieldReachesItsIndexesWhenItsRowPasses) {
  AddFields({{"A", "String", "5", "No", "Yes"}, {"B", "Integer", "0"}});
  AddKey("K1", {1, 2});
  AddKey("K2", {2});
  // Row 2 now duplicates row 1's "A", so the exit fails and key 1 keeps listing "A;B".
  model.SetFieldCell(fcName, 2, "A");
  EXPECT_FALSE(FieldsGridRowExit(model, 2));
  EXPECT_EQ(model.KeyCell(kcFields, 1), "A;B");

  model.SetFieldCell(fcName, 2, "Bee");
  EXPECT_EQ(model.KeyCell(kcFields, 1), "A;B") << "not before the row is left";
  EXPECT_TRUE(FieldsGridRowExit(model, 2));
  EXPECT_EQ(model.KeyCell(kcFields, 1), "A;Bee");
  EXPECT_EQ(model.KeyCell(kcFields, 2), "Bee");
  // The chooser of key 2 lists the new name with field number 2, so both the text and the stored
  // choice were updated.
  EXPECT_EQ(model.IndexFieldChoices(2).Chosen, (TChooserItems{{"Bee", 2, false}}));
}

// Row 1 is "ByName", so a blank, a leading digit, a trimmed or case-changed duplicate and an
// unstorable character each fail row 2 with one message.
TEST_F(StructureChecksTest, TheKeysRowCheckGivesTheFirstFailureInItsOrder) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "The index name cannot be left blank"},
      {"  ", "The index name cannot be left blank"},
      {"9th", "The index name must begin with an alpha character"},
      {" byname ", "This index name already exists"},
      {"BYNAME", "This index name already exists"},
      {"x" + kOmega, "The index name of row 2 'x" + kOmega + "'" + kLacks + ": '" + kOmega + "'"},
      {"ByCode", ""},
  };
  for (const auto& [name, message] : cases) {
    ValidStructure();
    AddKey("ByName", {2});
    AddKey(name, {1});
    site.events.clear();
    EXPECT_EQ(KeysGridRowExit(model, 2), message.empty()) << name;
    EXPECT_EQ(site.events, message.empty() ? Names{} : Names{Error(message)}) << name;
  }
}

// --- Structure checks ---------------------------------------------------------------------------------

struct StructureCase {
  const char* what;
  std::function<void(StructureChecksTest&)> change;
  Names events;  // nothing: the structure passes
};

TEST_F(StructureChecksTest, TheStructureChecksRunInOrderAndMakeTheirPlaceCurrent) {
  const std::string password = "The password provided is either blank or greater than 15 characters in length";
  const std::string blockSize = "The BLOB block size must be between 64 and 65535";
  // Builds `count` SmallInt fields that all belong to the primary index, for testing the 16-field
  // limit.
  auto sixteen = [](StructureChecksTest& t, int count) {
    t.model.NewStructure();
    for (int k = 1; k <= count; ++k) t.AddFields({{"F" + std::to_string(k), "SmallInt", "0", "No", "Yes"}});
  };
  // Each case breaks the valid baseline once. When two rules fail, only the first one in check
  // order is reported.
  const std::vector<StructureCase> cases{
      {"a valid structure", [](auto&) {}, {}},
      {"encrypted with a blank password",
       [](auto& t) {
         t.model.SetEncrypted(true);
         t.model.SetPassword(" ");
       },
       {Error(password)}},
      {"encrypted without a password", [](auto& t) { t.model.SetEncrypted(true); }, {Error(password)}},
      {"a password of 15 characters",
       [](auto& t) {
         t.model.SetEncrypted(true);
         t.model.SetPassword("abcdefghijklmno");
       },
       {}},
      {"a password of 16 characters",
       [](auto& t) {
         t.model.SetEncrypted(true);
         t.model.SetPassword("abcdefghijklmnop");
       },
       {Error(password)}},
      {"a password of 15 with blanks around",
       [](auto& t) {
         t.model.SetEncrypted(true);
         // The blanks are trimmed before the 15-character limit is applied, so this case passes.
         t.model.SetPassword(" abcdefghijklmno ");
       },
       {}},
      {"a password Windows-1252 cannot hold",
       [](auto& t) {
         t.model.SetEncrypted(true);
         t.model.SetPassword("p" + kOmega);
       },
       {"current: PasswordEdit 0 on Structure", Error("The password" + kLacks)}},
      {"block size 63", [](auto& t) { t.model.SetBlobBlockSize("63"); }, {Error(blockSize)}},
      {"block size 64", [](auto& t) { t.model.SetBlobBlockSize("64"); }, {}},
      {"block size 65535", [](auto& t) { t.model.SetBlobBlockSize("65535"); }, {}},
      {"block size 65536", [](auto& t) { t.model.SetBlobBlockSize("65536"); }, {Error(blockSize)}},
      {"block size abc", [](auto& t) { t.model.SetBlobBlockSize("abc"); }, {Error(blockSize)}},
      {"block size empty", [](auto& t) { t.model.SetBlobBlockSize(""); }, {Error(blockSize)}},
      {"the password before the block size",
       [](auto& t) {
         t.model.SetEncrypted(true);
         // Both the password and the block size are wrong here, yet only the password error
         // appears; the checks stop at the first failure.
         t.model.SetBlobBlockSize("1");
       },
       {Error(password)}},
      {"a description Windows-1252 cannot hold",
       [](auto& t) { t.model.SetDescription(kOmega); },
       {"current: DescriptionEdit 0 on Structure",
        Error("The description of the data file '" + kOmega + "'" + kLacks + ": '" + kOmega + "'")}},
      {"no field",
       [](auto& t) { t.model.NewStructure(); },
       {FieldsRow(1), Error("You must define at least one field in the structure")}},
      {"no field but a blank password first",
       [](auto& t) {
         t.model.NewStructure();
         // The missing password is reported ahead of the missing fields, so the password rule runs
         // before the field rules.
         t.model.SetEncrypted(true);
       },
       {Error(password)}},
      {"a default Windows-1252 cannot hold",
       [](auto& t) {
         t.model.SetFieldDetails(2, {"", kOmega, "", ""});
       },
       {FieldsRow(2), Error("The default value of row 2 '" + kOmega + "'" + kLacks + ": '" + kOmega + "'")}},
      {"a field name holding the index field lists' separator",
       [](auto& t) { t.model.SetFieldCell(fcName, 2, "A;B"); },
       {FieldsRow(2), Error("The field name of row 2 'A;B' cannot contain a semicolon (;)")}},
      {"no primary index",
       [](auto& t) { t.model.SetFieldCell(fcPrimaryIndex, 1, "No"); },
       {FieldsRow(1), Error("You must define a primary index")}},
      {"16 primary index fields", [&](auto& t) { sixteen(t, 16); }, {}},
      {"17 primary index fields",
       [&](auto& t) { sixteen(t, 17); },
       {FieldsRow(17), Error("The primary index cannot have more than 16 fields")}},
      {"a primary key of 254 bytes",
       [](auto& t) {
         // 244 + Integer + Boolean makes 254, the largest key allowed. The two fields after the
         // String therefore take 10 bytes together.
         t.model.NewStructure();
         t.AddFields({{"S", "String", "244", "No", "Yes"}, {"I", "Integer", "0", "No", "Yes"}});
         t.AddFields({{"B", "Boolean", "0", "No", "Yes"}});
       },
       {}},
      {"a primary key of 255 bytes",
       [](auto& t) {
         t.model.NewStructure();
         // One more String byte gives 255. The failure points at row 3, where the running sum
         // first passes 254.
         t.AddFields({{"S", "String", "245", "No", "Yes"}, {"I", "Integer", "0", "No", "Yes"}});
         t.AddFields({{"B", "Boolean", "0", "No", "Yes"}});
       },
       {FieldsRow(3), Error("The primary index cannot have a key longer than 254 bytes")}},
      {"a primary key of 256 bytes",
       [](auto& t) {
         t.model.NewStructure();
         // X sits outside the key, so it adds no bytes. The failure points at row 4 (W), not at
         // the last key field in row 5.
         t.AddFields({{"S", "String", "245", "No", "Yes"}, {"X", "Date", "0"}, {"I", "Integer", "0", "No", "Yes"}});
         t.AddFields({{"W", "Word", "0", "No", "Yes"}, {"B", "Boolean", "0", "No", "Yes"}});
       },
       {FieldsRow(4), Error("The primary index cannot have a key longer than 254 bytes")}},
  };
  // A check passes exactly when it logs nothing. Checking both the return value and the log keeps
  // them consistent.
  for (const StructureCase& c : cases) {
    ValidStructure();
    c.change(*this);
    site.events.clear();
    EXPECT_EQ(ValidateStructure(model), c.events.empty()) << c.what;
    EXPECT_EQ(site.events, c.events) << c.what;
  }
}

// The empty-index case shows every row is checked for missing fields before any row's field count
// is looked at.
TEST_F(StructureChecksTest, TheSecondaryIndexChecksRunOverEveryRow) {
  const std::vector<StructureCase> cases{
      {"no secondary index", [](auto&) {}, {}},
      {"an index over a field", [](auto& t) { t.AddKey("ByName", {2}); }, {}},
      {"an index without fields",
       [](auto& t) {
         t.AddKey("ByName", {2});
         t.AddKey("Empty", {});
       },
       {KeysRow(2), Error("You must define at least one field as part of the secondary index Empty.")}},
      {"an empty index before an index of 17 fields",
       [](auto& t) {
         // Fields 3 to 17 join the baseline's two, so index "Big" can span 17 fields.
         for (int k = 3; k <= 17; ++k) t.AddFields({{"F" + std::to_string(k), "Boolean", "0"}});
         std::vector<int> rows;
         for (int k = 1; k <= 17; ++k) rows.push_back(k);
         t.AddKey("Big", rows);
         t.AddKey("Empty", {});
       },
       {KeysRow(2), Error("You must define at least one field as part of the secondary index Empty.")}},
      {"an index of 16 fields",
       [](auto& t) {
         for (int k = 3; k <= 16; ++k) t.AddFields({{"F" + std::to_string(k), "Boolean", "0"}});
         std::vector<int> rows;
         for (int k = 1; k <= 16; ++k) rows.push_back(k);
         t.AddKey("Big", rows);
       },
       {}},
      {"an index of 17 fields",
       [](auto& t) {
         // The 17-field index is placed at row 2 behind a valid index, so the reported row shows
         // the loop walks on past row 1.
         for (int k = 3; k <= 17; ++k) t.AddFields({{"F" + std::to_string(k), "Boolean", "0"}});
         std::vector<int> rows;
         for (int k = 1; k <= 17; ++k) rows.push_back(k);
         t.AddKey("ByName", {2});
         t.AddKey("Big", rows);
       },
       {KeysRow(2), Error("The secondary index Big cannot have more than 16 fields")}},
      {"an index name Windows-1252 cannot hold",
       [](auto& t) { t.AddKey("x" + kOmega, {2}); },
       {KeysRow(1), Error("The index name of row 1 'x" + kOmega + "'" + kLacks + ": '" + kOmega + "'")}},
  };
  for (const StructureCase& c : cases) {
    ValidStructure();
    c.change(*this);
    site.events.clear();
    EXPECT_EQ(ValidateSecondaryIndexes(model), c.events.empty()) << c.what;
    EXPECT_EQ(site.events, c.events) << c.what;
  }
}

// The editor refuses exactly the key lengths the engine refuses, the record id of a non-unique
// secondary index counted.
TEST_F(StructureChecksTest, KeyLengthsAreRefusedExactlyWhereTheEngineRefusesThem) {
  // `keyRows` chooses the key: none means the primary index over every field, otherwise one
  // secondary index over those rows.
  struct Case {
    const char* what;
    std::vector<TRow> rows;
    std::vector<int> keyRows;  // empty: no secondary index
    bool unique;
    std::int64_t length;
  };
  // "unique 252" and "non-unique 256" share their fields, so the record id of a non-unique index
  // adds 4 bytes.
  const std::vector<Case> cases{
      {"primary 254",
       {{"S", "String", "244", "No", "Yes"}, {"I", "Integer", "0", "No", "Yes"}, {"B", "Boolean", "0", "No", "Yes"}},
       {},
       false,
       254},
      {"primary 255",
       {{"S", "String", "245", "No", "Yes"}, {"I", "Integer", "0", "No", "Yes"}, {"B", "Boolean", "0", "No", "Yes"}},
       {},
       false,
       255},
      {"primary 256",
       {{"S", "String", "245", "No", "Yes"}, {"I", "Integer", "0", "No", "Yes"}, {"W", "Bytes", "3", "No", "Yes"}},
       {},
       false,
       256},
      {"non-unique 254", {{"S", "String", "245", "No", "Yes"}, {"T", "SmallInt", "0"}}, {1, 2}, false, 254},
      {"non-unique 255", {{"S", "String", "245", "No", "Yes"}, {"T", "Bytes", "3"}}, {1, 2}, false, 255},
      {"non-unique 256", {{"S", "String", "245", "No", "Yes"}, {"T", "Integer", "0"}}, {1, 2}, false, 256},
      {"unique 252", {{"S", "String", "245", "No", "Yes"}, {"T", "Integer", "0"}}, {1, 2}, true, 252},
      {"unique 255", {{"S", "String", "244", "No", "Yes"}, {"T", "Float", "0"}}, {1, 2}, true, 255},
      {"unique 256", {{"S", "String", "245", "No", "Yes"}, {"T", "Float", "0"}}, {1, 2}, true, 256},
  };
  for (const Case& c : cases) {
    model.NewStructure();
    AddFields(c.rows);
    std::vector<std::int16_t> numbers;
    if (c.keyRows.empty()) {
      // The primary-index case passes the field numbers of every row in grid order.
      for (int row = 1; row <= model.FieldRowCount(); ++row) numbers.push_back(model.FieldNumberOfRow(row));
    } else {
      AddKey("Key", c.keyRows, c.unique);
      for (int row : c.keyRows) numbers.push_back(model.FieldNumberOfRow(row));
    }
    // The third argument says whether the key is secondary and the fourth whether it is unique;
    // only a non-unique secondary key counts the record id.
    EXPECT_EQ(IndexKeyLength(model, numbers, !c.keyRows.empty(), c.unique), c.length) << c.what;
    site.events.clear();
    // The editor refuses a key when either check fails. Both run as they would before a save.
    const bool editor = ValidateStructure(model) && ValidateSecondaryIndexes(model);
    EXPECT_EQ(editor, c.length <= 254) << c.what;

    // The same grid is handed to the engine's own definition check, so the editor's 254-byte limit
    // is tested against the engine's.
    TStructureDefinitions definitions = BuildDefinitions(model);
    const en::TErrorCode engine = ErrorCodeOf(
        [&] { en::TDataFile::ValidateDefinition(false, "", definitions.Indexes, definitions.Fields, 512, "T"); });
    EXPECT_EQ(engine, editor ? en::ec::Success : en::ec::InvalidKeySize) << c.what;
  }
}

// --- Definitions --------------------------------------------------------------------------------------

TEST_F(StructureChecksTest, ANewTableNumbersItsFieldsByTheirRowsAfterADrag) {
  // A is the only primary field. Dropping row 3 at row 1 gives C, A, B, so a new table renumbers A
  // as field 2.
  AddFields({{"A", "String", "10", "Yes", "Yes"}, {"B", "Integer", "0"}, {"C", "Date", "0"}});
  AddKey("ByCA", {3, 1});
  model.DropField(3, 1);  // C, A, B
  const TStructureDefinitions definitions = BuildDefinitions(model);
  ASSERT_EQ(definitions.Fields.size(), 3u);
  EXPECT_EQ(definitions.Fields[0].Name, "C");
  EXPECT_EQ(definitions.Fields[0].FieldNumber, 1);
  EXPECT_EQ(definitions.Fields[1].Name, "A");
  EXPECT_EQ(definitions.Fields[1].FieldNumber, 2);
  EXPECT_EQ(definitions.Fields[2].FieldNumber, 3);
  ASSERT_EQ(definitions.Indexes.size(), 2u);
  // Index 0 is the unnamed, unique primary index. A zero ends each key-field list.
  EXPECT_EQ(definitions.Indexes[0].Name, "");
  EXPECT_EQ(definitions.Indexes[0].Unique, 1);
  EXPECT_EQ(definitions.Indexes[0].KeyFields[0], 2);
  EXPECT_EQ(definitions.Indexes[0].KeyFields[1], 0);
  EXPECT_EQ(definitions.Indexes[1].Name, "ByCA");
  // "ByCA" keeps its order C then A and follows the new numbers 1 and 2.
  EXPECT_EQ(definitions.Indexes[1].KeyFields[0], 1);
  EXPECT_EQ(definitions.Indexes[1].KeyFields[1], 2);
  EXPECT_EQ(definitions.Indexes[1].KeyFields[2], 0);

  // A row inserted above the others makes every row's number its position, not its old "#".
  model.SetFieldRowCount(4);
  model.FieldsGridNewRow(4);
  model.SetFieldCell(fcName, 4, "D");
  model.DropField(4, 1);  // D, C, A, B
  const TStructureDefinitions moved = BuildDefinitions(model);
  Names names;
  std::vector<std::int16_t> numbers;
  for (const auto& field : moved.Fields) {
    names.push_back(field.Name);
    numbers.push_back(field.FieldNumber);
  }
  EXPECT_EQ(names, (Names{"D", "C", "A", "B"}));
  EXPECT_EQ(numbers, (std::vector<std::int16_t>{1, 2, 3, 4}));
  // C and A are now fields 2 and 3, and the index follows them.
  EXPECT_EQ(moved.Indexes[1].KeyFields[0], 2);
  EXPECT_EQ(moved.Indexes[1].KeyFields[1], 3);
}

// Texts pass from the model's multi-byte form into the stored single-byte code page, and each text
// is cut to its stored size.
TEST_F(StructureChecksTest, DefinitionsCarryEveryCellInTheStoredCodePage) {
  model.SetEncrypted(true);
  model.SetPassword("s\xC3\xA9same");
  model.SetDescription("R\xC3\xA9sum\xC3\xA9 " + std::string(60, 'x'));
  model.SetBlobBlockSize("1024");
  model.SetPrimaryDescending(true);
  model.SetPrimaryCaseInsensitive(true);
  AddFields({{"Caf\xC3\xA9", "String", "20", "Yes", "Yes"},
             {"Price", "BCD", "2"},
             {"Flag", "Boolean", "0"},
             {"Pic", "Graphic", "0"},
             {"Serial", "AutoInc", "0"},
             {std::string(35, 'N'), "Currency", "0"}});
  // Row 1's details in the order description, default, minimum, maximum. The 55 'z' maximum is cut
  // to 50 bytes.
  model.SetFieldDetails(1, {"Le caf\xC3\xA9", "Na\xC3\xAFve", "A", std::string(55, 'z')});
  // Boolean texts are accepted in any case and rewritten as "True" or "False".
  model.SetFieldDetails(3, {"", "true", "FALSE", "True"});
  AddKey("ByPrice", {2, 1}, true);
  model.SetKeyCell(kcDescending, 1, "Yes");

  const TStructureDefinitions d = BuildDefinitions(model);
  EXPECT_TRUE(d.Encrypted);
  EXPECT_EQ(d.Password, "s\xE9same");
  // The seven-byte stored prefix plus 43 'x' makes 50 bytes, the same cap the field maximum gets.
  EXPECT_EQ(d.Description, "R\xE9sum\xE9 " + std::string(43, 'x'));
  EXPECT_EQ(d.BlobBlockSize, 1024);
  ASSERT_EQ(d.Fields.size(), 6u);
  const en::TFieldDescriptor& cafe = d.Fields[0];
  EXPECT_EQ(cafe.Name, "Caf\xE9");
  EXPECT_EQ(cafe.Type, en::ftString);
  EXPECT_EQ(cafe.Size, 20);
  EXPECT_TRUE(cafe.Required);
  EXPECT_EQ(cafe.Description, "Le caf\xE9");
  EXPECT_EQ(cafe.Default, "Na\xEFve");
  EXPECT_EQ(cafe.Minimum, "A");
  EXPECT_EQ(cafe.Maximum, std::string(50, 'z'));
  EXPECT_EQ(d.Fields[1].Type, en::ftBCD);
  // A BCD length cell holds the decimals. The built field carries it as `Decimals` and has a
  // `Size` of 0.
  EXPECT_EQ(d.Fields[1].Decimals, 2);
  EXPECT_EQ(d.Fields[1].Size, 0);
  EXPECT_FALSE(d.Fields[1].Required);
  EXPECT_EQ(d.Fields[2].Default, "True");
  EXPECT_EQ(d.Fields[2].Minimum, "False");
  EXPECT_EQ(d.Fields[2].Maximum, "True");
  EXPECT_EQ(d.Fields[3].Type, en::ftBlob);
  EXPECT_EQ(d.Fields[3].Subtype, en::fstGraphic);
  EXPECT_EQ(d.Fields[4].Type, en::ftInteger);
  EXPECT_EQ(d.Fields[4].Subtype, en::fstAutoInc);
  // The 35-character name is stored as its first 30 characters.
  EXPECT_EQ(d.Fields[5].Name, std::string(30, 'N'));
  EXPECT_EQ(d.Fields[5].Subtype, en::fstMoney);
  // The primary index takes its flags from the model's primary settings. The secondary index takes
  // them from its key-row cells.
  EXPECT_EQ(d.Indexes[0].Descending, 1);
  EXPECT_EQ(d.Indexes[0].CaseInsensitive, 1);
  EXPECT_EQ(d.Indexes[1].Descending, 1);
  EXPECT_EQ(d.Indexes[1].CaseInsensitive, 0);
  EXPECT_EQ(d.Indexes[1].Unique, 1);
}

// A name that cannot be converted throws rather than being cut or having a character replaced.
TEST_F(StructureChecksTest, DefinitionsRefuseWhatTheyCannotStoreRatherThanCutOrReplaceIt) {
  ValidStructure();
  model.SetFieldCell(fcName, 2, "N" + kOmega);
  EXPECT_THROW(BuildDefinitions(model), runtime::EConvertError);

  model.NewStructure();
  // Seventeen primary fields make `BuildDefinitions` throw the same message `ValidateStructure`
  // shows.
  for (int k = 1; k <= 17; ++k) AddFields({{"F" + std::to_string(k), "SmallInt", "0", "No", "Yes"}});
  try {
    BuildDefinitions(model);
    ADD_FAILURE() << "17 key fields were built";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The primary index cannot have more than 16 fields");
  }
}

// --- A real table -------------------------------------------------------------------------------------

class StructureTableTest : public StructureChecksTest {
 protected:
  testing::TempDir dir;
  std::string path = dir.PathOf("TYPES");

  // `Load` registers the table password globally, so it is cleared here to keep it from reaching
  // later tests.
  void TearDown() override { en::TablePasswords().Clear(); }

  // One field of every type the editor offers, numbered out of order, with two secondary indexes.
  void CreateEveryType() {
    // Field numbers skip 15 and run to 20, so the highest number differs from the row count and
    // number and row can be told apart.
    std::vector<en::TFieldDescriptor> fields{
        Field(3, "Name", en::ftString, 20),
        Field(1, "Data", en::ftBlob),
        Field(7, "Photo", en::ftBlob, 0, en::fstGraphic),
        Field(4, "Notes", en::ftBlob, 0, en::fstMemo),
        Field(5, "Rich", en::ftBlob, 0, en::fstFormattedMemo),
        Field(6, "Bin", en::ftBlob, 0, en::fstBinary),
        Field(2, "Typed", en::ftBlob, 0, en::fstTypedBinary),
        Field(8, "Born", en::ftDate),
        Field(9, "At", en::ftTime),
        Field(10, "Stamp", en::ftTimeStamp),
        Field(11, "Flag", en::ftBoolean),
        Field(12, "Small", en::ftSmallInt),
        Field(13, "Count", en::ftWord),
        Field(14, "Qty", en::ftInteger),
        Field(20, "Serial", en::ftInteger, 0, en::fstAutoInc),
        Field(16, "Ratio", en::ftFloat),
        Field(17, "Cost", en::ftFloat, 0, en::fstMoney),
        Field(18, "Price", en::ftBCD),
        Field(19, "Code", en::ftBytes, 8),
    };
    // Indexes in the vector are positions in this list: 0 is Name, 7 Born, 10 Flag, 13 Qty, 17
    // Price.
    fields[0].Required = true;
    fields[0].Description = "Caf\xE9 name";
    fields[0].Minimum = "A";
    fields[0].Maximum = "zz";
    fields[0].Default = "Na\xEFve";
    fields[7].Default = "DATE";
    fields[10].Default = "True";
    fields[13].Minimum = "1";
    fields[13].Maximum = "999";
    fields[17].Decimals = 2;
    // The primary key spans Name (3) and Serial (20). The third index spans Born (8) and Price
    // (18).
    std::vector<en::TIndexDescriptor> indexes{Index("", {3, 20}, true, true, true),
                                              Index("ByName", {3}, false, true, false),
                                              Index("Caf\xE9Key", {8, 18}, true, false, true)};
    en::TDataFile table;
    table.SetExclusive(true);
    table.SetFileName(path);
    // The texts are given in the stored single-byte code page. `Load` has to convert them back to
    // the model's multi-byte form.
    table.CreateTable(true, "pw\xE9", std::move(indexes), std::move(fields), 256, "Every type \x96 all");
  }

  void Load() {
    en::TDataFile table;
    // The callback registers the password and returns true, so opening the encrypted table can
    // proceed.
    model.LoadStructureFile(table, path, [](en::TDataFile&) {
      en::TablePasswords().Add("pw\xE9");
      return true;
    });
  }
};

TEST_F(StructureTableTest, ATableOfEveryTypeLoadsIntoTheRowsAndBuildsBackToItsDescriptors) {
  CreateEveryType();
  Load();
  // Rows follow the stored field order, not the field numbers, so the types appear in the order
  // `CreateEveryType` listed the fields.
  const Names types{"String",  "Blob",  "Graphic",   "Memo",    "FmtMemo",  "Binary", "TypedBinary",
                    "Date",    "Time",  "TimeStamp", "Boolean", "SmallInt", "Word",   "Integer",
                    "AutoInc", "Float", "Currency",  "BCD",     "Bytes"};
  ASSERT_EQ(model.FieldRowCount(), 19);
  for (int row = 1; row <= 19; ++row) {
    EXPECT_EQ(model.FieldCell(fcType, row), types[row - 1]) << row;
    EXPECT_EQ(model.FieldCell(fcRow, row), std::to_string(row));
    // Only String, BCD and Bytes show a length. BCD's "2" is its decimals, and every other type
    // shows "0".
    const bool sized = row == 1 || row == 18 || row == 19;
    if (!sized) {
      EXPECT_EQ(model.FieldCell(fcLength, row), "0") << types[row - 1];
    }
  }
  EXPECT_EQ(model.FieldCell(fcLength, 1), "20");
  EXPECT_EQ(model.FieldCell(fcLength, 18), "2");
  EXPECT_EQ(model.FieldCell(fcLength, 19), "8");
  EXPECT_EQ(model.FieldCell(fcName, 1), "Name");
  // Row 15 is Serial, which keeps its stored number 20 even though it is the fifteenth row.
  EXPECT_EQ(model.FieldCell(fcFieldNumber, 15), "20");
  EXPECT_EQ(model.FieldCell(fcRequired, 1), "Yes");
  EXPECT_EQ(model.FieldCell(fcRequired, 2), "No");
  EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 1), "Yes");
  EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 15), "Yes");
  EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 14), "No");
  EXPECT_EQ(model.FieldDetails(1), (TFieldDetailsTexts{"Caf\xC3\xA9 name", "Na\xC3\xAFve", "A", "zz"}));
  EXPECT_EQ(model.FieldCell(fcDefault, 8), "DATE");
  EXPECT_EQ(model.HighestFieldNumber(), 20);
  EXPECT_EQ(model.Password(), "pw\xC3\xA9");
  EXPECT_EQ(model.Description(), "Every type \xE2\x80\x93 all");
  EXPECT_EQ(model.BlobBlockSize(), "256");
  EXPECT_TRUE(model.PrimaryDescending());
  EXPECT_TRUE(model.PrimaryCaseInsensitive());
  EXPECT_EQ((std::vector<std::string>{model.KeyCell(kcName, 1), model.KeyCell(kcName, 2)}),
            (Names{"ByName", "Caf\xC3\xA9Key"}));
  EXPECT_EQ(model.KeyCell(kcFields, 2), "Born;Price");
  EXPECT_EQ(model.KeyCell(kcUnique, 2), "Yes");
  EXPECT_EQ(model.KeyCell(kcDescending, 2), "Yes");
  EXPECT_EQ(model.KeyCell(kcCaseInsensitive, 1), "Yes");

  // The structure passes its own checks untouched, and builds back to what the table holds.
  EXPECT_TRUE(ValidateStructure(model));
  EXPECT_TRUE(ValidateSecondaryIndexes(model));
  const TStructureDefinitions d = BuildDefinitions(model);
  en::TDataFile table;
  table.SetFileName(path);
  table.Open();
  EXPECT_TRUE(d.Encrypted);
  EXPECT_EQ(d.Password, table.GetPassword());
  EXPECT_EQ(d.Description, table.GetDescription());
  EXPECT_EQ(d.BlobBlockSize, table.BlobBlockSize());
  // The model's size differs from the engine's record size by the AutoInc field's part.
  EXPECT_EQ(model.TotalRecordSize(), table.RecordSize() + 5) << "the AutoInc field counted with 4 + 1 bytes";
  ASSERT_EQ(d.Fields.size(), table.FieldCount());
  // `FieldDefByIndex` takes one-based positions, while the built fields are a zero-based vector.
  for (std::uint16_t position = 1; position <= table.FieldCount(); ++position) {
    en::TFieldDescriptor stored;
    table.FieldDefByIndex(position, stored);
    const en::TFieldDescriptor& built = d.Fields[position - 1];
    EXPECT_EQ(built.FieldNumber, stored.FieldNumber) << stored.Name;
    EXPECT_EQ(built.Name, stored.Name);
    EXPECT_EQ(built.Description, stored.Description) << stored.Name;
    EXPECT_EQ(built.Type, stored.Type) << stored.Name;
    EXPECT_EQ(built.Subtype, stored.Subtype) << stored.Name;
    EXPECT_EQ(built.Size, stored.Size) << stored.Name;
    EXPECT_EQ(built.Decimals, stored.Decimals) << stored.Name;
    EXPECT_EQ(built.Required, stored.Required) << stored.Name;
    EXPECT_EQ(built.Minimum, stored.Minimum) << stored.Name;
    EXPECT_EQ(built.Maximum, stored.Maximum) << stored.Name;
    EXPECT_EQ(built.Default, stored.Default) << stored.Name;
  }
  // The engine's index count excludes the primary index, which sits at number 0 in `GetIndexDef`.
  ASSERT_EQ(d.Indexes.size(), table.IndexCount() + 1u);
  for (std::uint8_t n = 0; n <= table.IndexCount(); ++n) {
    const en::TIndexDescriptor stored = table.GetIndexDef(n);
    const en::TIndexDescriptor& built = d.Indexes[n];
    EXPECT_EQ(built.Name, stored.Name) << int{n};
    EXPECT_EQ(built.Descending, stored.Descending) << int{n};
    EXPECT_EQ(built.CaseInsensitive, stored.CaseInsensitive) << int{n};
    EXPECT_EQ(built.Unique, stored.Unique) << int{n};
    EXPECT_EQ(built.KeyFields, stored.KeyFields) << int{n};
  }
}

TEST_F(StructureTableTest, ARestructureKeepsTheStoredNumbersSoAMoveChangesTheOrderOnly) {
  CreateEveryType();
  Load();
  // Moving Name from row 1 to the last row shifts every other row up one.
  model.DropField(1, 19);  // Name goes last
  model.SetFieldRowCount(20);
  model.FieldsGridNewRow(20);
  model.SetFieldCell(fcName, 20, "Added");
  const TStructureDefinitions d = BuildDefinitions(model);
  EXPECT_EQ(d.Fields[18].Name, "Name");
  EXPECT_EQ(d.Fields[18].FieldNumber, 3);
  // A field added to an existing table gets one more than the highest stored number: 20 + 1.
  EXPECT_EQ(d.Fields[19].FieldNumber, 21);
  EXPECT_EQ(d.Indexes[1].KeyFields[0], 3) << "the key names its field by the stored number";

  en::TDataFile table;
  table.SetExclusive(true);
  table.SetFileName(path);
  table.RestructureTable(d.Encrypted, d.Password, d.Indexes, d.Fields, d.BlobBlockSize, d.Description);
  // The engine numbers the restructured table's fields anew; its keys follow their fields.
  Load();
  EXPECT_EQ(model.FieldCell(fcName, 1), "Data");
  EXPECT_EQ(model.FieldCell(fcName, 19), "Name");
  EXPECT_EQ(model.FieldCell(fcName, 20), "Added");
  EXPECT_EQ(model.KeyCell(kcFields, 1), "Name");
  EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 19), "Yes");
  // Serial moved from row 15 to row 14 when Name left row 1, and it stays in the primary index.
  EXPECT_EQ(model.FieldCell(fcPrimaryIndex, 14), "Yes");  // Serial
}

// --- Closing and the restructure's questions ----------------------------------------------------------

TEST_F(StructureChecksTest, TheCloseDecision) {
  struct Case {
    const char* what;
    bool modified;
    bool valid;
    bool throughSave;
    std::deque<TYesNoCancel> answers;
    TCloseDecision decision;
    Names events;
  };
  // `SaveChangesQuestion` is the exact text `DecideClose` passes to the site.
  const std::string ask = std::string("ask: ") + SaveChangesQuestion;
  const std::string noPrimary = Error("You must define a primary index");
  const std::vector<Case> cases{
      {"unchanged, Cancel", false, true, false, {}, TCloseDecision::Close, {}},
      {"unchanged, Save", false, false, true, {}, TCloseDecision::Close, {}},
      {"changed, Cancel, No", true, true, false, {TYesNoCancel::No}, TCloseDecision::Close, {ask}},
      {"changed, Cancel, Cancel", true, true, false, {TYesNoCancel::Cancel}, TCloseDecision::StayOpen, {ask}},
      {"changed, Cancel, Yes", true, true, false, {TYesNoCancel::Yes}, TCloseDecision::Save, {ask}},
      {"changed and invalid, Cancel, Yes",
       true,
       false,
       false,
       {TYesNoCancel::Yes},
       TCloseDecision::StayOpen,
       {ask, FieldsRow(1), noPrimary}},
      {"changed, Save", true, true, true, {}, TCloseDecision::Save, {}},
      {"changed and invalid, Save", true, false, true, {}, TCloseDecision::StayOpen, {FieldsRow(1), noPrimary}},
  };
  for (const Case& c : cases) {
    ValidStructure();
    // Clearing the only primary field is enough to make `ValidateStructure` fail.
    if (!c.valid) model.SetFieldCell(fcPrimaryIndex, 1, "No");
    if (!c.modified) model.NewStructure();  // no field, yet nothing to save
    site.events.clear();
    // Only the cases that expect the question script an answer. An unscripted question fails the
    // test.
    site.closeAnswers = c.answers;
    EXPECT_EQ(DecideClose(model, c.throughSave), c.decision) << c.what;
    EXPECT_EQ(site.events, c.events) << c.what;
  }
}

TEST_F(StructureChecksTest, DataLossMessagesAndAnswers) {
  // The message texts are pinned exactly, spacing included, as the data-loss question shows them.
  const std::string ask = "Do you wish to continue with the restructure process ?";
  const std::string lost = "Warning: There was data loss during the restructure due to ";
  EXPECT_EQ(DataLossMessage(en::TDataLossCause::Other), lost + "an unknown error.  " + ask);
  EXPECT_EQ(DataLossMessage(en::TDataLossCause::KeyViolation), lost + "a key violation. " + ask);
  EXPECT_EQ(DataLossMessage(en::TDataLossCause::ValidityCheck),
            lost + "a failure of a validity check such as a required field. " + ask);
  EXPECT_EQ(DataLossMessage(en::TDataLossCause::FieldDropped), lost + "a field deletion.  " + ask);
  EXPECT_EQ(DataLossMessage(en::TDataLossCause::Conversion), lost + "an unmanageable field conversion.  " + ask);

  struct Case {
    TDataLossAnswer answer;
    bool goOn;
    bool stopAsking;
    bool restructureOK;
  };
  // Yes goes on. No stops but leaves the restructure counted as ok. Cancel stops and marks it
  // failed. All goes on and stops further questions.
  const std::vector<Case> cases{{TDataLossAnswer::Yes, true, false, true},
                                {TDataLossAnswer::No, false, false, true},
                                {TDataLossAnswer::Cancel, false, false, false},
                                {TDataLossAnswer::All, true, true, true}};
  for (const Case& c : cases) {
    site.lossAnswers = {c.answer};
    // `goOn` starts opposite to the expected value, so a call that never assigns it fails.
    bool goOn = !c.goOn;
    bool stopAsking = false;
    bool restructureOK = true;
    RestructureDataLost(site, en::TDataLossCause::FieldDropped, goOn, stopAsking, restructureOK);
    EXPECT_EQ(goOn, c.goOn);
    EXPECT_EQ(stopAsking, c.stopAsking);
    EXPECT_EQ(restructureOK, c.restructureOK);
  }
}

// The second field holds 7 in the only record, so dropping it loses data and the engine asks
// through `OnDataLost`.
TEST_F(StructureTableTest, DeletingAFieldOfATableWithRecordsAsksAboutTheLossAndCancelKeepsTheTable) {
  en::TDataFile setup;
  setup.SetExclusive(true);
  setup.SetFileName(path);
  setup.CreateTable(false, "", {Index("", {1}, true)}, {Field(1, "ID", en::ftInteger), Field(2, "Gone", en::ftInteger)},
                    512, "");
  setup.Open();
  std::vector<std::uint8_t> image(setup.RecordSize());
  setup.InitRecord(image.data());
  const std::int32_t id = 1;
  const std::int32_t gone = 7;
  setup.SetField(1, image.data(), &id);
  setup.SetField(2, image.data(), &gone);
  setup.InsertRecord(image.data());
  setup.Close();

  // Cancel runs first so the table still has both fields when Yes is tried.
  for (TDataLossAnswer answer : {TDataLossAnswer::Cancel, TDataLossAnswer::Yes}) {
    en::TDataFile table;
    model.LoadStructureFile(table, path, nullptr);
    ASSERT_EQ(model.FieldRowCount(), 2);
    // Cutting the row count to 1 drops the "Gone" row, as deleting it in the grid would.
    model.SetFieldRowCount(1);  // the grid removed the second row
    const TStructureDefinitions d = BuildDefinitions(model);
    bool restructureOK = true;
    site.events.clear();
    site.lossAnswers = {answer};
    table.SetExclusive(true);
    table.SetFileName(path);
    // Routes the engine's data-loss callback through the editor's handler, so the site receives
    // the question and `restructureOK` records Cancel.
    table.OnDataLost = [&](void*, en::TDataLossCause cause, bool& goOn, bool& stopAsking) {
      RestructureDataLost(site, cause, goOn, stopAsking, restructureOK);
    };
    table.RestructureTable(d.Encrypted, d.Password, d.Indexes, d.Fields, d.BlobBlockSize, d.Description);
    EXPECT_EQ(site.events, Names{"loss: " + DataLossMessage(en::TDataLossCause::FieldDropped)});
    EXPECT_EQ(restructureOK, answer != TDataLossAnswer::Cancel);
    // Reloading shows the outcome: Cancel leaves both fields stored, Yes leaves one.
    model.LoadStructureFile(table, path, nullptr);
    EXPECT_EQ(model.FieldRowCount(), answer == TDataLossAnswer::Cancel ? 2 : 1);
  }
}

}  // namespace
}  // namespace kavrin::utility
