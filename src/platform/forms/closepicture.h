#pragma once

#include <QIcon>

// The close button's picture: an open door under a green exit sign, 18 by 18
// pixels; Qt derives the greyed form for the disabled button.
QIcon ClosePicture();
