/*
 * Runs the two-pane playback's control bar. Its handlers pass play, pause, seek, rate and volume
 * to the PlaybackHost singleton when one exists, then set the button looks themselves, so the
 * looks change even without a host. playRate moves in 0.5 steps between 0.5 and 2.0 and is echoed
 * in the speed label. The volume button mutes by sending 0, while the volume slider keeps its
 * value. Image paths, style sheets and time texts come from recordVideoToolbar's static helpers,
 * and resetPlayback() returns every control to its starting state for a new player.
 */
#include "twosplitscreenplaybacktoolbarwidget.h"

#include <QDebug>

#include "playbackhost.h"
#include "recordvideotoolbar.h"
#include "kit/windowlook.h"

// Q_INIT_RESOURCE has to be called outside any namespace, so this wrapper stays at file scope
// instead of in the anonymous namespace below.
static void initPlaybackResources()
{
    Q_INIT_RESOURCE(playback);
}

namespace {

// Each 0.5 step is exact in a float, so the bound checks compare exactly. From 1.0, the speed-up
// handler reaches 1.5 and 2.0, and the other handler reaches 0.5.
const float kMinRate = 0.5f;
const float kMaxRate = 2.0f;
const float kRateStep = 0.5f;

QString buttonImages(const QString &normal, const QString &hover, const QString &pressed)
{
    return recordVideoToolbar::imageStyle(normal, hover, pressed);
}

// Builds three rules from one image prefix. For example, "speed/speedup_" yields
// speedup_normal.png, speedup_hover.png and speedup_pressed.png. The corner radii sit only in the
// first, state-less rule, so they hold in every state.
QString stepButtonStyle(const QString &base, const QString &corners)
{
    const QString image =
        QStringLiteral("QPushButton { image: url(%1); background: transparent; %2 }")
            .arg(recordVideoToolbar::imagePath(base + QStringLiteral("normal.png")), corners);
    return image +
           QStringLiteral("QPushButton:hover { image: url(%1); }")
               .arg(recordVideoToolbar::imagePath(base + QStringLiteral("hover.png"))) +
           QStringLiteral("QPushButton:pressed { image: url(%1); }")
               .arg(recordVideoToolbar::imagePath(base + QStringLiteral("pressed.png")));
}

} // namespace

TwoSplitScreenPlaybackToolBarWidget::TwoSplitScreenPlaybackToolBarWidget(QWidget *parent) : QWidget(parent)
{
    initPlaybackResources();
    // setupUi creates the form's widgets, and every line below uses them, so it must come first.
    setupUi(this);
    playRate = 1.0f;
    setFramelessLook(this, Qt::Window);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Raises the rate, hence the speed-up images (and the other way round for Increase).
    pushButtonReduce->setStyleSheet(
        stepButtonStyle(QStringLiteral("speed/speedup_"),
                        QStringLiteral("border-top-left-radius: 4px; border-bottom-left-radius: 4px;"
                                       " border-top-right-radius: 0px; border-bottom-right-radius: 0px;")));
    pushButtonIncrease->setStyleSheet(
        stepButtonStyle(QStringLiteral("speed/speeddown_"),
                        QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;"
                                       " border-top-left-radius: 0px; border-bottom-left-radius: 0px;")));
    pushButtonFullscreen->hide();
}

TwoSplitScreenPlaybackToolBarWidget::~TwoSplitScreenPlaybackToolBarWidget() = default;

void TwoSplitScreenPlaybackToolBarWidget::setTotalTime(qlonglong ms)
{
    // The form's separator label stands between the two times already.
    labelTotalTime->setText(tr("<font style=\"color: rgba(255, 255, 255, 0.4)\">%1</font>")
                                .arg(recordVideoToolbar::formatTime(ms)));
}

void TwoSplitScreenPlaybackToolBarWidget::setCurrentTime(qlonglong ms)
{
    labelCurrentTime->setText(tr("<font color = #FFFFFF>%1</font>").arg(recordVideoToolbar::formatTime(ms)));
}

void TwoSplitScreenPlaybackToolBarWidget::setProgress(qlonglong value)
{
    // Clamping is done in 64 bits before narrowing to int, so an out-of-range time cannot wrap
    // into a wrong slider position.
    horizontalSliderPlayProgress->setValue(int(qBound<qlonglong>(
        horizontalSliderPlayProgress->minimum(), value, horizontalSliderPlayProgress->maximum())));
}

void TwoSplitScreenPlaybackToolBarWidget::resetPlayback()
{
    pushButtonPlay->setChecked(false);
    showPausedLook(false);
    pushButtonVolum->setChecked(false);
    showMutedLook(false);
    // A new player plays at full volume.
    horizontalSliderVolum->setValue(horizontalSliderVolum->maximum());
    playRate = 1.0f;
    pushButton->setText(QStringLiteral("1.0X"));
    horizontalSliderPlayProgress->setValue(0);
    setCurrentTime(0);
    setTotalTime(0);
}

void TwoSplitScreenPlaybackToolBarWidget::on_horizontalSliderPlayProgress_sliderReleased()
{
    // The slider value is sent as a fraction, so a value of 37 seeks to 0.37.
    const float fSeekValue = float(horizontalSliderPlayProgress->value() / 100.0);
    qDebug() << "====================fSeekValue====================" << fSeekValue;
    if (PlaybackHost *host = PlaybackHost::get())
        host->seekPlayer(fSeekValue);
}

void TwoSplitScreenPlaybackToolBarWidget::on_pushButtonPlay_clicked()
{
    // The click has toggled the button already; checked means paused.
    if (PlaybackHost *host = PlaybackHost::get()) {
        // With no host the player is left alone, but the look below still follows the button's
        // checked state.
        if (pushButtonPlay->isChecked())
            host->pausePlayer();
        else
            host->resumePlayer();
    }
    showPausedLook(pushButtonPlay->isChecked());
}

void TwoSplitScreenPlaybackToolBarWidget::on_pushButtonReduce_clicked()
{
    // At 2.0 the rate stays unchanged and applyRate() is skipped, yet the label is still
    // rewritten.
    if (playRate < kMaxRate) {
        playRate += kRateStep;
        applyRate();
    }
    // Format 'g' with precision -1 writes the shortest form, so 1.5 reads "1.5x" and 2.0 reads
    // "2x".
    pushButton->setText(QStringLiteral("%1x").arg(double(playRate), 0, 'g', -1));
}

void TwoSplitScreenPlaybackToolBarWidget::on_pushButtonIncrease_clicked()
{
    if (playRate > kMinRate) {
        playRate -= kRateStep;
        applyRate();
    }
    pushButton->setText(QStringLiteral("%1x").arg(double(playRate), 0, 'g', -1));
}

void TwoSplitScreenPlaybackToolBarWidget::applyRate()
{
    PlaybackHost *host = PlaybackHost::get();
    // A missing host or a nonzero result is only logged. playRate keeps the new value either way.
    if (!host || host->setPlayerRate(playRate) != 0)
        qWarning() << "TwoSplitScreenPlaybackToolBarWidget: the player refused the rate" << playRate;
}

void TwoSplitScreenPlaybackToolBarWidget::on_pushButtonVolum_clicked()
{
    // Checked means muted; unmuting gives back the volume the slider shows.
    const bool muted = pushButtonVolum->isChecked();
    // Muting sends 0 without touching the slider, so unmuting can send the slider's value again.
    if (PlaybackHost *host = PlaybackHost::get())
        host->setPlayerVolume(muted ? 0 : horizontalSliderVolum->value());
    showMutedLook(muted);
}

void TwoSplitScreenPlaybackToolBarWidget::on_horizontalSliderVolum_sliderReleased()
{
    if (PlaybackHost *host = PlaybackHost::get())
        host->setPlayerVolume(horizontalSliderVolum->value());
    // The sound is on again at the chosen volume; the button must not go on showing it muted.
    if (pushButtonVolum->isChecked()) {
        // Clearing the check here keeps the button in step with the sound, so a later click mutes
        // instead of unmuting.
        pushButtonVolum->setChecked(false);
        showMutedLook(false);
    }
}

void TwoSplitScreenPlaybackToolBarWidget::on_pushButtonFullscreen_clicked()
{
    // The button stays hidden: the two-pane playback has no full-screen mode of its own.
}

void TwoSplitScreenPlaybackToolBarWidget::showPausedLook(bool paused)
{
    // A paused player shows the play images and a playing one the pause images, so the button
    // shows what a click will do.
    if (paused)
        pushButtonPlay->setStyleSheet(buttonImages(QStringLiteral("playerNormal.png"),
                                                   QStringLiteral("playerHover.png"),
                                                   QStringLiteral("playerPressed.png")));
    else
        pushButtonPlay->setStyleSheet(buttonImages(QStringLiteral("pauseNormal.png"),
                                                   QStringLiteral("pauseHover.png"),
                                                   QStringLiteral("pausePressed.png")));
}

void TwoSplitScreenPlaybackToolBarWidget::showMutedLook(bool muted)
{
    // The muted state shows the silence images. The slider position is left as it is, so it still
    // shows the volume unmuting will restore.
    if (muted)
        pushButtonVolum->setStyleSheet(buttonImages(QStringLiteral("silenceNormal.png"),
                                                    QStringLiteral("silenceHover.png"),
                                                    QStringLiteral("silencePressed.png")));
    else
        pushButtonVolum->setStyleSheet(buttonImages(QStringLiteral("volumeNormal.png"),
                                                    QStringLiteral("volumeHover.png"),
                                                    QStringLiteral("volumePressed.png")));
}
