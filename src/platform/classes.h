#pragma once

// The base of the platform's classes and its event type, and the one way an
// event reaches its handler. Controls raise events through RunHandler; the
// application installs the runner that makes each call the handling of one
// message (errors shown, drawing pushed), so that controls need not know
// the application.

#include <QObject>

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
