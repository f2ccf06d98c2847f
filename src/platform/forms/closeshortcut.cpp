/*
 * Routes a key press to QWidget::close through a shortcut object.
 */
#include "closeshortcut.h"

#include <QShortcut>
#include <QWidget>

void CloseOnAltF4(QWidget* window)
{
    // The window, as parent, deletes it.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}
