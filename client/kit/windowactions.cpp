#include "windowactions.h"

#include "appproperties.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

QAction *addWindowShortcut(QWidget *window, const QString &name, const QKeySequence &keys)
{
    auto *action = new QAction(name, window);
    action->setShortcut(keys);
    action->setAutoRepeat(false);
    window->addAction(action);
    return action;
}

void openLogFolder()
{
    const QString folder = QFileInfo(AppProperties::logFileNamePath()).absolutePath();
    QDesktopServices::openUrl(QUrl(QStringLiteral("file:") + folder));
}

bool redirectWindowSystemClose(QWidget *window, QCloseEvent *event, const std::function<void()> &wayOut)
{
    if (!event->spontaneous())
        return false;
    event->ignore();
    if (window->isVisible())
        wayOut();
    else
        qInfo().noquote() << QStringLiteral("%1: a late close of the hidden window, ignored")
                                 .arg(QLatin1String(window->metaObject()->className()));
    return true;
}
