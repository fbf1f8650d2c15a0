#pragma once

#include <QPoint>

// The two rules by which the program's frameless windows follow a left-button drag. Both start
// from the cursor's screen position minus the offset recorded at the press.

// A cursor below the available desktop area pins the window where it would stand with the cursor
// on that bottom edge (the login window, the about dialog, the web dialog's panel).
inline QPoint windowDragTarget(const QPoint &cursor, const QPoint &offset, int availableHeight)
{
    QPoint target = cursor - offset;
    if (cursor.y() > availableHeight)
        target.setY(availableHeight - offset.y());
    return target;
}

// The window's bottom edge never goes below the bottom of the available area of the screen under
// the cursor, where it could not be grabbed again (the message box, the question dialogs).
QPoint windowDragTargetAboveBottom(const QPoint &cursor, const QPoint &offset, int windowHeight);
