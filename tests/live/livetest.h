// Helpers shared by the live-lesson tests: the offer's countdown, the toasts on screen, and the
// files written outside the photo folder.
#pragma once

#include "kit/toast.h"
#include "live/interactiveinviteddialog.h"
#include "live/linkcellpool.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QTimerEvent>

namespace livetest {

// One tick of an offer's countdown, as its one-second timer would deliver it.
inline void tick(InteractiveInvitedDialog *dialog, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QTimerEvent event(dialog->property("timerId").toInt());
        QCoreApplication::sendEvent(dialog, &event);
    }
}

inline QList<Toast *> toasts()
{
    QList<Toast *> list;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *toast = qobject_cast<Toast *>(widget))
            list << toast;
    return list;
}

inline Toast *toastSaying(const QString &text)
{
    for (Toast *toast : toasts())
        for (QLabel *label : toast->findChildren<QLabel *>())
            if (label->text() == text)
                return toast;
    return nullptr;
}

// Every file under the program's folder and the folder above it, except the photo folder.
inline QStringList filesOutsideTmp()
{
    QStringList files;
    QDir base(QCoreApplication::applicationDirPath());
    base.cdUp();
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString tmp = LinkCellPool::photoFolder() + QLatin1Char('/');
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(tmp))
            files.append(path);
    }
    files.sort();
    return files;
}

} // namespace livetest
