#pragma once
// One picture of both charts under a title line, drawn from the plots as they
// are (ranges, zoom and points), not grabbed from the screen: PNG, SVG or PDF
// by the file's extension.

#include <QSize>
#include <QString>
#include <optional>

class QCustomPlot;

namespace brevant {

enum class PictureFormat { Png, Svg, Pdf };

// The format a file name asks for (case-insensitive extension), or none.
std::optional<PictureFormat> pictureFormatFor(const QString& path);

// What the title line says of the charge.
struct PictureTitle {
    QString started; // the charge's local start time; empty before any charge
    QString port;
    // The charged capacity and energy, when the charge's totals are known.
    std::optional<double> capacityMah;
    std::optional<double> energyWh;
    // How the charge ended, or "running".
    QString outcome = "running";
};

QString pictureTitleLine(const PictureTitle& title);

// PNG is drawn at this size in pixels; SVG and PDF have the same proportions
// and layout, with pens that scale with the page.
inline constexpr QSize kPictureSize{1600, 1000};
inline constexpr int kPictureTitleHeight = 40;

// Draws `left` and `right` side by side below the title line into `path`.
// Raises EFileError for an extension other than .png, .svg or .pdf and for a
// file that cannot be written; nothing is left behind then.
void saveChartPicture(const QString& path, const QString& titleLine, QCustomPlot& left,
                      QCustomPlot& right);

} // namespace brevant
