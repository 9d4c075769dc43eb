// CSV output of result rows.
#include "tools/vexsql/CsvWriter.h"

// Each quote is doubled inside the quoting: a"b becomes "a""b".
std::string TCsvWriter::Field(const std::string& text, bool forceQuotes) {
  if (!forceQuotes && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void TCsvWriter::BeginResult(const std::vector<std::string>& columns) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) line += ',';
    // An empty column name is quoted as "" as well.
    line += Field(columns[i], columns[i].empty());
  }
  Out_ << line << "\r\n";
}

void TCsvWriter::Row(const std::vector<TCell>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += ',';
    const TCell& cell = cells[i];
    // A NULL cell adds nothing, while empty text is forced into "" so the two stay apart.
    if (cell.Kind != TCell::ckNull) line += Field(cell.Text, cell.Text.empty());
  }
  Out_ << line << "\r\n";
}

void TCsvWriter::EndResult() {
  Out_.flush();
}
