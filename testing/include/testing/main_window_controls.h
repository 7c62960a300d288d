/*
 * Gathers typed pointers to a window's named child objects into one struct, so that a test looks
 * them up once and then works on plain members. controlsOf() fills the struct through
 * namedChild(), one lookup for each member. The first lookup that fails throws, so a caller never
 * gets a partly filled struct.
 */
#pragma once
// The main window's controls as a test finds them: by the names they are
// given, as a user's script or an accessibility tool would. The window keeps
// its widgets to itself.

#include "gui/chart_view.h"
#include "gui/main_window.h"
#include "gui/status_line.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <stdexcept>
#include <string>

namespace brevant::testing {

// findChild() searches the whole tree below `parent`, not just its direct children, and matches on
// class as well as name: a control that kept its name but is no longer a T is reported as missing
// too.
template <typename T> T* namedChild(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::logic_error(std::string("the window has no control named ") + name);
    }
    return found;
}

// The pointers are borrowed: they dangle once the window's objects are destroyed.
struct MainWindowControls {
    ChartView* currentChart;
    QFrame* headerPanel;
    QPushButton* startButton;
    QLabel* portLabel;
    QPushButton* settingsButton;
    QLabel* statusLabel;
    QLabel* voltageLabel;
    QLabel* currentLabel;
    QLabel* thermistorLabel;
    QComboBox* portList;
    ChartView* voltageChart;
    QLabel* warningLabel;
    StatusLine* statusLine;
    QToolButton* menuButton;
    QMenu* windowMenu;
    // Actions are no widgets, but as QObjects in the window's tree they are found the same way.
    QAction* savePictureAction;
    QAction* exportDataAction;
    // The header's free area: the cell, or the past charge shown.
    QWidget* headerNote;
    QLabel* cellLabel;
    QLabel* pastChargeLabel;
    QPushButton* backToLiveButton;
};

inline MainWindowControls controlsOf(const MainWindow& window) {
    // Filled by position, so this order must match the struct's. Swapping neighbours of one type,
    // such as textVb and textI, would still compile.
    return {namedChild<ChartView>(window, "Chart_I"),
            namedChild<QFrame>(window, "Panel1"),
            namedChild<QPushButton>(window, "SpeedButton1"),
            namedChild<QLabel>(window, "Label1"),
            namedChild<QPushButton>(window, "SpeedButton2"),
            namedChild<QLabel>(window, "StaticText1"),
            namedChild<QLabel>(window, "textVb"),
            namedChild<QLabel>(window, "textI"),
            namedChild<QLabel>(window, "textT"),
            namedChild<QComboBox>(window, "ComboBox1"),
            namedChild<ChartView>(window, "Chart_V"),
            namedChild<QLabel>(window, "txt_Warning"),
            namedChild<StatusLine>(window, "statusLine"),
            namedChild<QToolButton>(window, "menuButton"),
            namedChild<QMenu>(window, "windowMenu"),
            namedChild<QAction>(window, "savePictureAction"),
            namedChild<QAction>(window, "exportDataAction"),
            namedChild<QWidget>(window, "headerNote"),
            namedChild<QLabel>(window, "cellLabel"),
            namedChild<QLabel>(window, "pastChargeLabel"),
            namedChild<QPushButton>(window, "backToLiveButton")};
}

} // namespace brevant::testing
