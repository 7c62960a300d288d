/*
 * Turns raw strings into display texts by looking at single bytes, without a locale.
 */
#include "common/error_report_text.h"

namespace brevant {

std::string errorReportText(std::string_view message) {
    std::string text(message);
    // Compared as unsigned so that UTF-8 bytes from 0x80 up count as above '.'; as negative chars
    // they would get no stop.
    if (!text.empty() &&
        static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
        text += '.';
    }
    return text;
}

std::string applicationTitle(std::string_view executablePath) {
    auto slash = executablePath.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    // Without a dot, find gives npos and substr keeps the whole name.
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (size_t i = 1; i < title.size(); ++i) {
        char& c = title[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return title;
}

} // namespace brevant
