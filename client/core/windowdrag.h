#pragma once

#include <QPoint>

// Where a dragged frameless window goes: the cursor's screen position minus the offset recorded
// at the press; a cursor below the available desktop area pins the window where it would stand
// with the cursor on that bottom edge.
inline QPoint windowDragTarget(const QPoint &cursor, const QPoint &offset, int availableHeight)
{
    QPoint target = cursor - offset;
    if (cursor.y() > availableHeight)
        target.setY(availableHeight - offset.y());
    return target;
}
