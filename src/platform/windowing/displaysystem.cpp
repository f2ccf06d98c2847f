#include "displaysystem.h"

#include <QRect>
#include <QWidget>

bool TDisplaySystem::FitOuterRect(QWidget* form, const QRect& placed, const TPixelGrid& grid) const
{
    static_cast<void>(grid);
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    if (frame == QSize(0, 0))
        return false;
    form->resize(placed.size() - frame);
    form->move(placed.topLeft());
    return true;
}
