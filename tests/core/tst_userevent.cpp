/*
 * Checks how the Controller turns posted user events into dispatches. A message handler captures
 * the Controller's debug output in the vantrel.userevent category, and the tests compare those
 * lines with the lines they expect. A DispatchLog is attached through a global pointer only while
 * a test runs, and collect counts every captured line logged off the main thread, which the
 * multi-threaded test requires to stay at zero. The file also covers UserEvent's ownership of its
 * name and map, which kinds are quiet, events that are not UserEvents, and posting from plain
 * threads at once.
 */
#include "core/controller.h"
#include "coretest.h"
#include "core/userevent.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The dispatch log of the Controller ("vantrel.userevent"), collected from any thread.
struct DispatchLog
{
    // Guards lines, which are appended from whichever thread logs.
    QMutex mutex;
    QStringList lines;
    // Updated without the mutex, hence atomic.
    std::atomic<int> offUiThread{0};
};
// Null outside a test; collect then passes every message on to the previous handler.
DispatchLog *g_log = nullptr;
// The handler that was active before; it receives all other categories and is reinstalled at the
// end.
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is a C string, so it is compared by content with qstrcmp; a null category never
    // matches.
    if (g_log && context.category && qstrcmp(context.category, "vantrel.userevent") == 0) {
        // Any line logged on a thread other than the application's is counted as dispatched off
        // the user-interface thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++g_log->offUiThread;
        QMutexLocker lock(&g_log->mutex);
        g_log->lines << message;
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

// The kinds the Controller is expected to dispatch by exact name; the tests loop over this list
// both to post events and to build the expected log and quiet rows, so adding a kind here adds
// checks.
const char *const kCatalogue[] = {"networkDetection",
                                  "enumDevice",
                                  "cpuOccupy",
                                  "networkQuality",
                                  "userJoined",
                                  "cameraVideo",
                                  "pptVideo",
                                  "linkVideo",
                                  "mute",
                                  "networkDisconnected",
                                  "teacherLeaveLiveRoom",
                                  "kickOut",
                                  "singleLinkMicrophone",
                                  "singleConnectFailed",
                                  "singleConnectSuccess",
                                  "singleBegainOneselfVideo",
                                  "roleChangedSuccess",
                                  "teacherHangUp",
                                  "otherHangUp",
                                  "singleTeacherConnectOther",
                                  "singleTeacherCancelLink",
                                  "multipleLinkMicrophone",
                                  "multipleLinkHandsUpFailure",
                                  "multipleLinkHandsUpSucceed",
                                  "multipleLinkCancleHandsUpFailure",
                                  "multipleLinkCancleHandsUpSucceed",
                                  "multipleLinkTeacherAgreeOnself",
                                  "multipleLinkTeacherAgreeOther",
                                  "multipleLinkTeacherHangup",
                                  "homeWork"};

} // namespace

class TestUserEvent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The category's debug output is off by default, so this rule enables it before the
        // handler is installed and the Controller started.
        QLoggingCategory::setFilterRules(QStringLiteral("vantrel.userevent.debug=true"));
        g_previous = qInstallMessageHandler(collect);
        startController();
    }
    void cleanupTestCase()
    {
        // The handler is restored and g_log cleared before the final post, so that event's
        // handling never reaches collect.
        qInstallMessageHandler(g_previous);
        g_log = nullptr;
        // Still queued when the program ends: the event frees its name and map with itself.
        Controller::getInstance()->postUserEvent(new QByteArray("mute"),
                                                 new QVariantMap{{QStringLiteral("mute"), true}});
    }

    void eventOwnsWhatWasNotTaken()
    {
        // Undelivered events (still queued at shutdown) free their name and map; ASan checks it.
        {
            UserEvent event(UserEvent::Type);
            event.setKind(new QByteArray("mute"));
            event.setPayload(new QVariantMap{{QStringLiteral("mute"), true}});
            // UserEvent::Type is expected to equal QEvent::User, the first user event type, 1000.
            QCOMPARE(int(event.type()), 1000);
        }
        UserEvent event(UserEvent::Type);
        event.setKind(new QByteArray("kickOut"));
        // takeKind hands ownership to the caller and clears the event's pointer, so the event's
        // destructor does not free the name a second time.
        std::unique_ptr<QByteArray> kind(event.takeKind());
        QCOMPARE(*kind, QByteArray("kickOut"));
        QVERIFY(event.kind() == nullptr);
        // Taking a payload that was never set returns null.
        QVERIFY(event.takePayload() == nullptr);
    }

    void quietKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("quiet");
        // Every catalogue kind outside this set is expected to be not quiet.
        const QSet<QString> quiet{
            "networkQuality",    "networkDetection", "enumDevice", "cpuOccupy", "singleBegainOneselfVideo",
            "kickOut",           "cameraVideo",      "pptVideo",   "linkVideo", "userJoined",
            "roleChangedSuccess"};
        for (const char *kind : kCatalogue)
            QTest::newRow(kind) << QString::fromLatin1(kind) << quiet.contains(QString::fromLatin1(kind));
        QTest::newRow("teacherLeaveLiveRoom") << "teacherLeaveLiveRoom" << false;
        // Matching is case-sensitive, and unknown or empty names are never quiet.
        QTest::newRow("other letter case") << "NetworkQuality" << false;
        QTest::newRow("unknown") << "somethingElse" << false;
        QTest::newRow("empty") << "" << false;
    }
    void quietKinds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, quiet);
        QCOMPARE(UserEventKind::isQuiet(kind), quiet);
    }

    // Every kind of the catalogue is dispatched by name; names outside it (other letter case,
    // unknown, empty, none at all) are accepted and dispatch nothing.
    void dispatchByName()
    {
        DispatchLog log;
        g_log = &log;
        Controller *controller = Controller::getInstance();
        QStringList expected;
        for (const char *kind : kCatalogue) {
            // Each kind is posted with a map and must produce exactly one dispatch line, in
            // posting order.
            controller->postUserEvent(new QByteArray(kind), new QVariantMap{{QStringLiteral("x"), 1}});
            expected << QStringLiteral("dispatch %1").arg(QLatin1String(kind));
        }
        // A null map still dispatches a known kind.
        controller->postUserEvent(new QByteArray("teacherLeaveLiveRoom"), nullptr);
        expected << QStringLiteral("dispatch teacherLeaveLiveRoom");
        // Differs from the catalogue's homeWork only in letter case, so it is not handled.
        controller->postUserEvent(new QByteArray("HomeWork"), new QVariantMap);
        expected << QStringLiteral("no handling for HomeWork");
        controller->postUserEvent(new QByteArray("noSuchEvent"), nullptr);
        expected << QStringLiteral("no handling for noSuchEvent");
        // An empty name and a null name both log the same line, with nothing after "for".
        controller->postUserEvent(new QByteArray(), nullptr);
        expected << QStringLiteral("no handling for ");
        controller->postUserEvent(nullptr, new QVariantMap{{QStringLiteral("y"), 2}});
        expected << QStringLiteral("no handling for ");

        // Waits until every queued event has been delivered, then requires the exact order, which
        // shows delivery follows posting order.
        QTRY_COMPARE(log.lines.size(), expected.size());
        QCOMPARE(log.lines, expected);
        g_log = nullptr;
    }

    // A type-1000 event that is not a UserEvent is accepted and ignored.
    void foreignUserTypeEvent()
    {
        DispatchLog log;
        g_log = &log;
        QEvent plain(QEvent::User);
        // Delivered synchronously; the Controller reports the event as handled, yet nothing may be
        // logged.
        QVERIFY(QCoreApplication::sendEvent(Controller::getInstance(), &plain));
        QVERIFY(log.lines.isEmpty());
        g_log = nullptr;
    }

    // Events posted from several threads at once each reach the Controller exactly once, on the
    // user-interface thread, with their parameters intact.
    void postedFromSeveralThreads()
    {
        DispatchLog log;
        g_log = &log;
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        // 4 threads × 500 events = 2000 deliveries expected; even i posts userJoined and odd i
        // posts mute.
        constexpr int threads = 4;
        constexpr int perThread = 500;
        std::vector<std::thread> posters;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value, so each thread tags its events with its own index.
            posters.emplace_back([controller, t]() {
                for (int i = 0; i < perThread; ++i) {
                    const char *kind = (i % 2) ? "mute" : "userJoined";
                    auto *params = new QVariantMap{{QStringLiteral("thread"), t}, {QStringLiteral("n"), i}};
                    controller->postUserEvent(new QByteArray(kind), params);
                }
            });
        }
        // Every thread finishes posting before the wait starts, so the total is fixed at 2000.
        for (std::thread &poster : posters)
            poster.join();

        QTRY_COMPARE(recorder.seen().size(), threads * perThread);
        QSet<QPair<int, int>> delivered;
        for (const EventRecorder::Seen &seen : recorder.seen()) {
            QVERIFY(seen.onUiThread);
            const int t = seen.params.value(QStringLiteral("thread")).toInt();
            const int n = seen.params.value(QStringLiteral("n")).toInt();
            // The kind must match the parity of n, which shows each name stayed paired with its
            // own parameters.
            QCOMPARE(seen.kind, QString::fromLatin1((n % 2) ? "mute" : "userJoined"));
            // A (thread, n) pair identifies one event; a repeat means double delivery, and the
            // size check after the loop catches any lost event.
            QVERIFY2(!delivered.contains({t, n}), "an event was delivered twice");
            delivered.insert({t, n});
        }
        QCOMPARE(delivered.size(), threads * perThread);
        // Exactly one log line per event, and none of them written off the user-interface thread.
        QCOMPARE(log.lines.size(), threads * perThread);
        QCOMPARE(log.offUiThread.load(), 0);
        g_log = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestUserEvent)
#include "tst_userevent.moc"
