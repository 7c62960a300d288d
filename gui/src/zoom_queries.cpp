/*
 * Answers zoom questions one at a time on a worker started at the first of them. ask() puts a
 * question in a single slot; run() takes it out, computes the answer without holding the lock and
 * posts it for the callback. The mutex guards the slot and the stop flag.
 */
#include "zoom_queries.h"

#include <exception>

namespace brevant {

ZoomAnswer answerZoomQuestion(const ZoomQuestion& question) {
    ZoomAnswer answer;
    answer.number = question.number;
    try {
        // question.source must not be null: a null dereference is no exception that the handlers
        // below could turn into an error.
        const LodSource& source = *question.source;
        answer.sourceRows = source.rowCount();
        answer.firstTime = source.firstTime();
        answer.lastTime = source.lastTime();
        answer.gaps = source.gaps();
        answer.line =
            zoomLine(source, question.channel, question.from, question.to, question.pixelColumns);
    } catch (const std::exception& error) {
        answer.error = error.what();
    } catch (...) {
        answer.error = "the log's rows could not be read";
    }
    if (!answer.error.empty()) {
        answer.line = {};
    }
    return answer;
}

ZoomQueries::ZoomQueries(std::function<void(ZoomAnswer)> answered)
    : answered_(std::move(answered)) {}

ZoomQueries::~ZoomQueries() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that run() cannot check the flag, miss the change and then sleep
        // through the notify. A question still waiting is dropped.
        stop_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ZoomQueries::ask(ZoomQuestion question) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(question);
    }
    wake_.notify_one();
    // A chart that is never zoomed costs no thread.
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { run(); });
    }
}

void ZoomQueries::run() {
    for (;;) {
        ZoomQuestion question;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
            if (stop_) {
                return;
            }
            question = std::move(*waiting_);
            waiting_.reset();
        }
        ZoomAnswer answer = answerZoomQuestion(question);
        // The source is let go here, not on the window's thread after it.
        question.source.reset();
        handOff_.post(
            [this, answer = std::move(answer)]() mutable { answered_(std::move(answer)); });
    }
}

} // namespace brevant
