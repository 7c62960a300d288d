// A board that logs writes its charges into the logbook: the row is there
// from the charge's start, has the figures of the first completion when the
// charger reports it, and the sidecar's summary at the end. A logbook that
// cannot be read is moved aside, told once, and the charges go on into a
// new one.

#include "chargelog/logged_charge.h"
#include "logbook/logbook.h"
#include "pipeline/frame_path.h"
#include "pipeline/logbook_writer.h"
#include "testing/charger_frames.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::bytesOf;
using testing::startFrame;
using testing::statusFrame;

// The tests declare the writer first, then its observer, then the path, so that they are destroyed
// the other way round and the path is gone before what it reports to. The path also uses the
// fixture's clock and parameters and must not outlive them.
class LogbookWriterTest : public ::testing::Test {
  protected:
    std::unique_ptr<FramePath> loggingPath() {
        FramePathSetup setup;
        setup.time = &time;
        setup.log.folder = folder / "charges";
        setup.log.programVersion = "test";
        auto path = std::make_unique<FramePath>(setup, parameters);
        path->extraction().portOpened();
        // Set before any frame is sent, so that the charge's row can carry the port name from its
        // start.
        path->logger().setPort("COM3", "/dev/ttyUSB0");
        return path;
    }

    void send(FramePath& path, const std::string& frame) {
        time.advance(std::chrono::milliseconds(250));
        path.extraction().receive(bytesOf(frame));
    }

    // Opens the database anew on each call and so sees what has been written to the file, not what
    // the writer still holds. Call waitUntilWritten() first, or the rows may lag behind the frames
    // sent.
    std::vector<IndexedCharge> charges() {
        Logbook logbook{sqlite::Database(file)};
        return logbook.charges({});
    }

    testing::TempFolder folder;
    std::filesystem::path file = folder / "logbook.sqlite";
    testing::ManualTime time;
    ChargeParameters parameters = defaultChargeParameters();
};

TEST_F(LogbookWriterTest, AChargeIsInTheLogbookFromItsStartToItsSummary) {
    LogbookWriter writer(file);
    BoardLogbook observer(writer);
    auto path = loggingPath();
    path->addObserver(observer);

    send(*path, startFrame("0700"));
    for (int i = 0; i < 4; ++i) {
        send(*path, statusFrame('2', '0', 0x300, 0x0700 + i, 0x0123));
    }
    writer.waitUntilWritten();
    std::vector<IndexedCharge> rows = charges();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].endText, "running");
    EXPECT_EQ(rows[0].port, "COM3");
    // The log's path is taken from the running charge's row; it leads to the sidecar once the
    // charge has ended.
    const std::filesystem::path csv = rows[0].log;

    for (int i = 0; i < 3; ++i) {
        send(*path, statusFrame('3', '0', 0x010, 0x0710, 0x0123));
    }
    writer.waitUntilWritten();
    rows = charges();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].completed);
    // Kept for the end of the test: the frame sent next may move the final figures, but this
    // capacity must stay as it was at the first completion.
    const std::optional<double> atCompletion = rows[0].capacityMah;

    send(*path, statusFrame('3', '0', 0x010, 0x0710, 0x0123)); // a top-up's first row
    path->logger().endCharge(ChargeStop::ProgramExit);
    // The order matters: the charge's files must be finished before the sidecar is read, and the
    // writer must have caught up before the row is compared with it.
    path->logger().waitForFiles();
    writer.waitUntilWritten();
    rows = charges();
    ASSERT_EQ(rows.size(), 1u);
    const ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
    ASSERT_TRUE(sidecar.summary);
    EXPECT_EQ(rows[0].uuid, sidecar.chargeId);
    EXPECT_EQ(rows[0].rows, sidecar.summary->rows);
    EXPECT_EQ(rows[0].finalCapacityMah, sidecar.summary->capacityMah);
    EXPECT_EQ(rows[0].finalEnergyWh, sidecar.summary->energyWh);
    EXPECT_EQ(rows[0].capacityMah, atCompletion);
    // Stopping with ProgramExit does not replace the end that the charger had already reported.
    EXPECT_EQ(rows[0].endText, "completed");
    EXPECT_TRUE(writer.takeProblems().empty());
}

TEST_F(LogbookWriterTest, ALogbookThatCannotBeReadIsMovedAsideToldOnceAndMadeAnew) {
    // The unnamed stream closes at the end of the statement, so the text is on the disk before the
    // writer opens the file.
    std::ofstream(file) << "not a database, but long enough to be taken for one's header";
    LogbookWriter writer(file);
    BoardLogbook observer(writer);
    auto path = loggingPath();
    path->addObserver(observer);
    send(*path, startFrame("0700"));
    writer.waitUntilWritten();

    const std::vector<std::string> problems = writer.takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not be read"), std::string::npos) << problems[0];
    // Taking the problems empties the list, so a second call shows that nothing was told twice.
    EXPECT_TRUE(writer.takeProblems().empty());
    EXPECT_EQ(charges().size(), 1u);
}

TEST_F(LogbookWriterTest, AChargeLoggedWhileNoProgramRanIsFoundAtTheStart) {
    std::filesystem::path csv;
    {
        // The block stands for a first run of the program: at its end the path, the observer and
        // the writer are gone, and only the files remain.
        LogbookWriter writer(file);
        BoardLogbook observer(writer);
        auto path = loggingPath();
        path->addObserver(observer);
        send(*path, startFrame("0700"));
        send(*path, statusFrame());
        path->logger().endCharge(ChargeStop::ProgramExit);
        path->logger().waitForFiles();
        writer.waitUntilWritten();
        csv = charges().at(0).log;
    }
    ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
    sidecar.note = "written by another program";
    writeSidecarAtomically(sidecarPathOf(csv), sidecar);
    // Puts the sidecar ten seconds past the log, so that the change shows in its file time however
    // fast the test ran.
    std::filesystem::last_write_time(sidecarPathOf(csv), std::filesystem::last_write_time(csv) +
                                                             std::chrono::seconds(10));

    // This writer has no observer and no path, so the new note can only come from what it reads
    // from the disk by itself.
    LogbookWriter writer(file);
    writer.waitUntilWritten();
    EXPECT_EQ(charges().at(0).note, "written by another program");
}

} // namespace
} // namespace brevant
