/*
 * Runs the settings window: it loads and stores the hardware-decode and rendering options through
 * UserDataUtil, fills the microphone, loudspeaker and camera lists from SettingsHost and passes
 * each choice back to it, and runs the two sound tests so that at most one is active. Three
 * navigation buttons scroll the page to fixed offsets, and ScrollArea's updateButtonState signal
 * checks the button whose text matches the section in view. armPreview starts a single-shot timer
 * that emits previewDue only while the dialog is visible. Every exit, including a successful
 * updater launch, goes through reject, which stops all tests first.
 */
#include "setttingdialog.h"

#include "live/devicelist.h"

#include "kit/windowactions.h"
#include "kit/appproperties.h"
#include "kit/updaterlaunch.h"
#include "settingshost.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowdrag.h"
#include "kit/windowlook.h"
#include "userdatautil.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>


namespace {

// Style for the device status labels; fillDeviceList picks the abnormity image when a kind has no
// devices and the regular one otherwise.
const char kIconRegular[] = "border-image: url(:/Vantrel/Resources/images/regular.png);";
const char kIconAbnormity[] = "border-image: url(:/Vantrel/Resources/images/abnormity.png);";
const char kScrollBarStyle[] = "QScrollBar:vertical{background: #ffffff;width: 8px;}"
                               "QScrollBar::handle:vertical{background: #FFD8D8D8;min-height: 40px;"
                               "width: 8px;border-radius:4px;}";
// Scroll positions of the three sections; the last is past the end and lands there.
constexpr int kSettingTop = 0;
constexpr int kDeviceCheckTop = 270;
constexpr int kUpdateTop = 900;

const char kMicrophoneIdle[] = "开始测试";
const char kMicrophoneRunning[] = "停止测试";
const char kLoudspeakerIdle[] = "播放声音";
const char kLoudspeakerRunning[] = "停止播放";

// The labels are UTF-8 byte literals, so each one must be converted with fromUtf8 before it
// reaches a widget.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

SetttingDialog::SetttingDialog(QWidget *parent) : QDialog(parent), m_previewTimer(this)
{
    // Registers the compiled resource file before setupUi, so the form's image URLs and the status
    // icons resolve.
    Q_INIT_RESOURCE(settings);
    setupUi(this);
    setFramelessLook(this, Qt::Dialog, WindowBackground::Opaque);
    WindowDrag::install(this, WindowDrag::Limit::WindowAboveAvailableBottom);
    setProperty("isPressed", false);
    scrollArea->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
    // The upgrade button appears only through showUpgradeButton; the save button stays hidden, but
    // the Return and Enter keys still reach it.
    pushButtonSave->hide();
    pushButtonUpgrade->hide();
    // ScrollArea reports the section in view by its title, and onUpdateButtonState matches that
    // title against the button texts.
    connect(scrollArea, &ScrollArea::updateButtonState, this, &SetttingDialog::onUpdateButtonState);

    // The keys belong to the whole window, so they work whichever child has the focus and also
    // click the save button that is never shown.
    auto addKey = [this](const char *name, const QKeySequence &key, QPushButton *button) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        // Holding the key down triggers the action once, not once per repeat.
        action->setAutoRepeat(false);
        connect(action, &QAction::triggered, button, [button]() { animateClickWhileShown(button); });
        addAction(action);
    };
    addKey("&returnAction", QKeySequence(Qt::Key_Return), pushButtonSave);
    // Keypad Enter carries the keypad modifier, so it needs its own sequence next to Return.
    addKey("&enterAction", QKeySequence(Qt::KeypadModifier | Qt::Key_Enter), pushButtonSave);
    addKey("&escAction", QKeySequence(Qt::Key_Escape), pushButtonClose);

    m_previewTimer.setObjectName(QStringLiteral("previewTimer"));
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(previewDelayMs);
    // The visibility check covers a timeout that is already queued when the dialog closes;
    // hideEvent stops only a timer that has not yet fired.
    connect(&m_previewTimer, &QTimer::timeout, this, [this]() {
        if (isVisible())
            emit previewDue();
    });
}

SetttingDialog::~SetttingDialog() = default;

QWidget *SetttingDialog::videoLabel() const
{
    return label_10;
}

void SetttingDialog::armPreview()
{
    m_previewTimer.start();
}

QString SetttingDialog::networkQualityText(int quality)
{
    // Indexes 0 to 8 map to these texts; quality 3 shows texts[3].
    static const char *const texts[] = {"未知",   "极好", "良好",     "一般",      "略差",
                                        "非常差", "极差", "无法检测", "检测未完成"};
    // Anything outside the table, such as -1 or 9, shows the error text instead of reading past
    // the array.
    if (quality < 0 || quality >= int(sizeof texts / sizeof texts[0]))
        return text("错误");
    return text(texts[quality]);
}

void SetttingDialog::setNetworkQuality(int quality)
{
    label_6->setText(networkQualityText(quality));
}

void SetttingDialog::setCpuOccupy(int)
{
}

void SetttingDialog::setVersion(QString version)
{
    label_20->setText(QStringLiteral("%1 V%2").arg(text("当前版本"), version));
}

void SetttingDialog::showUpgradeButton()
{
    pushButtonUpgrade->show();
}

void SetttingDialog::hideUpgradeButton()
{
    pushButtonUpgrade->hide();
}

QString SetttingDialog::fillDeviceList(QComboBox *list, QLabel *statusIcon,
                                       const std::vector<DeviceInfo> &devices, const QString &storedId,
                                       const QString &chosenId)
{
    ::fillDeviceList(list, devices, storedId);
    // The status icon reflects only whether the kind has any device, not whether the chosen one
    // works.
    statusIcon->setStyleSheet(QString::fromLatin1(devices.empty() ? kIconAbnormity : kIconRegular));
    return devices.empty() ? chosenId : chosenDeviceId(list);
}

void SetttingDialog::refreshDevices()
{
    // The stored choices first: applying the first device of a list would overwrite them.
    const QString storedMicrophone = storedDeviceId("microphoneId");
    const QString storedLoudspeaker = storedDeviceId("loudspeakerId");
    const QString storedCamera = storedDeviceId("cameraId");

    SettingsHost *host = SettingsHost::get();
    // Without a host all three lists are empty, so every icon shows the abnormal state and the
    // three ids keep their previous values.
    const std::vector<DeviceInfo> microphones = host ? host->microphones() : std::vector<DeviceInfo>();
    const std::vector<DeviceInfo> speakers = host ? host->speakers() : std::vector<DeviceInfo>();
    const std::vector<DeviceInfo> cameras = host ? host->cameras() : std::vector<DeviceInfo>();
    m_microphoneId =
        fillDeviceList(comboBoxMicrophone, label_15, microphones, storedMicrophone, m_microphoneId);
    m_loudspeakerId =
        fillDeviceList(comboBoxLoudspeaker, label_12, speakers, storedLoudspeaker, m_loudspeakerId);
    m_cameraId = fillDeviceList(comboBoxCamera, label_18, cameras, storedCamera, m_cameraId);

    // An empty list keeps the stored choice for when the device comes back.
    if (!host)
        return;
    // The host is told only about kinds that have devices. A kind with none keeps its previous
    // setting instead of receiving an id that may be empty.
    if (!microphones.empty())
        host->setMicrophone(m_microphoneId);
    if (!speakers.empty())
        host->setSpeaker(m_loudspeakerId);
    if (!cameras.empty())
        host->setCamera(m_cameraId);
}

void SetttingDialog::on_comboBoxMicrophone_currentIndexChanged(int index)
{
    // Clearing or refilling a list reports index -1; it is ignored so it does not wipe the chosen
    // id or reach the host.
    if (index < 0)
        return;
    m_microphoneId = deviceIdAt(comboBoxMicrophone, index);
    if (SettingsHost *host = SettingsHost::get())
        host->setMicrophone(m_microphoneId);
}

void SetttingDialog::on_comboBoxLoudspeaker_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    m_loudspeakerId = deviceIdAt(comboBoxLoudspeaker, index);
    if (SettingsHost *host = SettingsHost::get())
        host->setSpeaker(m_loudspeakerId);
}

void SetttingDialog::on_comboBoxCamera_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    m_cameraId = deviceIdAt(comboBoxCamera, index);
    if (SettingsHost *host = SettingsHost::get())
        host->setCamera(m_cameraId);
}

// Turns the chosen sound test on and the other one off, then sets both buttons from the test that
// actually runs. When a start fails, its button goes back to unchecked with the idle text.
void SetttingDialog::setDeviceTest(DeviceTest test)
{
    SettingsHost *host = SettingsHost::get();
    // The test that is not wanted stops first, so the two never run at once.
    if (!host) {
        test = DeviceTest::None;
    } else if (test == DeviceTest::Microphone) {
        host->testSpeaker(false);
        // Without an engine (or a device) no test runs, and the button says so.
        if (host->testAudio(true) != 0)
            test = DeviceTest::None;
    } else if (test == DeviceTest::Loudspeaker) {
        host->testAudio(false);
        if (host->hasEngine())
            host->testSpeaker(true);
        else
            test = DeviceTest::None;
    } else {
        host->testAudio(false);
        host->testSpeaker(false);
    }
    m_deviceTest = test;
    const bool microphone = test == DeviceTest::Microphone;
    const bool loudspeaker = test == DeviceTest::Loudspeaker;
    pushButtonMicrophone->setChecked(microphone);
    pushButtonMicrophone->setText(text(microphone ? kMicrophoneRunning : kMicrophoneIdle));
    pushButtonLoudspeaker->setChecked(loudspeaker);
    pushButtonLoudspeaker->setText(text(loudspeaker ? kLoudspeakerRunning : kLoudspeakerIdle));
}

// A checkable button has already toggled when clicked fires, so isChecked is the state the user
// asked for.
void SetttingDialog::on_pushButtonMicrophone_clicked()
{
    setDeviceTest(pushButtonMicrophone->isChecked() ? DeviceTest::Microphone : DeviceTest::None);
}

void SetttingDialog::on_pushButtonLoudspeaker_clicked()
{
    setDeviceTest(pushButtonLoudspeaker->isChecked() ? DeviceTest::Loudspeaker : DeviceTest::None);
}

// Stopping the timer cancels a preview that is armed but not yet due; testVideo(false) ends one
// already running.
void SetttingDialog::stopAllTests()
{
    setDeviceTest(DeviceTest::None);
    m_previewTimer.stop();
    if (SettingsHost *host = SettingsHost::get()) {
        host->testVideo(false);
        host->testNetwork(false);
    }
}

void SetttingDialog::on_pushButtonClose_clicked()
{
    // QDialog turns a close of a visible dialog into reject(), so the close button also stops the
    // tests.
    close();
}

void SetttingDialog::reject()
{
    // Every way out ends here (the close button, Save, Escape in any child): nothing keeps the
    // devices busy behind a closed dialog.
    stopAllTests();
    QDialog::reject();
}

// Writes both options again, though their change handlers already store them on every change.
void SetttingDialog::storeOptions()
{
    UserDataUtil *store = UserDataUtil::getInstance();
    store->setValue(QStringLiteral("hardwareDecode"), checkBox->isChecked());
    store->setValue(QStringLiteral("renderingType"), comboBox->currentText());
}

// Also fires when showEvent loads the stored value, which then writes back the same value.
void SetttingDialog::on_checkBox_stateChanged(int)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("hardwareDecode"), checkBox->isChecked());
}

void SetttingDialog::on_comboBox_currentIndexChanged(int)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("renderingType"), comboBox->currentText());
}

void SetttingDialog::on_pushButtonSave_clicked()
{
    // Options go first so they are stored even if the host is missing.
    storeOptions();
    // A kind that never had a device keeps what is stored.
    if (SettingsHost *host = SettingsHost::get()) {
        if (!m_microphoneId.isEmpty())
            host->setMicrophone(m_microphoneId);
        if (!m_loudspeakerId.isEmpty())
            host->setSpeaker(m_loudspeakerId);
        if (!m_cameraId.isEmpty())
            host->setCamera(m_cameraId);
    }
    // Closing stops every test, as the close button does.
    close();
}

void SetttingDialog::on_pushButtonUpgrade_clicked()
{
    // The packet of the standing offer: the property "path" may name a page opened since.
    SettingsHost *host = SettingsHost::get();
    // Without a host the packet is empty, which leads to the same path as no offer.
    const QString packet = host ? host->upgradePath() : QString();
    if (packet.isEmpty()) {
        qWarning() << "SetttingDialog::on_pushButtonUpgrade_clicked: no upgrade on offer";
        // The button is hidden so the user cannot keep retrying an offer that no longer exists.
        hideUpgradeButton();
        return;
    }
    // The updater gets the mode "reminder", the packet, the running version, the version code, the
    // application name and the update log.
    const QStringList arguments = UpdaterLaunch::arguments(
        QStringLiteral("reminder"), packet, QCoreApplication::applicationVersion(),
        appProperty("versionCode").toString(), QCoreApplication::applicationName(),
        appProperty("updateLog").toString());
    if (!UpdaterLaunch::start(arguments, "SetttingDialog::on_pushButtonUpgrade_clicked")) {
        // On a failed launch the dialog stays open and the program keeps running.
        MessageBoxDiallog::showCentredNotice(this, text(UpdaterLaunch::kFailedText));
        return;
    }
    // The updater takes over: the program ends as any way out ends it, leaving the lesson first.
    reject();
    if (host)
        host->closeProgram();
    else
        QCoreApplication::quit();
}

void SetttingDialog::on_pushButtonSetting_clicked()
{
    // Each navigation button sets the scroll bar value to the top of its section; kUpdateTop goes
    // past the end, and the scroll bar clamps it to its maximum.
    scrollArea->verticalScrollBar()->setValue(kSettingTop);
}

void SetttingDialog::on_pushButtonDevideCheck_clicked()
{
    scrollArea->verticalScrollBar()->setValue(kDeviceCheckTop);
}

void SetttingDialog::on_pushButtonUpdate_clicked()
{
    scrollArea->verticalScrollBar()->setValue(kUpdateTop);
}

void SetttingDialog::onUpdateButtonState(QString section)
{
    // A title that matches none of the three buttons leaves their checked states unchanged.
    if (section == pushButtonSetting->text())
        pushButtonSetting->setChecked(true);
    else if (section == pushButtonDevideCheck->text())
        pushButtonDevideCheck->setChecked(true);
    else if (section == pushButtonUpdate->text())
        pushButtonUpdate->setChecked(true);
}

void SetttingDialog::showEvent(QShowEvent *event)
{
    UserDataUtil *store = UserDataUtil::getInstance();
    checkBox->setChecked(store->getValue(QStringLiteral("hardwareDecode")).toBool());
    // findText returns -1 for a stored text the list does not contain, such as an empty one, and
    // the current index then stays as it is.
    const int rendering = comboBox->findText(store->getValue(QStringLiteral("renderingType")).toString());
    if (rendering >= 0)
        comboBox->setCurrentIndex(rendering);
    setAttribute(Qt::WA_Mapped);
    QDialog::showEvent(event);
}

void SetttingDialog::hideEvent(QHideEvent *event)
{
    // However the dialog went away, a preview armed for it must not start behind it.
    m_previewTimer.stop();
    QDialog::hideEvent(event);
}
