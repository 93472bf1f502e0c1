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
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

class FieldDetailsDlgTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    runtime::ResetFormatSettings();
    dialog = TForm::Create<TFieldDetailsDlg>(&Application());
  }
  void TearDown() override {
    Free(dialog);
    WidgetTest::TearDown();
  }

  // The structure editor's use, with the script as the user's part.
  std::optional<TFieldDetailsTexts> Edit(const std::string& name, const std::string& type,
                                         const TFieldDetailsTexts& texts, const std::function<void()>& script) {
    seam.ExpectModal("Details for Field " + name, [&](TForm&) { script(); });
    return EditFieldDetails(*dialog, name, type, texts);
  }
  // A browse window's use.
  void View(const std::string& name, const TFieldDetailsTexts& texts, const std::function<void()>& script) {
    seam.ExpectModal("Details for Field " + name, [&](TForm&) { script(); });
    ViewFieldDetails(*dialog, name, texts);
  }

  void ExpectError(const std::string& text) {
    seam.ExpectMessage(TMsgDlgType::mtError, text, {TMsgDlgBtn::mbOK}, mrOk);
  }
  void Focus(TWinControl* control) {
    control->SetFocus();
    ASSERT_TRUE(testing::PumpUntil([&] { return control->Focused(); }));
  }
  void ExpectWritable(TEdit* edit, bool writable) {
    EXPECT_EQ(edit->ReadOnly(), !writable);
    EXPECT_EQ(edit->Color(), writable ? clWindow : clSilver);
    EXPECT_EQ(edit->TabStop(), writable);
  }
  void ExpectHelpContexts(int description, int defaultValue, int minimum, int maximum, int cancel) {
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
    EXPECT_TRUE(dialog->OKButton->Visible());
    EXPECT_TRUE(dialog->OKButton->Default());
    EXPECT_EQ(dialog->CancelButton->Caption(), "&Cancel");
    EXPECT_FALSE(dialog->CancelButton->Default());
    ExpectHelpContexts(138, 139, 140, 141, 143);
    EXPECT_TRUE(testing::PumpUntil([&] { return dialog->DescriptionEdit->Focused(); }));
  }

  testing::GTestScriptedUi seam;
  TFieldDetailsDlg* dialog = nullptr;
};

const TFieldDetailsTexts kQuantity{"Units in stock", "0", "0", "9999"};

TEST_F(FieldDetailsDlgTest, TheDialogIsBuiltAsTheUtilityUsesIt) {
  EXPECT_EQ(dialog->Caption(), "Details for Field");
  EXPECT_EQ(dialog->BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(dialog->Position(), TPosition::poScreenCenter);
  EXPECT_FALSE(dialog->ViewOnly);
  EXPECT_EQ(dialog->ReferenceGroupBox->Caption(), "Reference");
  EXPECT_EQ(dialog->NewRecordGroupBox->Caption(), "New Record");
  EXPECT_EQ(dialog->RangeChecksGroupBox->Caption(), "Range Checks");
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
  EXPECT_EQ(dialog->OKButton->ModalResult, mrOk);
  EXPECT_EQ(dialog->CancelButton->ModalResult, mrCancel);
  EXPECT_TRUE(dialog->CancelButton->Cancel());
}

TEST_F(FieldDetailsDlgTest, EditingShowsTheTextsAndOkHandsBackWhatWasTyped) {
  const std::optional<TFieldDetailsTexts> kept = Edit("Quantity", "Word", kQuantity, [&] {
    ExpectEditMode();
    EXPECT_EQ(dialog->Texts(), kQuantity);
    EXPECT_EQ(dialog->FieldType, "Word");
    for (TEdit* edit :
         {dialog->DescriptionEdit, dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
      ExpectWritable(edit, true);
    }
    // Typed as a user types, over the old text.
    dialog->DescriptionEdit->SelectAll();
    testing::TypeText("On hand");
    Focus(dialog->MaxValueEdit);
    dialog->MaxValueEdit->SelectAll();
    testing::TypeText("65535");
    Press(dialog->OKButton);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"On hand", "0", "0", "65535"}));
}

TEST_F(FieldDetailsDlgTest, AFieldWithoutValuesHasOnlyItsDescriptionToEdit) {
  for (const char* type : {"Bytes", "Memo", "Graphic", "Blob"}) {
    SCOPED_TRACE(type);
    const std::optional<TFieldDetailsTexts> kept = Edit("Notes", type, {"Old", "", "", ""}, [&] {
      ExpectWritable(dialog->DescriptionEdit, true);
      for (TEdit* edit : {dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
        ExpectWritable(edit, false);
      }
      Focus(dialog->DefaultValueEdit);
      testing::TypeText("typed");
      EXPECT_EQ(dialog->DefaultValueEdit->Text(), "");
      dialog->DescriptionEdit->SetText("New");
      Press(dialog->OKButton);
    });
    EXPECT_EQ(kept, (TFieldDetailsTexts{"New", "", "", ""}));
  }
}

TEST_F(FieldDetailsDlgTest, ABadDefaultIsReportedBeforeABadMinimumAndEachKeepsTheDialogOpen) {
  const std::optional<TFieldDetailsTexts> kept = Edit("Born", "Date", {"", "NOW", "date", "12/31/2099"}, [&] {
    ExpectError("The default value specified is not a Date Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_TRUE(dialog->Showing());
    EXPECT_EQ(dialog->ActiveControl(), dialog->DefaultValueEdit);

    dialog->DefaultValueEdit->SetText("date");
    ExpectError("The minimum value specified is not a Date Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(dialog->ActiveControl(), dialog->MinValueEdit);

    dialog->MinValueEdit->SetText("1/1/1900");
    dialog->MaxValueEdit->SetText("2/30/2099");
    ExpectError("The maximum value specified is not a Date Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(dialog->ActiveControl(), dialog->MaxValueEdit);

    dialog->MaxValueEdit->SetText("");
    Press(dialog->OKButton);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"", "date", "1/1/1900", ""}));
}

TEST_F(FieldDetailsDlgTest, MessagesFollowTheFieldsType) {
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
      Press(dialog->CancelButton);
    });
    EXPECT_EQ(kept, std::nullopt);
  }
}

TEST_F(FieldDetailsDlgTest, BooleanValuesComeBackAsTrueOrFalse) {
  const std::optional<TFieldDetailsTexts> kept =
      Edit("Paid", "Boolean", {"paid yet", "true", "FALSE", "tRUE"}, [&] { Press(dialog->OKButton); });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"paid yet", "True", "False", "True"}));
  // The edits hold what is kept, for a caller that reads them.
  EXPECT_EQ(dialog->DefaultValueEdit->Text(), "True");
  EXPECT_EQ(dialog->MinValueEdit->Text(), "False");
}

TEST_F(FieldDetailsDlgTest, ATextWindows1252CannotHoldIsRefusedNotStoredAsQuestionMarks) {
  const std::optional<TFieldDetailsTexts> kept = Edit("Name", "String", {"Ωmega €", "", "", ""}, [&] {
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

TEST_F(FieldDetailsDlgTest, CancelAndEscCloseWithoutChecksAndGiveNothingBack) {
  const TFieldDetailsTexts bad{"", "lots", "-5", "x"};
  EXPECT_EQ(Edit("Quantity", "Word", bad,
                 [&] {
                   dialog->DescriptionEdit->SetText("changed");
                   Press(dialog->CancelButton);
                 }),
            std::nullopt);
  EXPECT_EQ(Edit("Quantity", "Word", bad,
                 [&] {
                   dialog->DescriptionEdit->SetText("changed");
                   Focus(dialog->MinValueEdit);
                   testing::PressKey(nullptr, Qt::Key_Escape);
                   EXPECT_EQ(dialog->ModalResult(), mrCancel);
                 }),
            std::nullopt);
}

TEST_F(FieldDetailsDlgTest, EnterIsOkWithItsChecks) {
  const std::optional<TFieldDetailsTexts> kept = Edit("Quantity", "Integer", {"", "1.5", "", ""}, [&] {
    Focus(dialog->DefaultValueEdit);
    ExpectError("The default value specified is not an Integer Value.");
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(seam.Pending(), 0);
    dialog->DefaultValueEdit->SetText("15");
    Focus(dialog->DefaultValueEdit);
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrOk);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"", "15", "", ""}));
}

TEST_F(FieldDetailsDlgTest, MnemonicsPressOkAndCancel) {
  EXPECT_EQ(Edit("Quantity", "Word", kQuantity,
                 [&] {
                   Focus(dialog->MinValueEdit);
                   QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
                   EXPECT_EQ(dialog->ModalResult(), mrCancel);
                 }),
            std::nullopt);
  EXPECT_EQ(Edit("Quantity", "Word", kQuantity,
                 [&] {
                   dialog->MaxValueEdit->SetText("100");
                   Focus(dialog->MinValueEdit);
                   QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
                   EXPECT_EQ(dialog->ModalResult(), mrOk);
                 }),
            (TFieldDetailsTexts{"Units in stock", "0", "0", "100"}));
}

TEST_F(FieldDetailsDlgTest, ViewingShowsTheTextsReadOnlyWithCloseAsTheOnlyButton) {
  // Texts no check would pass: a view checks nothing.
  const TFieldDetailsTexts shown{"Stored long ago", "lots", "-5", "x"};
  View("Quantity", shown, [&] {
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
    EXPECT_TRUE(testing::PumpUntil([&] { return dialog->DescriptionEdit->Focused(); }));
    testing::TypeText("typed");
    EXPECT_EQ(dialog->DescriptionEdit->Text(), "Stored long ago");
    // Enter presses Close, with no check of the texts.
    testing::PressKey(nullptr, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
  EXPECT_EQ(dialog->Texts(), shown);
}

TEST_F(FieldDetailsDlgTest, ViewingClosesWithEscOrTheCloseMnemonicAndOkCannotBeReached) {
  View("Quantity", kQuantity, [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
  View("Quantity", kQuantity, [&] {
    testing::PressKey(nullptr, Qt::Key_Escape);
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
  });
}

TEST_F(FieldDetailsDlgTest, OneDialogServesAViewAndThenAnEditAsItWasBefore) {
  View("Name", {"Customer", "", "", ""}, [&] { Press(dialog->CancelButton); });
  const std::optional<TFieldDetailsTexts> kept = Edit("Amount", "BCD", {"", "", "", ""}, [&] {
    ExpectEditMode();
    EXPECT_FALSE(dialog->ViewOnly);
    for (TEdit* edit :
         {dialog->DescriptionEdit, dialog->DefaultValueEdit, dialog->MinValueEdit, dialog->MaxValueEdit}) {
      ExpectWritable(edit, true);
    }
    dialog->MinValueEdit->SetText("x");
    ExpectError("The minimum value specified is not a BCD Value.");
    Press(dialog->OKButton);
    EXPECT_EQ(seam.Pending(), 0);
    dialog->MinValueEdit->SetText("0.01");
    Press(dialog->OKButton);
  });
  EXPECT_EQ(kept, (TFieldDetailsTexts{"", "", "0.01", ""}));
  // And a view after an edit is a view again.
  View("Amount", {"", "", "0.01", ""}, [&] {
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
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
}

}  // namespace
}  // namespace kavrin::utility
namespace kavrin::utility {
TEST_F(FieldDetailsDlgTest, ZZDebug) {
  auto dump = [&](const char* where) {
    QWidget* f = QApplication::focusWidget();
    QWidget* a = QApplication::activeWindow();
    std::printf("%s: focus=%s(%p) active=%p dialogwin=%p desc=%p visible=%d\n", where,
                f ? f->metaObject()->className() : "-", (void*)f, (void*)a, (void*)dialog->FrameWidget(),
                (void*)dialog->DescriptionEdit->Widget(), dialog->FrameWidget()->isVisible());
  };
  for (int round = 0; round < 2; ++round) {
    seam.ExpectModal("Details for Field X", [&](TForm&) {
      dump("start");
      testing::PumpUntil([&] { return false; }, 300);
      dump("after pump");
      Press(dialog->CancelButton);
    });
    ViewFieldDetails(*dialog, "X", kQuantity);
    dump("after view");
    seam.ExpectModal("Details for Field X", [&](TForm&) {
      dump("edit start");
      testing::PumpUntil([&] { return false; }, 300);
      dump("edit after pump");
      Press(dialog->CancelButton);
    });
    EditFieldDetails(*dialog, "X", "Word", kQuantity);
  }
}
}
