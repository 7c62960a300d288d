// Reading and writing the syntax of a registry export.

#include "parsed_keys.h"
#include "store/registry_document.h"
#include "text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace brevant {

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";

// The result is a view into the same characters and lives no longer than they do.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && sameRegistryName(s.substr(0, prefix.size()), prefix);
}

// Goes through the lines once and collects keys and values in keys_. index_ is the line in hand:
// run() moves it on, hexBytes() does so too for a list over several lines, and fail() reports it
// counted from one. The lines are views and source_ is a reference, so the text and the source
// name must outlive the parser.
class Parser {
  public:
    Parser(std::vector<std::string_view> lines, const std::string& source)
        : lines_(std::move(lines)), source_(source) {}

    RegistryDocument::Header header = RegistryDocument::Header::Regedit4;

    // The first line that is neither blank nor a comment must be the header; after it, the first
    // character tells a key line from a value line. `key` is the key that value lines go to, and
    // is kNone until a key line has been read.
    std::vector<RegistryKey> run() {
        bool headerSeen = false;
        std::size_t key = ParsedKeys::kNone;
        for (index_ = 0; index_ < lines_.size(); ++index_) {
            std::string_view line = trim(lines_[index_]);
            if (line.empty() || line.front() == ';') {
                continue;
            }
            if (!headerSeen) {
                if (line == kRegedit4) {
                    header = RegistryDocument::Header::Regedit4;
                } else if (line == kVersion5) {
                    header = RegistryDocument::Header::Version5;
                } else {
                    fail("expected \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"");
                }
                headerSeen = true;
                continue;
            }
            if (line.front() == '[') {
                // The length test refuses "[]", whose empty path has no front() to look at below.
                if (line.back() != ']' || line.size() < 3) {
                    fail("a key line must read [key path]");
                }
                std::string_view path = line.substr(1, line.size() - 2);
                if (path.front() == '-') {
                    // An export may delete keys; the key and its subkeys go.
                    keys_.removeKeyTree(path.substr(1));
                    // A value line straight after a deletion then fails instead of landing in the
                    // removed key.
                    key = ParsedKeys::kNone;
                } else {
                    // A path that occurs again gets its earlier index, so its values join those
                    // already read.
                    key = keys_.ensureKey(path);
                }
                continue;
            }
            if (line.front() == '"' || line.front() == '@') {
                if (key == ParsedKeys::kNone) {
                    fail("a value must follow a key line");
                }
                parseValue(key, line);
                continue;
            }
            fail("expected a key line [...] or a value line \"name\"=...");
        }
        return keys_.take();
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw RegistryFileError(source_ + ", line " + std::to_string(index_ + 1) + ": " + what);
    }

    // Reads a quoted text at the start of `s` (which starts with '"'); returns
    // the text and leaves `s` behind the closing quote.
    std::string quoted(std::string_view& s) const {
        std::string out;
        // Starts behind the opening quote. For "a\"b"=1 the result is a"b, and `s` is left as =1.
        std::size_t i = 1;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return out;
            }
            if (c == '\\') {
                // No other escape is known. "C:\temp" is refused, since dropping the backslash
                // would silently change the path.
                if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                    fail("a backslash in quotes must be written \\\\ (and a quote \\\")");
                }
                c = s[++i];
            }
            out += c;
        }
        fail("a closing quote is missing");
    }

    void parseValue(std::size_t key, std::string_view line) {
        // Stays empty for @, the key's default value; serialise() turns an empty name back into @.
        std::string name;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else {
            name = quoted(line);
        }
        line = trim(line);
        if (line.empty() || line.front() != '=') {
            fail("expected = after the value name");
        }
        line = trim(line.substr(1));

        // Only a bare minus deletes the value; "-" in quotes is an ordinary text.
        if (line == "-") {
            keys_.removeValue(key, name);
            return;
        }
        if (!line.empty() && line.front() == '"') {
            std::string text = quoted(line);
            if (!trim(line).empty()) {
                fail("unexpected text after the closing quote");
            }
            RegistryValue value;
            value.name = std::move(name);
            value.type = static_cast<std::uint32_t>(RegistryType::String);
            value.text = std::move(text);
            keys_.setValue(key, std::move(value));
            return;
        }
        if (startsWithNoCase(line, "dword:")) {
            std::string_view digits = trim(line.substr(6));
            std::uint32_t dword = 0;
            auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), dword, 16);
            // `end` shows how far the conversion got: 12g stops at the g and 0x10 at the x, so
            // both are refused. The length test also refuses nine digits with a leading zero,
            // which would still fit the number.
            if (digits.empty() || digits.size() > 8 || ec != std::errc{} ||
                end != digits.data() + digits.size()) {
                fail("dword: must be followed by one to eight hexadecimal digits");
            }
            keys_.setValue(key, RegistryValue::makeDword(std::move(name), dword));
            return;
        }
        if (startsWithNoCase(line, "hex")) {
            std::string_view rest = line.substr(3);
            std::uint32_t type = static_cast<std::uint32_t>(RegistryType::Binary);
            if (!rest.empty() && rest.front() == '(') {
                std::size_t close = rest.find(')');
                // Without a closing parenthesis the number stays empty and is refused below,
                // before `close` is used again. For (b): the number is b, type 11.
                std::string_view number = close == std::string_view::npos
                                              ? std::string_view{}
                                              : rest.substr(1, close - 1);
                auto [end, ec] =
                    std::from_chars(number.data(), number.data() + number.size(), type, 16);
                if (number.empty() || ec != std::errc{} || end != number.data() + number.size()) {
                    fail("hex( must be followed by a hexadecimal type number and )");
                }
                rest = rest.substr(close + 1);
            }
            if (rest.empty() || rest.front() != ':') {
                fail("expected : after hex");
            }
            RegistryValue value;
            value.name = std::move(name);
            value.type = type;
            // May move index_ to the last line of the list, so run() goes on behind it and a later
            // error names that line.
            value.bytes = hexBytes(rest.substr(1));
            if (value.is(RegistryType::Dword)) {
                // hex(4): is a dword written byte-wise; keep it a dword when
                // it has the dword's size, else keep the bytes as they are.
                if (value.bytes.size() == 4) {
                    // The lowest byte comes first: 10,27,00,00 is 0x00002710, or 10000.
                    value.dword = static_cast<std::uint32_t>(value.bytes[0]) |
                                  (static_cast<std::uint32_t>(value.bytes[1]) << 8) |
                                  (static_cast<std::uint32_t>(value.bytes[2]) << 16) |
                                  (static_cast<std::uint32_t>(value.bytes[3]) << 24);
                    // The number now lives in `dword` alone, as if the line had been written with
                    // dword:.
                    value.bytes.clear();
                } else {
                    // Marks that the data is still in `bytes` and `dword` was not filled.
                    value.raw = true;
                }
            } else if (value.is(RegistryType::String)) {
                // A text as Windows stores it is a text (the writer puts a text
                // with a line break or a zero byte this way); other data is
                // kept byte for byte.
                if (std::optional<std::string> text = textOfStoredString(value.bytes)) {
                    value.text = std::move(*text);
                    value.bytes.clear();
                } else {
                    value.raw = true;
                }
            } else if (!value.is(RegistryType::Binary)) {
                // Types without a field of their own keep number and bytes, so hex(7): is written
                // back as hex(7): with the same data.
                value.raw = true;
            }
            keys_.setValue(key, std::move(value));
            return;
        }
        fail("unknown value type (expected \"text\", dword:, hex: or hex(N):)");
    }

    // Comma-separated bytes, continued over lines ending in a backslash.
    std::vector<std::uint8_t> hexBytes(std::string_view s) {
        // Stays empty when nothing follows the colon; a value without data is valid.
        std::vector<std::uint8_t> bytes;
        for (;;) {
            s = trim(s);
            // Trimming comes first so that a backslash with blanks behind it still counts as the
            // line's last character.
            bool continued = !s.empty() && s.back() == '\\';
            if (continued) {
                s.remove_suffix(1);
            }
            while (!s.empty()) {
                std::size_t comma = s.find(',');
                std::string_view item = trim(s.substr(0, comma));
                s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
                // In `01,02, \` a blank is left behind the last comma once the backslash is gone,
                // and that is allowed. In `01,,02` the empty item has more text behind it and is
                // an error.
                if (item.empty()) {
                    if (s.empty() && continued) {
                        break; // the comma before the backslash
                    }
                    fail("an empty byte in a hex list");
                }
                unsigned byte = 0;
                auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), byte, 16);
                // Two digits give at most 0xFF, so the narrowing below loses nothing. Comparing
                // `end` refuses items such as 1g.
                if (item.size() > 2 || ec != std::errc{} || end != item.data() + item.size()) {
                    fail("bytes must be written as two hexadecimal digits");
                }
                bytes.push_back(static_cast<std::uint8_t>(byte));
            }
            if (!continued) {
                return bytes;
            }
            // The following line is consumed here; otherwise run() would take it for a line of its
            // own and refuse it.
            if (++index_ >= lines_.size()) {
                // Steps back to the last line there is, so that the message names a line of the
                // file.
                --index_;
                fail("a continued hex list ends with the file");
            }
            s = lines_[index_];
        }
    }

    std::vector<std::string_view> lines_;
    const std::string& source_;
    std::size_t index_ = 0;
    ParsedKeys keys_;
};

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// `lineStart` is the offset in `out` at which the current line begins, so the value's name and
// type prefix count towards the width. The first byte stays on that line however long the name is.
void appendHexList(std::string& out, std::size_t lineStart,
                   const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The editor's wrapping: lines of at most 80 characters.
        if (i > 0 && out.size() - lineStart + 3 > 77) {
            // A byte and its comma take three characters, so a line stops at 77 and the backslash
            // makes it 78. The two blanks of the new line count towards its width, and hexBytes()
            // trims them off when reading.
            out += "\\\n  ";
            lineStart = out.size() - 2;
        }
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
        if (i + 1 < bytes.size()) {
            out += ',';
        }
    }
}

// A text with a line break or a zero byte would not survive in quotes (and a
// text editor would mangle its CR), so it goes as Windows stores a text:
// UTF-16LE with its terminating zero, in hex(1):. That reads back as the same
// text. A text that is no UTF-8 can only have come from a file without a byte
// order mark and without an LF in it: in quotes it reads back byte for byte.
void appendText(std::string& out, std::size_t lineStart, const std::string& text) {
    // The length 3 is given because a plain literal would end at the zero byte and leave it out of
    // the search.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        appendQuoted(out, text);
        return;
    }
    std::string utf16;
    if (!appendUtf16le(utf16, text) && text.find('\n') == std::string::npos) {
        appendQuoted(out, text);
        return;
    }
    // Two zero bytes make one UTF-16 zero. The letters a and b with an LF between them go out as
    // 61,00,0a,00,62,00,00,00.
    utf16.append(2, '\0');
    out += "hex(1):";
    appendHexList(out, lineStart, std::vector<std::uint8_t>(utf16.begin(), utf16.end()));
}

} // namespace

// The byte order mark alone decides the encoding, not the header line: FF FE means UTF-16LE, which
// is decoded first, EF BB BF is dropped, and without a mark the bytes are taken as they are. The
// text is then cut into lines for the Parser. A text without any line gives an empty document
// rather than an error.
RegistryDocument RegistryDocument::parse(std::string_view bytes, const std::string& sourceName) {
    // Declared out here because `bytes`, and the lines cut from it, point into it until the parser
    // has run.
    std::string decoded;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        Utf16Decoding text = decodeUtf16le(bytes.substr(2));
        if (!text.valid()) {
            // Read on, it would become U+FFFD or lose its last byte at the
            // next write: the file is refused as one that does not parse,
            // which is never overwritten.
            const auto line = std::count(text.text.begin(), text.text.end(), '\n') + 1;
            throw RegistryFileError(sourceName + ", line " + std::to_string(line) + ": " +
                                    text.fault);
        }
        decoded = std::move(text.text);
        bytes = decoded;
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        // A last line without LF gives npos, and substr() then takes all the rest. One CR is
        // dropped, so CRLF and LF files read alike. Blank lines are kept in the list, as the line
        // numbers in error messages are counted from it.
        std::string_view line = bytes.substr(0, lf);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        bytes = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
    }
    Parser parser(std::move(lines), sourceName);
    RegistryDocument doc;
    // run() must come before the header is read from the parser, since it is what sets it.
    doc.keys_ = parser.run();
    doc.header = parser.header;
    return doc;
}

// Writes keys and values in the document's order, with LF line ends and no byte order mark,
// whatever the source had. The parser skips comments, so they are not written back.
// updateRegistryFile() compares two of these texts to find a change, so the output must depend on
// nothing but the document.
std::string RegistryDocument::serialise() const {
    std::string out(header == Header::Version5 ? kVersion5 : kRegedit4);
    out += "\n\n";
    for (const auto& key : keys_) {
        out += '[';
        out += key.path;
        out += "]\n";
        for (const auto& value : key.values) {
            // Taken before the name is written, so that a hex list wraps by the width of the whole
            // line.
            std::size_t lineStart = out.size();
            if (value.name.empty()) {
                out += '@';
            } else {
                appendQuoted(out, value.name);
            }
            out += '=';
            if (value.is(RegistryType::String)) {
                appendText(out, lineStart, value.text);
            } else if (value.is(RegistryType::Dword)) {
                // Eight digits and the terminating zero; eight is also the most the parser
                // accepts.
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.dword));
                out += "dword:";
                out += digits;
            } else {
                if (value.is(RegistryType::Binary)) {
                    out += "hex:";
                } else {
                    // The longest prefix, hex(ffffffff):, has 14 characters and fits with its
                    // terminating zero.
                    char prefix[16];
                    std::snprintf(prefix, sizeof prefix,
                                  "hex(%x):", static_cast<unsigned>(value.type));
                    out += prefix;
                }
                appendHexList(out, lineStart, value.bytes);
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace brevant
