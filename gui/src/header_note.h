#pragma once
// The right half of the header's second row, beside the readouts: the cell
// on the charger, or, while a past charge is in the charts, which charge it
// is with a way back to the live one. It fills space the header left free,
// so nothing of the header's layout moves.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace brevant {

class HeaderNote : public QWidget {
    Q_OBJECT
  public:
    // The area it takes in the header panel.
    static constexpr int kLeft = 456;
    static constexpr int kTop = 44;
    static constexpr int kWidth = 434;
    static constexpr int kHeight = 24;

    explicit HeaderNote(QWidget* headerPanel);

    // "Cell A17 (spare pack)"; empty: no cell named.
    void showCell(const QString& text);
    // "Past charge 2026-12-17 09:30, COM1"; empty: the live charge again.
    void showPastCharge(const QString& text);

    QLabel* cellLabel;
    QLabel* pastChargeLabel;
    QPushButton* backToLiveButton;

  signals:
    void backToLiveClicked();

  private:
    void update();

    QString cell_;
    QString pastCharge_;
};

} // namespace brevant
