/*
 * Shows a cell's trend in two charts side by side, capacity on the left and a figure of the user's
 * choice on the right. setTrend brings in the data and fills both charts; a new choice in the box
 * refills the right one from the stored trend. The export writes that stored trend, while the
 * picture is made from the charts as they stand. Both ask chooseFile_ for a path first and run
 * under DefaultErrorReport::guarded.
 */
#include "gui/trend_panel.h"

#include "common/user_locale.h"
#include "gui/chart_picture.h"
#include "gui/error_report.h"
#include "gui/trend_export.h"
#include "trend_chart.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace brevant {
namespace {

// The order here is the order in the box, and the first entry is the one chosen at the start.
// Capacity is left out because the left chart has it.
constexpr TrendFigure kSecondFigures[] = {TrendFigure::InternalResistance, TrendFigure::Energy,
                                          TrendFigure::TimeInRapid, TrendFigure::Duration};

} // namespace

TrendPanel::TrendPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("trendPanel");
    titleLabel = new QLabel(this);
    titleLabel->setObjectName("trendTitle");
    figureChoice = new QComboBox(this);
    figureChoice->setObjectName("trendFigureChoice");
    // Each item carries its enum value as data, which showFigure casts back, so order and wording
    // can change without touching that method.
    for (const TrendFigure figure : kSecondFigures) {
        figureChoice->addItem(QString::fromStdString(trendFigureName(figure)),
                              static_cast<int>(figure));
    }
    exportDataButton = new QPushButton("Export trend data\u2026", this);
    exportDataButton->setObjectName("exportTrendDataButton");
    savePictureButton = new QPushButton("Save trend picture\u2026", this);
    savePictureButton->setObjectName("saveTrendPictureButton");

    capacityChart_ = new TrendChart(this);
    capacityChart_->setObjectName("trendChart");
    figureChart_ = new TrendChart(this);
    figureChart_->setObjectName("trendFigureChart");

    auto* controls = new QHBoxLayout;
    controls->addWidget(titleLabel, 1);
    controls->addWidget(figureChoice);
    controls->addWidget(exportDataButton);
    controls->addWidget(savePictureButton);
    auto* charts = new QHBoxLayout;
    charts->addWidget(capacityChart_);
    charts->addWidget(figureChart_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addLayout(charts, 1);

    // Connected after the box is filled and the charts exist: the first item added becomes current
    // and emits this signal, and showFigure would then use a chart not yet made.
    connect(figureChoice, &QComboBox::currentIndexChanged, this, [this] { showFigure(); });
    for (TrendChart* shown : {capacityChart_, figureChart_}) {
        connect(shown, &TrendChart::pointClicked, this, &TrendPanel::chargeChosen);
    }
    // A failed write throws EFileError, and an exception must not leave a slot into Qt's event
    // loop.
    connect(exportDataButton, &QPushButton::clicked, this,
            [this] { DefaultErrorReport::guarded([this] { exportData(); }); });
    connect(savePictureButton, &QPushButton::clicked, this,
            [this] { DefaultErrorReport::guarded([this] { savePicture(); }); });
    // Both saving methods get their path from this one callable. The dialog returns an empty
    // string when cancelled, which they take as nothing to do.
    chooseFile_ = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };
}

void TrendPanel::setTrend(const QString& cell, std::vector<TrendEntry> trend) {
    cell_ = cell;
    trend_ = std::move(trend);
    // pictureTitle reads cell_ and trend_, so both are set before it is called.
    titleLabel->setText(pictureTitle());
    capacityChart_->setSeries(trendSeries(trend_, TrendFigure::Capacity, userDecimalSeparator()));
    showFigure();
}

void TrendPanel::showFigure() {
    const auto figure = static_cast<TrendFigure>(figureChoice->currentData().toInt());
    figureChart_->setSeries(trendSeries(trend_, figure, userDecimalSeparator()));
}

// The charts are held by pointer, so this const method can still hand out a chart that may be
// changed, which plot relies on.
TrendChart& TrendPanel::chart(Chart which) const {
    return which == Chart::Capacity ? *capacityChart_ : *figureChart_;
}

const TrendSeries& TrendPanel::series(Chart which) const {
    return chart(which).series();
}

QCustomPlot& TrendPanel::plot(Chart which) {
    return chart(which);
}

QPoint TrendPanel::pixelOf(Chart which, std::size_t point) const {
    return chart(which).pixelOf(point);
}

// Serves both the label above the charts and the saved picture. Twelve entries of which ten
// completed read "12 charges, 10 completed".
QString TrendPanel::pictureTitle() const {
    const std::size_t completed = static_cast<std::size_t>(std::count_if(
        trend_.begin(), trend_.end(), [](const TrendEntry& e) { return e.charge.completed; }));
    return QString("Cell %1 \u2014 %2 charges, %3 completed")
        .arg(cell_)
        .arg(trend_.size())
        .arg(completed);
}

void TrendPanel::exportData() {
    const QString path = chooseFile_("Export trend data", "CSV (*.csv)");
    if (!path.isEmpty()) {
        exportTrendData(path, trend_);
    }
}

void TrendPanel::savePicture() {
    const QString path =
        chooseFile_("Save trend picture",
                    "Pictures (*.png *.svg *.pdf);;PNG (*.png);;SVG (*.svg);;PDF (*.pdf)");
    if (!path.isEmpty()) {
        saveChartPicture(path, pictureTitle(), *capacityChart_, *figureChart_);
    }
}

} // namespace brevant
