#include "live/devicedetectionwidget.h"

#include "../core/coretest.h"
#include "core/controller.h"
#include "portal/mainwidget.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"
#include "userdatautil.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <vector>

using rtcsdk::test::DeviceKind;
using Devices = std::vector<rtcsdk::test::Device>;

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Waits for a timer armed now with a longer interval than the device check's delayed preview:
// timers of one thread fire in the order they fall due, so once it fired the preview's did too.
bool waitPastPreviewDelay()
{
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy fired(&later, &QTimer::timeout);
    later.start(2500);
    return fired.wait(30000);
}

} // namespace

class TestDeviceDetectionWidget : public QObject
{
    Q_OBJECT

private:
    Controller *controller() { return Controller::getInstance(); }
    DeviceDetectionWidget *check() { return controller()->deviceDetectionWidget(); }

    // Opens the device check as a lesson entry does and waits for the lists to arrive.
    void openCheck()
    {
        EventRecorder recorder(controller());
        controller()->showDeviceCheck();
        QVERIFY(check()->isVisible());
        QVERIFY(rtcsdk::test::engineState().lastmileTesting);
        // The lists arrive as the posted "enumDevice" event, handled once the recorder saw it.
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("enumDevice")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        startController(m_config.path());
        QVERIFY(check());
    }

    void cleanupTestCase()
    {
        // The page goes before the web engine's profile does; the device check goes with it.
        controller()->releaseWindows();
    }

    void init()
    {
        rtcsdk::test::reset();
        rtmsdk::test::reset();
        setLessonProperties();
        for (const char *key : {"microphoneId", "loudspeakerId", "cameraId"})
            UserDataUtil::getInstance()->setValue(QLatin1String(key), QString());
    }

    void cleanup()
    {
        // The way out a pupil takes: it also puts the test buttons back to idle.
        if (check()->isVisible())
            check()->pushButtonClose->click();
        controller()->mainWidget()->hide();
        controller()->stopLoginStatusTimer();
        controller()->releaseSdk();
        controller()->setLiveMode(1);
        QVERIFY(rtcsdk::test::waitIdle());
        QVERIFY(rtmsdk::test::waitIdle());
    }

    // What the engine lists: names in order, an empty list marked abnormal, full microphone volume.
    void deviceLists()
    {
        rtcsdk::test::setDevices(DeviceKind::Recording,
                                 {{"mic-1", "Microphone One"}, {"mic-2", "麦克风 二"}});
        rtcsdk::test::setDevices(DeviceKind::Playback, {{"spk-1", "Speaker One"}});
        rtcsdk::test::setDevices(DeviceKind::Video, {});
        openCheck();

        DeviceDetectionWidget *w = check();
        QCOMPARE(w->comboBoxMicrophone->itemText(1), QStringLiteral("麦克风 二"));
        QCOMPARE(w->comboBoxLoudspeaker->count(), 1);
        QCOMPARE(w->comboBoxCamera->count(), 0);
        QVERIFY(w->label_4->styleSheet().contains(QLatin1String("regular.png")));
        QVERIFY(w->label_8->styleSheet().contains(QLatin1String("regular.png")));
        QVERIFY(w->label_21->styleSheet().contains(QLatin1String("abnormity.png")));
        QCOMPARE(w->label_21->toolTip(), text("设备异常，请检查是否被禁用或者驱动是否正常"));
        QCOMPARE(w->horizontalSlider->value(), 255);
        QCOMPARE(rtcsdk::test::deviceVolume(DeviceKind::Recording), 255);
        QVERIFY(!rtcsdk::test::deviceMute(DeviceKind::Recording));
        QVERIFY(!rtcsdk::test::deviceMute(DeviceKind::Playback));
        // A missing camera does not wipe the camera chosen earlier.
        QVERIFY(UserDataUtil::getInstance()->getValue(QStringLiteral("cameraId")).toString().isEmpty());

        w->setNetworkQuality(1);
        // The new text's width reaches the layout through a posted request.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QDir().mkpath(QStringLiteral(VANTREL_BINARY_DIR "/screenshots"));
        QVERIFY(w->grab().save(QStringLiteral(VANTREL_BINARY_DIR "/screenshots/devicecheck.png")));
    }

    // The device chosen earlier is kept by the refresh of a new lesson (else the first is taken),
    // stored and applied to the new engine.
    void storedChoiceSurvivesRefresh_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expectedIndex");
        // clang-format off
        QTest::newRow("second device stored") << "-2" << 1;
        QTest::newRow("nothing stored")       << ""   << 0;
        QTest::newRow("stored device gone")   << "-9" << 0;
        // clang-format on
    }
    void storedChoiceSurvivesRefresh()
    {
        QFETCH(QString, stored);
        QFETCH(int, expectedIndex);
        struct Kind
        {
            DeviceKind kind;
            const char *prefix;
            const char *key;
            QComboBox *DeviceDetectionWidget::*list;
        };
        const Kind kinds[] = {
            {DeviceKind::Recording, "mic", "microphoneId", &DeviceDetectionWidget::comboBoxMicrophone},
            {DeviceKind::Playback, "spk", "loudspeakerId", &DeviceDetectionWidget::comboBoxLoudspeaker},
            {DeviceKind::Video, "cam", "cameraId", &DeviceDetectionWidget::comboBoxCamera},
        };
        for (const Kind &k : kinds) {
            const std::string p = k.prefix;
            rtcsdk::test::setDevices(k.kind, {{p + "-1", "One"}, {p + "-2", "Two"}, {p + "-3", "Three"}});
            if (!stored.isEmpty())
                UserDataUtil::getInstance()->setValue(QLatin1String(k.key), QLatin1String(k.prefix) + stored);
        }
        openCheck();

        for (const Kind &k : kinds) {
            const QString expectedId =
                QStringLiteral("%1-%2").arg(QLatin1String(k.prefix)).arg(expectedIndex + 1);
            QCOMPARE((check()->*k.list)->currentIndex(), expectedIndex);
            QCOMPARE(UserDataUtil::getInstance()->getValue(QLatin1String(k.key)).toString(), expectedId);
            QCOMPARE(QString::fromStdString(rtcsdk::test::selectedDevice(k.kind)), expectedId);
        }
    }

    // Two devices of one name stay two choices: each entry applies its own device.
    void duplicateNames()
    {
        rtcsdk::test::setDevices(DeviceKind::Recording, {{"usb-a", "USB Audio"}, {"usb-b", "USB Audio"}});
        openCheck();
        QComboBox *list = check()->comboBoxMicrophone;
        list->setCurrentIndex(1);
        QCOMPARE(QString::fromStdString(rtcsdk::test::selectedDevice(DeviceKind::Recording)),
                 QStringLiteral("usb-b"));
        list->setCurrentIndex(0);
        QCOMPARE(QString::fromStdString(rtcsdk::test::selectedDevice(DeviceKind::Recording)),
                 QStringLiteral("usb-a"));
        QCOMPARE(UserDataUtil::getInstance()->getValue(QStringLiteral("microphoneId")).toString(),
                 QStringLiteral("usb-a"));
    }

    void volumesReachTheEngine()
    {
        openCheck();
        check()->horizontalSlider->setValue(100);
        check()->horizontalSlider_2->setValue(60);
        QCOMPARE(rtcsdk::test::deviceVolume(DeviceKind::Recording), 100);
        QCOMPARE(rtcsdk::test::deviceVolume(DeviceKind::Playback), 60);
    }

    // The two test buttons: m microphone test, s loudspeaker test, clicked in order.
    void testButtons_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("micText");
        QTest::addColumn<QString>("speakerText");
        QTest::addColumn<bool>("echoTest");
        QTest::addColumn<bool>("soundTest");
        // clang-format off
        QTest::newRow("microphone")            << "m"  << "停止测试" << "播放声音" << true  << false;
        QTest::newRow("microphone off")        << "mm" << "开始测试" << "播放声音" << false << false;
        QTest::newRow("loudspeaker")           << "s"  << "开始测试" << "停止播放" << false << true;
        QTest::newRow("loudspeaker off")       << "ss" << "开始测试" << "播放声音" << false << false;
        QTest::newRow("microphone then sound") << "ms" << "开始测试" << "停止播放" << false << true;
        QTest::newRow("sound then microphone") << "sm" << "停止测试" << "播放声音" << true  << false;
        // clang-format on
    }
    void testButtons()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, micText);
        QFETCH(QString, speakerText);
        QFETCH(bool, echoTest);
        QFETCH(bool, soundTest);
        openCheck();
        DeviceDetectionWidget *w = check();
        for (QChar c : clicks)
            (c == QLatin1Char('m') ? w->pushButton : w->pushButton_2)->click();

        QCOMPARE(w->pushButton->text(), micText);
        QCOMPARE(w->pushButton_2->text(), speakerText);
        QCOMPARE(w->pushButton->isChecked(), echoTest);
        QCOMPARE(w->pushButton_2->isChecked(), soundTest);
        QCOMPARE(rtcsdk::test::engineState().echoTesting, echoTest);
        QCOMPARE(rtcsdk::test::playbackDeviceTesting(), soundTest);
        if (soundTest)
            QVERIFY(rtcsdk::test::playbackDeviceTestFile().find("resources/musics/test.mp3") !=
                    std::string::npos);
    }

    void networkTexts_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("0") << 0 << "未知";
        QTest::newRow("1") << 1 << "极好";
        QTest::newRow("2") << 2 << "良好";
        QTest::newRow("3") << 3 << "一般";
        QTest::newRow("4") << 4 << "略差";
        QTest::newRow("5") << 5 << "非常差";
        QTest::newRow("6") << 6 << "极差";
        QTest::newRow("7") << 7 << "无法检测";
        QTest::newRow("8") << 8 << "检测未完成";
        QTest::newRow("9") << 9 << "错误";
        QTest::newRow("-1") << -1 << "错误";
        // clang-format on
    }
    // The probe's quality, as the engine reports it, reaches the open device check.
    void networkTexts()
    {
        QFETCH(int, quality);
        QFETCH(QString, expected);
        rtcsdk::test::setLastmileQuality(quality);
        openCheck();
        QTRY_COMPARE(check()->label_3->text(), expected);
        QCOMPARE(check()->label_3->styleSheet(), QStringLiteral("color:#67c23a;"));
    }

    // Escape acts as the close button: every test stops and the main window returns.
    void closeStopsTests_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("close button") << false;
        QTest::newRow("Escape") << true;
    }
    void closeStopsTests()
    {
        QFETCH(bool, byKey);
        openCheck();
        DeviceDetectionWidget *w = check();
        w->pushButton->click();
        QVERIFY(rtcsdk::test::engineState().echoTesting);

        if (byKey) {
            QApplication::setActiveWindow(w);
            QTRY_VERIFY(w->isActiveWindow());
            QTest::keyClick(w, Qt::Key_Escape);
        } else {
            w->pushButtonClose->click();
        }
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(controller()->mainWidget()->isVisible());
        QCOMPARE(w->pushButton->text(), text("开始测试"));
        QCOMPARE(w->pushButton_2->text(), text("开始播放"));
        QVERIFY(!w->pushButton->isChecked());
        const rtcsdk::test::EngineState state = rtcsdk::test::engineState();
        QVERIFY(!state.echoTesting);
        QVERIFY(!state.lastmileTesting);
        QVERIFY(!rtcsdk::test::playbackDeviceTesting());
    }

    // Left open, the check starts the camera preview into its label; left early, it does not.
    void delayedPreview_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::addColumn<bool>("previewing");
        // clang-format off
        QTest::newRow("stays open")   << ""      << true;
        QTest::newRow("closed")       << "close" << false;
        QTest::newRow("entered")      << "enter" << false;
        QTest::newRow("hidden")       << "hide"  << false;
        // clang-format on
    }
    void delayedPreview()
    {
        QFETCH(QString, leave);
        QFETCH(bool, previewing);
        controller()->setLiveMode(4);
        openCheck();
        DeviceDetectionWidget *w = check();
        if (leave == QLatin1String("close"))
            w->pushButtonClose->click();
        else if (leave == QLatin1String("enter"))
            w->pushButtonEnterLive->click();
        else if (leave == QLatin1String("hide"))
            w->hide();

        QVERIFY(waitPastPreviewDelay());
        QCOMPARE(rtcsdk::test::engineState().previewing, previewing);
        if (previewing)
            QCOMPARE(WId(rtcsdk::test::engineState().localView), w->videoLabel()->winId());
    }

    // Entering by Return, keypad Enter or a click: the live window of the lesson's mode and the
    // channels, or for an unknown mode the notice and the way back.
    void enterByLiveMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("joined");
        // clang-format off
        QTest::newRow("three-pane by Return")     << 4 << int(Qt::Key_Return) << true;
        QTest::newRow("two-pane by keypad Enter") << 5 << int(Qt::Key_Enter)  << true;
        QTest::newRow("two-pane by click")        << 5 << 0                   << true;
        QTest::newRow("no mode yet")              << 1 << 0                   << false;
        // clang-format on
    }
    void enterByLiveMode()
    {
        QFETCH(int, mode);
        QFETCH(int, key);
        QFETCH(bool, joined);
        controller()->setLiveMode(mode);
        openCheck();
        DeviceDetectionWidget *w = check();
        w->pushButton_2->click();
        QVERIFY(rtcsdk::test::playbackDeviceTesting());
        rtcsdk::test::clearCalls();
        rtmsdk::test::clearCalls();

        ModalAnswerer answerer;
        if (key) {
            QApplication::setActiveWindow(w);
            QTRY_VERIFY(w->isActiveWindow());
            QTest::keyClick(w, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        } else {
            w->pushButtonEnterLive->click();
        }
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!rtcsdk::test::playbackDeviceTesting());
        QCOMPARE(w->pushButton_2->text(), text("开始播放"));

        if (joined) {
            QTRY_VERIFY(callNames(rtmsdk::test::calls()).contains(QStringLiteral("login")));
            const QStringList rtc = callNames(rtcsdk::test::calls());
            QVERIFY(rtc.indexOf(QStringLiteral("setClientRole")) >= 0);
            QVERIFY(rtc.indexOf(QStringLiteral("joinChannel")) >
                    rtc.indexOf(QStringLiteral("setClientRole")));
            QVERIFY(answerer.texts().isEmpty());
            QVERIFY(!controller()->mainWidget()->isVisible());
        } else {
            QTRY_VERIFY(controller()->mainWidget()->isVisible());
            QVERIFY(answerer.texts().contains(text("课程异常,请联系客服")));
            QVERIFY(!callNames(rtcsdk::test::calls()).contains(QStringLiteral("joinChannel")));
            QVERIFY(!callNames(rtmsdk::test::calls()).contains(QStringLiteral("login")));
        }
    }

    // The class page address keeps each identifier in its own part of the address.
    void classPageAddress_data()
    {
        QTest::addColumn<QString>("lessonId");
        QTest::addColumn<QString>("studentId");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("plain")    << "77"   << "1001"   << "https://h5.test/slecture/interact/chat/77?studentId=1001";
        QTest::newRow("reserved") << "7/#8" << "1&x=2"  << "https://h5.test/slecture/interact/chat/7%2F%238?studentId=1%26x%3D2";
        // clang-format on
    }
    void classPageAddress()
    {
        QFETCH(QString, lessonId);
        QFETCH(QString, studentId);
        QFETCH(QString, expected);
        QCoreApplication *app = QCoreApplication::instance();
        app->setProperty("tavrinH5Url", QStringLiteral("https://h5.test"));
        app->setProperty("lessonId", lessonId);
        app->setProperty("studentId", studentId);
        QCOMPARE(DeviceDetectionWidget::classPageAddress(), expected);
        setLessonProperties();
    }

private:
    QTemporaryDir m_config;
};

int main(int argc, char **argv)
{
    // The main window, parent of the device check, holds a web view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestDeviceDetectionWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicedetectionwidget.moc"
