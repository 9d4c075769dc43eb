// The questions and notices the engine's components put to a person: the password prompt,
// information, confirmation and warning boxes, and the progress window of long operations.
// The engine knows only this interface; the tool installs windows behind it, tests answer it.
#pragma once

#include <memory>
#include <string>

// One progress window, shown while a long operation runs; destroying it finishes it.
class IVexProgress {
 public:
  virtual ~IVexProgress() = default;
  // Sets the bar to percent (0 to 100); answers whether to go on (false after "Abort").
  virtual bool Report(int percent) = 0;
};

class IVexPrompts {
 public:
  virtual ~IVexPrompts() = default;
  // The password dialog for the database named name; true with the entered password on OK.
  virtual bool AskPassword(const std::string& name, std::string& password) = 0;
  // A box with one OK button.
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
  // A box with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // The progress window with its message; it appears only when the operation lasts.
  virtual std::unique_ptr<IVexProgress> StartProgress(const std::string& message) = 0;
};

// Prompts for a process without a person: every question answers No, notices are dropped,
// progress always goes on.
class TVexSilentPrompts : public IVexPrompts {
 public:
  bool AskPassword(const std::string&, std::string&) override { return false; }
  void ShowInformation(const std::string&) override {}
  void ShowWarning(const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  std::unique_ptr<IVexProgress> StartProgress(const std::string&) override;
};

// The prompts the components use: the installed ones, else silent ones. Not owned; the
// installer keeps them alive while installed (null uninstalls).
IVexPrompts& VexPrompts();
void SetVexPrompts(IVexPrompts* prompts);
