/*
 * Shows the lucky red packet as a screen-sized frameless overlay that deletes itself on close. A
 * 250 ms timer drives the animation: the first ticks tilt the whole drawing, later ticks pulse the
 * open button, and each tick repaints. A one-second QTimer counts down and closes it. The first
 * press sends the claim, and claimOutcome later maps the service's reply to won, gone or failed.
 */
#include "redpacketwidget.h"

#include "service/httputil.h"
#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

namespace {

constexpr int kCodeWon = 0;
constexpr int kCodeGone = 10002;

} // namespace

RedPacketWidget::RedPacketWidget(QWidget *parent, int seconds) : QWidget(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    QScreen *primary = QGuiApplication::primaryScreen();
    setFixedSize(primary->virtualGeometry().width(), primary->geometry().height());

    packetImage = QPixmap(QStringLiteral(":/Vantrel/Resources/images/redPacket.png"));
    openImage = QPixmap(QStringLiteral(":/Vantrel/Resources/images/openRedPacket.png"));
    // The open image is shrunk to 90 % without keeping the ratio, so 200 x 100 becomes 180 x 90. A
    // null pixmap is left as it is.
    if (!openImage.isNull())
        openImage = openImage.scaled(static_cast<int>(openImage.width() * 0.9),
                                     static_cast<int>(openImage.height() * 0.9), Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation);
    tick = 0;
    buttonScale = 1.0;
    pulseStep = 0;
    tiltAngle = 0;
    // The timer is started after the state it animates is reset, so the first tick sees tick 0 and
    // scale 1.0.
    startTimer(250, Qt::PreciseTimer);
    secondsLeft = seconds;
    // The pupil sees the packet's own time from the start, not the form's placeholder.
    label->setText(countdownText(qMax(seconds, 0)));

    auto *countdown = new QTimer(this);
    countdown->setInterval(1000);
    connect(countdown, &QTimer::timeout, this, &RedPacketWidget::countdownStep);
    countdown->start();
}

RedPacketWidget::~RedPacketWidget() = default;

QString RedPacketWidget::countdownText(int seconds)
{
    // The first arg fills %1 with the caption and the second fills %2 with the number, so 5 reads
    // as the caption followed by a coloured "5s".
    return QStringLiteral(
               "<html><head/><body><p>%1<span style=\" color:#FFFFB000; \">%2s</span></p></body></html>")
        .arg(QStringLiteral("剩余时间："))
        .arg(seconds);
}

RedPacketWidget::ClaimOutcome RedPacketWidget::claimOutcome(const QByteArray &reply, int *amount)
{
    // The amount is zeroed before any check, so every Failed or Gone result leaves 0 behind.
    if (amount)
        *amount = 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ClaimOutcome::Failed;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("code"));
    if (!code.isDouble())
        return ClaimOutcome::Failed;
    if (code.toInt(-1) == kCodeGone)
        return ClaimOutcome::Gone;
    // A win needs the code to be exactly 0, both as an int and as a double, so a fractional code
    // such as 0.5 fails.
    if (code.toInt(-1) != kCodeWon || code.toDouble() != 0.0)
        return ClaimOutcome::Failed;
    if (amount)
        *amount = object.value(QStringLiteral("data")).toObject().value(QStringLiteral("amount")).toInt();
    return ClaimOutcome::Won;
}

void RedPacketWidget::claim()
{
    HttpUtil::getInstance()->drawRedPacket(QCoreApplication::instance()->property("redPacketUrl").toString());
}

void RedPacketWidget::countdownStep()
{
    if (secondsLeft > 0) {
        label->setText(countdownText(secondsLeft));
        --secondsLeft;
    } else {
        close();
    }
}

void RedPacketWidget::timerEvent(QTimerEvent *)
{
    ++tick;
    // At 250 ms a tick, ticks 1 and 2 tilt to -20 degrees, ticks 3 and 4 tilt to +20, and tick 5
    // rights it. The pulse takes over from tick 6.
    if (tick < 3) {
        tiltAngle = -20.0;
    } else if (tick < 5) {
        tiltAngle = 20.0;
    } else if (tick < 6) {
        tiltAngle = 0.0;
    } else if (pulseStep < 10) {
        if (pulseStep == 0 || pulseStep == 2)
            buttonScale *= 1.2;
        else if (pulseStep == 1 || pulseStep == 3)
            buttonScale /= 1.2;
        else
            buttonScale = 1.0;
        ++pulseStep;
    } else {
        pulseStep = 0;
    }
    repaint();
}

void RedPacketWidget::mousePressEvent(QMouseEvent *)
{
    // One claim per packet, whatever presses are still queued behind the first.
    if (claimed)
        return;
    claimed = true;
    qDebug() << "学生点击拼手气红包";
    claim();
    close();
}

void RedPacketWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
    const int w = width();
    const int h = height();
    // Both images are centred, truncated toward zero, and the open image sits 50 px lower. The
    // pivot is the packet's centre.
    const int x1 = static_cast<int>((w - packetImage.width()) * 0.5);
    const int y1 = static_cast<int>((h - packetImage.height()) * 0.5);
    const QPointF pivot(packetImage.width() * 0.5 + x1, packetImage.height() * 0.5 + y1);
    const int x2 = static_cast<int>((w - openImage.width()) * 0.5);
    const int y2 = static_cast<int>((h - openImage.height()) * 0.5 + 50.0);
    // While tick is below 5, the rotation about the packet's centre applies to both images. From
    // tick 5 on, only the open image is scaled, about the same pivot.
    if (tick < 5) {
        painter.translate(pivot);
        painter.rotate(tiltAngle);
        painter.translate(-pivot);
        painter.drawPixmap(x1, y1, packetImage);
        painter.drawPixmap(x2, y2, openImage);
    } else {
        painter.save();
        painter.drawPixmap(x1, y1, packetImage);
        painter.restore();
        painter.translate(pivot);
        painter.scale(buttonScale, buttonScale);
        painter.translate(-pivot);
        painter.drawPixmap(x2, y2, openImage);
    }
    painter.end();
    QWidget::paintEvent(event);
}
