/*
 * Builds the shared expression dialog in code and runs it. Double-clicks on the field and operator
 * lists go through InsertText into the memo, and LimitMemo holds the memo to ExpressionTextLimit.
 * Run takes the table's setup from PrepareExpression and refreshes the field list through
 * ShowFields. Unless the remembered name matches, it also resets the memo and options, then points
 * served_ at the table only while ShowModal runs. fields_ mirrors the field list box entry for
 * entry, so a list index is also an index into fields_. Each control's Tag holds its help context,
 * counting up from the description's HelpContext.
 */
#include "apps/utility/expression_dlg.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/screen.h"
#include "dataset/kavrintb.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// The command button column. Rows start at top 14 and are 31 apart, so row 2 sits at top 76.
constexpr int kButtonLeft = 370;
constexpr int kButtonTop = 14;
constexpr int kButtonStep = 31;

// Creates the group on the form and the list inside it, with the list's bounds relative to the
// group. The list is inset 8 at each side, 18 at the top and 8 at the bottom. Example: TRect{8, 8,
// 160, 204} gives a 152×196 group and a 136×170 list. Group and list carry the same tag.
TListBox* GroupedList(TForm& form, TGroupBox*& group, const char* caption, TRect bounds, int tag) {
  group = new TGroupBox(form);
  group->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
  group->SetCaption(caption);
  group->Tag = tag;
  auto* list = new TListBox(*group);
  list->SetBounds(8, 18, bounds.Right - bounds.Left - 16, bounds.Bottom - bounds.Top - 26);
  list->Tag = tag;
  return list;
}

// Characters in the memo, as its limit counts them (a line break is one).
int MemoLength(const QTextEdit& edit) { return edit.document()->characterCount() - 1; }

// Keeps the memo within its limit whatever puts text in (typing, pasting, dropping): the end of what
// came in last goes again.
void LimitMemo(TMemo& memo, int limit) {
  QTextEdit* edit = memo.TextEdit();
  QObject::connect(edit->document(), &QTextDocument::contentsChange, edit, [edit, limit](int position, int, int added) {
    // Runs after every change to the document. An edit that only removes text, or that leaves the
    // memo within the limit, is left alone.
    const int excess = MemoLength(*edit) - limit;
    if (excess <= 0 || added <= 0) return;
    // Removes the last excess characters of the inserted range, never starting before it. Example:
    // limit 255, a 250-character memo and a 10-character paste at 100 give excess 5 and end 110,
    // so 105 to 110 go. The removal fires the signal again with nothing added, which returns
    // above.
    const int end = position + added;
    QTextCursor cut(edit->document());
    cut.setPosition(std::max(position, end - excess));
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  });
}

}  // namespace

TExpressionDlg::TExpressionDlg(TComponent* owner, const TExpressionDescription& description) : TForm(owner) {
  Name = description.Name;
  SetCaption(description.Caption);
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(454);
  SetHeight(338);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  // Tags run help (fields), help + 1 (relational operators), help + 2 (logical operators), help +
  // 3 (expression memo) and help + 4 (options).
  const int help = description.HelpContext;
  AvailableFieldsList = GroupedList(*this, AvailableFieldsGroup, "Available Fields", TRect{8, 8, 160, 204}, help);
  RelationalOperatorsList =
      GroupedList(*this, RelationalOperatorsGroup, "Relational Operators", TRect{168, 8, 362, 126}, help + 1);
  JoinOperatorsList = GroupedList(*this, JoinOperatorsGroup, "Logical Operators", TRect{168, 130, 362, 204}, help + 2);
  // Sorting is switched on before the items go in. The double-clicks read the text at the chosen
  // index, so they don't depend on the arrays' order.
  for (TListBox* list : {RelationalOperatorsList, JoinOperatorsList}) list->SetSorted(true);
  for (const char* item : RelationalOperatorItems) RelationalOperatorsList->Items().Add(item);
  for (const char* item : LogicalOperatorItems) JoinOperatorsList->Items().Add(item);

  ExpressionGroup = new TGroupBox(*this);
  ExpressionGroup->SetBounds(8, 210, 354, 70);
  ExpressionGroup->SetCaption(description.ExpressionCaption);
  ExpressionGroup->Tag = help + 3;
  FilterExpressionMemo = new TMemo(*ExpressionGroup);
  FilterExpressionMemo->SetBounds(8, 18, 338, 44);
  FilterExpressionMemo->SetScrollBars(TScrollStyle::ssVertical);
  FilterExpressionMemo->SetMaxLength(ExpressionTextLimit);
  FilterExpressionMemo->Tag = help + 3;
  LimitMemo(*FilterExpressionMemo, ExpressionTextLimit);

  OptionsGroup = new TGroupBox(*this);
  OptionsGroup->SetBounds(8, 286, 354, 44);
  OptionsGroup->SetCaption(description.OptionsCaption);
  OptionsGroup->Tag = help + 4;
  NoPartialCheckBox = new TCheckBox(*OptionsGroup);
  NoPartialCheckBox->SetBounds(10, 18, 160, 17);
  NoPartialCheckBox->SetCaption("No Partial Comparisons");
  NoPartialCheckBox->Tag = help + 4;
  CaseInsensitiveCheckBox = new TCheckBox(*OptionsGroup);
  CaseInsensitiveCheckBox->SetBounds(184, 18, 160, 17);
  CaseInsensitiveCheckBox->SetCaption("Case-Insensitive");
  CaseInsensitiveCheckBox->Tag = help + 4;

  AvailableFieldsList->OnDblClick = [this](TComponent* s) { AvailableFieldsListDblClick(s); };
  RelationalOperatorsList->OnDblClick = [this](TComponent* s) { RelationalOperatorsListDblClick(s); };
  JoinOperatorsList->OnDblClick = [this](TComponent* s) { JoinOperatorsListDblClick(s); };
  // Each time the dialog opens, FormShow gives the field list the focus.
  OnShow = [this](TComponent* s) { FormShow(s); };
}

// Every command button is 75 by 25 at the column's left edge; row 0 is at top 14.
TButton* TExpressionDlg::CommandButton(const char* caption, int helpContext, int row) {
  auto* button = new TButton(*this);
  button->SetBounds(kButtonLeft, kButtonTop + row * kButtonStep, 75, 25);
  button->SetCaption(caption);
  button->Tag = helpContext;
  return button;
}

void TExpressionDlg::ShowFields(const std::vector<TExpressionField>& fields) {
  // An unchanged list keeps its place and current entry.
  if (fields == fields_ && AvailableFieldsList->Items().Count() == static_cast<int>(fields.size())) return;
  // fields_ is set before the refill, so the new entries' indices match it.
  fields_ = fields;
  AvailableFieldsList->Clear();
  for (const std::string& item : FieldItems(fields_)) AvailableFieldsList->Items().Add(item);
}

void TExpressionDlg::Run(dataset::TKAVRINTable& table) {
  const TExpressionSetup setup = PrepareExpression(rememberedTableName_, table);
  ShowFields(setup.Fields);
  // For any other table, the check boxes follow the table's filter options and the memo starts
  // empty.
  if (!setup.KeepExpression) {
    NoPartialCheckBox->SetChecked(setup.NoPartial);
    CaseInsensitiveCheckBox->SetChecked(setup.CaseInsensitive);
    FilterExpressionMemo->Lines().Clear();
  }
  // The guard resets served_ to nullptr when Run leaves, also when ShowModal raises, so Served()
  // is null outside a run.
  struct TServed {
    dataset::TKAVRINTable*& slot;
    ~TServed() { slot = nullptr; }
  } served{served_};
  served_ = &table;
  ShowModal();
}

// Destruction sets the default cursor, not whichever cursor was showing before; being a scoped
// object, it also does so when a command raises.
TExpressionDlg::THourglass::THourglass() { Screen().SetCursor(crHourGlass); }
TExpressionDlg::THourglass::~THourglass() { Screen().SetCursor(crDefault); }

// Only the name is kept, so another table with the same name counts as the remembered one in
// PrepareExpression.
void TExpressionDlg::Remember(const dataset::TKAVRINTable& table) { rememberedTableName_ = table.TableName(); }

void TExpressionDlg::ShowExpressionError(const std::string& message) {
  MessageDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  FilterExpressionMemo->SetFocus();
}

std::string TExpressionDlg::ExpressionText() const { return FilterExpressionMemo->Caption(); }

void TExpressionDlg::InsertText(const std::string& text) {
  QTextEdit* edit = FilterExpressionMemo->TextEdit();
  // Counts the selection as replaced and the new text by its QString length. Example: 250
  // characters with 3 selected, inserting " <= " (4), gives 250 - 3 + 4 = 251, which fits 255.
  const int after = MemoLength(*edit) - FilterExpressionMemo->SelLength() + QString::fromStdString(text).size();
  if (after <= ExpressionTextLimit) {
    FilterExpressionMemo->SetSelText(text);
  } else {
    // Text that doesn't fit is refused whole with a beep; the memo still gets the focus below.
    QApplication::beep();
  }
  FilterExpressionMemo->SetFocus();
}

void TExpressionDlg::AvailableFieldsListDblClick(TComponent*) {
  const int index = AvailableFieldsList->ItemIndex();
  // The name comes from fields_, not from the list text, so the "  (Optimized)" mark is never
  // inserted. The bound check guards a list out of step with fields_.
  if (index < 0 || index >= static_cast<int>(fields_.size())) return;
  InsertText(FieldReference(fields_[static_cast<std::size_t>(index)].Name));
}

void TExpressionDlg::RelationalOperatorsListDblClick(TComponent*) {
  const int index = RelationalOperatorsList->ItemIndex();
  // No current item (index -1) inserts nothing.
  if (index >= 0) InsertText(RelationalOperatorText(RelationalOperatorsList->Items().Strings(index)));
}

void TExpressionDlg::JoinOperatorsListDblClick(TComponent*) {
  const int index = JoinOperatorsList->ItemIndex();
  if (index >= 0) InsertText(LogicalOperatorText(JoinOperatorsList->Items().Strings(index)));
}

void TExpressionDlg::FormShow(TComponent*) { AvailableFieldsList->SetFocus(); }

}  // namespace kavrin::utility
