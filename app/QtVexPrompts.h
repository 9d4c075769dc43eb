// The engine's prompts as windows of the tool: the password dialog, message boxes and the
// progress window, modal over the main window.
#pragma once

#include "engine/client/prompts/VexPrompts.h"

class QWidget;

class TQtVexPrompts : public IVexPrompts {
 public:
  explicit TQtVexPrompts(QWidget* parent) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  bool AskPassword(const std::string& name, std::string& password) override;
  void ShowInformation(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::unique_ptr<IVexProgress> StartProgress(const std::string& message) override;

 private:
  QWidget* parent_;
};
