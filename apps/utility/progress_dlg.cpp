#include "apps/utility/progress_dlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace kavrin::utility {

using namespace classlib;

namespace {

constexpr int kRecordLabelGap = 6;

}  // namespace

TProgressDlg::TProgressDlg(TComponent* owner) : TForm(owner) {
  Name = "ProgressDlg";
  // Sized before the border style, which fixes the size a border without sizing has; without a menu
  // the client is the whole window.
  SetWidth(320);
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
  ProgressGauge->SetBounds(8, 32, 304, 20);
  ProgressGauge->SetMin(0);
  ProgressGauge->SetMax(100);

  OnShow = [this](TComponent* s) { FormShow(s); };
}

void TProgressDlg::FormShow(TComponent*) {
  RecordLabel->SetLeft(ProgressLabel->Left() + ProgressLabel->Width() + kRecordLabelGap);
  ProgressGauge->SetPosition(0);
}

void TProgressDlg::ShowExposed() {
  Show();
  const QWidget* frame = FrameWidget();
  QElapsedTimer waited;
  waited.start();
  // Without user input, so no other command can start meanwhile; a second at most.
  while (!(frame->windowHandle() && frame->windowHandle()->isExposed()) && waited.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(5);
  }
}

}  // namespace kavrin::utility
