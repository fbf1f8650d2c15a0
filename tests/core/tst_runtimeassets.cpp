// The animations the program plays from the "image" folder beside itself are shipped there by the
// build, each one an animation Qt can play.

#include <QFileInfo>
#include <QImage>
#include <QMovie>
#include <QtTest>

class TestRuntimeAssets : public QObject
{
    Q_OBJECT

private slots:
    void animationsShipped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("the login road's busy indicator") << "loading.gif" << QSize();
        QTest::newRow("praise") << "praise.gif" << QSize();
        QTest::newRow("waiting for the teacher's choice") << "waitSelect.gif" << QSize(78, 78);
        // clang-format on
    }
    void animationsShipped()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QString path = QStringLiteral(VANTREL_OUT_DIR "/image/") + name;
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QMovie movie(path);
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() > 1);
        QVERIFY(movie.jumpToFrame(0));
        const QImage first = movie.currentImage();
        QVERIFY(!first.isNull());
        if (size.isValid())
            QCOMPARE(first.size(), size);
        // It moves: the frames differ.
        bool differs = false;
        while (!differs && movie.jumpToNextFrame())
            differs = movie.currentImage() != first;
        QVERIFY(differs);
    }
};

QTEST_MAIN(TestRuntimeAssets)
#include "tst_runtimeassets.moc"
