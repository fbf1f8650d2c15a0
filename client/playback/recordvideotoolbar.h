#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ImSlider;
class QLabel;
class QPushButton;
class QSlider;
class VLCPlayer;

// The full-screen player's bottom bar: seek slider, play/pause, time, six speed steps and volume.
// A separate frameless window owned by the player window. It drives the window's VLCPlayer directly
// and forwards the video time to the window.
class recordVideoToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit recordVideoToolbar(QWidget *parent = nullptr);

    void setPlayer(VLCPlayer *player);
    void initVolume();
    void setDuration(qlonglong total);

    // "hh:mm:ss" of a time in milliseconds; wraps after 24 hours, an unknown (negative) time reads 0.
    static QString formatTime(qint64 ms);
    static QString imagePath(const QString &name);
    // Style sheet of an image button: normal, hover and pressed images (an empty name leaves the state out).
    static QString imageStyle(const QString &normal, const QString &hover, const QString &pressed,
                              const QString &extra = QString());

signals:
    void signalTimeChanged(qlonglong time);

public slots:
    void sltPlay();
    void sltSpeedUp();
    void sltSpeedDown();
    void sltSliderVolumeReleased();
    void sltSliderProcessReleased();
    void sltDuration(qlonglong nTotalTime);
    void sltPositionChanged(float position);
    void sltTimeChanged(qlonglong time);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateTimeText();
    void showPlayingLook(bool isPlaying);
    void setSpeedButtonEnabled(QPushButton *button, bool enabled);
    void stepSpeed(int direction);

    int availableWidth = 0;
    int availableHeight = 0;
    ImSlider *progressSlider = nullptr;
    QPushButton *playButton = nullptr;
    QPushButton *speedUpButton = nullptr;
    QPushButton *speedDownButton = nullptr;
    QPushButton *speedLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QPushButton *volumeButton = nullptr;
    QSlider *volumeSlider = nullptr;
    // Set once the stored volume has been applied; only then does a close store the slider's.
    bool volumeKnown = false;
    QPointer<VLCPlayer> player;
    bool playing = true;
    qint64 totalTime = 0;
    bool seeking = false;
    QString currentTimeText = QStringLiteral("00:00");
};
