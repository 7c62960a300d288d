/*
 * Writes a trend as CSV, one row per entry under a fixed header. trendCsv builds the whole text in
 * memory, and exportTrendData hands it to the file in one write or throws EFileError.
 */
#include "gui/trend_export.h"

#include "common/csv_field.h"
#include "common/errors.h"

#include <QSaveFile>
#include <charconv>
#include <optional>

namespace brevant {
namespace {

// A missing value leaves its field empty; the commas are the caller's. std::to_chars writes the
// shortest text that reads back as the same double, with a point in any locale, and 32 characters
// hold the longest.
void appendNumber(std::string& out, std::optional<double> value) {
    if (!value) {
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
    out.append(buffer, result.ptr);
}

} // namespace

std::string trendCsv(std::span<const TrendEntry> trend) {
    std::string out = "start,log,port,completed,capacity_mAh,capacity_percent,energy_Wh,ir_ohm,"
                      "rapid_s,duration_s,flagged\n";
    for (const TrendEntry& entry : trend) {
        const IndexedCharge& charge = entry.charge;
        out += csvField(charge.startTime);
        out += ',';
        out += csvField(charge.log.string());
        out += ',';
        out += csvField(charge.port);
        out += charge.completed ? ",1," : ",0,";
        appendNumber(out, charge.capacityMah);
        out += ',';
        appendNumber(out, entry.capacityPercent);
        out += ',';
        appendNumber(out, charge.energyWh);
        out += ',';
        appendNumber(out, charge.irOhm);
        out += ',';
        appendNumber(out, charge.rapidS);
        out += ',';
        // The time to completion comes first, the whole duration stands in for it, and with
        // neither the field is empty.
        appendNumber(out,
                     charge.completionDurationS ? charge.completionDurationS : charge.durationS);
        out += ',';
        std::string flagged;
        for (const fences::FlaggedFigure& flag : entry.outliers) {
            // Several keys share one field, parted by blanks. They are not quoted, so a key must
            // hold no comma, quote or line break.
            flagged += (flagged.empty() ? "" : " ") + std::string(figureKey(flag.figure));
        }
        out += flagged + '\n';
    }
    return out;
}

void exportTrendData(const QString& path, std::span<const TrendEntry> trend) {
    const std::string content = trendCsv(trend);
    // QSaveFile replaces the target at commit, which is reached after a complete write. On any
    // failure a file already at the path keeps its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size()) ||
        !file.commit()) {
        throw EFileError(QString("Cannot write the trend data %1: %2")
                             .arg(path, file.errorString())
                             .toStdString());
    }
}

} // namespace brevant
