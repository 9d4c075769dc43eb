// The shell's session: the database opened read-only and reopened read-write for the first
// statement or dot-command that writes, one query component that runs each statement, the
// dot-commands, the output writer, and the reading of scripts and of an
// interactive terminal. Errors are reported on the error stream as "Error NNNNN: message"
// (engine errors) or "Error: message" and make the exit status 1.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "engine/client/dataset/VexQuery.h"
#include "engine/client/session/VexDatabase.h"
#include "tools/vexsql/DotCommands.h"
#include "tools/vexsql/ScriptSplitter.h"
#include "tools/vexsql/ShellOptions.h"

class ILineReader;

// The text an error is reported with (without a line feed).
std::string ErrorText(const std::exception& error);

class TShell {
 public:
  TShell(const TShellOptions& options, std::ostream& out, std::ostream& err);
  ~TShell();
  TShell(const TShell&) = delete;
  TShell& operator=(const TShell&) = delete;

  // Opens the database read-only. An encrypted database takes the password of the options,
  // else asks on the terminal (three tries). A missing file is created first when the options
  // ask for it (and then opened read-write). Errors pass to the caller.
  void Open();
  // Reopens the database read-write unless it is so already (a file that cannot be written
  // raises the engine's error and stays open read-only).
  void MakeWritable();
  bool Writable() const { return !Database_.ReadOnly; }

  // Runs the command-line text: a dot-command when it starts with ".", else its statements.
  void RunText(const std::string& text);
  // Runs a script line by line (dot-commands on lines of their own between statements).
  void RunScript(std::istream& in);
  // The interactive prompt: continuation lines until a statement ends, history kept.
  void RunInteractive(ILineReader& reader);

  bool Failed() const { return Failed_; }
  bool QuitRequested() const { return Quit_; }
  int ExitCode() const { return Failed_ ? 1 : 0; }

 private:
  // Runs one statement or one dot-command line; errors are reported, never passed on.
  void RunStatement(const TScriptStatement& statement);
  void RunDotCommand(const std::string& line);
  void RunStatements(const std::vector<TScriptStatement>& statements);
  void Report(const std::exception& error);
  void OpenDatabase();
  // Whether to stop taking input: .quit, or an error under -bail.
  bool Stopped() const { return Quit_ || (Failed_ && Options_.Bail); }

  TShellOptions Options_;
  std::ostream& Out_;
  std::ostream& Err_;
  TVexDatabase Database_;
  TVexQuery Query_;
  std::unique_ptr<TResultWriter> Writer_;
  std::unique_ptr<TDotCommands> DotCommands_;
  TScriptSplitter Splitter_;
  int PasswordTries_ = 0;
  bool Failed_ = false;
  bool Quit_ = false;
};
