#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class CancleHandsUpWidget;
class DeviceDetectionWidget;
class HangUpWidget;
class InteractiveInvitedDialog;
class LoginWidget;
class MainWidget;
class SetttingDialog;
class ThreeSplitScreenWidget;
class TransparencyWidget;
class TwoSplitScreenPlaybackWidget;
class TwoSplitScreenWidget;
class VideoLinkWheatWidget;

// The long-lived windows and their build.
//
// Who owns what: the login window, the main window and the two live windows have no parent and
// belong to the set; the settings dialog, the device check and the two-pane playback window are
// children of the main window; the Controller's own link-mic set (the invitation dialog, the
// translucent panel with the cancel-hands-up and hang-up buttons, four link-mic cells) are children
// of the three-pane window and stay hidden, as each live window shows its own.
//
// The windows are built on first use, so that engine-only users of the Controller need no window
// system: the login window alone first, the others once it has been painted, one per turn of the
// event loop (the pupil's input in the login window is handled between them), or all at once when
// one of them is asked for.
class WindowSet : public QObject
{
    Q_OBJECT

public:
    explicit WindowSet(QObject *parent = nullptr);
    ~WindowSet() override;

    // Whether this process can show windows (console tools and tests use the engine alone).
    static bool canShowWindows();

    // Every window still missing, at once.
    void createAll();
    void createLoginWindow();
    // The windows still missing after the login window's first paint, one step per turn of the
    // event loop; at the latest a while after the call, for a window that is never painted.
    void createAfterLoginPainted();
    // The long-lived windows other than the login window (which may be closed) all exist.
    bool allBuilt() const;
    // Deletes the windows; their web pages must go before the web engine's profile.
    void release();

    LoginWidget *loginWidget() const;
    MainWidget *mainWidget() const { return m_mainWidget.get(); }
    SetttingDialog *setttingDialog() const;
    DeviceDetectionWidget *deviceDetectionWidget() const;
    ThreeSplitScreenWidget *threeSplitScreenWidget() const { return m_threeSplitScreenWidget.get(); }
    TwoSplitScreenWidget *twoSplitScreenWidget() const { return m_twoSplitScreenWidget.get(); }
    TwoSplitScreenPlaybackWidget *twoSplitScreenPlaybackWidget() const;

    // Hides the Controller's own link-mic panel and its buttons.
    void hideLinkMicSet();

signals:
    // The settings dialog's camera preview is due.
    void setttingPreviewDue();
    // A live window's answer overlays ask for a sound.
    void soundRequested(const QString &path);

protected:
    // Watches the login window's first paint.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The steps of createAll, in its order; each builds what is still missing.
    void createMainWindow();
    void createSetttingDialog();
    void createLiveWindows();
    void createPlaybackAndCheckWindows();
    void startSteps();
    void createNextStep();

    QPointer<LoginWidget> m_loginWidget;
    std::unique_ptr<MainWidget> m_mainWidget;
    QPointer<SetttingDialog> m_setttingDialog;
    QPointer<DeviceDetectionWidget> m_deviceDetectionWidget;
    QPointer<TwoSplitScreenPlaybackWidget> m_twoSplitScreenPlaybackWidget;
    std::unique_ptr<ThreeSplitScreenWidget> m_threeSplitScreenWidget;
    std::unique_ptr<TwoSplitScreenWidget> m_twoSplitScreenWidget;
    InteractiveInvitedDialog *m_interactiveInvitedDialog = nullptr;
    TransparencyWidget *m_transparencyWidget = nullptr;
    CancleHandsUpWidget *m_cancleHandsUpWidget = nullptr;
    HangUpWidget *m_hangUpWidget = nullptr;
    QList<VideoLinkWheatWidget *> m_videoLinkWheatWidgets;
    // A later build of the remaining windows is waiting for the login window's paint, or under way.
    bool m_pending = false;
    bool m_stepping = false;
};
