#include "mqtt/mqtt_outbox.h"

namespace brevant::mqtt {

MqttOutbox::MqttOutbox(std::size_t statusCapacity, std::size_t keptCapacity)
    : statusCapacity_(statusCapacity), keptCapacity_(keptCapacity) {}

void MqttOutbox::pushStatus(MqttMessage message) {
    const std::lock_guard lock(mutex_);
    if (statusCapacity_ == 0) {
        ++droppedStatus_;
        return;
    }
    if (status_.size() >= statusCapacity_) {
        status_.pop_front();
        ++droppedStatus_;
    }
    status_.push_back(std::move(message));
}

void MqttOutbox::pushKept(MqttMessage message) {
    const std::lock_guard lock(mutex_);
    if (keptCapacity_ == 0) {
        ++droppedKept_;
        return;
    }
    if (kept_.size() >= keptCapacity_) {
        kept_.pop_front();
        ++droppedKept_;
    }
    kept_.push_back(std::move(message));
}

std::optional<MqttMessage> MqttOutbox::take() {
    const std::lock_guard lock(mutex_);
    std::deque<MqttMessage>& queue = kept_.empty() ? status_ : kept_;
    if (queue.empty()) {
        return std::nullopt;
    }
    MqttMessage message = std::move(queue.front());
    queue.pop_front();
    return message;
}

void MqttOutbox::giveBack(MqttMessage message) {
    const std::lock_guard lock(mutex_);
    kept_.push_front(std::move(message));
}

bool MqttOutbox::empty() const {
    const std::lock_guard lock(mutex_);
    return kept_.empty() && status_.empty();
}

std::int64_t MqttOutbox::droppedStatus() const {
    const std::lock_guard lock(mutex_);
    return droppedStatus_;
}

std::int64_t MqttOutbox::droppedKept() const {
    const std::lock_guard lock(mutex_);
    return droppedKept_;
}

} // namespace brevant::mqtt
