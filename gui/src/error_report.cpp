/*
 * Turns an error message into text fit for display and shows it in a modal box, or hands it to a
 * presenter if one is set. While either runs, a count of open boxes is held up, and actions that
 * must not run beside a box wait in a list. When the count returns to zero, the list is emptied
 * and each action is queued to its context's event loop. The count and list are plain shared state
 * without a lock, so calls belong on the GUI thread.
 */
#include "gui/error_report.h"

#include "common/error_report_text.h"
#include "common/errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace brevant {
namespace {

DefaultErrorReport::Presenter& presenter() {
    static DefaultErrorReport::Presenter instance;
    return instance;
}

// Boxes open now, and what waits for the last of them to close. Only the
// GUI thread shows boxes.
int openBoxes = 0;

// The context is held weakly: if it is destroyed while a box is open, the pointer turns null and
// the action is dropped.
struct Waiting {
    QPointer<QObject> context;
    std::function<void()> action;
};

std::vector<Waiting>& waitingForNoBox() {
    static std::vector<Waiting> waiting;
    return waiting;
}

void runWhenIdle(const Waiting& waiting) {
    if (waiting.context.isNull()) {
        return;
    }
    QMetaObject::invokeMethod(waiting.context.data(), waiting.action, Qt::QueuedConnection);
}

void showBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // A quoted frame field such as '$<b>1' is shown as it came, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (no
// overlong form, no surrogate, nothing past U+10FFFF), or 0 when none starts
// there.
size_t utf8SequenceLength(std::string_view bytes) {
    // The first byte is read unchecked, so `bytes` must not be empty.
    const auto byteAt = [bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range is what excludes the bad forms: ED A0 80 would encode the
        // surrogate U+D800, but A0 is above 9F, so the result is 0.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || byteAt(1) < secondLow || byteAt(1) > secondHigh) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byteAt(i) < 0x80 || byteAt(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

// Control bytes, line feeds included, and bytes that start no valid sequence become visible
// escapes. Only one byte is skipped after a bad one, so the next is judged afresh: C3 41 gives
// "\xC3" followed by "A".
QString DefaultErrorReport::boxText(const std::string& message) {
    const std::string text = errorReportText(message);
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool control = byte < 0x20 || byte == 0x7F;
        const size_t length = control ? 0 : utf8SequenceLength(std::string_view(text).substr(i));
        if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
            ++i;
        } else {
            shown.append(text, i, length);
            i += length;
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
    // A destructor does the release, so the count also drops if the presenter throws. With nested
    // boxes, going from 2 to 1 releases nothing.
    struct Open {
        Open() { ++openBoxes; }
        ~Open() {
            if (--openBoxes == 0) {
                for (const Waiting& waiting : std::exchange(waitingForNoBox(), {})) {
                    runWhenIdle(waiting);
                }
            }
        }
    } open;
    if (presenter()) {
        presenter()(caption(), text);
    } else {
        showBox(caption(), text);
    }
}

bool DefaultErrorReport::boxOpen() {
    return openBoxes > 0;
}

// Even with no box open the action is queued, not run inside this call.
void DefaultErrorReport::whenNoBoxIsOpen(QObject* context, std::function<void()> action) {
    Waiting waiting{context, std::move(action)};
    if (openBoxes == 0) {
        runWhenIdle(waiting);
    } else {
        waitingForNoBox().push_back(std::move(waiting));
    }
}

// False comes back only after the report has been shown; exceptions of other types pass through to
// the caller.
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

// An empty function brings the message box back.
void DefaultErrorReport::setPresenter(Presenter p) {
    presenter() = std::move(p);
}

} // namespace brevant
