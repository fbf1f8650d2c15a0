#include "windowdrag.h"

#include <QGuiApplication>
#include <QScreen>

QPoint windowDragTargetAboveBottom(const QPoint &cursor, const QPoint &offset, int windowHeight)
{
    QPoint target = cursor - offset;
    QScreen *screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const int maxY = screen->availableGeometry().bottom() + 1 - windowHeight;
        if (target.y() > maxY)
            target.setY(maxY);
    }
    return target;
}
