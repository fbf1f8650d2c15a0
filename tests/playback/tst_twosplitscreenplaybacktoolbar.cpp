/*
 * Tests the two-pane playback toolbar against the Controller singleton's player, with LibvlcSpy
 * recording what reaches libvlc. The controller is started once, pointed at a file that is never
 * played. Before each test a player is created and started, the spy is cleared, and a fresh
 * 1000x100 toolbar is built. After each test the toolbar is destroyed and then the player is
 * released. The tests drive the widgets with clicks or setters and compare both the display and
 * the spy's exact call lists, covering seeking, pausing, rate steps, mute, reset, time text,
 * progress clamping and bundled images.
 */
#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "controllertest.h"
#include "core/controller.h"
#include "libvlcspy.h"
#include "playback/twosplitscreenplaybacktoolbarwidget.h"

namespace {

// Opened but never started: the Controller's player takes every call, and the spy sees what
// reaches libvlc.
const QString kUrl = QStringLiteral("file:///nonexistent/lesson.mp4");

// Labels may hold HTML. Passing the text through QTextDocument compares only what a user would
// read, whatever markup the label uses.
QString plainText(const QLabel *label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

} // namespace

// The two-pane playback toolbar against the Controller's player.
class TestTwoSplitScreenPlaybackToolBar : public QObject
{
    Q_OBJECT

private:
    // QTemporaryDir deletes the controller's config folder when the test object is destroyed.
    QTemporaryDir configDir;
    std::unique_ptr<TwoSplitScreenPlaybackToolBarWidget> bar;

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        // The URL is in place before any test's init creates a player.
        qApp->setProperty("recordVideoPath", kUrl);
        startController(configDir.path());
    }

    void init()
    {
        Controller::getInstance()->createPlayer();
        Controller::getInstance()->startPlayer();
        QVERIFY(Controller::getInstance()->hasPlayer());
        // The spy is cleared after the player starts, so setup calls never appear in the lists the
        // tests compare exactly.
        LibvlcSpy::get().reset();
        bar = std::make_unique<TwoSplitScreenPlaybackToolBarWidget>();
        // A fixed width makes the click positions in seekClick land on predictable slider values.
        bar->resize(1000, 100);
    }

    void cleanup()
    {
        // The toolbar goes before the player is released; init recreates them in the opposite
        // order.
        bar.reset();
        Controller::getInstance()->releasePlayer();
    }

    void builtHiddenAndFrameless()
    {
        QVERIFY(bar->isHidden());
        // The toolbar is its own top-level window even without a parent.
        QVERIFY(bar->windowFlags() & Qt::Window);
        QVERIFY(bar->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(bar->testAttribute(Qt::WA_TranslucentBackground));
        bar->show();
        QVERIFY(!bar->pushButtonFullscreen->isVisible());
        // The initial text uses a capital "X" ("1.0X"), unlike the step texts such as "1.5x".
        // resetForNextReplay expects this same initial form.
        QCOMPARE(bar->pushButton->text(), QStringLiteral("1.0X"));
    }

    void seekClick_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("value");
        QTest::newRow("quarter") << 0.25 << 25;
        QTest::newRow("half") << 0.5 << 50;
        QTest::newRow("near the end") << 0.9 << 90;
    }

    void seekClick()
    {
        QFETCH(double, fraction);
        QFETCH(int, value);
        bar->show();
        ImSlider *slider = bar->horizontalSliderPlayProgress;
        QTest::mouseClick(slider, Qt::LeftButton, {},
                          QPoint(int(slider->width() * fraction), slider->height() / 2));
        QCOMPARE(slider->value(), value);
        // Exactly one position reaches libvlc, and it is the slider's integer value divided by
        // 100, not the pixel fraction.
        QCOMPARE(LibvlcSpy::get().positions, QVector<float>{float(value / 100.0)});
        // A seek does not touch the play state.
        QVERIFY(LibvlcSpy::get().transport.isEmpty());
    }

    void playPauseToggles()
    {
        bar->show();
        QTest::mouseClick(bar->pushButtonPlay, Qt::LeftButton);
        // Checked means paused. The icon then switches to the play image, and a second click
        // reverses both.
        QVERIFY(bar->pushButtonPlay->isChecked());
        QCOMPARE(LibvlcSpy::get().transport, QStringList{"pause"});
        QVERIFY(bar->pushButtonPlay->styleSheet().contains("playerNormal.png"));

        QTest::mouseClick(bar->pushButtonPlay, Qt::LeftButton);
        QVERIFY(!bar->pushButtonPlay->isChecked());
        QCOMPARE(LibvlcSpy::get().transport, (QStringList{"pause", "play"}));
        QVERIFY(bar->pushButtonPlay->styleSheet().contains("pauseNormal.png"));
    }

    void rateSteps_data()
    {
        QTest::addColumn<QString>("clicks"); // r = pushButtonReduce (faster), i = pushButtonIncrease (slower)
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QVector<float>>("rates");
        QTest::newRow("faster to the top")
            << "rrrr" << QStringList{"1.5x", "2x", "2x", "2x"} << QVector<float>{1.5f, 2.0f};
        QTest::newRow("slower to the bottom")
            << "iiii" << QStringList{"0.5x", "0.5x", "0.5x", "0.5x"} << QVector<float>{0.5f};
        QTest::newRow("down from the top")
            << "rriiii" << QStringList{"1.5x", "2x", "1.5x", "1x", "0.5x", "0.5x"}
            << QVector<float>{1.5f, 2.0f, 1.5f, 1.0f, 0.5f};
    }

    void rateSteps()
    {
        QFETCH(QString, clicks);
        QFETCH(QStringList, texts);
        QFETCH(QVector<float>, rates);
        bar->show();
        QStringList shown;
        for (QChar c : clicks) {
            QTest::mouseClick(c == 'r' ? bar->pushButtonReduce : bar->pushButtonIncrease, Qt::LeftButton);
            // One text is recorded per click, even when the rate does not change.
            shown << bar->pushButton->text();
        }
        QCOMPARE(shown, texts);
        // Each step the display takes reaches the player.
        QCOMPARE(LibvlcSpy::get().rates, rates);
    }

    void muteAndVolume()
    {
        bar->show();
        QSlider *volume = bar->horizontalSliderVolum;
        QCOMPARE(volume->value(), 100);

        QTest::mouseClick(bar->pushButtonVolum, Qt::LeftButton);
        // Muting sends 0 but leaves the slider at 100.
        QCOMPARE(LibvlcSpy::get().volumes, QVector<int>{0});
        QVERIFY(bar->pushButtonVolum->styleSheet().contains("silenceNormal.png"));

        // Choosing a volume while muted turns the sound on, and the button says so.
        volume->setValue(30);
        // setValue alone does not emit sliderReleased, and the toolbar acts on release, so the end
        // of a drag is emitted by hand.
        emit volume->sliderReleased();
        QCOMPARE(LibvlcSpy::get().volumes, (QVector<int>{0, 30}));
        QVERIFY(!bar->pushButtonVolum->isChecked());
        QVERIFY(bar->pushButtonVolum->styleSheet().contains("volumeNormal.png"));

        // Unmuting gives back the slider's volume, not full volume.
        QTest::mouseClick(bar->pushButtonVolum, Qt::LeftButton);
        // Mute sends 0 again, and unmute restores the slider's 30.
        QTest::mouseClick(bar->pushButtonVolum, Qt::LeftButton);
        QCOMPARE(LibvlcSpy::get().volumes, (QVector<int>{0, 30, 0, 30}));
        QCOMPARE(volume->value(), 30);
    }

    void resetForNextReplay()
    {
        bar->show();
        QTest::mouseClick(bar->pushButtonPlay, Qt::LeftButton);
        QTest::mouseClick(bar->pushButtonVolum, Qt::LeftButton);
        QTest::mouseClick(bar->pushButtonReduce, Qt::LeftButton);
        QTest::mouseClick(bar->pushButtonReduce, Qt::LeftButton);
        // These setters load the display with values that resetPlayback must clear.
        bar->setProgress(70);
        bar->setCurrentTime(61000);
        bar->setTotalTime(120000);

        bar->resetPlayback();
        QVERIFY(!bar->pushButtonPlay->isChecked());
        QVERIFY(bar->pushButtonPlay->styleSheet().contains("pauseNormal.png"));
        QVERIFY(!bar->pushButtonVolum->isChecked());
        QVERIFY(bar->pushButtonVolum->styleSheet().contains("volumeNormal.png"));
        QCOMPARE(bar->pushButton->text(), QStringLiteral("1.0X"));
        QCOMPARE(bar->horizontalSliderPlayProgress->value(), 0);
        QCOMPARE(plainText(bar->labelCurrentTime), QStringLiteral("00:00:00"));
        QCOMPARE(plainText(bar->labelTotalTime), QStringLiteral("00:00:00"));

        // The next replay pauses on the first click, and steps from rate 1 again.
        LibvlcSpy::get().reset();
        QTest::mouseClick(bar->pushButtonPlay, Qt::LeftButton);
        // A single "pause" proves the checked state itself was cleared, not just the icon.
        QCOMPARE(LibvlcSpy::get().transport, QStringList{"pause"});
        QTest::mouseClick(bar->pushButtonReduce, Qt::LeftButton);
        // "1.5x" after one faster click proves the rate index is back at 1.
        QCOMPARE(bar->pushButton->text(), QStringLiteral("1.5x"));
    }

    void timeTexts_data()
    {
        QTest::addColumn<qlonglong>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0LL << "00:00:00";
        // 999 ms truncates to 0 seconds rather than rounding.
        QTest::newRow("below a second") << 999LL << "00:00:00";
        // 3723000 ms is 3723 s, which is 1 h 2 min 3 s.
        QTest::newRow("an hour and more") << 3723000LL << "01:02:03";
        // 90000000 ms is 25 hours, shown as 01:00:00, so the hours field wraps at 24.
        QTest::newRow("25 hours wrap") << 90000000LL << "01:00:00";
        QTest::newRow("unknown length") << -1LL << "00:00:00";
    }

    void timeTexts()
    {
        QFETCH(qlonglong, ms);
        QFETCH(QString, text);
        bar->setCurrentTime(ms);
        bar->setTotalTime(ms);
        QCOMPARE(plainText(bar->labelCurrentTime), text);
        QCOMPARE(plainText(bar->labelTotalTime), text);
        // One separator between the two times.
        QCOMPARE(plainText(bar->labelCurrentTime) + bar->label_2->text() + plainText(bar->labelTotalTime),
                 text + "/" + text);
    }

    void progress_data()
    {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<int>("shown");
        QTest::newRow("start") << 0LL << 0;
        QTest::newRow("middle") << 42LL << 42;
        QTest::newRow("end of the video") << 100LL << 100;
        // Values clamp to the slider's 0–100 range: 150 becomes 100, and -3 becomes 0.
        QTest::newRow("beyond the end") << 150LL << 100;
        QTest::newRow("negative") << -3LL << 0;
    }

    void progress()
    {
        QFETCH(qlonglong, value);
        QFETCH(int, shown);
        bar->setProgress(value);
        QCOMPARE(bar->horizontalSliderPlayProgress->value(), shown);
        // Feeding the display is no seek.
        QVERIFY(LibvlcSpy::get().positions.isEmpty());
    }

    // Every image the full-screen bars and this toolbar name is compiled in.
    void imagesShip_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList states = {"Normal", "Hover", "Pressed"};
        for (const char *base :
             {"pause", "player", "volume", "silence", "player_minimized", "player_close"}) {
            for (const QString &state : states)
                QTest::newRow(qPrintable(base + state)) << QString(base + state + ".png");
        }
        for (const char *base : {"speed/speedup_", "speed/speeddown_"}) {
            for (const char *state : {"normal", "hover", "pressed", "disabled"})
                QTest::newRow(qPrintable(QString(base) + state)) << QString(QString(base) + state + ".png");
        }
        QTest::newRow("logo") << QStringLiteral("logo.png");
    }

    void imagesShip()
    {
        QFETCH(QString, name);
        // The pixmap is null when the resource path does not load. The name is printed on failure.
        QVERIFY2(!QPixmap(QStringLiteral(":/Vantrel/Resources/images/") + name).isNull(), qPrintable(name));
    }
};

// QTEST_MAIN builds the QApplication for widget tests and runs every slot.
QTEST_MAIN(TestTwoSplitScreenPlaybackToolBar)
#include "tst_twosplitscreenplaybacktoolbar.moc"
