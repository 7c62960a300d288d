#pragma once
// The keys and values of a registry export while it is being read.

#include "store/registry_document.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevant {

// The keys and values read so far, indexed by their lower-cased names, so that
// a file of many values parses in time proportional to its size. A deleted key
// or value is only marked; the marks are swept at the end, so a later line of
// the same name appends it anew, as a deletion followed by a creation does.
class ParsedKeys {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The index of the key, appended when missing.
    std::size_t ensureKey(std::string_view path);

    // The key and its subkeys.
    void removeKeyTree(std::string_view path);

    // Replaces a value of that name, keeping the name's first spelling, or
    // appends it.
    void setValue(std::size_t key, RegistryValue value);

    void removeValue(std::size_t key, std::string_view name);

    // The keys that remain, in the order they were first read; leaves this
    // object spent.
    std::vector<RegistryKey> take();

  private:
    struct Slot {
        RegistryKey key;
        std::vector<bool> removed; // by position in key.values
        bool deleted = false;
        std::unordered_map<std::string, std::size_t> valueIndex;
    };

    void drop(std::size_t key);

    std::vector<Slot> slots_;
    std::map<std::string, std::size_t> keyIndex_;
};

} // namespace brevant
