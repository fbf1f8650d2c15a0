#include "windowset.h"

#include "live/canclehandsupwidget.h"
#include "live/devicedetectionwidget.h"
#include "live/hangupwidget.h"
#include "live/interactiveinviteddialog.h"
#include "live/threesplitscreenwidget.h"
#include "live/transparencywidget.h"
#include "live/twosplitscreenwidget.h"
#include "live/videolinkwheatwidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "settings/setttingdialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

// The windows are built this long after the login window was shown, if it has not been painted
// by then.
constexpr int kFallbackDelayMs = 1000;
constexpr int kLinkMicCells = 4;

} // namespace

WindowSet::WindowSet(QObject *parent) : QObject(parent)
{
}

WindowSet::~WindowSet() = default;

LoginWidget *WindowSet::loginWidget() const
{
    return m_loginWidget;
}

SetttingDialog *WindowSet::setttingDialog() const
{
    return m_setttingDialog;
}

DeviceDetectionWidget *WindowSet::deviceDetectionWidget() const
{
    return m_deviceDetectionWidget;
}

TwoSplitScreenPlaybackWidget *WindowSet::twoSplitScreenPlaybackWidget() const
{
    return m_twoSplitScreenPlaybackWidget;
}

bool WindowSet::canShowWindows()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void WindowSet::createAll()
{
    createLoginWindow();
    createMainWindow();
    createSetttingDialog();
    createLiveWindows();
    createPlaybackAndCheckWindows();
}

void WindowSet::createLoginWindow()
{
    if (!m_loginWidget)
        m_loginWidget = new LoginWidget(nullptr);
}

void WindowSet::createMainWindow()
{
    // Kept for the whole run, hidden until the first login.
    if (!m_mainWidget)
        m_mainWidget = std::make_unique<MainWidget>(nullptr);
}

void WindowSet::createSetttingDialog()
{
    createMainWindow();
    if (!m_setttingDialog) {
        m_setttingDialog = new SetttingDialog(m_mainWidget.get());
        // The dialog arms the preview and drops it when it closes; the engine may be gone by then.
        connect(m_setttingDialog, &SetttingDialog::previewDue, this, &WindowSet::setttingPreviewDue);
    }
}

void WindowSet::createLiveWindows()
{
    if (m_threeSplitScreenWidget)
        return;
    // The three-pane window first: it publishes the pane sizes the others are placed by.
    m_threeSplitScreenWidget = std::make_unique<ThreeSplitScreenWidget>(nullptr);
    m_twoSplitScreenWidget = std::make_unique<TwoSplitScreenWidget>(nullptr);
    ThreeSplitScreenWidget *three = m_threeSplitScreenWidget.get();
    for (LiveWindow *live : {static_cast<LiveWindow *>(three), static_cast<LiveWindow *>(m_twoSplitScreenWidget.get())})
        connect(live, &LiveWindow::soundRequested, this, &WindowSet::soundRequested);
    m_interactiveInvitedDialog = new InteractiveInvitedDialog(three);
    m_interactiveInvitedDialog->hide();
    m_transparencyWidget = new TransparencyWidget(three);
    m_transparencyWidget->hide();
    m_cancleHandsUpWidget = new CancleHandsUpWidget(m_transparencyWidget);
    m_cancleHandsUpWidget->hide();
    m_hangUpWidget = new HangUpWidget(m_transparencyWidget);
    m_hangUpWidget->hide();
    for (int i = 0; i < kLinkMicCells; ++i) {
        auto *cell = new VideoLinkWheatWidget(three);
        cell->hide();
        m_videoLinkWheatWidgets.append(cell);
    }
}

void WindowSet::createPlaybackAndCheckWindows()
{
    createMainWindow();
    if (!m_twoSplitScreenPlaybackWidget)
        m_twoSplitScreenPlaybackWidget = new TwoSplitScreenPlaybackWidget(m_mainWidget.get());
    if (!m_deviceDetectionWidget)
        m_deviceDetectionWidget = new DeviceDetectionWidget(m_mainWidget.get());
}

bool WindowSet::allBuilt() const
{
    return m_mainWidget && m_setttingDialog && m_threeSplitScreenWidget && m_twoSplitScreenPlaybackWidget &&
           m_deviceDetectionWidget;
}

void WindowSet::createAfterLoginPainted()
{
    if (m_pending || allBuilt() || !m_loginWidget)
        return;
    m_pending = true;
    m_stepping = false;
    m_loginWidget->installEventFilter(this);
    // A window that is never painted (no display to show it on) must not leave the others unbuilt.
    QTimer::singleShot(kFallbackDelayMs, this, &WindowSet::startSteps);
}

bool WindowSet::eventFilter(QObject *watched, QEvent *event)
{
    // The steps begin after this paint has reached the screen.
    if (watched == m_loginWidget && event->type() == QEvent::Paint)
        startSteps();
    return QObject::eventFilter(watched, event);
}

void WindowSet::startSteps()
{
    if (m_loginWidget)
        m_loginWidget->removeEventFilter(this);
    if (!m_pending || m_stepping)
        return;
    m_stepping = true;
    QTimer::singleShot(0, this, &WindowSet::createNextStep);
}

void WindowSet::createNextStep()
{
    if (!m_pending)
        return;
    if (!m_mainWidget)
        createMainWindow();
    else if (!m_setttingDialog)
        createSetttingDialog();
    else if (!m_threeSplitScreenWidget)
        createLiveWindows();
    else
        createPlaybackAndCheckWindows();
    if (allBuilt()) {
        m_pending = false;
        m_stepping = false;
        return;
    }
    QTimer::singleShot(0, this, &WindowSet::createNextStep);
}

void WindowSet::release()
{
    // The playback window, the device check and the settings go with the main window.
    m_mainWidget.reset();
    delete m_loginWidget;
    // The Controller's own link-mic set goes with the three-pane window.
    m_threeSplitScreenWidget.reset();
    m_twoSplitScreenWidget.reset();
    m_interactiveInvitedDialog = nullptr;
    m_transparencyWidget = nullptr;
    m_cancleHandsUpWidget = nullptr;
    m_hangUpWidget = nullptr;
    m_videoLinkWheatWidgets.clear();
}

void WindowSet::hideLinkMicSet()
{
    if (!m_transparencyWidget)
        return;
    m_transparencyWidget->hide();
    m_cancleHandsUpWidget->hide();
    m_hangUpWidget->hide();
}
