#include "counting_writer.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace brevant {
namespace {

// Two connections of one process share SQLite's locks on the file in
// another way than two processes do.
TEST(SqliteConnections, TwoThreadsEachWithItsConnectionLoseNoUpdate) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder / "test.sqlite";
    testing::makeCountingDatabase(file);
    std::string failures[2];
    auto writer = [&](int n) {
        try {
            testing::countSteps(file, n + 1);
        } catch (const std::exception& e) {
            failures[n] = e.what();
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();

    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    const testing::CountedSteps counted = testing::countedSteps(file);
    EXPECT_EQ(counted.rows, 2 * testing::kStepsPerWriter);
    EXPECT_EQ(counted.counter, 2 * testing::kStepsPerWriter);
}

} // namespace
} // namespace brevant
