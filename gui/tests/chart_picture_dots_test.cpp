// The reference lines stay dotted in every picture format: one pixel on, one
// off, so that a measured line that runs along a threshold shows through the
// threshold's line instead of being hidden under it.

#include "chart_fixture.h"
#include "gui/chart_picture.h"
#include "gui/chart_style.h"
#include "gui/chart_view.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace brevant {
namespace {

using testing_support::makeChart;
using testing_support::rampChart;

constexpr double kVact = 3.0;
constexpr double kVrs = 3.6;
constexpr double kVrech = 4.0;
constexpr double kVfull = 4.2;
constexpr double kVmax = 4.5;

// A charge that reaches Vfull in its first part and holds there: from then on
// Vb lies exactly under the Vfull line, while Vbmax stays well above it.
RecordedChart holdingAtVfull() {
    RecordedChart chart = makeChart(voltageChartStyle());
    chart.visible = true;
    const int points = 300;
    const int rising = 120;
    for (int i = 0; i < points; ++i) {
        const double t = i * 1.5;
        const double vb = i < rising ? 2.8 + (kVfull - 2.8) * i / rising : kVfull;
        const double values[] = {vb, kVact, kVrs, kVfull, kVmax, kVrech};
        for (size_t s = 0; s < chart.series.size(); ++s) {
            chart.series[s].append(t, values[s]);
        }
    }
    return chart;
}

class ChartPictureDotsTest : public testing::Test {
  protected:
    ChartPictureDotsTest() {
        currentView.resize(449, 576);
        voltageView.resize(450, 576);
        currentView.setSource(&current);
        voltageView.setSource(&voltage);
    }
    ~ChartPictureDotsTest() override {
        currentView.setSource(nullptr);
        voltageView.setSource(nullptr);
    }

    QString save(const QString& name) {
        const QString path = dir.filePath(name);
        saveChartPicture(path, "Charge started 2026-12-17 06:50:12", currentView, voltageView);
        return path;
    }

    QTemporaryDir dir;
    RecordedChart current = rampChart(currentChartStyle(), 0.1, 1.9, 300);
    RecordedChart voltage = holdingAtVfull();
    ChartView currentView{currentChartStyle()};
    ChartView voltageView{voltageChartStyle()};
};

std::vector<double> numbersIn(QStringView text) {
    std::vector<double> numbers;
    for (const auto& part : text.split(u',', Qt::SkipEmptyParts)) {
        numbers.push_back(part.trimmed().toDouble());
    }
    return numbers;
}

bool isReferenceColour(const QString& stroke) {
    for (const ChartStyle& chart : {currentChartStyle(), voltageChartStyle()}) {
        for (const SeriesStyle& series : chart.series) {
            if (series.dotted && stroke == series.colour.name()) {
                return true;
            }
        }
    }
    return false;
}

// QSvgGenerator writes each pen on the group around what it draws, with the
// painter's transformation; the lines themselves are polylines.
TEST_F(ChartPictureDotsTest, SvgDrawsEveryReferenceLineWithOnePixelDashesAndFlatEnds) {
    QFile file(save("charge.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<QXmlStreamAttributes> groups;
    int checked = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"g") {
            groups.pop_back();
        }
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == u"svg") {
            // Picture units are the PNG's pixels.
            EXPECT_EQ(xml.attributes().value("viewBox").toString().toStdString(),
                      QString("0 0 %1 %2")
                          .arg(kPictureSize.width())
                          .arg(kPictureSize.height())
                          .toStdString());
        } else if (xml.name() == u"g") {
            groups.push_back(xml.attributes());
        } else if (xml.name() == u"polyline" && !groups.empty() &&
                   isReferenceColour(groups.back().value("stroke").toString().toLower())) {
            const QXmlStreamAttributes& pen = groups.back();
            const QString where =
                QString("%1 line %2").arg(pen.value("stroke").toString()).arg(xml.lineNumber());
            SCOPED_TRACE(where.toStdString());
            EXPECT_EQ(numbersIn(pen.value("stroke-dasharray")), (std::vector<double>{1, 1}));
            EXPECT_EQ(pen.value("stroke-width").toDouble(), 1.0);
            // Butt is also what SVG takes when no cap is given.
            const QStringView cap = pen.value("stroke-linecap");
            EXPECT_TRUE(cap == u"butt" || cap.isEmpty())
                << "stroke-linecap=" << cap.toString().toStdString();
            EXPECT_FALSE(xml.attributes().value("vector-effect") == u"non-scaling-stroke");
            // Moved into place, never scaled.
            const QStringView transform = pen.value("transform");
            EXPECT_TRUE(transform.isEmpty() || transform.startsWith(u"matrix(1,0,0,1,"))
                << transform.toString().toStdString();
            ++checked;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Nine reference lines, each with its legend sample.
    EXPECT_GE(checked, 18);
}

// The voltage chart: the right half of the picture, in picture pixels. Each
// format below draws it at `scale` pixels per picture pixel.
const QRect kVoltagePart(kPictureSize.width() / 2, 0, kPictureSize.width() / 2,
                         kPictureSize.height());

QImage pngPart(const QString& path, const QString&, int) {
    return QImage(path).copy(kVoltagePart).convertToFormat(QImage::Format_RGB32);
}

QImage svgPart(const QString& path, const QString&, int scale) {
    QSvgRenderer renderer(path);
    EXPECT_TRUE(renderer.isValid());
    renderer.setViewBox(QRectF(kVoltagePart));
    QImage image(kVoltagePart.size() * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Poppler draws the page as a reader would see it; without antialiasing every
// pixel is either a line's colour or what lies under it.
QImage pdfPart(const QString& path, const QString& folder, int scale) {
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) {
        ADD_FAILURE() << "pdftoppm is not on PATH: install poppler-utils (scripts/install-deps)";
        return {};
    }
    const QRect area(kVoltagePart.topLeft() * scale, kVoltagePart.size() * scale);
    const QString root = folder + "/page";
    QProcess process;
    process.start(pdftoppm, {"-r", QString::number(96 * scale), "-aa", "no", "-aaVector", "no",
                             "-x", QString::number(area.x()), "-y", QString::number(area.y()), "-W",
                             QString::number(area.width()), "-H", QString::number(area.height()),
                             "-png", "-singlefile", path, root});
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QImage(root + ".png").convertToFormat(QImage::Format_RGB32);
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The row along which a horizontal line of `ink` runs between x0 and x1: the
// one with most pixels of its colour.
int rowOf(const QImage& image, const QColor& ink, int x0, int x1) {
    int best = -1;
    int bestCount = 0;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = x0; x < x1; ++x) {
            count += distance(image.pixelColor(x, y), ink) < 60 ? 1 : 0;
        }
        if (count > bestCount) {
            best = y;
            bestCount = count;
        }
    }
    return best;
}

// Along a row: pixels nearer the line's colour than the colour under it are
// ink; runs of each, and the longest stretches with and without ink.
struct Dots {
    int inkRuns = 0;
    int underRuns = 0;
    int longestInk = 0;
    int longestGap = 0;
};

Dots dotsAlong(const QImage& image, int y, int x0, int x1, const QColor& ink, const QColor& under) {
    Dots dots;
    int inkRun = 0;
    int gapRun = 0;
    bool wasUnder = false;
    for (int x = x0; x < x1; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const bool isInk = distance(pixel, ink) < distance(pixel, under);
        const bool isUnder = distance(pixel, under) < 60;
        inkRun = isInk ? inkRun + 1 : 0;
        gapRun = isInk ? 0 : gapRun + 1;
        dots.inkRuns += isInk && inkRun == 1 ? 1 : 0;
        dots.underRuns += isUnder && !wasUnder ? 1 : 0;
        wasUnder = isUnder;
        dots.longestInk = std::max(dots.longestInk, inkRun);
        dots.longestGap = std::max(dots.longestGap, gapRun);
    }
    return dots;
}

TEST_F(ChartPictureDotsTest, ReferenceLinesAlternateWithWhatLiesUnderThem) {
    const struct {
        const char* file;
        QImage (*draw)(const QString& path, const QString& folder, int scale);
        int scale;
        int slack; // pixels a dash or gap may grow by where its ends fall between pixels
    } formats[] = {
        // The PNG as the screen draws it: exactly every other pixel.
        {"charge.png", pngPart, 1, 0},
        {"charge.svg", svgPart, 3, 1},
        {"charge.pdf", pdfPart, 3, 1},
    };
    const struct {
        const char* name;
        QColor ink;
        QColor under;
    } lines[] = {
        {"Vbmax, above the measured line", QColor(255, 0, 0), Qt::white},
        {"Vfull, over the measured line", QColor(0, 255, 0), QColor(0, 0, 255)},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.file);
        const QImage image = format.draw(save(format.file), dir.path(), format.scale);
        ASSERT_FALSE(image.isNull());
        // Well inside the plot, where the measured line already holds at Vfull.
        const int x0 = kVoltagePart.width() * 55 / 100 * format.scale;
        const int x1 = kVoltagePart.width() * 90 / 100 * format.scale;
        const int dotsExpected = (x1 - x0) / format.scale / 2;
        for (const auto& line : lines) {
            SCOPED_TRACE(line.name);
            const int y = rowOf(image, line.ink, x0, x1);
            ASSERT_GE(y, 0) << "line not drawn";
            const Dots dots = dotsAlong(image, y, x0, x1, line.ink, line.under);
            EXPECT_GE(dots.inkRuns, dotsExpected * 8 / 10) << "row " << y;
            EXPECT_GE(dots.underRuns, dotsExpected * 8 / 10) << "row " << y;
            EXPECT_LE(dots.longestInk, format.scale + format.slack) << "row " << y;
            EXPECT_LE(dots.longestGap, format.scale + format.slack) << "row " << y;
        }
    }
}

} // namespace
} // namespace brevant
