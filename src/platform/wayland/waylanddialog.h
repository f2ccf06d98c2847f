#pragma once

// Tells a Wayland compositor that a window is a modal dialog of its parent,
// so that it places the window as it places its own dialogs. xdg-shell
// names a dialog's parent (Qt sends that) but not that it is a dialog, and
// no client can place a window of its own; GNOME's mutter learns it from
// its own protocol, gtk_shell1, which GTK's dialogs speak. A compositor that
// offers no such protocol (weston, KWin) places the window by its own rules.
// Does nothing off Wayland.

class QWindow;

// `window` must be shown, and not yet painted: the compositor places a
// window when its first picture arrives.
void MarkAsModalDialog(QWindow* window);

