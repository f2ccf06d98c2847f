#pragma once

// Whether the X server that DISPLAY names can be used, asked on a connection
// of its own before Qt starts, so that what is wrong is said in German
// rather than by Qt's abort.

#include <QString>

// Whether the X server at DISPLAY answers and has a screen Qt can paint on.
// Where DISPLAY names no display, the server refuses the connection, lacks
// the screen named, or has no true colour of 15 bits or more, why goes to
// `why`, unless something is there already; nothing where no server is
// there at all.
bool XServerAnswers(QString* why);
