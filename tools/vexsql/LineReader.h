// Reading lines from a terminal with line editing and a history kept between runs (libedit).
#pragma once

#include <string>

class TLineReader {
 public:
  // Loads the history from historyFile (none: no history is kept on disk).
  explicit TLineReader(std::string historyFile);
  // Writes the history back.
  ~TLineReader();
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // Shows prompt and reads one line (without its line feed); false at the end of input.
  bool ReadLine(const std::string& prompt, std::string& line);
  // Adds an entry to the history (blank entries and repeats of the last one are left out).
  void AddHistory(const std::string& entry);

 private:
  std::string HistoryFile_;
  std::string Last_;
};

// The history file of the current user ($HOME/.vexsql_history), or empty without a home.
std::string DefaultHistoryFile();

// Asks for a password on the controlling terminal without echoing it; false when there is
// no terminal or the input ends.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password);
