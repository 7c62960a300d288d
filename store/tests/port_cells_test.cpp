/*
 * Checks on a small settings file that a cell is looked up by its port's name, that only a
 * non-empty text counts as a cell, and that storing and forgetting work on the same file.
 */
#include "store/port_cells.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::TempFolder;
using testing::writeFile;

TEST(PortCells, EachPortKeepsItsCellAndTheNamesCaseDoesNotMatter) {
    TempFolder temp;
    const auto file = temp / "Brevant.reg";
    writeFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Cells]\n"
                    "\"COM3\"=\"A17\"\n\"COM4\"=dword:00000001\n\"COM5\"=\"\"\n");
    EXPECT_EQ(rememberedCell(file, "COM3"), "A17");
    EXPECT_EQ(rememberedCell(file, "com3"), "A17");
    EXPECT_EQ(rememberedCell(file, "COM4"), std::nullopt); // not a text
    EXPECT_EQ(rememberedCell(file, "COM5"), std::nullopt); // empty
    EXPECT_EQ(rememberedCell(file, "ttyUSB0"), std::nullopt);

    rememberCell(file, "ttyUSB0", "B02");
    // Passing no cell forgets the port, which then reads like one that was never in the file.
    rememberCell(file, "COM3", std::nullopt);
    EXPECT_EQ(rememberedCell(file, "ttyUSB0"), "B02");
    EXPECT_EQ(rememberedCell(file, "COM3"), std::nullopt);
    EXPECT_EQ(rememberedCell(temp / "none.reg", "COM3"), std::nullopt);
}

} // namespace
} // namespace brevant
