#include "windowlook.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void setFramelessLook(QWidget *window, Qt::WindowFlags kind, WindowBackground background)
{
    window->setWindowFlags(kind | Qt::FramelessWindowHint);
    if (background == WindowBackground::Translucent)
        window->setAttribute(Qt::WA_TranslucentBackground);
}

void setFramelessLook(QWidget *window, Qt::WindowFlags kind, QWidget *panel, const QColor &colour)
{
    auto *shadow = new QGraphicsDropShadowEffect(window);
    shadow->setOffset(0, 0);
    shadow->setColor(colour);
    shadow->setBlurRadius(10);
    panel->setGraphicsEffect(shadow);
    setFramelessLook(window, kind, WindowBackground::Translucent);
}

QPoint centredIn(const QRect &area, const QSize &size)
{
    return QPoint(area.x() + int((area.width() - size.width()) * 0.5),
                  area.y() + int((area.height() - size.height()) * 0.5));
}

QRect availableScreenArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void centreOnScreen(QWidget *window)
{
    const QRect area = availableScreenArea();
    if (!area.isEmpty())
        window->move(centredIn(area, window->size()));
}
