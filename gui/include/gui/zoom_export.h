#pragma once
// "Export chart data…" for charts that may be zoomed: a zoomed chart with
// the charge's rows writes the rows of its stretch (chart_export.h), the
// others the recorder's points, each in its file as ever. The rows are read
// and the files written on a thread of their own; work that lasts over half
// a second shows a progress dialog whose Cancel stops it, and the window's
// events are served meanwhile.

#include "charger/charge_recorder.h"
#include "gui/chart_export.h"
#include "gui/chart_view.h"

#include <QString>
#include <optional>

class QWidget;

namespace brevant {

struct ChartExportSide {
    const RecordedChart* recorded = nullptr;
    std::optional<ZoomedStretch> zoomed; // ChartView::zoomedStretch()
};

struct ChartExportOutcome {
    bool cancelled = false; // nothing was written
    ChartExportPaths paths;
    // What each file holds, e.g. "Current: 1,204 rows of the log, every frame
    // from 412.0 s to 532.0 s."
    QString summary;
};

// Raises EFileError when a file cannot be written. A log that cannot be
// read leaves that chart's recorder points, and the summary says so.
ChartExportOutcome exportChartsWithProgress(QWidget* parent, const QString& chosen,
                                            const ChartExportSide& current,
                                            const ChartExportSide& voltage);

} // namespace brevant
