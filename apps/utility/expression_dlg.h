// The form the filter and find dialogs share: the table's fields and the operators in captioned groups,
// each double-click putting its text into the expression memo at the caret, the memo itself, the two
// options, and what the dialog keeps between uses (the expression and options of the table it last
// served, by that table's name). The twins add their buttons and what the buttons do.
#pragma once

#include <string>
#include <vector>

#include "apps/utility/expression_builder.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

// What tells one dialog from its twin on screen.
struct TExpressionDescription {
  const char* Name;
  const char* Caption;
  const char* ExpressionCaption;
  const char* OptionsCaption;
  // The field list's help context; the operator lists, the memo and the options follow it.
  int HelpContext;
};

class TExpressionDlg : public classlib::TForm {
 public:
  TExpressionDlg(classlib::TComponent* owner, const TExpressionDescription& description);

  classlib::TGroupBox* AvailableFieldsGroup;
  classlib::TListBox* AvailableFieldsList;
  classlib::TGroupBox* RelationalOperatorsGroup;
  classlib::TListBox* RelationalOperatorsList;
  classlib::TGroupBox* JoinOperatorsGroup;
  classlib::TListBox* JoinOperatorsList;
  classlib::TGroupBox* ExpressionGroup;
  classlib::TMemo* FilterExpressionMemo;
  classlib::TGroupBox* OptionsGroup;
  classlib::TCheckBox* NoPartialCheckBox;
  classlib::TCheckBox* CaseInsensitiveCheckBox;

  // The table name of the table the dialog last completed a command for.
  const std::string& RememberedTableName() const { return rememberedTableName_; }

  void AvailableFieldsListDblClick(classlib::TComponent* sender);
  void RelationalOperatorsListDblClick(classlib::TComponent* sender);
  void JoinOperatorsListDblClick(classlib::TComponent* sender);
  void FormShow(classlib::TComponent* sender);

  // The memo's text as the filter text.
  std::string ExpressionText() const;
  // Puts text at the memo's caret in place of its selection, then focuses the memo; text that would
  // take the memo past its limit goes in not at all rather than cut in two.
  void InsertText(const std::string& text);

 protected:
  // Prepares the dialog for the table and shows it modally; the buttons reach the table through
  // Served() while it runs. The field list always shows the table's fields; the expression and the
  // options stay only for the table whose name the dialog remembers.
  void Run(dataset::TKAVRINTable& table);
  dataset::TKAVRINTable* Served() const { return served_; }
  void Remember(const dataset::TKAVRINTable& table);
  // A failed command's message in an error box, then the memo focused; the dialog stays open.
  void ShowExpressionError(const std::string& message);
  // A button of the column on the right: its caption, help context and row.
  classlib::TButton* CommandButton(const char* caption, int helpContext, int row);

  // The hourglass while a command works on the table.
  class THourglass {
   public:
    THourglass();
    ~THourglass();
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
  };

 private:
  void ShowFields(const std::vector<TExpressionField>& fields);
  std::string rememberedTableName_ = NoTableYet;
  std::vector<TExpressionField> fields_;
  dataset::TKAVRINTable* served_ = nullptr;
};

}  // namespace kavrin::utility
