#include "windowlook.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

constexpr char kShownOnTopName[] = "vantrel-shown-on-top";

// A window mapped again keeps its old place in the stacking order, under every window made or
// raised since; without a window manager (or with one that leaves it there) the pupil would not
// see a question or an invitation shown again, and a click meant for it would land on the window
// above. So each show puts the window on top and, unless it is shown without activating (notices,
// overlays, bars), gives it the keyboard.
class ShownOnTop : public QObject
{
public:
    explicit ShownOnTop(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(kShownOnTopName));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isWindow()) {
                window->raise();
                // Before the window is mapped the request waits for the map.
                if (!window->testAttribute(Qt::WA_ShowWithoutActivating))
                    window->activateWindow();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void setFramelessLook(QWidget *window, Qt::WindowFlags kind, WindowBackground background)
{
    window->setWindowFlags(kind | Qt::FramelessWindowHint);
    if (background == WindowBackground::Translucent)
        window->setAttribute(Qt::WA_TranslucentBackground);
    // Popups are stacked and grabbed by Qt itself; child widgets stack within their parent.
    if ((kind == Qt::Dialog || kind == Qt::Window) &&
        !window->findChild<QObject *>(QLatin1String(kShownOnTopName), Qt::FindDirectChildrenOnly))
        new ShownOnTop(window);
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
