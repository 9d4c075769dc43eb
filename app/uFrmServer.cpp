// The server-name dialog.
#include "app/uFrmServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TfrmServerDlg::TfrmServerDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Tallyon Server");
  // The fixed size matches the absolute geometries of the label, edit and buttons below.
  setFixedSize(233, 93);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* label = new QLabel("Enter Server Name:", this);
  label->setGeometry(8, 8, 217, 16);
  edtServer = new QLineEdit(this);
  edtServer->setGeometry(8, 28, 217, 22);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setGeometry(69, 60, 75, 25);
  // With OK as the default button, Enter accepts the dialog; OK and Cancel end it through accept
  // and reject.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setGeometry(150, 60, 75, 25);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmServerDlg::setVisible(bool visible) {
  if (visible) {
    // Uses the parent's screen when there is a parent, so the dialog opens on the main window's
    // monitor, centred in the part not reserved by taskbars.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::setVisible(visible);
}
