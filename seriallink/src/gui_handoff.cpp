#include "seriallink/gui_handoff.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <iostream>

namespace brevant {

namespace {

// Qt's own locks are invisible to ThreadSanitizer, so the hand-over of a
// posted call is announced to it explicitly.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void announceRelease(void* address) {
    __tsan_release(address);
}
void announceAcquire(void* address) {
    __tsan_acquire(address);
}
#else
void announceRelease(void*) {}
void announceAcquire(void*) {}
#endif

// One posted call. Shared by the waiting worker and the queued event, so
// whichever side finishes last frees it.
struct Request {
    const std::function<void()>* call = nullptr;
    bool done = false;
    bool abandoned = false;
};

QEvent::Type callEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class CallEvent : public QEvent {
  public:
    explicit CallEvent(std::function<void()> call)
        : QEvent(callEventType()), call_(std::move(call)) {}
    // Also runs when the receiver goes away before the event was delivered.
    ~CallEvent() override { announceAcquire(this); }

    void run() {
        announceAcquire(this);
        call_();
    }

  private:
    std::function<void()> call_;
};

} // namespace

// Lives in the GUI thread and runs the calls posted to it, from whatever
// event loop that thread is in.
class GuiHandoff::Receiver : public QObject {
  protected:
    bool event(QEvent* e) override {
        // Before anything of a posted event is read, its type included.
        announceAcquire(e);
        if (e->type() == callEventType()) {
            static_cast<CallEvent*>(e)->run();
            return true;
        }
        return QObject::event(e);
    }
};

void GuiHandoff::postToGui(std::function<void()> call) {
    auto* event = new CallEvent(std::move(call));
    announceRelease(event);
    QCoreApplication::postEvent(context_.get(), event);
}

bool GuiHandoff::Gate::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool GuiHandoff::Gate::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

GuiHandoff::GuiHandoff() : context_(std::make_unique<Receiver>()) {}

GuiHandoff::~GuiHandoff() = default;

void GuiHandoff::setErrorReport(ErrorReport report) {
    report_ = std::move(report);
}

std::shared_ptr<GuiHandoff::Gate> GuiHandoff::openGate() const {
    return std::make_shared<Gate>();
}

void GuiHandoff::closeGate(Gate& gate) {
    {
        std::lock_guard lock(gate.mutex_);
        gate.closed_ = true;
    }
    gate.changed_.notify_all();
}

void GuiHandoff::report(std::exception_ptr error) const {
    try {
        if (report_) {
            report_(error);
            return;
        }
        std::rethrow_exception(error);
    } catch (const BrevantError& e) {
        std::cerr << e.message() << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
        std::cerr << "Unknown error\n";
    }
}

void GuiHandoff::runGuarded(const std::function<void()>& call) const {
    try {
        call();
    } catch (...) {
        report(std::current_exception());
    }
}

bool GuiHandoff::call(const std::shared_ptr<Gate>& gatePtr, const std::function<void()>& call) {
    Gate& gate = *gatePtr;
    {
        std::lock_guard lock(gate.mutex_);
        if (gate.closed_) {
            return false;
        }
    }
    if (QThread::currentThread() == context_->thread()) {
        runGuarded(call);
        return true;
    }

    auto request = std::make_shared<Request>();
    request->call = &call;
    postToGui([this, gatePtr, request] {
        {
            std::lock_guard lock(gatePtr->mutex_);
            if (request->abandoned || gatePtr->closed_) {
                return;
            }
            gatePtr->running_ = true;
        }
        runGuarded(*request->call);
        {
            std::lock_guard lock(gatePtr->mutex_);
            gatePtr->running_ = false;
            request->done = true;
        }
        gatePtr->changed_.notify_all();
    });

    std::unique_lock lock(gate.mutex_);
    gate.changed_.wait(lock, [&] { return request->done || (gate.closed_ && !gate.running_); });
    if (!request->done) {
        request->abandoned = true;
    }
    return request->done;
}

void GuiHandoff::post(std::function<void()> call) {
    postToGui([this, call = std::move(call)] { runGuarded(call); });
}

} // namespace brevant
