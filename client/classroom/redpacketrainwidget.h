#pragma once

#include "ui_redpacketrainwidget.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

// The red-packet rain: a screen-sized overlay over which a wave of 15 packets (RaindropLabel)
// slides down and to the left every second, with the lucky packet's countdown. A press anywhere
// claims the packet as RedPacketWidget does and closes it. Deletes itself on close; the drops go
// with it.
class RedPacketRainWidget : public QWidget, public Ui::RedPacketRainWidget
{
    Q_OBJECT

public:
    RedPacketRainWidget(QWidget *parent, int seconds);
    ~RedPacketRainWidget() override;

    void spawnRaindrops();

    struct Drop
    {
        QPoint start;
        QPoint end;
    };
    // The start and end points of the 15 drops of a wave in the rectangle r.
    static QList<Drop> waveGeometry(const QRect &r);

    int remainingSeconds() const { return secondsLeft; }

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void launchWave(const QRect &r);
    void countdownStep();

    int secondsLeft = 0;
    bool claimed = false;
};
