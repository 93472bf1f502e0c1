// The field details dialog on Qt's offscreen platform with a scripted seam: edited from the structure
// editor (checks on OK, the texts read back, Cancel reading nothing), viewed from a browse window
// (Close only, nothing to change), and one dialog serving both in turn as the program reuses it.
#include "apps/utility/field_details_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <functional>
#include <optional>
#include <string>

#include "classlib/widgets/dialogs.h"
#include "runtime/format_settings.h"
#include "tests/classlib/widgets/widget_test_support.h"

namespace kavrin::utility {
namespace {

using namespace classlib;

// A press as Qt delivers it, so the click runs through the guarded entry like a user's.
void Press(TButton* button) {
  // The press goes through the Qt widget's click(), so the button's handlers run as they would for
  // a mouse click; ASSERT_NE returns from this helper only, and the calling test carries on with
  // the failure recorded.
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// Letters typed straight at an edit, focused or not.
void TypeInto(TEdit* edit, const std::string& letters) {
  for (char c : letters) {
    // Each letter maps to its Qt key by its offset from Key_A. For example, 't' gives Key_A + 19,
    // which is Key_T. The callers pass lowercase letters, and the letter's text goes along with
    // the key.
    testing::PressKey(edit->Widget(), Qt::Key_A + (c - 'a'), QString(QChar(c)));
  }
}

// Alt and a letter as the window system delivers them; a mnemonic presses its button a moment later.
void PressMnemonic(TForm* form, Qt::Key letter) {
  // The key goes to whichever widget holds focus, so callers Focus an edit first. The pump then
  // waits, up to its limit of 500, for the modal result to leave mrNone. When no button answers
  // the mnemonic, the pump gives up and the result stays mrNone.
  QTest::keyClick(QApplication::focusWidget(), letter, Qt::AltModifier);
  testing::PumpUntil([&] { return form->ModalResult() != mrNone; }, 500);
}

// Each test builds a fresh dialog owned by the application. The scripted seam runs the script
// given for each expected modal and answers each expected message box.
class FieldDetailsDlgTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Reset before the dialog is built, so dates and decimals are read with the default settings
    // whatever an earlier test changed.
    runtime::ResetFormatSettings();
    dialog = TForm::Create<TFieldDetailsDlg>(&Application());
  }
  void TearDown() override {
    // The dialog is freed before the base teardown runs, while the application that owns it still
    // exists.
    Free(dialog);
    WidgetTest::TearDown();
  }

  // The structure editor's use, with the script as the user's part.
  std::optional<TFieldDetailsTexts> Edit(const std::string& name, const std::string& type,
                                         const TFieldDetailsTexts& texts, const std::function<void()>& script) {
    // The seam matches the modal by its exact caption, so each call also checks that the dialog's
    // caption is "Details for Field " followed by the name. The lambda may capture script by
    // reference because the modal runs within this call.
    seam.ExpectModal("Details for Field " + name, [&](TForm&) { script(); });
    // The texts come back only when OK passes every check. Cancel, Esc and Alt+C give nullopt, as
    // the tests below show.
    return EditFieldDetails(*dialog, name, type, texts);
  }
  // A browse window's use.
  void View(const std::string& name, const TFieldDetailsTexts& texts, const std::function<void()>& script) {
    seam.ExpectModal("Details for Field " + name, [&](TForm&) { script(); });
    // Nothing is returned from a view; tests read dialog->Texts() afterwards when they need the
    // texts.
    ViewFieldDetails(*dialog, name, texts);
  }

  void ExpectError(const std::string& text) {
    // The expectation must be registered before the press so the seam can answer the error box
    // with OK. Callers then check seam.Pending() is 0 to show the box was actually shown.
    seam.ExpectMessage(TMsgDlgType::mtError, text, {TMsgDlgBtn::mbOK}, mrOk);
  }
  void Focus(TWinControl* control) {
    control->SetFocus();
    // SetFocus may only take effect once events are processed, hence the pump; the ASSERT ends
    // this helper if focus never arrives.
    ASSERT_TRUE(testing::PumpUntil([&] { return control->Focused(); }));
  }
  void ExpectWritable(TEdit* edit, bool writable) {
    // Writable means all three hold: not read-only, a clWindow background, and a Tab stop. A
    // locked edit is read-only, silver, and skipped by Tab.
    EXPECT_EQ(edit->ReadOnly(), !writable);
    EXPECT_EQ(edit->Color(), writable ? clWindow : clSilver);
    EXPECT_EQ(edit->TabStop(), writable);
  }
  void ExpectHelpContexts(int description, int defaultValue, int minimum, int maximum, int cancel) {
    // Each label carries the same help context in its Tag as the edit it labels. OK's Tag is 142
    // in both modes, while Cancel's Tag is passed in because it differs between modes.
    EXPECT_EQ(dialog->DescriptionLabel->Tag, description);
    EXPECT_EQ(dialog->DescriptionEdit->Tag, description);
    EXPECT_EQ(dialog->DefaultValueLabel->Tag, defaultValue);
    EXPECT_EQ(dialog->DefaultValueEdit->Tag, defaultValue);
    EXPECT_EQ(dialog->MinValueLabel->Tag, minimum);
    EXPECT_EQ(dialog->MinValueEdit->Tag, minimum);
    EXPECT_EQ(dialog->MaxValueLabel->Tag, maximum);
    EXPECT_EQ(dialog->MaxValueEdit->Tag, maximum);
    EXPECT_EQ(dialog->CancelButton->Tag, cancel);
    EXPECT_EQ(dialog->OKButton->Tag, 142);
  }
  // The edit mode as the structure editor needs it.
  void ExpectEditMode() {
    // In edit mode OK is visible and the default button, so Enter in an edit runs OK's checks,
    // while Cancel keeps its &Cancel caption.
    EXPECT_TRUE(dialog->OKButton->Visible());
    EXPECT_TRUE(dialog->OKButton->Default());
    EXPECT_EQ(dialog->CancelButton->Caption(), "&Cancel");
    EXPECT_FALSE(dialog->CancelButton->Default());
    ExpectHelpContexts(138, 139, 140, 141, 143);
    EXPECT_EQ(dialog->ActiveControl(), dialog->DescriptionEdit);
  }

  testing::GTestScriptedUi seam;
  TFieldDetailsDlg* dialog = nullptr;
};

// All four texts pass as a Word, so OK closes with them unchanged unless a test edits one.
const TFieldDetailsTexts kQuantity{"Units in stock", "0", "0", "9999"};

TEST_F(FieldDetailsDlgTest, TheDialogIsBuiltAsTheUtilityUsesIt) {
  EXPECT_EQ(dialog->Caption(), "Details for Field");
  EXPECT_EQ(dialog->BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(dialog->Position(), TPosition::poScreenCenter);
  EXPECT_FALSE(dialog->ViewOnly);
  EXPECT_EQ(dialog->ReferenceGroupBox->Caption(), "Reference");
  EXPECT_EQ(dialog->NewRecordGroupBox->Caption(), "New Record");
  EXPECT_EQ(dialog->RangeChecksGroupBox->Caption(), "Range Checks");
  // Each row pairs a label with the edit it focuses; every edit caps its input at 50 characters.
  const struct {
    TLabel* label;
    TEdit* edit;
    const char* caption;
  } rows[] = {{dialog->DescriptionLabel, dialog->DescriptionEdit, "Description"},
              {dialog->DefaultValueLabel, dialog->DefaultValueEdit, "Default Value"},
              {dialog->MinValueLabel, dialog->MinValueEdit, "Min Value"},
              {dialog->MaxValueLabel, dialog->MaxValueEdit, "Max Value"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(row.label->Caption(), row.caption);
    EXPECT_EQ(row.label->FocusControl, row.edit);
    EXPECT_EQ(row.edit->MaxLength(), 50);
  }
  EXPECT_EQ(dialog->OKButton->Caption(), "&OK");
  // Both buttons carry a modal result. Cancel() being true makes Esc press Cancel, and OK's checks
  // can still keep the dialog open, as later tests show.
  EXPECT_EQ(dialog->OKButton->ModalResult, mrOk);
  EXPECT_EQ(dialog->CancelButton->ModalResult, mrCancel);
  EXPECT_TRUE(dialog->CancelButton->Cancel());
}

TEST_F(FieldDetailsDlgTest, EditingShowsTheTextsAndOkHandsBackWhatWasTyped) {
  const std::optional<TFieldDetailsTexts> kept = Edit("Quantity", "Word", kQuantity, [&] {
    ExpectEditMode();
    EXPECT_TRUE(dialog->DescriptionEdit->Focused());
    // Texts() reads the four edits back as one TFieldDetailsTexts, and the type passed to Edit
    // lands in FieldType.
    EXPECT_EQ(dialog->Texts(), kQuantity);
    EXPECT_EQ(dialog->FieldType, "Word");
    for (TEdit* edit :
         {dialog->DescriptionEdit, dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
      ExpectWritable(edit, true);
    }
    // Typed as a user types, over the old text.
    dialog->DescriptionEdit->SelectAll();
    // The description edit has focus when the dialog opens, so the typed text replaces its
    // selected old text.
    testing::TypeText("On hand");
    // Focus must move before typing, because TypeText types at the focused widget.
    Focus(dialog->MaxValueEdit);
    dialog->MaxValueEdit->SelectAll();
    testing::TypeText("65535");
    Press(dialog->OKButton);
  });
  // Only two texts changed: the description became "On hand", and the maximum went from 9999 to
  // 65535, the top Word value.
  EXPECT_EQ(kept, (TFieldDetailsTexts{"On hand", "0", "0", "65535"}));
}

TEST_F(FieldDetailsDlgTest, AFieldWithoutValuesHasOnlyItsDescriptionToEdit) {
  // None of these types takes value texts, so only the description edit stays writable.
  for (const char* type : {"Bytes", "Memo", "Graphic", "Blob"}) {
    SCOPED_TRACE(type);
    const std::optional<TFieldDetailsTexts> kept = Edit("Notes", type, {"Old", "", "", ""}, [&] {
      ExpectWritable(dialog->DescriptionEdit, true);
      for (TEdit* edit : {dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
        ExpectWritable(edit, false);
      }
      // Keys sent straight at a read-only edit change nothing, so the default stays empty.
      TypeInto(dialog->DefaultValueEdit, "typed");
      EXPECT_EQ(dialog->DefaultValueEdit->Text(), "");
      // SetText is enough here, because what matters is what OK hands back.
      dialog->DescriptionEdit->SetText("New");
      Press(dialog->OKButton);
    });
    EXPECT_EQ(kept, (TFieldDetailsTexts{"New", "", "", ""}));
  }
}

TEST_F(FieldDetailsDlgTest, ABadDefaultIsReportedBeforeABadMinimumAndEachKeepsTheDialogOpen) {
  // Both "NOW" as default and "date" as minimum fail for a Date. The first press therefore reports
  // only the default, makes its edit active and focused, and keeps the dialog open.
  const std::optional<TFieldDetailsTexts> kept = Edit("Born", "Date", {"", "NOW", "date", "12/31/2099"}, [&] {
    ExpectError("The default value specified is not a Date Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_TRUE(dialog->Showing());
    EXPECT_EQ(dialog->ActiveControl(), dialog->DefaultValueEdit);
    EXPECT_TRUE(dialog->DefaultValueEdit->Focused());

    // "date" passes as a Date default, so the next press moves on to the minimum, where the same
    // text fails.
    dialog->DefaultValueEdit->SetText("date");
    ExpectError("The minimum value specified is not a Date Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(dialog->ActiveControl(), dialog->MinValueEdit);

    dialog->MinValueEdit->SetText("1/1/1900");
    // The minimum is now a real date, but 2/30/2099 names a day February lacks, so the maximum
    // fails last.
    dialog->MaxValueEdit->SetText("2/30/2099");
    ExpectError("The maximum value specified is not a Date Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(dialog->ActiveControl(), dialog->MaxValueEdit);

    // An empty text passes for any type, so clearing the maximum lets OK close, and the kept texts
    // show the empty maximum.
    dialog->MaxValueEdit->SetText("");
    Press(dialog->OKButton);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"", "date", "1/1/1900", ""}));
}

TEST_F(FieldDetailsDlgTest, MessagesFollowTheFieldsType) {
  // Each case fails in a different place. For Word, -1 is below the range. For SmallInt, 32768 is
  // one past 32767. For TimeStamp, "now" passes as a default but not as a minimum. For Boolean,
  // "yes" is not a Boolean word.
  const struct {
    const char* type;
    TFieldDetailsTexts texts;
    const char* message;
  } cases[] = {
      {"Word", {"", "", "-1", ""}, "The minimum value specified is not a Word Value."},
      {"SmallInt", {"", "", "", "32768"}, "The maximum value specified is not a a SmallInt Value."},
      {"TimeStamp", {"", "now", "now", ""}, "The minimum value specified is not a TimeStamp Value."},
      {"Boolean", {"", "yes", "", ""}, "The default value specified is not a Boolean Value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::optional<TFieldDetailsTexts> kept = Edit("Field", c.type, c.texts, [&] {
      ExpectError(c.message);
      Press(dialog->OKButton);
      EXPECT_EQ(seam.Pending(), 0);
      // The texts stay as typed for the user to mend, or to give up on.
      EXPECT_EQ(dialog->Texts(), c.texts);
      // Cancel after a failed check still reads nothing back.
      Press(dialog->CancelButton);
    });
    EXPECT_EQ(kept, std::nullopt);
  }
}

TEST_F(FieldDetailsDlgTest, BooleanValuesComeBackAsTrueOrFalse) {
  // Any letter case of true or false passes. OK hands back "True" or "False" in the value places,
  // while the description "paid yet" stays as typed.
  const std::optional<TFieldDetailsTexts> kept =
      Edit("Paid", "Boolean", {"paid yet", "true", "FALSE", "tRUE"}, [&] { Press(dialog->OKButton); });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"paid yet", "True", "False", "True"}));
  // The edits hold what is kept, for a caller that reads them.
  EXPECT_EQ(dialog->DefaultValueEdit->Text(), "True");
  EXPECT_EQ(dialog->MinValueEdit->Text(), "False");
}

TEST_F(FieldDetailsDlgTest, ATextWindows1252CannotHoldIsRefusedNotStoredAsQuestionMarks) {
  const std::optional<TFieldDetailsTexts> kept = Edit("Name", "String", {"Ωmega €", "", "", ""}, [&] {
    // The message names the place, quotes the whole text, and names the first character the page
    // lacks, 'Ω'. The '€' is on the page, so the second try passes.
    ExpectError(
        "Description 'Ωmega €' has a character that the ANSI code page (Windows-1252) of table definitions lacks: "
        "'Ω'");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(dialog->ActiveControl(), dialog->DescriptionEdit);
    dialog->DescriptionEdit->SetText("Omega €");
    Press(dialog->OKButton);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"Omega €", "", "", ""}));
}

// Every value text here fails as a Word. A close that returns nullopt with no ExpectError
// registered therefore means no check ran.
const TFieldDetailsTexts kBadWord{"", "lots", "-5", "x"};

TEST_F(FieldDetailsDlgTest, CancelClosesWithoutChecksAndGivesNothingBack) {
  EXPECT_EQ(Edit("Quantity", "Word", kBadWord,
                 [&] {
                   // The changed description is not returned, because Cancel reads nothing.
                   dialog->DescriptionEdit->SetText("changed");
                   Press(dialog->CancelButton);
                 }),
            std::nullopt);
}

TEST_F(FieldDetailsDlgTest, EscClosesWithoutChecksAndGivesNothingBack) {
  EXPECT_EQ(Edit("Quantity", "Word", kBadWord,
                 [&] {
                   dialog->DescriptionEdit->SetText("changed");
                   // Esc is pressed with focus inside an edit; the button with Cancel() set
                   // answers it.
                   Focus(dialog->MinValueEdit);
                   testing::PressKey(nullptr, Qt::Key_Escape);
                   // ModalResult is read inside the script, before the modal returns.
                   EXPECT_EQ(dialog->ModalResult(), mrCancel);
                 }),
            std::nullopt);
}

TEST_F(FieldDetailsDlgTest, EnterIsOkWithItsChecks) {
  // "1.5" is not an Integer. Enter in an edit presses the default OK, whose check keeps the dialog
  // open. After the text becomes "15", a second Enter closes with mrOk.
  const std::optional<TFieldDetailsTexts> kept = Edit("Quantity", "Integer", {"", "1.5", "", ""}, [&] {
    Focus(dialog->DefaultValueEdit);
    ExpectError("The default value specified is not an Integer Value.");
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(seam.Pending(), 0);
    dialog->DefaultValueEdit->SetText("15");
    // Focus is set again before the second Enter so the key reaches an edit of the dialog.
    Focus(dialog->DefaultValueEdit);
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrOk);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"", "15", "", ""}));
}

TEST_F(FieldDetailsDlgTest, AltOIsOkWithItsChecks) {
  EXPECT_EQ(Edit("Quantity", "Word", kQuantity,
                 [&] {
                   // 100 passes as a Word, so Alt+O presses OK, the checks pass, and the new
                   // maximum comes back.
                   dialog->MaxValueEdit->SetText("100");
                   Focus(dialog->MinValueEdit);
                   PressMnemonic(dialog, Qt::Key_O);
                   EXPECT_EQ(dialog->ModalResult(), mrOk);
                 }),
            (TFieldDetailsTexts{"Units in stock", "0", "0", "100"}));
}

TEST_F(FieldDetailsDlgTest, AltCCancels) {
  EXPECT_EQ(Edit("Quantity", "Word", kBadWord,
                 [&] {
                   // Alt+C presses Cancel although every value text is bad, since Cancel runs no
                   // checks.
                   Focus(dialog->MinValueEdit);
                   PressMnemonic(dialog, Qt::Key_C);
                   EXPECT_EQ(dialog->ModalResult(), mrCancel);
                 }),
            std::nullopt);
}

TEST_F(FieldDetailsDlgTest, ViewingShowsTheTextsReadOnlyWithCloseAsTheOnlyButton) {
  // Texts no check would pass: a view checks nothing.
  const TFieldDetailsTexts shown{"Stored long ago", "lots", "-5", "x"};
  View("Quantity", shown, [&] {
    // ViewFieldDetails sets ViewOnly. In a view OK is hidden and not the default, Cancel is
    // captioned &Close and becomes the default, and the help contexts switch to the view's set.
    EXPECT_TRUE(dialog->ViewOnly);
    EXPECT_FALSE(dialog->OKButton->Visible());
    EXPECT_FALSE(dialog->OKButton->Default());
    EXPECT_EQ(dialog->CancelButton->Caption(), "&Close");
    EXPECT_TRUE(dialog->CancelButton->Default());
    ExpectHelpContexts(44, 45, 46, 47, 48);
    EXPECT_EQ(dialog->Texts(), shown);
    for (TEdit* edit :
         {dialog->DescriptionEdit, dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
      ExpectWritable(edit, false);
    }
    // Keys at a read-only edit leave the stored text as it was.
    TypeInto(dialog->DescriptionEdit, "typed");
    EXPECT_EQ(dialog->DescriptionEdit->Text(), "Stored long ago");
    // Enter in an edit presses Close, with no check of the texts.
    Focus(dialog->MinValueEdit);
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
  // After Close the edits still hold the shown texts, neither checked nor rewritten.
  EXPECT_EQ(dialog->Texts(), shown);
}

TEST_F(FieldDetailsDlgTest, ViewingClosesWithAltCButNeverWithAltO) {
  View("Quantity", kBadWord, [&] {
    Focus(dialog->DefaultValueEdit);
    // OK is hidden in a view, so Alt+O presses nothing and the pump waits out its limit with the
    // result still mrNone. Alt+C then presses Close.
    PressMnemonic(dialog, Qt::Key_O);
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    PressMnemonic(dialog, Qt::Key_C);
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
}

TEST_F(FieldDetailsDlgTest, ViewingClosesWithEsc) {
  View("Quantity", kBadWord, [&] {
    Focus(dialog->MaxValueEdit);
    testing::PressKey(nullptr, Qt::Key_Escape);
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
}

// Where the focus goes when the dialog shows, in either mode, before the window system has its say.
TEST_F(FieldDetailsDlgTest, ShowingMakesTheDescriptionTheActiveControl) {
  // FormShow is called directly, with Cancel made active first, to show that the handler itself
  // moves the active control to the description in either mode.
  for (const bool viewOnly : {true, false}) {
    dialog->ViewOnly = viewOnly;
    dialog->SetActiveControl(dialog->CancelButton);
    dialog->FormShow(dialog);
    EXPECT_EQ(dialog->ActiveControl(), dialog->DescriptionEdit) << viewOnly;
  }
}

TEST_F(FieldDetailsDlgTest, OneDialogServesAViewAndThenAnEditAsItWasBefore) {
  // The view leaves ViewOnly set and the edits locked. The following Edit must bring back OK, the
  // captions, the edit help contexts and writable edits.
  View("Name", {"Customer", "", "", ""}, [&] { Press(dialog->CancelButton); });
  const std::optional<TFieldDetailsTexts> kept = Edit("Amount", "BCD", {"", "", "", ""}, [&] {
    ExpectEditMode();
    EXPECT_FALSE(dialog->ViewOnly);
    for (TEdit* edit :
         {dialog->DescriptionEdit, dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
      ExpectWritable(edit, true);
    }
    dialog->MinValueEdit->SetText("x");
    // "x" fails as a BCD minimum, and "0.01" passes on the next press.
    ExpectError("The minimum value specified is not a BCD Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    dialog->MinValueEdit->SetText("0.01");
    Press(dialog->OKButton);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"", "", "0.01", ""}));
  // And a view after an edit is a view again.
  View("Amount", {"", "", "0.01", ""}, [&] {
    // OK is hidden again and the edits are locked again once the dialog is reused for a view.
    EXPECT_FALSE(dialog->OKButton->Visible());
    ExpectWritable(dialog->MinValueEdit, false);
    Press(dialog->CancelButton);
  });
}

TEST_F(FieldDetailsDlgTest, AViewNeverLetsATextBeChangedThoughTheCallerLeftTheEditsWritable) {
  // A caller preparing the view by hand, as a browse window may, and forgetting the edits.
  dialog->SetCaption("Details for Field Quantity");
  dialog->ViewOnly = true;
  dialog->SetTexts(kQuantity);
  seam.ExpectModal("Details for Field Quantity", [&](TForm&) {
    for (TEdit* edit :
         {dialog->DescriptionEdit, dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
      ExpectWritable(edit, false);
    }
    Press(dialog->CancelButton);
  });
  // Close carries mrCancel, which ShowModal returns.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
}

}  // namespace
}  // namespace kavrin::utility
