/*
 * Passes events to one replaceable runner and tracks running handlers as a stack linked through
 * `outer_`. Holding marks the innermost run and tells the listener. That run's destructor reports
 * its release.
 */
#include "classes.h"

#include <exception>
#include <utility>

namespace {

THandlerRunner& Runner()
{
    static THandlerRunner runner;
    return runner;
}

THoldListener& Listener()
{
    static THoldListener listener;
    return listener;
}

// The innermost handler now running; the GUI thread runs them all.
THandlerRun* running = nullptr;

} // namespace

void RunHandler(const TNotifyEvent& handler, TObject* sender)
{
    if (Runner())
        Runner()(handler, sender);
    else if (handler)
        handler(sender);
}

void SetHandlerRunner(THandlerRunner runner)
{
    Runner() = std::move(runner);
}

THandlerRun::THandlerRun(TObject* form, QString handler)
    : form_(form), handler_(std::move(handler)), outer_(running), exceptionsAtStart_(std::uncaught_exceptions())
{
    running = this;
}

THandlerRun::~THandlerRun()
{
    // Unlinked first, so a Holding call made by the listener below counts for the outer run.
    running = outer_;
    if (!held_ || !Listener().released)
        return;
    // Ended by an exception as well, which must go on to the runner.
    try {
        // A run begun during unwinding starts at 1: ending normally it compares 1 > 1, not failed.
        Listener().released(form_, handler_, std::uncaught_exceptions() > exceptionsAtStart_);
    } catch (const std::exception&) {
    }
}

void THandlerRun::Holding()
{
    if (!running || running->held_)
        return;
    // Set before the call, so a listener that itself holds is not told again.
    running->held_ = true;
    if (Listener().holding)
        Listener().holding(running->form_, running->handler_);
}

void SetHoldListener(THoldListener listener)
{
    Listener() = std::move(listener);
}
