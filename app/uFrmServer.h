// The server-name dialog: one edit for the name of the Tallyon Server, OK and Cancel. It is
// created once at start and keeps its text between showings; it opens centred on the screen.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmServerDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmServerDlg(QWidget* parent = nullptr);

  // Shows the dialog centred on the screen of its main window (not over the window itself).
  void setVisible(bool visible) override;

  QLineEdit* edtServer;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
