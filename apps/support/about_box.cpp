/*
 * Builds the about dialog in code: a fixed-size dialog centred on the screen, with an icon, two
 * name labels, a read-only centred memo holding the release and rights lines, and one Close
 * button. The icon's picture is filled in when the form is created, from the application's icon.
 */
#include "apps/support/about_box.h"

#include <QIcon>
#include <QPixmap>

#include "classlib/widgets/application.h"

namespace kavrin::support {

using namespace classlib;

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner) {
  Name = "AboutBox";
  SetCaption(AboutBoxCaption);
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(300);
  SetHeight(214);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);

  ProgramIcon = new TImage(*this);
  ProgramIcon->SetBounds(16, 16, 32, 32);
  ProgramIcon->SetCenter(true);
  SystemLabel = new TLabel(*this);
  SystemLabel->SetBounds(64, 18, 220, 16);
  SystemLabel->SetCaption("KAVRIN Database System");
  ProductLabel = new TLabel(*this);
  ProductLabel->SetBounds(64, 36, 220, 16);
  ProductLabel->SetCaption("Customer Support System");
  VersionMemo = new TMemo(*this);
  VersionMemo->SetBounds(16, 64, 268, 100);
  VersionMemo->SetReadOnly(true);
  VersionMemo->SetAlignment(TAlignment::taCenter);
  VersionMemo->SetTabStop(false);
  VersionMemo->Lines().Add("Release 1.0 for Linux");
  VersionMemo->Lines().Add("");
  VersionMemo->Lines().Add("Copyright (c) the KAVRIN authors. All rights reserved.");

  CloseButton = new TButton(*this);
  CloseButton->SetBounds(112, 178, 75, 25);
  CloseButton->SetCaption("&Close");
  // Being both the default and the cancel button, Enter and Escape alike press it, and each way
  // the modal dialog ends with mrOk.
  CloseButton->ModalResult = mrOk;
  CloseButton->SetDefault(true);
  CloseButton->SetCancel(true);

  // The icon is set on creation rather than here, from the application's icon at that time.
  OnCreate = [this](TComponent* sender) { FormCreate(sender); };
}

void TAboutBox::FormCreate(TComponent*) {
  const TIcon& icon = Application().Icon;
  // Without an application icon, the image stays blank.
  if (icon.Empty()) return;
  TBitmap picture;
  // Drawn at 32 by 32, the size of the image's bounds set above.
  picture.SetImage(icon.Icon().pixmap(32, 32).toImage());
  ProgramIcon->SetPicture(picture);
}

}  // namespace kavrin::support
