// The standard and extended controls, menus, clipboard, timers, file lists and canvas, on real Qt
// widgets offscreen.
#include "classlib/widgets/std_controls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/widgets/clipboard.h"
#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/file_lists.h"
#include "classlib/widgets/menus.h"
#include "tests/classlib/widgets/widget_test_support.h"
#include "tests/helpers/temp_dir.h"

namespace kavrin::classlib {
namespace {

using testing::PressKey;
using testing::PumpIdle;
using testing::PumpUntil;
using testing::SendMouse;
using testing::TypeText;

// Each test gets a fresh 600 by 400 form, shown on screen, as the parent of its controls, so
// focus, key events and grabs work on live widgets. TearDown frees the form, which takes its child
// controls with it; the tests free only the controls they replace inside a loop.
class ControlsTest : public testing::WidgetTest {
 protected:
  // The base setup runs first, because the form is created as a child of Application().
  void SetUp() override {
    WidgetTest::SetUp();
    form = TForm::Create<TForm>(&Application());
    form->SetBounds(0, 0, 600, 400);
    // Qt gives focus only to visible widgets, so the form must be shown before any Focus call.
    form->Show();
  }
  void TearDown() override {
    // ClearEvents runs before the form is freed, and the base teardown runs last of all.
    ClearEvents();
    Free(form);
    WidgetTest::TearDown();
  }
  // Focus asks for the focus, then pumps events until Qt agrees. Either check may pass: Qt's focus
  // widget is the control's own focus widget, or the control reports Focused(). An ASSERT inside
  // this void helper returns only from the helper, not from the calling test.
  void Focus(TWinControl* c) {
    c->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == c->FocusWidget() || c->Focused(); }));
  }
  TForm* form = nullptr;
};

// Table driven: each case sets up a fresh edit, focuses it, types its string as real key events
// and compares Text(). In "digits only", 'a' and 'b' are set to 0 and dropped, and '\b' erases the
// '3', so "1a2b3\b4" leaves "124".
TEST_F(ControlsTest, KeyFiltersMaxLengthPasswordReadOnlyAndCase) {
  struct Case {
    const char* name;
    std::function<void(TEdit&)> setUp;
    std::string typed;
    std::string expected;
  };
  // Max length 15 keeps the first fifteen of twenty letters, "a" to "o". A read-only edit takes no
  // typing at all. The password case expects the typed text unchanged, because the mask only
  // changes how the text is shown.
  const std::vector<Case> cases{
      {"digits only",
       [](TEdit& e) {
         // Setting the key to 0 vetoes the character. Backspace and Enter still pass, so the typed
         // '\b' can still delete.
         e.OnKeyPress = [](TComponent*, char& key) {
           if (!((key >= '0' && key <= '9') || key == '\b' || key == '\r')) key = 0;
         };
       },
       "1a2b3\b4", "124"},
      {"max length 15", [](TEdit& e) { e.SetMaxLength(15); }, "abcdefghijklmnopqrst", "abcdefghijklmno"},
      {"read-only", [](TEdit& e) { e.SetReadOnly(true); }, "abc", ""},
      {"upper case", [](TEdit& e) { e.SetCharCase(TEditCharCase::ecUpperCase); }, "Keys9", "KEYS9"},
      {"password", [](TEdit& e) { e.SetPasswordChar('*'); }, "wren", "wren"},
  };
  // Each edit is freed at the end of its case, so the next case's edit is the only one typed into.
  for (const auto& c : cases) {
    auto* edit = new TEdit(*form);
    c.setUp(*edit);
    Focus(edit);
    TypeText(c.typed);
    EXPECT_EQ(edit->Text(), c.expected) << c.name;
    Free(edit);
  }
  // This edit checks the display side: PasswordChar is expected to switch the line edit to Qt's
  // password echo mode.
  auto* password = new TEdit(*form);
  password->SetPasswordChar('*');
  EXPECT_EQ(password->LineEdit()->echoMode(), QLineEdit::Password);
}

// Upper case goes by character through the Windows-1252 table the keys use: accented letters too, and
// letters with no capital there (sharp s) stay.
TEST_F(ControlsTest, UpperCaseEditsUpperCaseAccentedLetters) {
  auto* edit = new TEdit(*form);
  edit->SetCharCase(TEditCharCase::ecUpperCase);
  // SetText also goes through the char case, not just typing, so "öffnen" comes back as "ÖFFNEN".
  edit->SetText("öffnen straße ÿ é");
  EXPECT_EQ(edit->Text(), "ÖFFNEN STRAßE Ÿ É");
  Focus(edit);
  // With all text selected, the first key press replaces the whole text, so the result is only the
  // five typed letters.
  edit->LineEdit()->selectAll();
  // Each press sends the upper-case code as the key and the lower-case letter as the text, the way
  // a real keyboard reports a letter.
  for (const QChar c : QString::fromUtf8("äöüßx")) PressKey(nullptr, c.toUpper().unicode(), QString(c));
  EXPECT_EQ(edit->Text(), "ÄÖÜßX");
  Free(edit);
}

// The read-only edit sits between the other two but has TabStop false, so a single Tab must move
// the focus from the first edit straight to the last.
TEST_F(ControlsTest, TabSkipsControlsWithoutTabStopAndEditsTakeTheirColour) {
  auto* first = new TEdit(*form);
  auto* readOnly = new TEdit(*form);
  readOnly->SetTop(30);
  readOnly->SetReadOnly(true);
  readOnly->SetColor(clSilver);
  readOnly->SetTabStop(false);
  auto* last = new TEdit(*form);
  last->SetTop(60);
  // The colour is expected in the Base palette role, which Qt uses to paint a line edit's text
  // area.
  EXPECT_EQ(readOnly->LineEdit()->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
  Focus(first);
  PressKey(nullptr, Qt::Key_Tab, "\t");
  EXPECT_TRUE(PumpUntil([&] { return last->Focused(); }));
  EXPECT_FALSE(readOnly->Focused());
}

// The '&' marks an accelerator and is left out of the shown text, while "&&" stands for a literal
// '&'. StripAccelerator is expected to turn "R&&D &Notes" into "R&D Notes".
TEST_F(ControlsTest, LabelsAndImages) {
  auto* label = new TLabel(*form);
  label->SetCaption("&Lock Retry Count");
  EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text().toStdString(), "Lock Retry Count");
  const int width = label->Width();
  label->SetCaption("&Lock Retry Count && more");
  EXPECT_GT(label->Width(), width);  // auto-sized to its text
  EXPECT_EQ(StripAccelerator("R&&D &Notes"), "R&D Notes");

  auto* image = new TImage(*form);
  // The image is 40 by 30 and the picture 10 by 10. Centred, the picture covers x 15 to 24 and y
  // 10 to 19, so pixel (20, 15) is red and corner (2, 2) is not.
  image->SetBounds(100, 100, 40, 30);
  TBitmap picture;
  picture.SetSize(10, 10);
  TCanvas& paint = picture.BeginDraw();
  paint.Brush.Color = clRed;
  paint.FillRect(Rect(0, 0, 10, 10));
  picture.EndDraw();
  image->SetPicture(picture);
  image->SetCenter(true);
  QImage shot = image->Widget()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 15), QColor(Qt::red));  // centred: the middle is the picture
  EXPECT_NE(shot.pixelColor(2, 2), QColor(Qt::red));
  // Stretch scales the picture over the whole 40 by 30, so the corner turns red too.
  image->SetStretch(true);
  shot = image->Widget()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::red));  // stretched over the whole control
  // A picture of two colour halves stretched: by the nearest pixel the seam stays sharp, smoothly scaled
  // it shows a blend.
  TBitmap halves;
  // A 2 by 1 picture, left pixel red and right pixel blue. Stretch is still on, so it is scaled
  // across the full 40 pixel width.
  halves.SetSize(2, 1);
  TCanvas& two = halves.BeginDraw();
  two.Brush.Color = clRed;
  two.FillRect(Rect(0, 0, 1, 1));
  two.Brush.Color = clBlue;
  two.FillRect(Rect(1, 0, 2, 1));
  halves.EndDraw();
  image->SetPicture(halves);
  // seamColours counts the distinct colours along row 15 of a grab. Nearest-pixel scaling gives
  // exactly red and blue; smooth scaling adds blended colours at the seam.
  auto seamColours = [&] {
    const QImage wide = image->Widget()->grab().toImage();
    std::set<QRgb> colours;
    for (int x = 0; x < wide.width(); ++x) colours.insert(wide.pixel(x, 15));
    return colours.size();
  };
  EXPECT_FALSE(image->Smooth());
  EXPECT_EQ(seamColours(), 2u);
  image->SetSmooth(true);
  EXPECT_GT(seamColours(), 2u);
  image->SetPicture(picture);
  // AutoSize resizes the control to the 10 by 10 picture and keeps its 100, 100 position, even
  // with Stretch still set.
  image->SetAutoSize(true);
  EXPECT_EQ(image->BoundsRect(), Bounds(100, 100, 10, 10));
  image->Clear();
  EXPECT_TRUE(image->Picture().Empty());
}

// SetText fires OnChange once but leaves Modified false. SetSelText is treated like an edit by the
// user and sets Modified.
TEST_F(ControlsTest, EditChangeAndSelection) {
  auto* edit = new TEdit(*form);
  int changes = 0;
  edit->OnChange = [&](TComponent*) { ++changes; };
  edit->SetText("Hello");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(edit->Modified);
  // Start 1 and length 3 on "Hello" select "ell"; replacing it with "ipp" gives "Hippo".
  edit->SetSelStart(1);
  edit->SetSelLength(3);
  EXPECT_EQ(edit->SelText(), "ell");
  edit->SetSelText("ipp");
  EXPECT_EQ(edit->Text(), "Hippo");
  EXPECT_TRUE(edit->Modified);
}

TEST_F(ControlsTest, MemoWrapTabsLinesAndCaretInsert) {
  auto* memo = new TMemo(*form);
  memo->Lines().Add("first");
  memo->Lines().Add("second");
  EXPECT_EQ(memo->Lines().Count(), 2);
  // Text joins the lines with CRLF and no trailing break, while Lines().Text() ends every line,
  // the last one included, with CRLF.
  EXPECT_EQ(memo->Text(), "first\r\nsecond");
  EXPECT_EQ(memo->Lines().Text(), "first\r\nsecond\r\n");
  // The two CRLFs in a row split into three lines, the middle one empty.
  memo->SetText("A\r\n\r\nB");
  EXPECT_EQ(memo->Lines().Count(), 3);
  EXPECT_EQ(memo->Lines().Strings(1), "");
  // SelStart counts characters from the start of the text, so "xy" goes right after the "A".
  memo->SetSelStart(1);
  memo->SetSelText("xy");
  EXPECT_EQ(memo->Text(), "Axy\r\n\r\nB");

  // Word wrap and scroll bars map onto Qt's wrap mode and scroll-bar policy. ssBoth asks for a
  // horizontal bar that is always shown.
  memo->SetWordWrap(false);
  EXPECT_EQ(memo->TextEdit()->lineWrapMode(), QTextEdit::NoWrap);
  memo->SetScrollBars(TScrollStyle::ssBoth);
  EXPECT_EQ(memo->TextEdit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  memo->SetWordWrap(true);
  EXPECT_EQ(memo->TextEdit()->lineWrapMode(), QTextEdit::WidgetWidth);

  // Tab: text when the memo wants tabs, the next control otherwise.
  memo->SetText("");
  // With WantTabs set, a Tab key press is inserted as text. Turning it off is expected to make the
  // QTextEdit pass focus on Tab instead.
  memo->SetWantTabs(true);
  Focus(memo);
  PressKey(nullptr, Qt::Key_Tab, "\t");
  EXPECT_EQ(memo->Text(), "\t");
  memo->SetWantTabs(false);
  EXPECT_TRUE(memo->TextEdit()->tabChangesFocus());
}

// SendClipboardCommand acts on whichever control has the focus, so each Focus call chooses the
// target. Copy and then Cut work on the same selection. Cut on the read-only edit must leave its
// text in place.
TEST_F(ControlsTest, ClipboardCommandsGoToTheFocusedControl) {
  auto* source = new TEdit(*form);
  auto* target = new TEdit(*form);
  target->SetTop(30);
  auto* readOnly = new TEdit(*form);
  readOnly->SetTop(60);
  readOnly->SetReadOnly(true);
  source->SetText("Customer");
  Focus(source);
  source->SelectAll();
  SendClipboardCommand(TClipboardCommand::Copy);
  EXPECT_EQ(Clipboard().AsText(), "Customer");
  SendClipboardCommand(TClipboardCommand::Cut);
  EXPECT_EQ(source->Text(), "");
  Focus(target);
  SendClipboardCommand(TClipboardCommand::Paste);
  EXPECT_EQ(target->Text(), "Customer");
  readOnly->SetText("fixed");
  Focus(readOnly);
  readOnly->SelectAll();
  SendClipboardCommand(TClipboardCommand::Cut);
  EXPECT_EQ(readOnly->Text(), "fixed");
  // Setting clipboard text is expected to make the CF_TEXT format available.
  Clipboard().SetAsText("x");
  EXPECT_TRUE(Clipboard().HasFormat(CF_TEXT));
}

TEST_F(ControlsTest, ListBoxObjectsSortingSelectionAndOwnerDraw) {
  auto* list = new TListBox(*form);
  list->SetBounds(10, 10, 200, 150);
  // A plain integer is stored as each item's object through reinterpret_cast. The object moves
  // with its string when the list sorts.
  list->Items().AddObject("Name", reinterpret_cast<TItemObject>(std::intptr_t{2}));
  list->Items().AddObject("Area", reinterpret_cast<TItemObject>(std::intptr_t{5}));
  list->SetSorted(true);
  // Once sorted, new items go straight to their sorted place, ignoring case. Name(2) and Area(5)
  // become Area, city, Name, so Objects(2) is Name's 2.
  list->Items().AddObject("city", reinterpret_cast<TItemObject>(std::intptr_t{7}));
  ASSERT_EQ(list->Items().Count(), 3);
  EXPECT_EQ(list->Items().Strings(0), "Area");
  EXPECT_EQ(list->Items().Strings(1), "city");  // sorted ignoring case
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(list->Items().Objects(2)), 2);
  EXPECT_EQ(list->List()->item(1)->text().toStdString(), "city");

  list->SetMultiSelect(true);
  list->SetSelected(0, true);
  list->SetSelected(2, true);
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_TRUE(list->Selected(2));
  EXPECT_FALSE(list->Selected(1));
  // An index past the last item throws std::out_of_range rather than reading a missing row.
  EXPECT_THROW(list->Selected(3), std::out_of_range);
  // Below the last item, ItemAtPos returns -1 when the point must hit an existing item, and Count
  // (3 here) when it need not.
  EXPECT_EQ(list->ItemAtPos(TPoint{5, 1000}, true), -1);
  EXPECT_EQ(list->ItemAtPos(TPoint{5, 1000}, false), 3);
  // A point one pixel inside item 1's rectangle maps back to item 1, so ItemRect and ItemAtPos
  // agree.
  const TRect second = list->ItemRect(1);
  EXPECT_EQ(list->ItemAtPos(TPoint{5, second.Top + 1}, true), 1);

  std::vector<int> drawn;
  // In fixed owner-draw mode, grabbing the viewport forces a paint. OnDrawItem is then called once
  // per item in index order, and each rectangle takes the 15 pixel ItemHeight.
  list->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  list->SetItemHeight(15);
  list->OnDrawItem = [&](TComponent*, int index, const TRect& rect, TOwnerDrawState) {
    drawn.push_back(index);
    list->Canvas().FillRect(rect);
    list->Canvas().TextOut(rect.Left + 2, rect.Top, list->Items().Strings(index));
  };
  list->List()->viewport()->grab();
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list->ItemRect(1).Height(), 15);
}

TEST_F(ControlsTest, DragAndDropBetweenListBoxes) {
  auto* left = new TListBox(*form);
  left->SetBounds(10, 10, 150, 200);
  auto* right = new TListBox(*form);
  right->SetBounds(300, 10, 150, 200);
  left->Items().Add("Name");
  left->Items().Add("City");
  // dmAutomatic lets the left list start a drag from a plain mouse press and move.
  left->SetDragMode(TDragMode::dmAutomatic);
  std::vector<std::string> log;
  // Only a drag whose source is the left list is accepted.
  right->OnDragOver = [&](TComponent*, TControl* source, int, int, TDragState, bool& accept) {
    accept = source == left;
  };
  // The drop is logged with its source and the item under the drop point. The right list is empty,
  // so the index is -1.
  right->OnDragDrop = [&](TComponent*, TControl* source, int x, int y) {
    log.push_back(std::string(source == left ? "from left" : "from elsewhere") + " at " +
                  std::to_string(right->ItemAtPos(TPoint{x, y}, true)));
  };
  TControl* ended = nullptr;
  left->OnEndDrag = [&](TComponent*, TControl* target, int, int) { ended = target; };
  // Pumping first lets the lists lay out before item rectangles and global positions are read.
  PumpIdle();
  QWidget* from = left->List()->viewport();
  const QPoint start = left->List()->visualItemRect(left->List()->item(0)).center();
  SendMouse(from, QEvent::MouseButtonPress, start);
  // Moves go to the pressed widget; the target is found under the global position.
  const QPoint over = from->mapFromGlobal(right->List()->viewport()->mapToGlobal(QPoint(20, 100)));
  // The first move, 10 pixels from the press, comes before the move over the target, and
  // Dragging() is checked only after both.
  SendMouse(from, QEvent::MouseMove, start + QPoint(10, 0), Qt::NoButton);
  SendMouse(from, QEvent::MouseMove, over, Qt::NoButton);
  EXPECT_TRUE(left->Dragging());
  // The release passes NoButton as the buttons still held, as a real button-up does.
  SendMouse(from, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"from left at -1"}));
  EXPECT_EQ(ended, right);
  EXPECT_FALSE(left->Dragging());
}

// A check box that may be made read-only, as a derived control does it.
class LockedCheckBox : public TCheckBox {
 public:
  using TCheckBox::TCheckBox;
  // While ReadOnly is true, Toggle does nothing, so a click cannot change the check state. The
  // program can still change it through SetChecked.
  bool ReadOnly = false;
  void Toggle() override {
    if (!ReadOnly) TCheckBox::Toggle();
  }
};

// The second click, made while read-only, must leave both the control and Qt's own check box
// Checked, so the two never disagree.
TEST_F(ControlsTest, CheckBoxesRadioGroupsAndDropDowns) {
  auto* check = new LockedCheckBox(*form);
  int clicks = 0;
  check->OnClick = [&](TComponent*) { ++clicks; };
  static_cast<QCheckBox*>(check->Widget())->click();
  EXPECT_TRUE(check->Checked());
  check->ReadOnly = true;
  static_cast<QCheckBox*>(check->Widget())->click();
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(static_cast<QCheckBox*>(check->Widget())->checkState(), Qt::Checked);
  check->SetChecked(false);  // the program may still change it
  // Two OnClick calls in total are expected across the two clicks and the SetChecked call.
  EXPECT_EQ(clicks, 2);

  auto* group = new TRadioGroup(*form);
  group->SetCaption("Select Mail Transport");
  group->Items().Add("MAPI");
  group->Items().Add("SMTP");
  std::vector<int> picked;
  group->OnClick = [&](TComponent*) { picked.push_back(group->ItemIndex()); };
  // SetItemIndex from the program checks the matching radio button and fires OnClick, so picked
  // starts with 1. The user's click on button 0 then adds 0.
  group->SetItemIndex(1);
  // The group builds one QRadioButton per item, so two items give exactly two buttons.
  auto buttons = group->Widget()->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_TRUE(buttons[1]->isChecked());
  buttons[0]->click();
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(picked, (std::vector<int>{1, 0}));

  auto* combo = new TComboBox(*form);
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  for (const char* s : {"Installation", "Help Files", "Performance"}) combo->Items().Add(s);
  int changes = 0;
  combo->OnChange = [&](TComponent*) { ++changes; };
  // Choosing an item from the program sets the text without firing OnChange. SetText with an
  // item's text selects that item, index 1.
  combo->SetItemIndex(2);
  EXPECT_EQ(combo->Text(), "Performance");
  EXPECT_EQ(changes, 0);  // the program's choice fires nothing
  combo->SetText("Help Files");
  EXPECT_EQ(combo->ItemIndex(), 1);
  // Emitting activated() acts as a user's choice and fires OnChange once.
  emit combo->Combo()->activated(0);
  EXPECT_EQ(changes, 1);
  // Deleting an item also removes it from the Qt combo box.
  combo->Items().Delete(0);
  EXPECT_EQ(combo->Combo()->count(), 2);
}

TEST_F(ControlsTest, PageControlChangingCanRefuse) {
  // Sheets owned by the page control become pages in the order they are made, and the first one
  // starts active. ParentForm walks from the edit on a sheet up to the form.
  auto* pages = new TPageControl(*form);
  auto* data = new TTabSheet(*pages);
  data->SetCaption("Browse &Data");
  auto* structure = new TTabSheet(*pages);
  structure->SetCaption("&Structure");
  auto* edit = new TEdit(*structure);
  EXPECT_EQ(edit->ParentForm(), form);
  bool allow = false;
  int changes = 0;
  // OnChanging runs before the switch and can refuse it. A refused user change also puts the tab
  // bar back on index 0.
  pages->OnChanging = [&](TComponent*, bool& allowChange) {
    EXPECT_EQ(pages->ActivePage(), data);  // still the old page while asked
    allowChange = allow;
  };
  pages->OnChange = [&](TComponent*) { ++changes; };
  EXPECT_EQ(pages->ActivePage(), data);
  pages->Tabs()->setCurrentIndex(1);  // as a click on the tab does
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  EXPECT_EQ(pages->Tabs()->currentIndex(), 0);
  allow = true;
  pages->Tabs()->setCurrentIndex(1);
  EXPECT_EQ(pages->ActivePage(), structure);
  EXPECT_EQ(changes, 1);
  // A change made by the program skips both OnChanging and OnChange, so changes stays at 1.
  pages->SetActivePageIndex(0);  // the program's change asks no one
  EXPECT_EQ(changes, 1);
  // The caption's '&' reaches the tab as it is, where Qt reads it as a mnemonic marker.
  EXPECT_EQ(pages->Tabs()->tabText(1).toStdString(), "&Structure");
}

// The user's change is asked for before Qt hides the page being left: its focused control keeps the
// focus while OnChanging decides, and loses it only when the change is made.
TEST_F(ControlsTest, PageControlAsksBeforeTheUsersClickOrKeyChangesThePage) {
  auto* pages = new TPageControl(*form);
  pages->SetBounds(10, 10, 400, 300);
  auto* data = new TTabSheet(*pages);
  data->SetCaption("Browse &Data");
  auto* structure = new TTabSheet(*pages);
  structure->SetCaption("&Structure");
  auto* edit = new TEdit(*data);
  edit->SetBounds(10, 10, 120, 24);
  new TEdit(*structure);
  int asked = 0;
  int exits = 0;
  int changes = 0;
  bool allow = false;
  bool focusKeptWhileAsked = true;
  edit->OnExit = [&](TComponent*) { ++exits; };
  pages->OnChanging = [&](TComponent*, bool& allowChange) {
    ++asked;
    // The flag is combined with && across every call, so any call made after the edit lost the
    // focus, or after the page changed, clears it for good.
    focusKeptWhileAsked = focusKeptWhileAsked && edit->Focused() && pages->ActivePage() == data;
    allowChange = allow;
  };
  pages->OnChange = [&](TComponent*) { ++changes; };
  PumpIdle();
  QTabBar* bar = pages->Tabs()->tabBar();

  // Each route runs twice, first with the change refused and then allowed. fromEdit decides
  // whether focus starts on the edit in the data page or on the tab bar.
  struct Route {
    const char* name;
    bool fromEdit;  // the edit has the focus; else the tab bar
    std::function<void()> go;
  };
  const Route routes[] = {
      {"a click on the tab", true,
       [&] {
         const QPoint at = bar->tabRect(1).center();
         SendMouse(bar, QEvent::MouseButtonPress, at);
         SendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
       }},
      {"Ctrl+Tab", true, [&] { PressKey(nullptr, Qt::Key_Tab, QString(), Qt::ControlModifier); }},
      {"Right on the tab bar", false, [&] { PressKey(bar, Qt::Key_Right); }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    // Going back to the data page from the program asks nothing, so it does not count toward
    // asked.
    pages->SetActivePage(data);
    if (r.fromEdit) {
      Focus(edit);
    } else {
      bar->setFocus();
      ASSERT_TRUE(PumpUntil([&] { return bar->hasFocus(); }));
    }
    // The counters are reset after the focus is placed, so focus moves made during setup are not
    // counted as exits or changes.
    asked = exits = changes = 0;
    focusKeptWhileAsked = true;
    allow = false;
    r.go();
    PumpIdle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pages->ActivePage(), data);
    EXPECT_EQ(pages->Tabs()->currentIndex(), 0);
    EXPECT_EQ(changes, 0);
    if (r.fromEdit) {
      EXPECT_TRUE(focusKeptWhileAsked);
      // A refused change must leave the focus on the edit and fire no OnExit.
      EXPECT_TRUE(edit->Focused()) << "a refused change took the focus";
      EXPECT_EQ(exits, 0);
    }
    allow = true;
    r.go();
    PumpIdle();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(pages->ActivePage(), structure);
    EXPECT_EQ(pages->Tabs()->currentIndex(), 1);
    EXPECT_EQ(changes, 1);
    if (r.fromEdit) {
      EXPECT_TRUE(focusKeptWhileAsked);
      // Only an allowed change moves the focus off the edit, and it fires exactly one OnExit.
      EXPECT_EQ(exits, 1);
    }
  }

  // A click on the page shown asks nothing; an OnChanging that raises keeps the page, its error shown.
  asked = 0;
  // Tab 1 is already shown after the last route, so clicking it asks nothing.
  const QPoint shown = bar->tabRect(1).center();
  SendMouse(bar, QEvent::MouseButtonPress, shown);
  SendMouse(bar, QEvent::MouseButtonRelease, shown, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(asked, 0);
  std::vector<std::string> caught;
  // Exceptions thrown from event handlers are expected to reach Application().OnException. Here
  // the throw stops the switch, so the page stays on structure.
  Application().OnException = [&](TComponent*, const std::exception& e) { caught.push_back(e.what()); };
  pages->OnChanging = [](TComponent*, bool&) { throw std::runtime_error("no change now"); };
  const QPoint other = bar->tabRect(0).center();
  SendMouse(bar, QEvent::MouseButtonPress, other);
  SendMouse(bar, QEvent::MouseButtonRelease, other, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(caught, std::vector<std::string>{"no change now"});
  EXPECT_EQ(pages->ActivePage(), structure);
  EXPECT_EQ(pages->Tabs()->currentIndex(), 1);
}

TEST_F(ControlsTest, PanelsSpeedButtonsStatusBarProgressAndTimers) {
  auto* bar = new TPanel(*form);
  // The panel is aligned to the top at 29 pixels and, once laid out, spans the form's client
  // width.
  bar->SetAlign(TAlign::alTop);
  bar->SetHeight(29);
  bar->SetShowHint(true);
  auto* open = new TSpeedButton(*bar);
  // Hint text after '|' is left out of the tooltip.
  open->SetHint("Open Shared|");
  EXPECT_EQ(open->Widget()->toolTip().toStdString(), "Open Shared");  // the panel shows hints
  // Speed buttons never take the focus, so clicking one leaves the focused control alone.
  EXPECT_EQ(static_cast<QToolButton*>(open->Widget())->focusPolicy(), Qt::NoFocus);
  auto* first = new TSpeedButton(*bar);
  auto* second = new TSpeedButton(*bar);
  // Buttons sharing GroupIndex 1 act like radio buttons: clicking the second releases the first.
  first->GroupIndex = second->GroupIndex = 1;
  first->Click();
  second->Click();
  EXPECT_FALSE(first->Down());
  EXPECT_TRUE(second->Down());

  auto* status = new TStatusBar(*form);
  status->SetSimplePanel(true);
  status->SetSimpleText("Opening data files and checking integrity....");
  // The status bar is expected to sit at the bottom, its bottom edge equal to the client height.
  EXPECT_EQ(status->BoundsRect().Bottom, form->ClientHeight());
  EXPECT_EQ(bar->BoundsRect(), Bounds(0, 0, form->ClientWidth(), 29));

  auto* gauge = new TProgressBar(*form);
  // Position is clamped to the range: 150 becomes 100 and -3 becomes 0.
  gauge->SetPosition(150);
  EXPECT_EQ(gauge->Position(), 100);
  gauge->SetPosition(-3);
  EXPECT_EQ(gauge->Position(), 0);
  // StepIt from 0 is expected to reach 10 in the Qt progress bar.
  gauge->StepIt();
  EXPECT_EQ(static_cast<QProgressBar*>(gauge->Widget())->value(), 10);

  std::vector<std::string> caught;
  Application().OnException = [&](TComponent*, const std::exception& e) { caught.push_back(e.what()); };
  TTimer timer(form);
  int ticks = 0;
  // Ticks come every 10 ms. The second tick throws; the exception goes to OnException and the
  // timer keeps running, so a third tick still arrives.
  timer.SetInterval(10);
  timer.OnTimer = [&](TComponent*) {
    if (++ticks == 2) throw std::runtime_error("socket timer");
  };
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  // The timer is disabled here so it stops calling OnTimer, which refers to ticks.
  timer.SetEnabled(false);
  EXPECT_EQ(caught, (std::vector<std::string>{"socket timer"}));
}

// A "-" item draws as the plain line Qt's own separator is, in a menu and in a pop-up menu, with no
// caption at its left end; a caption set later makes it an item again.
TEST_F(ControlsTest, MenuSeparatorsAreBareLines) {
  // picture sizes a menu to its size hint and grabs it, so two menus with the same items give
  // images that can be compared pixel by pixel.
  auto picture = [](QMenu& menu) {
    menu.resize(menu.sizeHint());
    return menu.grab().toImage();
  };
  // A plain QMenu with Qt's own separator gives the reference image.
  QMenu plain;
  plain.addAction("Open");
  plain.addSeparator();
  plain.addAction("Exit");
  const QImage expected = picture(plain);

  TMainMenu mainMenu(form);
  auto* file = new TMenuItem(form);
  file->SetCaption("&File");
  mainMenu.Items().Add(file);
  TPopupMenu popup(form);
  // The same three items go under the main menu's File item and under the popup's root, and each
  // must look exactly like the reference.
  for (TMenuItem* parent : {file, &popup.Items()}) {
    TMenuItem* line = nullptr;
    // A caption of "-" makes the item a line, which IsLine reports.
    for (const char* caption : {"Open", "-", "Exit"}) {
      auto* item = new TMenuItem(form);
      item->SetCaption(caption);
      parent->Add(item);
      if (item->IsLine()) line = item;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->Action()->text().isEmpty());
    EXPECT_TRUE(picture(parent == file ? *file->SubMenu() : *popup.Menu()) == expected)
        << "the separator is no plain line";
    // Giving the line a real caption turns its action back into a normal item with that text.
    line->SetCaption("Close");
    EXPECT_FALSE(line->Action()->isSeparator());
    EXPECT_EQ(line->Action()->text().toStdString(), "Close");
  }
}

TEST_F(ControlsTest, MenusInsertDeleteAndPopupComponent) {
  TMainMenu menu(form);
  auto* file = new TMenuItem(form);
  file->SetCaption("&File");
  menu.Items().Add(file);
  std::vector<TMenuItem*> items;
  // The "-" caption between the two items is expected to become a QAction separator.
  for (const char* caption : {"&New...", "-", "E&xit"}) {
    items.push_back(new TMenuItem(form));
    items.back()->SetCaption(caption);
    file->Add(items.back());
  }
  EXPECT_TRUE(items[1]->IsLine());
  EXPECT_TRUE(items[1]->Action()->isSeparator());
  auto* history = new TMenuItem(form);
  history->SetCaption("C:\\DATA\\ORDERS.DAT");
  // Inserting at 1 puts the history item between "&New..." and the line, in the item list and in
  // the Qt menu alike, which then holds four actions.
  file->Insert(1, history);
  const auto actions = file->SubMenu()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[1]->text().toStdString(), "C:\\DATA\\ORDERS.DAT");
  EXPECT_EQ(history->MenuIndex(), 1);
  // Delete takes the item out of both the item list and the Qt menu. An index past the end throws
  // std::out_of_range.
  file->Delete(1);
  EXPECT_EQ(file->Count(), 3);
  EXPECT_EQ(file->SubMenu()->actions().size(), 3);
  EXPECT_THROW(file->Delete(7), std::out_of_range);
  int clicks = 0;
  items[0]->OnClick = [&](TComponent*) { ++clicks; };
  // Triggering the item's QAction, as a menu choice does, fires OnClick.
  items[0]->Action()->trigger();
  EXPECT_EQ(clicks, 1);

  TPopupMenu popup(form);
  // One popup is shared by an edit and a label. A context menu event sent to either shows the
  // popup and records that control as PopupComponent.
  popup.Alignment = TPopupAlignment::paCenter;
  auto* whatsThis = new TMenuItem(form);
  whatsThis->SetCaption("What's This ?");
  popup.Items().Add(whatsThis);
  auto* edit = new TEdit(*form);
  auto* label = new TLabel(*form);
  edit->SetPopupMenu(&popup);
  label->SetPopupMenu(&popup);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), edit->Widget()->mapToGlobal(QPoint(2, 2)));
  QCoreApplication::sendEvent(edit->Widget(), &event);
  EXPECT_EQ(popup.PopupComponent(), edit);
  // The popup is hidden after each event so the next event can show it again.
  popup.Menu()->hide();
  QContextMenuEvent onLabel(QContextMenuEvent::Mouse, QPoint(1, 1), label->Widget()->mapToGlobal(QPoint(1, 1)));
  QCoreApplication::sendEvent(label->Widget(), &onLabel);
  EXPECT_EQ(popup.PopupComponent(), label);
  // The label has no window of its own, yet it still gets the popup.
  EXPECT_FALSE(label->IsWindowed());
  EXPECT_TRUE(edit->IsWindowed());
  popup.Menu()->hide();
  // The items go before the menus that hold them.
  for (auto* item : items) Free(item);
  Free(history);
  Free(whatsThis);
  Free(file);
}

TEST_F(ControlsTest, FileListsShowOneRootAndMatchMasksIgnoringCase) {
  testing::TempDir dir;
  // The five files are matched against "*.DB;*.DBF", ignoring case, so "Notes.DBT" never matches.
  // ".hidden.db" counts as hidden because of its leading dot.
  for (const char* name : {"CUSTOMER.DB", "orders.dbf", "Notes.DBT", "parts.Db", ".hidden.db"}) {
    std::ofstream(dir.PathOf(name)) << "x";
  }
  ::chmod(dir.PathOf("parts.Db").c_str(), 0444);
  std::filesystem::create_directory(dir.PathOf("Sub"));
  std::filesystem::create_directory(dir.PathOf("archive"));

  struct Case {
    TFileType types;
    std::vector<std::string> expected;
  };
  // ftNormal alone leaves out both the read-only and the hidden file. Each added attribute brings
  // its own files in, always in sorted order.
  const Case cases[] = {
      {{TFileAttr::ftNormal}, {"CUSTOMER.DB", "orders.dbf"}},
      {{TFileAttr::ftReadOnly, TFileAttr::ftNormal}, {"CUSTOMER.DB", "orders.dbf", "parts.Db"}},
      {{TFileAttr::ftReadOnly}, {"parts.Db"}},
      {{TFileAttr::ftNormal, TFileAttr::ftHidden}, {".hidden.db", "CUSTOMER.DB", "orders.dbf"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListFiles(dir.Path(), "*.DB;*.DBF", c.types), c.expected);

  auto* drives = new TDriveComboBox(*form);
  // The drive combo box shows a single root, "/".
  EXPECT_EQ(drives->Items().Count(), 1);
  EXPECT_EQ(drives->Text(), "/");
  auto* folders = new TDirectoryListBox(*form);
  auto* files = new TFileListBox(*form);
  files->SetMask("*.DB;*.DBF");
  files->SetFileType({TFileAttr::ftReadOnly, TFileAttr::ftNormal});
  files->SetMultiSelect(true);
  // Linking the file list makes a directory change refill it. Three files match, because read-only
  // files are included.
  folders->FileList = files;
  int changes = 0;
  folders->OnChange = [&](TComponent*) { ++changes; };
  folders->SetDirectory(dir.Path());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(files->Items().Count(), 3);
  const auto tree = DirectoryTree(dir.Path());
  EXPECT_EQ(tree.front().Path, "/");
  // Sub-folders come last in the tree and are sorted ignoring case. "archive" comes before "Sub",
  // though plain byte order would put "Sub" first.
  EXPECT_EQ(tree[tree.size() - 2].Name, "archive");  // sub-folders sorted ignoring case
  EXPECT_EQ(tree.back().Name, "Sub");
  // The selected folder item is the current directory, shown by its last path component.
  EXPECT_EQ(folders->Items().Strings(folders->ItemIndex()), std::filesystem::path(dir.Path()).filename().string());
  // A double-click opens a sub-folder.
  folders->SetItemIndex(folders->Items().Count() - 1);
  folders->DblClick();
  EXPECT_EQ(folders->Directory(), dir.PathOf("Sub"));
  EXPECT_EQ(files->Items().Count(), 0);
  folders->SetDirectory(dir.Path());
  files->SetItemIndex(0);
  // FileName joins the current directory with the selected file.
  EXPECT_EQ(files->FileName(), dir.PathOf("CUSTOMER.DB"));
}

// The darkest grey level in a picture of a control: its caption, on these light faces.
int Darkest(const QImage& image) {
  // Starting at 255, white, each pixel's qGray can only lower the result.
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  return darkest;
}

// The pixels of a picture that are clearly red.
int RedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // A pixel counts as red when red is above 150 and both green and blue are below 100.
      if (qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100) ++count;
    }
  }
  return count;
}

// A disabled control shows the style's grey caption, whatever font colour the program gave it, and
// shows the font colour again once enabled.
TEST_F(ControlsTest, ADisabledControlLooksDisabledWhateverItsFontColour) {
  struct Case {
    const char* name;
    std::function<TControl*(TWinControl&)> make;
  };
  // For each kind, an enabled and a disabled control are made with the same caption and the same
  // 100 by 25 size, so their grabs can be compared directly.
  const Case cases[] = {
      {"button", [](TWinControl& p) -> TControl* { return new TButton(p); }},
      {"check box", [](TWinControl& p) -> TControl* { return new TCheckBox(p); }},
      {"radio button", [](TWinControl& p) -> TControl* { return new TRadioButton(p); }},
      {"label", [](TWinControl& p) -> TControl* { return new TLabel(p); }},
  };
  auto* edit = new TEdit(*form);  // holds the focus, so no control below draws a focus frame
  Focus(edit);
  auto shot = [](TControl* c) { return c->Widget()->grab().toImage(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TControl* enabled = c.make(*form);
    TControl* disabled = c.make(*form);
    int top = 40;
    for (TControl* control : {enabled, disabled}) {
      control->SetBounds(10, top, 100, 25);
      control->SetCaption("Transfer");
      top += 40;
    }
    disabled->SetEnabled(false);
    PumpIdle();
    const QImage on = shot(enabled);
    const QImage off = shot(disabled);
    ASSERT_EQ(on.size(), off.size());
    EXPECT_NE(on, off);
    // The disabled caption must be more than 40 grey levels lighter than the enabled one.
    EXPECT_GT(Darkest(off), Darkest(on) + 40) << "the disabled caption is grey, not the font's black";
    // Red is given to both controls, but only the enabled one may show it. The disabled one shows
    // red only after SetEnabled(true).
    for (TControl* control : {enabled, disabled}) control->Font().SetColor(clRed);
    PumpIdle();
    EXPECT_GT(RedPixels(shot(enabled)), 0);
    EXPECT_EQ(RedPixels(shot(disabled)), 0) << "a font colour set while disabled waits for the control to be enabled";
    disabled->SetEnabled(true);
    PumpIdle();
    EXPECT_GT(RedPixels(shot(disabled)), 0);
    Free(enabled);
    Free(disabled);
  }
}

TEST_F(ControlsTest, CanvasAndFonts) {
  TFont font;
  // A font starts at 96 pixels per inch. Size 8 gives 8 × 96 / 72 = 10.67, so a height of -11, and
  // height -16 gives 16 × 72 / 96 = 12 points.
  EXPECT_EQ(font.PixelsPerInch(), 96);
  font.SetSize(8);
  EXPECT_EQ(font.Height(), -11);
  font.SetHeight(-16);
  EXPECT_EQ(font.Size(), 12);
  TCanvas canvas;
  canvas.Font.Assign(font);
  const int one = canvas.TextWidth("0");
  EXPECT_GT(one, 0);
  // Twelve zeros are expected to measure exactly twelve times one zero.
  EXPECT_EQ(canvas.TextWidth(std::string(12, '0')), 12 * one);
  TBitmap bitmap;
  bitmap.SetSize(20, 10);
  TCanvas& c = bitmap.BeginDraw();
  // The left half is filled red and a blue line is drawn at x 15. Pixel (12, 3) is untouched and
  // is expected to read white.
  c.Brush.Color = clRed;
  c.FillRect(Rect(0, 0, 10, 10));
  c.Pen.Color = clBlue;
  c.MoveTo(15, 0);
  c.LineTo(15, 9);
  EXPECT_EQ(c.Pixel(5, 5), clRed);
  EXPECT_EQ(c.Pixel(15, 3), clBlue);
  EXPECT_EQ(c.Pixel(12, 3), clWhite);
  bitmap.EndDraw();
  TBitmap copy;
  // A saved bitmap loads back at the same width. Bytes that are not a picture throw
  // std::runtime_error.
  copy.LoadFromBytes(bitmap.SaveToBytes());
  EXPECT_EQ(copy.Width(), 20);
  EXPECT_THROW(copy.LoadFromBytes("not a picture"), std::runtime_error);
  // ColorToRGB turns system colours into fixed RGB values.
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0u);
  EXPECT_EQ(ColorToRGB(clHighlight), 0x800000u);
}

}  // namespace
}  // namespace kavrin::classlib
