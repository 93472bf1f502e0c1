/*
 * Builds the graphic field form on the shared blob field dialog from a fixed description. It adds
 * a data-aware image and three option boxes that set its centring, stretching and quick drawing.
 * ShowGraphicPreview fills the image and size label from raw bitmap bytes and shows the form
 * without a field or modal loop.
 */
#include "apps/utility/graphic_dlg.h"

#include <cstdint>

#include "apps/utility/blob_dialog_rules.h"
#include "classlib/widgets/graphics.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// OptionCount is 3, matching the three AddOption calls in the constructor.
const TBlobFieldDescription GraphicDescription{.Name = "GraphicDlg",
                                               .CaptionPrefix = GraphicDlgCaptionPrefix,
                                               .Width = 436,
                                               .ContentsCaption = GraphicContentsCaption,
                                               .OptionCount = 3,
                                               .SizeCaption = GraphicSizeCaption,
                                               .Contexts = GraphicDlgContexts,
                                               .DefaultExt = BitmapDefaultExt,
                                               .Filter = BitmapFilter,
                                               .OpenTitle = BitmapOpenTitle,
                                               .SaveTitle = BitmapSaveTitle,
                                               .Graphic = true};

}  // namespace

TGraphicDlg::TGraphicDlg(TComponent* owner) : TBlobFieldDlg(owner, GraphicDescription) {
  // The field control is made before the options, since each option handler acts on DBImage1.
  DBImage1 = MakeFieldControl<TDBImage>();
  CenterCheckBox = AddOption(CenterGraphicCaption);
  StretchCheckBox = AddOption(StretchGraphicCaption);
  QuickDrawCheckBox = AddOption(QuickDrawCaption);
  CenterCheckBox->OnClick = [this](TComponent* s) { CenterCheckBoxClick(s); };
  StretchCheckBox->OnClick = [this](TComponent* s) { StretchCheckBoxClick(s); };
  QuickDrawCheckBox->OnClick = [this](TComponent* s) { QuickDrawCheckBoxClick(s); };
  // Centre and quick draw start on, stretch off.
  CenterCheckBox->SetChecked(true);
  StretchCheckBox->SetChecked(false);
  QuickDrawCheckBox->SetChecked(true);
  // Calling each handler directly puts the initial states on the image whether or not SetChecked
  // raises OnClick.
  CenterCheckBoxClick(this);
  StretchCheckBoxClick(this);
  QuickDrawCheckBoxClick(this);
  FinishLayout();
  // Copied from the base only after FinishLayout, the last layout step.
  GraphicSizeLabel = sizeLabel_;
}

void TGraphicDlg::CenterCheckBoxClick(TComponent*) { DBImage1->SetCenter(CenterCheckBox->Checked()); }
void TGraphicDlg::StretchCheckBoxClick(TComponent*) { DBImage1->SetStretch(StretchCheckBox->Checked()); }
void TGraphicDlg::QuickDrawCheckBoxClick(TComponent*) { DBImage1->SetQuickDraw(QuickDrawCheckBox->Checked()); }

void ShowGraphicPreview(TGraphicDlg& dialog, const std::string& fieldName, const std::string& bitmapBytes) {
  dialog.SetCaption(GraphicDlgCaptionPrefix + fieldName);
  // A local bitmap loads the bytes, and the image is given that picture.
  TBitmap picture;
  picture.LoadFromBytes(bitmapBytes);
  dialog.DBImage1->SetPicture(picture);
  // The size comes from the byte count given, not from a stored field.
  dialog.GraphicSizeLabel->SetCaption(BlobSizeText(static_cast<std::int64_t>(bitmapBytes.size())));
  dialog.Show();
}

}  // namespace kavrin::utility
