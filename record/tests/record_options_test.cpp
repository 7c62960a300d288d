// The command line of brevant-record.

#include "record/record_options.h"

#include <gtest/gtest.h>

namespace brevant::record {
namespace {

// Puts the program's name in front, as in argv, so the cases list only what a user would type
// after it.
RecordOptions parse(QStringList arguments) {
    arguments.prepend("brevant-record");
    return parseRecordOptions(arguments);
}

TEST(RecordOptions, PortsAndDevicesAreKeptInTheOrderGiven) {
    // Ports and devices go into separate lists, so 3 and 12 stay neighbours although a device
    // stands between them. The value may follow a space or an equals sign.
    const RecordOptions o = parse({"--port", "3", "--device", "/dev/ttyACM0", "--port=12",
                                   "--log-dir", "/logs", "--params", "p.reg", "--quiet", "--mqtt",
                                   "mqtt://rack7@broker", "--mqtt-password-file", "pw"});
    // An empty error is the mark of an accepted command line.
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
    // 0 and 33 lie just outside the range of 1 to 32. A port is given as a bare number, so the
    // label COM3 is refused. An option such as --quiet doesn't count as something to record.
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

TEST(RecordOptions, ListHelpAndVersionNeedNoPort) {
    EXPECT_TRUE(parse({"--list"}).list);
    // With no arguments at all this would be an error, so --list must lift the need for a port.
    EXPECT_EQ(parse({"--list"}).error, "");
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_NE(parse({"--help"}).helpText.find("--log-dir <DIR>"), std::string::npos);
    // Whatever stands beside them.
    EXPECT_TRUE(parse({"--port", "99", "--frobnicate", "-h"}).help);
    EXPECT_TRUE(parse({"-v", "stray"}).version);
}

} // namespace
} // namespace brevant::record
