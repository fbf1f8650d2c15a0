#include "windowlook.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr char kShownOnTopName[] = "vantrel-shown-on-top";

// Counts the shows of the windows below, so that modal dialogs can be stacked in the order they
// were opened.
quint64 g_shows = 0;

// Whether the open modal dialog keeps input from window, as Qt has it: an application-modal
// dialog from every window but its own, a window-modal one from its parent's windows.
bool isBlockedByModal(const QWidget *window)
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == window || window->isModal())
        return false;
    for (const QWidget *w = window; w; w = w->parentWidget()) {
        if (w == modal)
            return false;
    }
    if (modal->windowModality() == Qt::ApplicationModal)
        return true;
    for (const QWidget *m = modal->parentWidget(); m; m = m->parentWidget()) {
        for (const QWidget *w = window; w; w = w->parentWidget()) {
            if (w == m)
                return true;
        }
    }
    return false;
}

// A window mapped again keeps its old place in the stacking order, under every window made or
// raised since; without a window manager (or with one that leaves it there) the pupil would not
// see a question or an invitation shown again, and a click meant for it would land on the window
// above. So each show puts the window on top and, unless it is shown without activating (notices,
// overlays, bars), gives it the keyboard. A window that an open modal dialog keeps input from
// comes up under that dialog instead, which keeps the keyboard: over it, the window would take
// the pupil's clicks and keys and do nothing with them.
class ShownOnTop : public QObject
{
public:
    explicit ShownOnTop(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(kShownOnTopName));
        window->installEventFilter(this);
    }

    quint64 shownAt() const { return m_shownAt; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isWindow()) {
                m_shownAt = ++g_shows;
                window->raise();
                const bool takesKeyboard = !window->testAttribute(Qt::WA_ShowWithoutActivating);
                if (isBlockedByModal(window)) {
                    QWidget *modal = raiseModalWindows();
                    if (modal && takesKeyboard)
                        modal->activateWindow();
                } else if (takesKeyboard) {
                    // Before the window is mapped the request waits for the map.
                    window->activateWindow();
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    quint64 m_shownAt = 0;
};

quint64 shownAt(const QWidget *window)
{
    const auto *shown =
        window->findChild<ShownOnTop *>(QLatin1String(kShownOnTopName), Qt::FindDirectChildrenOnly);
    return shown ? shown->shownAt() : 0;
}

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

QWidget *raiseModalWindows()
{
    QWidget *active = QApplication::activeModalWidget();
    if (!active)
        return nullptr;
    QList<QWidget *> modals;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != active && window->isVisible() && window->isModal())
            modals << window;
    }
    std::stable_sort(modals.begin(), modals.end(),
                     [](const QWidget *a, const QWidget *b) { return shownAt(a) < shownAt(b); });
    modals << active;
    for (QWidget *modal : modals)
        modal->raise();
    return active;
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
