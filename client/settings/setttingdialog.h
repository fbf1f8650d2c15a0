#pragma once

#include "ui_setttingdialog.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <vector>

#include "rtcsdkcallback.h"

class QComboBox;
class QLabel;

// The pupil's settings: system options, device check and version update on one scrolling page,
// one button per section on the left. One instance, built hidden by the Controller and run
// modally by Controller::openSettings; the engine is reached only through
// the installed SettingsHost.
class SetttingDialog : public QDialog, public Ui::SetttingDialog
{
    Q_OBJECT

public:
    // The camera preview starts this long after the opening, once the engine has the devices open.
    static constexpr int previewDelayMs = 2000;

    explicit SetttingDialog(QWidget *parent = nullptr);
    ~SetttingDialog() override;

    // The camera preview label, whose native window receives the engine's camera test.
    QWidget *videoLabel() const;
    // Refills the three device lists from the host's lists, keeping the stored choices.
    void refreshDevices();
    void setNetworkQuality(int quality);
    // The dialog shows no processor load.
    void setCpuOccupy(int);
    void setVersion(QString version);
    void showUpgradeButton();
    // No upgrade on offer (any more): the button goes.
    void hideUpgradeButton();
    // Arms the camera preview; previewDue follows after previewDelayMs if the dialog is still open.
    void armPreview();

    // The text shown for a network quality on the RTC service's scale.
    static QString networkQualityText(int quality);

signals:
    void previewDue();

private slots:
    void on_pushButtonClose_clicked();
    void on_pushButtonSetting_clicked();
    void on_pushButtonDevideCheck_clicked();
    void on_pushButtonUpdate_clicked();
    void onUpdateButtonState(QString text);
    void on_checkBox_stateChanged(int state);
    void on_comboBox_currentIndexChanged(int index);
    void on_comboBoxMicrophone_currentIndexChanged(int index);
    void on_comboBoxLoudspeaker_currentIndexChanged(int index);
    void on_comboBoxCamera_currentIndexChanged(int index);
    void on_pushButtonMicrophone_clicked();
    void on_pushButtonLoudspeaker_clicked();
    void on_pushButtonUpgrade_clicked();
    void on_pushButtonSave_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public slots:
    void reject() override;

private:
    // Which of the two sound tests runs; the buttons show it and never both run.
    enum class DeviceTest
    {
        None,
        Microphone,
        Loudspeaker
    };
    void setDeviceTest(DeviceTest test);
    // Stops the sound tests, the camera preview and the network test.
    void stopAllTests();
    // Fills list with devices (their ids as item data), selects storedId or else the first device
    // and returns the id of the selected one; an empty list returns chosenId unchanged.
    static QString fillDeviceList(QComboBox *list, QLabel *statusIcon, const std::vector<DeviceInfo> &devices,
                                  const QString &storedId, const QString &chosenId);
    void storeOptions();

    QString m_microphoneId;
    QString m_loudspeakerId;
    QString m_cameraId;
    QTimer m_previewTimer;
    DeviceTest m_deviceTest = DeviceTest::None;
};
