#pragma once
// Aligned columns for people: text to the left, numbers to the right, each
// column as wide as its widest cell. A cell's control characters (a
// hand-edited sidecar's cell id may hold an escape sequence) show as '?',
// so that nothing read from a file drives the terminal.

#include <string>
#include <vector>

namespace brevant::logtool {

struct TableColumn {
    std::string header;
    bool alignRight = false;
};

class TextTable {
  public:
    explicit TextTable(std::vector<TableColumn> columns) : columns_(std::move(columns)) {}

    // As many cells as there are columns.
    void addRow(std::vector<std::string> cells);

    // The header and every row, each line ended; two blanks between columns,
    // none after the last.
    std::string text() const;

  private:
    std::vector<TableColumn> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// `text` with each control character made '?'.
std::string printable(const std::string& text);

// Characters on a terminal: UTF-8's code points, not its bytes.
std::size_t displayWidth(const std::string& text);

} // namespace brevant::logtool
