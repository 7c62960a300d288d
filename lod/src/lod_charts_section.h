#pragma once
// The charts' section of the pyramid file, between the gap table and the
// trailer: whether the charts were kept (not for a log without the sidecar
// they are recorded with), then each chart's visibility and series, each
// series its title and points. Covered by the file's checksum like the rest.

#include "lod/lod_charts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::lod {

// Far more than a recorder keeps: it thins at 1000 points.
inline constexpr std::uint32_t kMaxChartPoints = 1u << 16;
inline constexpr std::uint32_t kMaxChartSeries = 16;
inline constexpr std::uint32_t kMaxSeriesTitleBytes = 64;
// The largest section any pyramid holds.
std::uint64_t largestChartsSection();

// The section's bytes; `charts` none when they were not kept.
std::string encodeCharts(const LodCharts* charts);
// Nothing when the bytes are no section of this format; `kept` says
// whether the section holds charts.
std::optional<LodCharts> decodeCharts(std::string_view bytes, bool& kept, bool& valid);

} // namespace brevant::lod
