// Forms: creation, showing, closing and freeing, bounds, active-control events, key preview, and the
// MDI frame with its children, arrangements and window list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

#include "classlib/data/data_source.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/grids.h"
#include "classlib/widgets/menus.h"
#include "classlib/widgets/qt_ui.h"
#include "classlib/widgets/std_controls.h"
#include "dataset/table.h"
#include "tests/classlib/widgets/widget_test_support.h"

namespace kavrin::classlib {
namespace {

using testing::GTestScriptedUi;
using testing::PumpIdle;
using testing::PumpUntil;

class FormTest : public testing::WidgetTest {};

// A component whose destructor reads its form: the form must still be whole.
class CaptionReader : public TComponent {
 public:
  // The form is passed as owner, so freeing the form destroys this reader, and no caller keeps the
  // pointer.
  CaptionReader(TForm* form, std::string& out) : TComponent(form), form_(form), out_(out) {}
  // The destructor still needs the form's caption and widget, so it checks that the form is whole
  // while its components go. out_ is a reference, so the string it writes must outlive the form.
  ~CaptionReader() override { out_ = form_->Caption() + (form_->Widget() ? " with widget" : " without widget"); }

 private:
  TForm* form_;
  std::string& out_;
};

// An exception thrown from OnCreate goes to Application().OnException instead of out of Create.
// Create still hands back the form, and what the constructor set before the throw, here the
// caption, is kept.
TEST_F(FormTest, AnExceptionFromOnCreateGoesToTheHandlerAndTheFormStays) {
  std::vector<std::string> caught;
  Application().OnException = [&](TComponent*, const std::exception& e) { caught.push_back(e.what()); };
  struct Throwing : TForm {
    explicit Throwing(TComponent* owner) : TForm(owner) {
      SetCaption("Broken");
      // Create has already run OnCreate by the time it returns, since the handler's message is
      // expected in caught right after the Create call.
      OnCreate = [](TComponent*) { throw std::runtime_error("registry missing"); };
    }
  };
  // Throwing is built through TForm::Create like any other form, so its own constructor runs
  // before OnCreate is called.
  auto* form = TForm::Create<Throwing>(&Application());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(caught, (std::vector<std::string>{"registry missing"}));
  EXPECT_EQ(form->Caption(), "Broken");
  // The form survived the failed OnCreate, so it still has to be freed here like any other form.
  Free(form);
}

// Freeing a form runs OnDestroy first, then its components, and only then drops the widget. read
// is still empty inside OnDestroy, and the reader sees "Browse with widget".
TEST_F(FormTest, ComponentsAreFreedBeforeTheWidgetAndAfterOnDestroy) {
  std::string read;
  std::vector<std::string> order;
  auto* form = TForm::Create<TForm>(&Application());
  form->SetCaption("Browse");
  // The result is not kept: the form is its owner and frees it.
  new CaptionReader(form, read);
  form->OnDestroy = [&](TComponent*) { order.push_back(read.empty() ? "destroy first" : "destroy late"); };
  Free(form);
  EXPECT_EQ(read, "Browse with widget");
  EXPECT_EQ(order, (std::vector<std::string>{"destroy first"}));
}

// A data-side component (not a widget) that reads its form when freed.
class DataSideReader : public TComponent {
 public:
  // Like CaptionReader, but it appends its own Name, so several freed readers could be told apart
  // in one list.
  DataSideReader(TForm* form, std::vector<std::string>& out) : TComponent(form), form_(form), out_(out) {}
  ~DataSideReader() override { out_.push_back(Name() + (form_->Widget() ? " with widget" : " without widget")); }

 private:
  TForm* form_;
  std::vector<std::string>& out_;
};

// Data components, controls and plain components share one owner list: the table, data source,
// button and reader count as four.
TEST_F(FormTest, AFormOwnsDataComponentsAndWidgetsInOneList) {
  std::vector<std::string> freed;
  auto* form = TForm::Create<TForm>(&Application());
  auto* table = new dataset::TTable(form);
  table->Name = "Table1";
  auto* source = new TDataSource(form);
  source->SetName("DataSource1");
  source->SetDataSet(table);
  auto* button = new TButton(*form);
  button->Name = "OkBtn";
  auto* reader = new DataSideReader(form, freed);
  reader->Name = "Reader";
  EXPECT_EQ(form->ComponentCount(), 4);
  // FindComponent matches names without regard to case: "table1" finds "Table1" and "DATASOURCE1"
  // finds "DataSource1".
  EXPECT_EQ(form->FindComponent("table1"), table);
  EXPECT_EQ(form->FindComponent("DATASOURCE1"), source);
  EXPECT_EQ(form->FindComponent("okbtn"), button);
  EXPECT_EQ(form->FindComponent("Nothing"), nullptr);
  EXPECT_EQ(table->Owner(), form);
  // Components is indexed from zero in creation order, so the fourth component made, the reader,
  // is at index 3. An index past the end gives nullptr.
  EXPECT_EQ(form->Components(3), reader);
  EXPECT_EQ(form->Components(4), nullptr);
  Free(button);  // a component freed on its own leaves its owner's list
  EXPECT_EQ(form->FindComponent("OkBtn"), nullptr);
  EXPECT_EQ(form->ComponentCount(), 3);
  Free(form);
  // The reader is freed while the form's widget still exists, the same order CaptionReader shows
  // for a plain component.
  EXPECT_EQ(freed, (std::vector<std::string>{"Reader with widget"}));
}

TEST_F(FormTest, CloseActions) {
  struct Case {
    TCloseAction action;
    bool canClose;
    bool visibleAfter;
    bool freed;
  };
  // Each row gives the action OnClose sets, what OnCloseQuery answers, the visibility expected
  // afterwards and whether the form was freed. In the last row OnCloseQuery refuses, so OnClose's
  // caHide never applies and the form stays shown.
  const Case cases[] = {
      {TCloseAction::caHide, true, false, false},
      {TCloseAction::caNone, true, true, false},
      {TCloseAction::caFree, true, false, true},
      {TCloseAction::caHide, false, true, false},  // OnCloseQuery refuses
  };
  for (const auto& c : cases) {
    auto* form = TForm::Create<TForm>(&Application());
    bool destroyed = false;
    form->OnDestroy = [&](TComponent*) { destroyed = true; };
    form->OnCloseQuery = [&](TComponent*, bool& can) { can = c.canClose; };
    form->OnClose = [&](TComponent*, TCloseAction& a) { a = c.action; };
    form->Show();
    form->Close();
    EXPECT_FALSE(destroyed);  // a freed form goes only once the event is over
    // A caFree form is freed only when pending events are processed, which PumpIdle does here.
    PumpIdle();
    EXPECT_EQ(destroyed, c.freed);
    // A freed form's pointer dangles, so only forms that survived are inspected and freed by hand.
    if (!c.freed) {
      EXPECT_EQ(form->Visible(), c.visibleAfter);
      Free(form);
    }
  }
}

TEST_F(FormTest, TopLevelBoundsAreTheClientRectangle) {
  auto* form = TForm::Create<TForm>(&Application());
  form->SetBounds(30, 40, 640, 453);
  form->Show();
  EXPECT_EQ(form->BoundsRect(), Bounds(30, 40, 640, 453));
  // The widget's geometry matches the bounds exactly: the form's bounds are its client rectangle,
  // without the window frame.
  EXPECT_EQ(form->Widget()->geometry(), QRect(30, 40, 640, 453));
  EXPECT_EQ(form->ClientWidth(), 640);
  form->SetPosition(TPosition::poScreenCenter);
  auto* centred = TForm::Create<TForm>(&Application());
  centred->SetPosition(TPosition::poScreenCenter);
  centred->SetBounds(0, 0, 200, 100);
  centred->Show();
  // A centred form takes its position when shown. The test expects a 1024 by 768 screen: (1024 -
  // 200) / 2 = 412 and (768 - 100) / 2 = 334.
  EXPECT_EQ(centred->Left(), (1024 - 200) / 2);
  EXPECT_EQ(centred->Top(), (768 - 100) / 2);
  Free(centred);
  Free(form);
}

TEST_F(FormTest, BorderStyleIconsAndStayOnTopBecomeWindowFlags) {
  struct Case {
    TFormBorderStyle border;
    TBorderIcons icons;
    TFormStyle style;
    bool fixedSize;
    Qt::WindowFlags present;
    Qt::WindowFlags absent;
  };
  // Sizeable with minimize and maximize icons; dialog with only a close button and a fixed size;
  // single border staying on top with no icons and no close button; no border at all, giving a
  // frameless window without a title hint.
  const Case cases[] = {
      {TFormBorderStyle::bsSizeable,
       {TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize},
       TFormStyle::fsNormal,
       false,
       Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
       Qt::WindowStaysOnTopHint},
      {TFormBorderStyle::bsDialog,
       {TBorderIcon::biSystemMenu},
       TFormStyle::fsNormal,
       true,
       Qt::WindowCloseButtonHint,
       Qt::WindowMinimizeButtonHint},
      {TFormBorderStyle::bsSingle,
       {},
       TFormStyle::fsStayOnTop,
       true,
       Qt::WindowStaysOnTopHint,
       Qt::WindowCloseButtonHint},
      {TFormBorderStyle::bsNone,
       {TBorderIcon::biSystemMenu},
       TFormStyle::fsNormal,
       false,
       Qt::FramelessWindowHint,
       Qt::WindowTitleHint},
  };
  for (const auto& c : cases) {
    auto* form = TForm::Create<TForm>(&Application());
    form->SetBounds(0, 0, 300, 200);
    form->SetFormStyle(c.style);
    form->SetBorderIcons(c.icons);
    form->SetBorderStyle(c.border);
    form->SetColor(clSilver);
    // A 16 by 16 bitmap gives the icon a picture, so the window icon reads back as not null.
    TBitmap picture;
    picture.SetSize(16, 16);
    TIcon icon;
    icon.SetBitmap(picture);
    form->SetIcon(icon);
    form->Show();
    const Qt::WindowFlags flags = form->Widget()->windowFlags();
    // Masking with present and comparing to present requires every wanted bit. The next line
    // requires that none of the absent bits is set.
    EXPECT_EQ(flags & c.present, c.present) << static_cast<int>(c.border);
    EXPECT_FALSE(flags & c.absent) << static_cast<int>(c.border);
    // A fixed size shows as equal minimum and maximum sizes on the widget.
    EXPECT_EQ(form->Widget()->minimumSize() == form->Widget()->maximumSize(), c.fixedSize);
    EXPECT_FALSE(form->Widget()->windowIcon().isNull());
    EXPECT_EQ(form->ClientWidget()->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(form->BoundsRect(), Bounds(0, 0, 300, 200));
    Free(form);
  }
}

TEST_F(FormTest, AFixedBorderTakesBoundsSetAfterIt) {
  struct Case {
    TFormBorderStyle border;
    bool fixed;
  };
  const Case cases[] = {{TFormBorderStyle::bsDialog, true},
                        {TFormBorderStyle::bsSingle, true},
                        {TFormBorderStyle::bsToolWindow, true},
                        {TFormBorderStyle::bsSizeable, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.border));
    auto* form = TForm::Create<TForm>(&Application());
    form->SetBorderStyle(c.border);
    form->SetBounds(20, 30, 330, 110);
    // The width changes after the border style fixed the size. The fixed size must follow it, so
    // the maximum becomes 360 by 110 rather than staying 330 wide.
    form->SetWidth(360);
    form->Show();
    EXPECT_EQ(form->BoundsRect(), Bounds(20, 30, 360, 110));
    EXPECT_EQ(form->Widget()->minimumSize() == form->Widget()->maximumSize(), c.fixed);
    if (c.fixed) {
      EXPECT_EQ(form->Widget()->maximumSize(), QSize(360, 110));
    }
    Free(form);
  }
}

// The alTop box keeps its height of 30 across the full width, and the alClient box takes the rest:
// 300 - 30 = 270 high, and 400 - 30 = 370 after the resize.
TEST_F(FormTest, AlignedControlsFollowTheFormSize) {
  auto* form = TForm::Create<TForm>(&Application());
  form->SetBounds(0, 0, 400, 300);
  auto* top = new TGroupBox(*form);
  top->SetHeight(30);
  top->SetAlign(TAlign::alTop);
  auto* client = new TGroupBox(*form);
  client->SetAlign(TAlign::alClient);
  form->Show();
  EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 400, 30));
  EXPECT_EQ(client->BoundsRect(), Bounds(0, 30, 400, 270));
  form->SetBounds(0, 0, 500, 400);
  EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 500, 30));
  EXPECT_EQ(client->BoundsRect(), Bounds(0, 30, 500, 370));
  Free(form);
}

TEST_F(FormTest, EnterAndExitAreActiveControlChangesAndABoxCountsForNothing) {
  auto* form = TForm::Create<TForm>(&Application());
  form->SetBounds(0, 0, 300, 200);
  auto* first = new TEdit(*form);
  auto* second = new TEdit(*form);
  second->SetTop(40);
  std::vector<std::string> events;
  first->OnEnter = [&](TComponent*) { events.push_back("enter first"); };
  first->OnExit = [&](TComponent*) { events.push_back("exit first"); };
  second->OnEnter = [&](TComponent*) { events.push_back("enter second"); };
  second->OnExit = [&](TComponent*) { events.push_back("exit second"); };
  form->Show();
  first->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return form->ActiveControl() == first; }));
  second->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return form->ActiveControl() == second; }));
  // Moving focus between the edits fires exit on the old control only after enter on the new one
  // has been recorded for the first, giving this exact sequence.
  EXPECT_EQ(events, (std::vector<std::string>{"enter first", "exit first", "enter second"}));
  // A real message box takes the focus and gives it back: no exit, no enter.
  events.clear();
  // MessageBox blocks in its own loop, so a timer started beforehand closes the box after 100 ms.
  QTimer::singleShot(100, [] {
    if (auto* box = QApplication::activeModalWidget()) box->close();
  });
  QtUi real;
  real.MessageBox(TMessageRequest{TMsgDlgType::mtInformation, "Interrupt", "", {TMsgDlgBtn::mbOK}, 0});
  PumpIdle();
  // GoogleTest streams the message only when the check fails, so front() is read only when events
  // is not empty.
  EXPECT_TRUE(events.empty()) << events.front();
  EXPECT_EQ(form->ActiveControl(), second);
  Free(form);
}

TEST_F(FormTest, TheControlOnShowAsksForKeepsTheFocus) {
  auto* form = TForm::Create<TForm>(&Application());
  form->SetBounds(0, 0, 300, 200);
  auto* first = new TEdit(*form);
  auto* second = new TEdit(*form);
  second->SetTop(40);
  // OnShow asks for the second edit even though the first one was created first.
  form->OnShow = [&](TComponent*) { form->SetActiveControl(second); };
  // Each show, not only the first: the dialogs are made once and shown again and again.
  for (int show = 0; show < 2; ++show) {
    form->Show();
    PumpIdle();
    EXPECT_EQ(form->ActiveControl(), second) << "show " << show;
    EXPECT_EQ(form->Widget()->focusWidget(), second->FocusWidget()) << "show " << show;
    // Focus is moved to the first edit before hiding, so each later show must move it back to the
    // second for the checks to pass.
    first->SetFocus();
    form->Hide();
  }
  Free(form);
}

TEST_F(FormTest, KeyPreviewSeesKeysFirstAndCanConsumeThem) {
  auto* form = TForm::Create<TForm>(&Application());
  auto* edit = new TEdit(*form);
  std::vector<std::string> seen;
  form->SetKeyPreview(true);
  // With KeyPreview on, the form's OnKeyDown runs before the focused edit's. Setting key to 0
  // stops it there.
  form->OnKeyDown = [&](TComponent*, Word& key, TShiftState shift) {
    seen.push_back("form " + std::to_string(key));
    if (key == VK_NEXT && shift.NoKeyModifier()) key = 0;  // PageDown: the form's own
  };
  edit->OnKeyDown = [&](TComponent*, Word& key, TShiftState) { seen.push_back("edit " + std::to_string(key)); };
  form->Show();
  edit->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return edit->Focused(); }));
  QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QCoreApplication::sendEvent(edit->Widget(), &pageDown);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(edit->Widget(), &a);
  // PageDown is virtual key 34 and A is 65. PageDown was consumed by the form, so only A reaches
  // the edit.
  EXPECT_EQ(seen, (std::vector<std::string>{"form 34", "form 65", "edit 65"}));
  // The edit received the A key and typed it, because the form left that key unchanged.
  EXPECT_EQ(edit->Text(), "a");
  Free(form);
}

// Enter and Esc on a form: the buttons that registered as default or cancel take them, a focused
// button takes Enter itself, and a button that is hidden, disabled, unmarked or gone takes nothing.
TEST_F(FormTest, EnterAndEscPressTheButtonsThatRegisteredWithTheForm) {
  // setUp changes the form after the edit has focus. pressed is the caption expected to be clicked
  // by the key.
  struct Case {
    const char* name;
    std::function<void(TForm&, TButton& ok, TButton& cancel, TButton& other, TEdit& edit)> setUp;
    int key;
    std::string pressed;  // the caption of the button clicked, empty for none
  };
  const Case cases[] = {
      {"Esc in an edit", [](TForm&, TButton&, TButton&, TButton&, TEdit&) {}, Qt::Key_Escape, "Cancel"},
      {"Enter in an edit", [](TForm&, TButton&, TButton&, TButton&, TEdit&) {}, Qt::Key_Return, "OK"},
      {"Enter on a focused button", [](TForm&, TButton&, TButton&, TButton& other, TEdit&) { other.SetFocus(); },
       Qt::Key_Return, "Other"},
      {"Esc on a focused button", [](TForm&, TButton&, TButton&, TButton& other, TEdit&) { other.SetFocus(); },
       Qt::Key_Escape, "Cancel"},
      {"cancel disabled", [](TForm&, TButton&, TButton& cancel, TButton&, TEdit&) { cancel.SetEnabled(false); },
       Qt::Key_Escape, ""},
      {"default hidden", [](TForm&, TButton& ok, TButton&, TButton&, TEdit&) { ok.Hide(); }, Qt::Key_Return, ""},
      {"default taken back", [](TForm&, TButton& ok, TButton&, TButton&, TEdit&) { ok.SetDefault(false); },
       Qt::Key_Return, ""},
      {"default moved to another button",
       [](TForm&, TButton& ok, TButton&, TButton& other, TEdit&) {
         ok.SetDefault(false);
         other.SetDefault(true);
       },
       Qt::Key_Return, "Other"},
      {"one button both",
       [](TForm&, TButton& ok, TButton& cancel, TButton&, TEdit&) {
         cancel.SetCancel(false);
         ok.SetCancel(true);
       },
       Qt::Key_Escape, "OK"},
      {"cancel freed", [](TForm&, TButton&, TButton& cancel, TButton&, TEdit&) { Free(&cancel); }, Qt::Key_Escape, ""},
      {"cancel moved to another form and freed there",
       [](TForm& form, TButton&, TButton& cancel, TButton&, TEdit&) {
         // The cancel button moves to a form owned by the first one and is freed there, so the
         // first form must not keep pointing at it.
         cancel.SetParent(TForm::Create<TForm>(&form));
         Free(&cancel);
       },
       Qt::Key_Escape, ""},
      {"panel with the buttons freed",
       [](TForm& form, TButton&, TButton&, TButton&, TEdit&) {
         // The panel goes first, so its buttons no longer know their form when they go.
         Free(form.FindComponent("Panel"));
       },
       Qt::Key_Return, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* form = TForm::Create<TForm>(&Application());
    form->SetBounds(0, 0, 300, 200);
    auto* edit = new TEdit(*form);
    auto* panel = new TPanel(*form);
    panel->Name = "Panel";
    panel->SetBounds(0, 60, 300, 100);
    std::string pressed;
    // The buttons are children of the panel, not of the form, so default and cancel reach the form
    // through the panel. caption is a pointer to a string literal, so capturing it by value stays
    // valid.
    auto button = [&](const char* caption, int left) {
      auto* b = new TButton(*panel);
      b->SetCaption(caption);
      b->SetLeft(left);
      b->OnClick = [&pressed, caption](TComponent*) { pressed = caption; };
      return b;
    };
    TButton* ok = button("OK", 0);
    TButton* cancel = button("Cancel", 80);
    TButton* other = button("Other", 160);
    // Default and cancel are registered before the form is shown; each case's setUp may change
    // them afterwards.
    ok->SetDefault(true);
    cancel->SetCancel(true);
    form->Show();
    edit->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return edit->Focused(); }));
    c.setUp(*form, *ok, *cancel, *other, *edit);
    // setUp may move or drop the focus, so the key is sent only once some widget holds it again.
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() != nullptr; }));
    // The text sent matches the key: a carriage return for Return, the escape character for
    // Escape.
    testing::PressKey(nullptr, c.key, c.key == Qt::Key_Return ? "\r" : "\x1b");
    EXPECT_EQ(pressed, c.pressed);
    // Freeing the form frees the panel and any buttons still alive, including in cases where setUp
    // has already freed one of them.
    Free(form);
  }
}

// A default or cancel button that comes to lie on another form, alone or inside its panel, answers
// Enter or Esc there.
TEST_F(FormTest, ButtonsMovedOntoAnotherFormAnswerEnterAndEscThere) {
  // Runs once moving the buttons alone and once moving their whole panel to the second form.
  for (const bool withPanel : {false, true}) {
    SCOPED_TRACE(withPanel ? "the panel moved" : "the buttons moved");
    auto* first = TForm::Create<TForm>(&Application());
    auto* panel = new TPanel(*first);
    std::string pressed;
    auto button = [&](const char* caption) {
      auto* b = new TButton(*panel);
      b->SetCaption(caption);
      b->OnClick = [&pressed, caption](TComponent*) { pressed = caption; };
      return b;
    };
    TButton* ok = button("OK");
    TButton* cancel = button("Cancel");
    ok->SetDefault(true);
    cancel->SetCancel(true);
    auto* second = TForm::Create<TForm>(&Application());
    second->SetBounds(0, 0, 300, 200);
    auto* edit = new TEdit(*second);
    // The buttons are still owned by the first form; only their parent changes.
    if (withPanel) {
      panel->SetParent(second);
    } else {
      ok->SetParent(second);
      cancel->SetParent(second);
    }
    second->Show();
    edit->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return edit->Focused(); }));
    // Esc is pressed first, then Return; pressed is cleared each time, so each press is checked on
    // its own.
    for (const auto& [key, caption] : {std::pair{Qt::Key_Escape, "Cancel"}, std::pair{Qt::Key_Return, "OK"}}) {
      pressed.clear();
      testing::PressKey(nullptr, key, key == Qt::Key_Return ? "\r" : "\x1b");
      EXPECT_EQ(pressed, caption);
    }
    Free(first);  // its panel and buttons leave the second form as they go
    Free(second);
  }
}

// Enter goes to the control that uses it (a memo taking returns, a button) and otherwise to the default
// button, from an edit, a memo that takes no returns, or a grid's cell editor.
TEST_F(FormTest, EnterPressesTheDefaultButtonOnlyWhereTheControlDoesNotUseIt) {
  struct Case {
    const char* name;
    std::function<TWinControl*(TForm&)> make;  // the control the keys go to
    bool withDefault;
    std::string pressed;
    std::string text;  // what the control holds after "ab", Enter, "cd"
  };
  // Makes a factory for a memo that either takes Enter as a line break or leaves it to the form.
  auto memo = [](bool wantReturns) {
    return [wantReturns](TForm& form) -> TWinControl* {
      auto* m = new TMemo(form);
      m->WantReturns = wantReturns;
      return m;
    };
  };
  // Editing with an always-shown editor means the typed keys go to the grid's cell editor, not the
  // grid itself.
  auto grid = [](TForm& form) -> TWinControl* {
    auto* g = new TStringGrid(form);
    TGridOptions options = g->Options();
    g->SetOptions(options.Include(TGridOption::goEditing).Include(TGridOption::goAlwaysShowEditor));
    return g;
  };
  // A memo that takes returns keeps the line break, which reads back as "\r\n", and presses
  // nothing. Everywhere else Enter is left out of the text, and it clicks OK only when OK is the
  // default button.
  const Case cases[] = {
      {"memo taking returns", memo(true), true, "", "ab\r\ncd"},
      {"memo taking no returns", memo(false), true, "OK", "abcd"},
      {"memo taking no returns, no default button", memo(false), false, "", "abcd"},
      {"edit", [](TForm& form) -> TWinControl* { return new TEdit(form); }, true, "OK", "abcd"},
      {"grid's cell editor", grid, true, "OK", "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* form = TForm::Create<TForm>(&Application());
    form->SetBounds(0, 0, 400, 300);
    TWinControl* control = c.make(*form);
    control->SetBounds(0, 0, 300, 150);
    std::string pressed;
    auto* ok = new TButton(*form);
    ok->SetCaption("OK");
    ok->SetTop(200);
    ok->OnClick = [&pressed](TComponent*) { pressed = "OK"; };
    ok->SetDefault(c.withDefault);
    form->Show();
    control->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() != nullptr; }));
    testing::TypeText("ab");
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    testing::TypeText("cd");
    EXPECT_EQ(pressed, c.pressed);
    // A grid has no text of its own, so its current cell is compared instead.
    if (auto* g = dynamic_cast<TStringGrid*>(control)) {
      EXPECT_EQ(g->Cells(g->Col(), g->Row()), c.text);
    } else {
      EXPECT_EQ(control->Text(), c.text);
    }
    Free(form);
  }
}

// Tab moves on from an edit whose OnKeyPress lets only digits through: the filter never sees it.
TEST_F(FormTest, TabAndShiftTabAreNoKeyPresses) {
  auto* form = TForm::Create<TForm>(&Application());
  auto* first = new TEdit(*form);
  auto* digits = new TEdit(*form);
  digits->SetTop(30);
  auto* last = new TEdit(*form);
  last->SetTop(60);
  std::string seen;
  // The filter records every character it gets and turns anything but a digit into 0, so typing
  // "1x2" leaves "12".
  digits->OnKeyPress = [&seen](TComponent*, char& key) {
    seen += key;
    if (key < '0' || key > '9') key = 0;
  };
  form->Show();
  digits->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return digits->Focused(); }));
  testing::TypeText("1x2");
  EXPECT_EQ(digits->Text(), "12");
  // The edits are created in the order first, digits, last, so Tab from digits goes to last and
  // Shift+Tab goes back to first.
  testing::PressKey(nullptr, Qt::Key_Tab, "\t");
  EXPECT_TRUE(last->Focused());
  digits->SetFocus();
  testing::PressKey(nullptr, Qt::Key_Backtab, "\t", Qt::ShiftModifier);
  EXPECT_TRUE(first->Focused());
  // seen is still "1x2": neither Tab nor Shift+Tab reached OnKeyPress.
  EXPECT_EQ(seen, "1x2");
  Free(form);
}

class MdiTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The first form made through CreateForm becomes the application's main form; it then turns
    // into the MDI frame.
    frame = Application().CreateForm<TForm>();
    ASSERT_EQ(Application().MainForm(), frame);
    frame->SetFormStyle(TFormStyle::fsMDIForm);
    frame->SetBounds(0, 0, 800, 600);
    frame->Show();
  }
  void TearDown() override {
    ClearEvents();
    Free(frame);
    FormTest::TearDown();
  }
  // The child is only created and configured. Callers add their controls and then call
  // AfterConstruction, which makes it visible and active.
  TForm* AddChild(const std::string& caption) {
    auto* child = TForm::Create<TForm>(&Application());
    child->SetFormStyle(TFormStyle::fsMDIChild);
    child->SetCaption(caption);
    child->SetBounds(0, 0, 300, 200);
    // Created as the class library creates it: the style is known before OnCreate runs.
    return child;
  }
  TForm* frame = nullptr;
};

// A new child opens on its first control, past its page tabs, and Tab walks its own controls only.
TEST_F(MdiTest, AChildOpensOnItsFirstControlAndTabStaysInIt) {
  // A child created first whose edit must never get the focus while Tab walks the newer child.
  auto* behind = AddChild("BEHIND.DAT");
  auto* behindEdit = new TEdit(*behind);
  behind->AfterConstruction();
  auto* child = AddChild("ORDERS.DAT");
  auto* pages = new TPageControl(*child);
  pages->SetAlign(TAlign::alClient);
  auto* sheet = new TTabSheet(*pages);
  sheet->SetCaption("Data");
  auto* first = new TEdit(*sheet);
  auto* second = new TEdit(*sheet);
  second->SetTop(30);
  child->AfterConstruction();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() != nullptr; }));
  EXPECT_TRUE(first->Focused());
  std::vector<TEdit*> walked;
  // Three Tabs forward and then three Shift+Tabs back; after each step the focus must still be on
  // a control of the new child.
  for (int i = 0; i < 6; ++i) {
    testing::PressKey(nullptr, i < 3 ? Qt::Key_Tab : Qt::Key_Backtab, "\t", i < 3 ? Qt::NoModifier : Qt::ShiftModifier);
    TControl* at = TControl::FromWidget(QApplication::focusWidget());
    EXPECT_NE(at, behindEdit);
    EXPECT_EQ(at ? at->ParentForm() : nullptr, child) << "step " << i;
  }
  EXPECT_EQ(frame->ActiveMDIChild(), child);
  Free(child);
  Free(behind);
}

TEST_F(MdiTest, ChildrenAreVisibleFromCreationAndBoundsAreSubWindowRectangles) {
  auto* child = AddChild("ORDERS.DAT");
  child->AfterConstruction();
  // The child is visible right after AfterConstruction, with no call to Show.
  EXPECT_TRUE(child->Visible());
  EXPECT_EQ(frame->MDIChildCount(), 1);
  EXPECT_EQ(frame->ActiveMDIChild(), child);
  child->SetBounds(20, 30, 320, 210);
  // With a single child there is exactly one subwindow, and its geometry equals the bounds given
  // to the child.
  QMdiSubWindow* sub = frame->MDIArea()->subWindowList().front();
  EXPECT_EQ(sub->geometry(), QRect(20, 30, 320, 210));
  EXPECT_EQ(child->BoundsRect(), Bounds(20, 30, 320, 210));
  EXPECT_EQ(sub->windowTitle().toStdString(), "ORDERS.DAT");
  // Activating another child fires its OnActivate and the screen's active-form change.
  auto* other = AddChild("ITEMS.DAT");
  std::vector<std::string> log;
  child->OnActivate = [&](TComponent*) { log.push_back("ORDERS"); };
  Screen().OnActiveFormChange = [&](TComponent*) {
    log.push_back(std::string("screen ") + (frame->ActiveMDIChild() ? frame->ActiveMDIChild()->Caption() : "-"));
  };
  other->AfterConstruction();
  child->BringToFront();
  // Constructing other activates it, giving the first screen entry. BringToFront on the first
  // child fires its OnActivate before the screen reports the change.
  EXPECT_EQ(log, (std::vector<std::string>{"screen ITEMS.DAT", "ORDERS", "screen ORDERS.DAT"}));
  ClearEvents();
  Free(other);
  Free(child);
  // Freeing each child removes it from the frame's count.
  EXPECT_EQ(frame->MDIChildCount(), 0);
}

TEST_F(MdiTest, CascadeAndTileUseShareOfTheClientArea) {
  std::vector<TForm*> children;
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT"}) {
    children.push_back(AddChild(name));
    children.back()->AfterConstruction();
  }
  // Tiling and cascading are measured against the MDI area's viewport, not the frame's 800 by 600
  // bounds.
  const QRect vp = frame->MDIArea()->viewport()->rect();
  const TRect client = Bounds(0, 0, vp.width(), vp.height());
  frame->Tile();
  const auto tiles = TileLayout(client, 4, TTileMode::tbHorizontal);
  // Children are compared with the layout in creation order.
  for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->BoundsRect(), tiles[i]) << i;
  frame->TileMode = TTileMode::tbVertical;
  frame->Tile();
  const auto vertical = TileLayout(client, 4, TTileMode::tbVertical);
  for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->BoundsRect(), vertical[i]) << i;
  frame->Cascade();
  for (auto* c : children) {
    // Cascading sizes each child to three quarters of the client area; a 760 by 560 client, for
    // example, gives 570 by 420.
    EXPECT_EQ(c->Width(), client.Width() * 3 / 4);
    EXPECT_EQ(c->Height(), client.Height() * 3 / 4);
  }
  // Minimized windows take no part in tiling and line up as icons.
  children[0]->SetWindowState(TWindowState::wsMinimized);
  children[1]->SetWindowState(TWindowState::wsMinimized);
  frame->Tile();
  // TileMode is still tbVertical from above, so the two children that are not minimized share a
  // two-tile vertical layout.
  const auto two = TileLayout(client, 2, TTileMode::tbVertical);
  EXPECT_EQ(children[2]->BoundsRect(), two[0]);
  EXPECT_EQ(children[3]->BoundsRect(), two[1]);
  frame->ArrangeIcons();
  // The two minimized children are placed as icons by IconLayout, in creation order.
  const auto icons = IconLayout(client, 2);
  EXPECT_EQ(children[0]->Left(), icons[0].Left);
  EXPECT_EQ(children[1]->Left(), icons[1].Left);
  EXPECT_EQ(children[0]->Top(), icons[0].Top);
  for (auto* c : children) Free(c);
}

TEST_F(MdiTest, WindowListClosingAndTheFramesCloseQuery) {
  // The menu is a local while the frame keeps a pointer to it, so it is detached with
  // SetMenu(nullptr) before this scope ends.
  TMainMenu menu(frame);
  auto* windowItem = new TMenuItem(frame);
  windowItem->SetCaption("&Window");
  auto* cascadeItem = new TMenuItem(frame);
  cascadeItem->SetCaption("&Cascade");
  menu.Items().Add(windowItem);
  windowItem->Add(cascadeItem);
  frame->SetMenu(&menu);
  frame->SetWindowMenu(windowItem);
  auto* a = AddChild("A.DAT");
  a->AfterConstruction();
  auto* b = AddChild("B.DAT");
  b->AfterConstruction();
  // The window list is built when the Window submenu is about to show, so the signal is emitted by
  // hand.
  emit windowItem->SubMenu()->aboutToShow();
  EXPECT_EQ(windowItem->WindowListCount(), 3);  // separator, "&1 A.DAT", "&2 B.DAT"
  const auto actions = windowItem->SubMenu()->actions();
  // Four actions: Cascade, then the separator and the two child entries.
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[2]->text().toStdString(), "&1 A.DAT");
  EXPECT_TRUE(actions[3]->isChecked());  // B is active
  // Picking a child's entry in the window list activates that child.
  actions[2]->trigger();
  EXPECT_EQ(frame->ActiveMDIChild(), a);

  // A child closes to a minimized window by default, and frees itself with caFree.
  a->Close();
  // With no OnClose handler, closing an MDI child minimizes it instead of hiding it.
  EXPECT_EQ(a->WindowState(), TWindowState::wsMinimized);
  bool bFreed = false;
  b->OnDestroy = [&](TComponent*) { bFreed = true; };
  b->OnClose = [](TComponent*, TCloseAction& action) { action = TCloseAction::caFree; };
  b->Close();
  // The caFree child is freed only once pending events are processed.
  PumpIdle();
  EXPECT_TRUE(bFreed);
  EXPECT_EQ(frame->MDIChildCount(), 1);

  // The frame asks each child before it closes.
  a->OnCloseQuery = [](TComponent*, bool& can) { can = false; };
  // The frame's CloseQuery fails if any child's OnCloseQuery refuses; clearing the handler lets it
  // pass.
  EXPECT_FALSE(frame->CloseQuery());
  a->OnCloseQuery = nullptr;
  EXPECT_TRUE(frame->CloseQuery());
  Free(a);
  frame->SetMenu(nullptr);
}

}  // namespace
}  // namespace kavrin::classlib
