#include "common/system_error_text.h"

#include <cstring>

namespace brevant {

std::string systemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r: returns the text, in the buffer or a static one.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace brevant
