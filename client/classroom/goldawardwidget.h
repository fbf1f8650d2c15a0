#pragma once

#include "ui_goldawardwidget.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The gold-coin award: a desktop-sized overlay on which a coin grows, a golden glow turns behind
// it and a line tells the coins earned, with a sound; it closes itself after a short countdown.
// Types: 0 sign-in, 1 lesson assessment, 2 right answer (with a counting close button), 3 red
// packet. Created for each award and shown at once by its creator; it deletes itself on close.
// Its sound starts when it is shown: the coin sound it plays itself, the right answer's sound it
// asks its host to play (soundRequested), like the other answer overlays.
class GoldAwardWidget : public QWidget, public Ui::GoldAwardWidget
{
    Q_OBJECT

public:
    GoldAwardWidget(QWidget *parent, int type, int amount);
    ~GoldAwardWidget() override;

    void startTimers();
    void stopAnimation();

    QLabel *textLabel = nullptr;
    QPushButton *closeButton = nullptr;

    int ticks() const { return tick; }
    float scale() const { return coinScale; }
    float angle() const { return glowAngle; }
    int remainingSeconds() const { return secondsLeft; }

    // The words before the amount for a type; empty for an unknown type.
    static QString typeWords(int type);

signals:
    void soundRequested(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void countdownStep();

    QPixmap coinImage;
    QPixmap glowImage;
    int tick = 0;
    float coinScale = 0.4f;
    float glowAngle = 1.0f;
    int secondsLeft = 2;
    QTimer *countdownTimer = nullptr;
    int m_type = 0;
    bool m_soundStarted = false;
};
