/*
 * Builds the incident search dialog in code: a drop-down of the search fields, a value edit, and
 * First, Next and Cancel buttons. First and Next both close with mrOk and differ only in the
 * SearchFromFirst flag their clicks set. FormShow selects the first field when none is chosen.
 * FormCloseQuery refuses to close on First or Next when the chosen field is a date field and the
 * value is not a date.
 */
#include "apps/support/search_dlg.h"

#include "apps/support/incident_search.h"
#include "classlib/widgets/dialogs.h"

namespace kavrin::support {

using namespace classlib;

TSearchDlg::TSearchDlg(TComponent* owner) : TForm(owner) {
  Name = "SearchDlg";
  SetCaption(SearchDlgCaption);
  SetWidth(300);
  SetHeight(166);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  Tag = 12;

  ParametersGroupBox = new TGroupBox(*this);
  ParametersGroupBox->SetBounds(8, 8, 284, 110);
  ParametersGroupBox->SetCaption("Search Parameters");
  SearchFieldLabel = new TLabel(*ParametersGroupBox);
  SearchFieldLabel->SetBounds(12, 22, 120, 16);
  SearchFieldLabel->SetCaption("Search Field");
  SearchFieldComboBox = new TComboBox(*ParametersGroupBox);
  SearchFieldComboBox->SetBounds(12, 38, 260, 21);
  SearchFieldComboBox->SetStyle(TComboBoxStyle::csDropDownList);
  // Items follow SearchFields one for one, so ItemIndex is used directly as an index into
  // SearchFields.
  for (const TSearchField& field : SearchFields) SearchFieldComboBox->Items().Add(field.Caption);
  SearchFieldComboBox->Tag = 12;
  SearchTextLabel = new TLabel(*ParametersGroupBox);
  SearchTextLabel->SetBounds(12, 64, 120, 16);
  SearchTextLabel->SetCaption("Search Value");
  SearchTextEdit = new TEdit(*ParametersGroupBox);
  SearchTextEdit->SetBounds(12, 80, 260, 21);
  SearchTextEdit->Tag = 12;

  // Each button sits on the same row at top 128, 75 pixels wide, and closes the modal dialog with
  // the given result.
  auto button = [this](const char* caption, int left, TModalResult result) {
    auto* b = new TButton(*this);
    b->SetBounds(left, 128, 75, 25);
    b->SetCaption(caption);
    b->ModalResult = result;
    b->Tag = 12;
    return b;
  };
  FirstButton = button("&First", 55, mrOk);
  // The flag is set even when FormCloseQuery then refuses the close; the next press sets it again.
  FirstButton->OnClick = [this](TComponent*) { SearchFromFirst = true; };
  NextButton = button("&Next", 136, mrOk);
  NextButton->SetDefault(true);
  NextButton->OnClick = [this](TComponent*) { SearchFromFirst = false; };
  CancelButton = button("&Cancel", 217, mrCancel);
  CancelButton->SetCancel(true);

  OnCreate = [this](TComponent* s) { FormCreate(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

// Gives the same value as the member's initializer, once the form is created.
void TSearchDlg::FormCreate(TComponent*) { SearchFromFirst = true; }

void TSearchDlg::FormShow(TComponent*) {
  // A selection made on an earlier show is kept; only an empty selection falls back to item 0.
  if (SearchFieldComboBox->ItemIndex() < 0) SearchFieldComboBox->SetItemIndex(0);
  SetActiveControl(SearchFieldComboBox);
}

void TSearchDlg::FormCloseQuery(TComponent*, bool& canClose) {
  if (ModalResult() != mrOk) return;
  const int index = SearchFieldComboBox->ItemIndex();
  // Closing is allowed when nothing is selected, when the field holds no dates, or when the value
  // reads as a date.
  if (index < 0 || !SearchFields[static_cast<std::size_t>(index)].Dates || IsDateText(SearchTextEdit->Text())) {
    return;
  }
  MessageDlg(SearchDateInvalidText, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  canClose = false;
}

}  // namespace kavrin::support
