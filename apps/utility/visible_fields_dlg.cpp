#include "apps/utility/visible_fields_dlg.h"

#include "classlib/data/data_set.h"
#include "classlib/data/field.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// The controls stay enabled again however the changes end.
class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  ~TControlsDisabled() { dataSet_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& dataSet_;
};

}  // namespace

TVisibleFieldsDlg::TVisibleFieldsDlg(TComponent* owner) : TForm(owner) {
  Name = "VisibleFieldsDlg";
  SetCaption(VisibleFieldsDlgCaption);
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(372);
  SetHeight(260);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  AvailableListBox = ChooserListBox(*this, AvailableGroupBox, "Available Fields", 8, 82);
  VisibleListBox = ChooserListBox(*this, VisibleGroupBox, "Visible Fields", 211, 83);

  IncludeBtn = ChooserMoveButton(*this, ">", 84, 48);
  IncAllBtn = ChooserMoveButton(*this, ">>", 85, 80);
  ExcludeBtn = ChooserMoveButton(*this, "<", 86, 112);
  ExAllBtn = ChooserMoveButton(*this, "<<", 87, 144);
  ExcludeBtn->SetEnabled(false);
  ExAllBtn->SetEnabled(false);

  OKBtn = new TButton(*this);
  OKBtn->SetBounds(208, 227, 75, 25);
  OKBtn->SetCaption("&OK");
  OKBtn->Tag = 88;
  OKBtn->ModalResult = mrOk;
  OKBtn->SetDefault(true);
  CancelBtn = new TButton(*this);
  CancelBtn->SetBounds(289, 227, 75, 25);
  CancelBtn->SetCaption("Cancel");
  CancelBtn->Tag = 89;
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetCancel(true);

  controls_ = std::make_unique<TChooserControls>(*AvailableListBox, *VisibleListBox, *IncludeBtn, *IncAllBtn,
                                                 *ExcludeBtn, *ExAllBtn);
  controls_->Prepare();

  IncludeBtn->OnClick = [this](TComponent* s) { IncludeBtnClick(s); };
  IncAllBtn->OnClick = [this](TComponent* s) { IncAllBtnClick(s); };
  ExcludeBtn->OnClick = [this](TComponent* s) { ExcludeBtnClick(s); };
  ExAllBtn->OnClick = [this](TComponent* s) { ExcAllBtnClick(s); };
  AvailableListBox->OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    AvailableListBoxDragOver(s, source, x, y, state, accept);
  };
  VisibleListBox->OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    VisibleListBoxDragOver(s, source, x, y, state, accept);
  };
  for (TListBox* list : {AvailableListBox, VisibleListBox}) {
    list->OnDragDrop = [this](TComponent* s, TControl* source, int x, int y) {
      VisibleListBoxDragDrop(s, source, x, y);
    };
  }
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TVisibleFieldsDlg::MoveSelected(TListBox& fromList, TListBox& toList, int index) {
  controls_->MoveSelected(fromList, toList, index);
}
int TVisibleFieldsDlg::GetFirstSelection(TListBox& list) { return controls_->GetFirstSelection(list); }
void TVisibleFieldsDlg::SetItem(TListBox& list, int index) { controls_->SetItem(list, index); }
void TVisibleFieldsDlg::SetButtons() { controls_->SetButtons(); }

void TVisibleFieldsDlg::IncludeBtnClick(TComponent*) { controls_->Include(); }
void TVisibleFieldsDlg::ExcludeBtnClick(TComponent*) { controls_->Exclude(); }
void TVisibleFieldsDlg::IncAllBtnClick(TComponent*) { controls_->IncludeAll(); }
void TVisibleFieldsDlg::ExcAllBtnClick(TComponent*) { controls_->ExcludeAll(); }

void TVisibleFieldsDlg::AvailableListBoxDragOver(TComponent*, TControl* source, int, int, TDragState, bool& accept) {
  accept = controls_->Accepts(source);
}
void TVisibleFieldsDlg::VisibleListBoxDragOver(TComponent*, TControl* source, int, int, TDragState, bool& accept) {
  accept = controls_->Accepts(source);
}

void TVisibleFieldsDlg::VisibleListBoxDragDrop(TComponent* sender, TControl* source, int x, int y) {
  if (auto* target = dynamic_cast<TControl*>(sender)) controls_->Drop(*target, source, x, y);
}

void TVisibleFieldsDlg::FormShow(TComponent*) {
  AvailableListBox->Clear();
  VisibleListBox->Clear();
  if (DataSet) {
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
      const TField* field = DataSet->Fields(i);
      (field->Visible() ? VisibleListBox : AvailableListBox)->Items().Add(field->FieldName());
    }
  }
  AvailableListBox->SetItemIndex(0);
  VisibleListBox->SetItemIndex(0);
  AvailableListBox->SetFocus();
  SetButtons();
}

void TVisibleFieldsDlg::FormCloseQuery(TComponent*, bool&) {
  if (ModalResult() != mrOk || !DataSet) return;
  TControlsDisabled disabled(*DataSet);
  const TStringItems& hidden = AvailableListBox->Items();
  for (int i = 0; i < hidden.Count(); ++i) {
    if (TField* field = DataSet->FindField(hidden.Strings(i))) field->SetVisible(false);
  }
  const TStringItems& shown = VisibleListBox->Items();
  for (int i = 0; i < shown.Count(); ++i) {
    if (TField* field = DataSet->FindField(shown.Strings(i))) {
      field->SetIndex(i);
      field->SetVisible(true);
    }
  }
}

}  // namespace kavrin::utility
