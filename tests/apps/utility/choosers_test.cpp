// The visible-fields chooser on a real table shown in a data grid, driven as a user drives it (button
// presses, double-clicks, drags with the mouse, Enter and Esc), the progress window, and the check
// mark drawn on a canvas; all on Qt's offscreen platform with a scripted seam.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <functional>
#include <memory>
#include <string>

#include "apps/utility/check_mark.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/data/data_link.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/session.h"
#include "classlib/widgets/db_grids.h"
#include "dataset/kavrintb.h"
#include "tests/apps/utility/chooser_fixture.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::utility {
namespace {

using namespace classlib;

// Tests the visible-fields chooser against a five-field table opened from a temporary directory
// and shown in a data grid on a separate browse form. The grid and a counting link share one data
// source, so the tests can read the columns the user would see and count what reached the bound
// controls. Each chooser test runs its checks inside the modal loop through the scripted seam and
// then inspects the table after ShowModal returns. The progress tests show the modeless window
// directly, and the check-mark test draws onto a bitmap and reads back its pixels.
const Texts kAllFields{"ID", "Name", "City", "Phone", "Born"};

// Counts what the table tells the controls bound to it.
class CountingLink : public TDataLink {
 public:
  int layouts = 0;
  int changes = 0;

 protected:
  void LayoutChanged() override { ++layouts; }
  void DataSetChanged() override { ++changes; }
};

// The dialog comes from ChooserTest::SetUp; this fixture adds the table, the browse form and the
// grid, then points the dialog at the table.
class VisibleFieldsTest : public ChooserTest<TVisibleFieldsDlg> {
 protected:
  void SetUp() override {
    ChooserTest::SetUp();
    using engine::testing::Field;
    using engine::testing::Index;
    // Fields are numbered 1 to 5 in the order of kAllFields, so an untouched table lists them in
    // that order in both the field list and the grid.
    engine::testing::CreateTableAt(dir.PathOf("PEOPLE.DAT"),
                                   {Field(1, "ID", engine::ftInteger), Field(2, "Name", engine::ftString, 20),
                                    Field(3, "City", engine::ftString, 20), Field(4, "Phone", engine::ftString, 12),
                                    Field(5, "Born", engine::ftDate)},
                                   {Index("", {1}, true)});
    table = std::make_unique<dataset::TKAVRINTable>();
    table->SetDatabaseName(dir.Path());
    table->SetTableName("PEOPLE.DAT");
    table->Open();

    // The browse form owns the data source, so freeing the form in TearDown also frees the source.
    browse = TForm::Create<TForm>(&Application());
    browse->SetBounds(0, 0, 500, 300);
    source = new TDataSource(browse);
    source->SetDataSet(table.get());
    grid = new TDBGrid(*browse);
    grid->SetAlign(TAlign::alClient);
    grid->SetDataSource(source);
    // The link is attached after the grid so both watch the same source.
    link.SetDataSource(source);

    dialog->DataSet = table.get();
  }

  void TearDown() override {
    // Detached first, because Free(browse) destroys the source the link points at, while the link
    // itself is a fixture member that outlives TearDown.
    link.SetDataSource(nullptr);
    Free(browse);
    table->Close();
    table.reset();
    DBFinalization();
    // The base class frees the dialog last, after the table and the browse form are gone.
    ChooserTest::TearDown();
  }

  // Shows the dialog modally with the script as the user's part; the result it closed with.
  TModalResult Run(const std::function<void()>& script) {
    // The caption must match the dialog's own caption or the seam fails the test; the script runs
    // while the modal loop is active, so ShowModal returns only once the script has set a modal
    // result.
    seam.ExpectModal(VisibleFieldsDlgCaption, [&](TForm&) { script(); });
    return dialog->ShowModal();
  }

  // Shows only the fields the grid displays, which are the visible ones in field order.
  Texts GridColumns() const {
    Texts columns;
    for (int i = 0; i < grid->FieldCount(); ++i) columns.push_back(grid->Fields(i)->FieldName());
    return columns;
  }
  // Unlike GridColumns, this includes hidden fields, so it shows both moves and reorders.
  Texts FieldOrder() const {
    Texts names;
    for (int i = 0; i < table->FieldCount(); ++i) names.push_back(table->Fields(i)->FieldName());
    return names;
  }
  void Hide(const Texts& names) {
    for (const std::string& name : names) table->FieldByName(name)->SetVisible(false);
  }

  kavrin::testing::TempDir dir;
  std::unique_ptr<dataset::TKAVRINTable> table;
  TForm* browse = nullptr;
  TDataSource* source = nullptr;
  TDBGrid* grid = nullptr;
  CountingLink link;
};

TEST_F(VisibleFieldsTest, TheDialogIsBuiltAsTheUtilityUsesIt) {
  EXPECT_EQ(dialog->Caption(), "Visible Fields Selection");
  ExpectTheChooserControls(dialog->VisibleGroupBox, dialog->VisibleListBox, "Visible Fields",
                           {82, 83, 84, 85, 86, 87, 88, 89});
}

TEST_F(VisibleFieldsTest, ShowingSplitsTheFieldsByVisibilityInFieldOrderAndCancelKeepsThem) {
  // The field order becomes Phone, ID, Name, City, Born, so the lists are expected to follow field
  // index, not creation order.
  table->FieldByName("Phone")->SetIndex(0);
  Hide({"Born", "City"});
  const Texts order = FieldOrder();
  const Texts columns = GridColumns();
  ASSERT_EQ(columns, (Texts{"Phone", "ID", "Name"}));
  // The second round checks that showing the dialog again rebuilds both lists from the table and
  // does not keep what the cancelled first run moved.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first show" : "shown again");
    EXPECT_EQ(Run([&] {
                EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"City", "Born"}));
                EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"Phone", "ID", "Name"}));
                EXPECT_EQ(dialog->AvailableListBox->ItemIndex(), 0);
                EXPECT_EQ(dialog->VisibleListBox->ItemIndex(), 0);
                EXPECT_EQ(SelectionOf(dialog->AvailableListBox), Indexes{});
                EXPECT_EQ(dialog->ActiveControl(), dialog->AvailableListBox);
                EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, true, true}));
                // Changes made and then cancelled.
                Press(dialog->IncAllBtn);
                Press(dialog->CancelBtn);
              }),
              mrCancel);
    EXPECT_EQ(FieldOrder(), order);
    EXPECT_EQ(GridColumns(), columns);
  }
}

TEST_F(VisibleFieldsTest, EveryFieldOnOneSideDisablesTheButtonsThatWouldTakeFromTheOther) {
  // Visible becomes ID, City, Born and available becomes Name, Phone; ">>" appends the moved
  // fields after the ones already there, in field order.
  Hide({"Name", "Phone"});
  Run([&] {
    Press(dialog->IncAllBtn);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), Texts{});
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"ID", "City", "Born", "Name", "Phone"}));
    EXPECT_EQ(Buttons(), (TMoveButtonStates{false, false, true, true}));
    Press(dialog->ExAllBtn);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"ID", "City", "Born", "Name", "Phone"}));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), Texts{});
    EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, false, false}));
    EXPECT_EQ(dialog->ActiveControl(), dialog->VisibleListBox);
    Press(dialog->CancelBtn);
  });
}

TEST_F(VisibleFieldsTest, IncludeAndExcludeMoveTheSelectionAndSelectTheItemNowAtItsPlace) {
  // Everything starts on the left, so only the two buttons that take from the left list are
  // enabled.
  Hide(kAllFields);
  EXPECT_EQ(Run([&] {
              EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, false, false}));
              // Name and Phone are selected; after they move, City slides into index 1, and that
              // item is the one expected to be selected.
              Select(dialog->AvailableListBox, {1, 3});
              Press(dialog->IncludeBtn);
              EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"ID", "City", "Born"}));
              EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"Name", "Phone"}));
              EXPECT_EQ(SelectionOf(dialog->AvailableListBox), Indexes{1});
              EXPECT_EQ(SelectionOf(dialog->VisibleListBox), Indexes{});
              EXPECT_EQ(dialog->ActiveControl(), dialog->AvailableListBox);
              EXPECT_EQ(Buttons(), (TMoveButtonStates{true, true, true, true}));

              Select(dialog->VisibleListBox, {0});
              // Name goes back to the end of the left list, and Phone, now at index 0, becomes the
              // selection on the right.
              Press(dialog->ExcludeBtn);
              EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"ID", "City", "Born", "Name"}));
              EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"Phone"}));
              EXPECT_EQ(SelectionOf(dialog->VisibleListBox), Indexes{0});
              EXPECT_EQ(dialog->ActiveControl(), dialog->VisibleListBox);
              Press(dialog->OKBtn);
            }),
            mrOk);
  EXPECT_EQ(GridColumns(), (Texts{"Phone"}));
}

TEST_F(VisibleFieldsTest, DoubleClicksMoveTheClickedFieldAcross) {
  // The right list holds ID, Name, Phone, Born, so index 1 is Name, and it is appended to the left
  // list after City.
  Hide({"City"});
  Run([&] {
    DoubleClick(dialog->VisibleListBox, 1);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"City", "Name"}));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"ID", "Phone", "Born"}));
    DoubleClick(dialog->AvailableListBox, 0);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"Name"}));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"ID", "Phone", "Born", "City"}));
    Press(dialog->OKBtn);
  });
  EXPECT_EQ(GridColumns(), (Texts{"ID", "Phone", "Born", "City"}));
}

TEST_F(VisibleFieldsTest, DraggingTwoSelectedFieldsOntoTheFirstPutsThemOnTopInTheirOrder) {
  Run([&] {
    // City and Born are selected; the drag starts on Born but moves the whole selection, and it
    // lands before ID in its original relative order.
    Select(dialog->VisibleListBox, {2, 4});
    Drag(dialog->VisibleListBox, 4, dialog->VisibleListBox, CentreOf(dialog->VisibleListBox, 0));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"City", "Born", "ID", "Name", "Phone"}));
    EXPECT_EQ(SelectionOf(dialog->VisibleListBox), Indexes{0});
    Press(dialog->OKBtn);
  });
  EXPECT_EQ(GridColumns(), (Texts{"City", "Born", "ID", "Name", "Phone"}));
  // OK both hides fields and reorders the table's fields to match the right list.
  EXPECT_EQ(FieldOrder(), (Texts{"City", "Born", "ID", "Name", "Phone"}));
}

TEST_F(VisibleFieldsTest, DroppingBelowTheLastItemAppendsAndOntoAnItemInsertsThere) {
  // The left list holds Name, Phone and the right list holds ID, City, Born.
  Hide({"Name", "Phone"});
  Run([&] {
    // From the left list, below the last visible field.
    Select(dialog->AvailableListBox, {1});
    Drag(dialog->AvailableListBox, 1, dialog->VisibleListBox, BelowTheItems(dialog->VisibleListBox));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"ID", "City", "Born", "Phone"}));
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"Name"}));
    // Within the right list, below its own last item.
    Select(dialog->VisibleListBox, {0});
    // ID is dropped below the right list's own last item, so it is moved to the end rather than
    // duplicated.
    Drag(dialog->VisibleListBox, 0, dialog->VisibleListBox, BelowTheItems(dialog->VisibleListBox));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"City", "Born", "Phone", "ID"}));
    // From the right list onto the one available field.
    Select(dialog->VisibleListBox, {1});
    // Born, at index 1, is dropped onto Name and is inserted before it.
    Drag(dialog->VisibleListBox, 1, dialog->AvailableListBox, CentreOf(dialog->AvailableListBox, 0));
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), (Texts{"Born", "Name"}));
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"City", "Phone", "ID"}));
    Press(dialog->OKBtn);
  });
  EXPECT_EQ(GridColumns(), (Texts{"City", "Phone", "ID"}));
}

TEST_F(VisibleFieldsTest, ADragFromElsewhereIsRefused) {
  Run([&] {
    // The same flag is reused across calls, so each later call must set it to true itself and not
    // merely leave it unchanged.
    bool accept = true;
    dialog->AvailableListBox->DragOver(dialog->OKBtn, 5, 5, TDragState::dsDragMove, accept);
    EXPECT_FALSE(accept);
    dialog->VisibleListBox->DragOver(dialog->AvailableListBox, 5, 5, TDragState::dsDragMove, accept);
    EXPECT_TRUE(accept);
    dialog->AvailableListBox->DragOver(dialog->VisibleListBox, 5, 5, TDragState::dsDragMove, accept);
    EXPECT_TRUE(accept);
    Select(dialog->VisibleListBox, {0});
    // The right list has a selection, yet a drop whose source is a button moves nothing.
    dialog->AvailableListBox->DragDrop(dialog->OKBtn, 5, 5);
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), kAllFields);
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), Texts{});
    Press(dialog->CancelBtn);
  });
}

TEST_F(VisibleFieldsTest, EnterAppliesOnlyTheChosenFieldsInTheirOrderWithTheControlsHeldMeanwhile) {
  Run([&] {
    Press(dialog->ExAllBtn);
    // After "<<" the left list is back in field order, ID, Name, City, Phone, Born, so index 3 is
    // Phone and index 0 is ID.
    Select(dialog->AvailableListBox, {3});  // Phone
    Press(dialog->IncludeBtn);
    Select(dialog->AvailableListBox, {0});  // ID
    Press(dialog->IncludeBtn);
    ASSERT_EQ(ItemsOf(dialog->VisibleListBox), (Texts{"Phone", "ID"}));
    // Counting starts here, so the moves made inside the dialog are not counted.
    link.layouts = link.changes = 0;
    dialog->VisibleListBox->SetFocus();
    ASSERT_TRUE(testing::PumpUntil([&] { return dialog->VisibleListBox->Focused(); }));
    // Enter reaches OK because OK is the default button, even though focus is on a list.
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrOk);
  });
  EXPECT_EQ(GridColumns(), (Texts{"Phone", "ID"}));
  // The chosen fields come first in their chosen order, and the hidden ones keep their old
  // relative order after them.
  EXPECT_EQ(FieldOrder(), (Texts{"Phone", "ID", "Name", "City", "Born"}));
  for (const char* hidden : {"Name", "City", "Born"}) EXPECT_FALSE(table->FieldByName(hidden)->Visible()) << hidden;
  // Seven field changes reached the controls as one change once they were enabled again.
  EXPECT_EQ(link.layouts, 0);
  EXPECT_EQ(link.changes, 1);
  // The dialog re-enables the table's controls before it returns.
  EXPECT_FALSE(table->ControlsDisabled());
}

TEST_F(VisibleFieldsTest, EscCancelsWhateverWasMoved) {
  const Texts order = FieldOrder();
  EXPECT_EQ(Run([&] {
              Select(dialog->VisibleListBox, {0, 1});
              Press(dialog->ExcludeBtn);
              dialog->AvailableListBox->SetFocus();
              ASSERT_TRUE(testing::PumpUntil([&] { return dialog->AvailableListBox->Focused(); }));
              // Two fields were excluded before Esc, and none of that reaches the table.
              testing::PressKey(nullptr, Qt::Key_Escape);
              EXPECT_EQ(dialog->ModalResult(), mrCancel);
            }),
            mrCancel);
  EXPECT_EQ(FieldOrder(), order);
  EXPECT_EQ(GridColumns(), kAllFields);
  EXPECT_FALSE(table->ControlsDisabled());
}

TEST_F(VisibleFieldsTest, WithoutATableTheListsStayEmptyAndOkChangesNothing) {
  // Cleared after SetUp, so the table is still open and the grid still shows every field.
  dialog->DataSet = nullptr;
  Run([&] {
    EXPECT_EQ(ItemsOf(dialog->AvailableListBox), Texts{});
    EXPECT_EQ(ItemsOf(dialog->VisibleListBox), Texts{});
    // With both lists empty, none of the four move buttons is enabled.
    EXPECT_EQ(Buttons(), (TMoveButtonStates{false, false, false, false}));
    Press(dialog->OKBtn);
  });
  EXPECT_EQ(GridColumns(), kAllFields);
}

class ProgressTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Created but not shown; each test decides when to show it.
    progress = TForm::Create<TProgressDlg>(&Application());
  }
  void TearDown() override {
    Free(progress);
    WidgetTest::TearDown();
  }
  // Modeless: any modal interaction fails the test.
  testing::GTestScriptedUi seam;
  TProgressDlg* progress = nullptr;
};

TEST_F(ProgressTest, TheWindowStaysOnTopWithASingleBorderAndNoIcons) {
  EXPECT_EQ(progress->BorderStyle(), TFormBorderStyle::bsSingle);
  // An empty border-icon set means the title bar has no system menu and no minimize or maximize
  // buttons.
  EXPECT_TRUE(progress->BorderIcons().Empty());
  EXPECT_EQ(progress->FormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_EQ(progress->Position(), TPosition::poScreenCenter);
  EXPECT_EQ(progress->ProgressGauge->Min(), 0);
  EXPECT_EQ(progress->ProgressGauge->Max(), 100);
  // In the designed layout the two labels share one position; Show moves the record label.
  EXPECT_EQ(progress->ProgressLabel->Left(), progress->RecordLabel->Left());
  EXPECT_EQ(progress->ProgressLabel->Top(), progress->RecordLabel->Top());
}

TEST_F(ProgressTest, OnShowTheRecordLabelFollowsTheProgressTextAndTheGaugeStartsAtZero) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Two captions of different lengths show that the record label's offset follows the measured
  // width of the progress caption, not a fixed place.
  for (const char* text : {"Restructuring:", "Importing records from the text file:"}) {
    SCOPED_TRACE(text);
    progress->SetCaption("Progress");
    progress->ProgressLabel->SetCaption(text);
    // A leftover position from an earlier use, which Show is expected to reset to 0.
    progress->ProgressGauge->SetPosition(57);
    progress->Show();
    EXPECT_TRUE(progress->Showing());
    EXPECT_FALSE(progress->Modal());
    // The record label starts 6 pixels past the right edge of the progress caption.
    EXPECT_EQ(progress->RecordLabel->Left(), progress->ProgressLabel->Left() + progress->ProgressLabel->Width() + 6);
    EXPECT_GT(progress->ProgressLabel->Width(), 0);
    EXPECT_EQ(progress->ProgressGauge->Position(), 0);
    const QRect frame = progress->FrameWidget()->geometry();
    // A tolerance of 1 pixel allows for rounding when the centres of the frame and the screen are
    // halved.
    EXPECT_NEAR(frame.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(frame.center().y(), screen.center().y(), 1);
    // The users' updates in between.
    progress->RecordLabel->SetCaption("Record 12 of 40");
    progress->ProgressGauge->SetPosition(30);
    EXPECT_EQ(progress->ProgressGauge->Position(), 30);
    // Hidden again so that the next pass checks a fresh Show.
    progress->Hide();
  }
}

TEST(CheckMarkDrawingTest, TheTickIsOnePixelWideInTheFontColour) {
  TBitmap bitmap;
  bitmap.SetSize(16, 16);
  TCanvas& canvas = bitmap.BeginDraw();
  // The bitmap is filled white first, so any pixel the tick does not touch reads white.
  canvas.Brush.Color = clWhite;
  canvas.FillRect(Rect(0, 0, 16, 16));
  canvas.Font.SetColor(clRed);
  // A blue pen of width 3 is set up so the test can tell that DrawCheckMark replaces both the
  // colour and the width with its own.
  canvas.Pen.Color = clBlue;
  canvas.Pen.Width = 3;
  DrawCheckMark(canvas, Rect(0, 0, 16, 16));
  EXPECT_EQ(canvas.Pen.Color, clRed);
  EXPECT_EQ(canvas.Pen.Width, 1);
  // Three rows of the short stroke down from x0 = 6 and the long one up to x = 13.
  for (const TPoint p : {TPoint{6, 9}, TPoint{6, 8}, TPoint{6, 7}, TPoint{7, 10}, TPoint{8, 11}, TPoint{8, 9},
                         TPoint{10, 9}, TPoint{13, 6}, TPoint{13, 4}}) {
    EXPECT_EQ(canvas.Pixel(p.X, p.Y), clRed) << p.X << "," << p.Y;
  }
  // Points just beside the strokes and the two far corners must still be the white fill.
  for (const TPoint p : {TPoint{6, 10}, TPoint{5, 8}, TPoint{6, 6}, TPoint{14, 5}, TPoint{0, 0}, TPoint{15, 15}}) {
    EXPECT_EQ(canvas.Pixel(p.X, p.Y), clWhite) << p.X << "," << p.Y;
  }
  // Every pixel is read before EndDraw closes the canvas.
  bitmap.EndDraw();
}

}  // namespace
}  // namespace kavrin::utility
