/*
 * Builds the field details form in code: three group boxes holding four labelled edits, and OK and
 * Cancel buttons in one row below them. A caller sets the caption, ViewOnly, FieldType and the
 * texts, fixes which edits are writable, then runs ShowModal. On show, the form gives each row and
 * Cancel the help context of the current mode and turns the buttons into a single Close when only
 * viewing. On an OK close, the texts are checked against FieldType. A failure keeps the form open
 * on the failing edit; a pass writes the normalized texts back, so Texts() afterwards returns
 * them.
 */
#include "apps/utility/field_details_dlg.h"

#include "classlib/widgets/dialogs.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// Help contexts of the description, default, minimum and maximum rows, then of the cancel button, when
// editing and when only viewing.
constexpr int kEditContexts[] = {138, 139, 140, 141, 143};
constexpr int kViewContexts[] = {44, 45, 46, 47, 48};
// Set once in the constructor, since OK is hidden whenever the form only views.
constexpr int kOkContext = 142;

// Every box sits at left 8 and is 364 wide, so it ends at 372 inside the 380-wide form; only the
// top and height vary.
TGroupBox* Group(TForm& form, const char* caption, int top, int height) {
  auto* box = new TGroupBox(form);
  box->SetBounds(8, top, 364, height);
  box->SetCaption(caption);
  return box;
}

// The label comes back through the reference parameter because the edit is the return value. It
// sits at left 10, 86 wide, and 4 pixels below the edit's top so its text lines up with the
// edit's. FocusControl ties it to the edit.
TEdit* LabelledEdit(TGroupBox& group, TLabel*& label, const char* caption, int top) {
  auto* edit = new TEdit(group);
  edit->SetBounds(100, top, 254, 22);
  edit->SetMaxLength(FieldDetailsTextLength);
  label = new TLabel(group);
  label->SetAutoSize(false);
  label->SetBounds(10, top + 4, 86, 16);
  label->SetCaption(caption);
  label->FocusControl = edit;
  return edit;
}

// All buttons share top 212, below the last group (124 + 80 = 204); only left varies.
TButton* Button(TForm& form, const char* caption, int left) {
  auto* button = new TButton(form);
  button->SetBounds(left, 212, 75, 25);
  button->SetCaption(caption);
  return button;
}

}  // namespace

TFieldDetailsDlg::TFieldDetailsDlg(TComponent* owner) : TForm(owner) {
  Name = "FieldDetailsDlg";
  SetCaption(FieldDetailsDlgCaption);
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(380);
  SetHeight(246);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  // Tops follow the previous box plus its height plus 6: 8 + 52 + 6 = 66, 66 + 52 + 6 = 124. The
  // range box is 80 high to hold rows at 20 and 48.
  ReferenceGroupBox = Group(*this, "Reference", 8, 52);
  DescriptionEdit = LabelledEdit(*ReferenceGroupBox, DescriptionLabel, "Description", 20);
  NewRecordGroupBox = Group(*this, "New Record", 66, 52);
  DefaultValueEdit = LabelledEdit(*NewRecordGroupBox, DefaultValueLabel, "Default Value", 20);
  RangeChecksGroupBox = Group(*this, "Range Checks", 124, 80);
  MinValueEdit = LabelledEdit(*RangeChecksGroupBox, MinValueLabel, "Min Value", 20);
  MaxValueEdit = LabelledEdit(*RangeChecksGroupBox, MaxValueLabel, "Max Value", 48);

  // OK at 216 and Cancel at 216 + 75 + 6 = 297, so Cancel's right edge (297 + 75 = 372) meets the
  // groups' right edge.
  OKButton = Button(*this, "&OK", 216);
  // ModalResult ends the modal loop, but FormCloseQuery can still veto the close.
  OKButton->ModalResult = mrOk;
  OKButton->Tag = kOkContext;
  OKButton->SetDefault(true);
  CancelButton = Button(*this, "&Cancel", 297);
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TFieldDetailsDlg::SetTexts(const TFieldDetailsTexts& texts) {
  DescriptionEdit->SetText(texts.Description);
  DefaultValueEdit->SetText(texts.Default);
  MinValueEdit->SetText(texts.Minimum);
  MaxValueEdit->SetText(texts.Maximum);
}

TFieldDetailsTexts TFieldDetailsDlg::Texts() const {
  return TFieldDetailsTexts{DescriptionEdit->Text(), DefaultValueEdit->Text(), MinValueEdit->Text(),
                            MaxValueEdit->Text()};
}

// Static so the free functions can set any edit's state before showing the form.
void TFieldDetailsDlg::SetEditWritable(TEdit& edit, bool writable) {
  edit.SetReadOnly(!writable);
  edit.SetColor(writable ? clWindow : clSilver);
  edit.SetTabStop(writable);
}

void TFieldDetailsDlg::FormShow(TComponent*) {
  // Both arrays are read in the order of rows below, with index 4 for Cancel.
  const int* contexts = ViewOnly ? kViewContexts : kEditContexts;
  const std::pair<TLabel*, TEdit*> rows[] = {{DescriptionLabel, DescriptionEdit},
                                             {DefaultValueLabel, DefaultValueEdit},
                                             {MinValueLabel, MinValueEdit},
                                             {MaxValueLabel, MaxValueEdit}};
  for (int i = 0; i < 4; ++i) {
    // The label and its edit get the same context, so What's This on either gives the same help.
    rows[i].first->Tag = contexts[i];
    rows[i].second->Tag = contexts[i];
    // Whatever a caller forgot, a view never lets a text be changed.
    if (ViewOnly) SetEditWritable(*rows[i].second, false);
  }
  CancelButton->Tag = contexts[4];
  // In view mode, Enter goes to Cancel, now captioned Close, as the only way out.
  OKButton->SetVisible(!ViewOnly);
  OKButton->SetDefault(!ViewOnly);
  CancelButton->SetCaption(ViewOnly ? "&Close" : "&Cancel");
  CancelButton->SetDefault(ViewOnly);
  // Each showing starts on the description, whatever had the focus last time.
  SetActiveControl(DescriptionEdit);
}

void TFieldDetailsDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // Only an OK close in edit mode is checked; Cancel, Escape and Close pass straight through.
  if (ViewOnly || ModalResult() != mrOk) return;
  const TFieldDetailsTexts texts = Texts();
  if (const std::optional<TFieldDetailsError> error = CheckFieldDetails(FieldType, texts)) {
    canClose = false;
    MessageDlg(error->Message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    TEdit* edits[] = {DescriptionEdit, DefaultValueEdit, MinValueEdit, MaxValueEdit};
    // error->Text is used as an index in description, default, minimum, maximum order, so its
    // values must follow this array's order.
    TEdit* failed = edits[static_cast<int>(error->Text)];
    failed->SetFocus();
    failed->SelectAll();
    return;
  }
  // Written back into the edits so that EditFieldDetails, reading Texts() after ShowModal, returns
  // the normalized form.
  SetTexts(NormalizedFieldDetails(FieldType, texts));
}

std::optional<TFieldDetailsTexts> EditFieldDetails(TFieldDetailsDlg& dialog, const std::string& fieldName,
                                                   const std::string& typeDisplayName,
                                                   const TFieldDetailsTexts& texts) {
  dialog.SetCaption(FieldDetailsCaptionPrefix + fieldName);
  dialog.ViewOnly = false;
  dialog.FieldType = typeDisplayName;
  dialog.SetTexts(texts);
  // Types that take no value texts get read-only default, minimum and maximum edits, while the
  // description stays writable.
  const bool values = FieldTakesValueTexts(typeDisplayName);
  TFieldDetailsDlg::SetEditWritable(*dialog.DescriptionEdit, true);
  for (TEdit* edit : {dialog.DefaultValueEdit, dialog.MinValueEdit, dialog.MaxValueEdit}) {
    TFieldDetailsDlg::SetEditWritable(*edit, values);
  }
  // Cancel gives nullopt; OK can only get here after FormCloseQuery passed the texts.
  if (dialog.ShowModal() != mrOk) return std::nullopt;
  return dialog.Texts();
}

void ViewFieldDetails(TFieldDetailsDlg& dialog, const std::string& fieldName, const TFieldDetailsTexts& texts) {
  dialog.SetCaption(FieldDetailsCaptionPrefix + fieldName);
  dialog.ViewOnly = true;
  // Cleared because a view is never checked against a type.
  dialog.FieldType.clear();
  dialog.SetTexts(texts);
  for (TEdit* edit : {dialog.DescriptionEdit, dialog.DefaultValueEdit, dialog.MinValueEdit, dialog.MaxValueEdit}) {
    TFieldDetailsDlg::SetEditWritable(*edit, false);
  }
  dialog.ShowModal();
}

}  // namespace kavrin::utility
