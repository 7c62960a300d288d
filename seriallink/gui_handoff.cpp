/*
 * Runs a worker's function on the GUI thread by queueing a functor there and blocking the worker
 * on the gate's condition variable. Functor and worker share one request, whose flags are read and
 * written under the gate's mutex. Closing the gate wakes the worker, which gives up only if no
 * call is running. A call that throws is reported and still counts as done.
 */
#include "seriallink/gui_handoff.h"

#include "common/errors.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <iostream>

namespace brevant {

namespace {

// One posted call. Shared by the waiting worker and the queued functor, so
// whichever side finishes last frees it.
struct Request {
    // Points at the caller's argument, which is sure to live only while the caller waits in
    // call(); it must not be followed once abandoned is set.
    const std::function<void()>* call = nullptr;
    bool done = false;
    bool abandoned = false;
};

} // namespace

bool GuiHandoff::Gate::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool GuiHandoff::Gate::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

GuiHandoff::GuiHandoff() : context_(std::make_unique<QObject>()) {}

GuiHandoff::~GuiHandoff() = default;

void GuiHandoff::setErrorReport(ErrorReport report) { report_ = std::move(report); }

std::shared_ptr<GuiHandoff::Gate> GuiHandoff::openGate() const { return std::make_shared<Gate>(); }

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
    // Queueing to its own thread and then waiting would block forever, so the call runs directly.
    if (QThread::currentThread() == context_->thread()) {
        {
            std::lock_guard lock(gate.mutex_);
            if (gate.closed_) {
                return false;
            }
        }
        runGuarded(call);
        return true;
    }

    auto request = std::make_shared<Request>();
    request->call = &call;
    {
        std::lock_guard lock(gate.mutex_);
        if (gate.closed_) {
            return false;
        }
    }
    const bool posted = QMetaObject::invokeMethod(
        context_.get(),
        [this, gatePtr, request] {
            {
                std::lock_guard lock(gatePtr->mutex_);
                // Checked in the same locked step that sets running_, so a closing gate either
                // stops the call here or makes the worker wait for its end.
                if (request->abandoned || gatePtr->closed_) {
                    return;
                }
                gatePtr->running_ = true;
            }
            runGuarded(*request->call);
            {
                std::lock_guard lock(gatePtr->mutex_);
                gatePtr->running_ = false;
                // Set under the same lock as running_: otherwise a worker on a closed gate could
                // wake between the two and return false for a call that ran.
                request->done = true;
            }
            gatePtr->changed_.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted) {
        return false;
    }

    std::unique_lock lock(gate.mutex_);
    gate.changed_.wait(lock, [&] { return request->done || (gate.closed_ && !gate.running_); });
    if (!request->done) {
        // The functor may still be queued; this stops it from using the caller's function after
        // the caller has returned.
        request->abandoned = true;
    }
    return request->done;
}

void GuiHandoff::post(std::function<void()> call) {
    QMetaObject::invokeMethod(
        context_.get(), [this, call = std::move(call)] { runGuarded(call); },
        Qt::QueuedConnection);
}

} // namespace brevant
