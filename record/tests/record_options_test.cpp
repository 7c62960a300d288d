// The command line of brevant-record.

#include "record/record_options.h"

#include <gtest/gtest.h>

namespace brevant::record {
namespace {

// Feeds command lines to parseRecordOptions and compares what comes back field by field. The parse
// helper puts the program name in front, so the cases list only what is typed after it. An
// accepted line leaves the error empty, and a refused one carries its reason there. Which port or
// device a cell belongs to depends on the order of the arguments, so the cases vary that order
// too.
RecordOptions parse(QStringList arguments) {
    arguments.prepend("brevant-record");
    return parseRecordOptions(arguments);
}

TEST(RecordOptions, PortsAndDevicesAreKeptInTheOrderGiven) {
    // Values come both as a separate argument and after an equals sign. A device stands between
    // the two ports, yet the ports come out as 3, 12, because ports and devices go into separate
    // lists.
    const RecordOptions o = parse({"--port", "3", "--device", "/dev/ttyACM0", "--port=12",
                                   "--log-dir", "/logs", "--params", "p.reg", "--quiet", "--mqtt",
                                   "mqtt://rack7@broker", "--mqtt-password-file", "pw"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.ports, (std::vector<int>{3, 12}));
    EXPECT_EQ(o.devices, (std::vector<std::string>{"/dev/ttyACM0"}));
    EXPECT_EQ(o.logFolder, "/logs");
    EXPECT_EQ(o.paramsFile, "p.reg");
    EXPECT_EQ(o.mqttUrl, "mqtt://rack7@broker");
    EXPECT_EQ(o.mqttPasswordFile, "pw");
    EXPECT_TRUE(o.quiet);
    EXPECT_FALSE(o.list);
}

TEST(RecordOptions, CommandLinesThatMakeNoRunAreRefusedWithTheReason) {
    // The whole text is compared, so a changed wording fails here. 0 and 33 are the nearest
    // numbers outside the range 1 to 32.
    const std::pair<QStringList, const char*> cases[] = {
        {{}, "nothing to record: give --port N or --device PATH (--list shows the ports)"},
        {{"--quiet"}, "nothing to record: give --port N or --device PATH (--list shows the ports)"},
        {{"--port", "0"}, "--port needs a number from 1 to 32, not 0"},
        {{"--port", "33"}, "--port needs a number from 1 to 32, not 33"},
        {{"--port", "COM3"}, "--port needs a number from 1 to 32, not COM3"},
        {{"--port"}, "Missing value after '--port'."},
        {{"--device", ""}, "--device needs a device path"},
        {{"--port", "3", "extra"}, "unexpected argument extra"},
        {{"--frobnicate"}, "Unknown option 'frobnicate'."},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(parse(arguments).error, expected) << arguments.join(' ').toStdString();
    }
}

TEST(RecordOptions, EachCellIsThatOfThePortOrDeviceJustBeforeIt) {
    const RecordOptions o =
        parse({"--port", "3", "--cell", "A17", "--device", "/dev/ttyACM0", "--port=4", "--cell=B02",
               "--logbook", "/lab/logbook.sqlite", "--device", "/dev/ttyACM1", "--cell", "C 3"});
    EXPECT_EQ(o.error, "");
    using Cells = std::vector<std::optional<std::string>>;
    EXPECT_EQ(o.portCells, (Cells{"A17", "B02"}));
    // A device without a cell still takes its place: the first entry is empty, so C 3 stays at
    // index 1, that of the second device.
    EXPECT_EQ(o.deviceCells, (Cells{std::nullopt, "C 3"}));
    EXPECT_EQ(o.logbookFile, "/lab/logbook.sqlite");

    // Each line is refused for its cell alone. The 300 characters are over the limit of 256 bytes.
    const std::pair<QStringList, const char*> refused[] = {
        {{"--cell", "A17", "--port", "3"},
         "--cell A17 must follow the --port or --device it is for"},
        {{"--port", "3", "--cell", "A17", "--cell", "B02"}, "two cells for one port: A17 and B02"},
        {{"--port", "3", "--cell", ""}, "--cell: the cell's id is empty"},
        {{"--port", "3", "--cell", std::string(300, 'x').c_str()},
         "--cell: the cell's id is longer than 256 bytes"},
    };
    for (const auto& [arguments, expected] : refused) {
        EXPECT_EQ(parse(arguments).error, expected) << arguments.join(' ').toStdString();
    }
}

TEST(RecordOptions, ListHelpAndVersionNeedNoPort) {
    EXPECT_TRUE(parse({"--list"}).list);
    EXPECT_EQ(parse({"--list"}).error, "");
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_NE(parse({"--help"}).helpText.find("--log-dir <DIR>"), std::string::npos);
    // Whatever stands beside them.
    EXPECT_TRUE(parse({"--port", "99", "--frobnicate", "-h"}).help);
    // A stray argument is refused in the cases above, but here the version is still reported.
    EXPECT_TRUE(parse({"-v", "stray"}).version);
}

} // namespace
} // namespace brevant::record
