#include "store/registry_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace brevant {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- text encodings

namespace {

void appendUtf16Unit(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// Appends `text` as UTF-16LE. False when it is not valid UTF-8; every byte
// that does not belong to a character then becomes U+FFFD.
bool appendUtf16le(std::string& out, std::string_view text) {
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = true;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = lead;
        std::size_t length = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07;
            length = 4;
        }
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        if (!ok || cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            valid = false;
            appendUtf16Unit(out, 0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            appendUtf16Unit(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUtf16Unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUtf16Unit(out, cp);
        }
        i += length;
    }
    return valid;
}

bool isValidUtf8(std::string_view text) {
    std::string scratch;
    return appendUtf16le(scratch, text);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows' registry editor writes UTF-16LE; unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string_view bytesAsChars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The text of `hex(1):` data when the data is exactly how Windows stores that
// text (UTF-16LE, one terminating zero character), so that writing the text
// gives the same data again.
std::optional<std::string> textOfStoredString(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = bytes.size();
    if (n < 2 || n % 2 != 0 || bytes[n - 2] != 0 || bytes[n - 1] != 0) {
        return std::nullopt;
    }
    std::string text = utf16leToUtf8(bytesAsChars(bytes).substr(0, n - 2));
    std::string again;
    appendUtf16le(again, text);
    again.append(2, '\0');
    if (again != bytesAsChars(bytes)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------- values

std::size_t RegistryValue::dataSize() const {
    if (is(RegistryType::String)) {
        return text.size() + 1;
    }
    if (is(RegistryType::Dword)) {
        return 4;
    }
    return bytes.size();
}

RegistryValue RegistryValue::makeString(std::string name, std::string text) {
    // Such a text can be written neither in quotes (the LF ends the line) nor
    // as UTF-16 (its bytes have no characters).
    if (text.find('\n') != std::string::npos && !isValidUtf8(text)) {
        throw std::invalid_argument("registry text with a line break must be UTF-8");
    }
    RegistryValue value;
    value.name = std::move(name);
    value.type = static_cast<std::uint32_t>(RegistryType::String);
    value.text = std::move(text);
    return value;
}

std::optional<std::string> RegistryValue::asText() const {
    std::string result;
    if (is(RegistryType::String)) {
        result = text;
    } else if (raw && type == static_cast<std::uint32_t>(RegistryType::String)) {
        result = utf16leToUtf8(bytesAsChars(bytes));
    } else {
        return std::nullopt;
    }
    result.resize(std::min(result.size(), result.find('\0')));
    return result;
}

RegistryValue RegistryValue::makeDword(std::string name, std::uint32_t dword) {
    RegistryValue value;
    value.name = std::move(name);
    value.type = static_cast<std::uint32_t>(RegistryType::Dword);
    value.dword = dword;
    return value;
}

RegistryValue RegistryValue::makeBinary(std::string name, std::vector<std::uint8_t> bytes) {
    RegistryValue value;
    value.name = std::move(name);
    value.type = static_cast<std::uint32_t>(RegistryType::Binary);
    value.bytes = std::move(bytes);
    return value;
}

bool sameRegistryName(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

const RegistryValue* RegistryKey::find(std::string_view name) const {
    for (const auto& value : values) {
        if (sameRegistryName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

RegistryValue* RegistryKey::find(std::string_view name) {
    return const_cast<RegistryValue*>(std::as_const(*this).find(name));
}

void RegistryKey::set(RegistryValue value) {
    if (RegistryValue* existing = find(value.name)) {
        value.name = existing->name;
        *existing = std::move(value);
    } else {
        values.push_back(std::move(value));
    }
}

bool RegistryKey::remove(std::string_view name) {
    auto it = std::find_if(values.begin(), values.end(), [&](const RegistryValue& value) {
        return sameRegistryName(value.name, name);
    });
    if (it == values.end()) {
        return false;
    }
    values.erase(it);
    return true;
}

// ---------------------------------------------------------------- document

const RegistryKey* RegistryDocument::findKey(std::string_view path) const {
    for (const auto& key : keys_) {
        if (sameRegistryName(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

RegistryKey* RegistryDocument::findKey(std::string_view path) {
    return const_cast<RegistryKey*>(std::as_const(*this).findKey(path));
}

RegistryKey& RegistryDocument::ensureKey(std::string_view path) {
    if (RegistryKey* key = findKey(path)) {
        return *key;
    }
    keys_.push_back(RegistryKey{std::string(path), {}});
    return keys_.back();
}

bool RegistryDocument::removeKey(std::string_view path) {
    auto it = std::find_if(keys_.begin(), keys_.end(), [&](const RegistryKey& key) {
        return sameRegistryName(key.path, path);
    });
    if (it == keys_.end()) {
        return false;
    }
    keys_.erase(it);
    return true;
}

const RegistryValue* RegistryDocument::findValue(std::string_view keyPath,
                                                 std::string_view name) const {
    const RegistryKey* key = findKey(keyPath);
    return key ? key->find(name) : nullptr;
}

void RegistryDocument::setValue(std::string_view keyPath, RegistryValue value) {
    ensureKey(keyPath).set(std::move(value));
}

bool RegistryDocument::removeValue(std::string_view keyPath, std::string_view name) {
    RegistryKey* key = findKey(keyPath);
    return key && key->remove(name);
}

// ---------------------------------------------------------------- parsing

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";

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

std::string lowerName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The keys and values read so far, indexed by their lower-cased names, so that
// a file of many values parses in time proportional to its size. A deleted key
// or value is only marked; the marks are swept at the end, so a later line of
// the same name appends it anew, as a deletion followed by a creation does.
class ParsedKeys {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t ensureKey(std::string_view path) {
        auto [at, added] = keyIndex_.try_emplace(lowerName(path), slots_.size());
        if (added) {
            slots_.emplace_back();
            slots_.back().key.path = std::string(path);
        }
        return at->second;
    }

    // The key and its subkeys (the lower-cased paths below "a\b" sort
    // together right after "a\b\").
    void removeKeyTree(std::string_view path) {
        const std::string lower = lowerName(path);
        if (auto exact = keyIndex_.find(lower); exact != keyIndex_.end()) {
            drop(exact->second);
            keyIndex_.erase(exact);
        }
        const std::string prefix = lower + '\\';
        for (auto at = keyIndex_.lower_bound(prefix);
             at != keyIndex_.end() && at->first.compare(0, prefix.size(), prefix) == 0;) {
            drop(at->second);
            at = keyIndex_.erase(at);
        }
    }

    // Replaces a value of that name, keeping the name's first spelling, or
    // appends it.
    void setValue(std::size_t key, RegistryValue value) {
        Slot& slot = slots_[key];
        auto [at, added] =
            slot.valueIndex.try_emplace(lowerName(value.name), slot.key.values.size());
        if (added) {
            slot.key.values.push_back(std::move(value));
            slot.removed.push_back(false);
        } else {
            RegistryValue& existing = slot.key.values[at->second];
            value.name = std::move(existing.name);
            existing = std::move(value);
        }
    }

    void removeValue(std::size_t key, std::string_view name) {
        Slot& slot = slots_[key];
        if (auto at = slot.valueIndex.find(lowerName(name)); at != slot.valueIndex.end()) {
            slot.removed[at->second] = true;
            slot.valueIndex.erase(at);
        }
    }

    std::vector<RegistryKey> take() {
        std::vector<RegistryKey> keys;
        for (Slot& slot : slots_) {
            if (slot.deleted) {
                continue;
            }
            std::vector<RegistryValue> kept;
            kept.reserve(slot.valueIndex.size());
            for (std::size_t i = 0; i < slot.key.values.size(); ++i) {
                if (!slot.removed[i]) {
                    kept.push_back(std::move(slot.key.values[i]));
                }
            }
            slot.key.values = std::move(kept);
            keys.push_back(std::move(slot.key));
        }
        return keys;
    }

  private:
    struct Slot {
        RegistryKey key;
        std::vector<bool> removed; // by position in key.values
        bool deleted = false;
        std::unordered_map<std::string, std::size_t> valueIndex;
    };

    void drop(std::size_t key) {
        Slot& slot = slots_[key];
        slot.key.values.clear();
        slot.valueIndex.clear();
        slot.removed.clear();
        slot.deleted = true;
    }

    std::vector<Slot> slots_;
    std::map<std::string, std::size_t> keyIndex_;
};

class Parser {
  public:
    Parser(std::vector<std::string_view> lines, const std::string& source)
        : lines_(std::move(lines)), source_(source) {}

    RegistryDocument::Header header = RegistryDocument::Header::Regedit4;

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
                if (line.back() != ']' || line.size() < 3) {
                    fail("a key line must read [key path]");
                }
                std::string_view path = line.substr(1, line.size() - 2);
                if (path.front() == '-') {
                    // An export may delete keys; the key and its subkeys go.
                    keys_.removeKeyTree(path.substr(1));
                    key = ParsedKeys::kNone;
                } else {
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
        std::size_t i = 1;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return out;
            }
            if (c == '\\') {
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
            value.bytes = hexBytes(rest.substr(1));
            if (value.is(RegistryType::Dword)) {
                // hex(4): is a dword written byte-wise; keep it a dword when
                // it has the dword's size, else keep the bytes as they are.
                if (value.bytes.size() == 4) {
                    value.dword = static_cast<std::uint32_t>(value.bytes[0]) |
                                  (static_cast<std::uint32_t>(value.bytes[1]) << 8) |
                                  (static_cast<std::uint32_t>(value.bytes[2]) << 16) |
                                  (static_cast<std::uint32_t>(value.bytes[3]) << 24);
                    value.bytes.clear();
                } else {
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
                value.raw = true;
            }
            keys_.setValue(key, std::move(value));
            return;
        }
        fail("unknown value type (expected \"text\", dword:, hex: or hex(N):)");
    }

    // Comma-separated bytes, continued over lines ending in a backslash.
    std::vector<std::uint8_t> hexBytes(std::string_view s) {
        std::vector<std::uint8_t> bytes;
        for (;;) {
            s = trim(s);
            bool continued = !s.empty() && s.back() == '\\';
            if (continued) {
                s.remove_suffix(1);
            }
            while (!s.empty()) {
                std::size_t comma = s.find(',');
                std::string_view item = trim(s.substr(0, comma));
                s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
                if (item.empty()) {
                    if (s.empty() && continued) {
                        break; // the comma before the backslash
                    }
                    fail("an empty byte in a hex list");
                }
                unsigned byte = 0;
                auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), byte, 16);
                if (item.size() > 2 || ec != std::errc{} || end != item.data() + item.size()) {
                    fail("bytes must be written as two hexadecimal digits");
                }
                bytes.push_back(static_cast<std::uint8_t>(byte));
            }
            if (!continued) {
                return bytes;
            }
            if (++index_ >= lines_.size()) {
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

void appendHexList(std::string& out, std::size_t lineStart,
                   const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The editor's wrapping: lines of at most 80 characters.
        if (i > 0 && out.size() - lineStart + 3 > 77) {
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
    if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        appendQuoted(out, text);
        return;
    }
    std::string utf16;
    if (!appendUtf16le(utf16, text) && text.find('\n') == std::string::npos) {
        appendQuoted(out, text);
        return;
    }
    utf16.append(2, '\0');
    out += "hex(1):";
    appendHexList(out, lineStart, std::vector<std::uint8_t>(utf16.begin(), utf16.end()));
}

} // namespace

RegistryDocument RegistryDocument::parse(std::string_view bytes, const std::string& sourceName) {
    std::string decoded;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        decoded = utf16leToUtf8(bytes.substr(2));
        bytes = decoded;
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        bytes = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
    }
    Parser parser(std::move(lines), sourceName);
    RegistryDocument doc;
    doc.keys_ = parser.run();
    doc.header = parser.header;
    return doc;
}

std::string RegistryDocument::serialise() const {
    std::string out(header == Header::Version5 ? kVersion5 : kRegedit4);
    out += "\n\n";
    for (const auto& key : keys_) {
        out += '[';
        out += key.path;
        out += "]\n";
        for (const auto& value : key.values) {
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
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.dword));
                out += "dword:";
                out += digits;
            } else {
                if (value.is(RegistryType::Binary)) {
                    out += "hex:";
                } else {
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

// ---------------------------------------------------------------- files

namespace {

std::function<void()>& beforeRenameHook() {
    static std::function<void()> hook;
    return hook;
}

[[noreturn]] void failFile(const std::string& what, const fs::path& path, int error) {
    throw RegistryFileError(what + " " + path.string() + ": " + std::strerror(error));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Reads the whole file; false when it does not exist. Errors name the file
// as `shownAs` (the settings path, not where its link points).
bool readWholeFile(const fs::path& path, const fs::path& shownAs, std::string& out) {
    auto refuse = [&](const std::string& why) {
        throw RegistryFileError("Cannot read " + shownAs.string() + ": " + why);
    };
    auto tooLarge = [&] {
        refuse("the file is larger than " + std::to_string(kMaxRegistryFileSize / (1024 * 1024)) +
               " MiB");
    };
    // Non-blocking, so that a FIFO in its place cannot stop the open until
    // some writer comes; it is refused right after, like any other thing that
    // is no regular file (a device would never end).
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return false;
        }
        failFile("Cannot read", shownAs, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        failFile("Cannot read", shownAs, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        refuse("not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxRegistryFileSize) {
        tooLarge();
    }
    out.clear();
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failFile("Cannot read", shownAs, errno);
        }
        if (n == 0) {
            return true;
        }
        // Also when the file grows while it is read.
        if (out.size() + static_cast<std::size_t>(n) > kMaxRegistryFileSize) {
            tooLarge();
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// A symbolic link (a dotfile manager's) is followed so that it stays a link.
fs::path resolvedFile(const fs::path& path) {
    fs::path file = path;
    std::error_code ec;
    for (int hops = 0; hops < 8 && fs::is_symlink(file, ec); ++hops) {
        fs::path target = fs::read_symlink(file, ec);
        if (ec) {
            break;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

void writeAll(int fd, const std::string& text, const fs::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failFile("Cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string tempPrefix(const fs::path& file) {
    return file.filename().string() + ".tmp-";
}

// Under the lock no other writer is between its temporary file and its
// rename, so any temporary file left is from a writer that died.
void removeStaleTemporaries(const fs::path& file) {
    std::error_code ec;
    const std::string prefix = tempPrefix(file);
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            fs::remove(entry.path(), ec);
        }
    }
}

void replaceAtomically(const fs::path& file, const std::string& text) {
    std::string templ = (file.parent_path() / (tempPrefix(file) + "XXXXXX")).string();
    FileDescriptor fd(::mkostemp(templ.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        failFile("Cannot write", file, errno);
    }
    const fs::path temp(templ);
    try {
        struct stat old {};
        mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ::fchmod(fd.get(), mode);
        writeAll(fd.get(), text, file);
        if (::fsync(fd.get()) != 0) {
            failFile("Cannot write", file, errno);
        }
        if (::close(fd.release()) != 0) {
            failFile("Cannot write", file, errno);
        }
        if (beforeRenameHook()) {
            beforeRenameHook()();
        }
        if (::rename(temp.c_str(), file.c_str()) != 0) {
            failFile("Cannot write", file, errno);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename itself is durable only once the folder is flushed.
    FileDescriptor dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

} // namespace

RegistryDocument readRegistryFile(const fs::path& path) {
    std::string bytes;
    if (!readWholeFile(resolvedFile(path), path, bytes)) {
        return {};
    }
    return RegistryDocument::parse(bytes, path.string());
}

void updateRegistryFile(const fs::path& path,
                        const std::function<void(RegistryDocument&)>& change) {
    const fs::path file = resolvedFile(path);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        throw RegistryFileError("Cannot create the folder " + file.parent_path().string() + ": " +
                                ec.message());
    }
    fs::path lockPath = file;
    lockPath += ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        failFile("Cannot lock", file, errno);
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            failFile("Cannot lock", file, errno);
        }
    }
    removeStaleTemporaries(file);

    std::string bytes;
    bool exists = readWholeFile(file, path, bytes);
    RegistryDocument doc =
        exists ? RegistryDocument::parse(bytes, path.string()) : RegistryDocument{};
    const std::string before = doc.serialise();
    change(doc);
    std::string after = doc.serialise();
    if (after == before && exists) {
        return; // nothing changed: the file stays as it is, in its own encoding
    }
    replaceAtomically(file, after);
}

fs::path settingsFilePath() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry != nullptr ? entry->pw_dir : "/";
        }
        base = fs::path(home) / ".config";
    }
    return base / "Brevant" / "Brevant.reg";
}

std::optional<std::string> checkSettingsLocation(const fs::path& path) {
    const std::string notKept = ". Settings are used with their defaults and changes are not kept";
    const fs::path file = resolvedFile(path);
    const fs::path dir = file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "The settings folder " + dir.string() + " cannot be created: " + ec.message() +
               notKept;
    }
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) {
        return "The settings file " + path.string() + " is not a file" + notKept;
    }
    try {
        readRegistryFile(path);
    } catch (const RegistryFileError& e) {
        return "The settings file cannot be used: " + e.message() +
               ". It is left as it is; settings are used with their defaults until it is "
               "repaired or removed";
    }
    // A writer needs the lock file and a new file in the folder.
    fs::path lockPath = file;
    lockPath += ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    std::string templ = (dir / (tempPrefix(file) + "XXXXXX")).string();
    FileDescriptor probe(lock.get() >= 0 ? ::mkostemp(templ.data(), O_CLOEXEC) : -1);
    if (probe.get() < 0) {
        return "The settings file " + path.string() +
               " cannot be written: " + std::strerror(errno) + ". Changed settings are not kept";
    }
    ::unlink(templ.c_str());
    return std::nullopt;
}

namespace registry_file_testing {
void setBeforeRenameHook(std::function<void()> hook) {
    beforeRenameHook() = std::move(hook);
}
} // namespace registry_file_testing

} // namespace brevant
