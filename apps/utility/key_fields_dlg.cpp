#include "apps/utility/key_fields_dlg.h"

#include <algorithm>

namespace kavrin::utility {

using namespace classlib;

TKeyFieldsDlg::TKeyFieldsDlg(TComponent* owner) : TForm(owner) {
  Name = "KeyFieldsDlg";
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(372);
  SetHeight(260);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  AvailableListBox = ChooserListBox(*this, AvailableGroupBox, "Available Fields", 8, 90);
  KeyListBox = ChooserListBox(*this, KeyGroupBox, "Index Fields", 211, 91);

  IncludeBtn = ChooserMoveButton(*this, ">", 92, 48);
  IncAllBtn = ChooserMoveButton(*this, ">>", 93, 80);
  ExcludeBtn = ChooserMoveButton(*this, "<", 94, 112);
  ExAllBtn = ChooserMoveButton(*this, "<<", 95, 144);
  ExcludeBtn->SetEnabled(false);
  ExAllBtn->SetEnabled(false);

  OKBtn = new TButton(*this);
  OKBtn->SetBounds(208, 227, 75, 25);
  OKBtn->SetCaption("&OK");
  OKBtn->Tag = 96;
  OKBtn->ModalResult = mrOk;
  OKBtn->SetDefault(true);
  CancelBtn = new TButton(*this);
  CancelBtn->SetBounds(289, 227, 75, 25);
  CancelBtn->SetCaption("Cancel");
  CancelBtn->Tag = 97;
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetCancel(true);

  controls_ = std::make_unique<TChooserControls>(*AvailableListBox, *KeyListBox, *IncludeBtn, *IncAllBtn, *ExcludeBtn,
                                                 *ExAllBtn);
  controls_->Prepare();

  IncludeBtn->OnClick = [this](TComponent* s) { IncludeBtnClick(s); };
  IncAllBtn->OnClick = [this](TComponent* s) { IncAllBtnClick(s); };
  ExcludeBtn->OnClick = [this](TComponent* s) { ExcludeBtnClick(s); };
  ExAllBtn->OnClick = [this](TComponent* s) { ExcAllBtnClick(s); };
  AvailableListBox->OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    AvailableListBoxDragOver(s, source, x, y, state, accept);
  };
  KeyListBox->OnDragOver = [this](TComponent* s, TControl* source, int x, int y, TDragState state, bool& accept) {
    KeyListBoxDragOver(s, source, x, y, state, accept);
  };
  for (TListBox* list : {AvailableListBox, KeyListBox}) {
    list->OnDragDrop = [this](TComponent* s, TControl* source, int x, int y) { KeyListBoxDragDrop(s, source, x, y); };
  }
  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TKeyFieldsDlg::MoveSelected(TListBox& fromList, TListBox& toList, int index) {
  controls_->MoveSelected(fromList, toList, index);
}
int TKeyFieldsDlg::GetFirstSelection(TListBox& list) { return controls_->GetFirstSelection(list); }
void TKeyFieldsDlg::SetItem(TListBox& list, int index) { controls_->SetItem(list, index); }
void TKeyFieldsDlg::SetButtons() { controls_->SetButtons(); }

void TKeyFieldsDlg::IncludeBtnClick(TComponent*) { controls_->Include(); }
void TKeyFieldsDlg::ExcludeBtnClick(TComponent*) { controls_->Exclude(); }
void TKeyFieldsDlg::IncAllBtnClick(TComponent*) { controls_->IncludeAll(); }
void TKeyFieldsDlg::ExcAllBtnClick(TComponent*) { controls_->ExcludeAll(); }

void TKeyFieldsDlg::AvailableListBoxDragOver(TComponent*, TControl* source, int, int, TDragState, bool& accept) {
  accept = controls_->Accepts(source);
}
void TKeyFieldsDlg::KeyListBoxDragOver(TComponent*, TControl* source, int, int, TDragState, bool& accept) {
  accept = controls_->Accepts(source);
}

void TKeyFieldsDlg::KeyListBoxDragDrop(TComponent* sender, TControl* source, int x, int y) {
  if (auto* target = dynamic_cast<TControl*>(sender)) controls_->Drop(*target, source, x, y);
}

void TKeyFieldsDlg::FormShow(TComponent*) {
  AvailableListBox->SetItemIndex(0);
  KeyListBox->SetItemIndex(0);
  SetButtons();
  AvailableListBox->SetFocus();
}

std::vector<TKeyField> KeyFieldsOf(TListBox& list) {
  std::vector<TKeyField> fields;
  for (const TChooserItem& item : ChooserItemsOf(list)) {
    fields.push_back(TKeyField{item.Text, static_cast<std::int16_t>(item.Object)});
  }
  return fields;
}

void ShowKeyFields(TListBox& list, const std::vector<TKeyField>& fields) {
  // A new fill starts at the top, whatever the list showed before.
  list.Clear();
  TChooserItems items;
  for (const TKeyField& field : fields) items.push_back(TChooserItem{field.Name, field.FieldNumber, false});
  ShowChooserItems(list, items);
}

std::optional<std::vector<TKeyField>> ChooseKeyFields(TKeyFieldsDlg& dialog, const std::string& indexName,
                                                      const std::vector<TKeyField>& fields,
                                                      const std::vector<TKeyField>& keyFields) {
  dialog.SetCaption(KeyFieldsCaptionPrefix + indexName);
  std::vector<TKeyField> available;
  for (const TKeyField& field : fields) {
    const bool inKey = std::any_of(keyFields.begin(), keyFields.end(),
                                   [&](const TKeyField& key) { return key.FieldNumber == field.FieldNumber; });
    if (!inKey) available.push_back(field);
  }
  ShowKeyFields(*dialog.AvailableListBox, available);
  ShowKeyFields(*dialog.KeyListBox, keyFields);
  if (dialog.ShowModal() != mrOk) return std::nullopt;
  return KeyFieldsOf(*dialog.KeyListBox);
}

}  // namespace kavrin::utility
