// The structure editor inside NORVA's main window on Qt's offscreen platform, driven as a user drives it
// (keys typed into the grids' cells, clicks, double-clicks, drags, the Details buttons, Enter, Esc and
// mnemonics) with a scripted seam: new tables made and read back through the engine, restructures of
// real tables with their progress, data-loss questions and the tables' bytes before and after, tables
// held open by a second process or a browse window, and the engine's refusals shown with the editor
// left open.
#include "apps/utility/structure_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "apps/utility/field_details_dlg.h"
#include "apps/utility/key_fields_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/structure_columns.h"
#include "apps/utility/utility_routines.h"
#include "classlib/data/session.h"
#include "classlib/widgets/screen.h"
#include "classlib/widgets/session_dialogs.h"
#include "engine/bcd.h"
#include "engine/password_list.h"
#include "engine/value_conversion.h"
#include "runtime/currency.h"
#include "runtime/format_settings.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/holder_process.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
namespace en = kavrin::engine;
using en::testing::Field;
using en::testing::Index;
using kavrin::testing::PumpUntil;
using kavrin::testing::SendMouse;
using kavrin::testing::TypeText;

constexpr const char* kRestructureTitle = "Select data file(s) to restructure";
const TMsgDlgButtons kYesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
const TMsgDlgButtons kYesNoCancel{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
const TMsgDlgButtons kDataLossButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAll};

// --- Driving the dialog --------------------------------------------------------------------------------

// A press as Qt delivers it: a disabled button or box does nothing.
void Press(TControl* control) {
  auto* widget = qobject_cast<QAbstractButton*>(control->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, mods);
}

// A click on the control: its window becomes the active one (the offscreen platform does not hand the
// activation back when a dialog on top goes), and the control takes the focus.
void Focus(TWinControl* control) {
  control->Widget()->window()->activateWindow();
  control->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return control->Focused(); })) << "the control did not take the focus";
}

// The focus in grid, on a cell, as a click there would put it.
void GoTo(TStringGrid* grid, int col, int row) {
  Focus(grid);
  grid->SetRow(row);
  grid->SetCol(col);
}

QPoint CentreOf(TStringGrid* grid, int col, int row) {
  const TRect r = grid->CellRect(col, row);
  return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// A click on the tab of page.
void ClickTab(TPageControl* pages, TTabSheet* page) {
  QTabBar* bar = pages->Tabs()->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(page->PageIndex()).center());
}

void DoubleClick(TStringGrid* grid, int col, int row) {
  QWidget* viewport = grid->MouseWidget();
  const QPoint at = CentreOf(grid, col, row);
  SendMouse(viewport, QEvent::MouseButtonPress, at);
  SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  SendMouse(viewport, QEvent::MouseButtonDblClick, at);
  SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Presses on the "#" cell of row from and lets go over the "#" cell of row to, moving in between.
void DragRow(TStringGrid* grid, int from, int to) {
  QWidget* viewport = grid->MouseWidget();
  const QPoint start = CentreOf(grid, 0, from);
  const QPoint over = CentreOf(grid, 0, to);
  SendMouse(viewport, QEvent::MouseButtonPress, start);
  SendMouse(viewport, QEvent::MouseMove, start + QPoint(0, 8), Qt::NoButton);
  SendMouse(viewport, QEvent::MouseMove, over, Qt::NoButton);
  SendMouse(viewport, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
}

// --- Reading tables ------------------------------------------------------------------------------------

// Every file of a folder with its bytes.
using TFolderBytes = std::map<std::string, std::string>;
TFolderBytes BytesOf(const std::string& folder) {
  TFolderBytes bytes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      bytes[entry.path().filename().string()] = kavrin::testing::ReadWholeFile(entry.path().string());
    }
  }
  return bytes;
}

// The files of two snapshots that differ, each with the first offset at which it does; empty when none.
std::vector<std::string> Differences(const TFolderBytes& before, const TFolderBytes& after) {
  std::vector<std::string> differences;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      differences.push_back(name + " is gone");
    } else if (it->second != bytes) {
      const auto at = std::mismatch(bytes.begin(), bytes.end(), it->second.begin(), it->second.end());
      differences.push_back(name + " differs at " + std::to_string(at.first - bytes.begin()));
    }
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) differences.push_back(name + " is new");
  }
  return differences;
}

std::vector<std::string> NamesOf(const TFolderBytes& bytes) {
  std::vector<std::string> names;
  for (const auto& [name, content] : bytes) names.push_back(name);
  return names;
}

// The message of the engine's exception that f raises.
std::string EngineMessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "the engine raised nothing";
  return {};
}

// A table opened for reading, with its password known meanwhile.
class TOpenTable {
 public:
  explicit TOpenTable(const std::string& path, const std::string& password = {}) : known_(password) {
    file.SetFileName(path);
    file.Open();
  }
  ~TOpenTable() { file.CloseWithoutWriting(); }

  std::vector<en::TFieldDescriptor> Fields() const {
    std::vector<en::TFieldDescriptor> fields;
    for (std::uint16_t i = 1; i <= file.FieldCount(); ++i) {
      fields.emplace_back();
      file.FieldDefByIndex(i, fields.back());
    }
    return fields;
  }
  std::vector<std::int16_t> KeyFields(std::uint8_t index) const {
    const en::TIndexDescriptor d = file.GetIndexDef(index);
    return std::vector<std::int16_t>(d.KeyFields.begin(), d.KeyFields.begin() + d.KeyFieldCount);
  }
  // Every live record in the order of an index.
  std::vector<std::vector<std::uint8_t>> Records(std::uint8_t index = 0) {
    file.SelectIndex(index);
    file.GotoBOF();
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(file.RecordSize()));
    while (file.Next(image.data()) == en::ec::Success) records.push_back(image);
    return records;
  }
  // A field's value as text: strings as stored, numbers in decimal, "<null>" for none.
  std::string Text(std::int16_t number, const std::vector<std::uint8_t>& image) const {
    const en::TFieldDescriptor* field = file.FindField(number);
    std::array<std::uint8_t, en::FieldValueBufferSize> value{};
    bool isNull = true;
    file.GetField(number, image.data(), isNull, value.data());
    if (isNull) return "<null>";
    switch (field->Type) {
      case en::ftString: return std::string(reinterpret_cast<const char*>(value.data()));
      case en::ftSmallInt: {
        std::int16_t v = 0;
        std::memcpy(&v, value.data(), sizeof v);
        return std::to_string(v);
      }
      case en::ftInteger:
      case en::ftDate: {
        std::int32_t v = 0;
        std::memcpy(&v, value.data(), sizeof v);
        return std::to_string(v);
      }
      default: {
        std::string raw;
        for (int i = 0; i < en::TDataFile::FieldDataSize(*field); ++i) raw += std::to_string(value[i]) + ".";
        return raw;
      }
    }
  }

  en::TDataFile file;

 private:
  en::TTemporaryPassword known_;
};

// --- The fixture ---------------------------------------------------------------------------------------

class StructureDlgTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    runtime::ResetFormatSettings();
  }
  void TearDown() override {
    Session().RemoveAllPasswords();
    NorvaTest::TearDown();
  }

 public:
  // The steps of a user's part, also for the tables of cases.

  TStructureDlg& Dlg() { return *main->StructureDlg; }
  TStructureModel& Model() { return Dlg().Model(); }

  // File New with the script as the user's part.
  void New(const std::function<void()>& script) {
    ui.ExpectModal(NewStructureCaption, [&](TForm&) { script(); });
    ClickItem(main->FileNewItem);
    ui.Verify();
  }
  // Restructure of path, chosen in the open dialog, with the script as the user's part.
  void Restructure(const std::string& path, const std::function<void()>& script) {
    ui.ExpectOpen(kRestructureTitle, {path});
    ui.ExpectModal(std::string(ModifyStructureCaption) + path, [&](TForm&) { script(); });
    ClickItem(main->RestructureItem);
    ui.Verify();
  }

  // Restructure of path, chosen in the open dialog, with the script as the user's part; a table with a
  // password the process does not know asks it first through the session's password dialog.
  void Restructure(const std::string& path, const std::string& password, const std::function<void()>& script) {
    ui.ExpectOpen(kRestructureTitle, {path});
    ui.ExpectModal(PasswordDialogCaption, [password](TForm& form) {
      auto& dialog = static_cast<TSessionPasswordDialog&>(form);
      dialog.PasswordEdit->SetText(password);
      Press(dialog.OKButton);
    });
    ui.ExpectModal(std::string(ModifyStructureCaption) + path, [&](TForm&) { script(); });
    ClickItem(main->RestructureItem);
    ui.Verify();
  }
  // A restructure that does not get as far as the editor: the open dialog, then the engine's error.
  void RestructureRefused(const std::string& path, const std::string& message) {
    ui.ExpectOpen(kRestructureTitle, {path});
    ExpectError(message);
    ClickItem(main->RestructureItem);
    ui.Verify();
  }

  void ExpectQuestion(const std::string& text, TModalResult answer) {
    ui.ExpectMessage(TMsgDlgType::mtConfirmation, text, kYesNo, answer);
  }
  void ExpectError(const std::string& text) { ui.ExpectMessage(TMsgDlgType::mtError, text, {TMsgDlgBtn::mbOK}, mrOk); }
  void ExpectSaveChanges(TModalResult answer) {
    ui.ExpectMessage(TMsgDlgType::mtConfirmation, SaveChangesQuestion, kYesNoCancel, answer);
  }
  void ExpectDataLoss(en::TDataLossCause cause, TModalResult answer) {
    ui.ExpectMessage(TMsgDlgType::mtError, DataLossMessage(cause), kDataLossButtons, answer);
  }

  // A row appended through the model, as the grid appends one, with these cells.
  void AddRow(const std::string& name, const std::string& type, const std::string& length = "0", bool primary = false) {
    TStructureModel& m = Model();
    int row = m.FieldRowCount();
    if (!m.FieldsGridEmpty()) {
      m.SetFieldRowCount(++row);
      m.FieldsGridNewRow(row);
    } else {
      m.StartFirstFieldRow();
    }
    m.SetFieldCell(fcName, row, name);
    m.SetFieldCell(fcType, row, type);
    m.SetFieldCell(fcLength, row, length);
    m.SetFieldCell(fcPrimaryIndex, row, primary ? YesText : NoText);
    Dlg().Changed();
  }
  int RowOf(const std::string& name) {
    for (int row = 1; row <= Model().FieldRowCount(); ++row) {
      if (Model().FieldCell(fcName, row) == name) return row;
    }
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  TKeyField KeyFieldOf(const std::string& name) { return {name, Model().FieldNumberOfRow(RowOf(name))}; }
  // A secondary index through the model, on a new row unless the grid has only its untouched one.
  void AddIndex(const std::string& name, const std::vector<std::string>& fields, bool descending = false,
                bool caseInsensitive = false, bool unique = false) {
    TStructureModel& m = Model();
    int row = m.KeyRowCount();
    if (!m.KeysGridEmpty()) {
      m.SetKeyRowCount(++row);
      m.KeysGridNewRow(row);
    } else {
      m.StartFirstKeyRow();
    }
    m.SetKeyCell(kcName, row, name);
    m.SetKeyCell(kcDescending, row, BoolToYesNo(descending));
    m.SetKeyCell(kcCaseInsensitive, row, BoolToYesNo(caseInsensitive));
    m.SetKeyCell(kcUnique, row, BoolToYesNo(unique));
    std::vector<TKeyField> keyFields;
    for (const std::string& field : fields) keyFields.push_back(KeyFieldOf(field));
    m.SetIndexFields(row, keyFields);
    Dlg().Changed();
  }
  std::vector<std::string> Column(TStringGrid* grid, int col) {
    std::vector<std::string> cells;
    for (int row = 1; row < grid->RowCount(); ++row) cells.push_back(grid->Cells(col, row));
    return cells;
  }
  // Save pressed on a new structure, the save dialog answered with path.
  void SaveAs(const std::string& path) {
    ui.ExpectSave(SaveNewDataFileTitle, path);
    Press(Dlg().OKBtn);
  }
};

// --- A new table ---------------------------------------------------------------------------------------

struct TExpectedField {
  std::string Name;
  std::string Type;
  std::uint8_t Length = 0;  // size of String and Bytes, decimals of BCD
  bool Required = false;
  std::string Minimum{};
  std::string Maximum{};
  std::string Default{};
  std::string Description{};
};

TEST_F(StructureDlgTest, ANewTableOfEveryTypeIsCreatedAsTheGridsAndControlsHeldIt) {
  const std::string path = dir.PathOf("EVERY.DAT");
  const std::vector<TExpectedField> expected = {
      {"ID", "AutoInc"},
      {"Name", "String", 30, true},
      {"Notes", "Memo", 0, false, "", "", "", "Free text"},
      {"Picture", "Graphic"},
      {"Data", "Blob"},
      {"Doc", "FmtMemo"},
      {"Bin", "Binary"},
      {"Typed", "TypedBinary"},
      {"Born", "Date", 0, false, "1/1/1900", "", "DATE"},
      {"Alarm", "Time"},
      {"Stamp", "TimeStamp", 0, false, "", "", "NOW"},
      {"Active", "Boolean", 0, false, "", "", "True"},
      {"Small", "SmallInt", 0, false, "-5", "5", "1", "A small one"},
      {"Count", "Word"},
      {"Total", "Integer", 0, true, "0", "", "0"},
      {"Ratio", "Float"},
      {"Price", "Currency"},
      {"Amount", "BCD", 2},
      {"Raw", "Bytes", 16},
  };
  New([&] {
    TStructureDlg& d = Dlg();
    EXPECT_FALSE(d.OKBtn->Enabled());
    EXPECT_EQ(d.Notebook->ActivePage(), d.FieldsSheet);
    EXPECT_EQ(d.ActiveControl(), d.FieldsGrid);
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "0");
    EXPECT_EQ(d.RecordSizeEdit->Text(), "0");
    EXPECT_EQ(d.TotalKeysEdit->Text(), "0");
    EXPECT_EQ(d.BlobBlockSizeEdit->Text(), "512");
    EXPECT_TRUE(d.PasswordEdit->ReadOnly());

    // The first two rows as a user types them.
    GoTo(d.FieldsGrid, fcName, 1);
    TypeText("ID");
    Key(Qt::Key_Tab);
    Key(Qt::Key_A);
    EXPECT_EQ(d.FieldsGrid->Cells(fcType, 1), "AutoInc");
    EXPECT_EQ(d.FieldsGrid->Cells(fcLength, 1), "0");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    EXPECT_EQ(d.FieldsGrid->Col(), fcPrimaryIndex);
    Key(Qt::Key_Space);
    EXPECT_EQ(d.FieldsGrid->Cells(fcPrimaryIndex, 1), "Yes");
    EXPECT_TRUE(d.OKBtn->Enabled());
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "1");
    EXPECT_EQ(d.RecordSizeEdit->Text(), "14");
    Key(Qt::Key_Down);
    EXPECT_EQ(d.FieldsGrid->Row(), 2);
    TypeText("Name");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    EXPECT_EQ(d.FieldsGrid->Cells(fcLength, 2), "10");
    TypeText("30");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Y);
    EXPECT_EQ(d.FieldsGrid->Cells(fcLength, 2), "30");
    EXPECT_EQ(d.FieldsGrid->Cells(fcRequired, 2), "Yes");
    EXPECT_EQ(d.RecordSizeEdit->Text(), "46");

    // The rest through the model, one field's texts through the Details button.
    for (std::size_t i = 2; i < expected.size(); ++i) {
      const TExpectedField& f = expected[i];
      AddRow(f.Name, f.Type, std::to_string(f.Length));
      const int row = static_cast<int>(i) + 1;
      Model().SetFieldCell(fcRequired, row, BoolToYesNo(f.Required));
      if (f.Name != "Small") Model().SetFieldDetails(row, {f.Description, f.Default, f.Minimum, f.Maximum});
    }
    d.Changed();
    GoTo(d.FieldsGrid, fcName, RowOf("Small"));
    ui.ExpectModal("Details for Field Small", [&](TForm& form) {
      auto& details = static_cast<TFieldDetailsDlg&>(form);
      details.DescriptionEdit->SetText("A small one");
      details.DefaultValueEdit->SetText("1");
      details.MinValueEdit->SetText("-5");
      details.MaxValueEdit->SetText("5");
      Press(details.OKButton);
    });
    Press(d.FieldDetailsButton);
    EXPECT_EQ(d.FieldsGrid->Cells(fcMinimum, RowOf("Small")), "-5");
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "19");
    // 9, ID 4+1, Name 31+1, the blobs 6 x 5, Born, Alarm 5 each, Stamp 9, Active, Small, Count 3 each,
    // Total 5, Ratio, Price, Amount 9 each, Raw 17.
    EXPECT_EQ(d.RecordSizeEdit->Text(), std::to_string(9 + 5 + 32 + 30 + 5 + 5 + 9 + 3 + 3 + 3 + 5 + 9 + 9 + 9 + 17));

    // The Structure page's controls.
    Focus(d.DescriptionEdit);
    TypeText("Every type");
    Press(d.EncryptedCheckBox);
    EXPECT_FALSE(d.PasswordEdit->ReadOnly());
    Focus(d.PasswordEdit);
    TypeText("secret");
    // Unchecked, the password goes and its edit is read-only again.
    Press(d.EncryptedCheckBox);
    EXPECT_EQ(d.PasswordEdit->Text(), "");
    EXPECT_TRUE(d.PasswordEdit->ReadOnly());
    EXPECT_EQ(d.PasswordEdit->Color(), clSilver);
    EXPECT_FALSE(d.PasswordEdit->TabStop());
    Press(d.EncryptedCheckBox);
    EXPECT_EQ(d.PasswordEdit->Color(), clWindow);
    Focus(d.PasswordEdit);
    TypeText("secret");
    d.BlobBlockSizeEdit->SetText("");
    Focus(d.BlobBlockSizeEdit);
    TypeText("1x024");
    EXPECT_EQ(d.BlobBlockSizeEdit->Text(), "1024");
    Press(d.PrimaryKeyDescendCheckBox);
    Press(d.PrimaryKeyCaseCheckBox);

    // Secondary indexes: one typed, its fields chosen with the chooser; two through the model.
    Focus(d.FieldsGrid);
    Key(Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.KeysSheet; }));
    GoTo(d.KeysGrid, kcName, 1);
    TypeText("ByName");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    EXPECT_EQ(Column(d.KeysGrid, kcCaseInsensitive), std::vector<std::string>{"Yes"});
    EXPECT_EQ(Column(d.KeysGrid, kcUnique), std::vector<std::string>{"Yes"});
    ui.ExpectModal("Details for Secondary Index ByName", [&](TForm& form) {
      auto& chooser = static_cast<TKeyFieldsDlg&>(form);
      ASSERT_EQ(chooser.AvailableListBox->Items().Count(), 19);
      chooser.AvailableListBox->SetSelected(0, false);
      chooser.AvailableListBox->SetSelected(RowOf("Name") - 1, true);
      chooser.AvailableListBox->SetSelected(RowOf("Born") - 1, true);
      Press(chooser.IncludeBtn);
      Press(chooser.OKBtn);
    });
    Press(d.SecondaryKeyDetailsButton);
    EXPECT_EQ(Column(d.KeysGrid, kcFields), std::vector<std::string>{"Name;Born"});
    AddIndex("ByStamp", {"Stamp", "Total"}, true);
    AddIndex("ByCount", {"Count", "Small", "Ratio"}, false, true);
    EXPECT_EQ(d.TotalKeysEdit->Text(), "3");

    SaveAs(path);
  });
  EXPECT_FALSE(Dlg().Visible());

  TOpenTable table(path, "secret");
  EXPECT_TRUE(table.file.Encrypted());
  EXPECT_EQ(table.file.GetPassword(), "secret");
  EXPECT_EQ(table.file.GetDescription(), "Every type");
  EXPECT_EQ(table.file.BlobBlockSize(), 1024);
  const std::vector<en::TFieldDescriptor> fields = table.Fields();
  ASSERT_EQ(fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TExpectedField& e = expected[i];
    const en::TFieldDescriptor& f = fields[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(f.FieldNumber, static_cast<std::int16_t>(i + 1));
    EXPECT_EQ(f.Name, e.Name);
    EXPECT_EQ(FieldTypeName(f.Type, f.Subtype), e.Type);
    EXPECT_EQ(e.Type == "BCD" ? f.Decimals : f.Size, e.Length);
    EXPECT_EQ(f.Required, e.Required);
    EXPECT_EQ(f.Minimum, e.Minimum);
    EXPECT_EQ(f.Maximum, e.Maximum);
    EXPECT_EQ(f.Default, e.Default);
    EXPECT_EQ(f.Description, e.Description);
  }
  const en::TIndexDescriptor primary = table.file.GetIndexDef(0);
  EXPECT_EQ(table.KeyFields(0), std::vector<std::int16_t>{1});
  EXPECT_TRUE(primary.Descending);
  EXPECT_TRUE(primary.CaseInsensitive);
  EXPECT_TRUE(primary.Unique);
  ASSERT_EQ(table.file.IndexCount(), 3);
  const struct {
    std::string Name;
    std::vector<std::int16_t> Keys;
    bool Descending, CaseInsensitive, Unique;
  } indexes[] = {{"ByName", {2, 9}, false, true, true},
                 {"ByStamp", {11, 15}, true, false, false},
                 {"ByCount", {14, 13, 16}, false, true, false}};
  for (std::uint8_t i = 1; i <= 3; ++i) {
    const auto& e = indexes[i - 1];
    const en::TIndexDescriptor index = table.file.GetIndexDef(i);
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(index.Name, e.Name);
    EXPECT_EQ(table.KeyFields(i), e.Keys);
    EXPECT_EQ(index.Descending != 0, e.Descending);
    EXPECT_EQ(index.CaseInsensitive != 0, e.CaseInsensitive);
    EXPECT_EQ(index.Unique != 0, e.Unique);
  }
}

// Every control below root, depth first.
void CollectControls(TWinControl& root, std::vector<TControl*>& found) {
  for (int i = 0; i < root.ControlCount(); ++i) {
    TControl* control = root.Controls(i);
    found.push_back(control);
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) CollectControls(*windowed, found);
  }
}

TEST_F(StructureDlgTest, EveryControlOpensWhatsThisAndTheNamedOnesCarryTheirHelpContexts) {
  TStructureDlg& d = Dlg();
  for (TForm* dialog : std::initializer_list<TForm*>{&d, main->FieldDetailsDlg, main->KeyFieldsDlg}) {
    std::vector<TControl*> controls;
    CollectControls(*dialog, controls);
    ASSERT_FALSE(controls.empty());
    for (TControl* control : controls) EXPECT_EQ(control->PopupMenu(), main->HelpPopup) << control->Tag;
  }
  const std::pair<TControl*, int> contexts[] = {{d.DescriptionEdit, 127},
                                                {d.EncryptedCheckBox, 128},
                                                {d.PasswordEdit, 129},
                                                {d.TotalFieldsEdit, 130},
                                                {d.RecordSizeEdit, 131},
                                                {d.BlobBlockSizeEdit, 132},
                                                {d.FieldDetailsButton, 133},
                                                {d.PrimaryKeyGroupBox, 134},
                                                {d.PrimaryKeyDescendCheckBox, 134},
                                                {d.PrimaryKeyCaseCheckBox, 134},
                                                {d.FieldsGrid, 135},
                                                {d.OKBtn, 136},
                                                {d.CancelBtn, 137},
                                                {d.TotalKeysEdit, 144},
                                                {d.KeysGrid, 145},
                                                {d.SecondaryKeyDetailsButton, 146}};
  for (const auto& [control, tag] : contexts) EXPECT_EQ(control->Tag, tag);
  EXPECT_EQ(d.OKBtn->Caption(), "&Save");
  EXPECT_TRUE(d.OKBtn->Default());
  EXPECT_EQ(d.CancelBtn->Caption(), "&Cancel");
  EXPECT_TRUE(d.CancelBtn->Cancel());
  EXPECT_EQ(d.FieldsSheet->Caption(), "&Structure");
  EXPECT_EQ(d.KeysSheet->Caption(), "Secondary &Indexes");
  EXPECT_EQ(d.PasswordEdit->PasswordChar(), '*');
  EXPECT_EQ(d.PasswordEdit->MaxLength(), 15);
  EXPECT_EQ(d.DescriptionEdit->MaxLength(), 50);
  EXPECT_EQ(d.SaveDialog->Title, "Save New Data File");
  EXPECT_EQ(d.SaveDialog->DefaultExt, "DAT");
  EXPECT_EQ(d.SaveDialog->Filter, "KAVRIN Data Files (*.DAT)|*.DAT");
  EXPECT_EQ(d.FieldsGrid->ColCount(), 11);
  EXPECT_EQ(d.FieldsGrid->MaxRows(), 512);
  EXPECT_EQ(d.KeysGrid->ColCount(), 6);
  EXPECT_EQ(d.KeysGrid->MaxRows(), 32);
  EXPECT_EQ(d.KeysGrid->ColWidths(KeysListColumn), 0);
  for (int col = fcMinimum; col <= fcFieldNumber; ++col) EXPECT_FALSE(d.FieldsGrid->TabStops(col)) << col;
  EXPECT_FALSE(d.KeysGrid->TabStops(KeysListColumn));
}

// --- Column widths -----------------------------------------------------------------------------------

// What the fitting of a structure grid promises; empty when it holds, else what broke. No fitted column
// is narrower than its heading, every column with a count of "0"s but the widest fitted one is as wide
// as that count, and the fitted columns end at the client's right edge unless the widest of them is
// down to its heading (and a margin), the client being too narrow for more.
std::string FitOf(TStringGrid& grid, std::span<const TStructureColumn> columns, int fitted) {
  TCanvas& canvas = grid.Canvas();
  int widest = 0;
  for (int col = 0; col < fitted; ++col) {
    if (columns[col].WidthChars > columns[widest].WidthChars) widest = col;
  }
  int right = 0;
  for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
    const TStructureColumn& column = columns[col];
    if (column.WidthChars == 0) continue;
    const int width = grid.ColWidths(col);
    const std::string at = "column " + std::to_string(col) + " (" + column.Heading + ", " + std::to_string(width) + ")";
    if (width < canvas.TextWidth(column.Heading)) return at + " cuts its heading";
    if (col != widest && width < canvas.TextWidth(std::string(column.WidthChars, '0'))) return at + " lacks 0s";
    if (col < fitted) right += width + grid.GridLineWidth();
  }
  const int client = grid.ClientWidth();
  const int squeezed = grid.ColWidths(widest) - canvas.TextWidth(columns[widest].Heading);
  if (right == client || (right > client && squeezed <= 10)) return {};
  return "the fitted columns end at " + std::to_string(right) + ", the client at " + std::to_string(client);
}

bool ScrollBarShown(TStringGrid& grid) {
  return static_cast<QAbstractScrollArea*>(grid.Widget())->verticalScrollBar()->isVisible();
}

TEST_F(StructureDlgTest, TheStructureGridsOfBothWindowsFitTheirColumnsToTheirClientAfterEveryResize) {
  // A browse window, made wide, narrow and short: too short for its fields, the fields grid shows a
  // scroll bar and so a narrower client.
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  struct Grid {
    TTabSheet* page;
    TStringGrid* grid;
    std::span<const TStructureColumn> columns;
    int fitted;
  };
  const Grid browseGrids[] = {
      {browse->StructureSheet, browse->FieldsGrid, FieldsGridColumns, FieldsGridFittedColumns},
      {browse->IndexKeysSheet, browse->KeysGrid, KeysGridColumns, KeysGridColumnCount},
  };
  std::set<bool> scrollBars;
  for (const Grid& g : browseGrids) {
    browse->PageControl->SetActivePage(g.page);
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{560, 520}, {760, 520}, {330, 520}, {560, 260}, {330, 260}}) {
      SCOPED_TRACE(g.page->Caption() + " at " + std::to_string(width) + "x" + std::to_string(height));
      browse->SetWidth(width);
      browse->SetHeight(height);
      EXPECT_TRUE(PumpUntil([&] { return FitOf(*g.grid, g.columns, g.fitted).empty(); }))
          << FitOf(*g.grid, g.columns, g.fitted);
      if (g.grid == browse->FieldsGrid) scrollBars.insert(ScrollBarShown(*g.grid));
    }
  }
  EXPECT_EQ(scrollBars.size(), 2u) << "the fields grid's scroll bar never came or never went";
  CloseAllWindows();

  // The editor, whose size is fixed: rows enough for a scroll bar narrow the client, and fewer widen it.
  New([&] {
    TStructureDlg& d = Dlg();
    const Grid editorGrids[] = {
        {d.FieldsSheet, d.FieldsGrid, StructureFieldsColumns, StructureFieldsFittedColumns},
        {d.KeysSheet, d.KeysGrid, KeysGridColumns, StructureKeysFittedColumns},
    };
    for (const Grid& g : editorGrids) {
      SCOPED_TRACE(g.page->Caption());
      d.Notebook->SetActivePage(g.page);
      EXPECT_TRUE(PumpUntil([&] { return FitOf(*g.grid, g.columns, g.fitted).empty(); }))
          << FitOf(*g.grid, g.columns, g.fitted);
      const int wide = g.grid->ClientWidth();
      g.grid->SetRowCount(30);
      EXPECT_TRUE(PumpUntil([&] { return ScrollBarShown(*g.grid) && FitOf(*g.grid, g.columns, g.fitted).empty(); }))
          << FitOf(*g.grid, g.columns, g.fitted);
      EXPECT_LT(g.grid->ClientWidth(), wide);
      g.grid->SetRowCount(2);
      EXPECT_TRUE(PumpUntil([&] { return !ScrollBarShown(*g.grid) && FitOf(*g.grid, g.columns, g.fitted).empty(); }))
          << FitOf(*g.grid, g.columns, g.fitted);
      EXPECT_EQ(g.grid->ClientWidth(), wide);
    }
    d.Notebook->SetActivePage(d.FieldsSheet);
    Press(d.CancelBtn);
  });

  // Any grid kept fitted so, also one whose own fitting was on: that fitting would cut columns to nothing
  // on a narrow client.
  auto* form = TForm::Create<TForm>(&Application());
  form->SetBounds(0, 0, 500, 200);
  auto* grid = new components::editgrid::TEditStringGrid(*form);
  grid->SetAlign(TAlign::alClient);
  grid->SetColCount(KeysGridColumnCount);
  grid->SetColumnsToFit(KeysGridColumnCount);
  grid->SetFitColumns(true);
  KeepStructureColumnsFitted(*grid, KeysGridColumns, KeysGridColumnCount);
  form->Show();
  for (const int width : {500, 900, 300, 640}) {
    SCOPED_TRACE(width);
    form->SetWidth(width);
    EXPECT_TRUE(PumpUntil([&] { return FitOf(*grid, KeysGridColumns, KeysGridColumnCount).empty(); }))
        << FitOf(*grid, KeysGridColumns, KeysGridColumnCount);
  }
  Free(form);
}

TEST_F(StructureDlgTest, TheNewButtonOpensTheEditorAsFileNewDoes) {
  ui.ExpectModal(NewStructureCaption, [&](TForm&) { Press(Dlg().CancelBtn); });
  Press(main->NewBtn);
  EXPECT_FALSE(Dlg().Visible());
}

TEST_F(StructureDlgTest, DraggedRowsAreNumberedInTheirNewOrderAndTheIndexesFollowThem) {
  const std::string path = dir.PathOf("DRAGGED.DAT");
  New([&] {
    TStructureDlg& d = Dlg();
    AddRow("A", "Integer", "0", true);
    AddRow("B", "String", "10");
    AddRow("C", "Date");
    AddRow("D", "Word");
    AddIndex("ByCD", {"C", "D"});
    d.Notebook->SetActivePage(d.FieldsSheet);
    GoTo(d.FieldsGrid, fcName, 4);
    DragRow(d.FieldsGrid, 3, 1);
    EXPECT_EQ(Column(d.FieldsGrid, fcName), (std::vector<std::string>{"C", "A", "B", "D"}));
    EXPECT_EQ(Column(d.FieldsGrid, fcRow), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Column(d.FieldsGrid, fcFieldNumber), (std::vector<std::string>{"3", "1", "2", "4"}));
    DragRow(d.FieldsGrid, 2, 4);
    EXPECT_EQ(Column(d.FieldsGrid, fcName), (std::vector<std::string>{"C", "B", "D", "A"}));
    EXPECT_EQ(Column(d.KeysGrid, kcFields), std::vector<std::string>{"C;D"});
    SaveAs(path);
  });
  TOpenTable table(path);
  std::vector<std::string> names;
  for (const en::TFieldDescriptor& f : table.Fields()) names.push_back(f.Name + "=" + std::to_string(f.FieldNumber));
  EXPECT_EQ(names, (std::vector<std::string>{"C=1", "B=2", "D=3", "A=4"}));
  EXPECT_EQ(table.KeyFields(0), std::vector<std::int16_t>{4});
  EXPECT_EQ(table.KeyFields(1), (std::vector<std::int16_t>{1, 3}));
}

TEST_F(StructureDlgTest, SavingOverAnExistingTableReplacesEveryFileOfIt) {
  const std::string path = MakeTable("OLD", 20);
  ASSERT_TRUE(std::filesystem::exists(dir.PathOf("OLD.BLB")));
  New([&] {
    AddRow("Code", "Integer", "0", true);
    ui.ExpectSave(SaveNewDataFileTitle, path);
    ui.ExpectMessage(TMsgDlgType::mtWarning, path + " already exists.\nDo you want to replace it?", kYesNo, mrYes);
    Press(Dlg().OKBtn);
  });
  EXPECT_EQ(NamesOf(BytesOf(dir.Path())), (std::vector<std::string>{"OLD.DAT", "OLD.IDX"}));
  TOpenTable table(path);
  ASSERT_EQ(table.Fields().size(), 1u);
  EXPECT_EQ(table.Fields()[0].Name, "Code");
  EXPECT_EQ(table.file.RecordCount(), 0);
}

// --- Keys, clicks and closing --------------------------------------------------------------------------

TEST_F(StructureDlgTest, KeysAndDoubleClicksInTheFieldsGrid) {
  New([&] {
    TStructureDlg& d = Dlg();
    TStructureGrid* grid = d.FieldsGrid;
    GoTo(grid, fcName, 1);
    // Down on the untouched first row appends nothing.
    Key(Qt::Key_Down);
    EXPECT_EQ(grid->RowCount(), 2);
    TypeText("A");
    Key(Qt::Key_Tab);
    ASSERT_EQ(grid->Col(), fcType);
    // Space and a double-click cycle the type; a letter picks the next type it begins; a function key,
    // whose code is a lower-case letter's, picks nothing.
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->Cells(fcType, 1), "Blob");
    EXPECT_EQ(grid->Cells(fcLength, 1), "0");
    DoubleClick(grid, fcType, 1);
    EXPECT_EQ(grid->Cells(fcType, 1), "Graphic");
    Key(Qt::Key_F2);
    Key(Qt::Key_F11);
    EXPECT_EQ(grid->Cells(fcType, 1), "Graphic");
    Key(Qt::Key_S);
    EXPECT_EQ(grid->Cells(fcType, 1), "SmallInt");
    Key(Qt::Key_S);
    EXPECT_EQ(grid->Cells(fcType, 1), "String");
    EXPECT_EQ(grid->Cells(fcLength, 1), "10");
    // Length takes digits only.
    Key(Qt::Key_Tab);
    TypeText("x");
    EXPECT_EQ(grid->Cells(fcLength, 1), "10");
    TypeText("25");
    EXPECT_EQ(grid->Cells(fcLength, 1), "25");
    // Reqd and Primary Index: Space and a double-click toggle, Y and N set, other letters do nothing.
    Key(Qt::Key_Tab);
    ASSERT_EQ(grid->Col(), fcRequired);
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->Cells(fcRequired, 1), "Yes");
    Key(Qt::Key_N);
    EXPECT_EQ(grid->Cells(fcRequired, 1), "No");
    Key(Qt::Key_Q);
    EXPECT_EQ(grid->Cells(fcRequired, 1), "No");
    DoubleClick(grid, fcRequired, 1);
    EXPECT_EQ(grid->Cells(fcRequired, 1), "Yes");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Y);
    EXPECT_EQ(grid->Cells(fcPrimaryIndex, 1), "Yes");
    DoubleClick(grid, fcPrimaryIndex, 1);
    EXPECT_EQ(grid->Cells(fcPrimaryIndex, 1), "No");
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->Cells(fcPrimaryIndex, 1), "Yes");

    // Down on the last row appends a row with the defaults and the next field number.
    Key(Qt::Key_Down);
    ASSERT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->Col(), fcName);
    const std::vector<std::string> defaults{"2", "", "String", "10", "No", "No"};
    for (int col = fcRow; col <= fcPrimaryIndex; ++col) EXPECT_EQ(grid->Cells(col, 2), defaults[col]) << col;
    EXPECT_EQ(grid->Cells(fcFieldNumber, 2), "2");
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "2");
    // Up on it, still untouched, takes it away again.
    Key(Qt::Key_Up);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "1");
    Key(Qt::Key_Down);
    TypeText("B");
    // Tab leaves Primary Index for the next row's name, never the columns of the details...
    GoTo(grid, fcPrimaryIndex, 1);
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->Col(), fcName);
    // ... and on the last row it leaves the grid for the next control.
    GoTo(grid, fcPrimaryIndex, 2);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(PumpUntil([&] { return d.BlobBlockSizeEdit->Focused(); }));
    EXPECT_EQ(grid->Col(), fcPrimaryIndex);

    // A row that fails its check keeps the cursor: a name beginning with a digit.
    GoTo(grid, fcName, 2);
    TypeText("9B");
    ExpectError("The field name must begin with an alpha character");
    Key(Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 2);
    TypeText("Beta");
    Key(Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 1);

    // Ctrl+Delete asks first; a field that an index uses asks once per index.
    AddRow("C", "Integer");
    AddIndex("ByB", {"Beta", "C"});
    AddIndex("ByC", {"C"});
    d.Notebook->SetActivePage(d.FieldsSheet);
    GoTo(grid, fcName, 3);
    ExpectQuestion(
        "This field is part of the secondary key ByB and will be removed from the secondary key if it is deleted. "
        "Are you sure you want to delete this field ?",
        mrYes);
    ExpectQuestion(
        "This field is part of the secondary key ByC and will be removed from the secondary key if it is deleted. "
        "Are you sure you want to delete this field ?",
        mrNo);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column(grid, fcName), (std::vector<std::string>{"A", "Beta", "C"}));
    EXPECT_EQ(Column(d.KeysGrid, kcFields), (std::vector<std::string>{"Beta;C", "C"}));
    ExpectQuestion(
        "This field is part of the secondary key ByB and will be removed from the secondary key if it is deleted. "
        "Are you sure you want to delete this field ?",
        mrYes);
    ExpectQuestion(
        "This field is part of the secondary key ByC and will be removed from the secondary key if it is deleted. "
        "Are you sure you want to delete this field ?",
        mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column(grid, fcName), (std::vector<std::string>{"A", "Beta"}));
    EXPECT_EQ(Column(d.KeysGrid, kcFields), (std::vector<std::string>{"Beta", ""}));
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "2");
    GoTo(grid, fcName, 1);
    ExpectQuestion("Delete this field ?", mrNo);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column(grid, fcName), (std::vector<std::string>{"A", "Beta"}));
    ExpectQuestion("Delete this field ?", mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column(grid, fcName), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(Column(grid, fcRow), (std::vector<std::string>{"1"}));

    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
  EXPECT_TRUE(BytesOf(dir.Path()).empty());
}

// Index field lists join the names with ";": a typed name holding one is refused whenever its row would
// be left, Save included, and the editor stays on that row.
TEST_F(StructureDlgTest, ATypedFieldNameHoldingASemicolonIsRefusedNamingItsRowAndNothingIsWritten) {
  const std::string refusal = "The field name of row 2 'A;B' cannot contain a semicolon (;)";
  New([&] {
    TStructureDlg& d = Dlg();
    TStructureGrid* grid = d.FieldsGrid;
    GoTo(grid, fcName, 1);
    TypeText("ID");
    Key(Qt::Key_Tab);
    Key(Qt::Key_A);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    ASSERT_EQ(grid->Cells(fcPrimaryIndex, 1), "Yes");
    Key(Qt::Key_Down);
    ASSERT_EQ(grid->Row(), 2);
    TypeText("A;B");
    EXPECT_EQ(grid->Cells(fcName, 2), "A;B");

    // Leaving the row, and leaving the page with it.
    ExpectError(refusal);
    Key(Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 2);
    ExpectError(refusal);
    Key(Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(d.Notebook->ActivePage(), d.FieldsSheet);

    // Save, by its button and by Enter.
    ExpectError(refusal);
    Press(d.OKBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(d.Notebook->ActivePage(), d.FieldsSheet);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_TRUE(grid->Focused() || QApplication::focusWidget() == grid->InplaceEditor());
    ExpectError(refusal);
    Key(Qt::Key_Return);
    EXPECT_EQ(ui.Pending(), 0);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->Cells(fcName, 2), "A;B");
    EXPECT_TRUE(BytesOf(dir.Path()).empty());

    // Closing checks the row too: it goes first.
    ExpectQuestion("Delete this field ?", mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column(grid, fcName), std::vector<std::string>{"ID"});
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
  EXPECT_TRUE(BytesOf(dir.Path()).empty());
}

// Leaving a wrong row for another control, by a click or by a move of the focus in code (as a click into
// a grid or the dialog's own checks make one): one refusal box, and the grid keeps the focus on that row.
TEST_F(StructureDlgTest, LeavingAWrongRowForAnotherControlShowsOneRefusal) {
  struct TCase {
    std::string name;
    std::string refusal;
  };
  const TCase cases[] = {
      {"A;B", "The field name of row 2 'A;B' cannot contain a semicolon (;)"},
      {"9A", "The field name must begin with an alpha character"},
  };
  New([&] {
    TStructureDlg& d = Dlg();
    TStructureGrid* grid = d.FieldsGrid;
    AddRow("ID", "Integer", "0", true);
    GoTo(grid, fcName, 1);
    Key(Qt::Key_Down);
    ASSERT_EQ(grid->Row(), 2);
    const std::function<void()> leave[] = {
        [&] {
          QWidget* edit = d.DescriptionEdit->Widget();
          QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
        },
        [&] { d.DescriptionEdit->SetFocus(); },
    };
    for (const TCase& c : cases) {
      for (std::size_t way = 0; way < std::size(leave); ++way) {
        SCOPED_TRACE(c.name + ", way " + std::to_string(way));
        GoTo(grid, fcName, 2);
        grid->SetCells(fcName, 2, "");
        TypeText(c.name);
        ASSERT_EQ(grid->Cells(fcName, 2), c.name);
        ExpectError(c.refusal);
        leave[way]();
        QApplication::processEvents();
        EXPECT_EQ(ui.Pending(), 0);
        EXPECT_EQ(grid->Row(), 2);
        EXPECT_TRUE(PumpUntil([&] { return grid->Focused() || QApplication::focusWidget() == grid->InplaceEditor(); }));
        EXPECT_FALSE(d.DescriptionEdit->Focused());
        EXPECT_EQ(d.ActiveControl(), grid);
      }
    }

    ExpectQuestion("Delete this field ?", mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
}

// One stored before names were checked sits on a row never left: Save finds it and shows its page and row.
TEST_F(StructureDlgTest, SaveShowsTheRowOfAStoredFieldNameHoldingASemicolonAndWritesNothing) {
  const std::string path = dir.PathOf("SEMI.DAT");
  en::testing::CreateTableAt(path, {Field(1, "ID", en::ftInteger), Field(2, "A;B", en::ftString, 10)},
                             {Index("", {1}, true)});
  const TFolderBytes before = BytesOf(dir.Path());
  Restructure(path, [&] {
    TStructureDlg& d = Dlg();
    TStructureGrid* grid = d.FieldsGrid;
    EXPECT_EQ(grid->Cells(fcName, 2), "A;B");
    Focus(d.DescriptionEdit);
    TypeText("Changed");
    ClickTab(d.Notebook, d.KeysSheet);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.KeysSheet; }));
    ExpectError("The field name of row 2 'A;B' cannot contain a semicolon (;)");
    Press(d.OKBtn);
    EXPECT_EQ(ui.Pending(), 0);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(d.Notebook->ActivePage(), d.FieldsSheet);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_TRUE(PumpUntil([&] { return grid->Focused(); }));
    EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});

    // Closing checks the row it stands on: the name is put right first.
    GoTo(grid, fcName, 2);
    TypeText("AB");
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
}

TEST_F(StructureDlgTest, KeysAndDoubleClicksInTheKeysGrid) {
  New([&] {
    TStructureDlg& d = Dlg();
    TStructureGrid* grid = d.KeysGrid;
    AddRow("A", "Integer", "0", true);
    AddIndex("ByA", {"A"});
    d.Notebook->SetActivePage(d.KeysSheet);
    GoTo(grid, kcDescending, 1);
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->Cells(kcDescending, 1), "Yes");
    Key(Qt::Key_Y);
    Key(Qt::Key_N);
    EXPECT_EQ(grid->Cells(kcDescending, 1), "Yes");
    DoubleClick(grid, kcDescending, 1);
    EXPECT_EQ(grid->Cells(kcDescending, 1), "No");
    Key(Qt::Key_Tab);
    DoubleClick(grid, kcCaseInsensitive, 1);
    EXPECT_EQ(grid->Cells(kcCaseInsensitive, 1), "Yes");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->Cells(kcUnique, 1), "Yes");
    // Index Fields is filled through the Details button only, and nothing reaches the hidden list.
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->Col(), kcFields);
    TypeText("x");
    EXPECT_EQ(grid->Cells(kcFields, 1), "A");
    EXPECT_FALSE(grid->EditorMode());

    // Down appends, a name that is taken is refused when its row is left.
    Key(Qt::Key_Down);
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Cells(kcUnique, 2), "No");
    TypeText("bya");
    ExpectError("This index name already exists");
    Key(Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 2);
    grid->SetCells(kcName, 2, "");
    TypeText("ByB");
    EXPECT_EQ(d.TotalKeysEdit->Text(), "2");

    ExpectQuestion("Delete this secondary key ?", mrNo);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->RowCount(), 3);
    GoTo(grid, kcName, 1);
    ExpectQuestion("Delete this secondary key ?", mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column(grid, kcName), std::vector<std::string>{"ByB"});
    EXPECT_EQ(d.TotalKeysEdit->Text(), "1");
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
}

TEST_F(StructureDlgTest, MnemonicsEnterAndEsc) {
  New([&] {
    TStructureDlg& d = Dlg();
    std::size_t messages = 0;
    GoTo(d.FieldsGrid, fcName, 1);
    // Alt+I shows the indexes, whose Details button (Alt+D) wants a field first.
    Key(Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.KeysSheet; }));
    ExpectError("You must first define at last one field.");
    Key(Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return ui.Pending() == 0; }));
    // Alt+S shows the Structure page (Save is disabled), where Alt+D opens the field's details.
    Key(Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.FieldsSheet; }));
    EXPECT_EQ(d.ModalResult(), mrNone);
    ui.ExpectModal("Details for Field ",
                   [&](TForm& form) { Press(static_cast<TFieldDetailsDlg&>(form).CancelButton); });
    Key(Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return ui.Pending() == 0; }));
    messages = ui.Messages().size();

    // The page changes only once the row passes its check, asked while the grid still has the focus:
    // a refused click on the tab or its mnemonic shows the error once and leaves the cell as it was.
    GoTo(d.FieldsGrid, fcName, 1);
    TypeText("9");
    for (const bool click : {true, false}) {
      SCOPED_TRACE(click ? "a click on the tab" : "Alt+I");
      ExpectError("The field name must begin with an alpha character");
      if (click) {
        ClickTab(d.Notebook, d.KeysSheet);
      } else {
        Key(Qt::Key_I, Qt::AltModifier);
      }
      EXPECT_TRUE(PumpUntil([&] { return ui.Pending() == 0; }));
      kavrin::testing::PumpIdle();
      EXPECT_EQ(d.Notebook->ActivePage(), d.FieldsSheet);
      EXPECT_EQ(ui.Messages().size(), messages + 1) << "the error showed more than once";
      messages = ui.Messages().size();
      EXPECT_TRUE(d.FieldsGrid->Focused() || QApplication::focusWidget() == d.FieldsGrid->InplaceEditor());
    }
    GoTo(d.FieldsGrid, fcName, 1);
    TypeText("ID");
    ClickTab(d.Notebook, d.KeysSheet);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.KeysSheet; }));
    ClickTab(d.Notebook, d.FieldsSheet);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.FieldsSheet; }));
    EXPECT_EQ(ui.Messages().size(), messages);
    GoTo(d.FieldsGrid, fcName, 1);
    Key(Qt::Key_Tab);
    // Enter is Save: its checks run, and a refusal keeps the dialog open.
    ExpectError("You must define a primary index");
    Key(Qt::Key_Return);
    EXPECT_EQ(d.ModalResult(), mrNone);
    // Esc is Cancel, with its question.
    ExpectSaveChanges(mrCancel);
    Key(Qt::Key_Escape);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(d.FieldsGrid->Cells(fcName, 1), "ID");
    // Alt+S is both the Structure page's and Save's: the first press shows the page, the next goes to
    // Save, which Enter then presses.
    d.Notebook->SetActivePage(d.KeysSheet);
    Focus(d.KeysGrid);
    Key(Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return d.Notebook->ActivePage() == d.FieldsSheet; }));
    Key(Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return d.OKBtn->Focused(); }));
    EXPECT_EQ(d.ModalResult(), mrNone);
    ExpectError("You must define a primary index");
    Key(Qt::Key_Return);
    EXPECT_EQ(ui.Pending(), 0);
    EXPECT_EQ(d.ModalResult(), mrNone);
    // Alt+C too.
    ExpectSaveChanges(mrNo);
    Key(Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return d.ModalResult() != mrNone; }));
  });
  EXPECT_TRUE(BytesOf(dir.Path()).empty());
}

TEST_F(StructureDlgTest, CancelOnAChangedStructureAsksAndKeepsEveryEditUntilAnswered) {
  const std::string path = dir.PathOf("KEPT.DAT");
  New([&] {
    TStructureDlg& d = Dlg();
    AddRow("ID", "Integer", "0", true);
    AddRow("Name", "String", "20");
    AddIndex("ByName", {"Name"}, true);
    d.DescriptionEdit->SetText("Kept");
    Press(d.EncryptedCheckBox);
    d.PasswordEdit->SetText("pw");
    d.BlobBlockSizeEdit->SetText("2048");
    Press(d.PrimaryKeyCaseCheckBox);
    const std::vector<std::string> names = Column(d.FieldsGrid, fcName);
    const std::vector<std::string> indexFields = Column(d.KeysGrid, kcFields);

    ExpectSaveChanges(mrCancel);
    Press(d.CancelBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(Column(d.FieldsGrid, fcName), names);
    EXPECT_EQ(Column(d.KeysGrid, kcFields), indexFields);
    EXPECT_EQ(d.DescriptionEdit->Text(), "Kept");
    EXPECT_TRUE(d.EncryptedCheckBox->Checked());
    EXPECT_EQ(d.PasswordEdit->Text(), "pw");
    EXPECT_EQ(d.BlobBlockSizeEdit->Text(), "2048");
    EXPECT_TRUE(d.PrimaryKeyCaseCheckBox->Checked());
    EXPECT_TRUE(d.OKBtn->Enabled());

    // Yes saves: the save dialog cancelled keeps the editor open too.
    ExpectSaveChanges(mrYes);
    ui.ExpectSave(SaveNewDataFileTitle, std::nullopt);
    Press(d.CancelBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_TRUE(BytesOf(dir.Path()).empty());
    ExpectSaveChanges(mrYes);
    ui.ExpectSave(SaveNewDataFileTitle, path);
    Press(d.CancelBtn);
  });
  TOpenTable table(path, "pw");
  EXPECT_EQ(table.file.GetDescription(), "Kept");
  EXPECT_EQ(table.file.BlobBlockSize(), 2048);

  // No closes and writes nothing.
  New([&] {
    AddRow("ID", "Integer", "0", true);
    ExpectSaveChanges(mrNo);
    Press(Dlg().CancelBtn);
  });
  EXPECT_EQ(NamesOf(BytesOf(dir.Path())), (std::vector<std::string>{"KEPT.DAT", "KEPT.IDX"}));
}

TEST_F(StructureDlgTest, AnUnchangedLoadedStructureCannotBeSavedAndClosesWithoutAQuestion) {
  const std::string path = MakeTable("SAME", 5);
  const TFolderBytes before = BytesOf(dir.Path());
  ASSERT_EQ(NamesOf(before), (std::vector<std::string>{"SAME.BLB", "SAME.DAT", "SAME.IDX"}));
  Restructure(path, [&] {
    TStructureDlg& d = Dlg();
    EXPECT_EQ(d.Caption(), "Modify Structure - " + path);
    EXPECT_EQ(Column(d.FieldsGrid, fcName),
              (std::vector<std::string>{"ID", "LastName", "FirstName", "City", "Born", "Credit", "Balance", "Active",
                                        "Visits", "Notes"}));
    EXPECT_EQ(Column(d.KeysGrid, kcFields),
              (std::vector<std::string>{"LastName;FirstName", "City;LastName;FirstName"}));
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "10");
    EXPECT_EQ(d.TotalKeysEdit->Text(), "2");
    EXPECT_TRUE(d.PasswordEdit->ReadOnly());
    EXPECT_FALSE(d.OKBtn->Enabled());
    Press(d.OKBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    // Walking the rows changes nothing.
    GoTo(d.FieldsGrid, fcName, 1);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_FALSE(d.OKBtn->Enabled());
    Press(d.CancelBtn);
  });
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
}

// --- Restructure -----------------------------------------------------------------------------------------

// Record n of the stock tables.
std::string StockName(std::int32_t n) { return "Item " + std::to_string(n * 7919 % 10007); }
std::int16_t StockQty(std::int32_t n) { return static_cast<std::int16_t>(n * 37 % 900 - 300); }
std::int32_t StockBorn(std::int32_t n) { return 730000 + n; }

// ID integer (the primary key), Name string 20, Qty smallint, Note string 30, Born date, Amount BCD 2,
// a secondary index ByName on Name, and records records.
void MakeStockTable(const std::string& path, std::int32_t records, const std::string& password) {
  std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger),   Field(2, "Name", en::ftString, 20),
                                           Field(3, "Qty", en::ftSmallInt), Field(4, "Note", en::ftString, 30),
                                           Field(5, "Born", en::ftDate),    Field(6, "Amount", en::ftBCD)};
  fields[5].Decimals = 2;
  en::testing::CreateTableAt(path, fields, {Index("", {1}, true), Index("ByName", {2})}, false, password);
  const en::TTemporaryPassword known(password);
  en::TDataFile table;
  table.SetFileName(path);
  table.SetExclusive(true);
  table.Open();
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  for (std::int32_t n = 1; n <= records; ++n) {
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &n);
    table.SetField(2, image.data(), StockName(n).c_str());
    const std::int16_t qty = StockQty(n);
    table.SetField(3, image.data(), &qty);
    table.SetField(4, image.data(), "a note");
    const std::int32_t born = StockBorn(n);
    table.SetField(5, image.data(), &born);
    const std::int64_t amount = en::CurrencyToBCD(2, runtime::Currency::FromRaw(std::int64_t{n} * 12345));
    table.SetField(6, image.data(), &amount);
    table.InsertRecord(image.data());
  }
  table.Close();
}

TEST_F(StructureDlgTest, ARestructureOfThousandsOfRecordsCarriesEveryValueAndRebuildsEveryIndex) {
  constexpr std::int32_t kRecords = 3000;
  const std::string path = dir.PathOf("STOCK.DAT");
  MakeStockTable(path, kRecords, "oldpw");
  // What the user sees while the engine copies: from each move of the gauge.
  struct TProgressSeen {
    int Percent;
    std::string Record;
    bool MenusOff;
    std::string Status;
    bool Shown;
    std::string Caption;
    std::string Label;
    TCursor Cursor;
  };
  std::vector<TProgressSeen> seen;
  auto* gauge = qobject_cast<QProgressBar*>(main->ProgressDlg->ProgressGauge->Widget());
  ASSERT_NE(gauge, nullptr);
  QObject::connect(gauge, &QProgressBar::valueChanged, gauge, [&](int value) {
    TProgressDlg& progress = *main->ProgressDlg;
    seen.push_back({value, progress.RecordLabel->Caption(),
                    !main->FileMenu->Enabled() && !main->UtilitiesMenu->Enabled(), main->StatusPanel->Caption(),
                    progress.Visible(), progress.Caption(), progress.ProgressLabel->Caption(), Screen().Cursor()});
  });

  std::string engineName;
  Restructure(path, "oldpw", [&] {
    TStructureDlg& d = Dlg();
    TStructureGrid* grid = d.FieldsGrid;
    engineName = d.DataFile().FileName();
    EXPECT_TRUE(d.EncryptedCheckBox->Checked());
    EXPECT_EQ(d.PasswordEdit->Text(), "oldpw");
    EXPECT_FALSE(d.PasswordEdit->ReadOnly());
    EXPECT_FALSE(d.OKBtn->Enabled());
    // Renamed: a name typed over the old one.
    GoTo(grid, fcName, 2);
    TypeText("FullName");
    Key(Qt::Key_Down);
    // Retyped: SmallInt to String (the length follows the type).
    GoTo(grid, fcType, 3);
    Key(Qt::Key_S);
    EXPECT_EQ(grid->Cells(fcType, 3), "String");
    EXPECT_EQ(grid->Cells(fcLength, 3), "10");
    // Deleted.
    GoTo(grid, fcName, 4);
    ExpectQuestion("Delete this field ?", mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    // Moved: Born from row 4 to row 2.
    DragRow(grid, 4, 2);
    // Added at the end.
    GoTo(grid, fcName, 5);
    Key(Qt::Key_Down);
    TypeText("Added");
    Key(Qt::Key_Tab);
    Key(Qt::Key_I);
    EXPECT_EQ(Column(grid, fcName), (std::vector<std::string>{"ID", "Born", "FullName", "Qty", "Amount", "Added"}));
    EXPECT_EQ(Column(grid, fcFieldNumber), (std::vector<std::string>{"1", "5", "2", "3", "6", "7"}));
    // A new password and block size.
    d.PasswordEdit->SetText("");
    Focus(d.PasswordEdit);
    TypeText("newpw");
    d.BlobBlockSizeEdit->SetText("1024");
    // ByName dropped, ByQty added.
    d.Notebook->SetActivePage(d.KeysSheet);
    EXPECT_EQ(Column(d.KeysGrid, kcFields), std::vector<std::string>{"FullName"});
    GoTo(d.KeysGrid, kcName, 1);
    ExpectQuestion("Delete this secondary key ?", mrYes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(d.TotalKeysEdit->Text(), "0");
    TypeText("ByQty");
    Model().SetIndexFields(1, {KeyFieldOf("Qty")});
    d.Changed();

    ExpectDataLoss(en::TDataLossCause::FieldDropped, mrAll);
    Press(d.OKBtn);
  });
  EXPECT_FALSE(Dlg().Visible());

  // The progress rose to 100 with the main window busy and showing it.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().Percent, 100);
  EXPECT_EQ(seen.back().Record, std::to_string(kRecords));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const TProgressSeen& s = seen[i];
    SCOPED_TRACE(s.Percent);
    if (i > 0) {
      EXPECT_GE(s.Percent, seen[i - 1].Percent);
    }
    EXPECT_TRUE(s.MenusOff);
    EXPECT_EQ(s.Status, " Restructuring...");
    EXPECT_TRUE(s.Shown);
    EXPECT_EQ(s.Caption, "Restructuring data file " + engineName);
    EXPECT_EQ(s.Label, "Restructuring record #");
    EXPECT_EQ(s.Cursor, crHourGlass);
  }
  // ... and all of it undone afterwards.
  EXPECT_FALSE(main->ProgressDlg->Visible());
  EXPECT_EQ(main->StatusPanel->Caption(), "");
  EXPECT_FALSE(main->Busy());
  EXPECT_TRUE(main->FileMenu->Enabled());
  EXPECT_TRUE(main->UtilitiesMenu->Enabled());
  EXPECT_EQ(Screen().Cursor(), crDefault);

  // The old password no longer opens the table; the new one does.
  Session().RemoveAllPasswords();
  EXPECT_THROW(TOpenTable(path, "oldpw"), en::EDBEngineError);
  TOpenTable table(path, "newpw");
  EXPECT_EQ(table.file.GetPassword(), "newpw");
  EXPECT_EQ(table.file.BlobBlockSize(), 1024);
  std::vector<std::string> fields;
  for (const en::TFieldDescriptor& f : table.Fields()) {
    fields.push_back(f.Name + "=" + std::to_string(f.FieldNumber) + ":" + FieldTypeName(f.Type, f.Subtype));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"ID=1:Integer", "Born=2:Date", "FullName=3:String", "Qty=4:String",
                                              "Amount=5:BCD", "Added=6:Integer"}));
  ASSERT_EQ(table.file.IndexCount(), 1);
  EXPECT_EQ(table.file.GetIndexDef(1).Name, "ByQty");
  EXPECT_EQ(table.KeyFields(0), std::vector<std::int16_t>{1});
  EXPECT_EQ(table.KeyFields(1), std::vector<std::int16_t>{4});

  // Every record with its values carried and converted, in the primary index's order.
  const auto byId = table.Records(0);
  ASSERT_EQ(byId.size(), static_cast<std::size_t>(kRecords));
  for (std::int32_t n = 1; n <= kRecords; ++n) {
    const auto& record = byId[static_cast<std::size_t>(n - 1)];
    SCOPED_TRACE(n);
    ASSERT_EQ(table.Text(1, record), std::to_string(n));
    EXPECT_EQ(table.Text(2, record), std::to_string(StockBorn(n)));
    EXPECT_EQ(table.Text(3, record), StockName(n));
    EXPECT_EQ(table.Text(4, record), std::to_string(StockQty(n)));
    const std::int64_t amount = en::CurrencyToBCD(2, runtime::Currency::FromRaw(std::int64_t{n} * 12345));
    std::string raw;
    for (std::size_t i = 0; i < sizeof amount; ++i)
      raw += std::to_string(reinterpret_cast<const std::uint8_t*>(&amount)[i]) + ".";
    EXPECT_EQ(table.Text(5, record), raw);
    EXPECT_EQ(table.Text(6, record), "<null>");
  }
  // ByQty holds every record once, in the order of its key.
  const auto byQty = table.Records(1);
  ASSERT_EQ(byQty.size(), static_cast<std::size_t>(kRecords));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < byQty.size(); ++i) {
    ids.push_back(table.Text(1, byQty[i]));
    if (i > 0) {
      EXPECT_LE(table.Text(4, byQty[i - 1]), table.Text(4, byQty[i])) << i;
    }
  }
  std::vector<std::string> scanned;
  for (const auto& record : byId) scanned.push_back(table.Text(1, record));
  std::sort(ids.begin(), ids.end());
  std::sort(scanned.begin(), scanned.end());
  EXPECT_EQ(ids, scanned);
}

// --- Data-loss questions ------------------------------------------------------------------------------------

// ID integer (the primary key), Name string 10, Code integer (7 in every record), Opt integer (set in the
// first record only), Born date; three records.
void MakeLossTable(const std::string& path) {
  en::testing::CreateTableAt(
      path,
      {Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 10), Field(3, "Code", en::ftInteger),
       Field(4, "Opt", en::ftInteger), Field(5, "Born", en::ftDate)},
      {Index("", {1}, true)});
  en::TDataFile table;
  table.SetFileName(path);
  table.SetExclusive(true);
  table.Open();
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  for (std::int32_t n = 1; n <= 3; ++n) {
    table.InitRecord(image.data());
    table.SetField(1, image.data(), &n);
    table.SetField(2, image.data(), std::string(1, static_cast<char>('a' + n - 1)).c_str());
    const std::int32_t code = 7;
    table.SetField(3, image.data(), &code);
    if (n == 1) table.SetField(4, image.data(), &code);
    const std::int32_t born = 730000 + n;
    table.SetField(5, image.data(), &born);
    table.InsertRecord(image.data());
  }
  table.Close();
}

struct TLossCase {
  en::TDataLossCause Cause;
  int Problems;  // records that raise the question
  // The change that loses data; then what the grids show of it.
  std::function<void(StructureDlgTest&)> Change;
  std::function<bool(StructureDlgTest&)> Shown;
  std::int32_t RecordsKept;  // after going on
};

TEST_F(StructureDlgTest, DataLossQuestionsFromRealRecordsAndEachAnswer) {
  const TLossCase cases[] = {
      {en::TDataLossCause::KeyViolation, 2,
       [](StructureDlgTest& t) { t.AddIndex("ByCode", {"Code"}, false, false, true); },
       [](StructureDlgTest& t) { return t.Dlg().KeysGrid->Cells(kcName, 1) == "ByCode"; }, 1},
      {en::TDataLossCause::ValidityCheck, 2,
       [](StructureDlgTest& t) {
         t.Model().SetFieldCell(fcRequired, t.RowOf("Opt"), YesText);
         t.Dlg().Changed();
       },
       [](StructureDlgTest& t) { return t.Dlg().FieldsGrid->Cells(fcRequired, 4) == "Yes"; }, 1},
      {en::TDataLossCause::FieldDropped, 3,
       [](StructureDlgTest& t) {
         GoTo(t.Dlg().FieldsGrid, fcName, t.RowOf("Code"));
         t.ExpectQuestion("Delete this field ?", mrYes);
         Key(Qt::Key_Delete, Qt::ControlModifier);
       },
       [](StructureDlgTest& t) { return t.Dlg().FieldsGrid->RowCount() == 5; }, 3},
      {en::TDataLossCause::Conversion, 3,
       [](StructureDlgTest& t) {
         GoTo(t.Dlg().FieldsGrid, fcType, t.RowOf("Born"));
         Key(Qt::Key_I);
       },
       [](StructureDlgTest& t) { return t.Dlg().FieldsGrid->Cells(fcType, 5) == "Integer"; }, 3},
  };
  const TModalResult answers[] = {mrYes, mrNo, mrCancel, mrAll};
  int n = 0;
  for (const TLossCase& c : cases) {
    for (TModalResult answer : answers) {
      SCOPED_TRACE(DataLossMessage(c.Cause) + " answered " + DescribeResult(answer));
      const std::string path = dir.PathOf("LOSS" + std::to_string(++n) + ".DAT");
      MakeLossTable(path);
      const TFolderBytes before = BytesOf(dir.Path());
      Restructure(path, [&] {
        TStructureDlg& d = Dlg();
        c.Change(*this);
        // Yes goes on and asks again at the next problem; the other answers are the last question.
        const int questions = answer == mrYes ? c.Problems : 1;
        for (int i = 0; i < questions; ++i) ExpectDataLoss(c.Cause, answer);
        Press(d.OKBtn);
        EXPECT_EQ(ui.Pending(), 0);
        if (answer != mrCancel) return;
        // Cancel: the editor stays with every edit, the table as it was.
        EXPECT_EQ(d.ModalResult(), mrNone);
        EXPECT_TRUE(c.Shown(*this));
        EXPECT_TRUE(d.OKBtn->Enabled());
        EXPECT_TRUE(d.RestructureOK() == false);
        EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
        ExpectSaveChanges(mrNo);
        Press(d.CancelBtn);
      });
      EXPECT_FALSE(Dlg().Visible());
      if (answer == mrNo || answer == mrCancel) {
        EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
        continue;
      }
      TOpenTable table(path);
      EXPECT_EQ(table.file.RecordCount(), c.RecordsKept);
      // The old files are kept as backups beside it.
      EXPECT_TRUE(std::filesystem::exists(dir.PathOf("LOSS" + std::to_string(n) + ".DBK")));
    }
  }
}

TEST_F(StructureDlgTest, AnUnknownErrorAsksTheSameWayThroughTheDialogsHandler) {
  // The engine has no hook that makes a copied record fail for a reason other than the four it names,
  // so the handler the restructure is given is asked directly.
  const struct {
    TModalResult Answer;
    bool Continue, StopAsking, RestructureOK;
  } cases[] = {{mrYes, true, false, true},
               {mrNo, false, false, true},
               {mrAll, true, true, true},
               // Only Cancel clears RestructureOK (a restructure sets it again before it starts).
               {mrCancel, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(DescribeResult(c.Answer));
    ExpectDataLoss(en::TDataLossCause::Other, c.Answer);
    bool continueRestructure = true;
    bool stopAsking = false;
    Dlg().RestructureDataLost(nullptr, en::TDataLossCause::Other, continueRestructure, stopAsking);
    EXPECT_EQ(continueRestructure, c.Continue);
    EXPECT_EQ(stopAsking, c.StopAsking);
    EXPECT_EQ(Dlg().RestructureOK(), c.RestructureOK);
  }
}

// --- Tables in use ------------------------------------------------------------------------------------------

TEST_F(StructureDlgTest, ATableAnotherProcessHoldsOpenIsNeitherLoadedNorRestructured) {
  const std::string other = MakeTable("OTHER", 3);
  const std::string path = MakeTable("HELD", 10);
  // The editor shows another table when the load is refused: its grids must stay as they are.
  Restructure(other, [&] { Press(Dlg().CancelBtn); });
  const std::vector<std::string> shown = Column(Dlg().FieldsGrid, fcName);
  const TFolderBytes before = BytesOf(dir.Path());
  {
    kavrin::testing::HolderProcess holder(path, kavrin::testing::HolderAccess::ReadWrite,
                                          kavrin::testing::HolderShare::Shared,
                                          kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
    ASSERT_TRUE(holder.Ready());
    const std::string refused = EngineMessageOf([&] {
      en::TDataFile file;
      file.SetFileName(path);
      file.SetExclusive(true);
      file.Open();
    });
    RestructureRefused(path, refused);
    EXPECT_EQ(Column(Dlg().FieldsGrid, fcName), shown);
    EXPECT_EQ(Dlg().Caption(), std::string(ModifyStructureCaption) + other);
  }
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});

  // Loaded while free, then held by the other process when saved.
  Restructure(path, [&] {
    TStructureDlg& d = Dlg();
    kavrin::testing::HolderProcess holder(path, kavrin::testing::HolderAccess::ReadWrite,
                                          kavrin::testing::HolderShare::Shared,
                                          kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
    ASSERT_TRUE(holder.Ready());
    AddRow("Extra", "Integer");
    const std::vector<std::string> names = Column(d.FieldsGrid, fcName);
    ExpectError(EngineMessageOf([&] {
      en::TDataFile file;
      file.SetFileName(path);
      file.SetExclusive(true);
      file.Open();
    }));
    Press(d.OKBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(Column(d.FieldsGrid, fcName), names);
    EXPECT_FALSE(main->Busy());
    EXPECT_FALSE(main->ProgressDlg->Visible());
    EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
}

TEST_F(StructureDlgTest, ATableOpenInABrowseWindowIsNeitherLoadedRestructuredNorReplaced) {
  const std::string path = MakeTable("BROWSED", 10);
  const TFolderBytes before = BytesOf(dir.Path());
  const std::string refused = EngineMessageOf([&] {
    TBrowseForm* browse = Open(path);
    ASSERT_NE(browse, nullptr);
    en::TDataFile file;
    file.SetFileName(path);
    file.SetExclusive(true);
    file.Open();
  });
  RestructureRefused(path, refused);
  CloseAllWindows();

  Restructure(path, [&] {
    TStructureDlg& d = Dlg();
    ASSERT_NE(Open(path), nullptr);
    d.DescriptionEdit->SetText("Changed");
    ExpectError(refused);
    Press(d.OKBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(d.DescriptionEdit->Text(), "Changed");
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
  CloseAllWindows();
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});

  // A new table saved over it while a browse window has it.
  ASSERT_NE(Open(path), nullptr);
  const std::string notDeleted = EngineMessageOf([&] {
    en::TDataFile file;
    file.SetFileName(path);
    file.DeleteTable();
  });
  New([&] {
    AddRow("Code", "Integer", "0", true);
    ui.ExpectSave(SaveNewDataFileTitle, path);
    ui.ExpectMessage(TMsgDlgType::mtWarning, path + " already exists.\nDo you want to replace it?", kYesNo, mrYes);
    ExpectError(notDeleted);
    Press(Dlg().OKBtn);
    EXPECT_EQ(Dlg().ModalResult(), mrNone);
    ExpectSaveChanges(mrNo);
    Press(Dlg().CancelBtn);
  });
  CloseAllWindows();
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
}

// --- The engine's refusals ----------------------------------------------------------------------------------

// The message of the engine's refusal of the definitions the grids hold, for a table at path.
std::string CreationRefusal(const TStructureDefinitions& d, const std::string& path) {
  return EngineMessageOf([&] {
    en::TDataFile file;
    file.SetFileName(path);
    file.SetExclusive(true);
    file.CreateTable(d.Encrypted, d.Password, d.Indexes, d.Fields, d.BlobBlockSize, d.Description);
  });
}

// The message of the engine's check of the definitions, made for the table at path.
std::string DefinitionRefusal(const TStructureDefinitions& d, const std::string& path) {
  std::vector<en::TIndexDescriptor> indexes = d.Indexes;
  std::vector<en::TFieldDescriptor> fields = d.Fields;
  return EngineMessageOf(
      [&] { en::TDataFile::ValidateDefinition(d.Encrypted, d.Password, indexes, fields, d.BlobBlockSize, path); });
}

TEST_F(StructureDlgTest, TheEnginesRefusalsAreShownWithTheEditorOpenAndNothingWritten) {
  const std::string path = dir.PathOf("REFUSED.DAT");
  const struct {
    const char* Why;
    std::function<void(StructureDlgTest&)> Define;
    bool ByTheEngine;
    std::string Message;  // the editor's own refusal
  } cases[] = {
      {"31 secondary indexes",
       [](StructureDlgTest& t) {
         t.AddRow("A", "Integer", "0", true);
         t.AddRow("B", "String", "10");
         for (int i = 1; i <= 31; ++i) t.AddIndex("I" + std::to_string(i), {"B"});
       },
       true, ""},
      {"a blob field in a key",
       [](StructureDlgTest& t) {
         t.AddRow("A", "Integer", "0", true);
         t.AddRow("Notes", "Memo");
         t.AddIndex("ByNotes", {"Notes"});
       },
       true, ""},
      {"a key over 254 bytes",
       [](StructureDlgTest& t) {
         t.AddRow("A", "Integer", "0", true);
         t.AddRow("B", "String", "200");
         t.AddRow("C", "String", "60");
         t.AddIndex("ByBC", {"B", "C"}, false, false, true);
       },
       false, "The secondary index ByBC cannot have a key longer than 254 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    New([&] {
      TStructureDlg& d = Dlg();
      c.Define(*this);
      const std::vector<std::string> names = Column(d.FieldsGrid, fcName);
      const std::vector<std::string> keys = Column(d.KeysGrid, kcName);
      if (c.ByTheEngine) {
        ui.ExpectSave(SaveNewDataFileTitle, path);
        ExpectError(CreationRefusal(BuildDefinitions(Model()), path));
      } else {
        ExpectError(c.Message);
      }
      Press(d.OKBtn);
      EXPECT_EQ(d.ModalResult(), mrNone);
      EXPECT_EQ(Column(d.FieldsGrid, fcName), names);
      EXPECT_EQ(Column(d.KeysGrid, kcName), keys);
      EXPECT_TRUE(BytesOf(dir.Path()).empty());
      ExpectSaveChanges(mrNo);
      Press(d.CancelBtn);
    });
    EXPECT_TRUE(BytesOf(dir.Path()).empty());
  }
}

TEST_F(StructureDlgTest, RefusalsOfARestructureAndOfAReplacementLeaveTheOldTableAsItWas) {
  const std::string path = dir.PathOf("VARB.DAT");
  std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger), Field(2, "Raw", 15, 20),
                                           Field(3, "Name", en::ftString, 10)};
  en::testing::CreateTableAt(path, fields, {Index("", {1}, true)});
  const TFolderBytes before = BytesOf(dir.Path());
  // A varbytes field, which the editor does not know, cannot be stored back.
  Restructure(path, [&] {
    TStructureDlg& d = Dlg();
    EXPECT_EQ(d.FieldsGrid->Cells(fcType, 2), "Unknown");
    // No secondary index: one empty row.
    EXPECT_EQ(d.KeysGrid->RowCount(), 2);
    EXPECT_EQ(d.TotalKeysEdit->Text(), "0");
    d.DescriptionEdit->SetText("Touched");
    const TStructureDefinitions definitions = BuildDefinitions(Model());
    ExpectError(DefinitionRefusal(definitions, path));
    Press(d.OKBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(d.FieldsGrid->Cells(fcType, 2), "Unknown");
    // 31 secondary indexes.
    for (int i = 1; i <= 31; ++i) AddIndex("I" + std::to_string(i), {"Name"});
    Model().SetFieldCell(fcType, 2, "Bytes");
    d.Changed();
    ExpectError(DefinitionRefusal(BuildDefinitions(Model()), path));
    Press(d.OKBtn);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
    ExpectSaveChanges(mrNo);
    Press(d.CancelBtn);
  });
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});

  // A new table refused by the engine where an old one stands: the old one stays.
  New([&] {
    AddRow("A", "Integer", "0", true);
    AddRow("Notes", "Memo");
    AddIndex("ByNotes", {"Notes"});
    ui.ExpectSave(SaveNewDataFileTitle, path);
    ui.ExpectMessage(TMsgDlgType::mtWarning, path + " already exists.\nDo you want to replace it?", kYesNo, mrYes);
    ExpectError(CreationRefusal(BuildDefinitions(Model()), dir.PathOf("TMP0.DAT")));
    Press(Dlg().OKBtn);
    EXPECT_EQ(Dlg().ModalResult(), mrNone);
    ExpectSaveChanges(mrNo);
    Press(Dlg().CancelBtn);
  });
  EXPECT_EQ(Differences(before, BytesOf(dir.Path())), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavrin::utility::testing
