#pragma once

// The text of an error's message as the error box shows it and as a screen
// reader says it. Text only: the box that lays it out is the platform's.

#include "runtime.h"

#include <QString>

// The message as the error box shows it: with a full stop appended when it
// is not empty and its last character sorts after the full stop.
QString MessageWithFullStop(const QString& message);

// What the error box shows of an error's message: with its full stop, its
// middle elided when it is very long, long runs made wrappable, and the
// text from outside it quotes isolated in its own direction.
QString ShownMessage(const Exception& error);

// The same as a screen reader is to say it: what the box adds for the
// layout left out, and its elision in words, since a speech synthesiser
// that meets a direction control next to a minus sign drops the minus.
QString SpokenMessage(const Exception& error);
