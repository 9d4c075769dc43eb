// Reading lines from a terminal with line editing and a history kept between runs (libedit).
#pragma once

#include <string>

// Where an interactive session takes its lines from and keeps its history.
class ILineReader {
 public:
  virtual ~ILineReader() = default;
  // Shows prompt and reads one line (without its line feed); false at the end of input.
  virtual bool ReadLine(const std::string& prompt, std::string& line) = 0;
  // Adds an entry to the history.
  virtual void AddHistory(const std::string& entry) = 0;
};

class TLineReader : public ILineReader {
 public:
  // Loads the history from historyFile (none: no history is kept on disk).
  explicit TLineReader(std::string historyFile);
  // Writes the history back.
  ~TLineReader() override;
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  bool ReadLine(const std::string& prompt, std::string& line) override;
  // Blank entries and repeats of the last one are left out.
  void AddHistory(const std::string& entry) override;

 private:
  std::string HistoryFile_;
  std::string Last_;
};

// The history file of the current user ($HOME/.vexsql_history), or empty without a home.
std::string DefaultHistoryFile();

// Asks for a password on the controlling terminal without echoing it; false when there is
// no terminal or the input ends.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password);
