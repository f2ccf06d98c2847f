#pragma once

// Whether the Wayland compositor that WAYLAND_DISPLAY names answers, asked
// on a connection of its own before Qt starts.

// Whether a compositor answers; false where libwayland would complain in
// English, as where no runtime folder is set.
bool CompositorAnswers();
