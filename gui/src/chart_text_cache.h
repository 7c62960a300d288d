#pragma once
// A chart's title and legend items, which measure and draw text that changes
// only when a series or the font does. QCustomPlot lays out and shapes every
// such text again at each replot, and with a replot every refresh while a
// charge runs that was more of the chart's cost than its lines. These keep
// the measured size and a picture of what was drawn, and use them while
// nothing they depend on has changed.

#include <QImage>
#include <QRect>
#include <optional>
#include <qcustomplot.h>

namespace brevant {

// What an element drew into `area` over a plain `ground`, kept while the
// element's key stays the same.
template <typename Key> class ElementPicture {
  public:
    template <typename DrawDirectly>
    void draw(QCPPainter* painter, const QRect& area, const QColor& ground, const Key& key,
              DrawDirectly drawDirectly) {
        // An export to SVG or PDF keeps its text as text, and a ground that
        // shows through cannot be copied.
        const bool cacheable = !painter->modes().testFlag(QCPPainter::pmNoCaching) &&
                               !painter->modes().testFlag(QCPPainter::pmVectorized) &&
                               ground.alpha() == 255 && !area.isEmpty();
        if (!cacheable) {
            drawDirectly(painter);
            return;
        }
        const double ratio = painter->device()->devicePixelRatioF();
        if (!key_ || !(*key_ == key) || area_ != area || ratio_ != ratio) {
            picture_ = QImage(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(ratio);
            picture_.fill(ground);
            QCPPainter pictured(&picture_);
            pictured.setModes(painter->modes());
            pictured.setRenderHints(painter->renderHints());
            pictured.translate(-area.topLeft());
            pictured.setClipRect(area);
            drawDirectly(&pictured);
            key_ = key;
            area_ = area;
            ratio_ = ratio;
        }
        painter->drawImage(area.topLeft(), picture_);
    }

  private:
    std::optional<Key> key_;
    QRect area_;
    double ratio_ = 0;
    QImage picture_;
};

class CachedTitle : public QCPTextElement {
    Q_OBJECT
  public:
    // `ground` is what lies under the title: the chart's paper.
    CachedTitle(QCustomPlot* plot, const QString& text, const QColor& ground);

  protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;
    QSize maximumOuterSizeHint() const override;

  private:
    struct Key {
        QString text;
        QFont font;
        QColor colour;
        int flags;
        bool operator==(const Key&) const = default;
    };
    QSize textSize() const;

    QColor ground_;
    mutable std::optional<std::pair<Key, QSize>> measured_;
    ElementPicture<Key> picture_;
};

class CachedLegendItem : public QCPPlottableLegendItem {
    Q_OBJECT
  public:
    CachedLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable);

  protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

  private:
    struct Key {
        QString name;
        QFont font;
        QColor colour;
        QPen pen;
        QBrush brush;
        QSize iconSize;
        int iconTextPadding;
        QMargins margins;
        bool operator==(const Key&) const = default;
    };
    Key key() const;

    mutable std::optional<std::pair<Key, QSize>> measured_;
    ElementPicture<Key> picture_;
};

} // namespace brevant
