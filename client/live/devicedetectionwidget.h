#pragma once

#include "ui_devicedetectionwidget.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QComboBox;

// The device check before every live lesson: the microphone, loudspeaker and camera lists, the
// echo and test-sound tests, both volumes, the camera preview and the network probe's verdict.
// It keeps no device data of its own: the lists come from the Controller, and every choice, test
// and volume goes through the Controller's engine wrappers. Created hidden by the Controller with
// the main window as parent and kept for the whole run.
class DeviceDetectionWidget : public QWidget, public Ui::DeviceDetectionWidget
{
    Q_OBJECT

public:
    explicit DeviceDetectionWidget(QWidget *parent = nullptr);
    ~DeviceDetectionWidget() override;

    // The label the Controller hands to the engine as the camera preview's window.
    QLabel *videoLabel() const { return Ui::DeviceDetectionWidget::videoLabel; }

    // Refills the three lists from the Controller, keeping the devices the pupil chose earlier
    // (else the first of each list), and reads both volumes back.
    void refreshDevices();
    void setNetworkQuality(int quality);

    // 0 normal, 1 abnormal; other values change nothing.
    void setMicrophoneState(int state);
    void setSpeakerState(int state);
    void setCameraState(int state);

    // The word shown for a quality of the network probe.
    static QString networkQualityText(int quality);
    // The class page of the lesson in the application properties.
    static QString classPageAddress();

    static const char *const startTestText;
    static const char *const stopTestText;
    static const char *const playSoundText;
    static const char *const stopPlayText;
    static const char *const startPlayText;
    static const char *const lessonErrorText;
    // Shown when the lesson's channel cannot be joined.
    static const char *const joinFailedText;

private slots:
    void on_pushButtonClose_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_comboBoxMicrophone_currentIndexChanged(int index);
    void on_comboBoxLoudspeaker_currentIndexChanged(int index);
    void on_comboBoxCamera_currentIndexChanged(int index);
    void on_horizontalSlider_valueChanged();
    void on_horizontalSlider_2_valueChanged();
    void on_pushButtonEnterLive_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    // The window system's close is the close button's: back to the course page.
    void closeEvent(QCloseEvent *event) override;

public:
    // Both test buttons back to idle and every engine test stopped.
    void stopTests();

private:
    void addKeyAction(const QKeySequence &key, QPushButton *button);
};
