// The filter and find dialogs on Qt's offscreen platform, reached as the user reaches them: through the
// main window's menu items and tool bar buttons on an open browse window, with a scripted seam for the
// modal runs and the error boxes. Their shared layout, double-clicks into the memo, the memo's limit,
// the filter with the status bar's picture of how the indexes resolve it, a bad expression, what the
// dialogs keep between tables, and the find steps.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/utility/expression_builder.h"
#include "apps/utility/filter_dlg.h"
#include "apps/utility/find_dlg.h"
#include "apps/utility/status_pictures.h"
#include "classlib/data/field.h"
#include "dataset/kavrintb.h"
#include "engine/engine_error.h"
#include "tests/apps/utility/chooser_fixture.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
namespace en = kavrin::engine;

// Names the filter picture the image shows by comparing its image with each of the three filter
// pictures; an empty picture is None, and any other picture fails the test and also reports None.
TStatusPicture PictureOf(TImage* image) {
  if (image->Picture().Empty()) return TStatusPicture::None;
  for (TStatusPicture p : {TStatusPicture::FilterFull, TStatusPicture::FilterPartial, TStatusPicture::FilterNone}) {
    if (image->Picture().Image() == StatusPicture(p).Image()) return p;
  }
  ADD_FAILURE() << "the filter image shows a picture that is no filter picture";
  return TStatusPicture::None;
}

// Double-clicks the entry of the list whose text is item.
void DoubleClickItem(TListBox* list, const std::string& item) {
  // IndexOf is negative when no entry has that text; the ASSERT then leaves this helper before a
  // click on a bad index, with the missing item in the message.
  const int index = list->Items().IndexOf(item);
  ASSERT_GE(index, 0) << item;
  DoubleClick(list, index);
}

std::string MemoText(TExpressionDlg& dialog) { return dialog.FilterExpressionMemo->Caption(); }

void SetMemo(TExpressionDlg& dialog, const std::string& text) { dialog.FilterExpressionMemo->SetCaption(text); }

// The memo counts as focused when it is the dialog's active control.
bool MemoFocused(TExpressionDlg& dialog) { return dialog.ActiveControl() == dialog.FilterExpressionMemo; }

// A sample record as the tests evaluate it.
struct TSampleRow {
  std::int32_t ID;
  std::string City;
  int Visits;
};

class FilterFindDlgTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    // Opens a 30-record table in a browse window; that window's table is the active one the tests
    // work on.
    browse = Open(MakeTable("CUSTOMER", 30));
    ASSERT_NE(browse, nullptr);
    dataset::TKAVRINTable& table = Table();
    // Reads every record once, in the order First and Next give, so expectations come from the
    // data rather than from the dialogs under test.
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(TSampleRow{table.FieldByName("ID")->AsInteger(), table.FieldByName("City")->AsString(),
                                table.FieldByName("Visits")->AsInteger()});
    }
    // The walk left the table at Eof; tests read CurrentID, so the cursor goes back to the first
    // record.
    table.First();
  }

  // Always the active browse window's table, so after a later Open this is the newly opened table.
  dataset::TKAVRINTable& Table() { return *main->ActiveBrowseForm()->Table1; }
  TFilterDlg& FilterDlg() { return *main->FilterDlg; }
  TFindDlg& FindDlg() { return *main->FindDlg; }
  std::int32_t CurrentID() { return Table().FieldByName("ID")->AsInteger(); }

  // IDs of the sampled rows that hold, in the order SetUp read them; the filter test compares a
  // filtered walk with this order.
  std::vector<std::int32_t> IdsWhere(const std::function<bool(const TSampleRow&)>& holds) const {
    std::vector<std::int32_t> ids;
    for (const TSampleRow& r : rows) {
      if (holds(r)) ids.push_back(r.ID);
    }
    return ids;
  }

  // Opens the filter dialog through the menu item or the tool bar button; script plays the user.
  void RunFilter(bool button, const std::function<void(TFilterDlg&)>& script) {
    // The modal expectation is registered before the click that opens the dialog; the script then
    // plays the user while the dialog is up.
    ui.ExpectModal(FilterDlgCaption, [&](TForm&) { script(FilterDlg()); });
    // True opens the dialog from the tool bar button, false from the menu item, so cases can cover
    // both routes.
    if (button) {
      Press(main->FilterBtn);
    } else {
      ClickItem(main->FilterItem);
    }
  }
  void RunFind(bool button, const std::function<void(TFindDlg&)>& script) {
    ui.ExpectModal(FindDlgCaption, [&](TForm&) { script(FindDlg()); });
    if (button) {
      Press(main->FindBtn);
    } else {
      ClickItem(main->FindItem);
    }
  }
  // Sets the expression and presses "&Set".
  void SetFilter(const std::string& text, bool noPartial = false, bool caseInsensitive = false, bool button = false) {
    RunFilter(button, [&](TFilterDlg& d) {
      SetMemo(d, text);
      d.NoPartialCheckBox->SetChecked(noPartial);
      d.CaseInsensitiveCheckBox->SetChecked(caseInsensitive);
      Press(d.OKBtn);
      // Set closes the dialog with mrOk; a rejected expression leaves it at mrNone, as the bad
      // expression test shows.
      EXPECT_EQ(d.ModalResult(), mrOk);
    });
  }

  // Clicks the Qt button behind the control, so the press takes the same clicked path as a user's
  // click; a control whose widget is no QAbstractButton fails the test instead.
  static void Press(TControl* control) {
    auto* widget = qobject_cast<QAbstractButton*>(control->Widget());
    ASSERT_NE(widget, nullptr);
    widget->click();
  }

  TBrowseForm* browse = nullptr;
  std::vector<TSampleRow> rows;
};

TEST_F(FilterFindDlgTest, TheTwoDialogsShareOneLayoutWithTheirOwnCaptionsAndHelpContexts) {
  struct TButtonRow {
    TButton* Button;
    const char* Caption;
    int Tag;
  };
  const struct {
    TExpressionDlg* Dialog;
    const char* Caption;
    const char* ExpressionCaption;
    const char* OptionsCaption;
    int Help;
    std::vector<TButtonRow> Buttons;
    TButton* Default;
    TButton* Cancel;
  } cases[] = {
      {main->FilterDlg,
       "Set a Filter",
       "Enter the Filter Expression",
       "Filter Options",
       49,
       {{main->FilterDlg->OKBtn, "&Set", 54},
        {main->FilterDlg->ClearBtn, "&Clear", 55},
        {main->FilterDlg->CancelBtn, "&Cancel", 56}},
       main->FilterDlg->OKBtn,
       main->FilterDlg->CancelBtn},
      {main->FindDlg,
       "Find a Record",
       "Enter the Find Expression",
       "Find Options",
       57,
       {{main->FindDlg->FirstBtn, "&First", 62},
        {main->FindDlg->PriorBtn, "&Prior", 63},
        {main->FindDlg->NextBtn, "&Next", 64},
        {main->FindDlg->LastBtn, "&Last", 65},
        {main->FindDlg->CancelBtn, "&Cancel", 66}},
       main->FindDlg->FirstBtn,
       main->FindDlg->CancelBtn},
  };
  // Each dialog's help contexts form one run from its Help value: the controls of its groups take
  // Help to Help + 4, both check boxes sharing Help + 4, then the buttons follow, 54 to 56 for the
  // filter and 62 to 66 for find.
  for (const auto& c : cases) {
    TExpressionDlg& d = *c.Dialog;
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(d.Caption(), c.Caption);
    EXPECT_EQ(d.BorderStyle(), TFormBorderStyle::bsDialog);
    EXPECT_EQ(d.Position(), TPosition::poScreenCenter);
    EXPECT_EQ(d.RememberedTableName(), "0");
    const struct {
      TGroupBox* Group;
      TWinControl* Control;
      const char* Caption;
      int Tag;
    } groups[] = {{d.AvailableFieldsGroup, d.AvailableFieldsList, "Available Fields", c.Help},
                  {d.RelationalOperatorsGroup, d.RelationalOperatorsList, "Relational Operators", c.Help + 1},
                  {d.JoinOperatorsGroup, d.JoinOperatorsList, "Logical Operators", c.Help + 2},
                  {d.ExpressionGroup, d.FilterExpressionMemo, c.ExpressionCaption, c.Help + 3},
                  {d.OptionsGroup, d.NoPartialCheckBox, c.OptionsCaption, c.Help + 4},
                  {d.OptionsGroup, d.CaseInsensitiveCheckBox, c.OptionsCaption, c.Help + 4}};
    // Each control sits in its group and carries the same help context.
    for (const auto& g : groups) {
      EXPECT_EQ(g.Group->Caption(), g.Caption);
      EXPECT_EQ(g.Group->Tag, g.Tag) << g.Caption;
      EXPECT_EQ(g.Control->Tag, g.Tag) << g.Caption;
      EXPECT_EQ(g.Control->Parent(), g.Group) << g.Caption;
    }
    // The operator lists hold exactly these entries in this order, with Sorted on.
    EXPECT_EQ(ItemsOf(d.RelationalOperatorsList),
              (Texts{"<   Is Less Than", "<= Is Less Than or Equal To", "<> Does not Equal", "=   Equals",
                     ">   Is Greater Than", ">= Is Greater Than or Equal To"}));
    EXPECT_EQ(ItemsOf(d.JoinOperatorsList), (Texts{"And", "Not", "Or"}));
    EXPECT_TRUE(d.RelationalOperatorsList->Sorted());
    EXPECT_TRUE(d.JoinOperatorsList->Sorted());
    EXPECT_EQ(d.FilterExpressionMemo->MaxLength(), 255);
    EXPECT_EQ(d.FilterExpressionMemo->ScrollBars(), TScrollStyle::ssVertical);
    EXPECT_EQ(d.NoPartialCheckBox->Caption(), "No Partial Comparisons");
    EXPECT_EQ(d.CaseInsensitiveCheckBox->Caption(), "Case-Insensitive");
    for (const TButtonRow& b : c.Buttons) {
      EXPECT_EQ(b.Button->Caption(), b.Caption);
      EXPECT_EQ(b.Button->Tag, b.Tag) << b.Caption;
      // Exactly one button per dialog is the default and one the cancel button: Set and Cancel for
      // the filter, First and Cancel for find.
      EXPECT_EQ(b.Button->Default(), b.Button == c.Default) << b.Caption;
      EXPECT_EQ(b.Button->Cancel(), b.Button == c.Cancel) << b.Caption;
    }
  }
}

TEST_F(FilterFindDlgTest, DoubleClicksPutTheirTextAtTheCaretInPlaceOfTheSelectionAndFocusTheMemo) {
  const std::string odd = dir.PathOf("ODD.DAT");
  // The field names here probe quoting: Last Name holds a space and Or is also a join operator's
  // word; ID has the primary index and Last Name the ByLast one, so only those two carry
  // (Optimized).
  en::testing::CreateTableAt(
      odd,
      {en::testing::Field(1, "ID", en::ftInteger), en::testing::Field(2, "Last Name", en::ftString, 10),
       en::testing::Field(3, "Or", en::ftInteger)},
      {en::testing::Index("", {1}, true), en::testing::Index("ByLast", {2})});
  Open(odd);
  // The same script runs against the filter dialog and then the find dialog.
  for (const bool find : {false, true}) {
    SCOPED_TRACE(find ? "find" : "filter");
    auto script = [&](TExpressionDlg& d) {
      EXPECT_EQ(ItemsOf(d.AvailableFieldsList), (Texts{"ID  (Optimized)", "Last Name  (Optimized)", "Or"}));
      // The field list holds the focus when the dialog opens.
      EXPECT_EQ(d.ActiveControl(), d.AvailableFieldsList);
      DoubleClickItem(d.AvailableFieldsList, "Last Name  (Optimized)");
      // A field name with a space goes in inside brackets, as does Or below, while FirstName in
      // the memo test goes in bare.
      EXPECT_EQ(MemoText(d), "[Last Name]");
      EXPECT_TRUE(MemoFocused(d));
      DoubleClickItem(d.RelationalOperatorsList, "<= Is Less Than or Equal To");
      // An operator goes in with a blank on each side, so it follows the field name after a single
      // blank.
      EXPECT_EQ(MemoText(d), "[Last Name] <= ");
      // In the middle, in place of the selection.
      SetMemo(d, "X = 1 and ID = 2");
      // Selecting the first character, X, makes the inserted [Or] replace it.
      d.FilterExpressionMemo->SetSelStart(0);
      d.FilterExpressionMemo->SetSelLength(1);
      DoubleClickItem(d.AvailableFieldsList, "Or");
      EXPECT_EQ(MemoText(d), "[Or] = 1 and ID = 2");
      // In "[Or] = 1 and ID = 2" positions 8 to 12 hold " and ", so " Or " replaces it, blanks
      // included, keeping single blanks around Or.
      d.FilterExpressionMemo->SetSelStart(8);
      d.FilterExpressionMemo->SetSelLength(5);
      DoubleClickItem(d.JoinOperatorsList, "Or");
      EXPECT_EQ(MemoText(d), "[Or] = 1 Or ID = 2");
      EXPECT_TRUE(MemoFocused(d));
      const struct {
        TListBox* List;
        const char* Item;
        const char* Inserted;
      } operators[] = {
          {d.RelationalOperatorsList, "<   Is Less Than", " < "},
          {d.RelationalOperatorsList, "<= Is Less Than or Equal To", " <= "},
          {d.RelationalOperatorsList, "<> Does not Equal", " <> "},
          {d.RelationalOperatorsList, "=   Equals", " = "},
          {d.RelationalOperatorsList, ">   Is Greater Than", " > "},
          {d.RelationalOperatorsList, ">= Is Greater Than or Equal To", " >= "},
          {d.JoinOperatorsList, "And", " And "},
          {d.JoinOperatorsList, "Not", " Not "},
          {d.JoinOperatorsList, "Or", " Or "},
      };
      // On an empty memo each double-click shows exactly what its entry inserts.
      for (const auto& o : operators) {
        SetMemo(d, "");
        DoubleClickItem(o.List, o.Item);
        EXPECT_EQ(MemoText(d), o.Inserted) << o.Item;
      }
      // Cancel ends the modal run; the cast reaches the Cancel button of whichever dialog the
      // script runs in.
      Press(find ? static_cast<TFindDlg&>(d).CancelBtn : static_cast<TFilterDlg&>(d).CancelBtn);
    };
    if (find) {
      RunFind(false, script);
    } else {
      RunFilter(false, script);
    }
  }
}

TEST_F(FilterFindDlgTest, TheMemoHoldsAtMost255Characters) {
  RunFilter(false, [&](TFilterDlg& d) {
    // Typed past the limit: the rest does not go in.
    d.FilterExpressionMemo->SetFocus();
    ASSERT_TRUE(MemoFocused(d));
    kavrin::testing::TypeText(std::string(300, 'v'));
    EXPECT_EQ(MemoText(d), std::string(255, 'v'));
    // A double-click whose text does not fit puts in nothing rather than half of it.
    SetMemo(d, std::string(250, 'w'));
    d.FilterExpressionMemo->SetSelStart(250);
    // FirstName has 9 characters, and 250 + 9 = 259 passes 255, so nothing goes in; " Or " makes
    // 254 and fits.
    DoubleClickItem(d.AvailableFieldsList, "FirstName");
    EXPECT_EQ(MemoText(d), std::string(250, 'w'));
    DoubleClickItem(d.JoinOperatorsList, "Or");
    EXPECT_EQ(MemoText(d), std::string(250, 'w') + " Or ");
    // In place of a selection it may fit.
    d.FilterExpressionMemo->SetSelStart(0);
    // Replacing 20 characters frees room: 254 - 20 + 9 = 243, that is the 9 of FirstName, 230 w
    // and the 4 of " Or ".
    d.FilterExpressionMemo->SetSelLength(20);
    DoubleClickItem(d.AvailableFieldsList, "FirstName");
    EXPECT_EQ(MemoText(d), "FirstName" + std::string(230, 'w') + " Or ");
    // A paste past the limit keeps what fits.
    SetMemo(d, std::string(250, 'w'));
    d.FilterExpressionMemo->SetSelStart(0);
    // The paste lands at 0 with nothing selected; 250 + 10 passes the limit, so only its first 5
    // characters go in, reaching 255.
    d.FilterExpressionMemo->SetSelText("0123456789");
    EXPECT_EQ(MemoText(d), "01234" + std::string(250, 'w'));
    Press(d.CancelBtn);
  });
}

TEST_F(FilterFindDlgTest, SetFiltersTheTableAndTheStatusBarShowsHowFarItsIndexesResolveIt) {
  const struct {
    const char* Expression;
    bool Button;
    std::function<bool(const TSampleRow&)> Holds;
    TStatusPicture Picture;
  } cases[] = {
      {"ID <= 12", false, [](const TSampleRow& r) { return r.ID <= 12; }, TStatusPicture::FilterFull},
      {"ID <= 12 and Visits > 40", true, [](const TSampleRow& r) { return r.ID <= 12 && r.Visits > 40; },
       TStatusPicture::FilterPartial},
      {"Visits > 40", false, [](const TSampleRow& r) { return r.Visits > 40; }, TStatusPicture::FilterNone},
      {"ID > 25 or City = 'Oslo'", true, [](const TSampleRow& r) { return r.ID > 25 || r.City == "Oslo"; },
       TStatusPicture::FilterFull},
  };
  // Each case pairs an expression with the picture the status bar must show: full for conditions
  // on ID or City alone, partial when an ID condition is joined to one on Visits, none for Visits
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expression);
    SetFilter(c.Expression, false, false, c.Button);
    EXPECT_TRUE(Table().Filtered());
    std::vector<std::int32_t> shown;
    // Walks the filtered table; only matching records may appear, in the sampled order.
    for (Table().First(); !Table().Eof(); Table().Next()) shown.push_back(CurrentID());
    EXPECT_EQ(shown, IdsWhere(c.Holds));
    // Pending idle work runs before the picture is read.
    kavrin::testing::PumpIdle();
    EXPECT_EQ(PictureOf(main->FilterImage), c.Picture);
  }
  // The memo holds the last expression set; Clear closes with mrOk and turns filtering off but
  // leaves the text on the table, so all 30 records return and the filter image is empty.
  RunFilter(true, [&](TFilterDlg& d) {
    EXPECT_EQ(MemoText(d), "ID > 25 or City = 'Oslo'");
    Press(d.ClearBtn);
    EXPECT_EQ(d.ModalResult(), mrOk);
  });
  EXPECT_FALSE(Table().Filtered());
  EXPECT_EQ(Table().Filter(), "ID > 25 or City = 'Oslo'");
  EXPECT_EQ(Table().RecordCount(), 30);
  kavrin::testing::PumpIdle();
  EXPECT_EQ(PictureOf(main->FilterImage), TStatusPicture::None);
}

TEST_F(FilterFindDlgTest, ABadExpressionShowsTheParsersMessageAndKeepsTheDialogOpen) {
  // A good filter is set first so each bad try can be checked against it staying in place.
  SetFilter("Visits > 40");
  for (const bool find : {false, true}) {
    // Three texts the dataset layer rejects, as the ASSERT below confirms for each.
    for (const char* bad : {"Visits >", "Vists > 3", "Born = 5"}) {
      SCOPED_TRACE(std::string(bad) + (find ? " (find)" : " (filter)"));
      // The message the dataset layer raises for the same text.
      std::string message;
      // The expected message comes from calling SetFilter with the same text, so the test need not
      // spell out the parser's wording.
      try {
        Table().SetFilter(bad);
      } catch (const en::EDatabaseError& e) {
        message = e.what();
      }
      ASSERT_NE(message, "");
      // Filtering is on before the filter dialog and off before find; either way the checks after
      // the run expect it off, with the good text kept.
      Table().SetFiltered(!find);
      auto script = [&](TExpressionDlg& d, TButton* run, TButton* cancel) {
        SetMemo(d, bad);
        d.AvailableFieldsList->SetFocus();
        // The error box is expected before the press that raises it and is answered with OK.
        ui.ExpectMessage(TMsgDlgType::mtError, message, {TMsgDlgBtn::mbOK}, mrOk);
        Press(run);
        // mrNone means the dialog is still up after the error.
        EXPECT_EQ(d.ModalResult(), mrNone) << "the dialog closed";
        // Focus went from the field list back into the memo, with the bad text left for editing.
        EXPECT_TRUE(MemoFocused(d));
        EXPECT_EQ(MemoText(d), bad);
        Press(cancel);
      };
      if (find) {
        RunFind(false, [&](TFindDlg& d) { script(d, d.FirstBtn, d.CancelBtn); });
      } else {
        RunFilter(false, [&](TFilterDlg& d) { script(d, d.OKBtn, d.CancelBtn); });
      }
      EXPECT_EQ(Table().Filtered(), false);
      EXPECT_EQ(Table().Filter(), "Visits > 40");
    }
  }
}

TEST_F(FilterFindDlgTest, TheExpressionStaysForATableOfTheRememberedNameAndTheFieldsAreAlwaysTheActiveTables) {
  // Case-insensitive is on so the later runs can show the options are kept too.
  SetFilter("Visits > 40", false, true);
  // The remembered name is the file name without its folder.
  EXPECT_EQ(FilterDlg().RememberedTableName(), "CUSTOMER.DAT");
  EXPECT_EQ(Table().Filter(), "Visits > 40");
  // The same table again: as left.
  RunFilter(false, [&](TFilterDlg& d) {
    EXPECT_EQ(MemoText(d), "Visits > 40");
    EXPECT_FALSE(d.NoPartialCheckBox->Checked());
    EXPECT_TRUE(d.CaseInsensitiveCheckBox->Checked());
    EXPECT_EQ(d.AvailableFieldsList->Items().Strings(1), "LastName  (Optimized)");
    Press(d.CancelBtn);
  });

  // A table of the remembered name in another folder, with other fields: the expression stays, the
  // field list is that table's.
  const std::string twin = dir.PathOf("TWIN/CUSTOMER.DAT");
  std::filesystem::create_directories(dir.PathOf("TWIN"));
  // Same file name in the folder TWIN with other fields; only Code has an index, so only it is
  // marked (Optimized).
  en::testing::CreateTableAt(
      twin, {en::testing::Field(1, "Code", en::ftInteger), en::testing::Field(2, "Visits", en::ftSmallInt)},
      {en::testing::Index("", {1}, true)});
  Open(twin);
  RunFilter(false, [&](TFilterDlg& d) {
    EXPECT_EQ(MemoText(d), "Visits > 40");
    EXPECT_TRUE(d.CaseInsensitiveCheckBox->Checked());
    EXPECT_EQ(ItemsOf(d.AvailableFieldsList), (Texts{"Code  (Optimized)", "Visits"}));
    Press(d.CancelBtn);
  });

  // Another table: an empty memo and the options that table's filter has; a cancel remembers nothing.
  Open(MakeTable("OTHER", 5));
  // The new table's filter options are set before the dialog opens, and its check boxes show them.
  Table().SetFilterOptions(classlib::foNoPartialCompare);
  RunFilter(true, [&](TFilterDlg& d) {
    EXPECT_EQ(MemoText(d), "");
    EXPECT_TRUE(d.NoPartialCheckBox->Checked());
    EXPECT_FALSE(d.CaseInsensitiveCheckBox->Checked());
    Press(d.CancelBtn);
  });
  // The cancelled run left the remembered name alone.
  EXPECT_EQ(FilterDlg().RememberedTableName(), "CUSTOMER.DAT");

  // The find dialog keeps its own.
  RunFind(false, [&](TFindDlg& d) {
    // The find dialog has not run yet, so its memo is empty; its check box follows the table's
    // options and its field list the active table.
    EXPECT_EQ(MemoText(d), "");
    EXPECT_TRUE(d.NoPartialCheckBox->Checked());
    EXPECT_EQ(ItemsOf(d.AvailableFieldsList),
              (Texts{"ID  (Optimized)", "LastName  (Optimized)", "FirstName", "City  (Optimized)", "Born", "Credit",
                     "Balance", "Active", "Visits", "Notes"}));
    Press(d.CancelBtn);
  });
}

TEST_F(FilterFindDlgTest, FindStepsMoveToTheMatchingRecordsAndNextAndPriorKeepTheExpressionTheyFound) {
  const std::vector<std::int32_t> expected = IdsWhere([](const TSampleRow& r) { return r.Visits > 40; });
  // The test reads the first, second, last and second to last match, so it needs at least three.
  ASSERT_GE(expected.size(), 3u);
  RunFind(false, [&](TFindDlg& d) {
    SetMemo(d, "Visits > 40");
    Press(d.FirstBtn);
    EXPECT_EQ(d.ModalResult(), mrOk);
  });
  EXPECT_EQ(CurrentID(), expected[0]);
  // Find moves the cursor without filtering: all 30 records stay visible.
  EXPECT_FALSE(Table().Filtered());
  EXPECT_EQ(Table().RecordCount(), 30);
  EXPECT_EQ(FindDlg().RememberedTableName(), "CUSTOMER.DAT");

  // "&Next" after editing the memo searches with the previous expression.
  RunFind(true, [&](TFindDlg& d) {
    EXPECT_EQ(MemoText(d), "Visits > 40");
    SetMemo(d, "Visits > 1000");
    // Next searches with the expression of the last find, Visits > 40, not the edited text.
    Press(d.NextBtn);
  });
  EXPECT_EQ(CurrentID(), expected[1]);
  RunFind(false, [&](TFindDlg& d) {
    // The edited text stays in the memo for the next opening.
    EXPECT_EQ(MemoText(d), "Visits > 1000");
    SetMemo(d, "Visits > 40");
    // Last with Visits > 40 goes to the final match; Prior then steps to the one before it.
    Press(d.LastBtn);
  });
  EXPECT_EQ(CurrentID(), expected.back());
  RunFind(true, [&](TFindDlg& d) { Press(d.PriorBtn); });
  EXPECT_EQ(CurrentID(), expected[expected.size() - 2]);

  // Nothing found: the record stays.
  RunFind(false, [&](TFindDlg& d) {
    SetMemo(d, "Visits > 1000");
    Press(d.FirstBtn);
  });
  // The record stays current, so the test relies on no sample row having more than 1000 visits.
  EXPECT_EQ(CurrentID(), expected[expected.size() - 2]);
  // Next, with Visits > 1000 in the memo, finds nothing either and the record stays.
  RunFind(false, [&](TFindDlg& d) { Press(d.NextBtn); });
  EXPECT_EQ(CurrentID(), expected[expected.size() - 2]);
  EXPECT_FALSE(Table().Filtered());
}

}  // namespace
}  // namespace kavrin::utility::testing
