#pragma once
// The running charge's rows for the window's zoomed charts: the pipeline's
// log hands every row, and the pieces of the CSV as they reach the file, to
// a LiveLod, which answers a zoomed chart back to the charge's first frame
// (the rows not in the file yet from memory). With logging off there are no
// rows: the zoomed charts show the recorder's points and say so.

#include "lod/live_lod.h"
#include "pipeline/board_observer.h"
#include "pipeline/charge_row_sink.h"

#include <memory>

namespace brevant {

class ChargeLogger;
class FramePath;
class MainWindow;

class ProgramLiveZoom : public BoardObserver {
  public:
    // Feeds from `path` until the pipeline ends; it must outlive the
    // pipeline's logging.
    ProgramLiveZoom(MainWindow& window, FramePath& path, const ChargeLogger& logger);

    void chargeStarted(const ChargeSidecar& sidecar,
                       const std::optional<ChargeLogPaths>& log) override;
    // The settings changed the running charge's parameters: its reference
    // lines follow the changes its sidecar records.
    void parametersChanged();

  private:
    class Feed : public ChargeRowSink {
      public:
        explicit Feed(LiveLod& rows) : rows_(rows) {}
        void newCharge(const std::filesystem::path& csv) override { rows_.newCharge(csv); }
        void appendRow(const ChargeRow& row) override { rows_.appendRow(row); }
        void written(std::uint64_t offset, std::string_view bytes) override {
            rows_.written(offset, bytes);
        }
        void noteGap(const ChargeGap& gap) override { rows_.noteGap(gap); }

      private:
        LiveLod& rows_;
    };
    void showZoom(const ChargeSidecar& sidecar, bool logged);

    MainWindow& window_;
    const ChargeLogger& logger_;
    std::shared_ptr<LiveLod> rows_;
    Feed feed_;
};

} // namespace brevant
