#pragma once
// The registry keys and values of a settings file as Brevant edits them, and
// the syntax of a registry export ("REGEDIT4" / "Windows Registry Editor
// Version 5.00") they are read from and written in.

#include "common/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevant {

// The value types a registry export can hold. Brevant writes only the first
// three; any other `hex(N):` value is kept byte for byte under its number.
enum class RegistryType : std::uint32_t {
    String = 1, // REG_SZ, "quoted text"
    Binary = 3, // REG_BINARY, hex:
    Dword = 4,  // REG_DWORD, dword:
};

struct RegistryValue {
    std::string name; // as written; "" is the key's default value (@)
    std::uint32_t type = static_cast<std::uint32_t>(RegistryType::String);
    std::string text;                // String: the text (UTF-8)
    std::uint32_t dword = 0;         // Dword
    std::vector<std::uint8_t> bytes; // Binary, and the data of every raw value
    // Data kept byte for byte as read from `hex(N):` (a text that is not
    // exactly UTF-16LE with one terminating zero, a dword that is not 4
    // bytes, any type Brevant does not use); written back the same way.
    bool raw = false;

    bool is(RegistryType t) const { return !raw && type == static_cast<std::uint32_t>(t); }
    // The size Windows reports for the data: a string counts its
    // terminating zero byte.
    std::size_t dataSize() const;

    // The text of a REG_SZ value, also of one kept as raw `hex(1):` data
    // (read as UTF-16LE), up to its first zero character as Windows' string
    // reads go; nothing for any other type.
    std::optional<std::string> asText() const;

    // Any text; one that holds CR, LF or a zero byte is written as `hex(1):`
    // UTF-16LE data and reads back the same. Only a text with an LF that is
    // no valid UTF-8 cannot be written: std::invalid_argument.
    static RegistryValue makeString(std::string name, std::string text);
    // Whether makeString() takes `text`.
    static bool canHoldText(std::string_view text);
    static RegistryValue makeDword(std::string name, std::uint32_t value);
    static RegistryValue makeBinary(std::string name, std::vector<std::uint8_t> bytes);
};

struct RegistryKey {
    std::string path; // full path as written, e.g. HKEY_CURRENT_USER\Software\Brevant
    std::vector<RegistryValue> values;

    const RegistryValue* find(std::string_view name) const;
    RegistryValue* find(std::string_view name);
    // Replaces a value of that name (any type; the stored name keeps its
    // case) or appends it.
    void set(RegistryValue value);
    // True when there was such a value.
    bool remove(std::string_view name);
};

// Key paths and value names compare without regard to (ASCII) case.
bool sameRegistryName(std::string_view a, std::string_view b);

class RegistryDocument {
  public:
    enum class Header { Regedit4, Version5 };

    const std::vector<RegistryKey>& keys() const { return keys_; }

    const RegistryKey* findKey(std::string_view path) const;
    RegistryKey* findKey(std::string_view path);
    // The key, appended empty when missing.
    RegistryKey& ensureKey(std::string_view path);
    // True when there was such a key. Subkeys are separate keys and stay.
    bool removeKey(std::string_view path);

    // Convenience over findKey()/find(): nullptr when the key or value is missing.
    const RegistryValue* findValue(std::string_view keyPath, std::string_view name) const;
    void setValue(std::string_view keyPath, RegistryValue value);
    bool removeValue(std::string_view keyPath, std::string_view name);

    // The header the document was read with; new documents are REGEDIT4.
    Header header = Header::Regedit4;

    // Parses an export: UTF-8 (with or without byte-order mark) or UTF-16LE
    // with its byte-order mark; LF or CR LF; `\` line continuations; `;`
    // comments. An empty text is an empty document. Throws RegistryFileError
    // naming `sourceName` and the line.
    //
    // Comments are skipped and not kept: a file rewritten by an update loses
    // its `;` lines (and its blank lines and layout).
    static RegistryDocument parse(std::string_view bytes, const std::string& sourceName);
    // UTF-8 text, LF line ends, with the document's header.
    std::string serialise() const;

  private:
    std::vector<RegistryKey> keys_;
};

// A registry file that cannot be read, parsed or written; the message names
// the file (and the line, for a syntax error).
class RegistryFileError : public ERegistryException {
  public:
    explicit RegistryFileError(const std::string& message, std::string systemReason = {})
        : ERegistryException(message), systemReason_(std::move(systemReason)) {}

    // The system's text when the system refused (a full disk, a folder that
    // takes no files), for messages that do not name the file; empty for a
    // file that does not parse or is not what it should be.
    const std::string& systemReason() const { return systemReason_; }

  private:
    std::string systemReason_;
};

} // namespace brevant
