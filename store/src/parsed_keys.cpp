/*
 * Gathers the keys and values of an export under names lower-cased in ASCII only, and hands them
 * over once at the end. ensureKey() gives out a slot index that setValue() and removeValue() take;
 * it stays good because slots are appended and never erased. A deletion takes the name out of the
 * index and marks the slot or value, and both must change together. take() moves the unmarked rest
 * out, so it has to come last.
 */
#include "parsed_keys.h"

#include <utility>

namespace brevant {

namespace {

std::string lowerName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

std::size_t ParsedKeys::ensureKey(std::string_view path) {
    // slots_.size() is the index the new slot will get, so the slot must be appended before
    // anything else grows slots_.
    auto [at, added] = keyIndex_.try_emplace(lowerName(path), slots_.size());
    if (added) {
        slots_.emplace_back();
        slots_.back().key.path = std::string(path);
    }
    return at->second;
}

// The lower-cased paths below "a\b" sort together right after "a\b\".
void ParsedKeys::removeKeyTree(std::string_view path) {
    const std::string lower = lowerName(path);
    // The key itself is looked up apart from its subkeys because "a\b c" sorts between "a\b" and
    // "a\b\", so they do not form one range.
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

void ParsedKeys::setValue(std::size_t key, RegistryValue value) {
    Slot& slot = slots_[key];
    auto [at, added] = slot.valueIndex.try_emplace(lowerName(value.name), slot.key.values.size());
    if (added) {
        slot.key.values.push_back(std::move(value));
        slot.removed.push_back(false);
    } else {
        RegistryValue& existing = slot.key.values[at->second];
        // The old spelling must be moved out before the assignment below overwrites it; the value
        // also keeps its position.
        value.name = std::move(existing.name);
        existing = std::move(value);
    }
}

void ParsedKeys::removeValue(std::size_t key, std::string_view name) {
    Slot& slot = slots_[key];
    if (auto at = slot.valueIndex.find(lowerName(name)); at != slot.valueIndex.end()) {
        slot.removed[at->second] = true;
        slot.valueIndex.erase(at);
    }
}

std::vector<RegistryKey> ParsedKeys::take() {
    std::vector<RegistryKey> keys;
    for (Slot& slot : slots_) {
        if (slot.deleted) {
            continue;
        }
        std::vector<RegistryValue> kept;
        // valueIndex holds just the names not removed, so its size is the number kept.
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

void ParsedKeys::drop(std::size_t key) {
    Slot& slot = slots_[key];
    slot.key.values.clear();
    slot.valueIndex.clear();
    slot.removed.clear();
    slot.deleted = true;
}

} // namespace brevant
