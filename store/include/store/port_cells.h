#pragma once
// The cell each port last charged, in the per-user settings file under the
// key Cells: one text value per port, named by its label ("COM3"="A17"),
// so that the next charges on that port name the same cell until the user
// says otherwise.

#include <filesystem>
#include <optional>
#include <string>

namespace brevant {

inline constexpr char kCellsKey[] = "HKEY_CURRENT_USER\\Software\\Brevant\\Cells";

// The port's cell as stored; none when there is none, the value is no text
// or empty, or the file cannot be read.
std::optional<std::string> rememberedCell(const std::filesystem::path& settingsFile,
                                          const std::string& portLabel);

// Stores the port's cell; none removes it. A file that cannot be written
// raises ERegistryException "Cannot save the port's cell in <file>: <reason>",
// and the file keeps what it held.
void rememberCell(const std::filesystem::path& settingsFile, const std::string& portLabel,
                  const std::optional<std::string>& cellId);

} // namespace brevant
