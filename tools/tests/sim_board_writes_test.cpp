// How a simulated board hands its frames to the line: with
// --frames-per-write N, nothing goes until the N-th frame of a write is due,
// then all N at once, as a USB adapter passes on what it gathered.

#include "charger_sim/sim_charge.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace brevant::sim {
namespace {

// StatusFrames start with a line feed; the StartFrame does not.
long statusFramesIn(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return std::count(bytes.begin(), bytes.end(), '\n');
}

TEST(SimBoardWrites, FramesWaitForTheLastOfTheirWrite) {
    struct Case {
        int framesPerWrite;
        long after11;
        long after12;
        long after23;
    };
    for (const Case c : {Case{1, 11, 12, 23}, Case{12, 0, 12, 12}}) {
        SCOPED_TRACE(c.framesPerWrite);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
        Options o;
        o.rate = 100; // a frame every 10 ms of the board's clock
        o.framesPerWrite = c.framesPerWrite;
        SimBoard board(fds[1], "a pipe", "test: ", o, 1);
        // Well before the real clock's reading: the board goes by the
        // moments it is given alone, however late the machine runs it.
        const auto start = Clock::now() - std::chrono::seconds(10);
        board.step(start, 0); // the StartFrame, and the charge's clock starts
        EXPECT_EQ(statusFramesIn(fds[0]), 0);
        const auto at = [&](double periods) {
            return start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(periods * 0.010));
        };
        board.step(at(11.5), 0);
        EXPECT_EQ(statusFramesIn(fds[0]), c.after11);
        board.step(at(12.5), 0);
        EXPECT_EQ(statusFramesIn(fds[0]), c.after12 - c.after11);
        board.step(at(23.5), 0);
        EXPECT_EQ(statusFramesIn(fds[0]), c.after23 - c.after12);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

} // namespace
} // namespace brevant::sim
