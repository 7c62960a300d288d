/*
 * Turns rows of strings into padded, aligned columns. Cells are cleaned and fitted to the column
 * count as they are added; text() then makes two passes, one over header and rows to find the
 * widths and one to write the lines. Both passes measure with displayWidth, so the padding agrees
 * with the widths found.
 */
#include "text_table.h"

#include <algorithm>

namespace brevant::logtool {

std::string printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay, so UTF-8 sequences pass whole; without the cast they would
        // compare as negative where char is signed.
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return shown;
}

std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Continuation bytes (10xxxxxx) are not counted: for C3 A9, C3 & C0 is C0 and counts, A9 &
        // C0 is 80 and does not, giving a width of 1.
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

void TextTable::addRow(std::vector<std::string> cells) {
    // Missing cells become empty and surplus ones are dropped, so text() can index widths and
    // columns_ by a cell's position.
    cells.resize(columns_.size());
    for (std::string& cell : cells) {
        cell = printable(cell);
    }
    rows_.push_back(std::move(cells));
}

std::string TextTable::text() const {
    std::vector<std::size_t> widths;
    for (const TableColumn& column : columns_) {
        widths.push_back(displayWidth(column.header));
    }
    for (const auto& row : rows_) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    std::string text;
    const auto appendLine = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The unsigned subtraction cannot wrap, since widths[i] is the maximum over this
            // column's header and cells.
            const std::string padding(widths[i] - displayWidth(cells[i]), ' ');
            if (i > 0) {
                line += "  ";
            }
            line += columns_[i].alignRight ? padding + cells[i] : cells[i] + padding;
        }
        // A text column last leaves no blanks at the line's end.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    };
    std::vector<std::string> headers;
    for (const TableColumn& column : columns_) {
        headers.push_back(column.header);
    }
    appendLine(headers);
    for (const auto& row : rows_) {
        appendLine(row);
    }
    return text;
}

} // namespace brevant::logtool
