/*
 * Checks the picture export through its results: the format chosen from a path, the wording of the
 * title line, and the PNG, SVG and PDF written from two chart views. The fixture saves into a
 * temporary folder of its own for each test, and the test then reads the file back as pixels, XML
 * or raw bytes. The failure tests rely on that folder starting empty, since they check that a
 * refused save leaves nothing in it.
 */
#include "chart_fixture.h"
#include "common/errors.h"
#include "gui/chart_picture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <optional>

namespace brevant {
namespace {

using testing_support::TwoCharts;

// Built during static initialisation, so pictureTitleLine() must not depend on globals that
// another source file initialises at run time. The image tests share it: they save with it and
// look for the same text in the file.
const QString kTitle = pictureTitleLine({.started = "2026-12-17 06:50:12",
                                         .port = "3",
                                         .capacityMah = {},
                                         .energyWh = {},
                                         .outcome = "running"});

class ChartPictureTest : public testing::Test {
  protected:
    // An exception from saveChartPicture() passes straight through, which the refusal tests at the
    // end depend on.
    QString save(const QString& name) {
        const QString path = dir.filePath(name);
        saveChartPicture(path, kTitle, *charts.currentView, *charts.voltageView);
        return path;
    }

    QTemporaryDir dir;
    TwoCharts charts;
};

TEST(ChartPictureFormat, TheExtensionChoosesTheFormat) {
    const struct {
        const char* path;
        std::optional<PictureFormat> format;
    } cases[] = {
        {"/tmp/a.png", PictureFormat::Png},
        {"/tmp/a.PNG", PictureFormat::Png},
        {"a.svg", PictureFormat::Svg},
        {"a.Pdf", PictureFormat::Pdf},
        {"a.bmp", std::nullopt},
        {"a.png.txt", std::nullopt},
        {"/tmp/png", std::nullopt},
        {"/tmp/x.pdf/a", std::nullopt},
    };
    // Only the last extension of the file name counts, in either case: "a.png.txt" is no picture,
    // "/tmp/png" has no dot, and in "/tmp/x.pdf/a" the dot belongs to a folder.
    for (const auto& c : cases) {
        EXPECT_EQ(pictureFormatFor(c.path), c.format) << c.path;
    }
}

TEST(ChartPictureTitle, SaysStartPortAndHowTheChargeStands) {
    EXPECT_EQ(pictureTitleLine({.started = "2026-12-17 06:50:12",
                                .port = "3",
                                .capacityMah = {},
                                .energyWh = {},
                                .outcome = "running"}),
              "Charge started 2026-12-17 06:50:12 \u2014 port 3 \u2014 running");
    // Capacity is rounded to whole mAh and energy to two decimals: 1234.56 gives 1235 and 4.567
    // gives 4.57. Without them, as above, the whole part goes, including its dash.
    EXPECT_EQ(pictureTitleLine({.started = "2026-12-17 06:50:12",
                                .port = "3",
                                .capacityMah = 1234.56,
                                .energyWh = 4.567,
                                .outcome = "error 3 Activation Timeout Error"}),
              "Charge started 2026-12-17 06:50:12 \u2014 port 3 \u2014 1235 mAh, 4.57 Wh \u2014 "
              "error 3 Activation Timeout Error");
    // An empty start replaces the opening words, and the outcome left at its default adds no
    // trailing dash.
    EXPECT_EQ(pictureTitleLine({.started = "", .port = "1", .capacityMah = {}, .energyWh = {}}),
              "No charge recorded \u2014 port 1");
}

// Pixels of exactly the measured series' colour (both charts draw it in
// blue) in a part of the picture. The chart title and the legend sample are
// blue too but small; a drawn line across the chart has hundreds of pixels.
int bluePixels(const QImage& image, const QRect& area) {
    int count = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= here.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.pixelColor(x, y) == QColor(0, 0, 255) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(ChartPictureTest, PngShowsTheTitleAndBothMeasuredLinesWithOnePixelPens) {
    QImage image(save("charge.png"));
    // Stops here on a file that did not load, because the pixel reads below need a valid image.
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), kPictureSize);
    const int top = kPictureTitleHeight;
    const int half = kPictureSize.width() / 2;
    const int height = kPictureSize.height() - top;
    EXPECT_GT(bluePixels(image, QRect(0, top, half, height)), 400);
    EXPECT_GT(bluePixels(image, QRect(half, top, half, height)), 400);

    // Counts dark pixels in the title band only. This shows that something is written there; the
    // wording is checked in the SVG and PDF tests.
    int dark = 0;
    for (int y = 0; y < top; ++y) {
        for (int x = 0; x < kPictureSize.width(); ++x) {
            dark += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 200) << "no title line";

    // One pixel wide: a column crossing the voltage line, which rises by
    // less than a pixel per pixel, meets it in one or two pixels.
    const int column = half + half / 2;
    int hits = 0;
    for (int y = top; y < kPictureSize.height() - 60; ++y) {
        hits += image.pixelColor(column, y) == QColor(0, 0, 255) ? 1 : 0;
    }
    EXPECT_GE(hits, 1);
    EXPECT_LE(hits, 2);
}

// The measured lines as the SVG draws them: polylines of many points in
// their colour, which QSvgGenerator sets on the enclosing group together with
// the translation to the chart's place in the picture.
struct SvgContent {
    std::vector<QString> texts;
    int leftMeasuredLines = 0;
    int rightMeasuredLines = 0;
    int hairlines = 0; // measured lines whose pen does not scale
};

SvgContent readSvg(const QString& path) {
    QFile file(path);
    // An ASSERT would not compile in a function that returns a value, so a failed open is recorded
    // and the parse goes on to report its own error.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    SvgContent content;
    struct Group {
        QString stroke;
        QString transform;
    };
    // The open groups, innermost last. Each g start pushes and each g end pops, so back() is the
    // pen and transformation set directly around the current element.
    std::vector<Group> groups;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"g") {
            groups.pop_back();
        }
        if (!xml.isStartElement()) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == u"g") {
            groups.push_back({attributes.value("stroke").toString().toLower(),
                              attributes.value("transform").toString()});
        } else if (xml.name() == u"text") {
            // Reads on past the closing text tag, so the loop resumes after the element.
            content.texts.push_back(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (xml.name() == u"polyline" && !groups.empty() &&
                   groups.back().stroke == "#0000ff" &&
                   attributes.value("points").split(u' ', Qt::SkipEmptyParts).size() >= 100) {
            // A pure shift by 800 units marks the right chart. Any other transformation counts as
            // left, so a right chart that was moved or scaled would show up as two left lines and
            // none right.
            const bool right = groups.back().transform.startsWith("matrix(1,0,0,1,800,");
            // The conditional yields the chosen counter itself, so the increment changes the field
            // and not a copy.
            ++(right ? content.rightMeasuredLines : content.leftMeasuredLines);
            if (attributes.value("vector-effect") == u"non-scaling-stroke") {
                ++content.hairlines;
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return content;
}

TEST_F(ChartPictureTest, SvgHoldsTheTitleTextAndBothMeasuredPathsWithScalablePens) {
    const SvgContent svg = readSvg(save("charge.svg"));
    EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), kTitle), svg.texts.end());
    EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), "Charge Current"), svg.texts.end());
    EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), "Battery Voltage"), svg.texts.end());
    EXPECT_EQ(svg.leftMeasuredLines, 1);
    EXPECT_EQ(svg.rightMeasuredLines, 1);
    EXPECT_EQ(svg.hairlines, 0);
    // The views keep their own one-pixel pens for the screen.
    EXPECT_TRUE(charts.currentView->graph(0)->pen().isCosmetic());
    EXPECT_TRUE(charts.voltageView->graph(0)->pen().isCosmetic());
}

// QPdfWriter compresses the page and draws text as embedded glyphs, so the
// title is looked for in the document's information, written as UTF-16.
TEST_F(ChartPictureTest, PdfIsOnePageDocumentTitledWithTheTitleLine) {
    QFile file(save("charge.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-1."));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_GT(bytes.size(), 10'000);
    QByteArray utf16;
    // High byte first: the dash U+2014 becomes 0x20 0x14, and the letter C becomes 0x00 0x43.
    for (QChar c : kTitle) {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xff));
    }
    EXPECT_TRUE(bytes.contains(utf16) || bytes.contains(kTitle.toUtf8()));
    // The character after the name matters: "/Type /Pages", the page tree's node, must not be
    // counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page "),
              1);
}

TEST_F(ChartPictureTest, AnUnknownExtensionIsRefusedAndWritesNothing) {
    try {
        save("charge.bmp");
        FAIL() << "no error";
    } catch (const EFileError& e) {
        // The message quotes the file name without its folder, although save() passes the full
        // path.
        EXPECT_EQ(e.message(), "Cannot save a picture as \"charge.bmp\": the file name must end "
                               "in .png, .svg or .pdf");
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ChartPictureTest, AFolderThatCannotBeWrittenIsReported) {
    // The folder "missing" is never created, and the check below also shows that saving does not
    // create it.
    EXPECT_THROW(save("missing/charge.png"), EFileError);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
} // namespace brevant
