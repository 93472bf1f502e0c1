#include "apps/utility/graphic_dlg.h"

#include "apps/utility/blob_dialog_rules.h"
#include "classlib/data/blob_stream.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "classlib/data/streams.h"
#include "classlib/widgets/graphics.h"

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

TBlobField* BlobOf(TField& field) { return dynamic_cast<TBlobField*>(&field); }

void ErrorBox(const std::string& text) { MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}); }

}  // namespace

TGraphicDlg::TGraphicDlg(TComponent* owner) : TForm(owner) {
  Name = "GraphicDlg";
  SetCaption(GraphicDlgCaptionPrefix);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(436);
  SetHeight(300);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  const TBlobDlgContexts& help = GraphicDlgContexts;

  ContentsGroupBox = Group(*this, GraphicContentsCaption, 8, 4, 264, 256, help.Contents);
  DBImage1 = new TDBImage(*ContentsGroupBox);
  DBImage1->SetBounds(10, 20, 244, 226);
  DBImage1->Tag = help.Contents;

  OptionsGroupBox = Group(*this, DisplayOptionsCaption, 280, 4, 148, 88, help.DisplayOptions);
  CenterCheckBox = Option(*OptionsGroupBox, CenterGraphicCaption, 18, help.DisplayOptions);
  StretchCheckBox = Option(*OptionsGroupBox, StretchGraphicCaption, 40, help.DisplayOptions);
  QuickDrawCheckBox = Option(*OptionsGroupBox, QuickDrawCaption, 62, help.DisplayOptions);
  CenterCheckBox->OnClick = [this](TComponent* s) { CenterCheckBoxClick(s); };
  StretchCheckBox->OnClick = [this](TComponent* s) { StretchCheckBoxClick(s); };
  QuickDrawCheckBox->OnClick = [this](TComponent* s) { QuickDrawCheckBoxClick(s); };
  CenterCheckBox->SetChecked(true);
  StretchCheckBox->SetChecked(false);
  QuickDrawCheckBox->SetChecked(true);
  CenterCheckBoxClick(this);
  StretchCheckBoxClick(this);
  QuickDrawCheckBoxClick(this);

  FilesGroupBox = Group(*this, ExternalFilesCaption, 280, 96, 148, 84, 0);
  LoadBtn = Button(*FilesGroupBox, ImportCaption, 12, 20, 124, help.Import);
  SaveBtn = Button(*FilesGroupBox, ExportCaption, 12, 50, 124, help.Export);
  LoadBtn->OnClick = [this](TComponent* s) { LoadBtnClick(s); };
  SaveBtn->OnClick = [this](TComponent* s) { SaveBtnClick(s); };

  SizeGroupBox = Group(*this, GraphicSizeCaption, 280, 184, 148, 46, help.Size);
  GraphicSizeLabel = new TLabel(*SizeGroupBox);
  GraphicSizeLabel->SetBounds(12, 20, 124, 16);
  GraphicSizeLabel->Tag = help.Size;

  CloseBtn = Button(*this, CloseCaption, 353, 236, 75, help.Close);
  CloseBtn->ModalResult = mrOk;
  CloseBtn->SetDefault(true);
  CloseBtn->SetCancel(true);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->DefaultExt = BitmapDefaultExt;
  OpenDialog1->Filter = BitmapFilter;
  OpenDialog1->Title = BitmapOpenTitle;
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->DefaultExt = BitmapDefaultExt;
  SaveDialog1->Filter = BitmapFilter;
  SaveDialog1->Title = BitmapSaveTitle;
  // An existing file is replaced only when the user says so.
  SaveDialog1->Options = {TOpenOption::ofHideReadOnly, TOpenOption::ofOverwritePrompt};

  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
}

void TGraphicDlg::ShowModalFor(TDataSource& source, TField& field) {
  SetCaption(GraphicDlgCaptionPrefix + field.FieldName());
  DBImage1->SetDataSource(&source);
  DBImage1->SetDataField(field.FieldName());
  try {
    ShowSize();
    ShowModal();
  } catch (...) {
    DBImage1->SetDataField("");
    DBImage1->SetDataSource(nullptr);
    throw;
  }
  // A run that ended without the close (refused by the seam) must not leave the image bound.
  DBImage1->SetDataField("");
  DBImage1->SetDataSource(nullptr);
}

void TGraphicDlg::FormShow(TComponent*) { SetActiveControl(CloseBtn); }

void TGraphicDlg::FormClose(TComponent*, TCloseAction& action) {
  SettleBlobControl(*DBImage1);
  action = TCloseAction::caHide;
}

void TGraphicDlg::CenterCheckBoxClick(TComponent*) { DBImage1->SetCenter(CenterCheckBox->Checked()); }
void TGraphicDlg::StretchCheckBoxClick(TComponent*) { DBImage1->SetStretch(StretchCheckBox->Checked()); }
void TGraphicDlg::QuickDrawCheckBoxClick(TComponent*) { DBImage1->SetQuickDraw(QuickDrawCheckBox->Checked()); }

void TGraphicDlg::LoadBtnClick(TComponent*) {
  TField* field = DBImage1->Field();
  if (!field) return;
  OpenDialog1->InitialDir = WorkingDirectory ? WorkingDirectory() : std::string();
  if (!OpenDialog1->Execute()) return;
  if (ImportIntoBlobField(*field, OpenDialog1->FileName, true)) ShowSize();
}

void TGraphicDlg::SaveBtnClick(TComponent*) {
  TField* field = DBImage1->Field();
  if (!field) return;
  SaveDialog1->InitialDir = WorkingDirectory ? WorkingDirectory() : std::string();
  if (!SaveDialog1->Execute()) return;
  ExportBlobField(*field, SaveDialog1->FileName);
}

void TGraphicDlg::ShowSize() {
  TField* field = DBImage1->Field();
  GraphicSizeLabel->SetCaption(BlobSizeText(field ? StoredBlobSize(*field) : 0));
}

void ShowGraphicPreview(TGraphicDlg& dialog, const std::string& fieldName, const std::string& bitmapBytes) {
  dialog.SetCaption(GraphicDlgCaptionPrefix + fieldName);
  TBitmap picture;
  picture.LoadFromBytes(bitmapBytes);
  dialog.DBImage1->SetPicture(picture);
  dialog.GraphicSizeLabel->SetCaption(BlobSizeText(static_cast<std::int64_t>(bitmapBytes.size())));
  dialog.Show();
}

std::int64_t StoredBlobSize(TField& field) {
  TBlobField* blob = BlobOf(field);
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
  if (dataSet && control.Field() && WritesBackOnClose(EditingState(dataSet->State()), link.IsModified())) {
    link.UpdateRecord();
  }
  control.SetDataField("");
  control.SetDataSource(nullptr);
}

}  // namespace kavrin::utility
