// A noisy serial line against the whole program: every kind of fault the
// simulated charger produces, and after each one the program goes on
// recording with the port open.

#include "charger_sim/charge_profile.h"
#include "gui/chart_view.h"
#include "program_frame_failures.h"
#include "program_test_support.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"
#include "testing/charger_sim_process.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"
#include "testing/manual_time.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

namespace brevant {
namespace {

using sim::Fault;
using testing::ChargerSimProcess;
using testing::FakeCharger;
using testing::waitFor;

constexpr const char* kNotAnInteger = "' is not a valid integer value.";

struct Readouts {
    std::string current, voltage, thermistor, status;
    bool operator==(const Readouts&) const = default;
};

// What the header shows once it has caught up with the frames handled so
// far (it is drawn on a timer).
Readouts readoutsOf(MainWindow& window) {
    window.showHeader();
    return {testing::controlsOf(window).currentLabel->text().toStdString(),
            testing::controlsOf(window).voltageLabel->text().toStdString(),
            testing::controlsOf(window).thermistorLabel->text().toStdString(),
            testing::controlsOf(window).statusLabel->text().toStdString()};
}

std::ostream& operator<<(std::ostream& out, const Readouts& r) {
    return out << r.current << " | " << r.voltage << " | " << r.thermistor << " | " << r.status;
}

const RecordedSeries& chargeCurrent(const MainWindow& window) {
    return window.recorder()->chart(ChartId::Current).series[0];
}

std::string printable(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out << c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out << hex;
        }
    }
    return out.str();
}

// The one report a faulty StatusFrame gives, if any: the first field of the
// frame, in the order the recorder reads them, that is no hexadecimal
// number. The frames here are all due for plotting, so every field is read.
std::optional<std::string> expectedReport(const std::string& frame) {
    // A frame cut shorter than its last field is dropped unread.
    if (frame.size() < 15) {
        return std::nullopt;
    }
    static constexpr std::array<std::pair<int, int>, 5> kFields{
        {{1, 1}, {2, 1}, {3, 4}, {7, 4}, {11, 4}}};
    for (auto [position, width] : kFields) {
        const std::string field =
            frame.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(width));
        if (field.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            return "'$" + printable(field) + kNotAnInteger;
        }
    }
    return std::nullopt;
}

// The charge the line carries: two good frames whose readouts differ in
// every text, and the frame the faults are applied to, unlike both.
sim::ChargeSample sample(int state, double current, double voltage, double rt) {
    sim::ChargeSample s;
    s.state = state;
    s.current = current;
    s.voltage = voltage;
    s.thermistorRt = rt;
    return s;
}

// On a clock of the test's own: each fault comes after the quiet time of
// the last box, and so gets its own box.
class ProgramLineFault : public testing_support::ProgramTest,
                         public ::testing::WithParamInterface<Fault> {
  protected:
    ProgramLineFault() { environment.time = &time; }
    testing::ManualTime time;
};

TEST_P(ProgramLineFault, IsReportedOrDroppedAndTheNextGoodFramesAreRecorded) {
    const Fault fault = GetParam();
    FakeCharger charger;
    BrevantProgram program(environment);
    program.link().ports().pin(3, charger.devicePath());
    MainWindow& window = program.mainWindow();
    window.show();
    ASSERT_EQ(testing::controlsOf(window).portList->currentText(), "3");
    testing::controlsOf(window).startButton->click();
    ASSERT_TRUE(reports.empty()) << reports.front();

    const ChargeParameters& p = program.settingsDialog().parameters();
    charger.send(sim::startFrame(p));
    ASSERT_TRUE(waitFor([&] { return testing::controlsOf(window).currentChart->isVisible(); }));
    const std::array<std::string, 2> good{sim::statusFrame(sample(2, 0.5, 3.9, 8), p),
                                          sim::statusFrame(sample(1, 0.05, 3.2, 12), p)};
    const std::string faulty = sim::statusFrame(sample(2, 0.3, 3.6, 10), p);
    std::array<Readouts, 2> goodReadouts;
    std::array<double, 2> goodCurrent{};
    for (int g = 0; g < 2; ++g) {
        charger.send(good[g]);
        ASSERT_TRUE(waitFor([&] { return chargeCurrent(window).count() == g + 1; }));
        goodReadouts[g] = readoutsOf(window);
        goodCurrent[g] = chargeCurrent(window).ys().back();
    }
    ASSERT_NE(goodReadouts[0].current, goodReadouts[1].current);
    ASSERT_NE(goodReadouts[0].voltage, goodReadouts[1].voltage);
    ASSERT_NE(goodReadouts[0].thermistor, goodReadouts[1].thermistor);
    ASSERT_NE(goodReadouts[0].status, goodReadouts[1].status);
    ASSERT_TRUE(reports.empty()) << reports.front();

    std::mt19937 random(static_cast<unsigned>(fault) * 7919u);
    std::size_t expectedReports = 0;
    for (int round = 0; round < 12; ++round) {
        const int next = round % 2; // the good frame last seen is the other one
        const std::string bytes = sim::applyFault(faulty, fault, random);
        SCOPED_TRACE("round " + std::to_string(round) + ", sent " + printable(bytes));
        const int pointsBefore = chargeCurrent(window).count();
        std::optional<std::string> report = expectedReport(bytes);
        // Faults that put bytes before the frame leave the frame itself whole.
        if (fault == Fault::LowerCaseI) {
            report = expectedReport(bytes.substr(bytes.find('\n')));
        }

        charger.send(bytes);
        if (fault == Fault::Silence) {
            // The frame before the silence is whole: the line falls quiet
            // once the program has taken it, so the good frames below come
            // after a pause in which nothing was pending.
            ASSERT_TRUE(waitFor([&] { return chargeCurrent(window).count() > pointsBefore; }))
                << "the frame before the silence was not recorded";
        }
        // Twice: a frame without its CR takes the next frame's LF as its
        // sixteenth byte, and that frame is lost.
        charger.send(good[next]);
        charger.send(good[next]);
        ASSERT_TRUE(waitFor([&] { return readoutsOf(window) == goodReadouts[next]; }))
            << "the program stopped recording: " << readoutsOf(window);

        EXPECT_TRUE(program.link().port().isOpen());
        EXPECT_GT(chargeCurrent(window).count(), pointsBefore);
        EXPECT_EQ(chargeCurrent(window).ys().back(), goodCurrent[next]);
        if (report) {
            ++expectedReports;
            ASSERT_EQ(reports.size(), expectedReports);
            EXPECT_EQ(reports.back(), *report);
        } else {
            ASSERT_EQ(reports.size(), expectedReports) << reports.back();
        }
        time.advance(ProgramFrameFailures::kQuietTime);
    }
    if (fault == Fault::BadHexDigit) {
        EXPECT_EQ(expectedReports, 12u);
    }
    EXPECT_TRUE(window.close());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ProgramLineFault,
                         ::testing::Values(Fault::BadHexDigit, Fault::EarlyCr,
                                           Fault::NoiseBetweenFrames, Fault::LowerCaseI,
                                           Fault::MissingCr, Fault::Silence),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name = sim::faultName(info.param);
                             std::erase_if(name, [](char c) { return c == ' ' || c == '-'; });
                             return name;
                         });

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class ProgramAgainstChargerSim : public testing_support::ProgramTest {
  protected:
    ProgramAgainstChargerSim() { environment.time = &time; }
    testing::ManualTime time;
};

TEST_F(ProgramAgainstChargerSim, RandomLineFaultsOfEveryKindAreReportedAndRecordingGoesOn) {
    constexpr int kPort = 7;
    constexpr std::array kKinds{Fault::BadHexDigit, Fault::EarlyCr,   Fault::NoiseBetweenFrames,
                                Fault::LowerCaseI,  Fault::MissingCr, Fault::Silence};
    const auto log = root / "charger-sim.out";
    // 50 frames a second: every fault kind comes within seconds, while the
    // StatusFrames stay well apart from the StartFrame.
    ChargerSimProcess sim({"--port", std::to_string(kPort), "--rate", "50", "--speed", "40",
                           "--faults", "0.4", "--silence", "0.2", "--log-faults", "--seed", "5"},
                          log);
    ASSERT_TRUE(sim.started());
    RegistryPortStore table(folder.settingsFile());
    ASSERT_TRUE(waitFor([&] { return table.readPorts().count(kPort) == 1; }));

    BrevantProgram program(environment);
    MainWindow& window = program.mainWindow();
    window.show();
    ASSERT_EQ(testing::controlsOf(window).portList->currentText(), QString::number(kPort));
    std::vector<int> pointsAtReport;
    onReport = [&](const std::string&) { pointsAtReport.push_back(chargeCurrent(window).count()); };
    testing::controlsOf(window).startButton->click();
    ASSERT_TRUE(reports.empty()) << reports.front();

    auto everyKindSentThrice = [&] {
        const std::string text = readText(log);
        for (Fault kind : kKinds) {
            if (countOf(text, std::string(": ") + sim::faultName(kind) + "\n") < 3) {
                return false;
            }
        }
        return true;
    };
    // Reports keep coming: a program that stopped recording after one would
    // show no more. (The quiet time after each box passes at every look, so
    // that the repeats are asked about too.)
    ASSERT_TRUE(waitFor([&] {
        time.advance(ProgramFrameFailures::kQuietTime);
        return everyKindSentThrice() && reports.size() >= 10;
    })) << reports.size()
        << " reports; the simulator sent:\n"
        << readText(log);
    // And well past the last report.
    ASSERT_TRUE(
        waitFor([&] { return chargeCurrent(window).count() >= pointsAtReport.back() + 20; }));

    EXPECT_TRUE(program.link().port().isOpen());
    ASSERT_LT(chargeCurrent(window).count(), 1000) << "thinned: the counts below do not hold";
    for (std::size_t r = 0; r < reports.size(); ++r) {
        EXPECT_NE(reports[r].find(kNotAnInteger), std::string::npos) << reports[r];
        EXPECT_GT(chargeCurrent(window).count(), pointsAtReport[r]) << "after " << reports[r];
    }
    EXPECT_NE(testing::controlsOf(window).currentLabel->text(), "I");
    EXPECT_NE(testing::controlsOf(window).voltageLabel->text(), "Vb");
    EXPECT_NE(testing::controlsOf(window).thermistorLabel->text(), "Vt");

    EXPECT_TRUE(window.close());
    EXPECT_EQ(sim.stop(), 0);
}

} // namespace
} // namespace brevant
