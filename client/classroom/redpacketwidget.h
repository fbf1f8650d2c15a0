#pragma once

#include "ui_redpacketwidget.h"

#include <QByteArray>
#include <QPixmap>
#include <QWidget>

// The lucky red packet: a screen-sized overlay with a shaking packet whose open button then
// pulses, and a countdown. A press anywhere claims the packet (one request) and closes it; when the
// countdown runs out first it closes unclaimed. Created for each packet; deletes itself on close.
class RedPacketWidget : public QWidget, public Ui::RedPacketWidget
{
    Q_OBJECT

public:
    RedPacketWidget(QWidget *parent, int seconds);
    ~RedPacketWidget() override;

    // What a claim's reply (the body HttpUtil hands over with finishDrawRedPacket) means. A failed
    // request arrives as an empty body; a body that is no JSON object, has no integer "code" or a
    // code the service does not use for a claim is a failure too, never a win of 0 coins.
    enum class ClaimOutcome
    {
        Won,   // "code" 0: *amount holds data.amount (0 when absent)
        Gone,  // "code" 10002: all packets taken ("手慢了，红包抢完啦")
        Failed // anything else: nothing to show
    };
    static ClaimOutcome claimOutcome(const QByteArray &reply, int *amount = nullptr);
    // Rich text of the countdown label for a number of seconds.
    static QString countdownText(int seconds);
    // Sends the claim of the packet named by the application properties (HttpUtil::drawRedPacket
    // with the property "redPacketUrl").
    static void claim();

    int ticks() const { return tick; }
    double tilt() const { return tiltAngle; }
    double scale() const { return buttonScale; }
    int remainingSeconds() const { return secondsLeft; }

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void countdownStep();

    QPixmap packetImage;
    QPixmap openImage;
    int tick = 0;
    int pulseStep = 0;
    double tiltAngle = 0;
    double buttonScale = 1.0;
    int secondsLeft = 0;
    bool claimed = false;
};
