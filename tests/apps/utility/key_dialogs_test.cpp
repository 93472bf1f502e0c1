// The index order, key search, range and go to record dialogs as the main window's menu items and tool bar
// buttons run them, on Qt's offscreen platform with a scripted seam: what each shows, what its buttons do
// to the browse window's table, the boxes for refused values and failed moves, the values kept between
// uses, and the status bar afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "apps/utility/goto_record_dlg.h"
#include "apps/utility/range_dlg.h"
#include "apps/utility/search_dlg.h"
#include "apps/utility/select_key_dlg.h"
#include "classlib/data/field.h"
#include "classlib/widgets/dialogs.h"
#include "engine/data_file.h"
#include "runtime/date_time.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
namespace en = kavrin::engine;
using components::editgrid::TEditStringGrid;
using en::testing::Field;
using en::testing::Index;

// The answer set for every expected error box: a single OK button, which the scripted seam answers
// with mrOk.
const TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};

// A press as Qt delivers it, so the click runs through the guarded entry like a user's.
void Press(TButton* button) {
  // qobject_cast gives null when the widget is not a QAbstractButton, and ASSERT_NE then ends
  // Press before any click.
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  // click() sends the press through Qt's own signal path, so the button's handler runs as it would
  // for a mouse press.
  widget->click();
}

// Speed buttons are driven through their Click inside Guarded, not through a Qt press as Press
// does.
void ClickButton(TSpeedButton* button) {
  Guarded(button, [button] { button->Click(); });
}

// One record of the people table; Year, Month and Day become the single Born date field in
// MakePeople.
struct Person {
  int Id;
  const char* Last;
  const char* First;
  int Score;
  int Year, Month, Day;
};

// In ID order. Names in several letter cases; equal scores and dates.
const Person kPeople[] = {
    {1, "Smith", "Anna", 50, 1980, 5, 1},    {2, "baker", "Bob", 20, 1975, 1, 9},
    {3, "SMITH", "carl", 90, 1990, 12, 24},  {4, "Adams", "Dora", 70, 1980, 5, 1},
    {5, "smith", "Bob", 20, 1969, 7, 20},    {6, "Zed", "Eve", 10, 2001, 2, 28},
    {7, "de Groot", "Anna", 30, 1985, 3, 3}, {8, "Brown", "Carl", 60, 1999, 9, 9},
};
// Must match the number of entries in kPeople; the range tests compare the unfiltered record count
// with it.
constexpr int kPeopleCount = 8;

// ID integer, Last and First, Score, Born; the primary index on ID, a case-insensitive two-field index,
// a descending one and one on a date.
void MakePeople(const std::string& path) {
  // In the Index calls the fourth flag marks case-insensitive and the fifth descending, as the
  // order dialog's detail boxes confirm; the field lists are field numbers, so ByName is Last then
  // First.
  en::testing::CreateTableAt(
      path,
      {Field(1, "ID", en::ftInteger), Field(2, "Last", en::ftString, 20), Field(3, "First", en::ftString, 15),
       Field(4, "Score", en::ftInteger), Field(5, "Born", en::ftDate)},
      {Index("", {1}, true), Index("ByName", {2, 3}, false, true), Index("ByScoreDesc", {4}, false, false, true),
       Index("ByBorn", {5})});
  en::TDataFile file;
  file.SetFileName(path);
  file.Open();
  // One record buffer, sized by the file and reused for every person; InitRecord is called on it
  // before each fill.
  std::vector<std::uint8_t> image(file.RecordSize());
  for (const Person& p : kPeople) {
    file.InitRecord(image.data());
    // Integer and date fields are passed by address, string fields as the character pointer
    // itself.
    file.SetField(1, image.data(), &p.Id);
    file.SetField(2, image.data(), p.Last);
    file.SetField(3, image.data(), p.First);
    file.SetField(4, image.data(), &p.Score);
    // The Born field holds the Date member of the time stamp, a 32-bit day number, not a floating
    // date-time.
    const std::int32_t day = runtime::DateTimeToTimeStamp(runtime::EncodeDate(p.Year, p.Month, p.Day)).Date;
    file.SetField(5, image.data(), &day);
    // Inserted in array order, so the primary index order is also the ID order 1 to 8.
    file.InsertRecord(image.data());
  }
  // Closed so the application opens the file itself when a test calls Open.
  file.Close();
}

// Characters typed on the grid as the user types them: the first opens the editor, the rest go to it.
void TypeInto(TEditStringGrid& grid, const std::string& text) {
  // Keys go to the focused widget: the dialog's window must be active with the grid focused.
  if (QApplication::focusWidget() != grid.FocusWidget()) {
    // Activating the window and setting focus are asynchronous on the platform; PumpUntil
    // processes events for up to 1000 until the grid's widget holds focus, and ASSERT_TRUE ends
    // TypeInto if it never does.
    grid.FocusWidget()->window()->activateWindow();
    grid.SetFocus();
    ASSERT_TRUE(kavrin::testing::PumpUntil([&] { return QApplication::focusWidget() == grid.FocusWidget(); }, 1000));
  }
  for (char c : text) {
    // The first key goes to the grid and opens the in-place editor; once that editor is visible,
    // every later key goes to it.
    QLineEdit* editor = grid.InplaceEditor();
    QWidget* target = editor && editor->isVisible() ? static_cast<QWidget*>(editor) : grid.FocusWidget();
    // Digits and letters map to their Qt key codes, with letters upper-cased first ('b' gives
    // Key_B); a blank is Key_Space, and anything else, such as '.', is Key_unknown.
    const int key = c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0')
                    : std::isalpha(static_cast<unsigned char>(c))
                        ? Qt::Key_A + (std::toupper(static_cast<unsigned char>(c)) - 'A')
                    : c == ' ' ? Qt::Key_Space
                               : Qt::Key_unknown;
    // The text argument carries the character itself, so the editor receives the typed case and
    // the punctuation even when the key code is Key_unknown.
    kavrin::testing::PressKey(target, key, QString(QChar(c)));
  }
}

// Collects the cells from FixedRows down, so the heading row (row 0 when FixedRows is 1) is left
// out.
std::vector<std::string> Column(const TEditStringGrid& grid, int col) {
  std::vector<std::string> cells;
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) cells.push_back(grid.Cells(col, r));
  return cells;
}

// Builds on NorvaTest for main, ui, dir, Open and ClickItem; every test starts with a fresh
// PEOPLE.DAT in the fixture's folder.
class KeyDialogsTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    peoplePath = dir.PathOf("PEOPLE.DAT");
    MakePeople(peoplePath);
  }

  // These return the main window's own dialog objects, which are reused from one opening to the
  // next; that is how entered values can survive between uses.
  TSelectKeyDlg& Order() { return *main->SelectKeyDlg; }
  TSearchDlg& Search() { return *main->SearchDlg; }
  TRangeDlg& Range() { return *main->RangeDlg; }
  TGotoRecordDlg& Goto() { return *main->GotoRecordDlg; }
  // The table of the main window's active browse window; after a second Open it refers to the
  // newly opened table.
  dataset::TKAVRINTable& Table() { return *main->ActiveBrowseForm()->Table1; }
  int Id() { return Table().FieldByName("ID")->AsInteger(); }
  // Walks from First to Eof in the current index order, inside any active range, and returns to
  // the first record, so the cursor is moved as a side effect.
  std::vector<int> AllIds() {
    std::vector<int> ids;
    dataset::TKAVRINTable& t = Table();
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(Id());
    t.First();
    return ids;
  }
  // A linear scan from the first record; if no record has the ID, the loop stops at Eof and the
  // assertion fails.
  void MoveTo(int id) {
    dataset::TKAVRINTable& t = Table();
    for (t.First(); !t.Eof() && Id() != id; t.Next()) {
    }
    ASSERT_EQ(Id(), id);
  }

  // The order dialog through its menu item, choosing the row named (or cancelling for none).
  void ChooseOrder(const std::string& row) {
    // The script is registered before the menu click and runs while the dialog is modal; rows
    // start at 1 to skip the heading row.
    ui.ExpectModal("Select index order", [&](TForm&) {
      for (int r = 1; r < Order().KeysGrid->RowCount(); ++r) {
        if (Order().KeysGrid->Cells(ocName, r) == row) Order().KeysGrid->SetRow(r);
      }
      // Fails when no row carries the name, because the selected row then keeps a different name.
      ASSERT_EQ(Order().KeysGrid->Cells(ocName, Order().KeysGrid->Row()), row);
      Press(Order().OKBtn);
    });
    ClickItem(main->OrderItem);
  }
  // The search dialog through its menu item: values typed into the grid's value cells, then Search.
  void SearchFor(const std::vector<std::string>& values, bool nearest, const char* box = nullptr) {
    ui.ExpectModal("Search for Record", [&](TForm&) {
      // Every value cell is blanked first, because the dialog may still hold the values of an
      // earlier use.
      for (int r = 1; r < Search().SearchGrid->RowCount(); ++r) Search().SearchGrid->SetCells(kcValue, r, "");
      // values[i] goes to row i+1, that is, the i-th key field; any fields beyond the values given
      // stay empty.
      for (std::size_t i = 0; i < values.size(); ++i)
        Search().SearchGrid->SetCells(kcValue, static_cast<int>(i) + 1, values[i]);
      Search().FindNearestCheckBox->SetChecked(nearest);
      Press(Search().OKBtn);
    });
    // The error box must be registered before the click that leads to it; a null box means none is
    // expected.
    if (box) ui.ExpectMessage(TMsgDlgType::mtError, box, kOk, mrOk);
    ClickItem(main->SearchItem);
  }
  void SetRange(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    ui.ExpectModal("Set a Range", [&](TForm&) {
      // Both grids are cleared over the start grid's row count; both have one row per key field.
      for (int r = 1; r < Range().BegRangeGrid->RowCount(); ++r) {
        Range().BegRangeGrid->SetCells(kcValue, r, "");
        Range().EndRangeGrid->SetCells(kcValue, r, "");
      }
      for (std::size_t i = 0; i < from.size(); ++i)
        Range().BegRangeGrid->SetCells(kcValue, static_cast<int>(i) + 1, from[i]);
      for (std::size_t i = 0; i < to.size(); ++i)
        Range().EndRangeGrid->SetCells(kcValue, static_cast<int>(i) + 1, to[i]);
      Press(Range().OKBtn);
    });
    ClickItem(main->RangeItem);
  }
  void GoTo(const std::string& text, const char* box = nullptr) {
    // The edit is given the whole text, replacing the current record number the dialog shows on
    // opening.
    ui.ExpectModal("Go to Record", [&](TForm&) {
      Goto().RecordNumberEdit->SetText(text);
      Press(Goto().OKBtn);
    });
    if (box) ui.ExpectMessage(TMsgDlgType::mtError, box, kOk, mrOk);
    ClickItem(main->GotoRecordItem);
  }
  // The range counts as shown when the main window's RangeImage holds a picture; the tests expect
  // it empty once no range is set.
  bool RangeShown() { return !main->RangeImage->Picture().Empty(); }

  std::string peoplePath;
};

// --- the dialogs as built ---------------------------------------------------------------------------------

TEST_F(KeyDialogsTest, TheDialogsAreBuiltWithTheirCaptionsButtonsAndHelpContexts) {
  // caption null skips the caption check; help is compared with Tag, which is 0 on the group boxes
  // and the label.
  struct Control {
    TControl* control;
    const char* caption;  // null: none to check
    int help;
  };
  struct Dialog {
    TForm* form;
    const char* caption;
    std::vector<Control> controls;
    TButton* defaultButton;
    TButton* cancelButton;
  };
  // The four dialogs in menu order, each with its controls and the buttons that Enter and Esc
  // should press.
  const Dialog dialogs[] = {
      {&Order(),
       "Select index order",
       {{Order().KeysGroupBox, "Available Indexes", 0},
        {Order().KeysGrid, nullptr, 123},
        {Order().DetailsGroupBox, "Index Details", 124},
        {Order().DescendingCheckBox, "Descending", 124},
        {Order().CaseInsensitiveCheckBox, "Case-Insensitive", 124},
        {Order().UniqueCheckBox, "Unique", 124},
        {Order().OKBtn, "&Select", 125},
        {Order().CancelBtn, "&Cancel", 126}},
       Order().OKBtn,
       Order().CancelBtn},
      {&Search(),
       "Search for Record",
       {{Search().SearchGroupBox, "Enter the key field values to search for", 0},
        {Search().SearchGrid, nullptr, 120},
        {Search().OptionsGroupBox, "Search Options", 119},
        {Search().FindNearestCheckBox, "Find nearest match when searching", 119},
        {Search().OKBtn, "&Search", 121},
        {Search().CancelBtn, "&Cancel", 122}},
       Search().OKBtn,
       Search().CancelBtn},
      {&Range(),
       "Set a Range",
       {{Range().BegRangeGroupBox, "Enter the key field values for the beginning of the range", 0},
        {Range().BegRangeGrid, nullptr, 110},
        {Range().EndRangeGroupBox, "Enter the key field values for the end of the range", 0},
        {Range().EndRangeGrid, nullptr, 111},
        {Range().OKBtn, "&Set", 112},
        {Range().ClearBtn, "&Clear", 113},
        {Range().CancelBtn, "&Cancel", 114}},
       Range().OKBtn,
       Range().CancelBtn},
      {&Goto(),
       "Go to Record",
       {{Goto().RecordGroupBox, "Record Options", 0},
        {Goto().RecordNumberLabel, "Enter record # to move to", 0},
        {Goto().RecordNumberEdit, nullptr, 67},
        {Goto().OKBtn, "&Go", 68},
        {Goto().CancelBtn, "&Cancel", 69}},
       Goto().OKBtn,
       Goto().CancelBtn},
  };
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.caption);
    EXPECT_EQ(d.form->Caption(), d.caption);
    EXPECT_EQ(d.form->BorderStyle(), TFormBorderStyle::bsDialog);
    EXPECT_EQ(d.form->Position(), TPosition::poScreenCenter);
    for (const Control& c : d.controls) {
      if (c.caption) {
        EXPECT_EQ(c.control->Caption(), c.caption);
      }
      EXPECT_EQ(c.control->Tag, c.help) << c.control->Caption();
    }
    // Enter reaches the Default button and Esc the Cancel button; the cancel button closing with
    // mrCancel is what makes Esc dismiss the dialog.
    EXPECT_TRUE(d.defaultButton->Default());
    EXPECT_TRUE(d.cancelButton->Cancel());
    EXPECT_EQ(d.cancelButton->ModalResult, mrCancel);
  }
  // Of the OK buttons, only Go to Record's is checked for a ModalResult of its own.
  EXPECT_EQ(Goto().OKBtn->ModalResult, mrOk);
  // The detail controls of the order dialog only display the selected index and are read-only.
  EXPECT_TRUE(Order().KeyFieldsEdit->ReadOnly());
  EXPECT_EQ(Order().KeyFieldsEdit->Color(), clSilver);
  for (auto* box : {Order().DescendingCheckBox, Order().CaseInsensitiveCheckBox, Order().UniqueCheckBox}) {
    EXPECT_TRUE(box->ReadOnly());
  }
  EXPECT_EQ(Order().KeysGrid->ColCount(), 5);
  EXPECT_EQ(Order().KeysGrid->FixedCols(), 0);
  EXPECT_EQ(Order().KeysGrid->FixedRows(), 1);
  EXPECT_TRUE(Order().KeysGrid->Options().Has(TGridOption::goRowSelect));
  // Both value grids share one shape: a name column and a value column under one heading row, with
  // editing and tabbing on.
  for (TEditStringGrid* grid : {Search().SearchGrid, Range().BegRangeGrid, Range().EndRangeGrid}) {
    EXPECT_EQ(grid->ColCount(), 2);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_EQ(grid->Cells(kcKeyField, 0), "Key Field");
    EXPECT_EQ(grid->Cells(kcValue, 0), "Value");
    EXPECT_TRUE(grid->Options().Has(TGridOption::goEditing));
    EXPECT_TRUE(grid->Options().Has(TGridOption::goTabs));
    EXPECT_EQ(grid->MaxRows(), 0) << "no key row is added from the keyboard";
  }
}

// --- index order -----------------------------------------------------------------------------------------

TEST_F(KeyDialogsTest, TheOrderDialogListsTheIndexesShowsTheDetailsOfTheRowEnteredAndSelects) {
  Open(peoplePath);
  struct Details {
    const char* name;
    const char* fields;
    bool descending, caseInsensitive, unique;
  };
  // In grid order; the primary index appears as "Primary Index", and a multi-field key shows its
  // fields joined with ';'.
  const Details rows[] = {{"Primary Index", "ID", false, false, true},
                          {"ByName", "Last;First", false, true, false},
                          {"ByScoreDesc", "Score", true, false, false},
                          {"ByBorn", "Born", false, false, false}};
  auto expectDetails = [&](const Details& d) {
    EXPECT_EQ(Order().KeyFieldsEdit->Text(), d.fields) << d.name;
    EXPECT_EQ(Order().DescendingCheckBox->Checked(), d.descending) << d.name;
    EXPECT_EQ(Order().CaseInsensitiveCheckBox->Checked(), d.caseInsensitive) << d.name;
    EXPECT_EQ(Order().UniqueCheckBox->Checked(), d.unique) << d.name;
  };
  ui.ExpectModal("Select index order", [&](TForm&) {
    TEditStringGrid& grid = *Order().KeysGrid;
    EXPECT_EQ(grid.Cells(ocName, 0), "Index Name");
    EXPECT_EQ(Column(grid, ocName), (std::vector<std::string>{"Primary Index", "ByName", "ByScoreDesc", "ByBorn"}));
    // A freshly opened table is on the primary index, so the dialog opens on row 1 with the grid
    // focused.
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(Order().ActiveControl(), &grid);
    // The fields column is skipped by Tab.
    EXPECT_FALSE(grid.TabStops(ocFields));
    expectDetails(rows[0]);
    // Down, as the user moves, and a click on another row both show that row's details.
    kavrin::testing::PressKey(grid.FocusWidget(), Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 2);
    expectDetails(rows[1]);
    kavrin::testing::PressKey(grid.FocusWidget(), Qt::Key_Down);
    expectDetails(rows[2]);
    // A press and release 5 pixels inside row 4's name cell; the release carries Qt::NoButton as
    // the buttons still held.
    const TRect cell = grid.CellRect(ocName, 4);
    const QPoint at(cell.Left + 5, cell.Top + 5);
    kavrin::testing::SendMouse(grid.MouseWidget(), QEvent::MouseButtonPress, at);
    kavrin::testing::SendMouse(grid.MouseWidget(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(grid.Row(), 4);
    expectDetails(rows[3]);
    Press(Order().OKBtn);
  });
  ClickItem(main->OrderItem);
  EXPECT_EQ(Table().IndexName(), "ByBorn");
  EXPECT_EQ(main->KeyLabel->Caption(), " ByBorn");
  // Born order: 5 (1969), 2 (1975), then 1 and 4 sharing 1980-05-01 with 1 first, then 7, 3, 8 and
  // 6.
  EXPECT_EQ(AllIds(), (std::vector<int>{5, 2, 1, 4, 7, 3, 8, 6}));

  // The tool bar button opens it on the row of the table's index; Cancel changes nothing.
  ui.ExpectModal("Select index order", [&](TForm&) {
    // The dialog reopens on the row of the active index, ByBorn, and moving to row 2 before Cancel
    // leaves the order unchanged.
    EXPECT_EQ(Order().KeysGrid->Row(), 4);
    expectDetails(rows[3]);
    Order().KeysGrid->SetRow(2);
    Press(Order().CancelBtn);
  });
  ClickButton(main->OrderBtn);
  EXPECT_EQ(Table().IndexName(), "ByBorn");

  // A double-click on a row chooses it; the first row is the primary index, the empty name.
  for (const char* row : {"ByScoreDesc", "Primary Index"}) {
    ui.ExpectModal("Select index order", [&](TForm&) {
      TEditStringGrid& grid = *Order().KeysGrid;
      for (int r = 1; r < grid.RowCount(); ++r) {
        if (grid.Cells(ocName, r) == row) grid.SetRow(r);
      }
      const TRect cell = grid.CellRect(ocName, grid.Row());
      const QPoint at(cell.Left + 5, cell.Top + 5);
      kavrin::testing::SendMouse(grid.MouseWidget(), QEvent::MouseButtonDblClick, at);
      kavrin::testing::SendMouse(grid.MouseWidget(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    });
    ClickItem(main->OrderItem);
  }
  // The primary index is the empty index name, while the status bar label still reads " Primary
  // Index".
  EXPECT_EQ(Table().IndexName(), "");
  EXPECT_EQ(main->KeyLabel->Caption(), " Primary Index");
  EXPECT_EQ(AllIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(KeyDialogsTest, ATableWithoutSecondaryIndexesListsOnlyThePrimaryIndex) {
  const std::string solo = dir.PathOf("SOLO.DAT");
  // A single string field whose primary index has the fifth flag, descending, so the Descending
  // box is checked.
  en::testing::CreateTableAt(solo, {Field(1, "Code", en::ftString, 8)}, {Index("", {1}, true, false, true)});
  Open(solo);
  ui.ExpectModal("Select index order", [&](TForm&) {
    EXPECT_EQ(Column(*Order().KeysGrid, ocName), std::vector<std::string>{"Primary Index"});
    EXPECT_EQ(Order().KeyFieldsEdit->Text(), "Code");
    EXPECT_TRUE(Order().DescendingCheckBox->Checked());
    Press(Order().OKBtn);
  });
  ClickItem(main->OrderItem);
  EXPECT_EQ(Table().IndexName(), "");
  EXPECT_EQ(main->KeyLabel->Caption(), " Primary Index");
}

// --- search ------------------------------------------------------------------------------------------------

TEST_F(KeyDialogsTest, SearchesMoveAsTheIndexSaysAndOnlyAnExactMissIsReported) {
  Open(peoplePath);
  struct Case {
    const char* index;
    std::vector<std::string> values;
    bool nearest;
    // Each case starts from record 3, so a case that must report a miss is recognised by the table
    // staying there.
    int id;  // where the table stands afterwards; 0: where it stood (the "not found" box)
  } cases[] = {
      {"", {"4"}, false, 4},
      {"", {"44"}, false, 0},
      {"", {"44"}, true, 8},  // past the last key: on the last record
      // Case-insensitive, two fields: the first of the three Smiths with Bob; the first field alone.
      {"ByName", {"SMITH", "bob"}, false, 5},
      {"ByName", {"smith"}, false, 1},
      {"ByName", {"Smith", "Zoe"}, false, 0},
      {"ByName", {"Smith", "Zoe"}, true, 6},
      {"ByName", {"c"}, true, 7},
      // Only the second value: two key fields, the first empty; nothing has an empty name.
      {"ByName", {"", "Anna"}, false, 0},
      {"ByName", {"", "Anna"}, true, 4},
      // Descending: nearest is the next score at or below.
      {"ByScoreDesc", {"20"}, false, 5},
      {"ByScoreDesc", {"55"}, false, 0},
      {"ByScoreDesc", {"55"}, true, 1},
      {"ByScoreDesc", {"5"}, true, 6},
      {"ByBorn", {"5/1/1980"}, false, 1},
      {"ByBorn", {"5/2/1980"}, false, 0},
      {"ByBorn", {"5/2/1980"}, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + (c.nearest ? " nearest " : " exact ") + c.values.back());
    // The index is set on the table directly, so the dialog reads the key fields afresh each pass.
    Table().SetIndexName(c.index);
    MoveTo(3);
    SearchFor(c.values, c.nearest, c.id == 0 ? "The key value specified was not found" : nullptr);
    // Verify requires every scripted dialog and box to have been used.
    ui.Verify();
    EXPECT_FALSE(Search().Visible());
    EXPECT_EQ(Id(), c.id == 0 ? 3 : c.id);
    // The table is back in browse state, with no key entry left open.
    EXPECT_EQ(Table().State(), TDataSetState::dsBrowse);
  }
}

TEST_F(KeyDialogsTest, TheSearchGridHoldsTheKeyFieldsWithTheFocusOnTheFirstValue) {
  Open(peoplePath);
  Table().SetIndexName("ByName");
  ui.ExpectModal("Search for Record", [&](TForm&) {
    TEditStringGrid& grid = *Search().SearchGrid;
    EXPECT_EQ(Column(grid, kcKeyField), (std::vector<std::string>{"Last", "First"}));
    EXPECT_EQ(Column(grid, kcValue), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(grid.Row(), 1);
    // The focus starts on the first value cell, while LeftCol keeps the name column in view.
    EXPECT_EQ(grid.Col(), kcValue);
    EXPECT_EQ(Search().ActiveControl(), &grid);
    EXPECT_FALSE(grid.TabStops(kcKeyField));
    EXPECT_EQ(grid.LeftCol(), kcKeyField) << "the names are in view beside their values";
    grid.SetCol(kcKeyField);
    // Moving to the name column does not let the in-place editor show.
    EXPECT_FALSE(grid.CanEditShow()) << "the names are never edited";
    Press(Search().CancelBtn);
  });
  ClickButton(main->SearchBtn);
}

TEST_F(KeyDialogsTest, WithNoValueTheSearchGoesToTheFirstRecord) {
  Open(peoplePath);
  for (const char* index : {"", "ByName", "ByScoreDesc"}) {
    Table().SetIndexName(index);
    MoveTo(5);
    SearchFor({}, false);
    // With every value empty, the search lands on the first record of the active index.
    EXPECT_EQ(Id(), AllIds().front()) << index;
  }
}

TEST_F(KeyDialogsTest, ARefusedValueKeepsTheSearchDialogOpenUntilItIsPut) {
  Open(peoplePath);
  struct Case {
    const char* index;
    const char* wrong;
    const char* message;
    const char* right;
    int id;
  } cases[] = {
      {"ByScoreDesc", "abc", "The field value for Score is invalid", "70", 4},
      {"ByBorn", "2/30/2020", "The field value for Born is invalid", "7/20/1969", 5},
      {"", "99999999999", "The field value for ID is invalid", "6", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrong);
    Table().SetIndexName(c.index);
    MoveTo(3);
    ui.ExpectModal("Search for Record", [&](TForm&) {
      TEditStringGrid& grid = *Search().SearchGrid;
      grid.SetCells(kcValue, 1, c.wrong);
      // This first OK uses up the error box registered before the menu click below; the Verify
      // right after it checks that.
      Press(Search().OKBtn);
      ui.Verify();
      EXPECT_TRUE(Search().Visible());
      // ModalResult stays mrNone, so the dialog remains open for a second try.
      EXPECT_EQ(Search().ModalResult(), mrNone);
      EXPECT_EQ(Search().ActiveControl(), &grid);
      EXPECT_EQ(grid.Row(), 1);
      EXPECT_EQ(Table().State(), TDataSetState::dsBrowse) << "the key entry is cancelled";
      EXPECT_EQ(Id(), 3);
      // The corrected value is searched: 70 is ID 4, 7/20/1969 is ID 5, and 6 is ID 6.
      grid.SetCells(kcValue, 1, c.right);
      Press(Search().OKBtn);
    });
    ui.ExpectMessage(TMsgDlgType::mtError, c.message, kOk, mrOk);
    ClickItem(main->SearchItem);
    EXPECT_EQ(Id(), c.id);
  }
}

TEST_F(KeyDialogsTest, TypedCharactersTheKeyFieldDoesNotTakeAreDropped) {
  Open(peoplePath);
  Table().SetIndexName("ByScoreDesc");
  ui.ExpectModal("Search for Record", [&](TForm&) {
    TEditStringGrid& grid = *Search().SearchGrid;
    // The integer key field drops the letters and the blank, leaving "70", which is ID 4's score.
    TypeInto(grid, "a7b0 ");
    EXPECT_EQ(grid.Cells(kcValue, 1), "70");
    Press(Search().OKBtn);
  });
  ClickItem(main->SearchItem);
  EXPECT_EQ(Id(), 4);
}

TEST_F(KeyDialogsTest, AStringKeyFieldTakesLettersAndBlanks) {
  Open(peoplePath);
  Table().SetIndexName("ByName");
  ui.ExpectModal("Search for Record", [&](TForm&) {
    // A string key field keeps both the letters and the blank; Cancel leaves the table as it was.
    TypeInto(*Search().SearchGrid, "de g");
    EXPECT_EQ(Search().SearchGrid->Cells(kcValue, 1), "de g");
    Press(Search().CancelBtn);
  });
  ClickItem(main->SearchItem);
}

TEST_F(KeyDialogsTest, SearchValuesStayForTheSameIndexTableNameAndKeyFields) {
  kavrin::testing::TempDir otherFolder;
  const std::string twin = otherFolder.PathOf("PEOPLE.DAT");
  MakePeople(twin);
  kavrin::testing::TempDir differentFolder;
  const std::string different = differentFolder.PathOf("PEOPLE.DAT");
  // Same file name and same index name as PEOPLE.DAT, but ByName runs over First and then Last.
  en::testing::CreateTableAt(
      different,
      {Field(1, "ID", en::ftInteger), Field(2, "Last", en::ftString, 20), Field(3, "First", en::ftString, 15)},
      {Index("", {1}, true), Index("ByName", {3, 2}, false, true)});
  Open(peoplePath);
  Table().SetIndexName("ByName");
  SearchFor({"Smith", "Bob"}, false);
  ASSERT_EQ(Id(), 5);

  // Opens the search dialog from its menu, checks the names and values it shows and where the
  // focus is, and cancels.
  auto expectGrid = [&](const std::vector<std::string>& names, const std::vector<std::string>& values,
                        const char* what) {
    ui.ExpectModal("Search for Record", [&](TForm&) {
      EXPECT_EQ(Column(*Search().SearchGrid, kcKeyField), names) << what;
      EXPECT_EQ(Column(*Search().SearchGrid, kcValue), values) << what;
      EXPECT_EQ(Search().SearchGrid->Row(), 1) << what;
      EXPECT_EQ(Search().SearchGrid->Col(), kcValue) << what;
      Press(Search().CancelBtn);
    });
    ClickItem(main->SearchItem);
  };
  expectGrid({"Last", "First"}, {"Smith", "Bob"}, "again on the same index");

  // Cancel keeps nothing new, and a table of this name elsewhere with the same key shares the values.
  Open(twin)->Table1->SetIndexName("ByName");
  expectGrid({"Last", "First"}, {"Smith", "Bob"}, "the same table name in another folder");
  // The same table and index names over other key fields: the grid is rebuilt.
  Open(different)->Table1->SetIndexName("ByName");
  expectGrid({"First", "Last"}, {"", ""}, "the same names over other key fields");

  // Back on the first table after the grid was built for another key: its own key fields, never the
  // other table's.
  CloseAllWindows();
  Open(peoplePath);
  Table().SetIndexName("ByName");
  expectGrid({"Last", "First"}, {"", ""}, "back on the first table");
  // A single value is enough: "Adams" finds ID 4.
  SearchFor({"Adams"}, false);
  ASSERT_EQ(Id(), 4);
  // After a change of order the grid holds the new key fields with empty values.
  ChooseOrder("ByScoreDesc");
  expectGrid({"Score"}, {""}, "after a change of order");
  ChooseOrder("ByName");
  expectGrid({"Last", "First"}, {"", ""}, "back on the first index: rebuilt, not the old values");
}

// --- range ---------------------------------------------------------------------------------------------------

TEST_F(KeyDialogsTest, RangesLimitTheTableAndTheStatusBarShowsThem) {
  Open(peoplePath);
  struct Case {
    const char* index;
    std::vector<std::string> from, to;
    std::vector<int> ids;
  } cases[] = {
      {"", {"3"}, {"6"}, {3, 4, 5, 6}},
      {"", {"6"}, {}, {6, 7, 8}},
      {"", {}, {"2"}, {1, 2}},
      {"ByName", {"SMITH"}, {"smith"}, {1, 5, 3}},
      {"ByName", {"smith", "b"}, {"Smith", "c"}, {5}},
      {"ByName", {"s"}, {}, {1, 5, 3, 6}},
      {"ByScoreDesc", {"60"}, {"20"}, {8, 1, 7, 5, 2}},
      {"ByScoreDesc", {}, {"50"}, {3, 4, 8, 1}},
      {"ByBorn", {"1/1/1980"}, {"12/31/1989"}, {1, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + (c.from.empty() ? "-" : c.from.front()) + " .. " +
                 (c.to.empty() ? "-" : c.to.front()));
    // The range from the last case is dropped before the index changes.
    Table().CancelRange();
    Table().SetIndexName(c.index);
    SetRange(c.from, c.to);
    EXPECT_TRUE(RangeShown());
    EXPECT_EQ(Id(), c.ids.front());
    // The records panel counts within the range, and the cursor is on the range's first record.
    EXPECT_EQ(main->RecordsPanel->Caption(), " Record 1 of " + std::to_string(c.ids.size()));
    EXPECT_EQ(AllIds(), c.ids);
  }
  // Clear removes it; the values entered stay for the next use.
  ui.ExpectModal("Set a Range", [&](TForm&) {
    // The values of the last case (ByBorn) are still in the grids.
    EXPECT_EQ(Column(*Range().BegRangeGrid, kcValue), std::vector<std::string>{"1/1/1980"});
    EXPECT_EQ(Column(*Range().EndRangeGrid, kcValue), std::vector<std::string>{"12/31/1989"});
    Press(Range().ClearBtn);
  });
  ClickButton(main->RangeBtn);
  EXPECT_FALSE(RangeShown());
  // Clear restores the full table of eight records.
  EXPECT_EQ(AllIds().size(), static_cast<std::size_t>(kPeopleCount));
  ui.ExpectModal("Set a Range", [&](TForm&) {
    EXPECT_EQ(Column(*Range().BegRangeGrid, kcValue), std::vector<std::string>{"1/1/1980"});
    EXPECT_EQ(Range().ActiveControl(), Range().BegRangeGrid);
    EXPECT_FALSE(Range().BegRangeGrid->TabStops(kcKeyField));
    EXPECT_FALSE(Range().EndRangeGrid->TabStops(kcKeyField));
    Press(Range().CancelBtn);
  });
  ClickItem(main->RangeItem);
}

TEST_F(KeyDialogsTest, ClearWithoutARangeLeavesTheTableAsItIs) {
  Open(peoplePath);
  Table().SetIndexName("ByScoreDesc");
  MoveTo(7);
  ui.ExpectModal("Set a Range", [&](TForm&) { Press(Range().ClearBtn); });
  ClickItem(main->RangeItem);
  // Clear closes the dialog, and with no range set the cursor stays on 7.
  EXPECT_FALSE(Range().Visible());
  EXPECT_EQ(Id(), 7);
  EXPECT_FALSE(RangeShown());
  EXPECT_EQ(Table().RecordCount(), kPeopleCount);
}

TEST_F(KeyDialogsTest, TwoEmptyGridsShowEveryRecordAndNoRange) {
  Open(peoplePath);
  SetRange({"2"}, {"4"});
  ASSERT_TRUE(RangeShown());
  // With both grids empty, no range is set, so the earlier 2..4 is lifted and the count returns to
  // 8.
  SetRange({}, {});
  EXPECT_FALSE(RangeShown());
  EXPECT_EQ(main->RecordsPanel->Caption(), " Record 1 of 8");
}

TEST_F(KeyDialogsTest, ARefusedRangeValueKeepsTheDialogOpenWithTheFocusInItsGrid) {
  Open(peoplePath);
  Table().SetIndexName("ByScoreDesc");
  ui.ExpectModal("Set a Range", [&](TForm&) {
    Range().BegRangeGrid->SetCells(kcValue, 1, "60");
    // This value is refused after the start value 60 was accepted, so the focus goes to the end
    // grid, which holds it.
    Range().EndRangeGrid->SetCells(kcValue, 1, "2O");  // a letter O
    Press(Range().OKBtn);
    ui.Verify();
    EXPECT_TRUE(Range().Visible());
    EXPECT_EQ(Range().ActiveControl(), Range().EndRangeGrid);
    EXPECT_EQ(Table().State(), TDataSetState::dsBrowse);
    // No range has been set, even partly, by the refused attempt.
    EXPECT_FALSE(Table().Handle()->RangeActive());
    Range().EndRangeGrid->SetCells(kcValue, 1, "20");
    Press(Range().OKBtn);
  });
  ui.ExpectMessage(TMsgDlgType::mtError, "The field value for Score is invalid", kOk, mrOk);
  ClickItem(main->RangeItem);
  // After the correction, 60..20 in descending order gives 8, 1, 7, 5, 2.
  EXPECT_EQ(AllIds(), (std::vector<int>{8, 1, 7, 5, 2}));
}

TEST_F(KeyDialogsTest, TheRangeEditorTakesOnlyWhatTheKeyFieldTakes) {
  Open(peoplePath);
  ui.ExpectModal("Set a Range", [&](TForm&) {
    // The integer key field keeps only the digits: "x3y" becomes "3" and "5.z" becomes "5", giving
    // the range 3..5.
    TypeInto(*Range().BegRangeGrid, "x3y");
    EXPECT_EQ(Range().BegRangeGrid->Cells(kcValue, 1), "3");
    Range().EndRangeGrid->SetFocus();
    TypeInto(*Range().EndRangeGrid, "5.z");
    EXPECT_EQ(Range().EndRangeGrid->Cells(kcValue, 1), "5");
    Press(Range().OKBtn);
  });
  ClickItem(main->RangeItem);
  EXPECT_EQ(AllIds(), (std::vector<int>{3, 4, 5}));
}

// --- go to record ------------------------------------------------------------------------------------------

TEST_F(KeyDialogsTest, GoToRecordMovesByPositionInTheActiveIndex) {
  Open(peoplePath);
  // The comment lists this index's order, so record 3 is ID 8 and record 8 is ID 6.
  Table().SetIndexName("ByScoreDesc");  // 3, 4, 8, 1, 7, 5, 2, 6
  struct Case {
    const char* text;
    int id;
    const char* error;  // the application's error box; the record stays
  } cases[] = {
      {"3", 8, nullptr},
      {"8", 6, nullptr},
      {"1", 3, nullptr},
      {"0", 3, nullptr},
      {"9", 6, nullptr},
      {"2147483647", 6, nullptr},
      {"", 0, "'' is not a valid integer value"},
      {"99999999999", 0, "'99999999999' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    MoveTo(7);
    GoTo(c.text, c.error);
    ui.Verify();
    EXPECT_EQ(Id(), c.error ? 7 : c.id);
  }
}

TEST_F(KeyDialogsTest, TheRecordNumberEditShowsTheCurrentNumberAndTakesOnlyDigits) {
  Open(peoplePath);
  MoveTo(4);
  ui.ExpectModal("Go to Record", [&](TForm&) {
    // On the primary index record 4 is ID 4, and the edit opens showing that number.
    EXPECT_EQ(Goto().RecordNumberEdit->Text(), "4");
    EXPECT_EQ(Goto().ActiveControl(), Goto().RecordNumberEdit);
    Goto().RecordNumberEdit->SetText("");
    // The letters, '-' and '.' are dropped, 6 is typed and then erased by the backspace, and 7 is
    // kept.
    kavrin::testing::TypeText("a6-.b\b7");
    EXPECT_EQ(Goto().RecordNumberEdit->Text(), "7");
    Press(Goto().OKBtn);
  });
  ClickButton(main->GotoRecordBtn);
  EXPECT_EQ(Id(), 7);
  // Going to record 7 on the primary index is ID 7, and the panel shows the new position.
  EXPECT_EQ(main->RecordsPanel->Caption(), " Record 7 of 8");
  // Cancel leaves the record.
  ui.ExpectModal("Go to Record", [&](TForm&) {
    Goto().RecordNumberEdit->SetText("2");
    Press(Goto().CancelBtn);
  });
  ClickItem(main->GotoRecordItem);
  EXPECT_EQ(Id(), 7);
}

}  // namespace
}  // namespace kavrin::utility::testing
