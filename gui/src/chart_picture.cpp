/*
 * Draws two plots side by side under a title line and saves them as one PNG, SVG or PDF picture.
 * saveChartPicture picks the format from the file name, sets up a painter on the matching Qt
 * device and hands it to drawPicture, which uses the same layout for each format. The painter must
 * be finished before the file is committed, since the devices complete their output only then.
 * Failures reach the caller as EFileError.
 */
#include "gui/chart_picture.h"

#include "common/errors.h"

#include <QFileInfo>
#include <QImage>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <qcustomplot.h>
#include <vector>

namespace brevant {
namespace {

// The charts draw their series with cosmetic pens, one device pixel wide
// whatever the scale. In a PDF or SVG that is a hairline that stays thin
// however far the reader zooms in, so vector pictures draw them as pens one
// picture unit wide instead, and the plots get their own pens back afterwards.
class ScalablePens {
  public:
    // Pens are saved by graph index, so graphs must not be added, removed or reordered while this
    // object lives, and the plot must outlive it.
    explicit ScalablePens(QCustomPlot& plot) : plot_(plot) {
        for (int i = 0; i < plot_.graphCount(); ++i) {
            QCPGraph* graph = plot_.graph(i);
            saved_.push_back(graph->pen());
            QPen pen = graph->pen();
            pen.setCosmetic(false);
            // Qt treats a pen of width 0 as cosmetic whatever its flag says, so clearing the flag
            // alone would leave a hairline.
            if (pen.widthF() == 0.0) {
                pen.setWidth(1);
            }
            graph->setPen(pen);
        }
    }
    // Running in the destructor, this gives the pens back even if drawing throws.
    ~ScalablePens() {
        for (int i = 0; i < plot_.graphCount() && i < static_cast<int>(saved_.size()); ++i) {
            plot_.graph(i)->setPen(saved_[static_cast<size_t>(i)]);
        }
    }
    // A copy would restore the pens a second time, perhaps over newer ones.
    ScalablePens(const ScalablePens&) = delete;
    ScalablePens& operator=(const ScalablePens&) = delete;

  private:
    QCustomPlot& plot_;
    std::vector<QPen> saved_;
};

// The title takes a band across the top and the plots share the rest. With an odd width the right
// plot gets the spare unit: 1001 would split into 500 and 501.
void drawPicture(QCPPainter& painter, bool vector, const QString& titleLine, QCustomPlot& left,
                 QCustomPlot& right) {
    const int width = kPictureSize.width();
    const int height = kPictureSize.height();
    // The modes are set before the plots draw because QCustomPlot reads them from the painter.
    // Without caching, tick labels are drawn as text and not as stored pixmaps.
    painter.setMode(QCPPainter::pmVectorized, vector);
    painter.setMode(QCPPainter::pmNoCaching, vector);
    // Axis and grid pens of width 0 become one unit wide too.
    painter.setMode(QCPPainter::pmNonCosmetic, vector);

    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    QFont font = left.font();
    // A size in pixels keeps the title in picture units, independent of the device's resolution.
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(12, 0, width - 24, kPictureTitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleLine);

    const int plotHeight = height - kPictureTitleHeight;
    const int leftWidth = width / 2;
    const struct {
        QCustomPlot& plot;
        int x;
        int w;
    } plots[] = {{left, 0, leftWidth}, {right, leftWidth, width - leftWidth}};
    for (const auto& part : plots) {
        // Lives for one pass of the loop, so a plot has its own pens back before the next is
        // drawn. For a PNG it stays empty and the cosmetic pens are used as they are.
        std::optional<ScalablePens> pens;
        if (vector) {
            pens.emplace(part.plot);
        }
        // Each plot draws from its own origin. Without the matching restore the right plot would
        // be moved down by the title's height twice.
        painter.save();
        painter.translate(part.x, kPictureTitleHeight);
        painter.setClipRect(QRect(0, 0, part.w, plotHeight));
        // Lays the plot out for the given size while it draws, then returns it to its size on
        // screen.
        part.plot.toPainter(&painter, part.w, plotHeight);
        painter.restore();
    }
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
    throw EFileError(QString("Cannot save the picture %1: %2").arg(path, reason).toStdString());
}

} // namespace

// Only the last suffix counts and case is ignored: "run.2.PNG" is a PNG, while "run" gives
// nullopt.
std::optional<PictureFormat> pictureFormatFor(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "png") {
        return PictureFormat::Png;
    }
    if (suffix == "svg") {
        return PictureFormat::Svg;
    }
    if (suffix == "pdf") {
        return PictureFormat::Pdf;
    }
    return std::nullopt;
}

// An empty start text means that no charge was recorded, and then only the port is named. The
// figures appear only when both are known: 1234.6 and 4.567 read "1235 mAh, 4.57 Wh".
QString pictureTitleLine(const PictureTitle& title) {
    if (title.started.isEmpty()) {
        return QString("No charge recorded \u2014 port %1").arg(title.port);
    }
    QString figures;
    if (title.capacityMah && title.energyWh) {
        figures = QString(" \u2014 %1 mAh, %2 Wh")
                      .arg(*title.capacityMah, 0, 'f', 0)
                      .arg(*title.energyWh, 0, 'f', 2);
    }
    // All four texts go into one arg call, so a "%1" inside one of them is not taken for a
    // placeholder.
    return QString("Charge started %1 \u2014 port %2%3 \u2014 %4")
        .arg(title.started, title.port, figures, title.outcome);
}

// The suffix is checked before the file is opened, so an unsupported name creates nothing on disk.
void saveChartPicture(const QString& path, const QString& titleLine, QCustomPlot& left,
                      QCustomPlot& right) {
    const std::optional<PictureFormat> format = pictureFormatFor(path);
    if (!format) {
        throw EFileError(QString("Cannot save a picture as \"%1\": the file name must end in "
                                 ".png, .svg or .pdf")
                             .arg(QFileInfo(path).fileName())
                             .toStdString());
    }
    // Written beside the target and renamed over it, so a failed save leaves
    // an older picture of the same name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        cannotWrite(path, file.errorString());
    }
    switch (*format) {
    case PictureFormat::Png: {
        QImage image(kPictureSize, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded.
            QCPPainter painter(&image);
            drawPicture(painter, false, titleLine, left, right);
        }
        if (!image.save(&file, "PNG")) {
            cannotWrite(path, "the PNG encoder failed");
        }
        break;
    }
    case PictureFormat::Svg: {
        QSvgGenerator svg;
        // Size, view box and title have to be set before the painter starts. The document reaches
        // the file when the painter ends, at the close of this case.
        svg.setOutputDevice(&file);
        svg.setSize(kPictureSize);
        svg.setViewBox(QRect(QPoint(0, 0), kPictureSize));
        svg.setResolution(96);
        svg.setTitle(titleLine);
        svg.setDescription("Brevant charts");
        QCPPainter painter(&svg);
        drawPicture(painter, true, titleLine, left, right);
        break;
    }
    case PictureFormat::Pdf: {
        // The painter is declared after the writer and so is destroyed first, which completes the
        // PDF. At 96 units an inch, a width of 960 units would make a page of 720 points.
        QPdfWriter pdf(&file);
        pdf.setResolution(96);
        // One page of exactly the picture's size: 96 units an inch.
        pdf.setPageSize(QPageSize(
            QSizeF(kPictureSize.width() * 72.0 / 96.0, kPictureSize.height() * 72.0 / 96.0),
            QPageSize::Point, QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(titleLine);
        pdf.setCreator("Brevant");
        QCPPainter painter(&pdf);
        drawPicture(painter, true, titleLine, left, right);
        break;
    }
    }
    // The SVG and PDF devices return no result from drawing, so a failed write shows up only here,
    // in the file's error state or at commit.
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        cannotWrite(path, file.errorString());
    }
}

} // namespace brevant
