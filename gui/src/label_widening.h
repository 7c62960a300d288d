#pragma once

#include <QStringList>

class QLabel;

namespace brevant {

// Widens `label` evenly on both sides of its present centre until each of
// `texts` fits whole in its font, but never past its parent's edges. A label
// that is wide enough already is left as it is. The label was laid out for a
// font the platform may not have; its texts must still read whole.
void widenAboutCentre(QLabel& label, const QStringList& texts);

} // namespace brevant
