// The lucky red packet and the red-packet rain against lessonsim: a press claims exactly once and
// closes, the countdown, the shake and pulse, the rain's waves and drops, and how a claim's reply
// reads (a failure is never a win of 0 coins).
#include "classroom/raindroplabel.h"
#include "classroom/redpacketrainwidget.h"
#include "classroom/redpacketwidget.h"
#include "classroomtest.h"
#include "controllertest.h"
#include "core/controller.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

using namespace classroomtest;
using Outcome = RedPacketWidget::ClaimOutcome;
Q_DECLARE_METATYPE(Outcome)

namespace {

// Fires the countdown timer's timeout signal directly, so one countdown step runs at once instead
// of after a real interval. It takes the overlay's first QTimer child, so a second timer on the
// overlay could be picked instead.
void countdownStep(QWidget *overlay)
{
    // The overlay's one QTimer is its countdown.
    QTimer *timer = overlay->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

// Builds a press with the same button as both the trigger and the held button, at the widget-local
// point and its global counterpart. sendEvent delivers it synchronously, so the widget's handler
// has finished when this returns.
void press(QWidget *widget, Qt::MouseButton button, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Each test function gets a fresh lessonsim and lesson from init, while the controller and its
// config directory live for the whole run.
class TestRedPackets : public QObject
{
    Q_OBJECT

private:
    // Holds the controller's configuration for the whole run; initTestCase fails at once if it
    // cannot be created.
    QTemporaryDir m_config;
    // Recreated for every test function and data row in init and dropped in cleanup, so requests
    // and claims never carry over between rows.
    std::unique_ptr<lessonsim::LessonSim> sim;
    // Parent for every overlay made here; the overlays close with WA_DeleteOnClose, so m_live
    // itself never owns a leftover child after a passing test.
    QWidget m_live;

    // Waits until the network is idle, so replies are in and recorded before requests or claims
    // are counted, or before the next claim is made.
    void settle() { QVERIFY(networkIdle()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // The application core takes the claim's reply (finishDrawRedPacket) and frees it.
        startController(m_config.path());
    }

    // Sets the packet id and style the claim sends; claimRepliesOfTheService changes both and
    // relies on init restoring them for the next test.
    void init()
    {
        QString error;
        sim = startClassroomLessonSim(&error);
        QVERIFY2(sim, qPrintable(error));
        QVERIFY2(enterLesson(*sim, &error), qPrintable(error));
        // As the class page's "RedEvelopes" message leaves them.
        setApp("redPacketId", QStringLiteral("rp-3101-1"));
        setApp("style", 1);
    }

    // Lets any claim still in flight be answered before its lessonsim is destroyed.
    void cleanup()
    {
        QVERIFY(networkIdle());
        sim.reset();
    }

    // Only code 0 counts as a win, with data.amount or 0 when absent; code 10002 means all taken.
    // Everything else fails, including an empty failed request, non-JSON, a top-level array, a
    // missing code, a code given as text or as 0.5, and other codes. A failure also reports 0
    // coins.
    void claimOutcome_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("amount");

        QTest::newRow("won") << QByteArray(R"({"code":0,"value":8,"data":{"amount":8}})") << Outcome::Won
                             << 8;
        QTest::newRow("won without amount") << QByteArray(R"({"code":0})") << Outcome::Won << 0;
        QTest::newRow("all taken") << QByteArray(R"({"code":10002,"message":"红包已抢完"})") << Outcome::Gone
                                   << 0;
        QTest::newRow("failed request (empty)") << QByteArray() << Outcome::Failed << 0;
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << Outcome::Failed << 0;
        QTest::newRow("array") << QByteArray("[0]") << Outcome::Failed << 0;
        QTest::newRow("no code") << QByteArray(R"({"data":{"amount":8}})") << Outcome::Failed << 0;
        QTest::newRow("code as text")
            << QByteArray(R"({"code":"0","data":{"amount":8}})") << Outcome::Failed << 0;
        QTest::newRow("code not whole") << QByteArray(R"({"code":0.5})") << Outcome::Failed << 0;
        QTest::newRow("refused") << QByteArray(R"({"code":40011,"message":"红包不存在"})") << Outcome::Failed
                                 << 0;
        QTest::newRow("already claimed") << QByteArray(R"({"code":10003})") << Outcome::Failed << 0;
    }

    void claimOutcome()
    {
        QFETCH(QByteArray, reply);
        QFETCH(Outcome, outcome);
        QFETCH(int, amount);
        // Starts at -1 so each row proves claimOutcome writes the amount on every path, failures
        // included.
        int got = -1;
        QCOMPARE(RedPacketWidget::claimOutcome(reply, &got), outcome);
        QCOMPARE(got, amount);
    }

    // Any mouse button and any position counts as a claim, before or during the animation. (5, 5)
    // lies far from the centred packet, and (5, 1000) lies between rain drops.
    void pressClaimsOnceAndCloses_data()
    {
        QTest::addColumn<bool>("rain");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("ticks"); // animation ticks before the press
        QTest::addColumn<QPoint>("at");
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        QTest::newRow("packet: left on the packet while it shakes")
            << false << int(Qt::LeftButton) << 2 << centre;
        QTest::newRow("packet: right far away while it pulses")
            << false << int(Qt::RightButton) << 8 << QPoint(5, 5);
        QTest::newRow("packet: middle, before any tick") << false << int(Qt::MiddleButton) << 0 << centre;
        QTest::newRow("rain: left on a drop") << true << int(Qt::LeftButton) << 0 << QPoint(100, 100);
        QTest::newRow("rain: right between drops") << true << int(Qt::RightButton) << 0 << QPoint(5, 1000);
    }

    void pressClaimsOnceAndCloses()
    {
        QFETCH(bool, rain);
        QFETCH(int, button);
        QFETCH(int, ticks);
        QFETCH(QPoint, at);

        m_live.show();
        QPointer<QWidget> overlay;
        if (rain)
            overlay = new RedPacketRainWidget(&m_live, 10);
        else
            overlay = new RedPacketWidget(&m_live, 10);
        overlay->show();
        for (int i = 0; i < ticks; ++i) {
            // A synthetic timer event advances the animation by one tick, the same way
            // shakeThenPulse drives it.
            QTimerEvent event(1);
            QCoreApplication::sendEvent(overlay, &event);
        }
        // Taken before the press so the drop's deletion can be checked afterwards; for the single
        // packet there is no RaindropLabel and this stays null.
        QPointer<QObject> drop = overlay->findChild<RaindropLabel *>();
        // Two presses reach it before it has gone: one claim.
        press(overlay, Qt::MouseButton(button), at);
        // The press hides the overlay at once, but deletion is deferred, so the second press still
        // reaches a live widget and must not claim again. QTRY_VERIFY then runs the event loop
        // until the deletion happens.
        QVERIFY(!overlay->isVisible());
        press(overlay, Qt::MouseButton(button), at);
        QTRY_VERIFY(overlay.isNull());
        if (rain)
            QVERIFY(drop.isNull()); // the drops go with the rain

        const lessonsim::RecordedRequest r = lastRequest(*sim, "drawRedPacket");
        settle();
        // Counting after settle means a second claim, had one been sent, would already be
        // recorded.
        QCOMPARE(sim->requests("drawRedPacket").size(), 1);
        QCOMPARE(RedPacketWidget::claimOutcome(r.reply), Outcome::Won);
        QCOMPARE(sim->redPacketClaims().size(), 1);
        // Exactly one claim worth 8 coins was stored by lessonsim for rp-3101-1.
        QCOMPARE(sim->redPacketClaims().first().amount, 8);
    }

    // lessonsim's own answers drive claimOutcome. The rain packet with one share left gives a win
    // of 2 coins. rp-3101-1, set to none left, gives Gone. clearRecords makes lastRequest return
    // the new request rather than an earlier one.
    void claimRepliesOfTheService()
    {
        // The service's own replies read as the table says: won, then taken, then refused.
        setApp("redPacketId", QStringLiteral("rp-3101-rain"));
        setApp("style", 2);
        QVERIFY(sim->setRedPacketRemaining("rp-3101-rain", 1));
        RedPacketWidget::claim();
        int amount = -1;
        QCOMPARE(RedPacketWidget::claimOutcome(lastRequest(*sim, "drawRedPacket").reply, &amount),
                 Outcome::Won);
        QCOMPARE(amount, 2);
        settle();
        QVERIFY(sim->setRedPacketRemaining("rp-3101-1", 0));
        setApp("redPacketId", QStringLiteral("rp-3101-1"));
        sim->clearRecords();
        RedPacketWidget::claim();
        QCOMPARE(RedPacketWidget::claimOutcome(lastRequest(*sim, "drawRedPacket").reply), Outcome::Gone);
        settle();

        // A hostile packet identifier travels intact in a JSON body; numbers stay numbers.
        const QString hostile = QStringLiteral("rp\"-\\1\n");
        setApp("redPacketId", hostile);
        sim->clearRecords();
        RedPacketWidget::claim();
        const lessonsim::RecordedRequest r = lastRequest(*sim, "drawRedPacket");
        QJsonParseError error{};
        const QJsonObject body = QJsonDocument::fromJson(r.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(body.value("redPacketId").toString(), hostile);
        QVERIFY(body.value("lessonId").isDouble());
        QVERIFY(body.value("studentId").isDouble());
        QVERIFY(body.value("style").isDouble());
        // An id lessonsim does not know is refused with UnknownRedPacket, and that reads as
        // Failed, not as a win of 0.
        QCOMPARE(r.code, int(lessonsim::Code::UnknownRedPacket));
        QCOMPARE(RedPacketWidget::claimOutcome(r.reply), Outcome::Failed);
    }

    // The number shown does not drop on the first step, so a start of n takes n + 1 steps to
    // close. For 3 that is 3, 3, 2, 1 and then closed. A start of 0 closes after one step, and a
    // negative start shows 0 like 0.
    void countdown_data()
    {
        QTest::addColumn<bool>("rain");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("texts"); // shown at the start and after each step
        QTest::newRow("packet, 3 s") << false << 3 << QStringList{"3", "3", "2", "1"};
        QTest::newRow("rain, 2 s") << true << 2 << QStringList{"2", "2", "1"};
        QTest::newRow("packet, 0 s") << false << 0 << QStringList{"0"};
        QTest::newRow("rain, negative") << true << -4 << QStringList{"0"};
    }

    void countdown()
    {
        QFETCH(bool, rain);
        QFETCH(int, seconds);
        QFETCH(QStringList, texts);

        QPointer<QWidget> overlay;
        QLabel *label = nullptr;
        if (rain) {
            auto *w = new RedPacketRainWidget(&m_live, seconds);
            label = w->label;
            overlay = w;
        } else {
            auto *w = new RedPacketWidget(&m_live, seconds);
            label = w->label;
            overlay = w;
        }
        overlay->show();
        QScreen *screen = QGuiApplication::primaryScreen();
        // The overlay spans the width of the whole virtual desktop but only the primary screen's
        // height.
        QCOMPARE(overlay->size(), QSize(screen->virtualGeometry().width(), screen->geometry().height()));
        QVERIFY(overlay->testAttribute(Qt::WA_DeleteOnClose));
        // The label is checked before each step, and the overlay must still be visible after every
        // step except the last.
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(label->text(), RedPacketWidget::countdownText(texts.at(i).toInt()));
            countdownStep(overlay);
            if (i + 1 < texts.size())
                QVERIFY(overlay->isVisible());
        }
        // The step after the last number closes it, unclaimed.
        QVERIFY(!overlay->isVisible());
        QTRY_VERIFY(overlay.isNull());
        // A request made on the way would have been answered, and so recorded, by now.
        QVERIFY(networkIdle());
        // Running out the clock sends no claim at all.
        QVERIFY(sim->requests("drawRedPacket").isEmpty());
    }

    void countdownText()
    {
        // Compares the exact rich text, so any change to the markup or colour fails here, not only
        // a change to the number.
        QCOMPARE(RedPacketWidget::countdownText(7),
                 QStringLiteral("<html><head/><body><p>剩余时间：<span style=\" color:#FFFFB000; "
                                "\">7s</span></p></body></html>"));
    }

    void shakeThenPulse()
    {
        RedPacketWidget packet(&m_live, 10);
        packet.show();
        QCOMPARE(packet.tilt(), 0.0);
        QCOMPARE(packet.scale(), 1.0);
        // Tilt for ticks 1 to 5, then the button's scale for ticks 6 to 18 (one cycle of 11 and two more).
        const QList<double> tilt{-20, -20, 20, 20, 0};
        const QList<double> scale{1.2, 1.0, 1.2, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.2, 1.0};
        for (int i = 0; i < tilt.size(); ++i) {
            QTimerEvent event(1);
            QCoreApplication::sendEvent(&packet, &event);
            QCOMPARE(packet.tilt(), tilt.at(i));
            QCOMPARE(packet.scale(), 1.0);
        }
        for (int i = 0; i < scale.size(); ++i) {
            QTimerEvent event(1);
            QCoreApplication::sendEvent(&packet, &event);
            // qFuzzyCompare tolerates a computed scale; the message names the failing tick number.
            QVERIFY2(qFuzzyCompare(packet.scale(), scale.at(i)), qPrintable(QString::number(i + 6)));
            QCOMPARE(packet.tilt(), 0.0);
        }
    }

    // Drop i starts at (400 × i, 0) and ends half the width left of its start, at the height plus
    // 400 down. For 1920 × 1080, drop 5 goes from x 2000 to 2000 − 960 = 1040 and down to y 1480.
    // With width 1921, drop 3 ends at 1200 − 960.5 = 239.5, truncated to 239, and drop 0 ends at
    // −960.5, truncated to −960.
    void rainWaveGeometry_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("index");
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("end");
        const QRect hd(0, 0, 1920, 1080);
        QTest::newRow("first drop") << hd << 0 << QPoint(0, 0) << QPoint(-960, 1480);
        QTest::newRow("sixth drop") << hd << 5 << QPoint(2000, 0) << QPoint(1040, 1480);
        QTest::newRow("last drop") << hd << 14 << QPoint(5600, 0) << QPoint(4640, 1480);
        QTest::newRow("odd width truncates toward zero")
            << QRect(0, 0, 1921, 1040) << 0 << QPoint(0, 0) << QPoint(-960, 1440);
        QTest::newRow("odd width, positive end")
            << QRect(0, 0, 1921, 1040) << 3 << QPoint(1200, 0) << QPoint(239, 1440);
    }

    void rainWaveGeometry()
    {
        QFETCH(QRect, rect);
        QFETCH(int, index);
        QFETCH(QPoint, start);
        QFETCH(QPoint, end);
        const auto wave = RedPacketRainWidget::waveGeometry(rect);
        // Every wave is exactly 15 drops, whatever the rectangle.
        QCOMPARE(wave.size(), 15);
        QCOMPARE(wave.at(index).start, start);
        QCOMPARE(wave.at(index).end, end);
    }

    // Drops 5 to 7 start at x 2000, 2400 and 2800 and end at 1040, 1440 and 1840. Drop 8 ends at
    // 3200 − 960 = 2240, so it never crosses the screen.
    void rainDropsOnAWideScreen()
    {
        // On a 1920-pixel screen the drops 0 to 4 start inside, 5 to 7 slide in from the right.
        const auto wave = RedPacketRainWidget::waveGeometry(QRect(0, 0, 1920, 1080));
        QList<int> inside, slideIn;
        for (int i = 0; i < wave.size(); ++i) {
            if (wave.at(i).start.x() < 1920)
                inside << i;
            else if (wave.at(i).end.x() < 1920)
                slideIn << i;
        }
        QCOMPARE(inside, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(slideIn, (QList<int>{5, 6, 7}));
    }

    void rainDropsComeAndGo()
    {
        QPointer<RedPacketRainWidget> rain = new RedPacketRainWidget(&m_live, 10);
        rain->show();
        QList<RaindropLabel *> drops =
            rain->findChildren<RaindropLabel *>(QString(), Qt::FindDirectChildrenOnly);
        // Showing the rain places one wave of 15 drops of 500 × 400 at once. The next timer event
        // adds a second wave, and the count of 30 searches recursively.
        QCOMPARE(drops.size(), 15);
        for (RaindropLabel *drop : drops) {
            QCOMPARE(drop->size(), QSize(500, 400));
            QVERIFY(drop->isVisible());
        }
        QTimerEvent wave(1);
        QCoreApplication::sendEvent(rain, &wave);
        QCOMPARE(rain->findChildren<RaindropLabel *>().size(), 30);

        // A drop whose fall has ended frees itself and its animation, and only itself. The others
        // are held in mid-fall meanwhile, and the rain's own next waves (one a second, which a slow
        // machine reaches while this waits) only add drops.
        QPointer<RaindropLabel> drop = drops.first();
        QPointer<QPropertyAnimation> fall = drop->findChild<QPropertyAnimation *>();
        QVERIFY(fall);
        QCOMPARE(fall->duration(), 5000);
        // The fall targets the end point worked out from the primary screen's virtual geometry,
        // not from the widget's own rectangle.
        QCOMPARE(fall->endValue().toPoint(),
                 RedPacketRainWidget::waveGeometry(QGuiApplication::primaryScreen()->virtualGeometry())
                     .first()
                     .end);
        QList<QPointer<RaindropLabel>> others;
        for (RaindropLabel *other : rain->findChildren<RaindropLabel *>()) {
            if (other == drop)
                continue;
            others.append(other);
            // Pausing every other fall keeps them from finishing, so the only deletion that can
            // happen is that of the chosen drop.
            if (auto *otherFall = other->findChild<QPropertyAnimation *>())
                otherFall->pause();
        }
        // The 30 drops minus the one chosen.
        QCOMPARE(others.size(), 29);
        // Jumping to the end finishes the animation, after which the drop and its animation must
        // both be deleted.
        fall->setCurrentTime(fall->duration());
        QTRY_VERIFY(drop.isNull());
        QVERIFY(fall.isNull());
        for (const QPointer<RaindropLabel> &other : others)
            QVERIFY(other);
        // close deletes the rain through WA_DeleteOnClose, taking its remaining drops with it.
        rain->close();
        QTRY_VERIFY(rain.isNull());
    }
};

// Provides main, which builds the application object the widgets need and runs each private slot
// with its data rows.
QTEST_MAIN(TestRedPackets)
#include "tst_redpackets.moc"
