#pragma once
// A per-user registry kept as one text file in the syntax of a registry export
// ("REGEDIT4" / "Windows Registry Editor Version 5.00"), so that a key exported
// on Windows can be copied here and keeps its values.
//
// Nothing is cached: readRegistryFile() parses the file afresh each time, and
// updateRegistryFile() is a locked read-modify-write that replaces the file
// atomically (temporary file, flush, rename, flush of the folder). A crash, a
// full disk or a second running instance therefore never leaves a torn file or
// loses another writer's value. A file that does not parse is never
// overwritten.

#include "store/registry_document.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brevant {

// A settings file is a few kilobytes; a larger one than this is refused
// rather than read into memory.
inline constexpr std::size_t kMaxRegistryFileSize = 16 * 1024 * 1024;

// The document in the file; a missing file is an empty document. A file
// larger than kMaxRegistryFileSize, or anything but a regular file in its
// place (a FIFO, a device, a folder), raises RegistryFileError naming it.
RegistryDocument readRegistryFile(const std::filesystem::path& path);

// Locked read-modify-write: takes the exclusive lock (a `.lock` file beside
// it), reads the file, lets `change` edit the document and, when the document
// changed, writes it atomically. Creates the folder if missing. An exception
// from `change` leaves the file untouched and is passed on.
void updateRegistryFile(const std::filesystem::path& path,
                        const std::function<void(RegistryDocument&)>& change);

// ${XDG_CONFIG_HOME:-$HOME/.config}/Brevant/Brevant.reg (a relative
// XDG_CONFIG_HOME is ignored, as the XDG rules ask).
std::filesystem::path settingsFilePath();

// For the start-up: creates the folder if missing and checks that the file
// parses and that the folder takes new files. Returns a text for the user
// when something is wrong, nothing otherwise.
std::optional<std::string> checkSettingsLocation(const std::filesystem::path& path);

} // namespace brevant
