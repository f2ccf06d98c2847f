/*
 * Keeps one replaceable runner that both functions share.
 */
#include "classes.h"

namespace {

THandlerRunner& Runner()
{
    static THandlerRunner runner;
    return runner;
}

} // namespace

void RunHandler(const TNotifyEvent& handler, TObject* sender)
{
    // Without a runner, an empty handler is skipped rather than called.
    if (Runner())
        Runner()(handler, sender);
    else if (handler)
        handler(sender);
}

void SetHandlerRunner(THandlerRunner runner)
{
    Runner() = std::move(runner);
}
