/*
 * Checks the replay from its command line to its printed text: option parsing, telling a hex trace
 * from a raw capture, the session that feeds frames to the recorder, and the escaping and number
 * format of the output. The parts are tested on their own with short inputs, then the session
 * tests run a small capture through replayCapture and search the returned text for single records.
 * Time in a session is counted in frames, so the results do not depend on the machine's speed. The
 * expected strings are exact, down to separators and line ends, so a change of the output format
 * shows up here.
 */
#include "capture_file.h"
#include "charger/decoded_status_frame.h"
#include "replay_options.h"
#include "replay_output.h"
#include "replay_session.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant::replay {
namespace {

// Copies by iterators, so zero bytes and bytes above 0x7F come through as they are.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(ReplayOutput, EscapingKeepsEveryRecordOnOneLine) {
    EXPECT_EQ(escapeText("Rapid/No Error"), "Rapid/No Error");
    // The backslash itself is doubled, so that a literal one cannot be mistaken for the start of
    // an escape.
    EXPECT_EQ(escapeText("'$\\' is"), "'$\\\\' is");
    EXPECT_EQ(escapeText(std::string("a\x01\n\x7F\x80\xFF", 6)), "a\\x01\\x0A\\x7F\\x80\\xFF");
    // The length is given because a string made from the bare literal would end at its zero byte
    // and be empty.
    EXPECT_EQ(escapeText(std::string("\0x", 2)), "\\x00x");
    EXPECT_EQ(escapeText("Vb=4,294"), "Vb=4,294");
}

// Seventeen significant digits are enough to read any double back exactly, which is why 0.1 shows
// its trailing 1. As with %g, trailing zeros are dropped and large numbers take an exponent.
TEST(ReplayOutput, NumbersArePrintedLikePrintfSeventeenDigits) {
    EXPECT_EQ(formatExact(0.1), "0.10000000000000001");
    EXPECT_EQ(formatExact(2.5), "2.5");
    EXPECT_EQ(formatExact(1e21), "1e+21");
    EXPECT_EQ(formatExact(-0.000953), "-0.00095299999999999996");
}

// One input file and what parsing it must give; bytes is not looked at when valid is false.
struct CaptureCase {
    const char* name;
    std::string contents;
    std::string bytes;
    bool valid;
};

void PrintTo(const CaptureCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureParsing : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureParsing, TracesAreRecognisedByTheirFirstLine) {
    const Capture capture = parseCapture(bytesOf(GetParam().contents));
    EXPECT_EQ(capture.error.empty(), GetParam().valid) << capture.error;
    if (GetParam().valid) {
        EXPECT_EQ(capture.bytes, bytesOf(GetParam().bytes));
    }
}

// The first case starts with a line feed, so it does not begin as a trace and is passed on as raw
// bytes. In a trace, hex digits may be of either case and a line break may stand between items,
// but a blank there is an error.
INSTANTIATE_TEST_SUITE_P(
    Files, CaptureParsing,
    ::testing::Values(CaptureCase{"RawBytesPassUnchanged", "\nReceive: [0A]", "\nReceive: [0A]",
                                  true},
                      CaptureCase{"TraceItemsAcrossCrLfLines", "Receive: [0A][32]\r\n[0d][FF]",
                                  "\n2\r\xFF", true},
                      CaptureCase{"EmptyTrace", "Receive: ", "", true},
                      CaptureCase{"BadHexDigit", "Receive: [0A][3G]", "", false},
                      CaptureCase{"TruncatedItem", "Receive: [0A][3", "", false},
                      CaptureCase{"TextBetweenItems", "Receive: [0A] [32]", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplayOptions, DefaultsAndValues) {
    Options defaults = parseOptions({"capture.bin"});
    EXPECT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.intervalSeconds, 1.0);
    EXPECT_EQ(defaults.batchBytes, 1u);
    EXPECT_EQ(defaults.capturePath, "capture.bin");
    EXPECT_EQ(defaults.logFolder, "");
    EXPECT_FALSE(defaults.captureTimingGiven);

    // Covers both spellings, a value as the next argument and after an equals sign. The bare --
    // ends the options, so what follows is the capture's path even though it begins with dashes.
    Options given =
        parseOptions({"--interval", "0.25", "--batch=64", "--log=logs", "--", "--odd-name"});
    EXPECT_EQ(given.error, "");
    EXPECT_EQ(given.logFolder, "logs");
    EXPECT_TRUE(given.captureTimingGiven);
    EXPECT_EQ(given.intervalSeconds, 0.25);
    EXPECT_EQ(given.batchBytes, 64u);
    EXPECT_EQ(given.capturePath, "--odd-name");
}

TEST(ReplayOptions, ACellALogbookAndAStartForLoggedCharges) {
    const Options given = parseOptions({"--log", "logs", "--cell", "A17", "--logbook", "lb.sqlite",
                                        "--start", "2026-12-01T08:00:00", "c"});
    EXPECT_EQ(given.error, "");
    EXPECT_EQ(given.cellId, "A17");
    EXPECT_EQ(given.logbookFile, "lb.sqlite");
    // The seconds are those of 08:00 UTC on that day: the digits are taken as they stand, without
    // the machine's time zone. They are widened before the multiplication, which would overflow a
    // 32-bit int.
    EXPECT_EQ(given.clockStartMs, std::int64_t{1796112000} * 1000);
    // An absent start is kept apart from 0, which would be the first moment of 1970.
    EXPECT_EQ(parseOptions({"c"}).clockStartMs, std::nullopt);

    // February 30 has the right form but is no date, the second start has a blank where the T
    // belongs, and the third lies one second before 1970.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--cell", "A17", "c"}, "--cell needs --log DIR: only logged charges are indexed"},
        {{"--logbook", "lb", "c"}, "--logbook needs --log DIR: only logged charges are indexed"},
        {{"--log", "l", "--cell", "", "c"}, "--cell: the cell's id is empty"},
        {{"--start", "2026-02-30T08:00:00", "c"},
         "--start needs a local time YYYY-MM-DDTHH:MM:SS from 1970 on, not '2026-02-30T08:00:00'"},
        {{"--start", "2026-12-01 08:00:00", "c"},
         "--start needs a local time YYYY-MM-DDTHH:MM:SS from 1970 on, not '2026-12-01 08:00:00'"},
        {{"--start", "1969-12-31T23:59:59", "c"},
         "--start needs a local time YYYY-MM-DDTHH:MM:SS from 1970 on, not '1969-12-31T23:59:59'"},
    };
    for (const auto& [arguments, expected] : refused) {
        EXPECT_EQ(parseOptions(arguments).error, expected) << ::testing::PrintToString(arguments);
    }
}

// Only the presence of a reason is checked, not its words. Among the cases are a missing capture,
// a second one, an option at the end without its value, an empty value and a decimal comma.
TEST(ReplayOptions, BadCommandLinesAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--interval", "x", "c"},
        {"--interval", "1,5", "c"},
        {"--interval", "-1", "c"},
        {"--interval", "inf", "c"},
        {"--batch", "0", "c"},
        {"--batch", "-3", "c"},
        {"--batch", "2.5", "c"},
        {"--batch"},
        {"--log"},
        {"--log=", "c"},
        {"--frobnicate", "c"},
        {"a", "b"},
    };
    for (const auto& arguments : bad) {
        EXPECT_NE(parseOptions(arguments).error, "") << ::testing::PrintToString(arguments);
    }
}

// A bad interval before -h, or one capture too many after --version, must not keep the answer
// away.
TEST(ReplayOptions, HelpAndVersionAnswerWhateverStandsBesideThem) {
    EXPECT_TRUE(parseOptions({"--help"}).help);
    EXPECT_TRUE(parseOptions({"--interval", "x", "-h"}).help);
    EXPECT_TRUE(parseOptions({"--version", "a", "b"}).version);
    const std::string text = usage();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the line.
    EXPECT_EQ(text.rfind("Usage: brevant-replay [options] CAPTURE\n", 0), 0U) << text;
    EXPECT_EQ(text.back(), '\n');
}

// A StartFrame and three StatusFrames with noise after the first; the second StatusFrame holds a G
// among its hex digits.
const std::string kCharge = "I03E8\r\n20020004000100\rnoise\n2012G404000100\r\n31030004100120\r";

// However the capture is cut into batches, the StartFrame is seen before the
// StatusFrame that follows it, and the charge starts.
TEST(ReplaySession, EveryBatchSizeSeesTheChargeStart) {
    // The StartFrame is six bytes long: 1 splits it, 6 ends with it, 7 takes in the next frame's
    // line feed, and 1000 holds the whole capture.
    for (std::size_t batch : {1u, 6u, 7u, 1000u}) {
        const std::string out =
            replayCapture(bytesOf(kCharge), defaultChargeParameters(), {1.0, batch, "."});
        EXPECT_NE(out.find("state,ChargerStarted,1\n"), std::string::npos)
            << "batch " << batch << "\n"
            << out;
    }
}

TEST(ReplaySession, KthFrameIsHandledAtKTimesTheInterval) {
    const std::string out =
        replayCapture(bytesOf(kCharge), defaultChargeParameters(), {0.25, 1, ","});
    // Start at frame 1, plotted frames 2 and 4: 0.25 s and 0.75 s after it.
    EXPECT_NE(out.find("point,Chart_I,0,0,0.25,"), std::string::npos) << out;
    // Frame 3 is rejected and plots nothing but still takes its 0.25 s, so the second point stands
    // at 0.75 and not at 0.5.
    EXPECT_NE(out.find("point,Chart_I,0,1,0.75,"), std::string::npos) << out;
    EXPECT_NE(out.find("error,'$12G4' is not a valid integer value.\n"), std::string::npos);
    EXPECT_NE(out.find("header,StaticText1,Charge completed/Voltage Error\n"), std::string::npos);
    EXPECT_NE(out.find("header,textVb,Vb="), std::string::npos);
    // The comma given as separator shows in the readouts, while the point records above keep their
    // decimal point.
    EXPECT_NE(out.find("header,textI,I=0,732 (Ur=0,244)\n"), std::string::npos)
        << "readouts use the given separator";
    EXPECT_NE(out.find("state,VoltageCorrection,0.0406"), std::string::npos);
}

// The recorder and, with --log, the log read one decode of each frame.
TEST(ReplaySession, EachStatusFrameIsDecodedOnce) {
    const std::uint64_t before = statusFramesDecodedOnThisThread();
    replayCapture(bytesOf(kCharge), defaultChargeParameters(), {1.0, 7, "."});
    // The StartFrame does not count and the frame with the G does. Batches of 7 bytes cut frames
    // apart, which must not lead to a second decode.
    EXPECT_EQ(statusFramesDecodedOnThisThread() - before, 3U);
}

TEST(ReplaySession, NothingReceivedLeavesTheInitialTexts) {
    const std::string out = replayCapture({}, defaultChargeParameters(), {});
    // Compares everything before the first series record, so an additional or reordered header or
    // state line fails too.
    EXPECT_EQ(out.substr(0, out.find("series,")), "header,StaticText1,Wait data from charger\n"
                                                  "header,textI,I\n"
                                                  "header,textVb,Vb\n"
                                                  "header,textT,Vt\n"
                                                  "state,ChargerStarted,0\n"
                                                  "state,PlotDivider,1\n"
                                                  "state,FrameCounter,0\n"
                                                  "state,VoltageCorrection,0\n");
    EXPECT_NE(out.find("series,Chart_V,5,0,Vre_ch\n"), std::string::npos);
}

} // namespace
} // namespace brevant::replay
