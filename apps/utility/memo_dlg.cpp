#include "apps/utility/memo_dlg.h"

#include "apps/utility/blob_dialog_rules.h"
#include "apps/utility/graphic_dlg.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

TGroupBox* Group(TWinControl& parent, const char* caption, int left, int top, int width, int height, int tag) {
  auto* box = new TGroupBox(parent);
  box->SetBounds(left, top, width, height);
  box->SetCaption(caption);
  box->Tag = tag;
  return box;
}

TCheckBox* Option(TWinControl& parent, const char* caption, int top, int tag) {
  auto* box = new TCheckBox(parent);
  box->SetBounds(12, top, 124, 19);
  box->SetCaption(caption);
  box->Tag = tag;
  return box;
}

TButton* Button(TWinControl& parent, const char* caption, int left, int top, int width, int tag) {
  auto* button = new TButton(parent);
  button->SetBounds(left, top, width, 25);
  button->SetCaption(caption);
  button->Tag = tag;
  return button;
}

}  // namespace

TMemoDlg::TMemoDlg(TComponent* owner) : TForm(owner) {
  Name = "MemoDlg";
  SetCaption(MemoDlgCaptionPrefix);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(476);
  SetHeight(300);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  const TBlobDlgContexts& help = MemoDlgContexts;

  ContentsGroupBox = Group(*this, MemoContentsCaption, 8, 4, 304, 256, help.Contents);
  DBMemo1 = new TDBMemo(*ContentsGroupBox);
  DBMemo1->SetBounds(10, 20, 284, 226);
  DBMemo1->Tag = help.Contents;

  OptionsGroupBox = Group(*this, DisplayOptionsCaption, 320, 4, 148, 66, help.DisplayOptions);
  TabsCheckBox = Option(*OptionsGroupBox, WantTabsCaption, 18, help.DisplayOptions);
  WrapCheckBox = Option(*OptionsGroupBox, WordWrapCaption, 40, help.DisplayOptions);
  TabsCheckBox->OnClick = [this](TComponent* s) { TabsCheckBoxClick(s); };
  WrapCheckBox->OnClick = [this](TComponent* s) { WrapCheckBoxClick(s); };
  TabsCheckBox->SetChecked(false);
  WrapCheckBox->SetChecked(true);
  TabsCheckBoxClick(this);
  WrapCheckBoxClick(this);

  FilesGroupBox = Group(*this, ExternalFilesCaption, 320, 74, 148, 84, 0);
  LoadBtn = Button(*FilesGroupBox, ImportCaption, 12, 20, 124, help.Import);
  SaveBtn = Button(*FilesGroupBox, ExportCaption, 12, 50, 124, help.Export);
  LoadBtn->OnClick = [this](TComponent* s) { LoadBtnClick(s); };
  SaveBtn->OnClick = [this](TComponent* s) { SaveBtnClick(s); };

  SizeGroupBox = Group(*this, MemoSizeCaption, 320, 162, 148, 46, help.Size);
  MemoSizeLabel = new TLabel(*SizeGroupBox);
  MemoSizeLabel->SetBounds(12, 20, 124, 16);
  MemoSizeLabel->Tag = help.Size;

  CloseBtn = Button(*this, CloseCaption, 393, 236, 75, help.Close);
  CloseBtn->ModalResult = mrOk;
  CloseBtn->SetDefault(true);
  CloseBtn->SetCancel(true);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->DefaultExt = TextDefaultExt;
  OpenDialog1->Filter = TextFilter;
  OpenDialog1->Title = TextOpenTitle;
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->DefaultExt = TextDefaultExt;
  SaveDialog1->Filter = TextFilter;
  SaveDialog1->Title = TextSaveTitle;
  // An existing file is replaced only when the user says so.
  SaveDialog1->Options = {TOpenOption::ofHideReadOnly, TOpenOption::ofOverwritePrompt};

  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
}

void TMemoDlg::ShowModalFor(TDataSource& source, TField& field) {
  SetCaption(MemoDlgCaptionPrefix + field.FieldName());
  DBMemo1->SetDataSource(&source);
  DBMemo1->SetDataField(field.FieldName());
  try {
    ShowSize();
    ShowModal();
  } catch (...) {
    DBMemo1->SetDataField("");
    DBMemo1->SetDataSource(nullptr);
    throw;
  }
  // A run that ended without the close (refused by the seam) must not leave the memo bound.
  DBMemo1->SetDataField("");
  DBMemo1->SetDataSource(nullptr);
}

void TMemoDlg::FormShow(TComponent*) { SetActiveControl(CloseBtn); }

void TMemoDlg::FormClose(TComponent*, TCloseAction& action) {
  SettleBlobControl(*DBMemo1);
  action = TCloseAction::caHide;
}

void TMemoDlg::WrapCheckBoxClick(TComponent*) {
  const bool wrap = WrapCheckBox->Checked();
  DBMemo1->SetScrollBars(wrap ? TScrollStyle::ssVertical : TScrollStyle::ssBoth);
  DBMemo1->SetWordWrap(wrap);
}

void TMemoDlg::TabsCheckBoxClick(TComponent*) { DBMemo1->SetWantTabs(TabsCheckBox->Checked()); }

void TMemoDlg::LoadBtnClick(TComponent*) {
  TField* field = DBMemo1->Field();
  if (!field) return;
  OpenDialog1->InitialDir = WorkingDirectory ? WorkingDirectory() : std::string();
  if (!OpenDialog1->Execute()) return;
  if (ImportIntoBlobField(*field, OpenDialog1->FileName, false)) ShowSize();
}

void TMemoDlg::SaveBtnClick(TComponent*) {
  TField* field = DBMemo1->Field();
  if (!field) return;
  SaveDialog1->InitialDir = WorkingDirectory ? WorkingDirectory() : std::string();
  if (!SaveDialog1->Execute()) return;
  // What the memo shows is what goes out: text typed in it goes into the field being edited first.
  TFieldDataLink& link = DBMemo1->DataLink();
  if (link.DataSet() && WritesBackOnClose(EditingState(link.DataSet()->State()), link.IsModified())) {
    link.UpdateRecord();
  }
  ExportBlobField(*field, SaveDialog1->FileName);
}

void TMemoDlg::ShowSize() {
  TField* field = DBMemo1->Field();
  MemoSizeLabel->SetCaption(BlobSizeText(field ? StoredBlobSize(*field) : 0));
}

}  // namespace kavrin::utility
