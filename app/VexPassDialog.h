// TVexPassDialog: the engine's password question, "Database authentication", with a masked
// edit. Created for one question and freed afterwards.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TVexPassDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TVexPassDialog(QWidget* parent = nullptr);

  QLabel* lbName;
  QLineEdit* Pass;
  QPushButton* cbOk;
  QPushButton* cbCancel;
};
