// The settings dialog over the real engine library and the stand-in RTC SDK: device lists, the
// sound tests, closing and saving (also after the engine is gone), the options in the per-user
// store, the section buttons, the version offer and the updater start. The updater start ends the
// program, so that case runs this binary again as a child with a stand-in updater beside it.

#include "controllertest.h"
#include "core/controller.h"
#include "kit/messageboxdiallog.h"
#include "core/userevent.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "settings/scrollarea.h"
#include "settings/setttingdialog.h"

#include "keyvaluestore.h"
#include "rtcsdktest.h"
#include "rtmsdktest.h"
#include "userdatautil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>

using rtcsdk::test::DeviceKind;
using Devices = std::vector<rtcsdk::test::Device>;
Q_DECLARE_METATYPE(Devices)

namespace {

const char kApplicationName[] = "OrvessaTavrin学生端";
const char kRegularIcon[] = "border-image: url(:/Vantrel/Resources/images/regular.png);";
const char kAbnormityIcon[] = "border-image: url(:/Vantrel/Resources/images/abnormity.png);";

// The stand-in updater: writes its arguments, each ended by a NUL, beside itself.
const char kUpdaterScript[] = "#!/bin/sh\n"
                              "out=\"$(dirname \"$0\")/update-arguments\"\n"
                              ": > \"$out.part\"\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                              "mv \"$out.part\" \"$out\"\n";

QString updaterPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/update");
}

QStringList rtcCalls()
{
    QStringList names;
    for (const auto &call : rtcsdk::test::calls())
        names << QString::fromStdString(call.name);
    return names;
}

QString stored(const char *key)
{
    return UserDataUtil::getInstance()->getValue(QLatin1String(key)).toString();
}

void post(const char *kind, const QVariantMap &params)
{
    Controller::getInstance()->postUserEvent(new QByteArray(kind), new QVariantMap(params));
}

// The child: the upgrade button of a dialog in a program whose version reply offered 3.1.0.
int runUpgradeChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.9.0"));
    const QJsonObject offer{{QStringLiteral("updateType"), 2},
                            {QStringLiteral("versionCode"), QStringLiteral("3.1.0")},
                            {QStringLiteral("path"), QString::fromUtf8(argv[2])},
                            {QStringLiteral("updateLog"), QString::fromUtf8(argv[3])}};
    Controller::getInstance()->onVersion(new QByteArray(
        QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("value"), offer}}).toJson()));
    // A page opened since (the feedback page) names its own address in the same property.
    app.setProperty("path", QStringLiteral("http://127.0.0.1:9/feedback/page"));
    SetttingDialog dialog(nullptr);
    dialog.showUpgradeButton();
    dialog.show();
    // A failed start shows a notice; it is answered so that the child can report it.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, []() {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    answer.start(50);
    // Pressed in the program's event loop, as the pupil presses it: the program then ends through
    // its own way out (exit code 0); a failed start keeps it running, which ends the child with 3.
    QTimer::singleShot(0, &dialog, [&dialog]() {
        dialog.pushButtonUpgrade->click();
        if (!Controller::getInstance()->isClosing())
            QCoreApplication::exit(3);
    });
    return app.exec();
}

} // namespace

class TestSetttingDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    Controller *controller = nullptr;
    SetttingDialog *dialog = nullptr;

    void showDialog()
    {
        dialog->show();
        // The keys are the window's shortcuts, which act in the active window.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
    }
    // A fresh engine whose device lists are these, listed into the visible dialog.
    void listDevices(const Devices &microphones, const Devices &speakers, const Devices &cameras)
    {
        rtcsdk::test::setDevices(DeviceKind::Recording, microphones);
        rtcsdk::test::setDevices(DeviceKind::Playback, speakers);
        rtcsdk::test::setDevices(DeviceKind::Video, cameras);
        if (!controller->hasEngine())
            controller->initSdk();
        dialog->comboBoxCamera->clear();
        QCOMPARE(controller->enumDevices(), 0);
        // The refill sets the camera list last (quietly); wait until the Controller dispatched it.
        QTRY_COMPARE(dialog->comboBoxCamera->count(), int(cameras.size()));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));
        setLessonProperties();
        controller = startControllerWithWindows(m_config.path());
        dialog = controller->setttingDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget *>(controller->mainWidget()));
        QVERIFY(dialog->isHidden());
    }

    void init()
    {
        rtcsdk::test::reset();
        rtmsdk::test::reset();
    }

    void cleanup()
    {
        dialog->hide();
        QVERIFY(rtcsdk::test::waitIdle());
        QFile::remove(updaterPath());
    }

    void cleanupTestCase()
    {
        controller->releaseSdk();
        delete controller->mainWidget();
    }

    // The first list is the microphones, with stored ids; the lists show names and apply ids.
    void deviceLists_data()
    {
        QTest::addColumn<Devices>("microphones");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("applied");

        const Devices twins{{"mic-a", "USB Mic"}, {"mic-b", "USB Mic"}, {"mic-c", "内置麦克风"}};
        // clang-format off
        QTest::newRow("nothing stored: the first") << twins << QString() << 0 << "mic-a";
        QTest::newRow("stored second twin stays") << twins << "mic-b" << 1 << "mic-b";
        QTest::newRow("stored last") << twins << "mic-c" << 2 << "mic-c";
        QTest::newRow("stored one is gone: the first") << twins << "mic-x" << 0 << "mic-a";
        QTest::newRow("empty list keeps the stored") << Devices{} << "mic-b" << -1 << "mic-b";
        // clang-format on
    }
    void deviceLists()
    {
        QFETCH(Devices, microphones);
        QFETCH(QString, storedId);
        QFETCH(int, shown);
        QFETCH(QString, applied);
        UserDataUtil::getInstance()->setValue(QStringLiteral("microphoneId"), storedId);
        showDialog();
        listDevices(microphones, {{"spk-1", "Speakers"}}, {{"cam-1", "Camera"}});

        QCOMPARE(dialog->comboBoxMicrophone->count(), int(microphones.size()));
        QCOMPARE(dialog->comboBoxMicrophone->currentIndex(), shown);
        QCOMPARE(stored("microphoneId"), applied);
        QCOMPARE(dialog->label_15->styleSheet(),
                 QString::fromLatin1(microphones.empty() ? kAbnormityIcon : kRegularIcon));
        QCOMPARE(dialog->label_12->styleSheet(), QString::fromLatin1(kRegularIcon));
        if (!microphones.empty()) {
            QCOMPARE(QString::fromStdString(rtcsdk::test::selectedDevice(DeviceKind::Recording)), applied);
            // Applied once per list, not once per entry.
            QCOMPARE(rtcCalls().count(QStringLiteral("setRecordingDevice")), 1);
        } else {
            QVERIFY(!rtcCalls().contains(QStringLiteral("setRecordingDevice")));
        }
        QCOMPARE(stored("loudspeakerId"), QStringLiteral("spk-1"));
        QCOMPARE(stored("cameraId"), QStringLiteral("cam-1"));

        // The pupil's choice among twins is the entry chosen, not the first of that name.
        if (microphones.size() > 1) {
            dialog->comboBoxMicrophone->setCurrentIndex(1);
            QCOMPARE(stored("microphoneId"), QStringLiteral("mic-b"));
            QCOMPARE(rtcsdk::test::selectedDevice(DeviceKind::Recording), std::string("mic-b"));
            // A later listing keeps it.
            listDevices(microphones, {{"spk-1", "Speakers"}}, {{"cam-1", "Camera"}});
            QCOMPARE(dialog->comboBoxMicrophone->currentIndex(), 1);
            QCOMPARE(stored("microphoneId"), QStringLiteral("mic-b"));
        }
    }

    // Lists arriving while the dialog is hidden leave it as it was.
    void hiddenDialogIsNotFed()
    {
        showDialog();
        listDevices({{"mic-1", "Mic"}}, {{"spk-1", "Speakers"}}, {{"cam-1", "Camera"}});
        post(UserEventKind::networkDetection, {{QStringLiteral("networkQuality"), 2}});
        QTRY_COMPARE(dialog->label_6->text(), QStringLiteral("良好"));
        dialog->hide();
        rtcsdk::test::setDevices(DeviceKind::Recording, {});
        QCOMPARE(controller->enumDevices(), 0);
        post(UserEventKind::networkDetection, {{QStringLiteral("networkQuality"), 5}});
        // Posted after both events, so handled after them.
        bool handled = false;
        QMetaObject::invokeMethod(
            this, [&handled]() { handled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(handled);
        QCOMPARE(dialog->comboBoxMicrophone->count(), 1);
        QCOMPARE(dialog->label_6->text(), QStringLiteral("良好"));
    }

    void networkQuality_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("text");
        auto test = [](int q) { return QVariantMap{{QStringLiteral("networkQuality"), q}}; };
        auto lesson = [](int tx, int rx) {
            return QVariantMap{{QStringLiteral("txQuality"), tx}, {QStringLiteral("rxQuality"), rx}};
        };
        // clang-format off
        const char *texts[] = {"未知", "极好", "良好", "一般", "略差", "非常差", "极差", "无法检测", "检测未完成"};
        for (int q = 0; q <= 8; ++q)
            QTest::addRow("test %d", q) << "networkDetection" << test(q) << QString::fromUtf8(texts[q]);
        QTest::newRow("test 9") << "networkDetection" << test(9) << "错误";
        QTest::newRow("test -1") << "networkDetection" << test(-1) << "错误";
        QTest::newRow("lesson 3/5: the better") << "networkQuality" << lesson(3, 5) << "一般";
        QTest::newRow("lesson 0/4: the known") << "networkQuality" << lesson(0, 4) << "略差";
        QTest::newRow("lesson 4/0: the known") << "networkQuality" << lesson(4, 0) << "略差";
        QTest::newRow("lesson 0/0: unknown") << "networkQuality" << lesson(0, 0) << "未知";
        // clang-format on
    }
    void networkQuality()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, params);
        QFETCH(QString, text);
        showDialog();
        dialog->label_6->setText(QStringLiteral("-"));
        post(kind.toLatin1().constData(), params);
        QTRY_COMPARE(dialog->label_6->text(), text);
        // The processor load has no row; it changes nothing.
        post(UserEventKind::cpuOccupy, {{QStringLiteral("cpuOccupy"), 37.6}});
        QTRY_COMPARE(dialog->label_6->text(), text);
    }

    // Each row clicks the test buttons in turn (m microphone, s loudspeaker) and checks the
    // buttons and what the engine does.
    void soundTests_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("microphoneText");
        QTest::addColumn<QString>("loudspeakerText");
        QTest::addColumn<bool>("echoTesting");
        QTest::addColumn<bool>("playbackTesting");
        // clang-format off
        QTest::newRow("microphone on") << "m" << "停止测试" << "播放声音" << true << false;
        QTest::newRow("microphone on, off") << "mm" << "开始测试" << "播放声音" << false << false;
        QTest::newRow("loudspeaker on") << "s" << "开始测试" << "停止播放" << false << true;
        QTest::newRow("loudspeaker on, off") << "ss" << "开始测试" << "播放声音" << false << false;
        QTest::newRow("microphone, then loudspeaker") << "ms" << "开始测试" << "停止播放" << false << true;
        QTest::newRow("loudspeaker, then microphone") << "sm" << "停止测试" << "播放声音" << true << false;
        // clang-format on
    }
    void soundTests()
    {
        QFETCH(QString, clicks);
        showDialog();
        if (!controller->hasEngine())
            controller->initSdk();
        for (const QChar c : clicks)
            QTest::mouseClick(c == QLatin1Char('m') ? dialog->pushButtonMicrophone
                                                    : dialog->pushButtonLoudspeaker,
                              Qt::LeftButton);
        QTEST(dialog->pushButtonMicrophone->text(), "microphoneText");
        QTEST(dialog->pushButtonLoudspeaker->text(), "loudspeakerText");
        QFETCH(bool, echoTesting);
        QFETCH(bool, playbackTesting);
        QCOMPARE(dialog->pushButtonMicrophone->isChecked(), echoTesting);
        QCOMPARE(dialog->pushButtonLoudspeaker->isChecked(), playbackTesting);
        QCOMPARE(rtcsdk::test::engineState().echoTesting, echoTesting);
        QCOMPARE(rtcsdk::test::playbackDeviceTesting(), playbackTesting);
        if (playbackTesting)
            QVERIFY(QString::fromStdString(rtcsdk::test::playbackDeviceTestFile())
                        .endsWith(QStringLiteral("/resources/musics/test.mp3")));
        // Back to idle for the next row.
        QTest::mouseClick(dialog->pushButtonClose, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
    }

    // However the pupil leaves (button or key), every test stops, the preview is not started
    // later, and saving also applies the chosen devices.
    void leaving_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("saves");
        // clang-format off
        QTest::newRow("close button") << 0 << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("save button") << 1 << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        // clang-format on
    }
    void leaving()
    {
        QFETCH(int, key);
        QFETCH(bool, saves);
        showDialog();
        listDevices({{"mic-1", "Mic"}, {"mic-2", "Mic 2"}}, {{"spk-1", "Speakers"}}, {{"cam-1", "Camera"}});
        dialog->comboBoxMicrophone->setCurrentIndex(1);
        // Stored elsewhere meanwhile (the device check): Save applies the dialog's own choice.
        UserDataUtil::getInstance()->setValue(QStringLiteral("microphoneId"), QStringLiteral("mic-1"));
        QCOMPARE(controller->testNetwork(true), 0);
        dialog->armPreview();
        QTest::mouseClick(dialog->pushButtonMicrophone, Qt::LeftButton);
        QVERIFY(rtcsdk::test::engineState().echoTesting);
        auto *previewTimer = dialog->findChild<QTimer *>(QStringLiteral("previewTimer"));
        QVERIFY(previewTimer && previewTimer->isActive());
        rtcsdk::test::clearCalls();

        if (key == 0)
            QTest::mouseClick(dialog->pushButtonClose, Qt::LeftButton);
        else if (key == 1)
            dialog->pushButtonSave->click(); // never shown; Return and Enter reach it
        else
            QTest::keyClick(dialog->comboBoxCamera, Qt::Key(key),
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QTRY_VERIFY(!dialog->isVisible());

        const rtcsdk::test::EngineState state = rtcsdk::test::engineState();
        QVERIFY(!state.echoTesting);
        QVERIFY(!state.lastmileTesting);
        QVERIFY(!rtcsdk::test::playbackDeviceTesting());
        QVERIFY(rtcCalls().contains(QStringLiteral("stopEchoTest")));
        QVERIFY(rtcCalls().contains(QStringLiteral("stopPlaybackDeviceTest")));
        QVERIFY(!previewTimer->isActive());
        QCOMPARE(dialog->pushButtonMicrophone->text(), QStringLiteral("开始测试"));
        QVERIFY(!dialog->pushButtonMicrophone->isChecked());
        QCOMPARE(stored("microphoneId"), saves ? QStringLiteral("mic-2") : QStringLiteral("mic-1"));
    }

    // Signed out while the dialog was open (the engine released): leaving still works.
    void leavingWithoutEngine_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("close") << false;
        QTest::newRow("save") << true;
    }
    void leavingWithoutEngine()
    {
        QFETCH(bool, save);
        showDialog();
        listDevices({{"mic-1", "Mic"}}, {{"spk-1", "Speakers"}}, {{"cam-1", "Camera"}});
        QTest::mouseClick(dialog->pushButtonLoudspeaker, Qt::LeftButton);
        dialog->armPreview();
        controller->releaseSdk();
        QVERIFY(!controller->hasEngine());
        // A test cannot start now, and the button does not pretend it did.
        QTest::mouseClick(dialog->pushButtonMicrophone, Qt::LeftButton);
        QCOMPARE(dialog->pushButtonMicrophone->text(), QStringLiteral("开始测试"));
        QVERIFY(!dialog->pushButtonMicrophone->isChecked());
        if (save)
            dialog->pushButtonSave->click();
        else
            QTest::mouseClick(dialog->pushButtonClose, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(stored("microphoneId"), QStringLiteral("mic-1"));
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // The two options are stored at once and by Save, read back by a fresh store, and shown
    // again at the next opening.
    void options()
    {
        UserDataUtil *store = UserDataUtil::getInstance();
        store->setValue(QStringLiteral("hardwareDecode"), true);
        store->setValue(QStringLiteral("renderingType"), QStringLiteral("DirectX"));
        showDialog();
        QVERIFY(dialog->checkBox->isChecked());
        QCOMPARE(dialog->comboBox->currentText(), QStringLiteral("DirectX"));

        dialog->checkBox->click();
        dialog->comboBox->setCurrentIndex(dialog->comboBox->findText(QStringLiteral("OpenGLSoftWare")));
        KeyValueStore later(store->filePath()); // what the next run reads
        QCOMPARE(later.getValue(QStringLiteral("hardwareDecode")), QVariant(false));
        QCOMPARE(later.getValue(QStringLiteral("renderingType")), QVariant(QStringLiteral("OpenGLSoftWare")));

        // A stored value that is no entry leaves the list as it is.
        dialog->hide();
        store->setValue(QStringLiteral("renderingType"), QStringLiteral("Vulkan"));
        store->setValue(QStringLiteral("hardwareDecode"), true);
        showDialog();
        QVERIFY(dialog->checkBox->isChecked());
        QCOMPARE(dialog->comboBox->currentText(), QStringLiteral("OpenGLSoftWare"));
        dialog->pushButtonSave->click();
        KeyValueStore saved(store->filePath());
        QCOMPARE(saved.getValue(QStringLiteral("renderingType")), QVariant(QStringLiteral("OpenGLSoftWare")));
        QCOMPARE(saved.getValue(QStringLiteral("hardwareDecode")), QVariant(true));
    }

    // The checked section button follows the scroll position (steps in order, one row per step).
    void sectionsFollowScrolling()
    {
        showDialog();
        QScrollBar *bar = dialog->scrollArea->verticalScrollBar();
        QVERIFY2(bar->maximum() > 431, qPrintable(QString::number(bar->maximum())));
        auto checked = [this]() {
            for (QPushButton *b :
                 {dialog->pushButtonSetting, dialog->pushButtonDevideCheck, dialog->pushButtonUpdate})
                if (b->isChecked())
                    return b->text();
            return QString();
        };
        bar->setValue(0);
        dialog->pushButtonSetting->setChecked(true);
        const QVector<QPair<int, QString>> steps{
            {10, "系统设置"},  {11, "系统设置"}, {260, "系统设置"}, {261, "设备检测"}, {430, "设备检测"},
            {431, "版本更新"}, {0, "系统设置"},  {300, "设备检测"}, {5, "设备检测"},   {0, "系统设置"}};
        for (const auto &step : steps) {
            bar->setValue(step.first);
            QVERIFY2(checked() == step.second, qPrintable(QString::number(step.first) + ": " + checked()));
        }
        // The buttons scroll to their sections.
        QTest::mouseClick(dialog->pushButtonUpdate, Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(checked(), QStringLiteral("版本更新"));
        QTest::mouseClick(dialog->pushButtonDevideCheck, Qt::LeftButton);
        QCOMPARE(bar->value(), 270);
        QCOMPARE(checked(), QStringLiteral("设备检测"));
        QTest::mouseClick(dialog->pushButtonSetting, Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(checked(), QStringLiteral("系统设置"));
    }

    // A left-button drag moves the frameless dialog, never below the available area's bottom.
    void dragging()
    {
        showDialog();
        // High enough that the first move stays clear of the bottom bound on any screen size.
        dialog->move(0, -1000);
        auto send = [this](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
            const QPoint local = dialog->mapFromGlobal(global);
            QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(dialog, &event);
        };
        const QPoint start = dialog->mapToGlobal(QPoint(100, 20));
        const QPoint before = dialog->pos();
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        QVERIFY(dialog->property("isPressed").toBool());
        send(QEvent::MouseMove, start + QPoint(30, -40), Qt::LeftButton);
        QCOMPARE(dialog->pos(), before + QPoint(30, -40));
        send(QEvent::MouseMove, start + QPoint(30, 5000), Qt::LeftButton);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(dialog->frameGeometry().bottom(), area.bottom());
        send(QEvent::MouseButtonRelease, start, Qt::NoButton);
        QVERIFY(!dialog->property("isPressed").toBool());
        const QPoint after = dialog->pos();
        send(QEvent::MouseMove, start + QPoint(80, -80), Qt::LeftButton);
        QCOMPARE(dialog->pos(), after);
    }

    void versionOffer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("offered");
        // clang-format off
        QTest::newRow("newer version") << QByteArray("{\"code\":0,\"value\":{\"updateType\":2,\"versionCode\":\"3.1.0\",\"path\":\"http://h/p.rar\",\"updateLog\":\"a b\"}}") << true;
        QTest::newRow("same version") << QByteArray("{\"code\":0,\"value\":{\"updateType\":2,\"versionCode\":\"3.0.0\",\"path\":\"http://h/p.rar\"}}") << false;
        QTest::newRow("newer, no packet") << QByteArray("{\"code\":0,\"value\":{\"updateType\":2,\"versionCode\":\"3.1.0\",\"path\":\"\"}}") << false;
        QTest::newRow("empty reply") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << false;
        QTest::newRow("no value") << QByteArray("{\"code\":500}") << false;
        // clang-format on
    }
    void versionOffer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, offered);
        dialog->pushButtonUpgrade->hide();
        qApp->setProperty("versionCode", QString());
        qApp->setProperty("path", QString());
        controller->onVersion(new QByteArray(reply));
        QCOMPARE(!dialog->pushButtonUpgrade->isHidden(), offered);
        QCOMPARE(!controller->upgradePath().isEmpty(), offered);
        // The version text is the installed one.
        dialog->setVersion(QStringLiteral("3.0.0"));
        QCOMPARE(dialog->label_20->text(), QStringLiteral("当前版本 V3.0.0"));
    }

    // The upgrade's packet comes from the newest version reply alone: a page that names its address
    // in the property "path" (the feedback page) changes nothing, and a reply without an offer
    // withdraws the button and the packet.
    void upgradeOfferStands()
    {
        const QByteArray offer("{\"code\":0,\"value\":{\"updateType\":2,\"versionCode\":\"3.1.0\",\"path\":"
                               "\"http://h/p.rar\"}}");
        const QByteArray noOffer("{\"code\":0,\"value\":{\"updateType\":2,\"versionCode\":\"3.0.0\",\"path\":"
                                 "\"http://h/p.rar\"}}");
        dialog->pushButtonUpgrade->hide();
        controller->onVersion(new QByteArray(offer));
        QVERIFY(!dialog->pushButtonUpgrade->isHidden());
        qApp->setProperty("path", QStringLiteral("http://h/feedback"));
        QCOMPARE(controller->upgradePath(), QStringLiteral("http://h/p.rar"));
        controller->onVersion(new QByteArray(noOffer));
        QVERIFY(dialog->pushButtonUpgrade->isHidden());
        QVERIFY(controller->upgradePath().isEmpty());
        // A failed query offers nothing new and leaves the standing offer as it was.
        controller->onVersion(new QByteArray(offer));
        controller->onVersion(new QByteArray());
        QVERIFY(!dialog->pushButtonUpgrade->isHidden());
        QCOMPARE(controller->upgradePath(), QStringLiteral("http://h/p.rar"));
    }

    // The upgrade starts the updater with its nine arguments and ends the program.
    void upgradeStartsUpdater_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("updateLog");
        QTest::addColumn<QString>("notes");
        // clang-format off
        QTest::newRow("notes with blanks") << "http://127.0.0.1:9/packet.rar" << "  1. a b\n2. c  " << "1.ab\n2.c";
        QTest::newRow("empty notes") << "http://127.0.0.1:9/packet.rar" << "" << "";
        QTest::newRow("address with blanks") << "http://127.0.0.1:9/up grade packet.rar" << "修复" << "修复";
        // clang-format on
    }
    void upgradeStartsUpdater()
    {
        QFETCH(QString, path);
        QFETCH(QString, updateLog);
        QFETCH(QString, notes);
        QFile script(updaterPath());
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kUpdaterScript);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString recorded = QCoreApplication::applicationDirPath() + QStringLiteral("/update-arguments");
        QFile::remove(recorded);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--upgrade-child"), path, updateLog});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().right(4000));

        // The updater is started detached and may still be writing.
        QTRY_VERIFY(QFileInfo::exists(recorded));
        QFile file(recorded);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> fields = file.readAll().split('\0');
        QCOMPARE(fields.takeLast(), QByteArray()); // after the last NUL
        QStringList arguments;
        for (const QByteArray &field : fields)
            arguments << QString::fromUtf8(field);
        QCOMPARE(arguments, (QStringList{"2", path, "vantrelixUpgradePacket.rar", "reminder", "2.9.0",
                                         "3.1.0", "Vantrel", QString::fromUtf8(kApplicationName), notes}));
        QFile::remove(recorded);
    }

    // Without an updater beside the program the pupil is told, and the program stays.
    void upgradeWithoutUpdater()
    {
        QFile::remove(updaterPath());
        showDialog();
        controller->onVersion(new QByteArray("{\"code\":0,\"value\":{\"updateType\":2,\"versionCode\":\"3.1."
                                             "0\",\"path\":\"http://h/p.rar\"}}"));
        dialog->showUpgradeButton();
        dialog->setVersion(QStringLiteral("3.0.0"));
        QTest::mouseClick(dialog->pushButtonUpdate, Qt::LeftButton);
        const QString dir = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        dialog->grab().save(dir + QStringLiteral("/setttingdialog-version.png"));
        QStringList texts;
        QTimer::singleShot(0, this, [&texts]() {
            auto *box = qobject_cast<MessageBoxDiallog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QLabel *label : box->findChildren<QLabel *>())
                texts << label->text();
            box->close();
        });
        QTest::mouseClick(dialog->pushButtonUpgrade, Qt::LeftButton);
        QVERIFY2(texts.contains(QString::fromUtf8(Controller::updaterFailedText)),
                 qPrintable(texts.join('|')));
        QVERIFY(dialog->isVisible());
        QVERIFY(controller->loginWidget()->isHidden());
    }

    // The Controller's opening: an engine, the device lists, the network test, the preview into
    // the dialog's label after a while, and all of it stopped by Escape.
    void openSettings()
    {
        controller->releaseSdk();
        rtcsdk::test::reset();
        rtcsdk::test::setDevices(DeviceKind::Recording, {{"mic-1", "Mic"}});
        bool ran = false;
        QTimer::singleShot(0, this, [this, &ran]() {
            ran = true;
            // A failed check returns early: the dialog must still close for the test to go on.
            auto closeOnFailure = qScopeGuard([this]() {
                if (QTest::currentTestFailed())
                    dialog->close();
            });
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->isModal());
            QVERIFY(controller->hasEngine());
            QTRY_COMPARE(dialog->comboBoxMicrophone->count(), 1);
            QVERIFY(rtcsdk::test::engineState().lastmileTesting);
            QCOMPARE(rtcsdk::test::deviceVolume(DeviceKind::Recording), 255);
            QCOMPARE(dialog->label_20->text(), QStringLiteral("当前版本 V3.0.0"));
            QTRY_VERIFY(rtcsdk::test::engineState().previewing);
            QCOMPARE(rtcsdk::test::engineState().localView, rtcsdk::view_t(dialog->videoLabel()->winId()));
            const QString dir = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
            QDir().mkpath(dir);
            dialog->grab().save(dir + QStringLiteral("/setttingdialog.png"));
            QTest::keyClick(dialog->comboBoxMicrophone, Qt::Key_Escape);
        });
        controller->openSettings();
        QVERIFY(ran);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!rtcsdk::test::engineState().lastmileTesting);
        QVERIFY(!rtcsdk::test::engineState().previewing);
        QVERIFY(controller->hasEngine());
    }
};

int main(int argc, char **argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--upgrade-child") == 0)
        return runUpgradeChild(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSetttingDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setttingdialog.moc"
