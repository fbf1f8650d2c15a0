/*
 * Helpers the program's windows share: shortcuts as window actions, a key-driven click shown as a
 * press, opening the log folder, and turning a window-system close into the window's own way out.
 */
#include "windowactions.h"

#include "appproperties.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>

// Parented to the window, the action is deleted with it; added to the window, its shortcut works
// while that window is active.
QAction *addWindowShortcut(QWidget *window, const QString &name, const QKeySequence &keys)
{
    auto *action = new QAction(name, window);
    action->setShortcut(keys);
    action->setAutoRepeat(false);
    window->addAction(action);
    return action;
}

void animateClickWhileShown(QAbstractButton *button, int ms)
{
    if (!button || !button->isEnabled())
        return;
    static const QString kTimerName = QStringLiteral("animatedClickTimer");
    // One timer per button, found by name among its direct children, so a press while it runs
    // restarts it: three presses 50 ms apart give one click, 100 ms after the last.
    auto *timer = button->findChild<QTimer *>(kTimerName, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(button);
        timer->setObjectName(kTimerName);
        timer->setSingleShot(true);
        // With button as context, the lambda never runs after the button is destroyed.
        QObject::connect(timer, &QTimer::timeout, button, [button]() {
            button->setDown(false);
            if (!button->window()->isVisible()) {
                qInfo().noquote() << QStringLiteral("%1: a click due after its window was hidden, dropped")
                                         .arg(QLatin1String(button->window()->metaObject()->className()));
                return;
            }
            button->click();
        });
    }
    // A checkable button that takes focus on a mouse click takes it here too, as under the mouse.
    if (button->isCheckable() && (button->focusPolicy() & Qt::ClickFocus))
        button->setFocus();
    button->setDown(true);
    // Repainted now so the pressed look shows at once rather than at the next paint.
    button->repaint();
    timer->start(ms);
}

void openLogFolder()
{
    const QString folder = QFileInfo(AppProperties::logFileNamePath()).absolutePath();
    // The folder is made absolute first, so "/home/u/logs" gives the URL "file:/home/u/logs".
    QDesktopServices::openUrl(QUrl(QStringLiteral("file:") + folder));
}

bool redirectWindowSystemClose(QWidget *window, QCloseEvent *event, const std::function<void()> &wayOut)
{
    // A close() from the program is not spontaneous and stays with the window.
    if (!event->spontaneous())
        return false;
    // Ignored in both cases: the window stays as it is, and only wayOut may change it.
    event->ignore();
    if (window->isVisible())
        wayOut();
    else
        qInfo().noquote() << QStringLiteral("%1: a late close of the hidden window, ignored")
                                 .arg(QLatin1String(window->metaObject()->className()));
    return true;
}
