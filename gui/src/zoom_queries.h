#pragma once
// A chart's questions to a charge's rows, answered on a thread of its own:
// a query may read the CSV, and a slow disk must never hold back the window.
// Only the newest question matters: one asked while another runs replaces
// any still waiting, and the chart drops an answer to an older one.

#include "common/hand_off_point.h"
#include "lod/lod_source.h"
#include "zoom/zoom_line.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant {

struct ZoomQuestion {
    std::uint64_t number = 0; // newer questions have greater numbers
    std::shared_ptr<const LodSource> source;
    LodChannel channel = LodChannel::Current;
    double from = 0, to = 0;
    std::uint32_t pixelColumns = 1;
};

struct ZoomAnswer {
    std::uint64_t number = 0;
    ZoomLine line;
    std::vector<ChargeGap> gaps;
    double firstTime = 0, lastTime = 0; // of the source's rows
    std::uint32_t sourceRows = 0;
    std::string error; // the source could not answer: why
};

class ZoomQueries {
  public:
    // `answered` runs on the thread that made the object, from its event loop.
    explicit ZoomQueries(std::function<void(ZoomAnswer)> answered);
    ~ZoomQueries();
    ZoomQueries(const ZoomQueries&) = delete;
    ZoomQueries& operator=(const ZoomQueries&) = delete;

    void ask(ZoomQuestion question);

  private:
    void run();

    std::function<void(ZoomAnswer)> answered_;
    HandOffPoint handOff_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ZoomQuestion> waiting_;
    bool stop_ = false;
    std::thread worker_; // started at the first question; joined before the point goes
};

// The answer to `question`, on the calling thread; never raises.
ZoomAnswer answerZoomQuestion(const ZoomQuestion& question);

} // namespace brevant
