#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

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

// The one drag of the program's frameless windows, as an event filter on the window: a left press
// on the window itself (not on a child that takes the press) records the cursor's offset and sets
// the window's dynamic property "isPressed"; a move with the left button held while it is set moves
// the window by the rule limit; any release clears it. The window's own mouse handlers still run.
class WindowDrag : public QObject
{
    Q_OBJECT

public:
    enum class Limit
    {
        CursorOnAvailableBottom,    // windowDragTarget over the primary screen's available height
        WindowAboveAvailableBottom, // windowDragTargetAboveBottom
    };

    // window follows the drag. The filter is a child of window.
    static WindowDrag *install(QWidget *window, Limit limit);
    // The panel, a child of window, follows the drag instead (moved within its parent); only a press
    // inside the panel starts one.
    static WindowDrag *install(QWidget *window, QWidget *panel, Limit limit);

    // Whether a press at pos (window coordinates) lies on the panel that a drag moves.
    bool pressStartsDrag(const QPoint &pos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowDrag(QWidget *window, QWidget *moved, Limit limit);

    QWidget *m_window;
    QWidget *m_moved;
    Limit m_limit;
    QPoint m_offset;
};
