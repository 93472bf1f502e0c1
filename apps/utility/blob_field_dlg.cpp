/*
 * Builds the form shared by the memo and graphic field dialogs and carries out its actions on the
 * bound blob field. A subclass constructs it, adds its control with MakeFieldControl and its
 * options with AddOption, then calls FinishLayout. ShowModalFor binds that control and shows the
 * form; the close writes back a user edit and unbinds. Import reads and checks the whole file
 * before the table enters edit state, and Export copies the field's value to memory before the
 * file is opened.
 */
#include "apps/utility/blob_field_dlg.h"

#include "classlib/data/blob_stream.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "classlib/data/streams.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// The column of option, file and size groups at the form's right.
constexpr int SideWidth = 148;
constexpr int OptionHeight = 22;

TGroupBox* Group(TWinControl& parent, const char* caption, int left, int top, int width, int height, int tag) {
  auto* box = new TGroupBox(parent);
  box->SetBounds(left, top, width, height);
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

template <class Dialog>
void SetUpFileDialog(Dialog& dialog, const TBlobFieldDescription& description, const char* title) {
  dialog.DefaultExt = description.DefaultExt;
  dialog.Filter = description.Filter;
  dialog.Title = title;
}

TBlobField* BlobOf(TField& field) { return dynamic_cast<TBlobField*>(&field); }

void ErrorBox(const std::string& text) { MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}); }

}  // namespace

// Only the contents and options groups are made here; the options group's height is set from
// OptionCount before any option exists.
TBlobFieldDlg::TBlobFieldDlg(TComponent* owner, const TBlobFieldDescription& description)
    : TForm(owner), description_(description) {
  Name = description.Name;
  SetCaption(description.CaptionPrefix);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(description.Width);
  SetHeight(300);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  const TBlobDlgContexts& help = description.Contexts;
  // The side column's left edge: for a width of 460, 460 - 148 - 8 = 304, and the contents group
  // spans 8 to 296.
  const int side = description.Width - SideWidth - 8;

  ContentsGroupBox = Group(*this, description.ContentsCaption, 8, 4, side - 16, 256, help.Contents);
  // One row per option plus one for the caption: two options give 22 * 3 = 66.
  const int optionsHeight = OptionHeight * (description.OptionCount + 1);
  OptionsGroupBox = Group(*this, DisplayOptionsCaption, side, 4, SideWidth, optionsHeight, help.DisplayOptions);
}

void TBlobFieldDlg::FinishLayout() {
  const TBlobDlgContexts& help = description_.Contexts;
  const int side = OptionsGroupBox->Left();
  // Stacked under the options group with 4 pixels between: with a height of 66 the files group
  // starts at 74 and the size group at 162.
  const int filesTop = 4 + OptionsGroupBox->Height() + 4;
  FilesGroupBox = Group(*this, ExternalFilesCaption, side, filesTop, SideWidth, 84, 0);
  LoadBtn = Button(*FilesGroupBox, ImportCaption, 12, 20, 124, help.Import);
  SaveBtn = Button(*FilesGroupBox, ExportCaption, 12, 50, 124, help.Export);
  LoadBtn->OnClick = [this](TComponent* s) { LoadBtnClick(s); };
  SaveBtn->OnClick = [this](TComponent* s) { SaveBtnClick(s); };

  SizeGroupBox = Group(*this, description_.SizeCaption, side, filesTop + 88, SideWidth, 46, help.Size);
  sizeLabel_ = new TLabel(*SizeGroupBox);
  sizeLabel_->SetBounds(12, 20, 124, 16);
  sizeLabel_->Tag = help.Size;

  CloseBtn = Button(*this, CloseCaption, description_.Width - 83, 236, 75, help.Close);
  CloseBtn->ModalResult = mrOk;
  CloseBtn->SetDefault(true);
  // Close is both the default and the cancel button, and either way the modal result is mrOk.
  CloseBtn->SetCancel(true);

  OpenDialog1 = new TOpenDialog(this);
  SetUpFileDialog(*OpenDialog1, description_, description_.OpenTitle);
  SaveDialog1 = new TSaveDialog(this);
  SetUpFileDialog(*SaveDialog1, description_, description_.SaveTitle);
  // An existing file is replaced only when the user says so.
  SaveDialog1->Options = {TOpenOption::ofHideReadOnly, TOpenOption::ofOverwritePrompt};

  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
}

void TBlobFieldDlg::PlaceFieldControl(TControl& control) {
  control.SetBounds(10, 20, ContentsGroupBox->Width() - 20, 226);
  control.Tag = description_.Contexts.Contents;
}

TCheckBox* TBlobFieldDlg::AddOption(const char* caption) {
  auto* box = new TCheckBox(*OptionsGroupBox);
  // options_ counts the boxes made so far, so the first sits at 18 and the second at 40.
  box->SetBounds(12, 18 + OptionHeight * options_++, 124, 19);
  box->SetCaption(caption);
  box->Tag = description_.Contexts.DisplayOptions;
  return box;
}

// binding_ is set by MakeFieldControl, so a subclass must have made its control before this runs.
void TBlobFieldDlg::ShowModalFor(TDataSource& source, TField& field) {
  SetCaption(description_.CaptionPrefix + field.FieldName());
  binding_->SetDataSource(&source);
  binding_->SetDataField(field.FieldName());
  try {
    ShowSize();
    ShowModal();
  } catch (...) {
    Unbind();
    throw;
  }
  // A run that ended without the close (refused by the seam) must not leave the control bound.
  Unbind();
}

void TBlobFieldDlg::Unbind() {
  binding_->SetDataField("");
  binding_->SetDataSource(nullptr);
}

void TBlobFieldDlg::FormShow(TComponent*) { SetActiveControl(CloseBtn); }

void TBlobFieldDlg::FormClose(TComponent*, TCloseAction& action) {
  SettleBlobControl(*binding_);
  // Hidden rather than destroyed, so the same dialog can be shown again for another field.
  action = TCloseAction::caHide;
}

void TBlobFieldDlg::LoadBtnClick(TComponent*) {
  TField* field = binding_->Field();
  if (!field) return;
  // Without a WorkingDirectory the dialog gets an empty initial folder.
  OpenDialog1->InitialDir = WorkingDirectory ? WorkingDirectory() : std::string();
  if (!OpenDialog1->Execute()) return;
  // The size label changes only when a value was loaded.
  if (ImportIntoBlobField(*field, OpenDialog1->FileName, description_.Graphic)) ShowSize();
}

void TBlobFieldDlg::SaveBtnClick(TComponent*) {
  TField* field = binding_->Field();
  if (!field) return;
  SaveDialog1->InitialDir = WorkingDirectory ? WorkingDirectory() : std::string();
  if (!SaveDialog1->Execute()) return;
  // The subclass hook runs after a file is chosen and before the value is read, so a cancelled
  // save dialog skips it.
  BeforeExport();
  ExportBlobField(*field, SaveDialog1->FileName);
}

void TBlobFieldDlg::ShowSize() {
  TField* field = binding_->Field();
  sizeLabel_->SetCaption(BlobSizeText(field ? StoredBlobSize(*field) : 0));
}

std::int64_t StoredBlobSize(TField& field) {
  TBlobField* blob = BlobOf(field);
  // A field that is not a blob, or one without a dataset, gives 0 without opening a stream.
  if (!blob || !field.DataSet()) return 0;
  TBlobStream stream(*blob, bmRead);
  return stream.GetBlobSize();
}

bool ImportIntoBlobField(TField& field, const std::string& fileName, bool graphic) {
  TBlobField* blob = BlobOf(field);
  TDataSet* dataSet = field.DataSet();
  if (!blob || !dataSet) return false;
  const TFileRead read = ReadImportFile(fileName);
  if (!read.Bytes) {
    ErrorBox(read.Error);
    return false;
  }
  if (const std::optional<std::string> refusal = ImportRefusal(graphic, fileName, *read.Bytes)) {
    ErrorBox(*refusal);
    return false;
  }
  // A read-only table or a record locked elsewhere raises here, before anything is loaded.
  dataSet->Edit();
  // When Edit returns without leaving the table in an editing state, the field is not touched and
  // false is returned.
  if (!EditingState(dataSet->State())) return false;
  TMemoryStream stream;
  stream.WriteBuffer(read.Bytes->data(), static_cast<std::int64_t>(read.Bytes->size()));
  blob->LoadFromStream(stream);
  return true;
}

bool ExportBlobField(TField& field, const std::string& fileName) {
  TBlobField* blob = BlobOf(field);
  if (!blob || !field.DataSet()) return false;
  // The value first: a field that cannot be read leaves the file as it was.
  TMemoryStream stream;
  blob->SaveToStream(stream);
  const std::vector<std::uint8_t>& bytes = stream.Memory();
  if (const std::optional<std::string> error =
          WriteExportFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    ErrorBox(*error);
    return false;
  }
  return true;
}

void SettleBlobControl(TDBFieldBinding& control) {
  TFieldDataLink& link = control.DataLink();
  const TDataSet* dataSet = link.DataSet();
  // Writes back only with a current field, a dataset in an editing state and a change the link
  // records as modified; the unbinding below follows either way.
  if (dataSet && control.Field() && WritesBackOnClose(EditingState(dataSet->State()), link.IsModified())) {
    link.UpdateRecord();
  }
  control.SetDataField("");
  control.SetDataSource(nullptr);
}

}  // namespace kavrin::utility
