#include "gui/error_report.h"

#include "common/error_report_text.h"
#include "common/errors.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace brevant {
namespace {

DefaultErrorReport::Presenter& presenter() {
    static DefaultErrorReport::Presenter instance;
    return instance;
}

void showBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace

QString DefaultErrorReport::boxText(const std::string& message) {
    std::string text = errorReportText(message);
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString DefaultErrorReport::caption() {
    return QString::fromStdString(
        applicationTitle(QCoreApplication::applicationFilePath().toStdString()));
}

void DefaultErrorReport::show(const std::string& message) {
    const QString text = boxText(message);
    if (presenter()) {
        presenter()(caption(), text);
    } else {
        showBox(caption(), text);
    }
}

bool DefaultErrorReport::guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const BrevantError& e) {
        show(e.message());
    } catch (const std::exception& e) {
        show(e.what());
    }
    return false;
}

void DefaultErrorReport::setPresenter(Presenter p) {
    presenter() = std::move(p);
}

} // namespace brevant
