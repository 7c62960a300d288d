#pragma once
// A cell's trend under the Logbook window's table: its capacity (in mAh,
// and in percent of what the cell should take on the right) beside one
// other figure of the user's choice, a point per charge. Both charts go
// into a picture, and the trend's figures into a CSV file.

#include "gui/trend_points.h"
#include "logbook/charge_trend.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QCustomPlot;
class QLabel;
class QPushButton;

namespace brevant {

class TrendChart;

class TrendPanel : public QWidget {
    Q_OBJECT
  public:
    // Asks where to save; an empty name means the user cancelled. A file
    // dialog by default; tests answer instead.
    using FileChooser = std::function<QString(const QString& caption, const QString& filter)>;

    enum class Chart { Capacity, Figure };

    explicit TrendPanel(QWidget* parent = nullptr);

    // `cell` names the cell in the picture's title.
    void setTrend(const QString& cell, std::vector<TrendEntry> trend);
    const std::vector<TrendEntry>& trend() const { return trend_; }

    const TrendSeries& series(Chart chart) const;
    QCustomPlot& plot(Chart chart);
    // Where a point of the chart is drawn, as of its last replot.
    QPoint pixelOf(Chart chart, std::size_t point) const;

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void exportData();
    void savePicture();
    QString pictureTitle() const;

    QLabel* titleLabel;
    QComboBox* figureChoice; // the second chart's figure
    QPushButton* exportDataButton;
    QPushButton* savePictureButton;

  signals:
    // A point was clicked: open its charge.
    void chargeChosen(const QString& log);

  private:
    void showFigure();
    TrendChart& chart(Chart chart) const;

    QString cell_;
    std::vector<TrendEntry> trend_;
    TrendChart* capacityChart_;
    TrendChart* figureChart_;
    FileChooser chooseFile_;
};

} // namespace brevant
