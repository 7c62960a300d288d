#pragma once
// JSON's texts and numbers, written straight into the output: a listing of
// a hundred thousand charges is written in well under a second, where a
// document built of nlohmann's values first took longer than that.

#include <string>
#include <string_view>

namespace brevant::logtool {

// `text` as a JSON string, quoted. A byte that is no part of a UTF-8
// character (a path can be any bytes) becomes U+FFFD, as the sidecar's own
// writer has it; control characters are escaped.
void appendJsonString(std::string& out, std::string_view text);

// The shortest text that reads back as exactly `value`, with a decimal
// point or an exponent ("2000.0", as nlohmann writes it); null for an
// infinity or a NaN, which JSON has no word for.
void appendJsonNumber(std::string& out, double value);

} // namespace brevant::logtool
