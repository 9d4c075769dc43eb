// The progress window: delayed showing, the progress report, Abort and Background Mode.
#include "app/frmWait.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

TfrmWait::TfrmWait(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Please Wait...");
  // CustomizeWindowHint with only WindowTitleHint gives a title bar without the usual close,
  // minimise and maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(312, 118);
  setCursor(Qt::WaitCursor);
  lbMessage = new QLabel("Wait...", this);
  lbMessage->setAlignment(Qt::AlignCenter);
  lbMessage->setWordWrap(true);
  lbMessage->setGeometry(8, 8, 296, 36);
  pbProgress = new QProgressBar(this);
  pbProgress->setRange(0, 100);
  pbProgress->setTextVisible(false);
  pbProgress->setGeometry(8, 50, 296, 18);
  btnAbort = new QPushButton("Abort", this);
  btnAbort->setDefault(true);
  btnAbort->setGeometry(56, 80, 96, 26);
  btnBackground = new QPushButton("Background Mode", this);
  btnBackground->setGeometry(160, 80, 120, 26);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &TfrmWait::TimerFired);
  // Abort only sets the flag. The running operation sees it at its next Progress call.
  connect(btnAbort, &QPushButton::clicked, this, [this] { aborted_ = true; });
  connect(btnBackground, &QPushButton::clicked, this, &TfrmWait::BackgroundMode);
}

void TfrmWait::Start(const QString& message) {
  lbMessage->setText(message);
  // Both flags are reset so that the window can be started again. background_ is cleared by Finish
  // instead.
  aborted_ = false;
  finished_ = false;
  btnAbort->setFocus();
  // A single-shot 500 ms delay, so short operations end before the window ever appears.
  timer_->start(500);
}

void TfrmWait::TimerFired() {
  // The window is shown only if the operation is still running, has reported at most 50 percent
  // and is not in background mode. At 70 percent after half a second it never appears.
  if (!finished_ && pbProgress->value() <= 50 && !background_) {
    setWindowModality(Qt::ApplicationModal);  // the other windows wait while it is shown
    show();
  }
}

bool TfrmWait::Progress(int percent) {
  pbProgress->setValue(percent);
  // Processing events here lets the Abort and Background clicks and the timer run while the
  // operation holds the GUI thread.
  QApplication::processEvents();
  return !aborted_;
}

void TfrmWait::BackgroundMode() {
  background_ = true;
  hide();
  // Background mode hides this window and minimises the main window until Finish restores it.
  if (QWidget* main = parentWidget()) main->showMinimized();
}

void TfrmWait::Finish() {
  finished_ = true;
  // Stopping the timer keeps a late timeout from firing after the operation ends, and finished_
  // guards against it as well.
  timer_->stop();
  hide();
  if (background_) {
    // The main window is restored only when it was minimised through Background Mode.
    if (QWidget* main = parentWidget()) main->showNormal();
    background_ = false;
  }
}
