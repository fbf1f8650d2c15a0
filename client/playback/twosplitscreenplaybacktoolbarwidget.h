#pragma once

#include <QWidget>

#include "ui_twosplitscreenplaybacktoolbarwidget.h"

// The bottom bar of the two-pane playback window: seek slider, play/pause, current and total
// time, the rate with its two step buttons, mute and volume. A frameless translucent window that
// the playback window slides in from the bottom edge. It acts on the player only through the
// Controller's player wrappers; the playback window feeds its displays.
class TwoSplitScreenPlaybackToolBarWidget : public QWidget, public Ui::TwoSplitScreenPlaybackToolBarWidget
{
    Q_OBJECT

public:
    explicit TwoSplitScreenPlaybackToolBarWidget(QWidget *parent = nullptr);
    ~TwoSplitScreenPlaybackToolBarWidget() override;

    void setTotalTime(qlonglong ms);
    void setCurrentTime(qlonglong ms);
    void setProgress(qlonglong value);

    // Back to the look of a video that starts playing, at rate 1, with sound, at 00:00:00. Each
    // replay starts with a new player, so nothing of the previous replay may show.
    void resetPlayback();

private slots:
    void on_horizontalSliderPlayProgress_sliderReleased();
    void on_pushButtonPlay_clicked();
    void on_pushButtonReduce_clicked();
    void on_pushButtonIncrease_clicked();
    void on_pushButtonVolum_clicked();
    void on_horizontalSliderVolum_sliderReleased();
    void on_pushButtonFullscreen_clicked();

private:
    void showPausedLook(bool paused);
    void showMutedLook(bool muted);
    void applyRate();

    float playRate = 1.0f;
};
