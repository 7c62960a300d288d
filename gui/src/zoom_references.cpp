/*
 * Works out the parameter values to draw as reference lines beside a measured channel. Both ways
 * start from references.atStart and apply changes in order: ReferenceTrack steps through time for
 * one set of values per call, while referenceLines() builds whole polylines for a span. Both stop
 * at the first change later than the time asked for, so changes must be sorted by testTime.
 */
#include "gui/zoom_references.h"

#include "chargelog/logged_charge.h"

#include <cmath>
#include <limits>

namespace brevant {
namespace {

double drawable(double value) {
    return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

std::vector<double ChargeParameters::*> referenceParameters(LodChannel measured) {
    using P = ChargeParameters;
    if (measured == LodChannel::Current) {
        return {&P::Iact, &P::Irap, &P::Iterm, &P::Imax};
    }
    return {&P::Vact, &P::Vrs, &P::Vfull, &P::Vmax, &P::Vrech};
}

ReferenceTrack::ReferenceTrack(LodChannel measured, const ZoomReferences& references)
    : references_(references), fields_(referenceParameters(measured)), now_(references.atStart),
      values_(fields_.size()) {}

// Successive calls need times that do not decrease, since applied changes are not undone. The
// returned reference is to a buffer that the next call overwrites.
const std::vector<double>& ReferenceTrack::at(double t) {
    while (next_ < references_.changes.size() && references_.changes[next_].testTime <= t) {
        applyParameterChange(now_, references_.changes[next_]);
        ++next_;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        values_[i] = drawable(now_.*fields_[i]);
    }
    return values_;
}

std::vector<ReferenceLine> referenceLines(LodChannel measured, const ZoomReferences& references,
                                          double from, double to) {
    const std::vector<double ChargeParameters::*> fields = referenceParameters(measured);
    std::vector<ReferenceLine> lines(fields.size());
    // Written as a negation so that a NaN bound also gives empty lines.
    if (!(from <= to)) {
        return lines;
    }
    ChargeParameters now = references.atStart;
    std::size_t next = 0;
    while (next < references.changes.size() && references.changes[next].testTime <= from) {
        applyParameterChange(now, references.changes[next++]);
    }
    auto addAll = [&](double t) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            lines[i].keys.push_back(t);
            lines[i].values.push_back(drawable(now.*fields[i]));
        }
    };
    // With one change from 2 to 3 at time 10 and a span of 0 to 20, a line gets the keys 0, 10,
    // 10, 20 and the values 2, 2, 3, 3.
    addAll(from);
    // A change draws a step: the old value up to its time, the new from it.
    for (; next < references.changes.size() && references.changes[next].testTime <= to; ++next) {
        const double t = references.changes[next].testTime;
        addAll(t);
        applyParameterChange(now, references.changes[next]);
        addAll(t);
    }
    addAll(to);
    return lines;
}

} // namespace brevant
