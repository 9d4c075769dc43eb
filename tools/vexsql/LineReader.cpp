// Terminal input: libedit's line editing and history, and the password prompt.
#include "tools/vexsql/LineReader.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {
// stifle_history caps the history at this many entries.
constexpr int kHistoryLines = 1000;
}

TLineReader::TLineReader(std::string historyFile) : HistoryFile_(std::move(historyFile)) {
  using_history();
  stifle_history(kHistoryLines);
  // A failed read_history, for example when the file does not exist yet, is ignored.
  if (!HistoryFile_.empty()) read_history(HistoryFile_.c_str());
}

TLineReader::~TLineReader() {
  if (!HistoryFile_.empty()) write_history(HistoryFile_.c_str());
}

bool TLineReader::ReadLine(const std::string& prompt, std::string& line) {
  // readline returns a malloc'ed string that the caller must free, or null at the end of input.
  std::unique_ptr<char, decltype(&std::free)> text(readline(prompt.c_str()), &std::free);
  if (!text) return false;
  line = text.get();
  return true;
}

void TLineReader::AddHistory(const std::string& entry) {
  // Last_ holds only this session's entries, so the first entry may repeat the last line loaded
  // from the file.
  if (entry.find_first_not_of(" \t\r\n") == std::string::npos || entry == Last_) return;
  add_history(entry.c_str());
  Last_ = entry;
}

std::string DefaultHistoryFile() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as no home, so no history is kept on disk.
  return home && *home ? std::string(home) + "/.vexsql_history" : std::string();
}

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password) {
  // The terminal is opened directly, so the prompt works even when stdin is redirected. O_NOCTTY
  // keeps it from becoming the controlling terminal.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct TCloser {
    int Fd;
    ~TCloser() { close(Fd); }
  } closer{fd};
  termios saved{};
  const bool isTerminal = tcgetattr(fd, &saved) == 0;
  // When fd is not a terminal, input is read without changing any settings.
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  // This is declared after closer, so it is destroyed first and echo comes back before the
  // descriptor is closed.
  struct TRestore {
    int Fd;
    bool Active;
    const termios& Saved;
    ~TRestore() {
      if (Active) tcsetattr(Fd, TCSAFLUSH, &Saved);
    }
  } restore{fd, isTerminal, saved};
  if (write(fd, prompt.data(), prompt.size()) < 0) return false;
  password.clear();
  char c;
  bool any = false;
  // Bytes are read one at a time up to a line feed, a carriage return or the end of input. An
  // immediate end returns false, while Enter alone returns true with an empty password.
  while (read(fd, &c, 1) == 1) {
    any = true;
    if (c == '\n' || c == '\r') break;
    password += c;
  }
  // The user's Enter was not echoed, so a line feed is written to end the prompt line.
  if (write(fd, "\n", 1) < 0) return false;
  return any;
}
