#pragma once

// Which of Qt's window systems the program starts on. It looks only at the
// environment and at whether a display answers; it starts nothing.

#include <QByteArray>

// The user's choice in QT_QPA_PLATFORM where it is set; otherwise X11
// wherever an X display answers (in a Wayland session too, through
// XWayland: the window then opens at its stored place), else native Wayland.
// Empty when no display of the chosen window systems answers.
QByteArray ChooseWindowSystem();

// Said on standard error when there is none.
extern const char* const NoDisplayMessage;
