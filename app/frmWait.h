// TfrmWait: the progress window of long engine operations ("Please Wait..."): a message, a
// progress bar, "Abort" and "Background Mode". It appears only when the operation is still
// running after half a second and has not passed half of its work.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TfrmWait : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmWait(QWidget* parent = nullptr);

  // Sets the message, clears the abort flag and starts the half-second timer.
  void Start(const QString& message);
  // Sets the bar, processes pending window messages; answers whether to go on.
  bool Progress(int percent);
  // Hides the window and brings the application back.
  void Finish();
  bool Aborted() const { return aborted_; }

  QLabel* lbMessage;
  QProgressBar* pbProgress;
  QPushButton* btnAbort;
  QPushButton* btnBackground;

 private:
  void TimerFired();
  void BackgroundMode();

  QTimer* timer_;
  bool aborted_ = false;
  bool finished_ = false;
  bool background_ = false;
};
