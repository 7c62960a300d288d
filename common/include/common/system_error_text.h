#pragma once

#include <string>

namespace brevant {

// The system's text for `error` (an errno value), as strerror gives it, but
// safe on any thread: the charge log's writes, the sweep of interrupted logs
// and the MQTT feed report their errors from threads of their own.
std::string systemErrorText(int error);

} // namespace brevant
