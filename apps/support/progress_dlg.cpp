#include "apps/support/progress_dlg.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace kavrin::support {

using namespace classlib;

TProgressDlg::TProgressDlg(TComponent* owner) : TForm(owner) {
  Name = "ProgressDlg";
  // Sized before the border style, which fixes the size a border without sizing has.
  SetWidth(420);
  SetHeight(64);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons({});
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetPosition(TPosition::poScreenCenter);

  ProgressLabel = new TLabel(*this);
  ProgressLabel->SetBounds(8, 8, 60, 13);
  RecordLabel = new TLabel(*this);
  RecordLabel->SetBounds(8, 8, 60, 13);
  ProgressGauge = new TProgressBar(*this);
  ProgressGauge->SetBounds(8, 32, 404, 20);
  ProgressGauge->SetMin(0);
  ProgressGauge->SetMax(100);

  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TProgressDlg::FormShow(TComponent*) {
  RecordLabel->SetLeft(ProgressLabel->Left() + ProgressLabel->Width() + 6);
  ProgressGauge->SetPosition(0);
}

void TProgressDlg::Repaint() {
  // Without user input, so that no other command starts meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kavrin::support
