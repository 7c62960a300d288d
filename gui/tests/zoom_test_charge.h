#pragma once
// A logged charge for the zoomed charts' tests: 0.600 A and 3.900 V at ten
// frames a second, a one-frame spike of 0.705 A that the recorder's thinned
// points miss, a gap, and the pyramid of the log with blocks small enough
// to give four levels. The recorder's chart holds every 40th row, as a long
// charge's thinned series would.

#include "chargelog/csv_format.h"
#include "charger/charge_recorder.h"
#include "gui/chart_style.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace brevant::testing_support {

struct ZoomTestCharge {
    static constexpr std::size_t kRows = 20000;
    static constexpr std::size_t kSpikeRow = 12345;
    static constexpr std::size_t kGapRow = 15000; // the gap comes before it
    static constexpr double kSpikeAmperes = 0.705;
    static constexpr double kGapSeconds = 30;

    testing::TempFolder folder;
    std::filesystem::path csv = folder / "2025-01-01T10-00-00_COM3.bdf.csv";
    std::vector<ChargeGap> gaps;
    std::shared_ptr<const LodPyramid> pyramid;
    RecordedChart current;
    RecordedChart voltage;

    static double timeOf(std::size_t row) {
        return 0.1 * static_cast<double>(row) + (row >= kGapRow ? kGapSeconds : 0);
    }

    ZoomTestCharge()
        : current(chartOf(currentChartStyle())), voltage(chartOf(voltageChartStyle())) {
        std::string text = csvHeaderLine();
        for (std::size_t i = 0; i < kRows; ++i) {
            ChargeRow row;
            row.testTime = roundToMillisecond(timeOf(i));
            row.unixTime = 1765900000.0 + row.testTime;
            row.stepCount = 1;
            row.current = i == kSpikeRow ? kSpikeAmperes : 0.600;
            row.voltage = 3.900;
            row.state = 2;
            row.frame = "2012345";
            appendCsvRow(text, row);
            if (i % 40 == 0) {
                const double recorded[] = {*row.current, 0.08, 0.6, 0.06, 0.72};
                for (std::size_t s = 0; s < current.series.size(); ++s) {
                    current.series[s].append(row.testTime, recorded[s]);
                }
                const double volts[] = {*row.voltage, 2.0, 3.0, 4.2, 4.35, 4.0};
                for (std::size_t s = 0; s < voltage.series.size(); ++s) {
                    voltage.series[s].append(row.testTime, volts[s]);
                }
            }
        }
        gaps.push_back({timeOf(kGapRow - 1) + 0.01, timeOf(kGapRow) - 0.01, "the line went away"});
        testing::writeFile(csv, text);
        LodBuildOptions options;
        options.blockRows = 8;
        buildLod(csv, gaps, options);
        LodOpening opening = LodPyramid::open(csv, gaps);
        pyramid = std::move(opening.pyramid);
    }

    static RecordedChart chartOf(const ChartStyle& style) {
        RecordedChart chart;
        chart.visible = true;
        for (const SeriesStyle& series : style.series) {
            chart.series.emplace_back(series.title.toStdString());
        }
        return chart;
    }
};

} // namespace brevant::testing_support
