// The tool's windows behind the engine's prompts. Engine texts are ANSI; Qt takes UTF-8.
#include "app/QtVexPrompts.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "app/VexPassDialog.h"
#include "app/frmWait.h"
#include "engine/base/values/VexStrUtils.h"

namespace {
QString FromAnsi(const std::string& text) {
  // Engine text is converted from ANSI to UTF-8 first, because fromStdString reads its input as
  // UTF-8.
  return QString::fromStdString(AnsiToUtf8(text));
}

// The progress window lives as long as this object. The constructor starts it and the destructor
// finishes it, so the window closes when the engine releases the pointer it got from
// StartProgress.
class TWaitProgress : public IVexProgress {
 public:
  TWaitProgress(QWidget* parent, const std::string& message) : window_(parent) {
    window_.Start(FromAnsi(message));
  }
  ~TWaitProgress() override { window_.Finish(); }
  // Once Abort has been clicked, this returns false at the engine's next report.
  bool Report(int percent) override { return window_.Progress(percent); }

 private:
  TfrmWait window_;
};
}  // namespace

bool TQtVexPrompts::AskPassword(const std::string& name, std::string& password) {
  TVexPassDialog dialog(parent_);
  dialog.lbName->setText(FromAnsi(name));
  dialog.Pass->clear();
  // When the dialog is cancelled, password is left unchanged and the engine is told no.
  if (dialog.exec() != QDialog::Accepted) return false;
  // The typed text goes back to the engine as ANSI.
  password = Utf8ToAnsi(dialog.Pass->text().toStdString());
  return true;
}

void TQtVexPrompts::ShowInformation(const std::string& text) {
  QMessageBox::information(parent_, "Information", FromAnsi(text));
}

void TQtVexPrompts::ShowWarning(const std::string& text) {
  QMessageBox::warning(parent_, "Warning", FromAnsi(text));
}

bool TQtVexPrompts::Confirm(const std::string& text) {
  // Only Yes confirms. No and closing the box both give false.
  return QMessageBox::question(parent_, "Confirm", FromAnsi(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<IVexProgress> TQtVexPrompts::StartProgress(const std::string& message) {
  return std::make_unique<TWaitProgress>(parent_, message);
}
