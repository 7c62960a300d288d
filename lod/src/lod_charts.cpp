/*
 * Takes the current and voltage charts from a recorder, compares two such sets, and turns them
 * into the bytes of a file section and back. encodeCharts and decodeCharts walk the same layout in
 * the same order, so a change to one needs the same change to the other and to
 * largestChartsSection. The decoder goes through SectionReader, which refuses to run past the end,
 * and accepts a section only if it is used up exactly.
 */
#include "lod/lod_charts.h"

#include "lod_bytes.h"
#include "lod_charts_section.h"

#include <cstring>

namespace brevant {

LodCharts chartsOf(const ChargeRecorder& recorder) {
    LodCharts charts;
    // The order is part of the format: the section holds the charts by position, without a name
    // for either.
    charts.charts = {recorder.chart(ChartId::Current), recorder.chart(ChartId::Voltage)};
    return charts;
}

namespace {

// Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals itself. Empty vectors are
// settled first, as their data() may be null.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

} // namespace

bool sameCharts(const LodCharts& a, const LodCharts& b) {
    for (std::size_t c = 0; c < a.charts.size(); ++c) {
        const RecordedChart& x = a.charts[c];
        const RecordedChart& y = b.charts[c];
        // The series counts must agree before the loop below uses one index for both.
        if (x.visible != y.visible || x.series.size() != y.series.size()) {
            return false;
        }
        for (std::size_t s = 0; s < x.series.size(); ++s) {
            if (x.series[s].title() != y.series[s].title() ||
                !sameBits(x.series[s].xs(), y.series[s].xs()) ||
                !sameBits(x.series[s].ys(), y.series[s].ys())) {
                return false;
            }
        }
    }
    return true;
}

namespace lod {
namespace {

void appendU32(std::string& out, std::uint32_t v) {
    unsigned char bytes[4];
    putU32(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}
void appendF64(std::string& out, double v) {
    unsigned char bytes[8];
    putF64(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), 8);
}

// Reads the section front to back; every read is checked against its end.
class SectionReader {
  public:
    explicit SectionReader(std::string_view bytes) : bytes_(bytes) {}
    bool u32(std::uint32_t& v) {
        // `at_` never passes the size, so the subtraction cannot wrap; `at_ + 4` is not computed
        // before the check. A failed read leaves the position where it was.
        if (bytes_.size() - at_ < 4) {
            return false;
        }
        v = getU32(reinterpret_cast<const unsigned char*>(bytes_.data() + at_));
        at_ += 4;
        return true;
    }
    bool f64(double& v) {
        if (bytes_.size() - at_ < 8) {
            return false;
        }
        v = getF64(reinterpret_cast<const unsigned char*>(bytes_.data() + at_));
        at_ += 8;
        return true;
    }
    bool text(std::size_t size, std::string& v) {
        if (bytes_.size() - at_ < size) {
            return false;
        }
        v.assign(bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace

std::uint64_t largestChartsSection() {
    // A series has two 4-byte counts, its title and 16 bytes a point: 8 + 64 + 16 * 65536 =
    // 1048648. Two charts of 16 such series, each chart with 8 bytes of its own, and the 4-byte
    // flag make 33556756 bytes.
    const std::uint64_t series = 8 + kMaxSeriesTitleBytes + 16ull * kMaxChartPoints;
    return 4 + 2 * (8 + kMaxChartSeries * series);
}

std::string encodeCharts(const LodCharts* charts) {
    std::string out;
    // Charts not kept are a flag of 0 and nothing more, 4 bytes in all.
    appendU32(out, charts ? 1 : 0);
    if (!charts) {
        return out;
    }
    for (const RecordedChart& chart : charts->charts) {
        appendU32(out, chart.visible ? 1 : 0);
        appendU32(out, static_cast<std::uint32_t>(chart.series.size()));
        for (const RecordedSeries& series : chart.series) {
            appendU32(out, static_cast<std::uint32_t>(series.title().size()));
            out += series.title();
            appendU32(out, static_cast<std::uint32_t>(series.count()));
            for (int i = 0; i < series.count(); ++i) {
                appendF64(out, series.xs()[static_cast<std::size_t>(i)]);
                appendF64(out, series.ys()[static_cast<std::size_t>(i)]);
            }
        }
    }
    return out;
}

std::optional<LodCharts> decodeCharts(std::string_view bytes, bool& kept, bool& valid) {
    SectionReader in(bytes);
    // Set first, so that every early return below means a malformed section. An empty result with
    // `valid` true is the other case: a sound section that says no charts were kept.
    valid = false;
    kept = false;
    std::uint32_t flag = 0;
    if (!in.u32(flag) || flag > 1) {
        return std::nullopt;
    }
    if (flag == 0) {
        valid = in.atEnd();
        return std::nullopt;
    }
    LodCharts charts;
    for (RecordedChart& chart : charts.charts) {
        std::uint32_t visible = 0;
        std::uint32_t count = 0;
        if (!in.u32(visible) || visible > 1 || !in.u32(count) || count > kMaxChartSeries) {
            return std::nullopt;
        }
        chart.visible = visible == 1;
        for (std::uint32_t s = 0; s < count; ++s) {
            std::uint32_t titleBytes = 0;
            std::string title;
            std::uint32_t points = 0;
            // Each count is held against its limit before it is used, so damaged bytes cannot ask
            // for a huge title or a very long loop.
            if (!in.u32(titleBytes) || titleBytes > kMaxSeriesTitleBytes ||
                !in.text(titleBytes, title) || !in.u32(points) || points > kMaxChartPoints) {
                return std::nullopt;
            }
            RecordedSeries& series = chart.series.emplace_back(std::move(title));
            for (std::uint32_t p = 0; p < points; ++p) {
                double x = 0;
                double y = 0;
                if (!in.f64(x) || !in.f64(y) || (series.count() > 0 && series.xs().back() > x)) {
                    return std::nullopt; // a recording's x never goes back
                }
                series.append(x, y);
            }
        }
    }
    // Bytes left over mean that the counts and the content disagree, so the charts read so far are
    // dropped.
    if (!in.atEnd()) {
        return std::nullopt;
    }
    kept = true;
    valid = true;
    return charts;
}

} // namespace lod
} // namespace brevant
