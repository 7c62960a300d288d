#pragma once
// The command line of brevant-log:
//   brevant-log reindex [DIR...]
//   brevant-log charges [--cell ID] [--port LABEL] [--since YYYY-MM-DD] [--format FORMAT]
//   brevant-log cells [--format FORMAT]
//   brevant-log trend ID [--format FORMAT]
//   brevant-log show LOG [--format FORMAT]
//   brevant-log set-cell LOG ID [--name N] [--chemistry C] [--rated-mah X] [--nominal-v V]
//   brevant-log note LOG TEXT
//   brevant-log export LOG [--from SECONDS] [--to SECONDS] [--points N]
// each with [--logbook FILE] (export reads none); and --help, --version beside any of them.
//
// Read byte for byte, not through Qt's parser: a log's path or a note may be
// any bytes, which Qt would take for UTF-8 and change where they are not.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant::logtool {

enum class Command { Reindex, Charges, Cells, Trend, Show, SetCell, Note, Export };
enum class OutputFormat { Table, Csv, Json };

// As many columns as a chart of the widest screen has, and more.
inline constexpr std::uint32_t kMostExportPoints = 65536;

struct LogOptions {
    std::optional<Command> command;    // none with --help or --version alone
    std::filesystem::path logbookFile; // empty: the user's logbook
    OutputFormat format = OutputFormat::Table;

    std::vector<std::filesystem::path> folders; // reindex; empty: the log folder
    std::optional<std::string> cellId;          // charges --cell; trend, set-cell ID
    std::optional<std::string> port;            // charges --port
    std::optional<std::int64_t> sinceUnixS;     // charges --since, local midnight
    std::filesystem::path log;                  // show, set-cell, note, export

    // set-cell: what is given replaces what the cell had; an empty name or
    // chemistry removes it.
    std::optional<std::string> name;
    std::optional<std::string> chemistry;
    std::optional<double> ratedCapacityMah;
    std::optional<double> nominalVoltage;

    std::string note; // note TEXT; empty removes the note

    // export: the stretch of Test Time (none: from the first row, to the
    // last) and the pixel columns to reduce it to (none: every row).
    std::optional<double> fromS;
    std::optional<double> toS;
    std::optional<std::uint32_t> points;

    bool help = false;
    bool version = false;
    std::string error; // empty when the command line is valid
};

// `arguments` without the program's name.
LogOptions parseLogOptions(const std::vector<std::string>& arguments);

// The help text: of `command`, or of the program with every command.
std::string usage(std::optional<Command> command);

// The command's name on the command line, "set-cell".
std::string commandName(Command command);

} // namespace brevant::logtool
