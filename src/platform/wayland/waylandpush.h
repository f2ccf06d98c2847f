#pragma once

// A push of drawing to a Wayland compositor that is on the screen when it
// returns. Qt's Wayland backing store commits a repainted window at once,
// but the commit waits in the client's output buffer until Qt's event loop
// flushes it, and the compositor's release of the previous buffer waits
// for the same loop; a program that holds the GUI thread right after a
// repaint would show nothing new. This push handles no window message: it
// flushes the connection with a request to hear when the new content is
// shown, and before a pause waits for that report on a queue of its own;
// it hands Qt what the compositor sent meanwhile, which Qt's event loop
// delivers only after the command. Outside Wayland it is the repaint alone.

#include <functional>
#include <optional>

class QWidget;

// Runs `repaint`, a synchronous repaint of part of `widget`, and on Wayland
// sends the result to the compositor at once.
void RepaintShown(QWidget* widget, const std::function<void()>& repaint);

// Returns once the compositor has shown what every window sent last, or
// has not within a frame timeout (a window that is minimised, for one, is
// never shown, and is not waited for again until it is). Does nothing
// outside Wayland.
void WaitForCompositor();

// Whether the compositor wants the next frame of `widget`'s window: it has
// reported the window's last push shown, or has not within a frame timeout.
// Empty where the window has not pushed to a compositor.
std::optional<bool> FrameWanted(const QWidget* widget);
