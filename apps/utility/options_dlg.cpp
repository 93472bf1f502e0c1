/*
 * Builds the options dialog in code and carries settings through it. RunOptionsCommand fills the
 * controls from the registry, shows the dialog modally, and on OK writes back what Settings
 * converts from the controls. FormCloseQuery runs CheckOptionTexts before an OK close is allowed,
 * so Settings only sees texts that passed the checks. The two lock edits filter keys to digits,
 * and Maintain opens the default session's password prompt. The Select button fills the folder
 * edit from a folder picker.
 */
#include "apps/utility/options_dlg.h"

#include <string>
#include <vector>

#include "classlib/data/session.h"
#include "classlib/widgets/dialogs.h"
#include "runtime/conversions.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// Each helper creates a control on the given parent with fixed bounds. Label turns auto size off
// so the given width holds at height 16; edits are 22 high, and buttons are 80 by 25.
TGroupBox* Group(TForm& form, const char* caption, int left, int top, int width, int height) {
  auto* box = new TGroupBox(form);
  box->SetBounds(left, top, width, height);
  box->SetCaption(caption);
  return box;
}

TLabel* Label(TWinControl& parent, const char* caption, int tag, int left, int top, int width) {
  auto* label = new TLabel(parent);
  label->SetAutoSize(false);
  label->SetBounds(left, top, width, 16);
  label->SetCaption(caption);
  label->Tag = tag;
  return label;
}

TEdit* Edit(TWinControl& parent, int tag, int left, int top, int width) {
  auto* edit = new TEdit(parent);
  edit->SetBounds(left, top, width, 22);
  edit->Tag = tag;
  return edit;
}

TButton* Button(TWinControl& parent, const char* caption, int tag, int left, int top) {
  auto* button = new TButton(parent);
  button->SetBounds(left, top, 80, 25);
  button->SetCaption(caption);
  button->Tag = tag;
  return button;
}

}  // namespace

TOptionsDlg::TOptionsDlg(TComponent* owner) : TForm(owner) {
  Name = "OptionsDlg";
  SetCaption(OptionsDlgCaption);
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(410);
  SetHeight(318);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  WorkingFolderGroupBox = Group(*this, "Working Folder", 8, 8, 394, 56);
  DirectoryEdit = Edit(*WorkingFolderGroupBox, 98, 10, 26, 286);
  SelectButton = Button(*WorkingFolderGroupBox, "&Select...", 99, 304, 24);

  GlobalSettingsGroupBox = Group(*this, "Global Settings", 8, 72, 394, 136);
  LockRetryCountLabel = Label(*GlobalSettingsGroupBox, "Lock Retry Count", 100, 10, 26, 140);
  LockRetryCountEdit = Edit(*GlobalSettingsGroupBox, 100, 156, 22, 64);
  LockRetryCountLabel->FocusControl = LockRetryCountEdit;
  LockRetryWaitTimeLabel = Label(*GlobalSettingsGroupBox, "Lock Retry Wait Time ", 100, 10, 54, 140);
  LockRetryWaitTimeEdit = Edit(*GlobalSettingsGroupBox, 175, 156, 50, 64);
  LockRetryWaitTimeLabel->FocusControl = LockRetryWaitTimeEdit;
  MsecsLabel = Label(*GlobalSettingsGroupBox, "msecs", 100, 226, 54, 60);
  TransactionsInMemoryCheckBox = new TCheckBox(*GlobalSettingsGroupBox);
  TransactionsInMemoryCheckBox->SetBounds(10, 80, 374, 18);
  TransactionsInMemoryCheckBox->SetCaption("Process Transactions In Memory (Not Logged on Disk)");
  TransactionsInMemoryCheckBox->Tag = 101;
  NoteLabel = new TLabel(*GlobalSettingsGroupBox);
  NoteLabel->SetAutoSize(false);
  NoteLabel->SetWordWrap(true);
  NoteLabel->SetBounds(10, 102, 374, 30);
  NoteLabel->SetCaption(
      "Please note that any changes to these settings will not take effect for any data files that already open");

  MaintainPasswordsGroupBox = Group(*this, "Maintain Passwords", 8, 216, 394, 56);
  MaintainLabel =
      Label(*MaintainPasswordsGroupBox, "To add or delete passwords for this session click here", 0, 10, 29, 288);
  MaintainButton = Button(*MaintainPasswordsGroupBox, "&Maintain...", 102, 304, 24);

  // OK and Cancel close the modal dialog through their ModalResult; as the default and cancel
  // buttons they also answer Enter and Escape.
  OKButton = Button(*this, "&OK", 103, 234, 284);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = Button(*this, "&Cancel", 104, 322, 284);
  CancelButton->ModalResult = mrCancel;
  CancelButton->SetCancel(true);

  FolderBrowse = new TFolderBrowse(this);
  FolderBrowse->Name = "FolderBrowse";
  FolderBrowse->Title = WorkingFolderPickerTitle;

  // Both numeric edits share one key filter.
  LockRetryCountEdit->OnKeyPress = [this](TComponent* s, char& key) { NumberEditKeyPress(s, key); };
  LockRetryWaitTimeEdit->OnKeyPress = [this](TComponent* s, char& key) { NumberEditKeyPress(s, key); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  MaintainButton->OnClick = [this](TComponent* s) { MaintainButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TOptionsDlg::Fill(const UtilitySettings& settings) {
  // The numbers are shown as decimal text, the form that Settings parses back on OK.
  DirectoryEdit->SetText(settings.WorkingDirectory);
  LockRetryCountEdit->SetText(runtime::IntToStr(settings.LockRetryCount));
  LockRetryWaitTimeEdit->SetText(runtime::IntToStr(settings.LockRetryWaitTime));
  TransactionsInMemoryCheckBox->SetChecked(settings.TransactionsInMemory);
}

UtilitySettings TOptionsDlg::Settings() const {
  return SettingsFromOptionTexts(DirectoryEdit->Text(), LockRetryCountEdit->Text(), LockRetryWaitTimeEdit->Text(),
                                 TransactionsInMemoryCheckBox->Checked());
}

void TOptionsDlg::FormShow(TComponent*) { SetActiveControl(DirectoryEdit); }

void TOptionsDlg::FormCloseQuery(TComponent*, bool& canClose) {
  // Cancel, or any close other than OK, skips the checks and never blocks the close.
  if (ModalResult() != mrOk) return;
  const std::vector<std::string> errors =
      CheckOptionTexts(DirectoryEdit->Text(), LockRetryCountEdit->Text(), LockRetryWaitTimeEdit->Text());
  // Each error gets its own box, one after another, and any error keeps the dialog open so the
  // texts can be corrected.
  for (const std::string& error : errors) MessageDlg(error, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  if (!errors.empty()) canClose = false;
}

void TOptionsDlg::NumberEditKeyPress(TComponent*, char& key) {
  const bool digit = key >= '0' && key <= '9';
  // Digits, backspace and Enter pass through; any other key is set to 0 and so dropped.
  if (!digit && key != '\b' && key != '\r') key = 0;
}

// The picker's choice only fills the edit; nothing reaches the registry until the dialog closes
// with OK.
void TOptionsDlg::SelectButtonClick(TComponent*) { SelectFolderInto(*FolderBrowse, *DirectoryEdit, this); }

void TOptionsDlg::MaintainButtonClick(TComponent*) {
  // Only the list's new contents matter; whether to retry an open is no question here.
  Sessions().DefaultSession().AskPassword();
}

bool RunOptionsCommand(TOptionsDlg& dialog, components::regfiles::TRegFile& registry) {
  // The controls are filled fresh from the registry on every run, so edits left by a cancelled run
  // are overwritten.
  dialog.Fill(ReadUtilitySettings(registry));
  // Any result other than OK writes nothing and returns false.
  if (dialog.ShowModal() != mrOk) return false;
  WriteUtilitySettings(registry, dialog.Settings());
  return true;
}

}  // namespace kavrin::utility
