// brevant-record as a child process, recording simulated chargers on their
// pseudo-terminals: the charges go into the logs, each event is one line on
// standard output, SIGTERM ends the charges with their summaries, a port
// that cannot be opened leaves the others recording, and a charger that is
// unplugged and back goes on in the same log.

#include "logbook/logbook.h"
#include "record_program_fixture.h"
#include "store/port_cells.h"

#include <functional>
#include <sys/resource.h>

namespace brevant::record {
namespace {

using namespace testing_support;

// Runs the recorder as a child process against chargers and checks what it leaves behind: its
// event lines, its logs with their sidecars, and its exit status. Each test has its chargers in
// place first, starts the recorder, and polls the output and the logs until the state it needs is
// reached. Then the run ends, by a signal or by the loss of its last device, and only after that
// are the events counted, as the output is then complete. Simulator processes serve where frames
// just have to keep coming, and a FakeCharger where the test must choose each frame.
TEST_F(RecordProgram, RecordsTwoPortsAtOnceAndEndsBothChargesOnSigterm) {
    const auto first = charger(3);
    // Frames with bad hex digits: told once, then counted.
    const auto second = charger(4, {"--faults", "0.5"});
    const auto child = recorder({"--port", "3", "--port", "4", "--log-dir", logs.string()});
    // Both ports must have rows before the stop, so that two charges are open at once when the
    // signal comes.
    ASSERT_TRUE(waitFor([&] { return logged("COM3", 10) && logged("COM4", 10); }))
        << readFile(output) << readFile(errors);
    ASSERT_TRUE(waitFor([&] { return said("COM4 frame error: "); })) << readFile(output);
    // Later frames of COM4, errors among them, than the one told.
    const std::size_t rowsThen = rowsIn(logOf("COM4"));
    // The count goes on from the rows already there: with 12 rows then, this waits for 32.
    ASSERT_TRUE(waitFor([&] { return rowsIn(logOf("COM4")) >= rowsThen + 20; }));

    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);
    const auto e = events();
    for (const std::string label : {"COM3", "COM4"}) {
        // The simulators still run after the recorder has stopped, so the port table can still
        // resolve both ports.
        const std::string device = *table.devicePath(label == std::string("COM3") ? 3 : 4);
        EXPECT_EQ(countStartingWith(e, label + " " + portOpenedText(device)), 1u) << label;
        EXPECT_EQ(countStartingWith(e, label + " charge started: " + logs.string()), 1u) << label;
        expectEndedByProgramExit(label);
    }
    EXPECT_EQ(countStartingWith(e, "COM4 frame error: "), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM3 frame error"), 0u) << readFile(output);
    // eventsOf puts this prefix before a line that lacks a proper time stamp, so a count of zero
    // shows that each line had one.
    EXPECT_EQ(countStartingWith(e, "no stamp"), 0u) << readFile(output);
    // Nothing but the events above, one line each, and the frame errors'
    // counts if a minute has passed.
    const auto counts = std::count_if(e.begin(), e.end(), [](const std::string& line) {
        return line.find(" with errors in the last minute, the last: ") != std::string::npos;
    });
    // The 7 are two ports opened, two charges started, two charges ended and the one frame error
    // of COM4.
    EXPECT_EQ(e.size(), 7u + static_cast<std::size_t>(counts)) << readFile(output);
    EXPECT_EQ(testing::namesIn(logs).size(), 6u); // two CSVs, their sidecars and pyramids
}

TEST_F(RecordProgram, APortThatCannotBeOpenedIsToldAndTheOtherRecords) {
    const auto sim = charger(3);
    // Port 9 has no charger and is given first, so its failure must not keep the port after it
    // from being opened.
    const auto child =
        recorder({"--port", "9", "--port", "3", "--log-dir", logs.string(), "--quiet"});
    // Quiet: the log is where the charge shows.
    ASSERT_TRUE(waitFor([&] { return rowsIn(onlyLogIn(logs)) >= 5; }))
        << readFile(output) << readFile(errors);
    // SIGINT must end the charge as SIGTERM does in the other tests, with a summary and status 0.
    EXPECT_EQ(child->stop(SIGINT), 0) << readFile(errors);
    const auto e = events();
    EXPECT_EQ(countStartingWith(e, "COM9 error: ie_BadId - Specified comport doesn't exist"), 1u)
        << readFile(output);
    // Quiet: no line of the other port's routine events.
    EXPECT_EQ(countStartingWith(e, "COM3"), 0u) << readFile(output);
    // onlyLogIn returns the first CSV it meets, so the folder must hold just one charge for the
    // checks below to mean this one.
    ASSERT_EQ(testing::namesIn(logs).size(), 3u); // the CSV, its sidecar and its pyramid
    const fs::path csv = onlyLogIn(logs);
    EXPECT_NE(csv.filename().string().find("_COM3.bdf.csv"), std::string::npos) << csv;
    // The sidecar is read directly because expectEndedByProgramExit finds the log through the
    // "charge started" line, which a quiet run does not print.
    const ChargeSidecar sidecar = readSidecar(sidecarOf(csv));
    ASSERT_TRUE(sidecar.summary.has_value());
    EXPECT_EQ(sidecar.summary->end.kind, ChargeEndKind::ProgramExit);
    EXPECT_EQ(static_cast<std::size_t>(sidecar.summary->rows), rowsIn(csv));
}

TEST_F(RecordProgram, AnUnpluggedChargerIsToldLostAndBackAndGoesOnInTheSameLog) {
    // The charger is unplugged once only, which is what lets the lost and back lines and the gap
    // be counted as exactly one below.
    const auto sim = charger(3, {"--unplug-every", "1", "--unplug-for", "0.5", "--unplugs", "1"});
    const auto child = recorder({"--port", "3", "--log-dir", logs.string()});
    ASSERT_TRUE(waitFor([&] { return said("COM3 device back: "); }))
        << readFile(output) << readFile(errors);
    // Rows are counted from the moment the device is back, so the wait can only be met by rows
    // logged after the return. logOf names the first log, so rows put into a new one would not
    // count.
    const std::size_t rowsBack = rowsIn(logOf("COM3"));
    ASSERT_TRUE(waitFor([&] { return rowsIn(logOf("COM3")) >= rowsBack + 10; }));
    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);

    const auto e = events();
    const std::string link = *table.devicePath(3);
    EXPECT_EQ(countStartingWith(e, "COM3 " + deviceLostText(link)), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM3 " + deviceBackText(link)), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM3 charge started"), 1u) << readFile(output);
    expectEndedByProgramExit("COM3");
    EXPECT_EQ(testing::namesIn(logs).size(), 3u); // the CSV, its sidecar and its pyramid
    const ChargeSidecar sidecar = readSidecar(sidecarOf(logOf("COM3")));
    // The loss stays visible in the sidecar as one gap, and its start must lie strictly before its
    // end.
    ASSERT_EQ(sidecar.gaps.size(), 1u);
    EXPECT_EQ(sidecar.gaps[0].reason, "device lost");
    EXPECT_LT(sidecar.gaps[0].start, sidecar.gaps[0].end);
}

TEST_F(RecordProgram, ADeviceGivenByItsPathHasAChargePerStartFrameEachWithItsSummary) {
    // The device sits in the machine folder's by-id directory, and the last part of its path is
    // the label its events carry.
    testing::FakeCharger board(root / "dev" / "serial" / "by-id" /
                               "usb-Charger_Board_0001-if00-port0");
    const std::string label = "usb-Charger_Board_0001-if00-port0";
    const auto child = recorder({"--device", board.stablePath(), "--log-dir", logs.string()});
    // Opened, and its input flushed: what is sent now is read.
    ASSERT_TRUE(waitFor([&] { return said(label + " " + portOpenedText(board.stablePath())); }))
        << readFile(output) << readFile(errors);
    // This frame starts a charge. Sent again further down, it ends the running charge and opens a
    // second log.
    board.send("I03E8\r");
    for (int k = 0; k < 5; ++k) {
        board.send(chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] { return logged(label, 5); })) << readFile(output);
    board.send("I03E8\r");
    for (int k = 0; k < 3; ++k) {
        board.send(chargeFrame(k));
    }
    // logged looks only at the first log of a label, so the second charge is found through logsOf,
    // which lists the logs in the order they were told.
    ASSERT_TRUE(waitFor([&] {
        const auto found = logsOf(label);
        return found.size() == 2 && rowsIn(found[1]) >= 3;
    })) << readFile(output);
    EXPECT_EQ(child->stop(), 0) << readFile(errors);

    const auto found = logsOf(label);
    ASSERT_EQ(found.size(), 2u);
    // What each log must hold: the first has 5 rows and is ended by the second start frame, the
    // second has 3 and is ended by the stop.
    const struct {
        fs::path csv;
        std::int64_t rows;
        ChargeEndKind end;
    } charges[] = {{found[0], 5, ChargeEndKind::NewCharge},
                   {found[1], 3, ChargeEndKind::ProgramExit}};
    for (const auto& charge : charges) {
        EXPECT_NE(charge.csv.filename().string().find("_" + label), std::string::npos);
        const ChargeSidecar sidecar = readSidecar(sidecarOf(charge.csv));
        ASSERT_TRUE(sidecar.summary.has_value()) << charge.csv;
        EXPECT_EQ(sidecar.summary->rows, charge.rows) << charge.csv;
        EXPECT_EQ(sidecar.summary->end.kind, charge.end) << charge.csv;
        EXPECT_EQ(countStartingWith(events(), label + " " + chargeEndedText(*sidecar.summary)), 1u)
            << readFile(output);
    }
    EXPECT_EQ(events().size(), 5u) << readFile(output); // opened, two starts, two ends
}

TEST_F(RecordProgram, EachPortsChargesNameItsCellAndAreIndexedInTheLogbook) {
    testing::FakeCharger first(root / "dev" / "serial" / "by-id" /
                               "usb-Charger_Board_0001-if00-port0");
    testing::FakeCharger second(root / "dev" / "serial" / "by-id" /
                                "usb-Charger_Board_0002-if00-port0");
    const std::string firstLabel = "usb-Charger_Board_0001-if00-port0";
    const std::string secondLabel = "usb-Charger_Board_0002-if00-port0";
    // The second port's cell is the one remembered for it; the first's
    // remembered one gives way to the command line's.
    rememberCell(folder.settingsFile(), firstLabel, "OLD");
    rememberCell(folder.settingsFile(), secondLabel, "B02");
    const fs::path logbookFile = folder / "lab.sqlite";
    // The --cell applies to the device just before it. The second device has none on the command
    // line and so falls back on its remembered B02.
    const auto child =
        recorder({"--device", first.stablePath(), "--cell", "A17", "--device", second.stablePath(),
                  "--log-dir", logs.string(), "--logbook", logbookFile.string()});
    // Each board sends only after its own port is told as opened, because input that arrives
    // earlier can be lost to the flush.
    for (const auto* board : {&first, &second}) {
        ASSERT_TRUE(waitFor([&] {
            return said((board == &first ? firstLabel : secondLabel) + " " +
                        portOpenedText(board->stablePath()));
        })) << readFile(output)
            << readFile(errors);
        board->send("I03E8\r");
        for (int k = 0; k < 5; ++k) {
            board->send(chargeFrame(k));
        }
    }
    ASSERT_TRUE(waitFor([&] { return logged(firstLabel, 5) && logged(secondLabel, 5); }))
        << readFile(output);
    EXPECT_EQ(child->stop(), 0) << readFile(errors);

    // The logbook is opened after the recorder has ended, so what it reads is what the finished
    // run left in the file.
    Logbook logbook{sqlite::Database(logbookFile)};
    for (const auto& [label, cell] :
         {std::pair{firstLabel, "A17"}, std::pair{secondLabel, "B02"}}) {
        SCOPED_TRACE(label);
        const ChargeSidecar sidecar = readSidecar(sidecarOf(logOf(label)));
        ASSERT_TRUE(sidecar.cell && sidecar.summary);
        EXPECT_EQ(sidecar.cell->id, cell);
        // The cell is passed in as well, because the line that tells the end of a charge names its
        // cell.
        EXPECT_EQ(countStartingWith(events(),
                                    label + " " +
                                        chargeEndedText(*sidecar.summary, {std::string(cell), {}})),
                  1u)
            << readFile(output);
        // The entry is looked up by the path of the CSV. Its uuid must equal the sidecar's charge
        // id, which ties the two records to the same charge.
        const std::optional<IndexedCharge> row = logbook.chargeAt(logOf(label));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->cell->id, cell);
        EXPECT_EQ(row->uuid, sidecar.chargeId);
        EXPECT_EQ(row->rows, sidecar.summary->rows);
        EXPECT_EQ(row->endText, "program exit");
    }
}

TEST_F(RecordProgram, TheLastDeviceGoneForGoodEndsItsChargeAndTheProgramWithAFailure) {
    // A terminal's own name, which no board keeps: it is not waited for.
    testing::FakeCharger board;
    const std::string label = portLabel(board.devicePath());
    const auto child = recorder({"--device", board.devicePath(), "--log-dir", logs.string()});
    ASSERT_TRUE(waitFor([&] { return said(label + " " + portOpenedText(board.devicePath())); }))
        << readFile(output) << readFile(errors);
    board.send("I03E8\r");
    for (int k = 0; k < 3; ++k) {
        board.send(chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] { return logged(label, 3); })) << readFile(output);
    board.unplug();
    // No signal is sent here: with its only device gone the program ends by itself, and with
    // status 1 where a stop gives 0.
    EXPECT_EQ(child->exitStatus(), 1) << readFile(output);

    const auto e = events();
    EXPECT_EQ(
        countStartingWith(e, label + " error: Device " + board.devicePath() + " disconnected"), 1u)
        << readFile(output);
    // A line about the whole run has a dash where the others have a port's label.
    EXPECT_EQ(countStartingWith(e, "- no port left to record"), 1u) << readFile(output);
    // The charge is not ended by the loss itself but by the program's exit that follows, so its
    // end is the same kind as after a signal.
    expectEndedByProgramExit(label);
    const ChargeSidecar sidecar = readSidecar(sidecarOf(logOf(label)));
    // The gap is recorded even though the device never came back to close it.
    ASSERT_EQ(sidecar.gaps.size(), 1u);
    EXPECT_EQ(sidecar.gaps[0].reason, "device lost");
}

TEST_F(RecordProgram, ASummaryTheFullDiskRefusedIsAnErrorInItsLineAndTheExitStatusIs3) {
    // However the run ends: by a stop, or with its last device gone for good.
    const struct {
        const char* name;
        std::function<int(ChildProcess&, testing::FakeCharger&)> end;
    } ends[] = {
        {"SIGTERM", [](ChildProcess& child, testing::FakeCharger&) { return child.stop(SIGTERM); }},
        {"device gone",
         [](ChildProcess& child, testing::FakeCharger& board) {
             board.unplug();
             return child.exitStatus();
         }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        // Each round starts without the logs of the one before.
        fs::remove_all(logs);
        testing::FakeCharger board;
        const std::string label = portLabel(board.devicePath());
        const auto child = recorder({"--device", board.devicePath(), "--log-dir", logs.string()});
        ASSERT_TRUE(waitFor([&] { return said(label + " port opened: "); }))
            << readFile(output) << readFile(errors);
        board.send("I03E8\r");
        for (int k = 0; k < 3; ++k) {
            board.send(chargeFrame(k));
        }
        ASSERT_TRUE(waitFor([&] { return logged(label, 3); })) << readFile(output);
        const fs::path sidecar = sidecarOf(logOf(label));
        // The sidecar has to exist before its size can be taken as the limit.
        ASSERT_TRUE(waitFor([&] { return fs::exists(sidecar); }));
        // The disk full from here on, as a file-size limit makes it: no file
        // may grow past the sidecar as it is, and the summary lengthens it.
        const auto size = static_cast<rlim_t>(fs::file_size(sidecar));
        const rlimit limit{size, size};
        // The limit is set on the running child only, so the test can still write its own files. A
        // write past it fails with "File too large", but also raises SIGXFSZ, which by default
        // kills the process, so the recorder has to survive that signal to tell the error.
        ASSERT_EQ(::prlimit(child->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);

        // Status 3 takes precedence over what the same endings give elsewhere: 0 after SIGTERM and
        // 1 after the last device is gone.
        EXPECT_EQ(end.end(*child, board), 3) << readFile(output) << readFile(errors);
        EXPECT_FALSE(readSidecar(sidecar).summary.has_value()) << "the old sidecar stays whole";
        const auto e = events();
        const auto line = std::find_if(e.begin(), e.end(), [&](const std::string& l) {
            return l.rfind(label + " error: charge ended: ", 0) == 0;
        });
        ASSERT_NE(line, e.end()) << readFile(output);
        // Both endings read "program exit", and the reason names the sidecar that could not be
        // written.
        EXPECT_NE(line->find(", program exit; its summary could not be written: Cannot write " +
                             sidecar.string() + ": File too large"),
                  std::string::npos)
            << *line;
        // The error line stands in place of the usual one, so the end of the charge is not told
        // twice.
        EXPECT_EQ(countStartingWith(e, label + " charge ended"), 0u) << readFile(output);
    }
}

} // namespace
} // namespace brevant::record
