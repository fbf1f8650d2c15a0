/*
 * Drives the live tool bar through its volume button and slider. It checks the playback volume the
 * RTC test engine receives and the value kept in user data. It then checks the monitoring panel's
 * network and CPU labels and the speaking widgets' name labels. The Controller and its SDK start
 * once for the whole case over a temporary config folder. init gives each test a fresh host and
 * tool bar, and cleanup deletes them and clears the stored volume. Playback volume is read back
 * through rtcsdk::test::engineState, so each check sees the last value sent to the engine.
 */
#include "controllertest.h"
#include "core/controller.h"
#include "live/speakingwidget.h"
#include "live/systemmonitoringwidget.h"
#include "live/threesplitscreentoolbarwidget.h"
#include "live/waitspeakingwidget.h"
#include "rtcsdktest.h"
#include "userdatautil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The user-data key under which the bar keeps the slider's volume. Tests set and clear it directly
// to control what show() finds.
const QString kVolumeKey = QStringLiteral("volumValue");

// Returns the playback volume the test engine last received, whichever code set it.
int playbackVolume()
{
    return rtcsdk::test::engineState().playbackSignalVolume;
}

} // namespace

// The live tool bar against the stand-in engine, and the monitoring panel's tables.
class TestLiveBars : public QObject
{
    Q_OBJECT

private:
    // Holds the Controller's configuration; it must outlive the whole case because the Controller
    // is started once over its path.
    QTemporaryDir m_config;
    // Owns the bar as its child. Resetting it deletes the bar and leaves m_bar dangling until the
    // next init.
    std::unique_ptr<QWidget> m_host;
    ThreeSplitScreenToolBarWidget *m_bar = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Lesson properties go in before the Controller starts. The engine state is reset before
        // initSdk so that it reflects only this run.
        setLessonProperties();
        rtcsdk::test::reset();
        startController(m_config.path())->initSdk();
    }

    // Releases the SDK that initTestCase initialised.
    void cleanupTestCase() { Controller::getInstance()->releaseSdk(); }

    void init()
    {
        m_host = std::make_unique<QWidget>();
        m_bar = new ThreeSplitScreenToolBarWidget(m_host.get());
        m_bar->resize(800, 60);
        // A known volume of 77 lets tests tell whether building or showing the bar changed it.
        Controller::getInstance()->setPlaybackVolume(77);
    }

    void cleanup()
    {
        m_host.reset();
        // Removing the stored volume makes each test start from "never stored".
        UserDataUtil::getInstance()->setValue(kVolumeKey, QVariant());
    }

    // Building the bar must neither push a volume to the engine nor store one, and the slider
    // starts at 100.
    void builtWithoutTouchingTheVolume()
    {
        QCOMPARE(playbackVolume(), 77);
        QVERIFY(!UserDataUtil::getInstance()->getValue(kVolumeKey).isValid());
        QVERIFY(m_bar->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(m_bar->horizontalSliderVolum->value(), 100);
        // The page toggle belongs to the two-pane window only.
        QVERIFY(m_bar->pushButtonFullScreen->isHidden());
        // Passing true as the second constructor argument builds the two-pane variant, the only
        // one that shows the page toggle.
        ThreeSplitScreenToolBarWidget twoPane(m_host.get(), true);
        QVERIFY(!twoPane.pushButtonFullScreen->isHidden());
    }

    // stored is what user data holds before show, applied is the engine volume after show, and
    // slider is the slider's value. Muted rows apply 0 but keep the slider at the stored value or
    // 100. Both 400 and "x" fall back to 100, and a stored 0 is kept rather than treated as
    // absent.
    void showAppliesStoredVolume_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("slider");
        // clang-format off
        QTest::newRow("never stored")    << QVariant()    << false << 100 << 100;
        QTest::newRow("stored 0")        << QVariant(0)   << false << 0   << 0;
        QTest::newRow("stored 40")       << QVariant(40)  << false << 40  << 40;
        QTest::newRow("muted, 40")       << QVariant(40)  << true  << 0   << 40;
        QTest::newRow("muted, never")    << QVariant()    << true  << 0   << 100;
        QTest::newRow("out of range")    << QVariant(400) << false << 100 << 100;
        QTest::newRow("not a number")    << QVariant("x") << false << 100 << 100;
        // clang-format on
    }
    void showAppliesStoredVolume()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, muted);
        QFETCH(int, applied);
        QFETCH(int, slider);
        UserDataUtil::getInstance()->setValue(kVolumeKey, stored);
        // Muting before the first show checks that show() keeps the silence.
        if (muted)
            m_bar->pushButtonVolum->click();
        // Signals are blocked so that moving the slider to 55 reaches neither the engine nor user
        // data; show() must then replace 55 with the stored value.
        m_bar->horizontalSliderVolum->blockSignals(true);
        m_bar->horizontalSliderVolum->setValue(55);
        m_bar->horizontalSliderVolum->blockSignals(false);
        // Resets the engine to 77 after a possible mute click, so that applied measures only what
        // show() does.
        Controller::getInstance()->setPlaybackVolume(77);

        m_bar->show();
        QCOMPARE(playbackVolume(), applied);
        QCOMPARE(m_bar->horizontalSliderVolum->value(), slider);
        // Showing again changes nothing.
        m_bar->hide();
        m_bar->show();
        QCOMPARE(playbackVolume(), applied);
        QCOMPARE(m_bar->pushButtonVolum->isChecked(), muted);
    }

    // Slider moves reach both the engine and user data. The mute button zeroes the engine and
    // swaps the icon but leaves the slider where it was.
    void muteAndSlider()
    {
        m_bar->show();
        m_bar->horizontalSliderVolum->setValue(40);
        QCOMPARE(playbackVolume(), 40);
        QCOMPARE(UserDataUtil::getInstance()->getValue(kVolumeKey).toInt(), 40);

        m_bar->pushButtonVolum->click();
        QCOMPARE(playbackVolume(), 0);
        QVERIFY(m_bar->pushButtonVolum->styleSheet().contains("silenceNormal.png"));
        QCOMPARE(m_bar->horizontalSliderVolum->value(), 40);

        // Moving the slider while the sound is off keeps the lesson silent and stores the choice.
        m_bar->horizontalSliderVolum->setValue(60);
        QCOMPARE(playbackVolume(), 0);
        QCOMPARE(UserDataUtil::getInstance()->getValue(kVolumeKey).toInt(), 60);

        // Unmuting applies the value stored while muted, 60, not the 40 from before muting.
        m_bar->pushButtonVolum->click();
        QCOMPARE(playbackVolume(), 60);
        QVERIFY(m_bar->pushButtonVolum->styleSheet().contains("volumeNormal.png"));

        // A slider at 0 is stored as 0, and showing again keeps 0 instead of falling back to 100.
        m_bar->horizontalSliderVolum->setValue(0);
        QCOMPARE(playbackVolume(), 0);
        m_bar->hide();
        m_bar->show();
        QCOMPARE(playbackVolume(), 0);
        QCOMPARE(m_bar->horizontalSliderVolum->value(), 0);
    }

    // tx and rx are quality levels, and the worked rows show the better known side winning: 2 with
    // 5 shows level 2, 1 with 0 shows level 1, and 8 with 1 shows level 1. Levels 1 to 3 share
    // #67C23A and 4 to 6 share #FFB000. The pairs 7 and 8, 8 and 0, 9 and 9, and the negatives are
    // grey #CCCCCC, each with its own text.
    void networkLevels_data()
    {
        QTest::addColumn<int>("tx");
        QTest::addColumn<int>("rx");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("icon");
        // clang-format off
        QTest::newRow("both unknown")  << 0  << 0  << "未知"   << "#CCCCCC" << "未知.png";
        QTest::newRow("tx only")       << 1  << 0  << "极好"   << "#67C23A" << "极好.png";
        QTest::newRow("rx only")       << 0  << 3  << "一般"   << "#67C23A" << "一般.png";
        QTest::newRow("better wins")   << 2  << 5  << "较好"   << "#67C23A" << "较好.png";
        QTest::newRow("poor")          << 4  << 4  << "较差"   << "#FFB000" << "较差.png";
        QTest::newRow("very poor")     << 5  << 6  << "非常差" << "#FFB000" << "非常差.png";
        QTest::newRow("worst")         << 6  << 6  << "极差"   << "#FFB000" << "极差.png";
        QTest::newRow("detecting, 1")  << 8  << 1  << "极好"   << "#67C23A" << "极好.png";
        QTest::newRow("undetectable")  << 7  << 8  << "未知"   << "#CCCCCC" << "未知.png";
        QTest::newRow("detecting")     << 8  << 0  << "检测中" << "#CCCCCC" << "检测中.png";
        QTest::newRow("above range")   << 9  << 9  << "无网络" << "#CCCCCC" << "无网络.png";
        QTest::newRow("negative")      << -1 << -2 << "无网络" << "#CCCCCC" << "无网络.png";
        // clang-format on
    }
    void networkLevels()
    {
        QFETCH(int, tx);
        QFETCH(int, rx);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(QString, icon);
        SystemMonitoringWidget panel(nullptr);
        panel.setNetworkQuality(tx, rx);
        QCOMPARE(panel.labelNetworkQuality->text(), text);
        QCOMPARE(panel.labelNetworkQuality->styleSheet(), "color:" + colour);
        // The icon is a resource named after the level's text. The exists check fails the row if
        // that image is renamed or missing.
        const QString path = ":/Vantrel/Resources/images/" + icon;
        QCOMPARE(panel.label_2->styleSheet(), "border-image:url(" + path + ");");
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    // Below 60 is #67C23A, 60 to 79 is #FFB000, and 80 and above is #FF615A. The rows sit on both
    // sides of each boundary.
    void cpuBands_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // clang-format off
        QTest::newRow("0")   << 0   << "0%"   << "#67C23A";
        QTest::newRow("59")  << 59  << "59%"  << "#67C23A";
        QTest::newRow("60")  << 60  << "60%"  << "#FFB000";
        QTest::newRow("79")  << 79  << "79%"  << "#FFB000";
        QTest::newRow("80")  << 80  << "80%"  << "#FF615A";
        QTest::newRow("100") << 100 << "100%" << "#FF615A";
        // clang-format on
    }
    void cpuBands()
    {
        QFETCH(int, percent);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        SystemMonitoringWidget panel(nullptr);
        // Before any reading is set, the label shows "-".
        QCOMPARE(panel.labelCpuOccupy->text(), QStringLiteral("-"));
        panel.setCpuOccupy(percent);
        QCOMPARE(panel.labelCpuOccupy->text(), text);
        QCOMPARE(panel.labelCpuOccupy->styleSheet(), "color:" + colour);
    }

    // Names are shown as plain text, so markup appears literally. The long name is cut at its end
    // with an ellipsis (U+2026) and keeps its start.
    void speakingNamesArePlain()
    {
        SpeakingWidget speaking;
        speaking.setName(QStringLiteral("<b>a very long name indeed</b>"));
        QCOMPARE(speaking.labelUsername->textFormat(), Qt::PlainText);
        QVERIFY(speaking.labelUsername->text().startsWith("<b>"));
        QVERIFY(speaking.labelUsername->text().endsWith(QChar(0x2026)));
        // A file that is not a picture is left alone, whatever its extension.
        QTemporaryDir dir;
        const QString path = dir.filePath("photo.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        speaking.setPhoto(path);
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(dir.filePath("photo.png")));

        // The waiting widget shows a short name whole, also as plain text.
        WaitSpeakingWidget waiting;
        waiting.setName(QStringLiteral("<i>x</i>"));
        QCOMPARE(waiting.label->text(), QStringLiteral("<i>x</i>"));
        QCOMPARE(waiting.label->textFormat(), Qt::PlainText);
    }

    void screenshots()
    {
        // VANTREL_BINARY_DIR comes from the build, and mkpath creates the folder if needed.
        const QString dir = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        ThreeSplitScreenToolBarWidget bar(nullptr, true);
        bar.resize(700, 60);
        bar.pushButtonVolum->click();
        QVERIFY(bar.grab().save(dir + "/toolbar.png"));
        SystemMonitoringWidget panel(nullptr);
        panel.resize(380, 50);
        // Per the tables above, levels 2 and 5 show level 2 in green, and 63 falls in the amber
        // CPU band.
        panel.setNetworkQuality(2, 5);
        panel.setCpuOccupy(63);
        QVERIFY(panel.grab().save(dir + "/monitor.png"));
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestLiveBars)
#include "tst_livebars.moc"
