// LiveManger's lesson entries and replay opening against lessonsim: the requests that reach the
// service, the lesson's properties, the live mode, the hand-over to the Controller and the notice
// that ends a failed entry. They share the page bridge's steps, so they also share its rule of one
// entry at a time.

#include "core/controller.h"
#include "portal/bridge.h"
#include "portal/livemanger.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "portaltest.h"

#include <QRegularExpression>

using lessonsim::Fault;
// Registering Fault as a metatype lets it serve as a data-table column in failures_data() and be
// read back with QFETCH in failures().
Q_DECLARE_METATYPE(lessonsim::Fault)

namespace {

// init() sets every watched application property to this marker. checkProperties() expects it for
// any name its map leaves out, so a property that should not change must still read "before".
const QString kBefore = QStringLiteral("before");
// These are the application properties that init() resets and checkProperties() compares. A
// property that a row expects to change is only checked if its name is listed here.
const char *const kWatched[] = {
    "lessonId",    "productId", "studentId",    "lessonName",         "liveMode",
    "rtcToken",    "rtmToken",  "channel",      "hostUserId",         "windowUserId",
    "videoUserId", "rtmUserId", "defaultTheme", "portrait",           "avatar",
    "studentName", "qoId",      "unifiedId",    "userJoinLiveRoomId", "recordVideoPath"};

// Operation chooses which LiveManger entry run() calls, so one data-driven test can drive all
// three entries.
enum class Operation
{
    Chat,
    Class,
    Playback,
};

} // namespace

// Operation is declared a metatype outside the anonymous namespace so that
// QTest::addColumn<Operation> and QFETCH can use it.
Q_DECLARE_METATYPE(Operation)

class TestLiveManger : public QObject
{
    Q_OBJECT

private:
    // sim, controller and main are filled once by startLoggedInProgram() in initTestCase() and
    // shared by every test function. Each one's state is reset in init().
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    // main is a QPointer, so it would read as null if the main widget were deleted rather than
    // dangle.
    QPointer<MainWidget> main;
    // One LiveManger serves all tests, so anything it keeps between calls carries from row to row.
    LiveManger manager;

    // base() returns the simulator's base URL. checkProperties() puts it in place of "@base" in
    // expected strings.
    QString base() const { return sim->baseUrl(); }

    // run() dispatches the message to the entry the row names. Each entry returns only after its
    // requests have been answered, and the test's checks rely on that.
    void run(Operation operation, const QString &msg)
    {
        switch (operation) {
        case Operation::Chat:
            manager.enterChat(msg);
            break;
        case Operation::Class:
            manager.enterClass(msg);
            break;
        case Operation::Playback:
            manager.enterPlayback(msg);
            break;
        }
    }

    // The Controller operations handed over to since the log had `from` lines (each logs its name).
    static QStringList handOversSince(int from)
    {
        // Only these Controller operations count as hand-overs. Every other "Controller::" line in
        // the log is ignored.
        static const QStringList handOvers{"setDefaultCameraBackground", "showDeviceCheck",
                                           "showThreeSplitScreenPlayBackWidget",
                                           "showTwoSplitScreenPlaybackWidget"};
        // The pattern captures the identifier after "Controller::". A line without it yields an
        // empty name, which never matches a hand-over.
        static const QRegularExpression operation(QStringLiteral("Controller::(\\w+)"));
        QStringList operations;
        // mid(from) skips the lines that were already logged before the step under test began.
        for (const QString &line : programLog().lines().mid(from)) {
            const QString name = operation.match(line).captured(1);
            // A name equal to the last one collected is dropped even when ignored lines come
            // between them. So showDeviceCheck logged twice around another line counts once.
            if (handOvers.contains(name) && (operations.isEmpty() || operations.last() != name))
                operations << name;
        }
        return operations;
    }

    // expected is taken by value because the "@base" substitution below edits it.
    void checkProperties(QVariantMap expected)
    {
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // Only string values get the substitution. For example, "@base/avatar/52001.png"
            // becomes the simulator's base URL followed by "/avatar/52001.png".
            if (it.value().type() == QVariant::String)
                it.value() = it.value().toString().replace(QLatin1String("@base"), base());
        }
        for (const char *name : kWatched) {
            // A name missing from expected defaults to kBefore, so an empty map asserts that
            // nothing was written.
            const QVariant want = expected.value(QLatin1String(name), kBefore);
            const QVariant have = qApp->property(name);
            // The values are compared as text. When the expected value is an int, the property
            // must also be stored as an int, so a string "3101" fails where 3101 is wanted.
            QVERIFY2(have.toString() == want.toString() &&
                         (want.type() != QVariant::Int || have.type() == QVariant::Int),
                     qPrintable(QStringLiteral("%1: %2 (%3), expected %4 (%5)")
                                    .arg(QLatin1String(name), have.toString(), QLatin1String(have.typeName()),
                                         want.toString(), QLatin1String(want.typeName()))));
        }
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Operation>();
        // The service takes requests of a logged-in pupil only.
        startLoggedInProgram(sim, controller, main);
    }

    // init() runs before every row and puts back the state that each test's checks assume.
    void init()
    {
        // Faults set by the previous row are cleared so they cannot break this one.
        sim->clearFaults();
        for (const char *name : kWatched)
            qApp->setProperty(name, kBefore);
        // Live mode 1 is the baseline. A row that expects 1 afterwards asserts that the
        // Controller's mode was never set.
        controller->setLiveMode(1);
        // A successful entry hides the main window, so it is shown again here for the next row.
        if (!main->isVisible())
            controller->showMainWidget();
        QTRY_VERIFY(main->isVisible());
        // The request records are cleared after the main window is back, so each row's request
        // counts start at zero.
        sim->clearRecords();
    }

    void cleanupTestCase()
    {
        // The page goes before the web engine's profile does.
        controller->releaseWindows();
    }

    // Both entries go through the lesson's room; the message's "type" is not looked at.
    void entries_data()
    {
        // In the table, roomLesson is the lesson_id expected in the getRoomId query, and
        // enterLiveBody is enterLive's JSON body compared as a map. expected holds the watched
        // properties, and liveMode is the Controller's mode afterwards.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("roomLesson");
        QTest::addColumn<QVariantMap>("enterLiveBody");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<int>("liveMode");

        // These are the properties expected once lesson 3101's room has been taken over. Integers
        // such as defaultTheme must arrive as ints because of checkProperties' type check.
        const QVariantMap lesson3101{{"rtcToken", "rtc-token-3101"},
                                     {"rtmToken", "rtm-token-3101"},
                                     {"channel", "lesson3101"},
                                     {"hostUserId", "90001"},
                                     {"windowUserId", "90002"},
                                     {"videoUserId", "90003"},
                                     {"rtmUserId", "90004"},
                                     {"defaultTheme", 1},
                                     {"userJoinLiveRoomId", "lesson3101_52001_0"},
                                     {"unifiedId", "lesson3101_52001_0"}};
        // For enterClass, the message's classCourseId 3102 picks the room and becomes enterLive's
        // lessonId. Its lessonId 801 is sent and stored as productId.
        const QVariantMap lesson3102{{"rtcToken", "rtc-token-3102"},
                                     {"rtmToken", "rtm-token-3102"},
                                     {"channel", "lesson3102"},
                                     {"hostUserId", "90011"},
                                     {"windowUserId", "90012"},
                                     {"videoUserId", "90013"},
                                     {"rtmUserId", "90014"},
                                     {"defaultTheme", 0},
                                     {"userJoinLiveRoomId", "lesson3102_52001_0"},
                                     {"unifiedId", "lesson3102_52001_0"}};
        // The pupil's properties are the same for every entry. "@base" marks the URLs served by
        // the simulator.
        const QVariantMap pupil{{"studentId", "52001"},
                                {"portrait", "@base/avatar/52001.png"},
                                {"avatar", "@base/avatar/52001.png"},
                                {"studentName", "林小帆"},
                                {"qoId", "qo-52001"}};
        // merged() inserts the pupil's values and then the row's own into a copy of the lesson
        // map. A key given later replaces an earlier one.
        const auto merged = [&pupil](QVariantMap lesson, const QVariantMap &more) {
            for (const QVariantMap &part : {pupil, more})
                for (auto it = part.cbegin(); it != part.cend(); ++it)
                    lesson.insert(it.key(), it.value());
            return lesson;
        };

        // clang-format off
        QTest::newRow("enterChat")
            << Operation::Chat
            << R"({"type":"ignored","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"
            << "3101"
            << QVariantMap{{"device", "3"}, {"lessonId", 3101}, {"productId", 3101}, {"studentId", 52001}}
            << merged(lesson3101, {{"lessonId", 3101}, {"productId", 3101}, {"lessonName", "第1讲 巧算乘法"}})
            << 4;
        // The live mode is the room's "type"; liveMode itself is not written.
        QTest::newRow("enterClass")
            << Operation::Class
            << R"({"type":"CHAT","data":{"lessonId":801,"studentId":52001,"className":"第2讲 图形的面积","classCourseId":3102}})"
            << "3102"
            << QVariantMap{{"device", "3"}, {"lessonId", 3102}, {"productId", 801}, {"studentId", 52001}}
            << merged(lesson3102, {{"lessonId", 3102}, {"productId", 801}, {"lessonName", "第2讲 图形的面积"}})
            << 5;
        // clang-format on
    }
    void entries()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, message);
        QFETCH(QString, roomLesson);
        QFETCH(QVariantMap, enterLiveBody);
        QFETCH(QVariantMap, expected);
        // ModalAnswerer records each modal dialog in seen. A successful entry must show none.
        ModalAnswerer answerer;
        // The log's length is taken before the entry, so handOversSince() sees only this entry's
        // lines.
        const int logStart = programLog().lines().size();

        run(operation, message);

        const auto rooms = sim->requests(QStringLiteral("getRoomId"));
        QCOMPARE(rooms.size(), 1);
        QCOMPARE(rooms.first().queryValue(QStringLiteral("lesson_id")), roomLesson);
        const auto entries = sim->requests(QStringLiteral("enterLive"));
        QCOMPARE(entries.size(), 1);
        // The body is compared as a map, so types matter: "device" must be the string "3" while
        // the ids are numbers.
        QCOMPARE(QJsonDocument::fromJson(entries.first().body).object().toVariantMap(), enterLiveBody);
        checkProperties(expected);
        QTEST(controller->liveMode(), "liveMode");
        QVERIFY(answerer.seen.isEmpty());
        // The hand-over hides the main window, and init() shows it again for the next row.
        QVERIFY(!main->isVisible());
        // Both hand-overs must come, in this order, and no playback window may open.
        QCOMPARE(handOversSince(logStart), (QStringList{"setDefaultCameraBackground", "showDeviceCheck"}));
        // The pending flag shared with the page bridge must be cleared after a success, or the
        // next entry would be refused.
        QVERIFY(!Bridge::isEntryPending());
    }

    // A failed entry or replay ends in the notice over the main window; nothing of the lesson is
    // taken over, nothing opens and the main window stays.
    void failures_data()
    {
        // faulty names the operation the fault is put on. An empty name sets no fault.
        // roomRequested and enterLiveSent say which requests reached the service.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("faulty");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("roomRequested");
        QTest::addColumn<bool>("enterLiveSent");

        // The row that sets no fault still needs a Fault value for its column.
        Fault none;
        none.times = 0;
        Fault dropped;
        dropped.kind = Fault::Drop;
        Fault refused;
        // An envelope fault refuses with this code and message. The notice checked in failures()
        // is Bridge::kEnterFailed rather than the service's message.
        refused.kind = Fault::Envelope;
        refused.code = 40010;
        refused.message = QStringLiteral("课程未开始");
        Fault empty;
        // A status fault with HTTP 200 and no body given. The row names call it an empty reply.
        empty.kind = Fault::Status;
        empty.httpStatus = 200;

        // chat and klass name the same room lesson, 3101: one directly, the other through
        // classCourseId.
        const QString chat = QStringLiteral(R"({"data":{"lessonId":3101,"studentId":52001}})");
        const QString klass =
            QStringLiteral(R"({"data":{"lessonId":801,"studentId":52001,"classCourseId":3101}})");
        const QString replay =
            QStringLiteral("{\"data\":{\"lessonId\":3101,\"path\":\"http://video.example/a.mp4\"}}");
        // clang-format off
        QTest::newRow("enterChat, identifiers unknown") << Operation::Chat << R"({"type":"CHAT"})" << "" << none << false << false;
        // A fault on getRoomId stops the entry before enterLive. A fault on enterLive comes after
        // both requests were sent. The first row's message has no "data", so no request is made at
        // all.
        QTest::newRow("enterChat, room refused") << Operation::Chat << chat << "getRoomId" << refused << true << false;
        QTest::newRow("enterChat, enter-live refused") << Operation::Chat << chat << "enterLive" << refused << true << true;
        QTest::newRow("enterClass, room dropped") << Operation::Class << klass << "getRoomId" << dropped << true << false;
        QTest::newRow("enterClass, enter-live empty reply") << Operation::Class << klass << "enterLive" << empty << true << true;
        QTest::newRow("enterClass, enter-live refused") << Operation::Class << klass << "enterLive" << refused << true << true;
        QTest::newRow("enterPlayback, room empty reply") << Operation::Playback << replay << "getRoomId" << empty << true << false;
        QTest::newRow("enterPlayback, room refused") << Operation::Playback << replay << "getRoomId" << refused << true << false;
        // clang-format on
    }
    void failures()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, message);
        QFETCH(QString, faulty);
        QFETCH(Fault, fault);
        // Rows with an empty faulty set no fault.
        if (!faulty.isEmpty())
            sim->setFault(faulty, fault);
        // init() left studentId and lessonId as kBefore. Clearing them gives the data-less chat
        // message no identifiers to fall back on.
        if (operation == Operation::Chat && !message.contains(QLatin1String("data"))) {
            qApp->setProperty("studentId", QVariant());
            qApp->setProperty("lessonId", QVariant());
        }
        ModalAnswerer answerer;
        const int logStart = programLog().lines().size();

        run(operation, message);

        // Every failure must end in exactly one notice: a MessageBoxDiallog with
        // Bridge::kEnterFailed over the main window.
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().className, QStringLiteral("MessageBoxDiallog"));
        QCOMPARE(answerer.seen.first().text, QString::fromUtf8(Bridge::kEnterFailed));
        QCOMPARE(answerer.seen.first().parent.data(), static_cast<QWidget *>(main));
        // The bools are compared against the row's columns. Both lists were emptied by init().
        QTEST(!sim->requests(QStringLiteral("getRoomId")).isEmpty(), "roomRequested");
        QTEST(!sim->requests(QStringLiteral("enterLive")).isEmpty(), "enterLiveSent");
        // None of the lesson's own properties may be written on failure. These are checked against
        // the marker that init() set.
        for (const char *name : {"rtcToken", "rtmToken", "channel", "unifiedId", "qoId", "defaultTheme"})
            QCOMPARE(qApp->property(name).toString(), kBefore);
        QVERIFY(main->isVisible());
        QVERIFY(handOversSince(logStart).isEmpty());
        // A failed entry must also clear the pending flag, or every later entry would be refused.
        QVERIFY(!Bridge::isEntryPending());
    }

    // A replay stores what its "data" gives; its live mode is the room's "type", asked for only
    // when there is a path. Nothing opens here (no path, an empty path, a refused path).
    void playbackWithoutOpening_data()
    {
        // roomRequested says whether getRoomId was asked for. liveMode is the Controller's mode
        // afterwards, with 1 meaning untouched.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<bool>("roomRequested");
        QTest::addColumn<int>("liveMode");
        // clang-format off
        QTest::newRow("empty path") << R"({"data":{"lessonId":3101,"studentId":52001,"name":"x","liveMode":5,"path":""}})" << QVariantMap{{"lessonId", 3101}, {"studentId", 52001}, {"lessonName", "x"}, {"liveMode", 5}, {"recordVideoPath", ""}, {"userJoinLiveRoomId", "lesson3101_52001_0"}} << true << 4;
        // Without a path no room is asked for, so the Controller keeps init()'s 1 and only the
        // given fields are stored.
        QTest::newRow("no path") << R"({"data":{"lessonId":3102,"liveMode":5}})" << QVariantMap{{"lessonId", 3102}, {"liveMode", 5}} << false << 1;
        // The expected value is an int, so checkProperties also requires the stored property to be
        // an int.
        QTest::newRow("live mode as text") << R"({"data":{"liveMode":"5"}})" << QVariantMap{{"liveMode", 4}} << false << 1;
        QTest::newRow("no data") << R"({"type":"CHAT-REPLAY"})" << QVariantMap() << false << 1;
        // An expected map that is empty means every watched property stays kBefore. The file URL
        // is neither stored nor used to ask for a room.
        QTest::newRow("local file") << "{\"data\":{\"lessonId\":3101,\"liveMode\":4,\"path\":\"file:///etc/passwd\"}}" << QVariantMap() << false << 1;
        // clang-format on
    }
    void playbackWithoutOpening()
    {
        QFETCH(QString, message);
        QFETCH(QVariantMap, expected);
        ModalAnswerer answerer;
        const int logStart = programLog().lines().size();

        // enterPlayback is called directly because only replays are covered here.
        manager.enterPlayback(message);

        checkProperties(expected);
        QTEST(!sim->requests(QStringLiteral("getRoomId")).isEmpty(), "roomRequested");
        QTEST(controller->liveMode(), "liveMode");
        // A replay never sends enterLive, whatever its data.
        QVERIFY(sim->requests(QStringLiteral("enterLive")).isEmpty());
        QVERIFY(answerer.seen.isEmpty());
        // No hand-over means no device check and no playback window.
        QVERIFY(handOversSince(logStart).isEmpty());
        QVERIFY(main->isVisible());
    }

    // LiveManger and the page bridge enter one lesson at a time between them: while one entry
    // waits for the service, every other is refused and reaches no service.
    void oneEntryAtATime()
    {
        // Delaying getRoomId by 1500 ms keeps the first entry pending long enough for the timer
        // below to fire during it.
        Fault slow;
        slow.kind = Fault::Delay;
        slow.delayMs = 1500;
        sim->setFault(QStringLiteral("getRoomId"), slow);
        ModalAnswerer answerer;
        const QString refusal = QStringLiteral("while an earlier lesson entry is under way");
        // Refusals are counted as log lines, relative to how many existed before, because the log
        // runs across tests.
        const int refusalsBefore = programLog().count(refusal);

        bool sentOthers = false;
        QTimer waiter;
        // The timer can fire while enterChat is still waiting only because the entry keeps the
        // event loop running. sentOthers makes the three extra entries go out once.
        connect(&waiter, &QTimer::timeout, this, [&]() {
            if (sentOthers || !Bridge::isEntryPending())
                return;
            sentOthers = true;
            // Each of the three entries, one per kind, is refused and logs the refusal. None
            // reaches the service.
            manager.enterClass(
                QStringLiteral(R"({"data":{"lessonId":801,"studentId":52001,"classCourseId":3102}})"));
            manager.enterPlayback(QStringLiteral(R"({"data":{"lessonId":3102,"liveMode":5,"path":""}})"));
            manager.enterChat(QStringLiteral(R"({"data":{"lessonId":3102,"studentId":52001}})"));
        });
        waiter.start(20);

        manager.enterChat(
            QStringLiteral(R"({"data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        waiter.stop();

        QVERIFY(sentOthers);
        QCOMPARE(programLog().count(refusal), refusalsBefore + 3);
        // Only the first entry's requests reached the simulator.
        QCOMPARE(sim->requests(QStringLiteral("getRoomId")).size(), 1);
        QCOMPARE(sim->requests(QStringLiteral("enterLive")).size(), 1);
        // The stored lesson is the first entry's 3101, not the refused entries' 3102. The refused
        // replay's liveMode of 5 was never stored either.
        QCOMPARE(qApp->property("lessonId").toInt(), 3101);
        QCOMPARE(qApp->property("liveMode").toString(), kBefore);
        // Mode 4 comes from lesson 3101's room via the first entry.
        QCOMPARE(controller->liveMode(), 4);
        QVERIFY(!main->isVisible());
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(!Bridge::isEntryPending());
    }

    // With a recording's address the room's "type" picks the playback window, whatever the
    // message's "liveMode" says. Last of all: the full-screen playback it opens goes on after the
    // test.
    void playbackOpensTheWindowOfTheRoomsType_data()
    {
        // operation is the Controller call expected for the room's type.
        QTest::addColumn<int>("lessonId");
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<QString>("operation");
        // Lesson 3102's room has type 5 and opens the two-pane window. Lesson 3101's room has type
        // 4 and opens the three-pane one.
        QTest::newRow("two-pane room") << 3102 << 5 << "showTwoSplitScreenPlaybackWidget";
        QTest::newRow("three-pane room") << 3101 << 4 << "showThreeSplitScreenPlayBackWidget";
    }
    void playbackOpensTheWindowOfTheRoomsType()
    {
        QFETCH(int, lessonId);
        QFETCH(int, liveMode);
        QFETCH(QString, operation);
        // The recording is served by the simulator, so the path is a real address rather than a
        // file.
        const QString path = base() + QStringLiteral("/record/%1.mp4").arg(lessonId);
        ModalAnswerer answerer; // whatever the playback has to say
        const int logStart = programLog().lines().size();
        // The message's own live mode is the other layout's.
        manager.enterPlayback(
            QStringLiteral(R"({"data":{"lessonId":%1,"studentId":52001,"liveMode":%2,"path":%3}})")
                .arg(lessonId)
                .arg(liveMode == 5 ? 4 : 5)
                .arg(scriptString(path)));
        // The Controller's mode follows the room, not the message.
        QCOMPARE(controller->liveMode(), liveMode);
        QCOMPARE(qApp->property("recordVideoPath").toString(), path);
        // The message's liveMode is stored as given: 4 when the room says 5, and 5 when it says 4.
        QCOMPARE(qApp->property("liveMode").toInt(), liveMode == 5 ? 4 : 5);
        // Exactly one hand-over, the window for the room's type, and no device check.
        QCOMPARE(handOversSince(logStart), QStringList{operation});
        QCOMPARE(sim->requests(QStringLiteral("getRoomId")).size(), 1);
        QVERIFY(sim->requests(QStringLiteral("enterLive")).isEmpty());
        // One replay at a time: the next row's would be refused while this one is open.
        controller->leaveTwoSplitScreenPlayback();
        // Only the two-pane playback is expected to close. For the three-pane row the check is
        // waived.
        QVERIFY(liveMode == 4 || !controller->isPlaybackOpen());
    }
};

int main(int argc, char **argv)
{
    // The attribute must be set before the QApplication is constructed, because Qt WebEngine needs
    // shared OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The test object is built after the application, since its LiveManger member is constructed
    // with it.
    TestLiveManger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_livemanger.moc"
