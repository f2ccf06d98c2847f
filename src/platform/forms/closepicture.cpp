#include "closepicture.h"

#include <QPainter>
#include <QPixmap>

QIcon ClosePicture()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The exit sign above the door.
    painter.fillRect(QRect(3, 0, 12, 4), QColor(0, 128, 0));
    painter.fillRect(QRect(5, 1, 8, 2), QColor(0, 255, 0));
    // The door frame, dark, and the open leaf swung into the room.
    painter.setPen(QColor(64, 64, 64));
    painter.drawRect(QRect(3, 5, 11, 12));
    painter.fillRect(QRect(4, 6, 10, 11), Qt::black);
    const QPoint leaf[] = {{4, 6}, {9, 8}, {9, 18}, {4, 17}};
    painter.setPen(QColor(128, 64, 0));
    painter.setBrush(QColor(192, 128, 64));
    painter.drawPolygon(leaf, 4);
    painter.fillRect(QRect(7, 12, 1, 2), QColor(255, 255, 0));
    return QIcon(pixmap);
}
