/*
 * Shows the red-packet rain as a screen-sized frameless overlay that deletes itself on close. The
 * constructor launches a first wave of drops and starts a one-second timer whose events launch
 * further waves, while a separate one-second QTimer counts down and closes it. Drops are child
 * labels, so they go with the overlay.
 */
#include "redpacketrainwidget.h"

#include "raindroplabel.h"
#include "redpacketwidget.h"
#include "kit/windowlook.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

namespace {

constexpr int kDropsPerWave = 15;
constexpr int kDropSpacing = 400;
constexpr int kDropHeight = 400;
constexpr int kFallMs = 5000;

} // namespace

RedPacketRainWidget::RedPacketRainWidget(QWidget *parent, int seconds) : QWidget(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    QScreen *primary = QGuiApplication::primaryScreen();
    setFixedSize(primary->virtualGeometry().width(), primary->geometry().height());
    spawnRaindrops();
    secondsLeft = seconds;
    // The pupil sees the rain's own time from the start, not the form's placeholder.
    label->setText(RedPacketWidget::countdownText(qMax(seconds, 0)));

    auto *countdown = new QTimer(this);
    countdown->setInterval(1000);
    connect(countdown, &QTimer::timeout, this, &RedPacketRainWidget::countdownStep);
    countdown->start();
}

RedPacketRainWidget::~RedPacketRainWidget() = default;

QList<RedPacketRainWidget::Drop> RedPacketRainWidget::waveGeometry(const QRect &r)
{
    QList<Drop> drops;
    for (int i = 0; i < kDropsPerWave; ++i) {
        // Truncated toward zero, as the fan was first laid out.
        const int endX = static_cast<int>(-r.width() * 0.5 + i * kDropSpacing);
        drops.append({QPoint(i * kDropSpacing, 0), QPoint(endX, r.height() + kDropHeight)});
    }
    return drops;
}

void RedPacketRainWidget::launchWave(const QRect &r)
{
    for (const Drop &drop : waveGeometry(r)) {
        auto *label = new RaindropLabel(this);
        label->animateDrop(drop.start, drop.end, kFallMs);
    }
}

void RedPacketRainWidget::spawnRaindrops()
{
    launchWave(QGuiApplication::primaryScreen()->virtualGeometry());
    // Each event of this timer reaches timerEvent, which lays out its waves in the available
    // rather than the virtual geometry.
    startTimer(1000, Qt::PreciseTimer);
}

void RedPacketRainWidget::timerEvent(QTimerEvent *)
{
    launchWave(QGuiApplication::primaryScreen()->availableGeometry());
}

void RedPacketRainWidget::countdownStep()
{
    // The current value is shown before the decrement. With seconds 3, the ticks show 3, 2 and 1,
    // and the fourth tick, about 4 s in, closes.
    if (secondsLeft > 0) {
        label->setText(RedPacketWidget::countdownText(secondsLeft));
        --secondsLeft;
    } else {
        close();
    }
}

void RedPacketRainWidget::mousePressEvent(QMouseEvent *)
{
    // Presses still queued before the deferred delete are ignored, so one overlay sends at most
    // one claim.
    if (claimed)
        return;
    claimed = true;
    qDebug() << "用户点击红包雨滴";
    RedPacketWidget::claim();
    close();
}
