#pragma once
// The one boundary through which every user-interface event and every frame
// enters Brevant's code. An exception that leaves a handler is shown
// in a modal error box and the program goes on with the next event: nothing
// ever crosses Qt's event loop.

#include <QString>
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace brevant {

class DefaultErrorReport {
  public:
    // Shows `message` in the default error report: a modal box with an error
    // icon and one OK button, the full-stop rule applied, the application's
    // title as caption.
    using Presenter = std::function<void(const QString& caption, const QString& text)>;

    static void show(const std::string& message);

    // Runs `handler`; an exception leaving it is shown and swallowed. Returns
    // false when the handler failed.
    static bool guarded(const std::function<void()>& handler);

    // Tests replace the modal box with a recorder; nullptr restores the box.
    static void setPresenter(Presenter presenter);

    // Whether one of its boxes is open now.
    static bool boxOpen();
    // Runs `action` from the event loop once none of its boxes is open (soon
    // when none is), unless `context` is gone by then.
    static void whenNoBoxIsOpen(QObject* context, std::function<void()> action);

    // What the box shows for a message: the report text, with control bytes
    // and bytes that are not UTF-8 written as \xHH so a quoted frame field
    // cannot garble the box. The box shows it as plain text.
    static QString boxText(const std::string& message);
    static QString caption();
};

} // namespace brevant
