// The data-aware controls on real engine tables in a temp folder: the grid and the navigator editing,
// posting, cancelling and deleting (the confirmation answered through the scripted seam), the grid's
// window of records, its scroll bar and wheel moving through the dataset, the masked and upper-case edits, the
// drop-down, memo and image, and FocusControl.
#include "classlib/widgets/db_controls.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/data/blob_stream.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "classlib/widgets/db_grids.h"
#include "classlib/widgets/edit_mask.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/keys.h"
#include "dataset/table.h"
#include "engine/data_file.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::classlib {
namespace {

using testing::GTestScriptedUi;
using testing::PumpIdle;

// Each row checks one mask three ways: its Qt input mask, the edit text made from the field text,
// and the field text read back from that edit text. With the leading "!" a short month is padded
// on the left (" 2/29/2024"); without it the blank "_" pads on the right ("2_/9_/2024"). With
// ";0;" the literal dash shows in "555-1234" but is absent again from the read-back "5551234".
TEST(EditMaskTest, PictureQtMaskAndFieldText) {
  struct Case {
    const char* mask;
    const char* fieldText;
    const char* formatted;
    const char* qtMask;
    const char* back;  // the field text read back from the formatted edit text
  };
  const Case cases[] = {
      {"!99/99/9999;1; ", "2/29/2024", " 2/29/2024", "00/00/0000; ", "2/29/2024"},
      {"!99/99/9999;1; ", "12/31/1999", "12/31/1999", "00/00/0000; ", "12/31/1999"},
      {"!99/99/9999;1; ", "", "  /  /    ", "00/00/0000; ", ""},
      {"99/99/9999;1;_", "2/9/2024", "2_/9_/2024", "00/00/0000;_", "2/9/2024"},
      {"000-0000;0;_", "5551234", "555-1234", "999-9999;_", "5551234"},
      {">LL;1;_", "ab", "ab", ">AA;_", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // One mask object serves all three conversions of a case, so the checks also show that the
    // conversions do not change it.
    const TEditMask mask(c.mask);
    EXPECT_EQ(mask.QtInputMask(), c.qtMask);
    EXPECT_EQ(mask.Format(c.fieldText), c.formatted);
    EXPECT_EQ(mask.FieldText(c.formatted), c.back);
  }
  EXPECT_TRUE(TEditMask("").Empty());
}

// A form on a table of people (ID primary key, Name, Born date, Notes memo) in a temp folder.
class DBControlsTest : public testing::WidgetTest {
 protected:
  // PEOPLE.DAT is written with three records before the form's table names it. That table is left
  // closed, so each test opens it or switches it to another file first. The table, the data source
  // and every control are created on the form, and TearDown frees only the form.
  void SetUp() override {
    WidgetTest::SetUp();
    CreateTable("PEOPLE.DAT", 3);
    form = TForm::Create<TForm>(&Application());
    form->SetBounds(0, 0, 600, 400);
    table = new dataset::TTable(form);
    table->SetDatabaseName(dir.Path());
    table->SetTableName("PEOPLE.DAT");
    source = new TDataSource(form);
    source->SetDataSet(table);
  }
  void TearDown() override {
    Free(form);
    WidgetTest::TearDown();
  }

  // A separate table writes the file: records with IDs 1 to count and names "R1" to "R<count>",
  // Born and Notes left unset, and ID as the primary index. It is closed before returning so the
  // fixture's table can open the same file.
  void CreateTable(const std::string& name, int count) {
    dataset::TTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName(name);
    t.FieldDefs().Add("ID", TFieldType::ftInteger);
    t.FieldDefs().Add("Name", TFieldType::ftString, 20);
    t.FieldDefs().Add("Born", TFieldType::ftDate);
    t.FieldDefs().Add("Notes", TFieldType::ftMemo);
    t.IndexDefs().Add("", "ID", ixPrimary);
    t.CreateTable();
    t.Open();
    for (int i = 1; i <= count; ++i) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(i);
      t.FieldByName("Name")->SetAsString("R" + std::to_string(i));
      t.Post();
    }
    t.Close();
  }

  // Binds a new edit to the shared source and field; it does not open the table, so callers open
  // it when the edit must show data.
  TDBEdit* Edit(const std::string& field) {
    auto* edit = new TDBEdit(*form);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    return edit;
  }
  // The table open with Born masked as a date, the form shown with an edit of Born.
  TDBEdit* ShowMaskedBorn() {
    // The table is opened first, because the mask is set on its field object and FieldByName is
    // only used on an open table in these tests.
    table->Open();
    table->FieldByName("Born")->SetEditMask("!99/99/9999;1; ");
    form->Show();
    return Edit("Born");
  }

  // Every record's ID and Name, read by a second table on the same file.
  std::vector<std::string> Stored() {
    // Reads the file named by current, which NextTable updates, through its own table. Only posted
    // data shows, in the form "1:R1".
    dataset::TTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName(current);
    t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back(t.FieldByName("ID")->AsString() + ":" + t.FieldByName("Name")->AsString());
    return rows;
  }

  // The 500 by 200 bounds decide how many rows fit. The tests bound the record window between 3
  // and 20 rather than fixing its size.
  TDBGrid* Grid() {
    auto* grid = new TDBGrid(*form);
    grid->SetBounds(0, 30, 500, 200);
    grid->SetDataSource(source);
    return grid;
  }

  // Calls KeyDown directly rather than through Qt's event queue, so the grid need not be shown or
  // focused.
  static void Press(TWinControl* control, Word key, TShiftState shift = {}) { control->KeyDown(key, shift); }

  static QScrollBar* VerticalBar(TDBGrid* grid) {
    // The scroll bar belongs to the scroll area that is the parent of the grid's mouse widget.
    return static_cast<QAbstractScrollArea*>(grid->MouseWidget()->parentWidget())->verticalScrollBar();
  }
  // The thumb held, moved to position and let go.
  static void DragThumb(TDBGrid* grid, int position) {
    // Setting the slider down around the move makes it a drag and release. In the numbered grid,
    // position p makes record p + 1 current; for example, 1500 gives ID 1501.
    QScrollBar* bar = VerticalBar(grid);
    bar->setSliderDown(true);
    bar->setSliderPosition(position);
    bar->setSliderDown(false);
  }
  // A wheel turn over the rows, or over the scroll bar.
  static void Wheel(TDBGrid* grid, int delta, bool overBar = false) {
    // The delta is in eighths of a degree, so 120 is one notch. A positive delta scrolls up toward
    // earlier records; for example, 120 at record 50 gives 49.
    QWidget* target = overBar ? static_cast<QWidget*>(VerticalBar(grid)) : grid->MouseWidget();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers the wheel event at once, so the record has moved by the time Wheel
    // returns.
    QCoreApplication::sendEvent(target, &event);
  }
  // The table is closed before its file is written, and reopened on the new name. current is not
  // changed, so Stored still reads PEOPLE.DAT.
  void OpenTable(const std::string& name, int count) {
    table->Close();
    CreateTable(name, count);
    table->SetTableName(name);
    table->Open();
  }

  // A fresh table of three people for the next case, opened.
  void NextTable() {
    // Each call makes P1.DAT, P2.DAT and so on, so no case sees another's edits. Callers close the
    // table before the next call.
    current = "P" + std::to_string(++cases_) + ".DAT";
    CreateTable(current, 3);
    table->SetTableName(current);
    table->Open();
  }

  // Holds every table file of a test, so each test starts from its own files.
  kavrin::testing::TempDir dir;
  std::string current = "PEOPLE.DAT";
  // Counts the NextTable calls, which numbers the per-case files.
  int cases_ = 0;
  TForm* form = nullptr;
  dataset::TTable* table = nullptr;
  TDataSource* source = nullptr;
};

// Column 0 is the indicator and row 0 holds the titles, so Cells(col, row) puts field n at column
// n and record n at row n. RowCount 4 is the title row plus three records.
TEST_F(DBControlsTest, GridShowsTitlesIndicatorAndTheVisibleFieldsInOrder) {
  table->Open();
  TDBGrid* grid = Grid();
  ASSERT_EQ(grid->FieldCount(), 4);
  EXPECT_EQ(grid->Cells(1, 0), "ID");
  EXPECT_EQ(grid->Cells(2, 0), "Name");
  EXPECT_EQ(grid->Cells(2, 1), "R1");
  EXPECT_EQ(grid->Cells(2, 3), "R3");
  EXPECT_EQ(grid->RowCount(), 4);
  // Only the current record's row shows the browse mark; row 2 stays blank.
  EXPECT_EQ(grid->Cells(0, 1), IndicatorBrowse);
  EXPECT_EQ(grid->Cells(0, 2), "");
  // The visible-fields choice: Name first, then ID; the others hidden.
  table->DisableControls();
  table->FieldByName("Born")->SetVisible(false);
  table->FieldByName("Notes")->SetVisible(false);
  table->FieldByName("Name")->SetIndex(0);
  // The grid is checked only after EnableControls, with all three changes made together.
  table->EnableControls();
  ASSERT_EQ(grid->FieldCount(), 2);
  EXPECT_EQ(grid->Cells(1, 0), "Name");
  EXPECT_EQ(grid->Cells(2, 0), "ID");
  // After the reorder, column 2 holds ID, so selecting it makes ID the selected field.
  grid->SetCol(2);
  EXPECT_EQ(grid->SelectedField(), table->FieldByName("ID"));
  // Chosen columns: exactly these, in this order, a hidden field too; an unknown name shows none.
  grid->Columns().SetFieldNames({"Born", "Nobody", "ID", "Notes"});
  ASSERT_EQ(grid->FieldCount(), 3);
  EXPECT_EQ(grid->Cells(1, 0), "Born");
  EXPECT_EQ(grid->Cells(2, 0), "ID");
  EXPECT_EQ(grid->Cells(3, 0), "Notes");
  // The unknown name is skipped, so three columns remain. Cells(2, 2) is the ID of the second
  // record.
  EXPECT_EQ(grid->Cells(2, 2), "2");
  // Clearing the chosen columns brings back the visible-fields layout, Name then ID.
  grid->Columns().Clear();
  EXPECT_EQ(grid->FieldCount(), 2);
  // Lines, tabs, editing and column sizing are the string grid's options.
  EXPECT_TRUE(grid->TStringGrid::Options().Has(TGridOption::goHorzLine));
  EXPECT_TRUE(grid->TStringGrid::Options().Has(TGridOption::goTabs));
  EXPECT_TRUE(grid->TStringGrid::Options().Has(TGridOption::goColSizing));
  // Read-only is applied by removing the string grid's goEditing option, and turning it off
  // restores that option.
  grid->SetReadOnly(true);
  EXPECT_FALSE(grid->TStringGrid::Options().Has(TGridOption::goEditing));
  grid->SetReadOnly(false);
  // With no titles, FixedRows is 0, so record 1's Name, the first column here, moves to cell (0,
  // 0). Without the other grid options, lines and tabs go too.
  grid->SetOptions({TDBGridOption::dgEditing});  // no titles, no indicator
  EXPECT_EQ(grid->FixedRows(), 0);
  EXPECT_EQ(grid->FixedCols(), 0);
  EXPECT_EQ(grid->Cells(0, 0), "R1");
  EXPECT_FALSE(grid->TStringGrid::Options().Has(TGridOption::goHorzLine));
  EXPECT_FALSE(grid->TStringGrid::Options().Has(TGridOption::goTabs));
}

// A width the user dragged stays while the records move and change; a new set of columns is sized afresh.
TEST_F(DBControlsTest, ColumnWidthsSurviveScrollingAndPostingButNotANewLayout) {
  table->Open();
  TDBGrid* grid = Grid();
  const int nameWidth = grid->ColWidths(2);
  // The width of the Name column is widened by hand by 77 pixels. The next steps move the record,
  // post and refresh, and each could rebuild the rows.
  grid->SetColWidths(2, nameWidth + 77);
  table->Next();
  table->Edit();
  table->FieldByName("Name")->SetAsString("Changed");
  table->Post();
  table->Refresh();
  // Next made record 2 current, so its posted name shows at row 2.
  EXPECT_EQ(grid->Cells(2, 2), "Changed");
  EXPECT_EQ(grid->ColWidths(2), nameWidth + 77);
  // Hiding ID is a new layout: Name moves to column 1 and gets the width it had before the drag.
  table->FieldByName("ID")->SetVisible(false);
  ASSERT_EQ(grid->Cells(1, 0), "Name");
  EXPECT_EQ(grid->ColWidths(1), nameWidth);
}

TEST_F(DBControlsTest, AFieldTextThatThrowsWhileTheGridFillsLeavesTheCurrentRecordCurrent) {
  table->Open();
  Grid();
  bool fail = false;
  // The handler supplies the text of every Name cell. Only R3 throws, and only while fail is set.
  table->FieldByName("Name")->OnGetText = [&](TField& field, std::string& text, bool) {
    text = field.AsString();
    if (fail && text == "R3") throw std::runtime_error("no text for R3");
  };
  fail = true;
  // Next makes record 2 current, and the grid then reads R3 into its window. Any throw out of Next
  // is caught here, so the checks can show what was left current.
  try {
    table->Next();
  } catch (const std::runtime_error&) {
  }
  fail = false;
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "R2");
  table->FieldByName("Name")->OnGetText = nullptr;  // the form's teardown shows records after fail is gone
}

TEST_F(DBControlsTest, GridEditingCases) {
  // steps drive the grid; stored is the file's content after the leftover edit is cancelled; state
  // is the dataset's state right after the steps.
  struct Case {
    const char* name;
    std::function<void(TDBGrid*)> steps;
    std::vector<std::string> stored;
    TDataSetState state;
  };
  const Case cases[] = {
      {"typing then a row change posts",
       [](TDBGrid* g) {
         g->SetCol(2);
         // Row 1 is the first record. Moving down to record 2 posts the typed name.
         g->SetEditText(2, 1, "Ann");
         Press(g, VK_DOWN);
       },
       {"1:Ann", "2:R2", "3:R3"},
       TDataSetState::dsBrowse},
      {"typed through the keyboard, posted by Down",
       [this](TDBGrid* g) {
         // This case captures the fixture, because typing through the keyboard needs a shown form
         // and a focused grid.
         form->Show();
         g->SetFocus();
         g->SetCol(2);
         testing::TypeText("Kim");
         // The typed text opened the cell editor rather than going past the grid.
         EXPECT_TRUE(g->EditorMode());
         testing::PressKey(nullptr, Qt::Key_Down);
       },
       {"1:Kim", "2:R2", "3:R3"},
       TDataSetState::dsBrowse},
      {"Esc cancels the edit",
       [](TDBGrid* g) {
         g->SetCol(2);
         g->ShowEditor();
         // Text is set on the in-place editor directly. Escape then drops it, and the Down that
         // follows has nothing to post.
         g->InplaceEditor()->setText("Zed");
         Press(g, VK_ESCAPE);
         Press(g, VK_DOWN);
       },
       {"1:R1", "2:R2", "3:R3"},
       TDataSetState::dsBrowse},
      {"Insert then post by moving up",
       [](TDBGrid* g) {
         // Down makes record 2 current, and Insert puts the new row at grid row 2, which is why
         // both texts go to row 2. Up posts it, and ID 7 makes it the last line of Stored.
         Press(g, VK_DOWN);
         Press(g, VK_INSERT);
         g->SetCol(1);
         g->SetEditText(1, 2, "7");
         g->SetCol(2);
         g->SetEditText(2, 2, "New");
         Press(g, VK_UP);
       },
       {"1:R1", "2:R2", "3:R3", "7:New"},
       TDataSetState::dsBrowse},
      {"Down past the last record appends; Esc drops the empty row",
       [](TDBGrid* g) {
         // Ctrl+End goes to the last record. A Down past it appends an insert row marked with the
         // insert indicator, and Escape cancels that empty row.
         Press(g, VK_END, TShiftState{.Ctrl = true});
         Press(g, VK_DOWN);
         EXPECT_EQ(g->Cells(0, g->Row()), IndicatorInsert);
         Press(g, VK_ESCAPE);
       },
       {"1:R1", "2:R2", "3:R3"},
       TDataSetState::dsBrowse},
      {"Tab from the last column moves to the next record and posts",
       [](TDBGrid* g) {
         // With only two columns, Tab from column 2 is from the last column. It wraps to ID on
         // grid row 2 and posts the typed name on the way.
         g->Columns().SetFieldNames({"ID", "Name"});
         g->SetCol(2);
         g->SetEditText(2, 1, "Tab");
         Press(g, VK_TAB);
         EXPECT_EQ(g->SelectedField()->FieldName(), "ID");
         EXPECT_EQ(g->Row(), 2);
       },
       {"1:Tab", "2:R2", "3:R3"},
       TDataSetState::dsBrowse},
      {"a read-only grid does not edit",
       [](TDBGrid* g) {
         // Typing, Insert and Down on a read-only grid all leave the file as it was.
         g->SetReadOnly(true);
         g->SetCol(2);
         g->SetEditText(2, 1, "No");
         Press(g, VK_INSERT);
         Press(g, VK_DOWN);
       },
       {"1:R1", "2:R2", "3:R3"},
       TDataSetState::dsBrowse},
      {"leaving the grid drops an untouched new row and keeps a typed one",
       [](TDBGrid* g) {
         // An insert with nothing typed is dropped when the grid is left, so RowCount is back to
         // the title plus three records. Once ID 5 is typed, the row stays in insert state, and
         // the explicit Post stores it with an empty name ("5:").
         Press(g, VK_INSERT);
         g->DoExit();
         EXPECT_EQ(g->RowCount(), 4);
         Press(g, VK_INSERT);
         g->SetCol(1);
         g->SetEditText(1, 1, "5");
         g->DoExit();
         EXPECT_EQ(g->DataSource()->DataSet()->State(), TDataSetState::dsInsert);
         g->DataSource()->DataSet()->Post();
       },
       {"1:R1", "2:R2", "3:R3", "5:"},
       TDataSetState::dsBrowse},
      {"an edit still pending stays in edit state",
       [](TDBGrid* g) {
         // Nothing moves the record, so the typed name stays pending in edit state, and the
         // indicator shows the edit mark.
         g->SetCol(2);
         g->SetEditText(2, 1, "Bea");
       },
       {"1:R1", "2:R2", "3:R3"},
       TDataSetState::dsEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextTable();
    TDBGrid* grid = Grid();
    c.steps(grid);
    EXPECT_EQ(table->State(), c.state);
    if (c.state == TDataSetState::dsEdit) {
      EXPECT_EQ(grid->Cells(0, grid->Row()), IndicatorEdit);
    }
    // Cancel discards whatever a case left unposted, so Stored lists only what was posted. The
    // grid is freed before Close, and the table is free for the next NextTable.
    table->Cancel();
    EXPECT_EQ(Stored(), c.stored);
    Free(grid);
    table->Close();
  }
}

TEST_F(DBControlsTest, GridAndNavigatorDeleteAskThroughTheSeam) {
  struct Case {
    // navigator chooses between the navigator's delete button and the grid's Ctrl+Delete. answer
    // is the scripted reply to the confirmation.
    bool navigator;
    TModalResult answer;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {false, mrOk, {"1:R1", "3:R3"}},
      {false, mrCancel, {"1:R1", "2:R2", "3:R3"}},
      {true, mrOk, {"1:R1", "3:R3"}},
      {true, mrCancel, {"1:R1", "2:R2", "3:R3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.navigator ? "navigator " : "grid ") + DescribeResult(c.answer));
    NextTable();
    TDBGrid* grid = Grid();
    auto* nav = new TDBNavigator(*form);
    nav->SetDataSource(source);
    // Down makes record 2 current, so an accepted delete leaves "1:R1" and "3:R3".
    Press(grid, VK_DOWN);
    {
      // The scripted seam lives only inside this block: it expects the confirmation with OK and
      // Cancel and returns answer. It is gone before the file is read back.
      GTestScriptedUi ui;
      ui.ExpectMessage(TMsgDlgType::mtConfirmation, DeleteRecordQuestion, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
                       c.answer);
      if (c.navigator) {
        nav->BtnClick(TNavigateBtn::nbDelete);
      } else {
        Press(grid, VK_DELETE, TShiftState{.Ctrl = true});
      }
    }
    EXPECT_EQ(Stored(), c.stored);
    // The grid's rows follow the file: one title row plus one row per remaining record.
    EXPECT_EQ(grid->RowCount(), 1 + static_cast<int>(c.stored.size()));
    Free(nav);
    Free(grid);
    table->Close();
  }
  // Without ConfirmDelete, or in a read-only grid, no question is asked.
  NextTable();
  // A fresh file has record 1 current. The seam is in place with no message scripted, and the
  // delete without confirmation leaves two records.
  auto* nav = new TDBNavigator(*form);
  nav->SetDataSource(source);
  nav->ConfirmDelete = false;
  GTestScriptedUi ui;
  nav->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_EQ(Stored().size(), 2u);
  TDBGrid* grid = Grid();
  grid->SetReadOnly(true);
  Press(grid, VK_DELETE, TShiftState{.Ctrl = true});
  EXPECT_EQ(Stored().size(), 2u);
  // Ctrl+Delete on the read-only grid removes nothing, and the grid refuses to edit.
  EXPECT_FALSE(grid->CanEditModify());
}

TEST_F(DBControlsTest, ABlobCellOffersNoEditorAndLeavesTheRecordUnlocked) {
  table->Open();
  TDBGrid* grid = Grid();
  grid->Columns().SetFieldNames({"Name", "Notes"});
  // Column 2 is Notes, a memo, once only Name and Notes are shown.
  grid->SetCol(2);
  ASSERT_EQ(grid->SelectedField(), table->FieldByName("Notes"));
  // Showing the cell editor (what a double-click on the cell does) would start an edit and lock the record.
  EXPECT_FALSE(grid->CanEditModify());
  EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
  // CanEditModify on the blob cell neither starts an edit nor locks the record in the engine file.
  EXPECT_FALSE(table->Handle()->RecordLocked());
  grid->SetCol(1);
  // On the Name column, the same call does start an edit, which is why the test cancels it.
  EXPECT_TRUE(grid->CanEditModify());
  EXPECT_EQ(table->State(), TDataSetState::dsEdit);
  table->Cancel();
}

TEST_F(DBControlsTest, NavigatorButtonsFollowTheStateAndPostAndCancel) {
  table->Open();
  auto* nav = new TDBNavigator(*form);
  nav->SetDataSource(source);
  auto* edit = Edit("Name");
  struct Expect {
    TNavigateBtn button;
    bool enabled;
  };
  // Each button is checked twice: through the navigator's own answer and through its Qt button.
  // The button's number is printed when a check fails.
  auto check = [&](const char* step, std::initializer_list<Expect> expected) {
    SCOPED_TRACE(step);
    for (const Expect& e : expected) {
      EXPECT_EQ(nav->ButtonEnabled(e.button), e.enabled) << static_cast<int>(e.button);
      EXPECT_EQ(nav->Button(e.button)->isEnabled(), e.enabled) << static_cast<int>(e.button);
    }
  };
  // On the first record, First is off and Next is on. With no edit under way, Post is off while
  // Edit and Delete are on.
  check("first record", {{TNavigateBtn::nbFirst, false},
                         {TNavigateBtn::nbNext, true},
                         {TNavigateBtn::nbPost, false},
                         {TNavigateBtn::nbEdit, true},
                         {TNavigateBtn::nbDelete, true}});
  nav->BtnClick(TNavigateBtn::nbLast);
  check("last record", {{TNavigateBtn::nbFirst, true}, {TNavigateBtn::nbNext, false}, {TNavigateBtn::nbLast, false}});
  EXPECT_EQ(edit->Text(), "R3");
  nav->BtnClick(TNavigateBtn::nbEdit);
  check("editing", {{TNavigateBtn::nbPost, true}, {TNavigateBtn::nbCancel, true}, {TNavigateBtn::nbEdit, false}});
  // Setting the text and emitting textEdited acts like a user typing, so the edit holds "Cy" as
  // pending text.
  edit->LineEdit()->setText("Cy");
  emit edit->LineEdit()->textEdited("Cy");
  nav->BtnClick(TNavigateBtn::nbPost);  // the pending text of the edit goes with the post
  EXPECT_EQ(Stored().back(), "3:Cy");
  // An insert with an ID set, then cancelled, leaves the file at three records.
  nav->BtnClick(TNavigateBtn::nbInsert);
  table->FieldByName("ID")->SetAsInteger(9);
  nav->BtnClick(TNavigateBtn::nbCancel);
  EXPECT_EQ(Stored().size(), 3u);
  // A disabled navigator disables even the buttons that need no record, such as Refresh.
  nav->SetEnabled(false);
  check("disabled", {{TNavigateBtn::nbFirst, false}, {TNavigateBtn::nbRefresh, false}});
  // With no data source, the buttons stay off after the navigator is enabled again.
  nav->SetDataSource(nullptr);
  nav->SetEnabled(true);
  check("unbound", {{TNavigateBtn::nbFirst, false}, {TNavigateBtn::nbInsert, false}});
}

TEST_F(DBControlsTest, TheGridReadsOnlyAWindowOfALargeTable) {
  table->Close();
  // 3000 records make reading the whole table clearly visible in the count, while the grid shows
  // only a window.
  CreateTable("BIG.DAT", 3000);
  table->SetTableName("BIG.DAT");
  int fetched = 0;
  // fetched counts record reads. The grid's opening reads must stay within two windows plus two.
  table->OnCalcFields = [&](TDataSet&) { ++fetched; };  // runs once per record read into the window
  table->Open();
  const int afterOpen = fetched;
  TDBGrid* grid = Grid();
  const int window = grid->DataLink().BufferCount();
  EXPECT_GT(window, 3);
  EXPECT_LT(window, 20);
  EXPECT_EQ(grid->RowCount(), 1 + window);
  EXPECT_LE(fetched - afterOpen, 2 * window + 2);
  struct Step {
    const char* name;
    std::function<void()> action;
  };
  // Each step jumps far or pages through the table, and each must read no more than three windows
  // plus two records.
  const Step steps[] = {
      {"Ctrl+End", [&] { Press(grid, VK_END, TShiftState{.Ctrl = true}); }},
      {"Page Up", [&] { Press(grid, VK_PRIOR); }},
      {"Ctrl+Home", [&] { Press(grid, VK_HOME, TShiftState{.Ctrl = true}); }},
      {"Page Down", [&] { Press(grid, VK_NEXT); }},
      {"thumb to the middle", [&] { DragThumb(grid, 1500); }},
      {"thumb a window down", [&] { DragThumb(grid, 1500 + window); }},
      {"page area below", [&] { VerticalBar(grid)->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
      {"wheel steps",
       [&] {
         for (int i = 0; i < 3; ++i) Wheel(grid, -120);
       }},
      {"thumb to the bottom", [&] { DragThumb(grid, VerticalBar(grid)->maximum()); }},
      {"thumb to the top", [&] { DragThumb(grid, 0); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int before = fetched;
    s.action();
    EXPECT_LE(fetched - before, 3 * window + 2);
  }
  // The thumb's position is the record number less one, so 1500 reaches ID 1501 without reading up
  // to it.
  DragThumb(grid, 1500);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1501);
  Press(grid, VK_END, TShiftState{.Ctrl = true});
  EXPECT_EQ(grid->Cells(1, grid->Row()), "3000");
  // The total over about a dozen large jumps stays far below the 3000 records.
  EXPECT_LT(fetched, 400) << "the grid never reads the whole table";
  table->OnCalcFields = nullptr;  // the form's teardown reads records after fetched is gone
}

// A grid that cannot tell the record number: its thumb only says first, last or between.
class UnnumberedGrid : public TDBGrid {
 public:
  using TDBGrid::TDBGrid;

 protected:
  // Reporting no sequence numbers puts the grid's thumb into the three-position mode.
  bool IsSequenced() const override { return false; }
};

TEST_F(DBControlsTest, ScrollBarAndWheelMoveTheCurrentRecordThroughTheDataset) {
  OpenTable("MANY.DAT", 50);
  form->Show();
  TDBGrid* grid = Grid();
  QScrollBar* bar = VerticalBar(grid);
  // page is the number of records in the grid's window, which is also the bar's page step.
  const int page = grid->DataLink().BufferCount();
  ASSERT_GT(page, 3);
  ASSERT_LT(page, 20);
  // The thumb stands for the record number: 50 positions, a window of them in view.
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 49);
  EXPECT_EQ(bar->pageStep(), page);
  // Turns a slider action into a step that triggers it on the bar. The action is captured by
  // value, since each step runs after its builder returns.
  auto action = [&](QAbstractSlider::SliderAction a) { return [=] { bar->triggerAction(a); }; };
  struct Step {
    const char* name;
    std::function<void()> act;
    int id;
  };
  // Each step lists the ID it leaves current. Paging moves page records and clamps at the first
  // record. Half wheel steps add up: 60 moves nothing, and a second 60 moves one record. A delta
  // of 0 has no vertical turn and moves nothing.
  const Step steps[] = {
      {"arrow down", action(QAbstractSlider::SliderSingleStepAdd), 2},
      {"arrow down again", action(QAbstractSlider::SliderSingleStepAdd), 3},
      {"arrow up", action(QAbstractSlider::SliderSingleStepSub), 2},
      {"page area below", action(QAbstractSlider::SliderPageStepAdd), 2 + page},
      {"page area below again", action(QAbstractSlider::SliderPageStepAdd), 2 + 2 * page},
      {"page area above", action(QAbstractSlider::SliderPageStepSub), 2 + page},
      {"page area above past the top",
       [&] {
         for (int i = 0; i < 3; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepSub);
       },
       1},
      {"arrow up at the first", action(QAbstractSlider::SliderSingleStepSub), 1},
      {"thumb to the bottom", [&] { DragThumb(grid, bar->maximum()); }, 50},
      {"arrow down at the last adds no record", action(QAbstractSlider::SliderSingleStepAdd), 50},
      {"wheel up a step", [&] { Wheel(grid, 120); }, 49},
      {"wheel up two steps", [&] { Wheel(grid, 240); }, 47},
      {"half a wheel step", [&] { Wheel(grid, 60); }, 47},
      {"the other half", [&] { Wheel(grid, 60); }, 46},
      {"wheel down a step", [&] { Wheel(grid, -120); }, 47},
      {"wheel up over the bar", [&] { Wheel(grid, 120, true); }, 46},
      {"wheel down over the bar", [&] { Wheel(grid, -240, true); }, 48},
      {"thumb far up", [&] { DragThumb(grid, 19); }, 20},
      {"a sideways wheel moves no record", [&] { Wheel(grid, 0); }, 20},
      {"thumb a little down", [&] { DragThumb(grid, 22); }, 23},
      {"thumb to the top", [&] { DragThumb(grid, 0); }, 1},
      {"wheel up at the first", [&] { Wheel(grid, 120); }, 1},
      {"the bar's own bottom", action(QAbstractSlider::SliderToMaximum), 50},
      {"the bar's own top", action(QAbstractSlider::SliderToMinimum), 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), s.id);
    EXPECT_EQ(grid->Cells(1, grid->Row()), std::to_string(s.id));
    // For every step the thumb sits at ID less one, and the grid's own top row never scrolls.
    EXPECT_EQ(bar->value(), s.id - 1) << "the thumb shows where the current record is";
    EXPECT_EQ(grid->TopRow(), grid->FixedRows()) << "the bar moves records, not the grid's rows";
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
  }
  EXPECT_EQ(table->RecordCount(), 50) << "no arrow or wheel appends";
  // A new row has no number: the thumb stays where the record it was inserted at stood.
  table->MoveBy(9);
  table->Insert();
  EXPECT_EQ(bar->value(), 9);
  table->Cancel();
  EXPECT_EQ(bar->value(), 9);
  // The thumb taken while inserting goes where it was let go; the new row is posted on the way.
  table->Insert();
  table->FieldByName("ID")->SetAsInteger(1000);
  DragThumb(grid, 29);
  EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(table->RecordCount(), 51);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 30);
  EXPECT_EQ(bar->value(), 29);
  // An empty table leaves nothing to scroll.
  OpenTable("NONE.DAT", 0);
  EXPECT_EQ(bar->maximum(), 0);
  Wheel(grid, -120);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(table->IsEmpty());
}

// In this grid the thumb shows only 0 for the first record, 2 for the last and 1 for any other.
TEST_F(DBControlsTest, WithoutRecordNumbersTheThumbHasThreePositions) {
  OpenTable("MANY.DAT", 50);
  form->Show();
  auto* grid = new UnnumberedGrid(*form);
  grid->SetBounds(0, 30, 500, 200);
  grid->SetDataSource(source);
  QScrollBar* bar = VerticalBar(grid);
  EXPECT_EQ(bar->maximum(), 2);
  struct Step {
    const char* name;
    std::function<void()> act;
    int id;
    int position;  // 0 top, 1 middle, 2 bottom
  };
  // Dragging to the middle goes nowhere, and the record stays where it was. Page above from record
  // 48 moves back one window of records, and that count is read when the array is built, after the
  // grid exists.
  const Step steps[] = {
      {"first", [&] { table->First(); }, 1, 0},
      {"arrow down", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 2, 1},
      {"thumb to the bottom", [&] { DragThumb(grid, 2); }, 50, 2},
      {"thumb to the middle stays", [&] { DragThumb(grid, 1); }, 50, 2},
      {"wheel up", [&] { Wheel(grid, 120); }, 49, 1},
      {"wheel up over the bar moves a record, not the thumb to the top", [&] { Wheel(grid, 120, true); }, 48, 1},
      {"page area above", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); },
       48 - grid->DataLink().BufferCount(), 1},
      {"thumb to the top", [&] { DragThumb(grid, 0); }, 1, 0},
      {"thumb to the middle stays at the top", [&] { DragThumb(grid, 1); }, 1, 0},
      {"Ctrl+End", [&] { Press(grid, VK_END, TShiftState{.Ctrl = true}); }, 50, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), s.id);
    EXPECT_EQ(bar->value(), s.position);
  }
}

TEST_F(DBControlsTest, ErrorsFromTheScrollBarAndWheelGoToTheApplication) {
  OpenTable("MANY.DAT", 50);
  form->Show();
  std::vector<std::string> caught;
  // Errors raised in the scroll bar and wheel handlers are collected here, so the test can count
  // them.
  Application().OnException = [&](TComponent*, const std::exception& e) { caught.push_back(e.what()); };
  TDBGrid* grid = Grid();
  QScrollBar* bar = VerticalBar(grid);
  bool fail = false;
  table->OnCalcFields = [&](TDataSet&) {
    if (fail) throw std::runtime_error("unreadable record");
  };
  struct Entry {
    const char* name;
    std::function<void()> act;
  };
  // Each reads records past the window, so each meets the failing read.
  const Entry entries[] = {
      {"the bar's own bottom", [&] { bar->triggerAction(QAbstractSlider::SliderToMaximum); }},
      {"page area below", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
      {"thumb to the middle", [&] { DragThumb(grid, 30); }},
      {"a long wheel turn", [&] { Wheel(grid, -120 * 20); }},
  };
  // Each entry starts at the first record with reads failing. Exactly one error must reach the
  // application, and after reads are restored the bottom of the bar reaches record 50 again.
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    table->First();
    caught.clear();
    fail = true;
    e.act();
    fail = false;
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught.front(), "unreadable record");
    // The grid goes on working once the records read again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 50);
    EXPECT_EQ(bar->value(), 49);
  }
  table->OnCalcFields = nullptr;  // the form's teardown reads records after fail is gone
  Application().OnException = nullptr;
}

TEST_F(DBControlsTest, MaskedAndUpperCaseEditsWriteTheirFields) {
  auto* born = ShowMaskedBorn();
  auto* name = Edit("Name");
  // Upper case only changes what is typed into the Name edit; the stored R1 is left alone until
  // something is typed.
  name->SetCharCase(TEditCharCase::ecUpperCase);
  EXPECT_EQ(born->LineEdit()->inputMask().toStdString(), "00/00/0000");  // Qt drops the default blank
  // The maximum length comes from the Name field's size of 20.
  EXPECT_EQ(name->MaxLength(), 20);

  struct Case {
    const char* typed;
    const char* stored;  // the date's text after the post; empty for null
  };
  const Case cases[] = {
      {"12311999", "12/31/1999"},
      {"02292024", "2/29/2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    born->SetFocus();
    // Selecting everything from the start means the typed digits replace the whole date, and
    // typing them starts the edit.
    born->LineEdit()->setCursorPosition(0);
    born->LineEdit()->selectAll();
    testing::TypeText(c.typed);
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    table->Post();
    // The stored text has no leading zero: "02292024" becomes "2/29/2024".
    EXPECT_EQ(table->FieldByName("Born")->AsString(), c.stored);
    EXPECT_EQ(born->LineEdit()->text().trimmed().toStdString().find('/') != std::string::npos, true);
  }
  // A letter is refused by the mask and by the date field.
  born->SetFocus();
  born->LineEdit()->setCursorPosition(0);
  testing::TypeText("x");
  // The refused letter leaves the table in browse state, with no edit started.
  EXPECT_EQ(table->State(), TDataSetState::dsBrowse);

  name->SetFocus();
  name->LineEdit()->selectAll();
  testing::TypeText("smith");
  // The edit shows "SMITH" while the field still holds the old name, until focus moves to Born.
  EXPECT_EQ(name->Text(), "SMITH");
  born->SetFocus();  // leaving the edit writes the field
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "SMITH");
  table->Post();
  EXPECT_EQ(Stored().front(), "1:SMITH");
  // Read-only: typing does not start an edit.
  name->SetReadOnly(true);
  name->SetFocus();
  testing::TypeText("q");
  EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(name->Text(), "SMITH");
}

// A separator typed inside a section of a masked date moves on to the next section, as people type
// dates; a date that is none is refused with the date's own text.
TEST_F(DBControlsTest, ASeparatorTypedInAMaskedDateMovesToTheNextSection) {
  auto* born = ShowMaskedBorn();
  struct Case {
    const char* typed;
    const char* stored;  // the date's text after the post, or the error
  };
  const Case cases[] = {
      {"5/6/2025", "5/6/2025"},
      {"12/5/1999", "12/5/1999"},
      {"1/12/2000", "1/12/2000"},
      {"05/06/2025", "5/6/2025"},  // a full section moves on by itself; the separator then does nothing
      {"5//6/2025", "5/6/2025"},   // the second one is right after the separator
      {"2/30/2024", "'2/30/2024' is not a valid date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A refused post leaves the edit in place, so it is cancelled before the next case types over
    // it.
    if (EditingState(table->State())) table->Cancel();
    born->SetFocus();
    born->LineEdit()->selectAll();
    testing::TypeText(c.typed);
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    std::string result;
    try {
      // The post converts the typed text. The invalid date surfaces here as the error, which is
      // compared in place of the stored text.
      table->Post();
      result = table->FieldByName("Born")->AsString();
    } catch (const std::exception& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.stored);
  }
}

TEST_F(DBControlsTest, DateTimeAndTimestampFieldsNameTheirKindInTheirConversionErrors) {
  // A separate table, not tied to the form, with a date, a time and a date-and-time field.
  dataset::TTable t;
  t.SetDatabaseName(dir.Path());
  t.SetTableName("TIMES.DAT");
  t.FieldDefs().Add("ID", TFieldType::ftInteger);
  t.FieldDefs().Add("Day", TFieldType::ftDate);
  t.FieldDefs().Add("At", TFieldType::ftTime);
  t.FieldDefs().Add("Stamp", TFieldType::ftDateTime);
  t.IndexDefs().Add("", "ID", ixPrimary);
  t.CreateTable();
  t.Open();
  // Append puts the table in insert state, so the fields accept assignments. Cancel later drops
  // the record.
  t.Append();
  const std::pair<const char*, const char*> cases[] = {
      {"Day", "'13/45/2001' is not a valid date"},
      {"At", "'13/45/2001' is not a valid time"},
      {"Stamp", "'13/45/2001' is not a valid date and time"},
  };
  // The same text fails in each field, and each error names the kind of value the field expected.
  for (const auto& [field, message] : cases) {
    std::string error;
    try {
      t.FieldByName(field)->SetAsString("13/45/2001");
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, message);
  }
  t.Cancel();
  t.Close();
}

TEST_F(DBControlsTest, ComboMemoImageAndFocusControl) {
  table->Open();
  form->Show();
  auto* combo = new TDBComboBox(*form);
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  combo->Items().Add("R1");
  combo->Items().Add("Picked");
  combo->SetDataSource(source);
  combo->SetDataField("Name");
  // The first record's Name "R1" matches item 0, so that item is selected when the field is bound.
  EXPECT_EQ(combo->ItemIndex(), 0);
  // Choosing an item starts an edit, and the post stores the picked text.
  combo->Choose(1);
  EXPECT_EQ(table->State(), TDataSetState::dsEdit);
  table->Post();
  EXPECT_EQ(Stored().front(), "1:Picked");
  // A list-only combo box shows its colour on its face (shaded by the style), as a read-only one shows
  // silver.
  auto faceGrey = [combo] {
    const QImage face = combo->Widget()->grab().toImage();
    return qGray(face.pixel(face.width() / 3, face.height() / 2));
  };
  combo->SetColor(clWindow);
  const int white = faceGrey();
  combo->SetColor(clSilver);
  EXPECT_LT(faceGrey(), white - 20);

  auto* memo = new TDBMemo(*form);
  memo->SetDataSource(source);
  memo->SetDataField("Notes");
  EXPECT_EQ(memo->Text(), "");
  memo->Lines().SetText("line one");  // as typed: the memo starts the edit
  EXPECT_EQ(table->State(), TDataSetState::dsEdit);
  table->Post();
  // After the refresh, the memo text is read back from the table. Record 2 has no notes, and going
  // back to record 1 shows them again.
  table->Refresh();
  EXPECT_EQ(table->FieldByName("Notes")->AsString(), "line one");
  table->Next();
  EXPECT_EQ(memo->Text(), "");
  table->Prior();
  EXPECT_EQ(memo->Text(), "line one");

  auto* image = new TDBImage(*form);
  image->SetDataSource(source);
  image->SetDataField("Notes");
  // The image is bound to the same Notes field, and it finds no picture in the text written
  // through the memo.
  EXPECT_TRUE(image->Picture().Empty());  // text is no picture
  TBitmap picture;
  picture.SetSize(8, 6);
  image->LoadPicture(picture);
  EXPECT_EQ(table->State(), TDataSetState::dsEdit);
  // The memo is unbound before the post, so only the image writes Notes.
  memo->SetDataSource(nullptr);
  table->Post();
  TBitmap back;
  {
    // The picture's bytes as they are, not the memo's text.
    TBlobStream stored(*dynamic_cast<TBlobField*>(table->FieldByName("Notes")), bmRead);
    // The stream is read whole into a byte string of the blob's size, and the bitmap is built from
    // those bytes.
    std::string bytes(static_cast<std::size_t>(stored.GetBlobSize()), '\0');
    stored.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    back.LoadFromBytes(bytes);
  }
  EXPECT_EQ(back.Width(), 8);

  TDBGrid* grid = Grid();
  auto* edit = Edit("ID");
  // Both the edit and the grid show ID, so either may take the focus. PumpIdle lets the focus
  // change take effect before the check.
  table->FieldByName("ID")->FocusControl();
  PumpIdle();
  EXPECT_TRUE(edit->Focused() || grid->Focused());
  // FocusControl on Born lands on the grid and selects the Born column.
  table->FieldByName("Born")->FocusControl();  // only the grid shows Born
  PumpIdle();
  EXPECT_EQ(grid->SelectedField(), table->FieldByName("Born"));
}

}  // namespace
}  // namespace kavrin::classlib
