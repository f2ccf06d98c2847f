#pragma once

class QWidget;

// Alt+F4 asks to close the window, as its close box does. Where the desktop
// binds the key itself (openbox, mutter, KWin) the key never reaches the
// program and the desktop sends the one close request; where it leaves the
// key to the window (weston, a bare X server) the window closes itself.
void CloseOnAltF4(QWidget* window);
