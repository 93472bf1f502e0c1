// PELMAR's details page as a user types into it: dates typed the natural way, keywords upper-cased
// letter by letter, and names the table's code page cannot hold refused at the post.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest/QTest>
#include <string>

#include "apps/support/main_form.h"
#include "classlib/data/field.h"
#include "classlib/widgets/db_controls.h"
#include "tests/apps/support/pelmar_window_fixture.h"
#include "tests/classlib/widgets/widget_test_support.h"

namespace kavrin::support {
namespace {

using namespace classlib;
using kavrin::testing::PumpIdle;

using DetailsPageTest = testing::PelmarWindowTest;
using testing::Row;

// Replaces the edit's text by typing as a user does: focus, select all, a key for each character (Qt
// numbers a Latin-1 letter's key by its capital).
void TypeInto(TDBEdit& edit, const QString& text) {
  edit.SetFocus();
  PumpIdle(5);
  edit.LineEdit()->selectAll();
  for (const QChar c : text) {
    int key = c.toUpper().unicode();
    if (c == u' ') key = Qt::Key_Space;
    kavrin::testing::PressKey(nullptr, key, QString(c));
  }
}

void Post(TMainForm& main) {
  QTest::mouseClick(main.Navigator->Button(TNavigateBtn::nbPost), Qt::LeftButton);
  PumpIdle(5);
}

TEST_F(DetailsPageTest, ADateTypedWithSeparatorsIsTheDateMeant) {
  testing::MakeIncidentTable(data, {Row(1)});
  ASSERT_TRUE(Start());
  main->PageControl1->SetActivePage(main->DetailsSheet);
  TypeInto(*main->ReportedOnEdit, "5/6/2025");
  Post(*main);
  EXPECT_EQ(Table().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Table().FieldByName("ReportedOn")->AsString(), "5/6/2025");
}

TEST_F(DetailsPageTest, ANameTheCodePageLacksIsRefusedAndNothingIsStored) {
  testing::MakeIncidentTable(data, {Row(1)});
  ASSERT_TRUE(Start());
  main->PageControl1->SetActivePage(main->DetailsSheet);
  TypeInto(*main->ReportedByEdit, QString::fromUtf8("Øberg"));
  ui.ExpectMessage(TMsgDlgType::mtError,
                   "Field 'Reported By' cannot hold the character 'Ø': the table's code page (CP437) lacks it.",
                   {TMsgDlgBtn::mbOK}, mrOk);
  Post(*main);
  ui.Verify();
  EXPECT_EQ(Table().State(), TDataSetState::dsEdit);
  Table().Cancel();
  EXPECT_EQ(Table().FieldByName("ReportedBy")->AsString(), "Customer 1");
}

TEST_F(DetailsPageTest, KeywordsAreUpperCasedLetterByLetter) {
  testing::MakeIncidentTable(data, {Row(1)});
  ASSERT_TRUE(Start());
  main->PageControl1->SetActivePage(main->DetailsSheet);
  TypeInto(*main->KeywordsEdit, QString::fromUtf8("öffnen ärger"));
  EXPECT_EQ(main->KeywordsEdit->Text(), "ÖFFNEN ÄRGER");
  Post(*main);
  EXPECT_EQ(Table().FieldByName("Keywords")->AsString(), "ÖFFNEN ÄRGER");
}

}  // namespace
}  // namespace kavrin::support
