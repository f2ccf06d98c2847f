#pragma once

// The base of the platform's classes and its event type, and the one way an
// event reaches its handler. Controls raise events through RunHandler; the
// application installs the runner that makes each call the handling of one
// message (errors shown, drawing pushed), so that controls need not know
// the application.

#include <QObject>
#include <QString>

#include <functional>

using TObject = QObject;
// An event handler: one argument, the control that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

using THandlerRunner = std::function<void(const TNotifyEvent& handler, TObject* sender)>;

// Runs the handler through the installed runner, or plainly when there is
// none.
void RunHandler(const TNotifyEvent& handler, TObject* sender);

// The runner for every handler from now on; an empty one removes it.
void SetHandlerRunner(THandlerRunner runner);

// A form's handler, the one of that name in its class, for as long as it
// runs. A handler that keeps the GUI thread (in a pause) answers nothing
// meanwhile, so whoever must tell the user hears of it before and once the
// handler is over.
class THandlerRun {
public:
    THandlerRun(TObject* form, QString handler);
    ~THandlerRun();
    THandlerRun(const THandlerRun&) = delete;
    THandlerRun& operator=(const THandlerRun&) = delete;

    // Before the handler now running first keeps the GUI thread.
    static void Holding();

private:
    TObject* form_;
    QString handler_;
    THandlerRun* outer_;
    int exceptionsAtStart_;
    bool held_ = false;
};

// What is told of a handler that keeps the GUI thread: `holding` the first
// time it does in a run, `released` once that run is over, `failed` where
// an exception ended it. Either may be empty.
struct THoldListener {
    std::function<void(TObject* form, const QString& handler)> holding;
    std::function<void(TObject* form, const QString& handler, bool failed)> released;
};
void SetHoldListener(THoldListener listener);
