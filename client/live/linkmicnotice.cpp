/*
 * Builds centred link-mic toasts, shown at once or queued through the host, and reports screen
 * sizes for full-screen windows.
 */
#include "linkmicnotice.h"

#include "kit/toast.h"
#include "kit/toastmanger.h"
#include "kit/windowlook.h"
#include "livehost.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kNoticePixelSize = 20;

} // namespace

Toast *makeLinkMicNotice(const QString &text, const QSize &area)
{
    LiveHost *host = LiveHost::get();
    // Parented to the host's three-pane widget when a host exists; otherwise the toast has no
    // parent.
    auto *toast = new Toast(host ? host->getThreeSplitScreenWidget() : nullptr, kNoticePixelSize, text);
    // Centred in a rectangle of size area placed at the origin.
    toast->move(centredIn(QRect(QPoint(), area), toast->size()));
    return toast;
}

void queueLinkMicNotice(const QString &text, const QSize &area)
{
    // Without a host no toast is made at all.
    if (LiveHost *host = LiveHost::get())
        host->getToastManger()->addToast(makeLinkMicNotice(text, area));
}

QSize primaryScreenSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

QSize desktopSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // virtualGeometry spans every screen of the primary screen's virtual desktop, unlike geometry
    // above; the size is empty without a screen.
    return screen ? screen->virtualGeometry().size() : QSize();
}
