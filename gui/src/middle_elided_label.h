#pragma once
// A one-line label whose text gives way in the middle ("2026-12-…_COM3.csv")
// when it is wider than the label, the whole text then in its tool tip. The
// text may sit in markup (a colour, a link): the plain text is cut and the
// markup laid around the cut text again, so the colour and the link stay.

#include <QLabel>
#include <QString>

namespace brevant {

class MiddleElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);

    // Shows `plain`, escaped, between the markup `before` and `after`. The
    // tool tip is `tip` while the text is whole; cut, it is the whole text,
    // followed by `tip` on a line of its own unless that is the text again.
    void setContent(const QString& plain, const QString& before = {}, const QString& after = {},
                    const QString& tip = {});
    QString wholePlainText() const { return plain_; }
    // The markup of the whole text, however much of it is shown.
    QString wholeMarkup() const;

    // As wide as the whole text wants; the layout may give it less, down to
    // nothing, and the text then gives way.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void fit();

    QString plain_;
    QString before_;
    QString after_;
    QString tip_;
};

} // namespace brevant
