/*
 * Builds the about box in code: an icon image, the product and program labels, a read-only centred
 * memo with the release lines, and a Close button. Close is both the default and the cancel
 * button, so Enter and Escape both close the box with mrOk. FormCreate copies the application's
 * icon into the image when there is one.
 */
#include "apps/utility/about_box.h"

#include <QIcon>
#include <QPixmap>

#include "classlib/widgets/application.h"

namespace kavrin::utility {

using namespace classlib;

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner) {
  Name = "AboutBox";
  SetCaption(AboutBoxCaption);
  // Sized before the border style, which fixes the size of a border without sizing.
  SetWidth(320);
  SetHeight(220);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  ProgramIcon = new TImage(*this);
  ProgramIcon->SetBounds(16, 16, 32, 32);
  // Centring keeps a picture smaller than the 32 by 32 box in the middle.
  ProgramIcon->SetCenter(true);
  ProductLabel = new TLabel(*this);
  ProductLabel->SetBounds(64, 16, 240, 16);
  ProductLabel->SetCaption("KAVRIN Database System");
  ProgramLabel = new TLabel(*this);
  ProgramLabel->SetBounds(64, 36, 240, 16);
  ProgramLabel->SetCaption("Database System Utility");
  ReleaseMemo = new TMemo(*this);
  ReleaseMemo->SetBounds(16, 64, 288, 96);
  ReleaseMemo->SetReadOnly(true);
  ReleaseMemo->SetAlignment(TAlignment::taCenter);
  // The memo is left out of the tab order, so Tab moves only to the Close button.
  ReleaseMemo->SetTabStop(false);
  ReleaseMemo->Lines().Add("Release 1.0 for Linux");
  ReleaseMemo->Lines().Add("");
  ReleaseMemo->Lines().Add("Copyright (c) the KAVRIN authors.");
  ReleaseMemo->Lines().Add("All rights reserved.");

  CloseButton = new TButton(*this);
  CloseButton->SetBounds(122, 176, 75, 25);
  CloseButton->SetCaption("&Close");
  CloseButton->ModalResult = mrOk;
  CloseButton->SetCancel(true);
  CloseButton->SetDefault(true);

  OnCreate = [this](TComponent* sender) { FormCreate(sender); };
}

void TAboutBox::FormCreate(TComponent*) {
  const TIcon& icon = Application().Icon;
  // Without an application icon the image stays blank.
  if (icon.Empty()) return;
  TBitmap picture;
  // QIcon::pixmap may return a smaller picture when the icon has no 32 by 32 size; the centring
  // above places it.
  picture.SetImage(icon.Icon().pixmap(32, 32).toImage());
  ProgramIcon->SetPicture(picture);
}

}  // namespace kavrin::utility
