/*
 * Holds the in-memory form of a registry export: a document of keys, each with its values, in
 * vectors that keep their order. The document's methods find a key by its path and pass the work
 * on to that key, which finds the value by name. Both searches are linear and compare through
 * sameRegistryName(), which ignores case for ASCII letters only. Setting creates what is missing,
 * while finding and removing report a missing key or value through null or false.
 */
#include "store/registry_document.h"

#include "text_encoding.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brevant {

// ---------------------------------------------------------------- values

std::size_t RegistryValue::dataSize() const {
    // A text counts one more than its bytes, for the terminating zero: "abc" gives 4.
    if (is(RegistryType::String)) {
        return text.size() + 1;
    }
    if (is(RegistryType::Dword)) {
        return 4;
    }
    return bytes.size();
}

// Without an LF any bytes pass, so "a\xFF" is accepted; with an LF the text must be valid UTF-8,
// so "a\xFF\n" is not.
bool RegistryValue::canHoldText(std::string_view text) {
    return text.find('\n') == std::string_view::npos || isValidUtf8(text);
}

RegistryValue RegistryValue::makeString(std::string name, std::string text) {
    // Such a text can be written neither in quotes (the LF ends the line) nor
    // as UTF-16 (its bytes have no characters).
    if (!canHoldText(text)) {
        throw std::invalid_argument("registry text with a line break must be UTF-8");
    }
    RegistryValue value;
    value.name = std::move(name);
    value.type = static_cast<std::uint32_t>(RegistryType::String);
    value.text = std::move(text);
    return value;
}

// Gives the text up to its first zero byte, decoding a raw string value from its UTF-16LE bytes;
// other types give nullopt.
std::optional<std::string> RegistryValue::asText() const {
    std::string result;
    if (is(RegistryType::String)) {
        result = text;
    } else if (raw && type == static_cast<std::uint32_t>(RegistryType::String)) {
        result = utf16leToUtf8(bytesAsChars(bytes));
    } else {
        return std::nullopt;
    }
    // find() returns npos, the largest size, when there is no zero byte, so the minimum then
    // leaves the text whole.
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
    // Casting const away is allowed because this overload is called on a key that is not const
    // itself.
    return const_cast<RegistryValue*>(std::as_const(*this).find(name));
}

void RegistryKey::set(RegistryValue value) {
    if (RegistryValue* existing = find(value.name)) {
        // The first spelling and the position stay; setting "ABC" over "Abc" changes the data and
        // not the name.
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

// The reference points into keys_, so adding or removing a key later can invalidate it.
RegistryKey& RegistryDocument::ensureKey(std::string_view path) {
    if (RegistryKey* key = findKey(path)) {
        return *key;
    }
    keys_.push_back(RegistryKey{std::string(path), {}});
    return keys_.back();
}

// Removes this one key; its subkeys stay, unlike with ParsedKeys::removeKeyTree().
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

// A key left without values stays in the document and is still written out.
bool RegistryDocument::removeValue(std::string_view keyPath, std::string_view name) {
    RegistryKey* key = findKey(keyPath);
    return key && key->remove(name);
}

} // namespace brevant
