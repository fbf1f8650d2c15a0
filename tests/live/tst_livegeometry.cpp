/*
 * Checks the live windows' layout functions against sample screen sizes. Each function returns a
 * plain struct, so the tests call it directly and compare every field without showing a window.
 * The three-pane case also checks which rule was chosen and that the courseware pane stays within
 * the screen height. The two-pane case takes the desktop height separately, and the bars rule and
 * link button placement are checked point by point.
 */
#include "live/livegeometry.h"

#include <QtTest>

// The live windows' layouts on the screens pupils have.
class TestLiveGeometry : public QObject
{
    Q_OBJECT

private slots:
    void threePane_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("rule");
        QTest::addColumn<QSize>("ppt");
        QTest::addColumn<QSize>("teacher");
        QTest::addColumn<QRect>("page");
        QTest::addColumn<QSize>("background"); // 0: left to the layout
        QTest::addColumn<QSize>("cell");
        // Rules are compared as ints so that the data column can hold them.
        const int narrow = int(ThreeSplitGeometry::Rule::Narrow);
        const int wide = int(ThreeSplitGeometry::Rule::Wide);
        const int exact = int(ThreeSplitGeometry::Rule::Exact);
        // clang-format off
        QTest::newRow("1920x1080")      << QSize(1920, 1080) << narrow << QSize(1440, 1080) << QSize(480, 360) << QRect(1440, 360, 480, 720) << QSize(0, 1080)    << QSize(360, 270);
        QTest::newRow("1280x1024")      << QSize(1280, 1024) << narrow << QSize(960, 720)   << QSize(320, 240) << QRect(960, 240, 320, 480)  << QSize(0, 720)     << QSize(240, 180);
        // Exact fits the courseware to the height: 1000*4/3 truncates to 1333, the teacher is
        // 1788-1333 = 455 by 341, and no background size is given.
        QTest::newRow("1788x1000")      << QSize(1788, 1000) << exact  << QSize(1333, 1000) << QSize(455, 341) << QRect(1333, 341, 455, 659) << QSize(0, 0)       << QSize(333, 249);
        // Wide keeps the 1440x1080 courseware and a 480-wide teacher column, with a background
        // 1920 wide inside the 2560 screen.
        QTest::newRow("2560x1080")      << QSize(2560, 1080) << wide   << QSize(1440, 1080) << QSize(480, 360) << QRect(1440, 360, 480, 720) << QSize(1920, 0)    << QSize(360, 270);
        // Just below 16:9 the 4:3 pane would be one pixel taller than the screen.
        QTest::newRow("1780x1000 clamped") << QSize(1780, 1000) << narrow << QSize(1335, 1000) << QSize(445, 333) << QRect(1335, 333, 445, 667) << QSize(0, 1000) << QSize(333, 249);
        // Truncation shows here: 1366*3/4 = 1024.5 gives 1024, and the teacher is 1366-1024 = 342
        // by 256.
        QTest::newRow("1366x768")       << QSize(1366, 768)  << narrow << QSize(1024, 768)  << QSize(342, 256) << QRect(1024, 256, 342, 512) << QSize(0, 768)     << QSize(256, 192);
        // clang-format on
    }
    void threePane()
    {
        QFETCH(QSize, screen);
        QFETCH(int, rule);
        QFETCH(QSize, ppt);
        QFETCH(QSize, teacher);
        QFETCH(QRect, page);
        QFETCH(QSize, background);
        QFETCH(QSize, cell);
        const ThreeSplitGeometry g = threeSplitGeometry(screen.width(), screen.height());
        QCOMPARE(int(g.rule), rule);
        QCOMPARE(QSize(g.pptWidth, g.pptHeight), ppt);
        QCOMPARE(QSize(g.teacherWidth, g.teacherHeight), teacher);
        QCOMPARE(g.page, page);
        QCOMPARE(QSize(g.backgroundWidth, g.backgroundHeight), background);
        QCOMPARE(g.cell, cell);
        QVERIFY(g.pptHeight <= screen.height());
    }

    // Video width is the smaller of three quarters of the width and four thirds of the height:
    // 2560x1080 gives 1440 and 1280x1024 gives 960. The page fills the rest at desktop height, and
    // the cell is a third by a quarter of that height, so 1200 gives 400 by 300.
    void twoPane_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("desktopHeight");
        QTest::addColumn<int>("video");
        QTest::addColumn<QRect>("page");
        QTest::addColumn<QSize>("cell");
        // clang-format off
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 1080 << 1440 << QRect(1440, 0, 480, 1080) << QSize(360, 270);
        QTest::newRow("1920x1200") << QSize(1920, 1200) << 1200 << 1440 << QRect(1440, 0, 480, 1200) << QSize(400, 300);
        QTest::newRow("1366x768")  << QSize(1366, 768)  << 768  << 1024 << QRect(1024, 0, 342, 768)  << QSize(256, 192);
        QTest::newRow("1280x1024") << QSize(1280, 1024) << 1024 << 960  << QRect(960, 0, 320, 1024)  << QSize(341, 256);
        QTest::newRow("2560x1080") << QSize(2560, 1080) << 1080 << 1440 << QRect(1440, 0, 1120, 1080) << QSize(360, 270);
        // clang-format on
    }
    void twoPane()
    {
        QFETCH(QSize, screen);
        QFETCH(int, desktopHeight);
        QFETCH(int, video);
        QFETCH(QRect, page);
        QFETCH(QSize, cell);
        const TwoSplitGeometry g = twoSplitGeometry(screen.width(), screen.height(), desktopHeight);
        QCOMPARE(g.videoWidth, video);
        QCOMPARE(g.page, page);
        QCOMPARE(g.cell, cell);
    }

    // Bars come in near the top or at the bottom left of a 1080-high desktop; the bounds are strict.
    void barsRule_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("wanted");
        // clang-format off
        QTest::newRow("top")                   << QPoint(800, 0)    << true;
        QTest::newRow("just above a quarter")  << QPoint(800, 269)  << true;
        QTest::newRow("at a quarter")          << QPoint(800, 270)  << false;
        QTest::newRow("middle")                << QPoint(100, 540)  << false;
        QTest::newRow("at the bottom band")    << QPoint(100, 810)  << false;
        QTest::newRow("in the bottom band")    << QPoint(100, 811)  << true;
        QTest::newRow("bottom, right of tools") << QPoint(1240, 1000) << false;
        QTest::newRow("bottom, left of limit") << QPoint(1239, 1000) << true;
        // clang-format on
    }
    // The bars are wanted when y is under 270, a quarter of 1080, or when y is over 810 and x is
    // under 1240. The rows sit on each side of each bound.
    void barsRule()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, wanted);
        QCOMPARE(liveBarsWanted(pos, 1080, 1080), wanted);
    }

    // The first case is 1440-120 = 1320 across and 1080-60-50 = 970 down. The margin is
    // (2560-1920)/2 = 320.
    void linkButtons()
    {
        // 1920 x 1080, full-height panel: the button's right edge on the courseware pane's right
        // edge, its bottom 60 pixels above the pane's bottom.
        QCOMPARE(linkButtonPosition(1920, 1440, 480, 1080, 1080, QSize(120, 50)), QPoint(1320, 970));
        // 2560 x 1080: the side margin of 320 moves it right by half of 640.
        QCOMPARE(linkButtonPosition(2560, 1440, 480, 1080, 1080, QSize(120, 50)), QPoint(1640, 970));
    }
};

// No widget is created, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLiveGeometry)
#include "tst_livegeometry.moc"
