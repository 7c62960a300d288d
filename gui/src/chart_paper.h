#pragma once
// The white sheet a chart is drawn on, as the lowest thing the plot draws
// rather than a fill the widget makes before laying its drawing over it.
// With the sheet inside it, the plot's drawing is opaque, and the window can
// copy it in one pass instead of filling white and blending the drawing over
// that: two of the four passes over every pixel that each refresh cost.

#include <QColor>
#include <qcustomplot.h>

namespace brevant {

class ChartPaper : public QCPLayerable {
    Q_OBJECT
  public:
    // Puts the sheet on a layer of its own below every other layer of `plot`.
    ChartPaper(QCustomPlot& plot, const QColor& colour);

    const QColor& colour() const { return colour_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    QRect clipRect() const override;
    void draw(QCPPainter* painter) override;

  private:
    QColor colour_;
};

// The plot's first buffer, which the paper lies in. QCustomPlot clears every
// buffer to transparency before each replot, and that turns it into an image
// with an alpha channel that the window must convert pixel by pixel; cleared
// to the paper's colour it stays opaque, in the screen's own format, and the
// window copies it as it is.
class PaperBuffer : public QCPPaintBufferPixmap {
  public:
    PaperBuffer(const QSize& size, double devicePixelRatio, const QColor& paper);
    void clear(const QColor& colour) override;

  private:
    QColor paper_;
};

} // namespace brevant
