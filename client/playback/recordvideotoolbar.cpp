/*
 * Provides the full-screen player's bottom bar: a progress slider, play and pause, a time label,
 * speed steps and volume. The constructor builds the widgets. setPlayer connects a VLCPlayer's
 * duration, position and time signals to the slots that move the slider and the label, and every
 * user action goes to that player; without a player, the actions do nothing. The flags playing,
 * seeking and volumeKnown carry state between the slots, and closeEvent stores the volume only
 * after initVolume has run.
 */
#include "recordvideotoolbar.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "imslider.h"
#include "kit/windowlook.h"
#include "settingutil.h"
#include "vlcplayer.h"

namespace {

// This is the progress slider's resolution: the slider value divided by it is the fraction passed
// to SeekTo, and player positions from 0 to 1 are multiplied by it.
const int kSeekRange = 1000000;
// This volume is used when no valid volume from 0 to 100 is stored.
const int kDefaultVolume = 50;
// libvlc's state of a player that played to its end.
const int kStateEnded = 6;

// These are the speed choices, in order. The label shows text plus "X", and stepSpeed finds the
// current step by comparing against that text, so each text and the label must match exactly.
struct SpeedStep
{
    const char *text;
    float rate;
};
const SpeedStep kSpeedSteps[] = {{"0.75", 0.75f}, {"1.0", 1.0f},   {"1.25", 1.25f},
                                 {"1.5", 1.5f},   {"1.75", 1.75f}, {"2.0", 2.0f}};
const int kSpeedStepCount = int(std::size(kSpeedSteps));

} // namespace

recordVideoToolbar::recordVideoToolbar(QWidget *parent) : QWidget(parent)
{
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 100));
    setPalette(pal);
    setAutoFillBackground(true);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    availableWidth = available.width();
    availableHeight = available.height();
    setFixedSize(availableWidth, 80);
    // The bar sits on the bottom 80 pixels of the primary screen's available area, measured once
    // at construction.
    setGeometry(0, availableHeight - 80, availableWidth, 80);

    progressSlider = new ImSlider(this);
    progressSlider->setObjectName(QStringLiteral("progressSlider"));
    progressSlider->setFixedSize(availableWidth, 16);
    progressSlider->setOrientation(Qt::Horizontal);
    progressSlider->setCursor(Qt::PointingHandCursor);
    progressSlider->setRange(0, kSeekRange);
    progressSlider->setSingleStep(1);
    progressSlider->setValue(0);
    progressSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { background: transparent; }"
        "QSlider::handle:horizontal { width: 14px; height: 14px; background: #FFFFFF;"
        " border: 1px solid #0099FF; border-radius: 8px; }"
        "QSlider::add-page:horizontal { background: #F7F7F7; margin-top: 5px; margin-bottom: 5px; }"
        "QSlider::sub-page:horizontal { background: #4FA2FF; margin-top: 5px; margin-bottom: 5px; }"));
    // Seeks when a drag ends; an ImSlider click reports itself as a release as well, so a click
    // seeks at once.
    connect(progressSlider, &QSlider::sliderReleased, this, &recordVideoToolbar::sltSliderProcessReleased);
    connect(progressSlider, &QSlider::sliderPressed, this, &recordVideoToolbar::sltSliderProcessReleased);

    playButton = new QPushButton(this);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setFixedSize(25, 25);
    playButton->setCursor(Qt::PointingHandCursor);
    showPlayingLook(true);
    connect(playButton, &QPushButton::clicked, this, &recordVideoToolbar::sltPlay);

    timeLabel = new QLabel(this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setFixedSize(240, 20);
    timeLabel->setStyleSheet(
        QStringLiteral("background: transparent; font-family: \"微软雅黑\"; font-size: 20px;"));

    speedUpButton = new QPushButton(this);
    speedUpButton->setObjectName(QStringLiteral("speedUpButton"));
    speedUpButton->setFixedSize(45, 42);
    speedUpButton->setCursor(Qt::PointingHandCursor);
    // Both speed buttons start enabled, because the starting 1.0X is at neither end of the steps.
    setSpeedButtonEnabled(speedUpButton, true);
    connect(speedUpButton, &QPushButton::clicked, this, &recordVideoToolbar::sltSpeedUp);

    speedLabel = new QPushButton(this);
    speedLabel->setObjectName(QStringLiteral("speedLabel"));
    speedLabel->setFixedSize(40, 42);
    // This text must equal a kSpeedSteps text plus "X", or stepSpeed changes nothing.
    speedLabel->setText(QStringLiteral("1.0X"));
    speedLabel->setStyleSheet(
        QStringLiteral("background: rgba(0,0,0,0.6); color: #FFFFFF;"
                       " font-family: \"微软雅黑\"; font-size: 14px; text-align: center;"
                       " border: none;"));

    speedDownButton = new QPushButton(this);
    speedDownButton->setObjectName(QStringLiteral("speedDownButton"));
    speedDownButton->setFixedSize(45, 42);
    speedDownButton->setCursor(Qt::PointingHandCursor);
    setSpeedButtonEnabled(speedDownButton, true);
    connect(speedDownButton, &QPushButton::clicked, this, &recordVideoToolbar::sltSpeedDown);

    volumeButton = new QPushButton(this);
    volumeButton->setObjectName(QStringLiteral("volumeButton"));
    volumeButton->setFixedSize(24, 20);
    volumeButton->setCursor(Qt::PointingHandCursor);
    volumeButton->setStyleSheet(imageStyle(QStringLiteral("volumeNormal.png"),
                                           QStringLiteral("volumeHover.png"),
                                           QStringLiteral("volumePressed.png")));

    volumeSlider = new QSlider(this);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setFixedSize(69, 8);
    volumeSlider->setOrientation(Qt::Horizontal);
    volumeSlider->setCursor(Qt::PointingHandCursor);
    volumeSlider->setRange(0, 100);
    volumeSlider->setSingleStep(1);
    // This is a placeholder until initVolume sets the real volume; before that, closeEvent does
    // not store the slider.
    volumeSlider->setValue(10);
    volumeSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { background: transparent; }"
        "QSlider::handle:horizontal { width: 8px; height: 8px; background: #FFFFFF;"
        " border: 1px solid #0099FF; border-radius: 4px; }"
        "QSlider::add-page:horizontal { background: #F7F7F7; margin-top: 3px; margin-bottom: 3px; }"
        "QSlider::sub-page:horizontal { background: #4FA2FF; margin-top: 3px; margin-bottom: 3px; }"));
    // The player's volume is set when a drag ends; keyboard or wheel changes to the slider do not
    // reach the player.
    connect(volumeSlider, &QSlider::sliderReleased, this, &recordVideoToolbar::sltSliderVolumeReleased);
    connect(volumeSlider, &QSlider::sliderPressed, this, &recordVideoToolbar::sltSliderVolumeReleased);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(25, 0, 25, 0);
    row->addWidget(playButton, 0, Qt::AlignLeft);
    row->addSpacing(20);
    row->addWidget(timeLabel, 0, Qt::AlignLeft);
    row->addSpacing(300);
    row->addStretch();
    row->addWidget(speedUpButton, 0, Qt::AlignLeft);
    row->addSpacing(2);
    row->addWidget(speedLabel, 0, Qt::AlignCenter);
    row->addSpacing(2);
    row->addWidget(speedDownButton, 0, Qt::AlignLeft);
    row->addSpacing(50);
    row->addWidget(volumeButton, 0, Qt::AlignLeft);
    row->addSpacing(6);
    row->addWidget(volumeSlider, 0, Qt::AlignLeft);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(progressSlider);
    column->addLayout(row);
    column->addSpacing(10);

    updateTimeText();
}

QString recordVideoToolbar::formatTime(qint64 ms)
{
    // The low 32 bits count, as on the clock of a QTime; a negative length is libvlc's "unknown".
    const int wrapped = static_cast<int>(static_cast<quint32>(std::max<qint64>(ms, 0)));
    // Example: 3725000 ms gives 01:02:05 and -1 gives 00:00:00; a day or more wraps around
    // midnight.
    return QTime(0, 0).addMSecs(wrapped).toString(QStringLiteral("hh:mm:ss"));
}

// Every image comes from the application's resources under this prefix.
QString recordVideoToolbar::imagePath(const QString &name)
{
    return QStringLiteral(":/Vantrel/Resources/images/") + name;
}

// Example: imageStyle("a.png", "b.png", "") gives a normal rule carrying extra and a hover rule;
// an empty hover or pressed name leaves out that state's rule.
QString recordVideoToolbar::imageStyle(const QString &normal, const QString &hover, const QString &pressed,
                                       const QString &extra)
{
    QString style = QStringLiteral("QPushButton { border-image: url(%1); %2 }").arg(imagePath(normal), extra);
    if (!hover.isEmpty())
        style += QStringLiteral("QPushButton:hover { border-image: url(%1); }").arg(imagePath(hover));
    if (!pressed.isEmpty())
        style += QStringLiteral("QPushButton:pressed { border-image: url(%1); }").arg(imagePath(pressed));
    return style;
}

// Replacing the player first drops every connection from the old player to this bar, so only the
// current player drives the slider and the time; null leaves the bar unconnected.
void recordVideoToolbar::setPlayer(VLCPlayer *newPlayer)
{
    if (player)
        disconnect(player, nullptr, this, nullptr);
    player = newPlayer;
    if (!player)
        return;
    connect(player, &VLCPlayer::duration, this, &recordVideoToolbar::sltDuration);
    connect(player, &VLCPlayer::positionChanged, this, &recordVideoToolbar::sltPositionChanged);
    connect(player, &VLCPlayer::timeChanged, this, &recordVideoToolbar::sltTimeChanged);
}

// Call this after setPlayer; otherwise the volume reaches only the slider.
void recordVideoToolbar::initVolume()
{
    // The volume the pupil left the player with, when one was stored.
    int volume = kDefaultVolume;
    const QVariant stored = SettingUtil::getInstance()->getValue(QStringLiteral("volume"));
    bool ok = false;
    const int storedVolume = stored.toInt(&ok);
    // A stored value that is not a number or lies outside 0 to 100 is ignored, and 50 is used
    // instead.
    if (stored.isValid() && ok && storedVolume >= 0 && storedVolume <= 100)
        volume = storedVolume;

    if (player)
        player->SetVolume(volume);
    volumeSlider->setValue(volume);
    // From now on, closeEvent stores the slider's value.
    volumeKnown = true;
}

// Does the same as the player's duration signal, for callers that know the length beforehand.
void recordVideoToolbar::setDuration(qlonglong total)
{
    sltDuration(total);
}

void recordVideoToolbar::updateTimeText()
{
    // Shows the current time in white, then "/" and the total at 40% opacity, for example
    // 00:01:05/00:10:00.
    timeLabel->setText(tr("<font color = #FFFFFF>%1</font>").arg(currentTimeText) +
                       tr("<font style=\"color: rgba(255, 255, 255, 0.4)\">%1</font>")
                           .arg(QStringLiteral("/") + formatTime(totalTime)));
}

void recordVideoToolbar::showPlayingLook(bool isPlaying)
{
    const QString extra = QStringLiteral("background: transparent; border-radius: 2px;");
    if (isPlaying)
        playButton->setStyleSheet(imageStyle(QStringLiteral("pauseNormal.png"),
                                             QStringLiteral("pauseHover.png"),
                                             QStringLiteral("pausePressed.png"), extra));
    else
        playButton->setStyleSheet(imageStyle(QStringLiteral("playerNormal.png"),
                                             QStringLiteral("playerHover.png"),
                                             QStringLiteral("playerPressed.png"), extra));
}

void recordVideoToolbar::setSpeedButtonEnabled(QPushButton *button, bool enabled)
{
    // Any button other than speedUpButton is styled as the down button.
    const bool up = button == speedUpButton;
    const QString base = up ? QStringLiteral("speed/speedup_") : QStringLiteral("speed/speeddown_");
    const QString corners =
        up ? QStringLiteral("border-top-left-radius: 4px; border-bottom-left-radius: 4px;")
           : QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;");
    // A disabled button gets only its disabled image, with no hover or pressed state.
    if (enabled)
        button->setStyleSheet(imageStyle(base + QStringLiteral("normal.png"),
                                         base + QStringLiteral("hover.png"),
                                         base + QStringLiteral("pressed.png"), corners));
    else
        button->setStyleSheet(
            imageStyle(base + QStringLiteral("disabled.png"), QString(), QString(), corners));
    button->setEnabled(enabled);
}

void recordVideoToolbar::stepSpeed(int direction)
{
    QString text = speedLabel->text();
    if (text.isEmpty() || !player)
        return;
    // Works from the label: chop drops the trailing "X", and the match gives the current index.
    // Example: "1.25X" becomes "1.25", which is index 2, and +1 selects 1.5. An unknown label, or
    // a step past either end, changes nothing.
    text.chop(1);
    int current = -1;
    for (int i = 0; i < kSpeedStepCount; ++i) {
        if (text == QLatin1String(kSpeedSteps[i].text))
            current = i;
    }
    const int next = current + direction;
    if (current < 0 || next < 0 || next >= kSpeedStepCount)
        return;

    speedLabel->setText(QLatin1String(kSpeedSteps[next].text) + QLatin1Char('X'));
    player->SetRate(kSpeedSteps[next].rate);

    // A button is re-enabled only when the speed leaves its end; for example, stepping down from
    // 2.0 to 1.75 enables speed-up again.
    if (next == kSpeedStepCount - 1)
        setSpeedButtonEnabled(speedUpButton, false);
    else if (current == kSpeedStepCount - 1)
        setSpeedButtonEnabled(speedUpButton, true);
    if (next == 0)
        setSpeedButtonEnabled(speedDownButton, false);
    else if (current == 0)
        setSpeedButtonEnabled(speedDownButton, true);
}

void recordVideoToolbar::sltSpeedUp()
{
    stepSpeed(+1);
}

void recordVideoToolbar::sltSpeedDown()
{
    stepSpeed(-1);
}

// playing is this bar's own record, flipped on every click; the player's state is not read here.
void recordVideoToolbar::sltPlay()
{
    if (!player)
        return;
    if (playing) {
        playing = false;
        player->Pause();
    } else {
        playing = true;
        player->Play();
    }
    showPlayingLook(playing);
}

void recordVideoToolbar::sltSliderVolumeReleased()
{
    if (player)
        player->SetVolume(volumeSlider->value());
}

// seeking makes sltPositionChanged and sltTimeChanged ignore any updates that arrive during the
// calls below, so these updates do not move the slider or the time.
void recordVideoToolbar::sltSliderProcessReleased()
{
    seeking = true;
    // Example: a slider value of 250000 gives an fSeekValue of 0.25, a quarter of the video.
    const float fSeekValue = float(progressSlider->value() / double(kSeekRange));
    qDebug() << "============fSeekValue================" << fSeekValue;
    if (player) {
        if (player->GetPlayState() == kStateEnded) {
            // A video that played to its end has to be started again before it can move.
            player->Play();
            player->SeekTo(fSeekValue);
            playing = true;
            showPlayingLook(true);
        } else if (playing) {
            player->Pause();
            player->SeekTo(fSeekValue);
            player->Play();
        } else {
            // Pausing toggles: a paused video stays paused and only moves.
            player->SeekTo(fSeekValue);
        }
    }
    seeking = false;
}

void recordVideoToolbar::sltDuration(qlonglong nTotalTime)
{
    totalTime = nTotalTime;
    updateTimeText();
}

void recordVideoToolbar::sltPositionChanged(float position)
{
    if (seeking)
        return;
    // Scales the position from 0.0 to 1.0 to the slider's range, since 1000000 equals kSeekRange:
    // 0.25 gives 250000.
    progressSlider->setValue(int(position * 1000000.0f));
}

void recordVideoToolbar::sltTimeChanged(qlonglong time)
{
    if (seeking)
        return;
    currentTimeText = formatTime(time);
    updateTimeText();
    // Passes the raw milliseconds on to listeners once the label shows them.
    emit signalTimeChanged(time);
}

void recordVideoToolbar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Paints the same translucent black as the palette.
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
    QWidget::paintEvent(event);
}

void recordVideoToolbar::closeEvent(QCloseEvent *event)
{
    // A replay closed before its video started (it failed, or a lesson or the end of the login
    // closed it) never showed the pupil's volume: the slider's placeholder would overwrite it.
    if (volumeKnown)
        SettingUtil::getInstance()->setValue(QStringLiteral("volume"), volumeSlider->value());
    QWidget::closeEvent(event);
}

void recordVideoToolbar::showEvent(QShowEvent *event)
{
    // The bar is moved by animations right after show; Qt must treat it as mapped already.
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}
