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
    QString shortClip; // 2 s, played to its end
    QString longClip;  // 60 s: no wait of a loaded machine sees it end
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
        longClip = playertest::makeTestClip(dir.path(), 60, &error);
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
        QVERIFY2(timeLabel->text().contains(QStringLiteral("00:00:")) &&
                     (timeLabel->text().contains(QStringLiteral("/00:01:00")) ||
                      timeLabel->text().contains(QStringLiteral("/00:00:59"))),
                 qPrintable(timeLabel->text()));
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
        QSignalSpy position(&rig->player, &VLCPlayer::positionChanged);
        QTRY_COMPARE(rig->player.GetPlayState(), int(Ended));
        // The end's own report comes last of what the first play reported.
        QTRY_VERIFY(!position.isEmpty() && position.last().first().toFloat() == 1.0f);
        QSignalSpy time(&rig->player, &VLCPlayer::timeChanged);
        clickSeekBar(rig->bar, 0.5);
        // The video plays again past the clicked place: the clock runs through the second half
        // (read from the player's reports, which a busy machine cannot step over).
        auto inSecondHalf = [&time] {
            for (const QList<QVariant> &report : qAsConst(time)) {
                const qlonglong at = report.first().toLongLong();
                if (at >= 800 && at < 1900)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(inSecondHalf());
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
