// The password dialog's layout.
#include "app/VexPassDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TVexPassDialog::TVexPassDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Database authentication");
  // The size is fixed because every child below is placed at absolute coordinates inside it.
  setFixedSize(216, 118);
  setModal(true);
  lbName = new QLabel(this);
  lbName->setAlignment(Qt::AlignHCenter);
  // lbName is empty here. AskPassword fills it with the name being asked about.
  lbName->setGeometry(8, 8, 200, 16);
  auto* caption = new QLabel("Password:", this);
  caption->setGeometry(8, 36, 60, 20);
  Pass = new QLineEdit(this);
  Pass->setEchoMode(QLineEdit::Password);
  Pass->setGeometry(72, 34, 136, 22);
  cbOk = new QPushButton("OK", this);
  // As the default button, OK is triggered by Enter in the password edit.
  cbOk->setDefault(true);
  cbOk->setGeometry(32, 80, 72, 26);
  cbCancel = new QPushButton("Cancel", this);
  cbCancel->setGeometry(112, 80, 72, 26);
  // OK and Cancel end exec() as Accepted or Rejected, the result AskPassword tests.
  connect(cbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}
