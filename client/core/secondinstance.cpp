/*
 * Asks the running instance to raise its window, then shows a centred notice and runs a local
 * event loop until the notice deletes itself, and returns 0.
 */
#include "secondinstance.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "kit/toast.h"
#include "periphery/singleapplication.h"

const char *const alreadyRunningNotice = "程序已经在运行中";

int runAsSecondInstance(SingleApplication &app)
{
    app.sendMessage(QString::fromLatin1(raiseWindowMessage));

    QPointer<Toast> toast = new Toast(nullptr, 20, QString::fromUtf8(alreadyRunningNotice));
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen both extents are 0, so the notice is placed at minus half its own
    // size. The width spans all screens and the height is the primary screen's only.
    const int desktopWidth = screen ? screen->virtualGeometry().width() : 0;
    const int screenHeight = screen ? screen->geometry().height() : 0;
    toast->move(int((desktopWidth - toast->width()) * 0.5), int((screenHeight - toast->height()) * 0.5));
    toast->show();

    // The notice closes and deletes itself after its two seconds; keep painting until then.
    QEventLoop loop;
    QObject::connect(toast, &QObject::destroyed, &loop, &QEventLoop::quit);
    // If the notice is already gone, destroyed has fired before the connection existed, and exec
    // would never be told to quit.
    if (toast)
        loop.exec();
    return 0;
}
