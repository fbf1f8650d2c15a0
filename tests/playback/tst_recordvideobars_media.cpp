#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "playback/imslider.h"
#include "playback/recordvideotoolbar.h"
#include "testclip.h"
#include "vlcplayer.h"

namespace {
enum
{
    Playing = 3,
    Paused = 4,
    Ended = 6
};
}

// The tool bar driving a real player, as the full-screen window wires them.
class TestRecordVideoBarsMedia : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString shortClip;
    QString longClip;
    std::unique_ptr<QWidget> videoWidget;

    struct Rig
    {
        VLCPlayer player;
        recordVideoToolbar bar;
    };

    // Starts a clip and hands the player to the bar once it reports its length.
    std::unique_ptr<Rig> start(const QString &clip)
    {
        auto rig = std::make_unique<Rig>();
        QSignalSpy duration(&rig->player, &VLCPlayer::duration);
        if (rig->player.Init(QUrl::fromLocalFile(clip).toString()) != 0 ||
            rig->player.Play(static_cast<unsigned int>(videoWidget->winId())) != 0)
            return nullptr;
        if (!duration.wait(30000))
            return nullptr;
        rig->bar.setPlayer(&rig->player);
        rig->bar.initVolume();
        rig->bar.setDuration(duration.first().first().toLongLong());
        return rig;
    }

    void clickSeekBar(recordVideoToolbar &bar, double fraction)
    {
        auto *seek = bar.findChild<ImSlider *>(QStringLiteral("progressSlider"));
        QTest::mouseClick(seek, Qt::LeftButton, {}, QPoint(int(seek->width() * fraction), 8));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        QString error;
        shortClip = playertest::makeTestClip(dir.path(), 2, &error);
        QVERIFY2(!shortClip.isEmpty(), qPrintable(error));
        longClip = playertest::makeTestClip(dir.path(), 8, &error);
        QVERIFY2(!longClip.isEmpty(), qPrintable(error));
        videoWidget = std::make_unique<QWidget>();
        videoWidget->resize(320, 180);
        videoWidget->show();
        QVERIFY(QTest::qWaitForWindowExposed(videoWidget.get()));
    }

    void cleanupTestCase() { videoWidget.reset(); }

    // The bar follows the video: time text, forwarded time for the chat page, seek bar position.
    void barFollowsTheVideo()
    {
        auto rig = start(longClip);
        QVERIFY(rig);
        QSignalSpy forwarded(&rig->bar, &recordVideoToolbar::signalTimeChanged);
        auto *seek = rig->bar.findChild<ImSlider *>(QStringLiteral("progressSlider"));
        auto *timeLabel = rig->bar.findChild<QLabel *>(QStringLiteral("timeLabel"));
        QTRY_VERIFY(forwarded.size() >= 2 && forwarded.last().first().toLongLong() > 500);
        QTRY_VERIFY(seek->value() > 0 && seek->value() < 1000000);
        QVERIFY(timeLabel->text().contains(QStringLiteral("/00:00:08")));
        QVERIFY(timeLabel->text().contains(QStringLiteral("00:00:0")));
    }

    void seekKeepsThePlayState_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("playing") << false;
        QTest::newRow("paused") << true;
    }

    void seekKeepsThePlayState()
    {
        QFETCH(bool, paused);
        auto rig = start(longClip);
        QVERIFY(rig);
        QTRY_COMPARE(rig->player.GetPlayState(), int(Playing));
        if (paused) {
            rig->bar.findChild<QPushButton *>(QStringLiteral("playButton"))->click();
            QTRY_COMPARE(rig->player.GetPlayState(), int(Paused));
        }
        clickSeekBar(rig->bar, 0.5);
        QTRY_VERIFY2(rig->player.GetPos() > 45.0f, qPrintable(QString::number(rig->player.GetPos())));
        QTRY_COMPARE(rig->player.GetPlayState(), paused ? int(Paused) : int(Playing));
        if (paused) {
            // Staying paused is stable, and the next click resumes.
            QSignalSpy time(&rig->player, &VLCPlayer::timeChanged);
            QVERIFY(!time.wait(500));
            QCOMPARE(rig->player.GetPlayState(), int(Paused));
            rig->bar.findChild<QPushButton *>(QStringLiteral("playButton"))->click();
            QTRY_COMPARE(rig->player.GetPlayState(), int(Playing));
        }
    }

    // After the end a click on the seek bar plays again from the clicked place.
    void seekAfterTheEnd()
    {
        auto rig = start(shortClip);
        QVERIFY(rig);
        QTRY_COMPARE(rig->player.GetPlayState(), int(Ended));
        clickSeekBar(rig->bar, 0.5);
        QTRY_COMPARE(rig->player.GetPlayState(), int(Playing));
        QTRY_VERIFY(rig->player.GetPlayTime() >= 800);
        QVERIFY(rig->player.GetPlayTime() < 1900);
    }

    void speedReachesThePlayer()
    {
        auto rig = start(longClip);
        QVERIFY(rig);
        rig->bar.findChild<QPushButton *>(QStringLiteral("speedUpButton"))->click();
        QTRY_COMPARE(rig->player.GetRate(), 1.25f);
        rig->bar.findChild<QPushButton *>(QStringLiteral("speedDownButton"))->click();
        rig->bar.findChild<QPushButton *>(QStringLiteral("speedDownButton"))->click();
        QTRY_COMPARE(rig->player.GetRate(), 0.75f);
    }
};

QTEST_MAIN(TestRecordVideoBarsMedia)
#include "tst_recordvideobars_media.moc"
