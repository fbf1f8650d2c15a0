/*
 * Runs the device check shown before a live lesson. refreshDevices refills the three lists
 * silently, keeping the stored choices, and then applies the result to the engine once. After
 * that, the list, slider and test-button slots forward each change the pupil makes. Entering the
 * lesson stops the tests, loads the class page, picks the layout from the live mode and joins the
 * channel. A failure at either step returns to the main widget or leaves the lesson. Every engine
 * call is skipped when LiveHost::get() returns null, while the widgets still change.
 */
#include "devicedetectionwidget.h"

#include "devicelist.h"
#include "kit/session.h"

#include "kit/appproperties.h"
#include "kit/lifetime.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowactions.h"
#include "kit/windowdrag.h"
#include "kit/windowlook.h"
#include "livehost.h"
#include "userdatautil.h"

#include <QAction>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QUrl>

#include <vector>

namespace {

constexpr char kWindowTitle[] = "OrvessaTavrin学生端";
constexpr char kNormalStyle[] = "image: url(:/Vantrel/Resources/images/regular.png);";
constexpr char kAbnormalStyle[] = "image: url(:/Vantrel/Resources/images/abnormity.png);";
constexpr char kNormalTip[] = "设备正常";
constexpr char kAbnormalTip[] = "设备异常，请检查是否被禁用或者驱动是否正常";

void setDeviceState(QLabel *icon, int state)
{
    if (state == 0) {
        icon->setStyleSheet(QString::fromUtf8(kNormalStyle));
        icon->setToolTip(QString::fromUtf8(kNormalTip));
    } else if (state == 1) {
        icon->setStyleSheet(QString::fromUtf8(kAbnormalStyle));
        icon->setToolTip(QString::fromUtf8(kAbnormalTip));
    }
}

// Fills a list with the devices, each entry carrying its device's id, and makes the stored
// device current (else the first). The caller holds the list's signals back.
} // namespace

const char *const DeviceDetectionWidget::startTestText = "开始测试";
const char *const DeviceDetectionWidget::stopTestText = "停止测试";
const char *const DeviceDetectionWidget::playSoundText = "播放声音";
const char *const DeviceDetectionWidget::stopPlayText = "停止播放";
const char *const DeviceDetectionWidget::startPlayText = "开始播放";
const char *const DeviceDetectionWidget::lessonErrorText = "课程异常,请联系客服";
const char *const DeviceDetectionWidget::joinFailedText = "进入直播间失败";

DeviceDetectionWidget::DeviceDetectionWidget(QWidget *parent) : QWidget(parent)
{
    // Registers the "live" resource before setupUi, so the form can load images from it.
    Q_INIT_RESOURCE(live);
    setupUi(this);
    setFramelessLook(this, Qt::Dialog, WindowBackground::Opaque);
    // The whole window is dragged. A cursor below the primary screen's available height pins the
    // window where it would stand with the cursor on that edge.
    WindowDrag::install(this, WindowDrag::Limit::CursorOnAvailableBottom);
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setToolTip(QString::fromUtf8(kWindowTitle));
    // WindowDrag reads and writes this property on the window. It starts false, so a move before
    // any press drags nothing.
    setProperty("isPressed", false);

    // Return and the keypad's Enter are separate keys, so both are bound to entering the lesson,
    // and Escape to closing.
    addKeyAction(QKeySequence(Qt::Key_Return), pushButtonEnterLive);
    addKeyAction(QKeySequence(Qt::Key_Enter), pushButtonEnterLive);
    addKeyAction(QKeySequence(Qt::Key_Escape), pushButtonClose);
}

DeviceDetectionWidget::~DeviceDetectionWidget() = default;

void DeviceDetectionWidget::addKeyAction(const QKeySequence &key, QPushButton *button)
{
    auto *action = new QAction(this);
    action->setShortcut(key);
    // Holding the key triggers the action once instead of clicking the button repeatedly.
    action->setAutoRepeat(false);
    // The key presses the button visibly and clicks it, so it never acts on a disabled button.
    connect(action, &QAction::triggered, button, [button]() { animateClickWhileShown(button); });
    addAction(action);
}

void DeviceDetectionWidget::refreshDevices()
{
    LiveHost *host = LiveHost::get();
    // Without a host, all three lists come out empty and every device shows as abnormal.
    const std::vector<DeviceInfo> microphones = host ? host->microphones() : std::vector<DeviceInfo>();
    const std::vector<DeviceInfo> speakers = host ? host->speakers() : std::vector<DeviceInfo>();
    const std::vector<DeviceInfo> cameras = host ? host->cameras() : std::vector<DeviceInfo>();
    // Read before refilling: the choice slots write these keys, and the refill must not replace the
    // pupil's earlier choice by whatever device happens to come first.
    const QString microphoneId = storedDeviceId("microphoneId");
    const QString speakerId = storedDeviceId("loudspeakerId");
    const QString cameraId = storedDeviceId("cameraId");

    // fillDeviceList blocks the lists' signals, so the currentIndexChanged slots do not fire here.
    // The engine gets the choices once, below.
    fillDeviceList(comboBoxMicrophone, microphones, microphoneId);
    fillDeviceList(comboBoxLoudspeaker, speakers, speakerId);
    fillDeviceList(comboBoxCamera, cameras, cameraId);
    // An empty list shows the abnormal icon; a list with at least one device shows the normal one.
    setMicrophoneState(microphones.empty() ? 1 : 0);
    setSpeakerState(speakers.empty() ? 1 : 0);
    setCameraState(cameras.empty() ? 1 : 0);

    if (!host)
        return;
    // The new engine uses the chosen devices. An empty list applies nothing, so a device that is
    // missing for a moment is still the choice when it returns.
    if (!microphones.empty())
        host->setMicrophone(chosenDeviceId(comboBoxMicrophone));
    if (!speakers.empty())
        host->setSpeaker(chosenDeviceId(comboBoxLoudspeaker));
    if (!cameras.empty())
        host->setCamera(chosenDeviceId(comboBoxCamera));

    // These calls are not blocked. The sliders' valueChanged slots fire only when the value read
    // back differs from the slider's current value, and then they send it back to the engine.
    horizontalSlider->setValue(host->microphoneVolume());
    horizontalSlider_2->setValue(host->speakerVolume());
}

QString DeviceDetectionWidget::networkQualityText(int quality)
{
    // Indexes 0 to 8 pick an entry, so quality 8 gives the last one; 9, or any negative value,
    // gives the error word.
    static const char *const texts[] = {"未知",   "极好", "良好",     "一般",      "略差",
                                        "非常差", "极差", "无法检测", "检测未完成"};
    if (quality < 0 || quality >= int(sizeof texts / sizeof texts[0]))
        return QStringLiteral("错误");
    return QString::fromUtf8(texts[quality]);
}

void DeviceDetectionWidget::setNetworkQuality(int quality)
{
    label_3->setText(networkQualityText(quality));
}

void DeviceDetectionWidget::setMicrophoneState(int state)
{
    setDeviceState(label_4, state);
}

void DeviceDetectionWidget::setSpeakerState(int state)
{
    setDeviceState(label_8, state);
}

void DeviceDetectionWidget::setCameraState(int state)
{
    setDeviceState(label_21, state);
}

void DeviceDetectionWidget::stopTests()
{
    pushButton->setChecked(false);
    pushButton_2->setChecked(false);
    pushButton->setText(QString::fromUtf8(startTestText));
    pushButton_2->setText(QString::fromUtf8(startPlayText));
    LiveHost *host = LiveHost::get();
    if (!host)
        return;
    // The buttons are reset above even without a host; only the engine tests need one.
    host->testNetwork(false);
    host->testAudio(false);
    host->testSpeaker(false);
    host->testVideo(false);
}

void DeviceDetectionWidget::on_pushButtonClose_clicked()
{
    // Tests are stopped before hiding, so no echo or test sound keeps running behind the main
    // widget.
    stopTests();
    hide();
    if (LiveHost *host = LiveHost::get())
        host->showMainWidget();
}

void DeviceDetectionWidget::closeEvent(QCloseEvent *event)
{
    if (!redirectWindowSystemClose(this, event, [this]() { on_pushButtonClose_clicked(); }))
        QWidget::closeEvent(event);
}

// The echo test and the test sound exclude each other. This slot first stops the speaker test and
// resets its button. It then starts or stops the echo test according to the checked state the
// click left on pushButton.
void DeviceDetectionWidget::on_pushButton_clicked()
{
    LiveHost *host = LiveHost::get();
    pushButton_2->setChecked(false);
    pushButton_2->setText(QString::fromUtf8(playSoundText));
    if (host)
        host->testSpeaker(false);
    const bool start = pushButton->isChecked();
    pushButton->setText(QString::fromUtf8(start ? stopTestText : startTestText));
    if (host)
        host->testAudio(start);
}

// This slot mirrors on_pushButton_clicked: it turns the echo test off and then follows
// pushButton_2's checked state.
void DeviceDetectionWidget::on_pushButton_2_clicked()
{
    LiveHost *host = LiveHost::get();
    pushButton->setChecked(false);
    pushButton->setText(QString::fromUtf8(startTestText));
    if (host)
        host->testAudio(false);
    const bool start = pushButton_2->isChecked();
    pushButton_2->setText(QString::fromUtf8(start ? stopPlayText : playSoundText));
    if (host)
        host->testSpeaker(start);
}

// Refills are silent, so only the pupil's choices reach this slot. An index of -1 passes an empty
// id.
void DeviceDetectionWidget::on_comboBoxMicrophone_currentIndexChanged(int)
{
    if (LiveHost *host = LiveHost::get())
        host->setMicrophone(chosenDeviceId(comboBoxMicrophone));
}

void DeviceDetectionWidget::on_comboBoxLoudspeaker_currentIndexChanged(int)
{
    if (LiveHost *host = LiveHost::get())
        host->setSpeaker(chosenDeviceId(comboBoxLoudspeaker));
}

void DeviceDetectionWidget::on_comboBoxCamera_currentIndexChanged(int)
{
    if (LiveHost *host = LiveHost::get())
        host->setCamera(chosenDeviceId(comboBoxCamera));
}

// This slot also runs when refreshDevices sets a changed value, passing the engine's own volume
// back to it.
void DeviceDetectionWidget::on_horizontalSlider_valueChanged()
{
    if (LiveHost *host = LiveHost::get())
        host->setMicrophoneVolume(horizontalSlider->value());
}

void DeviceDetectionWidget::on_horizontalSlider_2_valueChanged()
{
    if (LiveHost *host = LiveHost::get())
        host->setSpeakerVolume(horizontalSlider_2->value());
}

QString DeviceDetectionWidget::classPageAddress()
{
    // The identifiers stay one path segment and one query value whatever they contain.
    auto value = [](const char *name) {
        // Each value is percent-encoded, so a lesson id "a/b c" becomes "a%2Fb%20c" and cannot add
        // a path segment or break the query.
        return QString::fromLatin1(QUrl::toPercentEncoding(appProperty(name).toString()));
    };
    return QStringLiteral("%1/slecture/interact/chat/%2?studentId=%3")
        .arg(AppProperties::tavrinH5Url(), value("lessonId"), value("studentId"));
}

void DeviceDetectionWidget::on_pushButtonEnterLive_clicked()
{
    stopTests();
    close();

    LiveHost *host = LiveHost::get();
    if (!host)
        return;
    // The address is the base URL followed by
    // /slecture/interact/chat/<lesson>?studentId=<student>; only the two identifiers are encoded.
    const QString address = classPageAddress();
    qDebug().noquote() << QStringLiteral("聊天区的地址：") + address;
    host->loadLiveUrl(address);

    switch (liveModeOf(host->liveMode())) {
    case LiveMode::TwoPane:
        host->showTwoSplitWidget();
        break;
    case LiveMode::ThreePane:
        host->showThreeSplitWidget();
        break;
    case LiveMode::Unknown: {
        // exec runs a nested event loop in which the lesson can end. The guard lets the code see
        // afterwards whether that happened.
        const LifetimeGuard lesson(Lifetime::Lesson);
        MessageBoxDiallog box(nullptr, QString::fromUtf8(lessonErrorText));
        box.setPage(1);
        box.exec();
        // Thrown out meanwhile: the login window is all there is now.
        if (lesson.ended())
            return;
        hide();
        host->showMainWidget();
        return;
    }
    }

    // This part is reached only after a two- or three-pane layout has been shown; the unknown mode
    // returned above.
    host->setPptVideoBackground(1);
    host->setLessonName(Session::lessonName());
    const int joined = host->joinChannel();
    // Any nonzero result counts as a failure, and the code is logged before the notice is shown.
    if (joined != 0) {
        // The lesson cannot go on without its channel: say so and go back as a leave would.
        qWarning() << "DeviceDetectionWidget: joining the lesson failed:" << joined;
        const LifetimeGuard lesson(Lifetime::Lesson);
        MessageBoxDiallog::showCentredNotice(nullptr, QString::fromUtf8(joinFailedText));
        // A lesson that has ended meanwhile (a kick-out) has been left already.
        if (!lesson.ended())
            host->leaveLesson(LeaveWay::Plain);
    }
}

void DeviceDetectionWidget::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped, true);
    QWidget::showEvent(event);
}
