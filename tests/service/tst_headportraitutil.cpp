/*
 * Tests HeadPortraitUtil::roundPixmap. The result must be a square of side 2 * radius whose
 * corners are transparent, whose centre keeps the source colour, and whose alpha is only 0 or 255.
 * The source pixmap must come back unchanged, and a wide source must be scaled into the square
 * rather than cropped. A null source, or a radius of 0, below 0 or far too large, must give a null
 * pixmap.
 */
#include "service/headportraitutil.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

class TestHeadPortraitUtil : public QObject
{
    Q_OBJECT

private slots:
    void roundPixmap_data();
    void roundPixmap();
    void stretchesInsteadOfCropping();
    void nullResults_data();
    void nullResults();
};

void TestHeadPortraitUtil::roundPixmap_data()
{
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<int>("radius");
    QTest::newRow("link-mic photo") << QSize(200, 200) << 30;
    // An 8x8 source with radius 30 must be scaled up to 60x60.
    QTest::newRow("small source scaled up") << QSize(8, 8) << 30;
    QTest::newRow("radius 1") << QSize(10, 10) << 1;
    // Odd radius and a non-square source: the result must be 34x34.
    QTest::newRow("odd sizes") << QSize(37, 91) << 17;
}

void TestHeadPortraitUtil::roundPixmap()
{
    QFETCH(QSize, sourceSize);
    QFETCH(int, radius);
    QPixmap source(sourceSize);
    source.fill(QColor(10, 200, 30));
    const QPixmap copy = source.copy();

    const QPixmap round = HeadPortraitUtil::roundPixmap(source, radius);
    QCOMPARE(round.size(), QSize(2 * radius, 2 * radius));
    QCOMPARE(source.toImage(), copy.toImage()); // the source is left alone

    const QImage image = round.toImage().convertToFormat(QImage::Format_ARGB32);
    // Index of the last row and column, for example 59 for radius 30.
    const int last = 2 * radius - 1;
    // Corners are checked only from radius 3 up, since in a 2x2 or 4x4 square the corner pixels
    // may fall inside the circle.
    if (radius > 2) {
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
    }
    // The centre pixel lies inside the circle and must keep the fill colour exactly.
    QCOMPARE(image.pixelColor(radius, radius), QColor(10, 200, 30));
    // One-bit mask: every pixel fully shown or fully transparent.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            QVERIFY2(alpha == 0 || alpha == 255,
                     qPrintable(QString("alpha %1 at %2,%3").arg(alpha).arg(x).arg(y)));
        }
    }
}

void TestHeadPortraitUtil::stretchesInsteadOfCropping()
{
    QPixmap source(100, 50);
    QPainter painter(&source);
    painter.fillRect(0, 0, 50, 50, Qt::red);
    painter.fillRect(50, 0, 50, 50, Qt::blue);
    painter.end();
    // Stretching 100x50 into 60x60 scales x by 0.6, so source columns 0 to 49 land on 0 to 29. At
    // row 30, x = 12 and x = 48 are both 18 pixels from the centre, inside the circle.
    const QImage image = HeadPortraitUtil::roundPixmap(source, 30).toImage();
    // Both halves survive, each now 30 pixels wide.
    QCOMPARE(image.pixelColor(12, 30), QColor(Qt::red));
    QCOMPARE(image.pixelColor(48, 30), QColor(Qt::blue));
}

void TestHeadPortraitUtil::nullResults_data()
{
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<int>("radius");
    QTest::newRow("null source") << QSize() << 30;
    QTest::newRow("radius 0") << QSize(10, 10) << 0;
    QTest::newRow("negative radius") << QSize(10, 10) << -5;
    QTest::newRow("absurd radius") << QSize(10, 10) << 100000;
}

void TestHeadPortraitUtil::nullResults()
{
    QFETCH(QSize, sourceSize);
    QFETCH(int, radius);
    // A default pixmap is null; it is replaced only when the row gives a valid size.
    QPixmap source;
    if (sourceSize.isValid()) {
        source = QPixmap(sourceSize);
        source.fill(Qt::green);
    }
    QVERIFY(HeadPortraitUtil::roundPixmap(source, radius).isNull());
}

QTEST_MAIN(TestHeadPortraitUtil)
#include "tst_headportraitutil.moc"
