#include "apps/utility/progress_dlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <string>

#include "classlib/widgets/application.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

constexpr int kRecordLabelGap = 6;
constexpr std::chrono::milliseconds kMessagesEvery{50};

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

void TProgressDlg::StartSteps() { messagesRun_ = std::chrono::steady_clock::now(); }

void TProgressDlg::Step(std::int32_t record, int percent) {
  if (StepDue(percent)) ShowStep(std::to_string(record), percent);
}

void TProgressDlg::Step(const std::string& record, int percent) {
  if (StepDue(percent)) ShowStep(record, percent);
}

bool TProgressDlg::StepDue(int percent) {
  const bool stepped = ProgressGauge->Position() != percent;
  const auto now = std::chrono::steady_clock::now();
  if (!stepped && now - messagesRun_ < kMessagesEvery) return false;
  messagesRun_ = now;
  return true;
}

void TProgressDlg::ShowStep(const std::string& record, int percent) {
  // The record first: who watches the gauge sees the record whose work ended the step beside it.
  RecordLabel->SetCaption(record);
  ProgressGauge->SetPosition(percent);
  // Painted now: the platform coalesces update requests that come this fast, so a step would often never
  // be shown.
  RecordLabel->Repaint();
  ProgressGauge->Repaint();
  Application().ProcessMessages();
}

}  // namespace kavrin::utility
