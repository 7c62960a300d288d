// Arbitrary bytes as a settings file. A file either fails to parse with a
// RegistryFileError, or it parses, and then writing it out and reading that
// back gives the same header, keys and values (names, types and data), and
// writing that again gives the same bytes.

#include "store/registry_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using brevant::RegistryDocument;
using brevant::RegistryValue;

bool sameValue(const RegistryValue& a, const RegistryValue& b) {
    return a.name == b.name && a.type == b.type && a.raw == b.raw && a.text == b.text &&
           a.dword == b.dword && a.bytes == b.bytes;
}

bool sameDocument(const RegistryDocument& a, const RegistryDocument& b) {
    if (a.header != b.header || a.keys().size() != b.keys().size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.keys().size(); ++k) {
        const auto& keyA = a.keys()[k];
        const auto& keyB = b.keys()[k];
        if (keyA.path != keyB.path || keyA.values.size() != keyB.values.size()) {
            return false;
        }
        for (std::size_t v = 0; v < keyA.values.size(); ++v) {
            if (!sameValue(keyA.values[v], keyB.values[v])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegistryDocument document;
    try {
        document = RegistryDocument::parse(bytes, "fuzz.reg");
    } catch (const brevant::RegistryFileError&) {
        return 0;
    }

    // Whatever parsed must be writable: an exception here fails the input.
    const std::string written = document.serialise();

    RegistryDocument reread;
    try {
        reread = RegistryDocument::parse(written, "fuzz.reg");
    } catch (const brevant::RegistryFileError&) {
        std::abort(); // what we write must read back
    }
    if (!sameDocument(document, reread)) {
        std::abort();
    }
    if (reread.serialise() != written) {
        std::abort();
    }
    return 0;
}
