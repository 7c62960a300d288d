/*
 * Gives the window's zoomed charts their reference lines and their source, at a charge's start and
 * again when the parameters change. The constructor hangs the feed on the frame path, and through
 * it the rows reach the LiveLod shared with the window.
 */
#include "program_live_zoom.h"

#include "chargelog/charge_logger.h"
#include "gui/main_window.h"
#include "pipeline/frame_path.h"

namespace brevant {

ProgramLiveZoom::ProgramLiveZoom(MainWindow& window, FramePath& path, const ChargeLogger& logger)
    : window_(window), logger_(logger), rows_(std::make_shared<LiveLod>()), feed_(*rows_) {
    path.setRowSink(&feed_);
}

void ProgramLiveZoom::chargeStarted(const ChargeSidecar& sidecar,
                                    const std::optional<ChargeLogPaths>& log) {
    showZoom(sidecar, log.has_value());
}

void ProgramLiveZoom::parametersChanged() {
    if (const ChargeSidecar* sidecar = logger_.runningSidecar()) {
        showZoom(*sidecar, logger_.currentLog().has_value());
    }
}

void ProgramLiveZoom::showZoom(const ChargeSidecar& sidecar, bool logged) {
    ChartZoom zoom;
    zoom.references = {sidecar.parameters, sidecar.parameterChanges};
    if (logged) {
        zoom.source = rows_;
    } else {
        // Without a log no rows are offered, so the gaps come from the sidecar instead.
        zoom.gaps = sidecar.gaps;
    }
    window_.setLiveZoom(zoom);
}

} // namespace brevant
