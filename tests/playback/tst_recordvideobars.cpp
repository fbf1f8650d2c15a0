/*
 * Unit tests for the replay tool bar, title bar and seek slider, run without real playback: a
 * VLCPlayer is opened on a file that does not exist and is never started, and LibvlcSpy records
 * the rates, transport calls, positions and volumes that reach libvlc. Each test builds fresh
 * widgets and finds their parts by object name through child(). It drives them with button clicks,
 * synthetic mouse and key events or direct slot calls. It then compares labels, enabled states,
 * style sheets and recorded calls with the values in the data tables.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "playback/imslider.h"
#include "libvlcspy.h"
#include "playback/recordvideotitlebar.h"
#include "playback/recordvideotoolbar.h"
#include "settingutil.h"
#include "vlcplayer.h"

namespace {

// Opened but never started: the player takes every call, and the spy sees what reaches libvlc.
const QString kUrl = QStringLiteral("file:///nonexistent/lesson.mp4");

// Labels may hold rich text, so the text goes through a QTextDocument and only the visible
// characters are compared; any tags in the label are dropped.
QString plainText(const QLabel *label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

} // namespace

class TestRecordVideoBars : public QObject
{
    Q_OBJECT

private:
    // A member rather than a local, so the directory exported in initTestCase lives as long as
    // every test does.
    QTemporaryDir configDir;

    // findChild searches all descendants. A missing name ends the whole run through qFatal, so a
    // renamed widget fails loudly instead of being dereferenced as null.
    template <typename T> T *child(QWidget *parent, const char *name)
    {
        T *w = parent->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        // Set in initTestCase, so it is in place before any test creates a bar or touches the
        // stored volume setting.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
    }

    void speedSteps_data()
    {
        // Each character is one click, in order: 'u' clicks speed up, and any other character
        // clicks speed down.
        QTest::addColumn<QString>("clicks"); // u = speed up, d = speed down
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("upEnabled");
        QTest::addColumn<bool>("downEnabled");
        // Every rate that reached libvlc, in order. A click on a disabled button adds nothing.
        QTest::addColumn<QVector<float>>("rates"); // as they reach libvlc
        using R = QVector<float>;
        // clang-format off
        QTest::newRow("start")                      << ""       << "1.0X"  << true  << true  << R{};
        QTest::newRow("one up")                     << "u"      << "1.25X" << true  << true  << R{1.25f};
        // Steps of 0.25 from 1.0: 1.25, 1.5, 1.75, 2.0. At 2.0 the up button turns disabled.
        QTest::newRow("four up reach the top")      << "uuuu"   << "2.0X"  << false << true  << R{1.25f, 1.5f, 1.75f, 2.0f};
        // The fifth click lands on a disabled button; QAbstractButton::click does nothing then, so
        // no fifth rate is recorded.
        QTest::newRow("past the top")               << "uuuuu"  << "2.0X"  << false << true  << R{1.25f, 1.5f, 1.75f, 2.0f};
        QTest::newRow("down from the top")          << "uuuud"  << "1.75X" << true  << true  << R{1.25f, 1.5f, 1.75f, 2.0f, 1.75f};
        // The bottom is a single step below the start: 1.0 - 0.25 = 0.75.
        QTest::newRow("one down reaches the bottom") << "d"     << "0.75X" << true  << false << R{0.75f};
        QTest::newRow("past the bottom")            << "dd"     << "0.75X" << true  << false << R{0.75f};
        QTest::newRow("up from the bottom")         << "du"     << "1.0X"  << true  << true  << R{0.75f, 1.0f};
        // Trace: d gives 0.75, five u give 1.0 up to 2.0, and five d come back down to 0.75. That
        // is eleven rates, and the bar ends disabled at the bottom.
        QTest::newRow("whole range and back")       << "duuuuuddddd" << "0.75X" << true << false
                                                    << R{0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 1.75f, 1.5f, 1.25f, 1.0f, 0.75f};
        // clang-format on
    }

    // Runs before every test function and every data row, so each row's comparisons see only its
    // own libvlc calls.
    void init() { LibvlcSpy::get().reset(); }

    void speedSteps()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, text);
        QFETCH(bool, upEnabled);
        QFETCH(bool, downEnabled);

        QFETCH(QVector<float>, rates);

        VLCPlayer player;
        // Only opens the media. The row stops here unless Init reports 0.
        QCOMPARE(player.Init(kUrl), 0);
        recordVideoToolbar bar;
        bar.setPlayer(&player);
        auto *up = child<QPushButton>(&bar, "speedUpButton");
        auto *down = child<QPushButton>(&bar, "speedDownButton");
        // Clicks go through QAbstractButton::click, so a disabled button ignores them just as it
        // would ignore the pointer.
        for (QChar c : clicks)
            (c == 'u' ? up : down)->click();

        // The whole sequence is compared, so clamping at either end and the order of steps are
        // both checked.
        QCOMPARE(LibvlcSpy::get().rates, rates);
        QCOMPARE(child<QPushButton>(&bar, "speedLabel")->text(), text);
        QCOMPARE(up->isEnabled(), upEnabled);
        QCOMPARE(down->isEnabled(), downEnabled);
        // The enabled state also swaps the icons in the style sheet: the disabled image when off,
        // the hover image when on. All four combinations are checked.
        QCOMPARE(up->styleSheet().contains("speedup_disabled.png"), !upEnabled);
        QCOMPARE(up->styleSheet().contains("speedup_hover.png"), upEnabled);
        QCOMPARE(down->styleSheet().contains("speeddown_disabled.png"), !downEnabled);
        QCOMPARE(down->styleSheet().contains("speeddown_hover.png"), downEnabled);
    }

    // Without a player the bar stays as it is and nothing crashes.
    void withoutPlayerNothingMoves()
    {
        // The bar never gets a player through setPlayer.
        recordVideoToolbar bar;
        auto *play = child<QPushButton>(&bar, "playButton");
        const QString look = play->styleSheet();
        // With no player, a click on play must leave the button's look unchanged.
        play->click();
        QCOMPARE(play->styleSheet(), look);
        child<QPushButton>(&bar, "speedUpButton")->click();
        // Speed up with no player leaves the label at its start text.
        QCOMPARE(child<QPushButton>(&bar, "speedLabel")->text(), QStringLiteral("1.0X"));
        // There is no assertion after this; the row passes as long as the click returns.
        QTest::mouseClick(child<ImSlider>(&bar, "progressSlider"), Qt::LeftButton, {}, QPoint(10, 8));
    }

    void playButtonToggles()
    {
        VLCPlayer player;
        QCOMPARE(player.Init(kUrl), 0);
        recordVideoToolbar bar;
        bar.setPlayer(&player);
        auto *play = child<QPushButton>(&bar, "playButton");
        // A freshly attached bar shows the pause icon. The first click swaps to the play images
        // and sends "pause"; the second swaps back and sends "play".
        QVERIFY(play->styleSheet().contains("pauseNormal.png"));
        play->click();
        QVERIFY(play->styleSheet().contains("playerNormal.png"));
        QVERIFY(play->styleSheet().contains("playerPressed.png"));
        play->click();
        QVERIFY(play->styleSheet().contains("pauseNormal.png"));
        // Two clicks give exactly one pause and then one play at libvlc.
        QCOMPARE(LibvlcSpy::get().transport, QStringList({"pause", "play"}));
    }

    void seekKeepsThePlayState_data()
    {
        QTest::addColumn<bool>("pausedFirst");
        QTest::addColumn<QStringList>("transport");
        // A playing video is paused and resumed around the seek. A paused one gets no transport
        // call at all.
        QTest::newRow("playing") << false << QStringList{"pause", "play"};
        QTest::newRow("paused") << true << QStringList{};
    }

    // A click on the seek bar moves the video to the clicked place; a playing video plays on, a
    // paused one stays paused and the button keeps showing it.
    void seekKeepsThePlayState()
    {
        QFETCH(bool, pausedFirst);
        QFETCH(QStringList, transport);
        VLCPlayer player;
        QCOMPARE(player.Init(kUrl), 0);
        recordVideoToolbar bar;
        bar.setPlayer(&player);
        auto *play = child<QPushButton>(&bar, "playButton");
        // Pauses through the button, which also records a "pause".
        if (pausedFirst)
            play->click();
        const QString look = play->styleSheet();
        // Cleared after the optional pause, so only the calls caused by the seek click remain.
        LibvlcSpy::get().transport.clear();

        auto *seek = child<ImSlider>(&bar, "progressSlider");
        // A quarter of the slider's width should give position 0.25. The 0.001 tolerance below
        // absorbs rounding to whole pixels.
        QTest::mouseClick(seek, Qt::LeftButton, {}, QPoint(seek->width() / 4, 8));
        QCOMPARE(LibvlcSpy::get().positions.size(), 1);
        QVERIFY(qAbs(LibvlcSpy::get().positions.first() - 0.25f) < 0.001f);
        QCOMPARE(LibvlcSpy::get().transport, transport);
        QCOMPARE(play->styleSheet(), look);
    }

    // The volume reaches the player when the handle is pressed and when it is released, not on
    // keyboard changes.
    void volumeReachesThePlayer()
    {
        // A null value makes initVolume fall back to 50, as the "nothing stored" row of
        // startVolume expects.
        SettingUtil::getInstance()->setValue(QStringLiteral("volume"), QVariant());
        VLCPlayer player;
        QCOMPARE(player.Init(kUrl), 0);
        recordVideoToolbar bar;
        bar.setPlayer(&player);
        bar.initVolume();
        // initVolume sends the start volume to libvlc once.
        QCOMPARE(LibvlcSpy::get().volumes, QVector<int>{50});

        auto *slider = child<QSlider>(&bar, "volumeSlider");
        // The bar must be shown and exposed so that the style has laid the slider out and the
        // handle rectangle is real.
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Filled the way QSlider fills its own option, so subControlRect returns the handle where
        // the slider actually draws it.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        const QPoint handle =
            slider->style()
                ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                .center();
        // The press lands on the handle's centre rather than the groove, so the value stays 50.
        // The press itself sends a second 50.
        QTest::mousePress(slider, Qt::LeftButton, {}, handle);
        QCOMPARE(LibvlcSpy::get().volumes, (QVector<int>{50, 50}));
        // The release sends a third 50.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, handle);
        QCOMPARE(LibvlcSpy::get().volumes, (QVector<int>{50, 50, 50}));

        // A key step of 1 moves the slider to 51, but the count of volumes stays 3, so keys never
        // reach the player.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 51);
        QCOMPARE(LibvlcSpy::get().volumes.size(), 3);
    }

    // The slider in sliderClicks is 400 pixels wide with range 0 to 1000000, so one pixel is 2500.
    // For example, x = 100 gives 250000.
    void sliderClicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("released");
        QTest::newRow("left at a quarter") << int(Qt::LeftButton) << true << 100 << 0 << 250000 << true;
        // A click at x = 0 takes the value from 500000 down to 0.
        QTest::newRow("left at the left edge") << int(Qt::LeftButton) << true << 0 << 500000 << 0 << true;
        // The value is already 250000, so the click changes nothing and no release is reported.
        QTest::newRow("left where it already is")
            << int(Qt::LeftButton) << true << 100 << 250000 << 250000 << false;
        // x = 1 gives one pixel's worth: 1000000 / 400 = 2500.
        QTest::newRow("left, truncated") << int(Qt::LeftButton) << true << 1 << 0 << 2500 << true;
        // Right and middle clicks, and any click on a disabled slider, leave the value at start
        // and report nothing.
        QTest::newRow("right") << int(Qt::RightButton) << true << 100 << 0 << 0 << false;
        QTest::newRow("middle") << int(Qt::MiddleButton) << true << 300 << 0 << 0 << false;
        QTest::newRow("disabled") << int(Qt::LeftButton) << false << 100 << 0 << 0 << false;
    }

    // A left click jumps to the clicked place and reports it as a release; the press signal never
    // comes, so the handle cannot be dragged.
    void sliderClicks()
    {
        QFETCH(int, button);
        QFETCH(bool, enabled);
        QFETCH(int, x);
        QFETCH(int, start);
        QFETCH(int, value);
        QFETCH(bool, released);

        ImSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 1000000);
        // A fixed size that is never shown makes the pixel-to-value mapping depend only on these
        // numbers.
        slider.setFixedSize(400, 16);
        slider.setValue(start);
        slider.setEnabled(enabled);
        QSignalSpy releasedSpy(&slider, &QSlider::sliderReleased);
        QSignalSpy pressedSpy(&slider, &QSlider::sliderPressed);
        QTest::mouseClick(&slider, Qt::MouseButton(button), {}, QPoint(x, 8));
        QCOMPARE(slider.value(), value);
        QCOMPARE(releasedSpy.count(), released ? 1 : 0);
        // The press signal never comes for any button or state.
        QCOMPARE(pressedSpy.count(), 0);
    }

    // Keys move the value without asking for a seek.
    void sliderKeysDoNotSeek()
    {
        ImSlider slider;
        slider.setOrientation(Qt::Horizontal);
        // With range 0 to 100, the default single step moves the value by 1.
        slider.setRange(0, 100);
        QSignalSpy releasedSpy(&slider, &QSlider::sliderReleased);
        QTest::keyClick(&slider, Qt::Key_Right);
        QCOMPARE(slider.value(), 1);
        QCOMPARE(releasedSpy.count(), 0);
    }

    void timeText_data()
    {
        // Both columns are in milliseconds. For example, 3900000 ms is 65 minutes, shown as
        // 01:05:00.
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<qlonglong>("time"); // -1: no time update yet
        QTest::addColumn<QString>("text");
        // Before the first time update, the current part reads 00:00 without hours.
        QTest::newRow("zero length") << 0LL << -1LL << "00:00/00:00:00";
        QTest::newRow("65 minutes, not started") << 3900000LL << -1LL << "00:00/01:05:00";
        QTest::newRow("first update") << 3900000LL << 0LL << "00:00:00/01:05:00";
        // 61999 ms is 61.999 s and shows as 00:01:01, so fractions are cut off rather than
        // rounded.
        QTest::newRow("seconds truncate") << 120000LL << 61999LL << "00:01:01/00:02:00";
        // 90000000 ms is 25 hours, shown as 01:00:00, so the hours wrap at 24.
        QTest::newRow("wraps after a day") << 90000000LL << 3600000LL << "01:00:00/01:00:00";
        // An unknown length of -1 shows as 00:00:00.
        QTest::newRow("unknown length") << -1LL << 1000LL << "00:00:01/00:00:00";
    }

    void timeText()
    {
        QFETCH(qlonglong, total);
        QFETCH(qlonglong, time);
        QFETCH(QString, text);
        recordVideoToolbar bar;
        // sltTimeChanged must re-emit the time unchanged, once per call; the replay window
        // forwards that time to the chat page.
        QSignalSpy forwarded(&bar, &recordVideoToolbar::signalTimeChanged);
        bar.setDuration(total);
        if (time >= 0)
            bar.sltTimeChanged(time);
        QCOMPARE(plainText(child<QLabel>(&bar, "timeLabel")), text);
        QCOMPARE(forwarded.count(), time >= 0 ? 1 : 0);
        if (time >= 0)
            QCOMPARE(forwarded.first().first().toLongLong(), time);
    }

    void positionMovesTheSeekSlider_data()
    {
        QTest::addColumn<float>("position");
        QTest::addColumn<int>("value");
        QTest::newRow("start") << 0.0f << 0;
        // The 0.0 to 1.0 position is scaled onto the slider's 0 to 1000000 range; for example,
        // 0.25 gives 250000.
        QTest::newRow("quarter") << 0.25f << 250000;
        QTest::newRow("end") << 1.0f << 1000000;
    }

    void positionMovesTheSeekSlider()
    {
        QFETCH(float, position);
        QFETCH(int, value);
        recordVideoToolbar bar;
        bar.sltPositionChanged(position);
        QCOMPARE(child<ImSlider>(&bar, "progressSlider")->value(), value);
    }

    void startVolume_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("volume");
        QTest::newRow("nothing stored") << QVariant() << 50;
        // A stored 0 is kept as 0 and not treated as missing. Values above 100 or non-numbers fall
        // back to 50.
        QTest::newRow("stored 80") << QVariant(80) << 80;
        QTest::newRow("stored 0") << QVariant(0) << 0;
        QTest::newRow("out of range") << QVariant(150) << 50;
        QTest::newRow("not a number") << QVariant("loud") << 50;
    }

    // The start volume is the one the bar stored when it was last closed; 50 otherwise.
    void startVolume()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, volume);
        SettingUtil::getInstance()->setValue(QStringLiteral("volume"), stored);
        recordVideoToolbar bar;
        auto *slider = child<QSlider>(&bar, "volumeSlider");
        // The constructor starts the slider at 10. The stored volume appears only once initVolume
        // runs.
        QCOMPARE(slider->value(), 10);
        bar.initVolume();
        QCOMPARE(slider->value(), volume);
    }

    void closingStoresTheVolume()
    {
        SettingUtil::getInstance()->setValue(QStringLiteral("volume"), QVariant());
        recordVideoToolbar bar;
        bar.show();
        // The pupil finds the stored volume (the default here) and moves it.
        bar.initVolume();
        // Moved after initVolume, so close has a changed value to store.
        child<QSlider>(&bar, "volumeSlider")->setValue(35);
        bar.close();
        // Reading back 35 shows that closing the bar wrote the slider's value to the setting.
        QCOMPARE(SettingUtil::getInstance()->getValue(QStringLiteral("volume")).toInt(), 35);
    }

    void barsSitAtTheScreenEdges()
    {
        // Available geometry excludes task bars, so the tool bar sits flush on the usable bottom
        // edge: full width and 80 high.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        recordVideoToolbar toolbar;
        QCOMPARE(toolbar.geometry(), QRect(0, available.height() - 80, available.width(), 80));
        QVERIFY(toolbar.windowFlags().testFlag(Qt::FramelessWindowHint));
        recordVideoTitlebar titlebar;
        QCOMPARE(titlebar.size(), QSize(available.width(), 80));
        // The title bar is as wide as the screen and 80 high, and starts above the top edge.
        QVERIFY(titlebar.y() < 0);
    }

    void titleBarButtonsAndName()
    {
        // Set before the bar is built, since its name label is checked right after construction.
        qApp->setProperty("lessonName", QStringLiteral("三年级 数学 第5课"));
        recordVideoTitlebar bar;
        QCOMPARE(child<QLabel>(&bar, "lessonNameLabel")->text(), QStringLiteral("三年级 数学 第5课"));
        QSignalSpy minimise(&bar, &recordVideoTitlebar::signalRecordVideoTitleMinisize);
        QSignalSpy close(&bar, &recordVideoTitlebar::signalRecordVideoTitleClose);
        // Each button emits only its own signal, once.
        child<QPushButton>(&bar, "minimizeButton")->click();
        QCOMPARE(minimise.count(), 1);
        QCOMPARE(close.count(), 0);
        child<QPushButton>(&bar, "closeButton")->click();
        QCOMPARE(close.count(), 1);
    }
};

// Creates the QApplication the widgets need, then runs every slot of the test object.
QTEST_MAIN(TestRecordVideoBars)
#include "tst_recordvideobars.moc"
