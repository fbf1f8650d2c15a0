#include "linkmicnotice.h"

#include "core/controller.h"
#include "threesplitscreenwidget.h"
#include "kit/toast.h"
#include "kit/toastmanger.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kNoticePixelSize = 20;

} // namespace

Toast *makeLinkMicNotice(const QString &text, const QSize &area)
{
    auto *toast = new Toast(Controller::getInstance()->getThreeSplitScreenWidget(), kNoticePixelSize, text);
    toast->move(int((area.width() - toast->width()) * 0.5), int((area.height() - toast->height()) * 0.5));
    return toast;
}

void queueLinkMicNotice(const QString &text, const QSize &area)
{
    Controller::getInstance()->getToastManger()->addToast(makeLinkMicNotice(text, area));
}

QSize primaryScreenSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

QSize desktopSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry().size() : QSize();
}
