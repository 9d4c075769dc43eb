// The aligned table output of result rows.
#include "tools/vexsql/TableWriter.h"

#include <algorithm>

// Every byte that is not a UTF-8 continuation byte (10xxxxxx) is counted, so "é" (C3 A9) counts as
// 1.
size_t TTableWriter::DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++width;
  return width;
}

TTableWriter::TLines TTableWriter::Split(const TCell& cell) {
  TLines lines;
  lines.RightAligned = cell.IsNumber();
  std::string line;
  for (char c : cell.Text) {
    // Text splits only at LF, and every CR is dropped wherever it stands.
    if (c == '\n') {
      lines.Lines.push_back(std::move(line));
      line.clear();
    } else if (c == '\r') {
      // A carriage return of a CR LF pair ends nothing of its own.
    } else if (static_cast<unsigned char>(c) < 0x20) {
      line += ' ';  // tabs and other control characters would break the columns
    } else {
      line += c;
    }
  }
  // The last line is always pushed, so empty text gives one empty line and "a\n" gives "a" and "".
  lines.Lines.push_back(std::move(line));
  return lines;
}

void TTableWriter::BeginResult(const std::vector<std::string>& columns) {
  Header_.clear();
  Rows_.clear();
  for (const std::string& name : columns) Header_.push_back(Split(TCell::OfText(name)));
}

void TTableWriter::Row(const std::vector<TCell>& cells) {
  std::vector<TLines> row;
  row.reserve(cells.size());
  for (const TCell& cell : cells) row.push_back(Split(cell));
  // Rows are only stored here. Nothing is printed until EndResult knows every width.
  Rows_.push_back(std::move(row));
}

void TTableWriter::WriteRule() {
  std::string rule = "+";
  // Each column has one space on each side, so widths 3 and 5 give "+-----+-------+".
  for (size_t width : Widths_) rule += std::string(width + 2, '-') + "+";
  Out_ << rule << '\n';
}

void TTableWriter::WriteRow(const std::vector<TLines>& row) {
  // The height starts at 1, so a row whose cells have no lines still prints one line.
  size_t height = 1;
  for (const TLines& cell : row) height = std::max(height, cell.Lines.size());
  for (size_t l = 0; l < height; ++l) {
    std::string line = "|";
    for (size_t c = 0; c < Widths_.size(); ++c) {
      // Missing cells print as blanks. Cells beyond the header's count are never printed, since
      // the loop runs over Widths_.
      const std::string text = c < row.size() && l < row[c].Lines.size() ? row[c].Lines[l] : "";
      // Widths_[c] is at least the width of every line in column c, so this subtraction cannot go
      // below zero.
      const std::string pad(Widths_[c] - DisplayWidth(text), ' ');
      const bool right = c < row.size() && row[c].RightAligned;
      line += " " + (right ? pad + text : text + pad) + " |";
    }
    Out_ << line << '\n';
  }
}

void TTableWriter::EndResult() {
  Widths_.assign(Header_.size(), 0);
  const auto widen = [&](const std::vector<TLines>& row) {
    for (size_t c = 0; c < row.size() && c < Widths_.size(); ++c)
      for (const std::string& line : row[c].Lines)
        Widths_[c] = std::max(Widths_[c], DisplayWidth(line));
  };
  widen(Header_);
  for (const auto& row : Rows_) widen(row);
  WriteRule();
  WriteRow(Header_);
  WriteRule();
  for (const auto& row : Rows_) WriteRow(row);
  // With no rows, the output ends at the rule under the header.
  if (!Rows_.empty()) WriteRule();
  Out_.flush();
  // Header_ stays until the next BeginResult clears it.
  Rows_.clear();
}
