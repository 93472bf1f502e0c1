/*
 * Builds the report settings dialog in code: a drop-down of the order choices, a from value and a
 * to value, with Start closing as mrOk and Cancel as mrCancel. FormShow selects the first order
 * when none is chosen and puts the focus on the drop-down. FormCloseQuery runs as the dialog tries
 * to close and checks only a Start with a date order. With such an order both texts must be dates,
 * else an error box shows and the dialog stays up.
 */
#include "apps/support/report_dlg.h"

#include "apps/support/incident_print.h"
#include "apps/support/incident_search.h"
#include "classlib/widgets/dialogs.h"

namespace kavrin::support {

using namespace classlib;

TReportDlg::TReportDlg(TComponent* owner) : TForm(owner) {
  Name = "ReportDlg";
  SetCaption(ReportDlgCaption);
  SetWidth(300);
  SetHeight(206);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  Tag = 25;

  ParametersGroupBox = new TGroupBox(*this);
  ParametersGroupBox->SetBounds(8, 8, 284, 150);
  ParametersGroupBox->SetCaption("Report Parameters");
  OrderFieldLabel = new TLabel(*ParametersGroupBox);
  OrderFieldLabel->SetBounds(12, 22, 120, 16);
  OrderFieldLabel->SetCaption("Order By Field");
  OrderFieldComboBox = new TComboBox(*ParametersGroupBox);
  OrderFieldComboBox->SetBounds(12, 38, 260, 21);
  OrderFieldComboBox->SetStyle(TComboBoxStyle::csDropDownList);
  // Items follow OrderChoices one for one, so FormCloseQuery can use ItemIndex directly as an
  // index into OrderChoices.
  for (const TOrderChoice& choice : OrderChoices) OrderFieldComboBox->Items().Add(choice.Caption);
  OrderFieldComboBox->Tag = 25;
  FromTextLabel = new TLabel(*ParametersGroupBox);
  FromTextLabel->SetBounds(12, 66, 120, 16);
  FromTextLabel->SetCaption("From Value");
  FromTextEdit = new TEdit(*ParametersGroupBox);
  FromTextEdit->SetBounds(12, 82, 260, 21);
  FromTextEdit->Tag = 25;
  ToTextLabel = new TLabel(*ParametersGroupBox);
  ToTextLabel->SetBounds(12, 106, 120, 16);
  ToTextLabel->SetCaption("To Value");
  ToTextEdit = new TEdit(*ParametersGroupBox);
  ToTextEdit->SetBounds(12, 122, 260, 21);
  ToTextEdit->Tag = 25;

  StartButton = new TButton(*this);
  StartButton->SetBounds(136, 168, 75, 25);
  StartButton->SetCaption("&Start");
  StartButton->SetDefault(true);
  // Pressing Start closes the modal dialog with mrOk, the one result FormCloseQuery checks.
  StartButton->ModalResult = mrOk;
  StartButton->Tag = 25;
  CancelButton = new TButton(*this);
  CancelButton->SetBounds(217, 168, 75, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->SetCancel(true);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Tag = 25;

  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TReportDlg::FormShow(TComponent*) {
  // The selection is kept between shows, so only a first show with nothing selected falls back to
  // item 0.
  if (OrderFieldComboBox->ItemIndex() < 0) OrderFieldComboBox->SetItemIndex(0);
  SetActiveControl(OrderFieldComboBox);
}

void TReportDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // Cancel or Escape closes without any check.
  if (ModalResult() != mrOk) return;
  const int index = OrderFieldComboBox->ItemIndex();
  if (index < 0 || !OrderChoices[static_cast<std::size_t>(index)].Dates) return;
  // The from text is checked first, so when both texts are wrong only the from message shows;
  // after it is fixed, the to message follows on the next Start.
  const char* refusal = !IsDateText(FromTextEdit->Text())
                            ? ReportFromDateInvalidText
                            : (!IsDateText(ToTextEdit->Text()) ? ReportToDateInvalidText : nullptr);
  if (!refusal) return;
  MessageDlg(refusal, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  // Refusing the close keeps the dialog up with the texts as entered.
  canClose = false;
}

}  // namespace kavrin::support
