/*
 * Moves a frameless window, or a panel inside it, with a left-button drag, and clamps the result
 * by one of two rules. The filter sits on the window. A left press on the moved widget records the
 * cursor's offset from that widget's origin and sets the window's "isPressed" property. Each move
 * with the button still held moves the widget to the cursor minus that offset, passed through the
 * chosen rule. A release clears the property.
 */
#include "windowdrag.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

// Only the y coordinate is clamped. For an available area with bottom() 1039, a window of height
// 300 and offset (20,10), a cursor at (500,1000) gives (480,990), which is clamped to maxY
// 1039+1-300 = 740.
QPoint windowDragTargetAboveBottom(const QPoint &cursor, const QPoint &offset, int windowHeight)
{
    QPoint target = cursor - offset;
    // Without any screen, the target stays unclamped.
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

WindowDrag::WindowDrag(QWidget *window, QWidget *moved, Limit limit)
    : QObject(window), m_window(window), m_moved(moved), m_limit(limit)
{
    m_window->installEventFilter(this);
}

WindowDrag *WindowDrag::install(QWidget *window, Limit limit)
{
    return new WindowDrag(window, window, limit);
}

WindowDrag *WindowDrag::install(QWidget *window, QWidget *panel, Limit limit)
{
    return new WindowDrag(window, panel, limit);
}

bool WindowDrag::pressStartsDrag(const QPoint &pos) const
{
    if (m_moved == m_window)
        return true;
    QWidget *parent = m_moved->parentWidget();
    // pos is in window coordinates. It is mapped into the parent's coordinates, because
    // frameGeometry is given in those. A panel with no parent never starts a drag.
    return parent && m_moved->frameGeometry().contains(parent->mapFrom(m_window, pos));
}

bool WindowDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && pressStartsDrag(mouse->pos())) {
            // A panel's origin is in parent coordinates, so the target computed later also lands
            // in parent coordinates, which is what move expects for a child.
            const QPoint origin = m_moved == m_window ? m_window->frameGeometry().topLeft() : m_moved->pos();
            m_offset = mouse->globalPos() - origin;
            m_window->setProperty("isPressed", true);
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton) || !m_window->property("isPressed").toBool())
            break;
        if (m_limit == Limit::CursorOnAvailableBottom) {
            const QScreen *screen = QGuiApplication::primaryScreen();
            const int availableHeight = screen ? screen->availableGeometry().height() : 0;
            m_moved->move(windowDragTarget(mouse->globalPos(), m_offset, availableHeight));
        } else {
            m_moved->move(windowDragTargetAboveBottom(mouse->globalPos(), m_offset, m_moved->height()));
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_window->setProperty("isPressed", false);
        break;
    default:
        break;
    }
    return false;
}
