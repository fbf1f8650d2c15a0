/*
 * Builds the bottom tool bar of a live window and routes its controls to the live host. Refresh
 * reloads the class page given by setLivePage, and the full-screen button toggles the host's class
 * page. The sound switch and the slider drive the host's playback volume, which is kept in the
 * user data store. Each show reads the stored volume back, applies it and moves the slider to it,
 * and every slider move applies and stores the new value. The switch is the button's checked
 * state, so muting never overwrites the stored volume.
 */
#include "threesplitscreentoolbarwidget.h"

#include "livehost.h"
#include "userdatautil.h"
#include "kit/windowlook.h"

#include <QDebug>
#include <QWebEngineView>

// Q_INIT_RESOURCE expands to a call of a global function, so this initialiser stays outside the
// anonymous namespace; each bar's constructor runs it before the form loads its images.
static void initToolBarResources()
{
    Q_INIT_RESOURCE(livewidgets);
    // The sound images are shared with the playback bars.
    Q_INIT_RESOURCE(playback);
}

namespace {

// The key must keep this exact spelling: under any other key the volumes already stored would not
// be found, and the default of 100 would apply.
const char *const kVolumeKey = "volumValue";
const int kDefaultVolume = 100;

const char *const kRefreshStyle =
    "QPushButton{border:none;border-image:url(:/Vantrel/Resources/images/refreshshNormal.png);}"
    "QPushButton:hover{border-image:url(:/Vantrel/Resources/images/refreshshHover.png);}"
    "QPushButton:pressed{border-image:url(:/Vantrel/Resources/images/refreshshPressed.png);}";
const char *const kSoundOnStyle =
    "QPushButton{border:none;border-image:url(:/Vantrel/Resources/images/volumeNormal.png);}"
    "QPushButton:hover{border-image:url(:/Vantrel/Resources/images/volumeHover.png);}"
    "QPushButton:pressed{border-image:url(:/Vantrel/Resources/images/volumePressed.png);}";
const char *const kSoundOffStyle =
    "QPushButton{border:none;border-image:url(:/Vantrel/Resources/images/silenceNormal.png);}"
    "QPushButton:hover{border-image:url(:/Vantrel/Resources/images/silenceHover.png);}"
    "QPushButton:pressed{border-image:url(:/Vantrel/Resources/images/silencePressed.png);}";
// The checked image is the exit picture, so while the button is checked it shows the way back out
// of full screen.
const char *const kFullScreenStyle =
    "QPushButton{border:none;border-image:url(:/Vantrel/Resources/images/fullScreen_normal.png);}"
    "QPushButton:hover{border-image:url(:/Vantrel/Resources/images/fullScreen_hover.png);}"
    "QPushButton:pressed{border-image:url(:/Vantrel/Resources/images/fullScreen_pressed.png);}"
    "QPushButton:checked{border-image:url(:/Vantrel/Resources/images/fullScreenExit_pressed.png);}";

} // namespace

ThreeSplitScreenToolBarWidget::ThreeSplitScreenToolBarWidget(QWidget *parent, bool withFullScreen)
    : QWidget(parent)
{
    initToolBarResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    pushButtonRefresh->setStyleSheet(QLatin1String(kRefreshStyle));
    pushButtonVolum->setStyleSheet(QLatin1String(kSoundOnStyle));
    pushButtonFullScreen->setStyleSheet(QLatin1String(kFullScreenStyle));
    pushButtonFullScreen->setVisible(withFullScreen);
}

// A missing key, or a value that does not convert to an integer, gives 100. A stored number is
// clamped, so 150 reads as 100 and -5 reads as 0.
int ThreeSplitScreenToolBarWidget::storedVolume()
{
    const QVariant stored = UserDataUtil::getInstance()->getValue(QLatin1String(kVolumeKey));
    bool ok = false;
    const int volume = stored.toInt(&ok);
    if (!stored.isValid() || !ok)
        return kDefaultVolume;
    return qBound(0, volume, 100);
}

// Without a live host, nothing is applied.
void ThreeSplitScreenToolBarWidget::applyVolume(int volume)
{
    // While the sound is switched off the lesson stays silent, whatever the slider says.
    if (LiveHost *host = LiveHost::get())
        host->setPlaybackVolume(muted() ? 0 : volume);
}

void ThreeSplitScreenToolBarWidget::showEvent(QShowEvent *event)
{
    // The store is read on every show rather than once in the constructor. Setting the slider
    // afterwards may fire valueChanged, which then stores the same clamped value again.
    const int volume = storedVolume();
    applyVolume(volume);
    horizontalSliderVolum->setValue(volume);
    QWidget::showEvent(event);
}

void ThreeSplitScreenToolBarWidget::on_pushButtonRefresh_clicked()
{
    if (m_livePage)
        m_livePage->reload();
    else
        qWarning() << "ThreeSplitScreenToolBarWidget: no class page to reload";
}

void ThreeSplitScreenToolBarWidget::on_pushButtonVolum_clicked()
{
    // For a checkable button the click has already toggled the checked state, so checked here
    // means the pupil has just switched the sound off.
    if (muted()) {
        pushButtonVolum->setStyleSheet(QLatin1String(kSoundOffStyle));
        applyVolume(0);
        return;
    }
    pushButtonVolum->setStyleSheet(QLatin1String(kSoundOnStyle));
    // Switching back on restores the stored volume, not 0, because muting never wrote to the
    // store.
    const int volume = storedVolume();
    applyVolume(volume);
    horizontalSliderVolum->setValue(volume);
}

void ThreeSplitScreenToolBarWidget::on_horizontalSliderVolum_valueChanged()
{
    const int volume = horizontalSliderVolum->value();
    applyVolume(volume);
    // The value is stored even while the sound is off, so the next switch-on restores the slider's
    // latest position.
    UserDataUtil::getInstance()->setValue(QLatin1String(kVolumeKey), volume);
}

// Checked means full screen, so the class page is hidden while the button is checked and shown
// again when it is unchecked.
void ThreeSplitScreenToolBarWidget::on_pushButtonFullScreen_clicked()
{
    // The button exists only in the two-pane window, whose class page this toggles.
    if (LiveHost *host = LiveHost::get())
        host->setWebViewVisible(!pushButtonFullScreen->isChecked());
}
