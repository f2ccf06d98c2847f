#pragma once

// Which of Qt's window systems the program starts on. It looks only at the
// environment and at whether a display answers; it starts nothing.

#include <QByteArray>
#include <QString>

// The user's choice in QT_QPA_PLATFORM where it is set; otherwise X11
// wherever an X display answers (in a Wayland session too, through
// XWayland: the window then opens at its stored place), else native Wayland.
// Empty when no display of the chosen window systems can be used; then
// `whyNone` says why, in German: none answered, or DISPLAY is of no
// display's form or names a screen the X server lacks, or an X server
// refused the connection, or its screen has too few colours to paint on, or
// QT_QPA_PLATFORM names no platform that Qt has (then it lists those there
// are). Names Qt has no platform for are passed over, as Qt does.
QByteArray ChooseWindowSystem(QString* whyNone);

// Said when no display answers at all.
extern const char* const NoDisplayMessage;
