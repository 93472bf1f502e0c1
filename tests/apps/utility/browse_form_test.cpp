// The browse window on real tables, opened as the main window opens it: its three pages, its answers
// to the lock and key-violation errors of a real second process's locks, the questions it asks before
// it closes, its buttons, and what it reads of a large table.
// The engine's headers first: they use a word that Qt's headers define as a macro.
#include "apps/utility/browse_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/utility/browse_errors.h"
#include "apps/utility/field_details_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/structure_pages.h"
#include "apps/utility/utility_routines.h"
#include "apps/utility/utility_settings.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/data/field.h"
#include "classlib/data/numeric_fields.h"
#include "classlib/data/session.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/session_dialogs.h"
#include "dataset/table.h"
#include "engine/password_list.h"
#include "runtime/conversions.h"
#include "runtime/date_time.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/holder_process.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
using components::editgrid::TEditStringGrid;
using kavrin::testing::HolderAccess;
using kavrin::testing::HolderDisposition;
using kavrin::testing::HolderProcess;
using kavrin::testing::HolderShare;
using kavrin::testing::PressKey;
using kavrin::testing::PumpIdle;
using kavrin::testing::PumpUntil;
using kavrin::testing::TypeText;

namespace en = engine;

// Button sets the scripted boxes are checked against: Yes/No for retry and close questions, OK for
// error boxes, and OK/Cancel for the grid's delete confirmation.
const TMsgDlgButtons kYesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
const TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};
const TMsgDlgButtons kOkCancel{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel};

// The scripted seam, with steps that run while a box is up (after its check, before its answer goes
// back): what the user or another program does while a question waits.
class TActingUi : public ScriptedUi {
 public:
  // Failures the base class finds, such as an unexpected box, are reported as non-fatal test
  // failures.
  TActingUi() : ScriptedUi([](const std::string& failure) { ADD_FAILURE() << failure; }) {}

  // Queues a step keyed by a box's text. Steps run in order, each only when the next box's text
  // matches the front of the queue. Returns the seam itself so calls can be chained.
  TActingUi& While(const std::string& text, std::function<void()> step) {
    steps_.push_back({text, std::move(step)});
    return *this;
  }
  int StepsLeft() const { return static_cast<int>(steps_.size()); }
  void ForgetSteps() { steps_.clear(); }

  // The base class checks and answers the box first, then the step runs as if the box were still
  // up. The step may close windows or release locks, and it can itself raise boxes.
  TModalResult MessageBox(const TMessageRequest& request) override {
    const TModalResult answer = ScriptedUi::MessageBox(request);
    if (!steps_.empty() && steps_.front().first == request.Text) {
      // The step is moved out and popped before it runs, so a box the step raises cannot match it
      // again.
      std::function<void()> step = std::move(steps_.front().second);
      steps_.pop_front();
      step();
    }
    return answer;
  }

 private:
  std::deque<std::pair<std::string, std::function<void()>>> steps_;
};

// A press as Qt delivers it, so the click runs through the guarded entry like a user's.
void Press(TButton* button) {
  // Qt's click emits the usual pressed and clicked signals, so the handler runs on the same path
  // as a user's press.
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// The grid column that shows the field titled title; -1 when none.
int ColumnOf(TStringGrid& grid, const std::string& title) {
  // Row 0 holds the titles; searching all columns also covers grids with an indicator column.
  for (int c = 0; c < grid.ColCount(); ++c) {
    if (grid.Cells(c, 0) == title) return c;
  }
  return -1;
}

// The number of colours inside a cell, its edges left out: a cell drawn empty has one.
int ColoursInCell(const QImage& image, const TRect& rect) {
  QSet<QRgb> colours;
  // Two pixels of each edge are left out, so grid lines and the focus frame do not count as
  // colours.
  for (int y = rect.Top + 2; y < rect.Bottom - 2; ++y) {
    for (int x = rect.Left + 2; x < rect.Right - 2; ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

class BrowseFormTest : public NorvaTest {
 protected:
  // The holder process goes first, so its locks are gone before the windows close.
  void TearDown() override {
    holder.reset();
    // A step still queued means a box it waited for never came.
    EXPECT_EQ(seam.StepsLeft(), 0) << "a step meant to run while a box was up never ran";
    seam.ForgetSteps();
    NorvaTest::TearDown();
    // Verified after the base TearDown, so boxes raised while windows close are checked too.
    seam.Verify();
    // Passwords are cleared so an encrypted table of one test cannot be opened without asking in
    // the next.
    en::TablePasswords().Clear();
  }

  // The lock settings the next window's table opens with.
  void UseLockSettings(int retryCount, int waitTime) {
    // Stored in the main window's registry settings and read by the next window that opens a
    // table.
    UtilitySettings settings = ReadUtilitySettings(*main->RegistrySettings);
    // Narrowed to the settings' widths: an 8-bit retry count, up to 255, and a 16-bit wait time.
    settings.LockRetryCount = static_cast<std::uint8_t>(retryCount);
    settings.LockRetryWaitTime = static_cast<std::uint16_t>(waitTime);
    WriteUtilitySettings(*main->RegistrySettings, settings);
  }

  // PARTS-like tables: ID integer (the unique primary key, required), Name string 20 (required), Amount
  // BCD with 2 decimals, Added date; no secondary index.
  std::string MakeParts(const std::string& name, const std::string& password = {}) {
    using en::testing::Field;
    std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20),
                                             Field(3, "Amount", en::ftBCD), Field(4, "Added", en::ftDate)};
    fields[0].Required = true;
    fields[1].Required = true;
    fields[2].Decimals = 2;
    // An empty password leaves the table unencrypted, as the PARTS case of the structure test
    // expects.
    en::testing::CreateTableAt(dir.PathOf(name), std::move(fields), {en::testing::Index("", {1}, true)}, false,
                               password);
    // The data file's path, which is what the browse window opens.
    return dir.PathOf(name + ".DAT");
  }
  void AddParts(const std::string& name, const std::vector<std::pair<int, std::string>>& rows) {
    dataset::TTable table;
    table.SetDatabaseName(dir.Path());
    table.SetTableName(name + ".DAT");
    table.Open();
    for (const auto& [id, text] : rows) {
      table.Append();
      table.FieldByName("ID")->SetAsInteger(id);
      table.FieldByName("Name")->SetAsString(text);
      // Amount is 1.5 times the ID; for example, IDs 2 and 4 store 3 and 6, which the BCD test
      // expects as 3.00 and 6.00.
      table.FieldByName("Amount")->SetAsFloat(id * 1.5);
      table.Post();
    }
    table.Close();
  }
  // The stored names by ID, read through a cursor of the test's own.
  std::vector<std::string> StoredParts(const std::string& name) {
    dataset::TTable table;
    table.SetDatabaseName(dir.Path());
    table.SetTableName(name + ".DAT");
    table.Open();
    std::vector<std::string> rows;
    // Each row becomes "ID:Name" in the cursor's order, so a test compares the whole file in one
    // expression.
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(table.FieldByName("ID")->AsString() + ":" + table.FieldByName("Name")->AsString());
    }
    table.Close();
    return rows;
  }

  void StartHolder(const std::string& path) {
    // A second process opens the file for shared read/write, so its record and table locks come
    // from another process, as a real user's would.
    holder = std::make_unique<HolderProcess>(path, HolderAccess::ReadWrite, HolderShare::Shared,
                                             HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
    ASSERT_TRUE(holder->Ready());
  }
  void Holder(const std::string& command) {
    ASSERT_NE(holder, nullptr);
    const kavrin::testing::HolderReply reply = holder->Send(command);
    // A command that fails stops the test and reports the holder's error code.
    ASSERT_TRUE(reply.ok) << command << ": error " << reply.error;
  }

  // Gives control the keyboard focus, as a click would.
  static void Focus(TWinControl* control) {
    control->SetFocus();
    // Focus arrives through events, so the loop runs until it does.
    ASSERT_TRUE(PumpUntil([&] { return control->Focused(); })) << control->Name();
  }
  // Keys as Qt delivers them to the focused control, through its guarded entry.
  static void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    // With no target, the key goes to whichever widget has the focus.
    PressKey(nullptr, key, text, mods);
  }

  bool IsOpen(TBrowseForm* browse) const {
    for (int i = 0; i < main->MDIChildCount(); ++i) {
      if (main->MDIChildren(i) == browse) return true;
    }
    return false;
  }
  // Closes go through the event loop: the window is freed once the handler that closed it returned.
  bool ClosedAndFreed(QPointer<QWidget>& frame) {
    // The frame is deleted later through the event loop; the QPointer turns null only once it is
    // gone.
    return PumpUntil([&] { return frame.isNull(); });
  }

  TActingUi seam;
  std::unique_ptr<HolderProcess> holder;
};

// --- The pages ---------------------------------------------------------------------------------------

TEST_F(BrowseFormTest, TheStructurePagesShowTheTablesHeaderFieldsAndIndexes) {
  const std::string sample = MakeTable("CUSTOMER", 5);
  const std::string parts = MakeParts("PARTS");
  const std::string secret = MakeParts("SECRET", "Opensesame");

  struct Case {
    const char* name;
    std::string path;
    bool encrypted;
    std::string passwordText;
    std::string keyCount;
    std::vector<std::vector<std::string>> keyRows;             // the index grid's data rows
    std::vector<std::pair<std::string, std::string>> lengths;  // field name, "Length"
  };
  // The sample table has two secondary indexes. A table with none shows one empty row. The
  // encrypted table shows PasswordNotShownText instead of its password.
  const Case cases[] = {
      {"sample, two secondary indexes",
       sample,
       false,
       "",
       "2",
       {{"ByName", "No", "Yes", "No", "LastName;FirstName"}, {"ByCity", "No", "No", "No", "City;LastName;FirstName"}},
       {{"ID", "0"}, {"LastName", "20"}, {"FirstName", "15"}, {"Born", "0"}, {"Balance", "2"}, {"Notes", "0"}}},
      {"no secondary index", parts, false, "", "0", {{"", "", "", "", ""}}, {{"Name", "20"}, {"Amount", "2"}}},
      {"encrypted, no secondary index",
       secret,
       true,
       PasswordNotShownText,
       "0",
       {{"", "", "", "", ""}},
       {{"Added", "0"}, {"Amount", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.encrypted) {
      // The open asks for the password through the session's dialog.
      seam.ExpectModal(PasswordDialogCaption, [](TForm& form) {
        auto& passwords = dynamic_cast<TSessionPasswordDialog&>(form);
        passwords.PasswordEdit->SetText("Opensesame");
        Press(passwords.AddButton);
        Press(passwords.OKButton);
      });
    }
    TBrowseForm* browse = Open(c.path);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->PageControl->ActivePage(), browse->DataSheet);
    EXPECT_EQ(browse->EncryptedCheckBox->Checked(), c.encrypted);
    EXPECT_EQ(browse->PasswordEdit->Text(), c.passwordText);
    EXPECT_EQ(browse->TotalKeysEdit->Text(), c.keyCount);

    TEditStringGrid* keys = browse->KeysGrid;
    // RowCount counts the heading row and MaxRows only data rows; a table without secondary
    // indexes still has one blank data row.
    ASSERT_EQ(keys->RowCount(), static_cast<int>(c.keyRows.size()) + 1);
    EXPECT_EQ(keys->MaxRows(), static_cast<int>(c.keyRows.size()));
    for (int col = 0; col < KeysGridColumnCount; ++col) {
      EXPECT_EQ(keys->Cells(col, 0), KeysGridColumns[static_cast<std::size_t>(col)].Heading);
    }
    for (std::size_t r = 0; r < c.keyRows.size(); ++r) {
      for (int col = 0; col < KeysGridColumnCount; ++col) {
        EXPECT_EQ(keys->Cells(col, static_cast<int>(r) + 1), c.keyRows[r][static_cast<std::size_t>(col)])
            << "row " << r + 1 << " column " << col;
      }
    }
    // The current cell is the first data cell, the index name in view.
    EXPECT_EQ(keys->Col(), 0);
    // The index grid starts at its first cell, column 0, row 1.
    EXPECT_EQ(keys->Row(), 1);
    EXPECT_EQ(keys->LeftCol(), 0);

    TEditStringGrid* fields = browse->FieldsGrid;
    const int fieldCount = browse->Table1->Handle()->FieldCount();
    EXPECT_EQ(browse->TotalFieldsEdit->Text(), std::to_string(fieldCount));
    ASSERT_EQ(fields->RowCount(), fieldCount + 1);
    EXPECT_EQ(fields->MaxRows(), fieldCount);
    // The fields grid starts at column 1 rather than 0, unlike the index grid.
    EXPECT_EQ(fields->Col(), 1);
    EXPECT_EQ(fields->Row(), 1);
    EXPECT_EQ(fields->LeftCol(), 1);
    for (const auto& [field, length] : c.lengths) {
      int row = 1;
      while (row < fields->RowCount() && fields->Cells(fcName, row) != field) ++row;
      ASSERT_LT(row, fields->RowCount()) << field;
      EXPECT_EQ(fields->Cells(fcLength, row), length) << field;
    }
    EXPECT_EQ(browse->RecordSizeEdit->Text(), std::to_string(browse->Table1->Handle()->RecordSize()));
    EXPECT_EQ(browse->LastUpdateEdit->Text(), LastUpdatedText(*browse->Table1->Handle()));
    // Closed on each pass, so the next case opens a window of its own.
    CloseAllWindows();
  }
}

TEST_F(BrowseFormTest, TheWindowHasItsPagesCaptionsAndHelpContexts) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->FormStyle(), TFormStyle::fsMDIChild);
  EXPECT_EQ(browse->Position(), TPosition::poDefaultPosOnly);
  EXPECT_TRUE(browse->KeyPreview());
  // Each control's caption, help tag and popup menu; an empty caption skips the caption check for
  // the grids.
  const struct {
    TControl* control;
    std::string caption;
    int tag;
  } controls[] = {
      {browse->DataSheet, "Browse &Data", 27},
      {browse->StructureSheet, "&Structure", 31},
      {browse->IndexKeysSheet, "Secondary &Indexes", 32},
      {browse->MemoLabel,
       "If the current data file contains memos or graphics, simply double-click on the field to view and/or modify "
       "the field contents",
       0},
      {browse->SelectFieldsButton, "Select Visible Fields...", 28},
      {browse->DBGrid1, "", 30},
      {browse->LastUpdateLabel, "Last Updated On", 0},
      {browse->EncryptedCheckBox, "Encrypted", 34},
      {browse->PrimaryKeyGroupBox, "Primary Index Options", 41},
      {browse->PrimaryKeyDescendCheckBox, "Descending", 41},
      {browse->PrimaryKeyCaseCheckBox, "Case-Insensitive", 41},
      {browse->FieldsGrid, "", 36},
      {browse->DetailsButton, "&Details...", 40},
      {browse->KeysGrid, "", 43},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.caption + " " + std::to_string(c.tag));
    ASSERT_NE(c.control, nullptr);
    if (!c.caption.empty()) {
      EXPECT_EQ(c.control->Caption(), c.caption);
    }
    EXPECT_EQ(c.control->Tag, c.tag);
    // The help popup lets the user ask about any listed control.
    EXPECT_EQ(c.control->PopupMenu(), main->HelpPopup) << "no \"What's This ?\" menu";
  }
  EXPECT_EQ(browse->PageControl->ActivePage(), browse->DataSheet);
  EXPECT_EQ(browse->DBGrid1->DataSource(), browse->DataSource1);
  EXPECT_TRUE(browse->DBGrid1->Options().Has(TDBGridOption::dgConfirmDelete));
  EXPECT_TRUE(browse->DBGrid1->Options().Has(TDBGridOption::dgEditing));
}

TEST_F(BrowseFormTest, TheEditsAreReadOnlySilverAndSkippedByTab) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  // Each read-only edit with its help tag.
  const std::pair<TEdit*, int> edits[] = {
      {browse->LastUpdateEdit, 29}, {browse->DescriptionEdit, 33}, {browse->PasswordEdit, 35},
      {browse->RecordSizeEdit, 38}, {browse->TotalFieldsEdit, 37}, {browse->BlobBlockSizeEdit, 39},
      {browse->TotalKeysEdit, 42},
  };
  for (const auto& [edit, tag] : edits) {
    SCOPED_TRACE(tag);
    EXPECT_TRUE(edit->ReadOnly());
    EXPECT_FALSE(edit->TabStop());
    EXPECT_EQ(edit->Color(), clSilver);
    EXPECT_EQ(edit->Tag, tag);
  }
  EXPECT_EQ(browse->DescriptionEdit->Text(), "Customers of a small shop");
  for (auto* box : {browse->EncryptedCheckBox, browse->PrimaryKeyDescendCheckBox, browse->PrimaryKeyCaseCheckBox}) {
    EXPECT_TRUE(box->ReadOnly());
  }

  // Typing into an edit changes nothing.
  browse->PageControl->SetActivePage(browse->StructureSheet);
  Focus(browse->DescriptionEdit);
  // Backspace after xyz would leave xy; the unchanged text shows that none of the keys got
  // through.
  TypeText("xyz\b");
  EXPECT_EQ(browse->DescriptionEdit->Text(), "Customers of a small shop");

  // Tab and Shift+Tab around each page: the focus never lands on an edit, and reaches the page's other
  // controls (the structure grids take Tab from cell to cell, so the way round starts beside them).
  struct Page {
    TTabSheet* page;
    TWinControl* start;
    std::vector<TWinControl*> reached;
  };
  // Each page with the control the walk starts from and the controls it must reach.
  const Page pages[] = {
      {browse->DataSheet, browse->SelectFieldsButton, {browse->DBGrid1}},
      {browse->StructureSheet, browse->DetailsButton, {browse->FieldsGrid, browse->EncryptedCheckBox}},
      {browse->IndexKeysSheet, browse->KeysGrid, {browse->KeysGrid}},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.page->Caption());
    browse->PageControl->SetActivePage(p.page);
    PumpIdle();
    std::vector<bool> reached(p.reached.size(), false);
    for (const bool back : {false, true}) {
      Focus(p.start);
      // Twelve presses in each direction; after each one no edit may hold the focus.
      for (int i = 0; i < 12; ++i) {
        if (back) {
          Key(Qt::Key_Backtab, Qt::ShiftModifier);
        } else {
          Key(Qt::Key_Tab, Qt::NoModifier, "\t");
        }
        for (const auto& [edit, tag] : edits) {
          EXPECT_FALSE(edit->Focused()) << (back ? "Shift+Tab " : "Tab ") << i + 1 << " reached the edit tagged "
                                        << tag;
        }
        // Reaching a control counts in either direction.
        for (std::size_t c = 0; c < p.reached.size(); ++c) reached[c] = reached[c] || p.reached[c]->Focused();
      }
    }
    for (std::size_t c = 0; c < p.reached.size(); ++c) EXPECT_TRUE(reached[c]) << "control " << c;
  }
}

TEST_F(BrowseFormTest, CheckMarkCellsAreDrawnForYesAndLeftEmptyForNo) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  struct Drawn {
    int col, row;
    bool drawn;
  };
  struct Grid {
    TTabSheet* page;
    TEditStringGrid* grid;
    int yesCol, yesRow;  // a "Yes" cell away from the current row
    int noCol, noRow;    // a "No" cell
    int textCol;         // a column drawn as text
  };
  // Sample: LastName (row 2) is required, ID (row 1) is not; ByCity (row 2) is case-sensitive, ByName
  // (row 1) is not.
  const Grid grids[] = {
      {browse->StructureSheet, browse->FieldsGrid, fcRequired, 2, fcRequired, 3, fcName},
      {browse->IndexKeysSheet, browse->KeysGrid, kcCaseInsensitive, 1, kcCaseInsensitive, 2, kcName},
  };
  // The expected Yes and No cells are checked up front, so a failure below points at the drawing
  // and not at the data.
  ASSERT_EQ(browse->FieldsGrid->Cells(fcRequired, 2), "Yes");
  ASSERT_EQ(browse->FieldsGrid->Cells(fcRequired, 3), "No");
  ASSERT_EQ(browse->KeysGrid->Cells(kcCaseInsensitive, 1), "Yes");
  ASSERT_EQ(browse->KeysGrid->Cells(kcCaseInsensitive, 2), "No");
  // The current rows are moved away from the checked cells, so they are not drawn highlighted.
  browse->KeysGrid->SetRow(2);
  browse->FieldsGrid->SetRow(5);
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.page->Caption());
    std::vector<Drawn> seen;
    // The form's draw handler is wrapped to record each cell it was asked about and whether it
    // drew the cell itself.
    const auto original = g.grid->OnDrawDataCell;
    g.grid->OnDrawDataCell = [&](int col, int row, const TRect& rect, const std::string& text, TGridDrawState state,
                                 components::editgrid::TAlignment alignment, bool& drawn) {
      original(col, row, rect, text, state, alignment, drawn);
      seen.push_back({col, row, drawn});
    };
    browse->PageControl->SetActivePage(g.page);
    PumpIdle();
    // Grabbing the widget paints it and so drives the handler; the original handler is put back
    // right after.
    const QImage image = g.grid->MouseWidget()->grab().toImage();
    g.grid->OnDrawDataCell = original;

    auto drawnAt = [&](int col, int row) -> std::optional<bool> {
      for (const Drawn& d : seen) {
        if (d.col == col && d.row == row) return d.drawn;
      }
      return std::nullopt;
    };
    // Yes and No cells are both drawn by the form, and the name cell is left to the grid's text
    // drawing.
    EXPECT_EQ(drawnAt(g.yesCol, g.yesRow), std::optional<bool>(true));
    EXPECT_EQ(drawnAt(g.noCol, g.noRow), std::optional<bool>(true));
    EXPECT_EQ(drawnAt(g.textCol, g.noRow), std::optional<bool>(false));
    EXPECT_GT(ColoursInCell(image, g.grid->CellRect(g.yesCol, g.yesRow)), 1) << "no check mark for Yes";
    // A No cell is drawn but stays one colour: an empty box with no check mark.
    EXPECT_EQ(ColoursInCell(image, g.grid->CellRect(g.noCol, g.noRow)), 1) << "No is drawn as an empty cell";
    EXPECT_GT(ColoursInCell(image, g.grid->CellRect(g.textCol, g.noRow)), 1) << "the name is drawn as text";
  }
}

TEST_F(BrowseFormTest, TheStructureGridsRefuseRowDeletion) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  const std::pair<TTabSheet*, TEditStringGrid*> grids[] = {{browse->StructureSheet, browse->FieldsGrid},
                                                           {browse->IndexKeysSheet, browse->KeysGrid}};
  for (const auto& [page, grid] : grids) {
    SCOPED_TRACE(page->Caption());
    for (int row = 1; row < grid->RowCount(); ++row) {
      bool canDelete = true;
      // The handler is asked directly for every data row, then Ctrl+Delete and Delete are pressed,
      // and the grid must keep every row.
      grid->OnCanDeleteRow(row, canDelete);
      EXPECT_FALSE(canDelete) << row;
    }
    const int rows = grid->RowCount();
    const std::string first = grid->Cells(0, 1);
    browse->PageControl->SetActivePage(page);
    Focus(grid);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers()}) {
      Key(Qt::Key_Delete, mods);
    }
    EXPECT_EQ(grid->RowCount(), rows);
    EXPECT_EQ(grid->Cells(0, 1), first);
  }
}

TEST_F(BrowseFormTest, BcdFieldsShowTheirDecimalsThroughTheirMask) {
  const std::string parts = MakeParts("PARTS");
  AddParts("PARTS", {{2, "Two"}, {4, "Four"}});
  TBrowseForm* browse = Open(parts);
  ASSERT_NE(browse, nullptr);
  auto* amount = dynamic_cast<TNumericField*>(browse->Table1->FieldByName("Amount"));
  ASSERT_NE(amount, nullptr);
  // The mask that shows the field's two decimals.
  EXPECT_EQ(amount->DisplayFormat(), NumericDisplayMask(2));
  const int col = ColumnOf(*browse->DBGrid1, "Amount");
  ASSERT_GT(col, 0);
  // 3 and 6: whole numbers, shown with their two decimals.
  EXPECT_EQ(browse->DBGrid1->Cells(col, 1), "3.00");
  EXPECT_EQ(browse->DBGrid1->Cells(col, 2), "6.00");
}

// --- The buttons and double-clicks ---------------------------------------------------------------------

TEST_F(BrowseFormTest, SelectVisibleFieldsShowsTheChosenFieldsInTheirOrder) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  seam.ExpectModal(VisibleFieldsDlgCaption, [](TForm& form) {
    auto& dialog = dynamic_cast<TVisibleFieldsDlg&>(form);
    // All ten fields are visible at first.
    EXPECT_EQ(dialog.VisibleListBox->Items().Count(), 10);
    // Every field is excluded, then City and LastName are included one at a time, so the grid
    // shows them in that order.
    Press(dialog.ExAllBtn);
    for (const char* name : {"City", "LastName"}) {
      TListBox* available = dialog.AvailableListBox;
      // Everything is deselected first, so Include moves only the named field.
      for (int i = 0; i < available->Items().Count(); ++i) available->SetSelected(i, false);
      const int index = available->Items().IndexOf(name);
      ASSERT_GE(index, 0) << name;
      available->SetSelected(index, true);
      Press(dialog.IncludeBtn);
    }
    Press(dialog.OKBtn);
  });
  Press(browse->SelectFieldsButton);
  TDBGrid* grid = browse->DBGrid1;
  ASSERT_EQ(grid->FieldCount(), 2);
  EXPECT_EQ(grid->Fields(0)->FieldName(), "City");
  EXPECT_EQ(grid->Fields(1)->FieldName(), "LastName");
  // Titles start at column 1, after the grid's column 0.
  EXPECT_EQ(grid->Cells(1, 0), "City");
  EXPECT_EQ(grid->Cells(2, 0), "LastName");
  browse->Table1->First();
  EXPECT_EQ(grid->Cells(1, 1), browse->Table1->FieldByName("City")->DisplayText());
  EXPECT_EQ(grid->Cells(2, 1), browse->Table1->FieldByName("LastName")->DisplayText());
}

TEST_F(BrowseFormTest, DetailsShowTheSelectedFieldsTextsReadOnlyWithCloseOnly) {
  // Every text of ID set, Name with a description only (Windows-1252 on disk), Added with none.
  using en::testing::Field;
  std::vector<en::TFieldDescriptor> fields{Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20),
                                           Field(3, "Added", en::ftDate)};
  fields[0].Description = "Part number";
  fields[0].Default = "100";
  fields[0].Minimum = "1";
  fields[0].Maximum = "9999";
  // The description is given to the file in Windows-1252.
  fields[1].Description = "Nom du caf\xE9";
  en::testing::CreateTableAt(dir.PathOf("PARTS"), std::move(fields), {en::testing::Index("", {1}, true)});
  TBrowseForm* browse = Open(dir.PathOf("PARTS.DAT"));
  ASSERT_NE(browse, nullptr);
  browse->PageControl->SetActivePage(browse->StructureSheet);
  PumpIdle();
  TEditStringGrid* grid = browse->FieldsGrid;

  struct Case {
    int row;
    std::string name;
    TFieldDetailsTexts texts;
  };
  const Case cases[] = {
      {2, "Name", {"Nom du caf\xC3\xA9", "", "", ""}},
      {1, "ID", {"Part number", "100", "1", "9999"}},
      {3, "Added", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row picked by a click on its name.
    const TRect cell = grid->CellRect(fcName, c.row);
    ASSERT_GT(cell.Width(), 0);
    // A press and release at the centre of the name cell picks the row, as a user's click would.
    const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    kavrin::testing::SendMouse(grid->MouseWidget(), QEvent::MouseButtonPress, at);
    kavrin::testing::SendMouse(grid->MouseWidget(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(grid->Row(), c.row);
    bool shown = false;
    seam.ExpectModal(FieldDetailsCaptionPrefix + c.name, [&](TForm& form) {
      shown = true;
      auto& dialog = dynamic_cast<TFieldDetailsDlg&>(form);
      EXPECT_EQ(dialog.Texts(), c.texts);
      for (TEdit* edit : {dialog.DescriptionEdit, dialog.DefaultValueEdit, dialog.MinValueEdit, dialog.MaxValueEdit}) {
        EXPECT_TRUE(edit->ReadOnly());
        EXPECT_EQ(edit->Color(), clSilver);
        EXPECT_FALSE(edit->TabStop());
      }
      EXPECT_FALSE(dialog.OKButton->Visible());
      EXPECT_EQ(dialog.CancelButton->Caption(), "&Close");
      // A text put there anyway is not taken back.
      dialog.MinValueEdit->SetText("42");
      Press(dialog.CancelButton);
    });
    Press(browse->DetailsButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(seam.Pending(), 0);
    // The grid still shows the stored texts after the dialog closes.
    EXPECT_EQ(grid->Cells(fcMinimum, c.row), c.texts.Minimum);
    EXPECT_EQ(grid->Cells(fcDescription, c.row), c.texts.Description);
  }
  CloseAllWindows();
  en::TDataFile table;
  table.SetFileName(dir.PathOf("PARTS.DAT"));
  table.Open();
  en::TFieldDescriptor id;
  table.FieldDefByIndex(1, id);
  // The definition is read back and the file closed without writing, so the check does not change
  // the file.
  table.CloseWithoutWriting();
  EXPECT_EQ(id.Minimum, "1");
  EXPECT_EQ(id.Description, "Part number");
}

TEST_F(BrowseFormTest, ADoubleClickOnAMemoShowsTheMemoDialogAndOnAStringNothing) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 5));
  ASSERT_NE(browse, nullptr);
  browse->PageControl->SetActivePage(browse->DataSheet);
  PumpIdle();
  TDBGrid* grid = browse->DBGrid1;
  auto doubleClick = [&](const std::string& title) {
    // Row 1 of the titled column; the selected field shows the double-click reached that column.
    ASSERT_NO_FATAL_FAILURE(DoubleClickCell(*grid, title, 1));
    EXPECT_EQ(grid->SelectedField()->FieldName(), title);
  };
  // The memo field's double-click shows the main window's memo dialog, captioned with the field's
  // name.
  seam.ExpectModal("Memo Field - Notes", [&](TForm& form) {
    EXPECT_EQ(&form, static_cast<TForm*>(main->MemoDlg));
    form.SetModalResult(mrOk);
  });
  doubleClick("Notes");
  EXPECT_EQ(seam.Pending(), 0);
  // Nothing for a string field; the seam fails the test on any box or dialog.
  doubleClick("City");
  EXPECT_TRUE(seam.Messages().empty());
}

// --- Lock prompts with a real second process --------------------------------------------------------------

TEST_F(BrowseFormTest, EditingARecordAnotherProgramLocksAsksToTryAgain) {
  // No retries, so the lock conflict comes back at once and the question comes without a wait.
  UseLockSettings(0, 0);
  const std::string path = MakeTable("CUSTOMER", 5);
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  StartHolder(path);
  dataset::TKAVRINTable& table = *browse->Table1;
  const std::string before = table.FieldByName("LastName")->AsString();
  // No first, then Yes.
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "Yes, and the other program lets go meanwhile" : "No");
    Holder("lock 1");
    seam.ExpectMessage(TMsgDlgType::mtWarning, EditRecordLockedQuestion, kYesNo, retry ? mrYes : mrNo);
    // While the question is up the other program unlocks, so the retry that Yes asks for succeeds.
    if (retry) seam.While(EditRecordLockedQuestion, [this] { Holder("unlock 1"); });
    table.First();
    Focus(browse->DBGrid1);
    browse->DBGrid1->SetSelectedField(table.FieldByName("LastName"));
    // Typing a letter into the grid starts the edit that meets the lock.
    TypeText("Q");
    EXPECT_EQ(seam.Pending(), 0);
    if (!retry) {
      EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
      EXPECT_FALSE(table.RecordLocked());
      EXPECT_EQ(table.FieldByName("LastName")->AsString(), before);
      // Unlocked for the next pass, which locks again.
      Holder("unlock 1");
      continue;
    }
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    // After the retry the window holds the record lock itself.
    EXPECT_TRUE(table.RecordLocked());
    // Esc drops the typed text and the edit.
    Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(table.RecordLocked());
  }
  EXPECT_EQ(table.FieldByName("LastName")->AsString(), before);
}

TEST_F(BrowseFormTest, InputWhileALockWaitRunsIsDroppedAndTheUserMeetsOneQuestion) {
  // The engine retries for a while, running messages meanwhile; the other program never lets go.
  UseLockSettings(30, 20);
  const std::string path = MakeTable("CUSTOMER", 5);
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  StartHolder(path);
  Holder("lock 1");
  dataset::TKAVRINTable& table = *browse->Table1;
  const std::string before = table.FieldByName("LastName")->AsString();
  table.First();
  Focus(browse->DBGrid1);
  browse->DBGrid1->SetSelectedField(table.FieldByName("LastName"));
  QWidget* grid = browse->DBGrid1->Widget();
  QWidget* frame = main->FrameWidget();
  int ticks = 0;
  int painted = 0;
  QTimer typist;
  // What an impatient user does while the first key waits: more keys, Insert, a click on the next
  // row, the Action menu's key and the window menu's.
  QObject::connect(&typist, &QTimer::timeout, [&] {
    ++ticks;
    QTest::keyClick(grid, Qt::Key_W, Qt::NoModifier);
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(grid->width() / 2, grid->height() / 2));
    QTest::keyClick(frame, Qt::Key_A, Qt::AltModifier);
    QTest::keyClick(frame, Qt::Key_W, Qt::AltModifier);
    // A popup opened by a menu key would get Return and run its item.
    if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Return);
    grid->update();
  });
  typist.start(30);
  // Counts the grid's paint events; it returns false so every paint goes through.
  struct TPaints : QObject {
    int& count;
    explicit TPaints(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
  } paints(painted);
  grid->installEventFilter(&paints);
  seam.ExpectMessage(TMsgDlgType::mtWarning, EditRecordLockedQuestion, kYesNo, mrNo);
  // The typist stops when the question comes, so all its input fell inside the wait.
  seam.While(EditRecordLockedQuestion, [&] { typist.stop(); });
  // The typed Q starts the edit, which then waits for the lock held by the other program.
  TypeText("Q");
  typist.stop();
  grid->removeEventFilter(&paints);
  PumpIdle();
  // One question, nothing before or after it; timers and paints went on during the wait.
  EXPECT_EQ(seam.Pending(), 0);
  // Timers and paints kept running during the wait, yet none of the input took effect.
  EXPECT_GT(ticks, 3);
  EXPECT_GT(painted, 0);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  // No insert, no delete and no move to another row happened: the record count is still 5 and the
  // cursor is still on record 1.
  EXPECT_EQ(table.RecordCount(), 5);
  EXPECT_EQ(table.RecNo(), 1);
  EXPECT_EQ(table.FieldByName("LastName")->AsString(), before);
  // Input reaches the grid again once nothing waits.
  Holder("unlock 1");
  // Once the lock is gone and nothing waits, Down reaches the grid and moves to record 2.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(table.RecNo(), 2);
}

TEST_F(BrowseFormTest, DeletingARecordAnotherProgramLocksAsksToTryAgain) {
  UseLockSettings(0, 0);
  const std::string path = MakeTable("CUSTOMER", 5);
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  StartHolder(path);
  dataset::TKAVRINTable& table = *browse->Table1;
  struct Case {
    const char* name;
    const char* lock;
    const char* unlock;
    const char* question;
    bool retry;
  };
  const Case cases[] = {
      {"record locked, No", "lock 1", "unlock 1", DeleteRecordLockedQuestion, false},
      {"record locked, Yes", "lock 1", "unlock 1", DeleteRecordLockedQuestion, true},
      // A table lock of another program keeps every record lock out: the engine reports the record's.
      {"table locked, No", "locktable", "unlocktable", DeleteRecordLockedQuestion, false},
      {"table locked, Yes", "locktable", "unlocktable", DeleteRecordLockedQuestion, true},
  };
  // Each delete retried with Yes removes one record.
  int records = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.First();
    const int id = table.FieldByName("ID")->AsInteger();
    Holder(c.lock);
    // The grid's own confirmation comes first, then the retry question.
    seam.ExpectMessage(TMsgDlgType::mtConfirmation, DeleteRecordQuestion, kOkCancel, mrOk);
    seam.ExpectMessage(TMsgDlgType::mtWarning, c.question, kYesNo, c.retry ? mrYes : mrNo);
    // While the question is up the other program lets go, so the retried delete goes through.
    if (c.retry) seam.While(c.question, [&] { Holder(c.unlock); });
    Focus(browse->DBGrid1);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(seam.Pending(), 0);
    if (c.retry) {
      --records;
      // The record is gone and the cursor is on another one.
      EXPECT_NE(table.FieldByName("ID")->AsInteger(), id);
    } else {
      EXPECT_EQ(table.FieldByName("ID")->AsInteger(), id);
      // Unlocked for the next case, which locks again.
      Holder(c.unlock);
    }
    EXPECT_EQ(table.RecordCount(), records);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  }
  // Cancel in the grid's own confirmation deletes nothing and asks nothing more.
  seam.ExpectMessage(TMsgDlgType::mtConfirmation, DeleteRecordQuestion, kOkCancel, mrCancel);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(table.RecordCount(), records);
}

// How a new record typed into the grid is posted: by leaving its row, or by the navigator's Post.
struct TPostRoute {
  const char* name;
  void (*post)(TBrowseForm& browse, TMainForm& main);
};
const TPostRoute kPostRoutes[] = {
    {"the grid's Up key", [](TBrowseForm&, TMainForm&) { PressKey(nullptr, Qt::Key_Up); }},
    {"the navigator's Post",
     [](TBrowseForm&, TMainForm& main) { main.MainDBNavigator->Button(TNavigateBtn::nbPost)->click(); }},
};

// A new record typed into the grid: Insert, the ID, Tab, the name.
void TypeNewRecord(TBrowseForm& browse, const std::string& id, const std::string& name) {
  TDBGrid* grid = browse.DBGrid1;
  grid->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return grid->Focused(); }));
  // Insert starts a new record in the grid.
  PressKey(nullptr, Qt::Key_Insert);
  ASSERT_EQ(browse.Table1->State(), TDataSetState::dsInsert);
  // The ID column is selected and typed into, then Tab moves to the name column.
  grid->SetSelectedField(browse.Table1->FieldByName("ID"));
  TypeText(id);
  PressKey(nullptr, Qt::Key_Tab, "\t");
  TypeText(name);
}

TEST_F(BrowseFormTest, PostingIntoATableAnotherProgramLocksAsksToTryAgain) {
  UseLockSettings(0, 0);
  const std::string path = MakeParts("PARTS");
  AddParts("PARTS", {{1, "One"}, {2, "Two"}});
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  StartHolder(path);
  dataset::TKAVRINTable& table = *browse->Table1;
  std::vector<std::string> stored{"1:One", "2:Two"};
  // Keys from 11 up, new on each pass, so no pass collides with records 1 and 2 or with an earlier
  // pass.
  int id = 10;
  for (const TPostRoute& route : kPostRoutes) {
    for (const bool retry : {false, true}) {
      SCOPED_TRACE(std::string(route.name) + (retry ? ", Yes, and the other program lets go meanwhile" : ", No"));
      const std::string key = std::to_string(++id);
      // A table lock keeps the insert out, so the post asks PostTableLockedQuestion.
      Holder("locktable");
      seam.ExpectMessage(TMsgDlgType::mtWarning, PostTableLockedQuestion, kYesNo, retry ? mrYes : mrNo);
      if (retry) seam.While(PostTableLockedQuestion, [this] { Holder("unlocktable"); });
      TypeNewRecord(*browse, key, "New");
      route.post(*browse, *main);
      EXPECT_EQ(seam.Pending(), 0);
      if (retry) {
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        stored.push_back(key + ":New");
      } else {
        // The new record stays as typed, to be posted again or dropped.
        EXPECT_EQ(table.State(), TDataSetState::dsInsert);
        EXPECT_EQ(table.FieldByName("ID")->AsString(), key);
        EXPECT_EQ(table.FieldByName("Name")->AsString(), "New");
        Focus(browse->DBGrid1);
        Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        Holder("unlocktable");
      }
      // The file is compared after each pass, so a record posted on No would show here.
      EXPECT_EQ(StoredParts("PARTS"), stored);
    }
  }
}

TEST_F(BrowseFormTest, AKeyViolationShowsItsMessageAndTheNewRecordStays) {
  const std::string path = MakeParts("PARTS");
  AddParts("PARTS", {{1, "One"}, {2, "Two"}});
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;
  std::vector<std::string> stored{"1:One", "2:Two"};
  int id = 10;
  for (const TPostRoute& route : kPostRoutes) {
    SCOPED_TRACE(route.name);
    // A repeat of key 2 makes the post show PostKeyViolationMessage as an error box.
    seam.ExpectMessage(TMsgDlgType::mtError, PostKeyViolationMessage, kOk, mrOk);
    TypeNewRecord(*browse, "2", "Again");
    route.post(*browse, *main);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "Again");
    // Made unique, the same record posts.
    const std::string key = std::to_string(++id);
    // The same record, given a new key, posts through the same route.
    table.FieldByName("ID")->SetAsString(key);
    route.post(*browse, *main);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    stored.push_back(key + ":Again");
    EXPECT_EQ(StoredParts("PARTS"), stored);
  }
}

// --- Closing -----------------------------------------------------------------------------------------------

TEST_F(BrowseFormTest, CloseQuestionsSettleTheEditAndTheTransactionOrKeepTheWindow) {
  // The error shown when a new record without the required Name is posted.
  const std::string noName = "Field 'Name' must have a value";
  struct Answer {
    const char* question;
    TModalResult answer;
  };
  // Each case gives the pending state, the scripted answers, the error box if the close is
  // refused, whether the window closes, and the file afterwards.
  struct Case {
    const char* name;
    bool transaction;
    // What the window holds when it is closed (a post inside the transaction included).
    std::function<void(dataset::TKAVRINTable&)> pending;
    std::vector<Answer> answers;
    std::optional<std::string> error;  // the box that tells why the window stays
    bool closes;
    std::vector<std::string> stored;  // after the window went, or after the test's own clean-up
    TDataSetState stateIfOpen = TDataSetState::dsBrowse;
  };
  auto edit = [](const std::string& name) {
    return [name](dataset::TKAVRINTable& t) {
      t.First();
      t.Edit();
      t.FieldByName("Name")->SetAsString(name);
    };
  };
  auto editKey = [](dataset::TKAVRINTable& t) {
    t.First();
    t.Edit();
    t.FieldByName("ID")->SetAsInteger(2);
  };
  auto insert = [](int id, const std::string& name) {
    return [id, name](dataset::TKAVRINTable& t) {
      t.Insert();
      t.FieldByName("ID")->SetAsInteger(id);
      if (!name.empty()) t.FieldByName("Name")->SetAsString(name);
    };
  };
  // A change already posted, so only the transaction holds it.
  auto posted = [](const std::string& name) {
    return [name](dataset::TKAVRINTable& t) {
      t.First();
      t.Edit();
      t.FieldByName("Name")->SetAsString(name);
      t.Post();
    };
  };
  // Runs two setups in order, such as a posted change followed by a new pending edit.
  auto both = [](std::function<void(dataset::TKAVRINTable&)> a, std::function<void(dataset::TKAVRINTable&)> b) {
    return [a, b](dataset::TKAVRINTable& t) {
      a(t);
      b(t);
    };
  };
  const std::vector<std::string> untouched{"1:One", "2:Two"};
  const Case cases[] = {
      {"edit, No", false, edit("Uno"), {{PostPendingEditQuestion, mrNo}}, {}, true, untouched},
      {"edit, Yes", false, edit("Uno"), {{PostPendingEditQuestion, mrYes}}, {}, true, {"1:Uno", "2:Two"}},
      {"edit, Yes, the post fails",
       false,
       editKey,
       {{PostPendingEditQuestion, mrYes}},
       PostKeyViolationMessage,
       false,
       untouched,
       TDataSetState::dsEdit},
      {"insert, No", false, insert(5, "Five"), {{PostPendingEditQuestion, mrNo}}, {}, true, untouched},
      {"insert, Yes",
       false,
       insert(5, "Five"),
       {{PostPendingEditQuestion, mrYes}},
       {},
       true,
       {"1:One", "2:Two", "5:Five"}},
      {"insert, Yes, the post fails",
       false,
       insert(5, ""),
       {{PostPendingEditQuestion, mrYes}},
       noName,
       false,
       untouched,
       TDataSetState::dsInsert},
      {"transaction, No", true, posted("Uno"), {{CommitTransactionQuestion, mrNo}}, {}, true, untouched},
      {"transaction, Yes", true, posted("Uno"), {{CommitTransactionQuestion, mrYes}}, {}, true, {"1:Uno", "2:Two"}},
      {"edit in a transaction, No, then Yes",
       true,
       both(posted("Uno"), edit("Eins")),
       {{PostPendingEditQuestion, mrNo}, {CommitTransactionQuestion, mrYes}},
       {},
       true,
       {"1:Uno", "2:Two"}},
      {"edit in a transaction, Yes, then No",
       true,
       both(posted("Uno"), edit("Eins")),
       {{PostPendingEditQuestion, mrYes}, {CommitTransactionQuestion, mrNo}},
       {},
       true,
       untouched},
      {"edit in a transaction, Yes, the post fails: the transaction is not asked about",
       true,
       both(posted("Uno"), editKey),
       {{PostPendingEditQuestion, mrYes}},
       PostKeyViolationMessage,
       false,
       untouched,
       TDataSetState::dsEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeParts("PARTS");
    AddParts("PARTS", {{1, "One"}, {2, "Two"}});
    TBrowseForm* browse = Open(path);
    ASSERT_NE(browse, nullptr);
    QPointer<QWidget> frame = browse->FrameWidget();
    dataset::TKAVRINTable& table = *browse->Table1;
    // The transaction is started on the table's database before the pending change.
    if (c.transaction) table.Database()->StartTransaction();
    c.pending(table);
    // Boxes shown so far, so only the close's boxes are counted.
    const std::size_t shown = seam.Messages().size();
    for (const Answer& a : c.answers) seam.ExpectMessage(TMsgDlgType::mtWarning, a.question, kYesNo, a.answer);
    if (c.error) seam.ExpectMessage(TMsgDlgType::mtError, *c.error, kOk, mrOk);
    ClickItem(main->FileCloseItem);
    EXPECT_EQ(seam.Pending(), 0);
    // Each question and the error box are shown once, with none repeated.
    EXPECT_EQ(seam.Messages().size() - shown, c.answers.size() + (c.error ? 1 : 0)) << "each question once";
    if (c.closes) {
      EXPECT_TRUE(ClosedAndFreed(frame));
      EXPECT_EQ(BrowseCount(), 0);
    } else {
      // The window must survive the event loop as well, not only the close call.
      PumpIdle();
      ASSERT_TRUE(frame) << "a close whose post failed lost the window";
      EXPECT_TRUE(IsOpen(browse));
      EXPECT_TRUE(table.Active());
      EXPECT_EQ(table.State(), c.stateIfOpen);
      if (c.transaction) {
        EXPECT_TRUE(table.Database()->InTransaction());
        EXPECT_TRUE(table.Handle()->InTransaction());
      }
      CloseAllWindows();
    }
    // When the transaction was asked about, the status and cursor must be back to normal
    // afterwards.
    const bool settlesTransaction = std::any_of(c.answers.begin(), c.answers.end(), [](const Answer& a) {
      return std::string(a.question) == CommitTransactionQuestion;
    });
    if (settlesTransaction) {
      EXPECT_EQ(main->StatusPanel->Caption(), "");
      EXPECT_EQ(Screen().Cursor(), crDefault);
    }
    EXPECT_EQ(StoredParts("PARTS"), c.stored);
  }
}

TEST_F(BrowseFormTest, ACommitThatFailsKeepsTheWindowAndItsTransaction) {
  // Both tables are in one folder, so one database runs the transaction over both; the other window's
  // pending edit cannot be posted, so the commit fails.
  MakeParts("OTHER");
  AddParts("OTHER", {{1, "One"}, {2, "Two"}});
  const std::string path = MakeParts("PARTS");
  AddParts("PARTS", {{1, "One"}, {2, "Two"}});
  TBrowseForm* other = Open(dir.PathOf("OTHER.DAT"));
  TBrowseForm* browse = Open(path);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(browse, nullptr);
  // File Close acts on the active window, which is PARTS, opened last.
  ASSERT_EQ(main->ActiveBrowseForm(), browse);
  dataset::TKAVRINTable& table = *browse->Table1;
  ASSERT_EQ(table.Database(), other->Table1->Database());
  table.Database()->StartTransaction();
  table.First();
  table.Edit();
  table.FieldByName("Name")->SetAsString("Uno");
  table.Post();
  other->Table1->First();
  other->Table1->Edit();
  other->Table1->FieldByName("ID")->SetAsInteger(2);

  seam.ExpectMessage(TMsgDlgType::mtWarning, CommitTransactionQuestion, kYesNo, mrYes);
  seam.ExpectMessage(TMsgDlgType::mtError, PostKeyViolationMessage, kOk, mrOk);
  // While the error box is up, the committing status and the hourglass are still shown.
  seam.While(PostKeyViolationMessage, [&] {
    EXPECT_EQ(main->StatusPanel->Caption(), CommittingChangesStatus);
    EXPECT_EQ(Screen().Cursor(), crHourGlass);
  });
  ClickItem(main->FileCloseItem);
  EXPECT_EQ(seam.Pending(), 0);
  PumpIdle();
  ASSERT_TRUE(IsOpen(browse));
  EXPECT_TRUE(table.Database()->InTransaction());
  EXPECT_TRUE(table.Handle()->InTransaction());
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Uno");
  // The hourglass is gone once the box is answered.
  EXPECT_EQ(Screen().Cursor(), crDefault);

  // With the other edit dropped the same close commits.
  other->Table1->Cancel();
  QPointer<QWidget> frame = browse->FrameWidget();
  seam.ExpectMessage(TMsgDlgType::mtWarning, CommitTransactionQuestion, kYesNo, mrYes);
  ClickItem(main->FileCloseItem);
  EXPECT_TRUE(ClosedAndFreed(frame));
  // The commit ended the transaction for both windows.
  EXPECT_FALSE(other->Table1->Database()->InTransaction());
  CloseAllWindows();
  EXPECT_EQ(StoredParts("PARTS"), (std::vector<std::string>{"1:Uno", "2:Two"}));
}

TEST_F(BrowseFormTest, EveryWayOfClosingAsksAboutThePendingEdit) {
  struct Route {
    const char* name;
    std::function<void(TBrowseForm*)> close;
  };
  const Route routes[] = {
      {"&Close", [this](TBrowseForm*) { ClickItem(main->FileCloseItem); }},
      {"Ctrl+F4",
       [](TBrowseForm* browse) {
         // Ctrl+F4 is sent to the focused grid, as the user would press it.
         Focus(browse->DBGrid1);
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
       }},
      {"the window's close box", [](TBrowseForm* browse) { browse->FrameWidget()->close(); }},
      {"the window's Close", [](TBrowseForm* browse) { browse->Close(); }},
  };
  const std::string path = MakeParts("PARTS");
  AddParts("PARTS", {{1, "One"}, {2, "Two"}});
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    TBrowseForm* browse = Open(path);
    ASSERT_NE(browse, nullptr);
    QPointer<QWidget> frame = browse->FrameWidget();
    browse->Table1->Edit();
    browse->Table1->FieldByName("Name")->SetAsString("Uno");
    seam.ExpectMessage(TMsgDlgType::mtWarning, PostPendingEditQuestion, kYesNo, mrNo);
    // Asked again while its question is up, the close asks nothing more and closes once.
    seam.While(PostPendingEditQuestion, [&] { r.close(browse); });
    r.close(browse);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_TRUE(ClosedAndFreed(frame));
    EXPECT_EQ(BrowseCount(), 0);
  }
  EXPECT_EQ(StoredParts("PARTS"), (std::vector<std::string>{"1:One", "2:Two"}));
}

TEST_F(BrowseFormTest, AWindowAnsweringALockQuestionOrWaitingForALockDoesNotClose) {
  const std::string path = MakeTable("CUSTOMER", 5);
  struct Route {
    const char* name;
    std::function<void(TBrowseForm*)> close;
  };
  const Route routes[] = {
      {"&Close", [this](TBrowseForm*) { ClickItem(main->FileCloseItem); }},
      {"the window's close box", [](TBrowseForm* browse) { browse->FrameWidget()->close(); }},
      {"the window's Close", [](TBrowseForm* browse) { browse->Close(); }},
      {"the main window's Close", [this](TBrowseForm*) { main->Close(); }},
  };
  // Two modes: a question up at once, and the engine waiting for the lock.
  for (const bool waiting : {false, true}) {
    // Without retries the question comes at once; with them the engine waits, running messages.
    UseLockSettings(waiting ? 255 : 0, waiting ? 20 : 0);
    for (const Route& r : routes) {
      SCOPED_TRACE(std::string(r.name) + (waiting ? ", during the wait" : ", while the question is up"));
      TBrowseForm* browse = Open(path);
      ASSERT_NE(browse, nullptr);
      QPointer<QWidget> frame = browse->FrameWidget();
      dataset::TKAVRINTable& table = *browse->Table1;
      StartHolder(path);
      Holder("lock 1");
      bool closeTried = false;
      QTimer closer, letGo;
      if (waiting) {
        // The close is tried at 40 ms, during the wait, and the other program lets go at 160 ms,
        // so the edit then gets its lock.
        closer.setSingleShot(true);
        letGo.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [&] {
          closeTried = true;
          r.close(browse);
        });
        QObject::connect(&letGo, &QTimer::timeout, [&] { Holder("unlock 1"); });
        closer.start(40);
        letGo.start(160);
      } else {
        seam.ExpectMessage(TMsgDlgType::mtWarning, EditRecordLockedQuestion, kYesNo, mrYes);
        // The close is tried while the question is up; the table must still be open, then the lock
        // is released so that Yes retries and succeeds.
        seam.While(EditRecordLockedQuestion, [&] {
          closeTried = true;
          r.close(browse);
          EXPECT_TRUE(table.Active()) << "the table was closed under its own edit";
          Holder("unlock 1");
        });
      }
      table.First();
      // The edit runs through the window's guarded entry, as a grid key would run it.
      Guarded(browse, [&] { table.Edit(); });
      EXPECT_TRUE(closeTried);
      EXPECT_EQ(seam.Pending(), 0);
      EXPECT_EQ(table.State(), TDataSetState::dsEdit);
      EXPECT_TRUE(table.RecordLocked());
      PumpIdle();
      ASSERT_TRUE(frame) << "the window went";
      EXPECT_TRUE(IsOpen(browse));
      // The main window's Close route must not have closed the application either.
      EXPECT_TRUE(main->Visible());
      EXPECT_FALSE(Application().Terminated());
      // Asked again once nothing waits, the close goes through, with its question.
      seam.ExpectMessage(TMsgDlgType::mtWarning, PostPendingEditQuestion, kYesNo, mrNo);
      ClickItem(main->FileCloseItem);
      EXPECT_TRUE(ClosedAndFreed(frame));
      // Each route starts a holder of its own.
      holder.reset();
    }
  }
}

// --- Last Updated On ---------------------------------------------------------------------------------------

TEST_F(BrowseFormTest, LastUpdatedOnFollowsAnotherProgramsWrites) {
  const std::string path = MakeTable("CUSTOMER", 5);
  TBrowseForm* browse = Open(path);
  ASSERT_NE(browse, nullptr);
  const std::string shown = browse->LastUpdateEdit->Text();
  EXPECT_EQ(shown, LastUpdatedText(*browse->Table1->Handle()));
  // The text shows seconds: the write comes in a later second than the table's last.
  ASSERT_TRUE(PumpUntil([&] { return runtime::DateTimeToStr(runtime::Now()) != shown; }, 3000));
  StartHolder(path);
  // The other process writes a record; the grid later shows Zed in LastName of the first row.
  Holder("write 1 2 Zed");
  // Nothing read yet: nothing shown changes.
  EXPECT_EQ(browse->LastUpdateEdit->Text(), shown);
  ASSERT_NE(main->MainDBNavigator->DataSource(), nullptr);
  // Refresh rereads the table, and the edit then follows the file's new time.
  main->MainDBNavigator->BtnClick(TNavigateBtn::nbRefresh);
  EXPECT_NE(browse->LastUpdateEdit->Text(), shown);
  EXPECT_EQ(browse->LastUpdateEdit->Text(), LastUpdatedText(*browse->Table1->Handle()));
  const int col = ColumnOf(*browse->DBGrid1, "LastName");
  ASSERT_GT(col, 0);
  browse->Table1->First();
  EXPECT_EQ(browse->DBGrid1->Cells(col, 1), "Zed");
}

// --- A large table -----------------------------------------------------------------------------------------

// Large enough that a scan would read hundreds of screens; the million-record runs are the benchmarks'.
constexpr std::int32_t kLargeRecords = 20000;

// Made once per test program.
const std::string& LargeTable() {
  // Static: the table is built on the first call and kept for the whole test program.
  static kavrin::testing::TempDir folder;
  static const std::string path = [] {
    MakeSampleTable(folder.Path(), "LARGE", kLargeRecords);
    return folder.PathOf("LARGE.DAT");
  }();
  return path;
}

TEST_F(BrowseFormTest, ALargeTableIsReadAScreenAtATime) {
  const std::string& path = LargeTable();
  // Every record the dataset reads into its window is calculated once: counted from the open on.
  int fetched = 0;
  const TNotifyEvent update = Screen().OnActiveFormChange;
  // The counter is installed when the new window becomes active with its table not yet open, so
  // the records read by the open are counted too; the earlier handler is still called.
  Screen().OnActiveFormChange = [&](TComponent* sender) {
    if (TBrowseForm* opening = main->ActiveBrowseForm(); opening && !opening->Table1->Active()) {
      opening->Table1->OnCalcFields = [&](TDataSet&) { ++fetched; };
    }
    if (update) update(sender);
  };
  TBrowseForm* browse = Open(path);
  // The earlier handler is put back once the window is open.
  Screen().OnActiveFormChange = update;
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;
  ASSERT_TRUE(table.OnCalcFields) << "the window was not active before its table opened: the open went uncounted";
  TDBGrid* grid = browse->DBGrid1;
  // The grid's record buffer is its window of records; the bounds keep the read limit meaningful.
  const int window = grid->DataLink().BufferCount();
  ASSERT_GT(window, 3);
  ASSERT_LT(window, 40);
  const int idCol = ColumnOf(*grid, "ID");
  ASSERT_GT(idCol, 0);
  const std::string last = std::to_string(kLargeRecords);
  // The status bar's text, for example " Record 1 of 20000".
  auto recordsText = [&](const std::string& n) { return " Record " + n + " of " + last; };

  struct Step {
    const char* name;
    std::function<void()> action;
    std::string firstRowId, currentId;
  };
  const Step steps[] = {
      {"the open and the first screen", [] {}, "1", "1"},
      {"Ctrl+End",
       [&] {
         Focus(grid);
         Key(Qt::Key_End, Qt::ControlModifier);
       },
       "", last},
      {"Ctrl+Home", [&] { Key(Qt::Key_Home, Qt::ControlModifier); }, "1", "1"},
      {"the table's Last", [&] { table.Last(); }, "", last},
      {"the table's First", [&] { table.First(); }, "1", "1"},
  };
  int before = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.action();
    Application().Idle();  // the status bar follows on the next idle pass
    // Each step may calculate at most two windows and two records; for example, a window of 20
    // allows 42, far fewer than a scan of 20000 records.
    EXPECT_LE(fetched - before, 2 * window + 2) << "read " << fetched - before << " records";
    EXPECT_EQ(table.FieldByName("ID")->AsString(), s.currentId);
    EXPECT_EQ(grid->Cells(idCol, grid->Row()), s.currentId);
    // An empty first-row ID skips the check, since after a jump to the end the top row depends on
    // the grid's height.
    if (!s.firstRowId.empty()) {
      EXPECT_EQ(grid->Cells(idCol, 1), s.firstRowId);
    }
    EXPECT_EQ(main->RecordsPanel->Caption(), recordsText(s.currentId));
    before = fetched;
  }
  EXPECT_GT(fetched, 0) << "nothing was counted";
  table.OnCalcFields = nullptr;  // the window's close reads records after fetched is gone
}

}  // namespace
}  // namespace kavrin::utility::testing
