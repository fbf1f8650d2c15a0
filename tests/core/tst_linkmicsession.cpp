#include "core/linkmicsession.h"
#include "kit/appproperties.h"

#include <QtTest>

// The link-mic session over the application properties: what a way out of the lesson leaves, and
// which link ends are reported to the service.
class TestLinkMicSession : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        setAppProperty("handsUp", false);
        setAppProperty("waitCommunication", false);
        setAppProperty("communication", false);
        setAppProperty("interactionId", QString());
    }

    void wayOut_data()
    {
        QTest::addColumn<bool>("handUp");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<int>("mode");

        // clang-format off
        QTest::newRow("hand up in a hands-up call")      << true  << false << false << int(LinkMicSession::Mode::HandsUpCall);
        QTest::newRow("answer on its way")                << false << true  << false << int(LinkMicSession::Mode::Invitation);
        QTest::newRow("on air after an invitation")       << false << false << true  << int(LinkMicSession::Mode::Invitation);
        QTest::newRow("on air after a hands-up call")     << true  << false << true  << int(LinkMicSession::Mode::HandsUpCall);
        QTest::newRow("nothing before the first offer")   << false << false << false << int(LinkMicSession::Mode::None);
        // clang-format on
    }

    // Every way out clears the session: a flag left set would choose the next lesson's way out
    // (lower the hand, hang up) for a pupil who has done neither there. The kind of the last offer
    // stays for the run: it chooses the notice of a later hang-up.
    void wayOut()
    {
        QFETCH(bool, handUp);
        QFETCH(bool, waiting);
        QFETCH(bool, linked);
        QFETCH(int, mode);

        LinkMicSession session;
        session.setMode(LinkMicSession::Mode(mode));
        setAppProperty("handsUp", handUp);
        setAppProperty("waitCommunication", waiting);
        setAppProperty("communication", linked);
        QCOMPARE(session.isHandUp(), handUp);
        QCOMPARE(session.isWaiting(), waiting);
        QCOMPARE(session.isLinked(), linked);

        session.clear();
        QVERIFY(!session.isHandUp());
        QVERIFY(!session.isWaiting());
        QVERIFY(!session.isLinked());
        QVERIFY(!appProperty("handsUp").toBool());
        QVERIFY(!appProperty("waitCommunication").toBool());
        QVERIFY(!appProperty("communication").toBool());
        QCOMPARE(int(session.mode()), mode);
    }

    void endReport_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("reports");

        // Steps: "id:<x>" sets the property interactionId, "link" begins a link, "clear" is a way
        // out, "take" asks for the report (its answer is listed in reports, "" for none).
        // clang-format off
        QTest::newRow("once per link")                 << QStringList{"id:a", "link", "take", "take"}                  << QStringList{"a", ""};
        QTest::newRow("never without an id")           << QStringList{"link", "take"}                                  << QStringList{""};
        QTest::newRow("role change, then the leave")   << QStringList{"id:a", "link", "take", "clear", "take"}         << QStringList{"a", ""};
        QTest::newRow("a new link reuses the id")      << QStringList{"id:a", "link", "take", "link", "take"}          << QStringList{"a", "a"};
        QTest::newRow("a new id without a new link")   << QStringList{"id:a", "link", "take", "id:b", "take"}          << QStringList{"a", "b"};
        QTest::newRow("the leave before any report")   << QStringList{"id:a", "link", "clear", "take"}                 << QStringList{"a"};
        // clang-format on
    }

    void endReport()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, reports);

        LinkMicSession session;
        QStringList taken;
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("id:")))
                session.setInteractionId(step.mid(3));
            else if (step == QLatin1String("link"))
                session.beginLink(LinkMicSession::Mode::HandsUpCall);
            else if (step == QLatin1String("clear"))
                session.clear();
            else if (step == QLatin1String("take"))
                taken << session.takeEndReport();
        }
        QCOMPARE(taken, reports);
    }

    // The acceptance never reached the teacher: nothing is on air or waiting, but the hand the
    // pupil raised stays up.
    void connectFailedKeepsTheHand()
    {
        LinkMicSession session;
        setAppProperty("handsUp", true);
        setAppProperty("waitCommunication", true);
        setAppProperty("communication", true);
        session.connectFailed();
        QVERIFY(session.isHandUp());
        QVERIFY(!session.isWaiting());
        QVERIFY(!session.isLinked());
    }
};

QTEST_GUILESS_MAIN(TestLinkMicSession)
#include "tst_linkmicsession.moc"
