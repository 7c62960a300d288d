#pragma once
// updateRegistryFile() with the moment between the flushed temporary file and
// its rename open to the caller: crash tests stop a writer there, while it
// holds the lock and its temporary file.

#include "store/registry_document.h"

#include <filesystem>
#include <functional>

namespace brevant {

void updateRegistryFile(const std::filesystem::path& path,
                        const std::function<void(RegistryDocument&)>& change,
                        const std::function<void()>& beforeRename);

} // namespace brevant
