#pragma once
// The reference lines of a zoomed chart: each threshold as the parameters
// had it at every moment of the charge, stepping where a change was
// recorded, rather than the recorder's thinned points, which join an old
// and a new value by a slope over the points that thinning removed.

#include "chargelog/sidecar.h"
#include "charger/charge_parameters.h"
#include "lod/lod_format.h"

#include <vector>

namespace brevant {

struct ZoomReferences {
    ChargeParameters atStart;             // in force at the charge's start
    std::vector<ParameterChange> changes; // by time
};

// A chart's reference series after its measured one, in the recorder's
// order: Iact, Irap, Iterm, Imax for the current, Vact, Vrs, Vfull, Vmax,
// Vrech for the battery voltage.
std::vector<double ChargeParameters::*> referenceParameters(LodChannel measured);

struct ReferenceLine {
    std::vector<double> keys;
    std::vector<double> values; // NaN where the threshold is no finite number
};

// Each reference line of the chart over [from, to].
std::vector<ReferenceLine> referenceLines(LodChannel measured, const ZoomReferences& references,
                                          double from, double to);

// The thresholds at times that never go back, for rows read in order.
class ReferenceTrack {
  public:
    ReferenceTrack(LodChannel measured, const ZoomReferences& references);
    // The thresholds at `t`, in the order of referenceParameters(); a change
    // at `t` itself is in force.
    const std::vector<double>& at(double t);

  private:
    const ZoomReferences& references_;
    std::vector<double ChargeParameters::*> fields_;
    ChargeParameters now_;
    std::size_t next_ = 0;
    std::vector<double> values_;
};

} // namespace brevant
