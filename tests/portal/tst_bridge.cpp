// The page bridge in the main window, through lessonsim's real pages: every message kind with its
// effect (application properties, service requests, notices, dialogs, the hand-over to the
// Controller), the refusals (pages of other origins, addresses that are not web addresses, a
// second lesson entry while one waits, broken service replies), and the registration anew after
// every page load.

#include "portal/bridge.h"
#include "core/controller.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "portal/pageaddress.h"
#include "portaltest.h"
#include "portal/webdialog.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QRegularExpression>
#include <QWebChannel>

using lessonsim::Fault;
Q_DECLARE_METATYPE(lessonsim::Fault)

namespace {

// The line the bridge writes for every page message it receives, before anything else.
const QString kReceived = QStringLiteral("前端传递的参数为：");

// Properties the bridge may write; each test starts with all of them at this value.
const QString kBefore = QStringLiteral("before");
const char *const kWatched[] = {
    "lessonId",           "productId",       "studentId",  "lessonName",   "liveMode",    "rtcToken",
    "rtmToken",           "channel",         "hostUserId", "windowUserId", "videoUserId", "rtmUserId",
    "defaultTheme",       "portrait",        "avatar",     "studentName",  "qoId",        "unifiedId",
    "userJoinLiveRoomId", "recordVideoPath", "path",       "redPacketId",  "style"};

} // namespace

class TestBridge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    QPointer<MainWidget> main;

    QWebEngineView *view() const { return main->webEngineView; }
    QString base() const { return sim->baseUrl(); }

    // Loads url into the main window and waits until its page talks to the bridge.
    void openPage(const QString &url)
    {
        QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
        controller->loadMainWidgetUrl(url);
        QVERIFY(loaded.wait(30000));
        QTRY_VERIFY(pageConnected(view()));
    }

    // The page sends text to the bridge with its own script; returns once the bridge has it.
    void send(const QString &text)
    {
        const int before = programLog().count(kReceived);
        evaluate(view(), QStringLiteral("vantrelSim.sendText(%1)").arg(scriptString(text)));
        // At least this one: the page may send a message of its own meanwhile.
        QTRY_VERIFY(programLog().count(kReceived) > before);
    }

    // The page's own button, as the pupil presses it.
    void click(const QString &id)
    {
        QVERIFY(evaluate(view(), QStringLiteral("vantrelSim.click(%1)").arg(scriptString(id))).toBool());
    }

    // The page's button under the pupil's mouse: a real click, which the page sees as the pupil's
    // own gesture (history entries made without one are skipped by "back").
    void mouseClick(const QString &id)
    {
        const QVariantList centre =
            evaluate(view(), QStringLiteral(
                                 "(function () { var r = document.getElementById(%1).getBoundingClientRect();"
                                 " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                 .arg(scriptString(id)))
                .toList();
        QCOMPARE(centre.size(), 2);
        QWidget *target = view()->focusProxy() ? view()->focusProxy() : view();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          QPoint(qRound(centre.at(0).toDouble()), qRound(centre.at(1).toDouble())));
    }

    // The Controller operations the bridge handed over to since the log had `from` lines: each
    // writes its name to the log, whether its window exists yet or not.
    static QStringList handOversSince(int from)
    {
        static const QStringList handOvers{"setDefaultCameraBackground",
                                           "showDeviceCheck",
                                           "showPraise",
                                           "showRedPacket",
                                           "showRedPacketRain",
                                           "showThreeSplitScreenPlayBackWidget",
                                           "showTwoSplitScreenPlaybackWidget"};
        static const QRegularExpression operation(QStringLiteral("Controller::(\\w+)"));
        QStringList operations;
        const QStringList lines = programLog().lines().mid(from);
        for (const QString &line : lines) {
            const QString name = operation.match(line).captured(1);
            if (handOvers.contains(name) && (operations.isEmpty() || operations.last() != name))
                operations << name;
        }
        return operations;
    }

    bool polling() const
    {
        for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(controller)) {
            if (timer.interval == 5000)
                return true;
        }
        return false;
    }

    QList<WebDialog *> feedbackDialogs() const { return main->findChildren<WebDialog *>(); }

    // Every watched property as expected: the rows' values, "before" for the others.
    void checkProperties(const QVariantMap &expected)
    {
        for (const char *name : kWatched) {
            const QVariant want = expected.value(QLatin1String(name), kBefore);
            const QVariant have = qApp->property(name);
            QVERIFY2(have.toString() == want.toString() &&
                         (want.type() != QVariant::Int || have.type() == QVariant::Int),
                     qPrintable(QStringLiteral("%1: %2 (%3), expected %4 (%5)")
                                    .arg(QLatin1String(name), have.toString(), QLatin1String(have.typeName()),
                                         want.toString(), QLatin1String(want.typeName()))));
        }
    }

    // The rows write "@base" for lessonsim's address and "@@" for "://" (moc reads raw strings as
    // plain ones, and a "//" inside would end its reading of the line).
    QString withBase(QString text) const
    {
        return text.replace(QLatin1String("@base"), base())
            .replace(QLatin1String("@@"), QLatin1String("://"));
    }

private slots:
    void initTestCase()
    {
        startLoggedInProgram(sim, controller, main);
        if (QTest::currentTestFailed())
            return;
        openPage(PageAddress::url(PageAddress::Page::LessonList));
    }

    void init()
    {
        sim->clearFaults();
        for (const char *name : kWatched)
            qApp->setProperty(name, kBefore);
        controller->setLiveMode(1);
        if (!main->isVisible())
            controller->showMainWidget();
        controller->loginWidget()->hide();
        main->setBackButtonVisible(false);
        if (!view()->url().path().endsWith(QLatin1String("/slecture/tv/lesson/index")) ||
            !PageAddress::isServicePage(view()->url()))
            openPage(PageAddress::url(PageAddress::Page::LessonList));
        QTRY_VERIFY(pageConnected(view()));
        sim->clearRecords();
    }

    void cleanup()
    {
        for (WebDialog *dialog : feedbackDialogs())
            delete dialog;
    }

    void cleanupTestCase()
    {
        // The page goes before the web engine's profile does.
        controller->releaseWindows();
    }

    // The kinds that neither wait for the service nor ask the pupil.
    void pageMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("backBefore");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<bool>("backAfter");
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<QStringList>("handOvers");

        const auto row = [](const char *name, const char *message, const QVariantMap &expected,
                            const QStringList &handOvers = {}, int liveMode = 1) {
            QTest::newRow(name) << QString::fromUtf8(message) << false << expected << false << liveMode
                                << handOvers;
        };
        const auto backRow = [](const char *name, const char *message, bool before, bool after) {
            QTest::newRow(name) << QString::fromUtf8(message) << before << QVariantMap() << after << 1
                                << QStringList();
        };
        backRow("BackBtn shows", R"({"type":"BackBtn","data":{"show":true}})", false, true);
        backRow("BackBtn hides", R"({"type":"BackBtn","data":{"show":false}})", true, false);
        backRow("BackBtn with the number 1 hides", R"({"type":"BackBtn","data":{"show":1}})", true, false);
        backRow("BackBtn without show", R"({"type":"BackBtn","data":{}})", true, true);

        row("red packet", R"({"type":"RedEvelopes","data":{"type":1,"time":10,"redPacketId":"rp-3101-1"}})",
            {{"redPacketId", "rp-3101-1"}, {"style", 1}}, {"showRedPacket"});
        row("red packet rain",
            R"({"type":"RedEvelopes","data":{"type":2,"time":8,"redPacketId":"rp-3101-rain"}})",
            {{"redPacketId", "rp-3101-rain"}, {"style", 2}}, {"showRedPacketRain"});
        row("red packet of another type",
            R"({"type":"RedEvelopes","data":{"type":3,"time":8,"redPacketId":"x"}})",
            {{"redPacketId", "x"}, {"style", 3}});
        row("red packet without data", R"({"type":"RedEvelopes"})", {{"redPacketId", ""}, {"style", 0}});
        row("red packet type as text", R"({"type":"RedEvelopes","data":{"type":"1","redPacketId":7}})",
            {{"redPacketId", ""}, {"style", 0}});

        row("praise of the pupil", R"({"type":"PRAISE_SELF","data":{}})", {}, {"showPraise"});
        row("praise of the class", R"({"type":"PRAISE_ALL"})", {}, {"showPraise"});

        // Recorded lessons: no service request; the playback window of the live mode opens for a
        // web address (replayHandsOverToItsPlaybackWindow), and nothing opens without one.
        row("replay with the live mode as text",
            R"({"type":"CHAT-REPLAY","data":{"liveMode":"5","path":""}})",
            {{"liveMode", 4}, {"recordVideoPath", ""}}, {}, 4);
        row("replay of live mode 3",
            R"({"type":"CHAT-REPLAY","data":{"liveMode":3,"path":"http@@video.example/a.mp4"}})",
            {{"liveMode", 3}, {"recordVideoPath", "http://video.example/a.mp4"}}, {}, 3);
        row("replay with an empty path", R"({"type":"CHAT-REPLAY","data":{"liveMode":5,"path":""}})",
            {{"liveMode", 5}, {"recordVideoPath", ""}}, {}, 5);
        row("replay without live mode",
            R"({"type":"CHAT-REPLAY","data":{"path":"http@@video.example/a.mp4"}})",
            {{"recordVideoPath", "http://video.example/a.mp4"}});
        row("replay without path", R"({"type":"CHAT-REPLAY","data":{"lessonId":3101,"name":"x"}})",
            {{"lessonId", 3101}, {"lessonName", "x"}});
        row("replay without data", R"({"type":"CHAT-REPLAY"})", {});
        // A recording is played from the network only; a refused message changes nothing.
        row("replay of a local file",
            R"({"type":"CHAT-REPLAY","data":{"lessonId":3101,"liveMode":4,"path":"file@@/etc/passwd"}})", {});
        row("replay of a relative path",
            R"({"type":"CHAT-REPLAY","data":{"liveMode":5,"path":"record/3102.mp4"}})", {});

        // Kinds are compared exactly; anything else is only logged.
        row("kind in lower case", R"({"type":"chat","data":{"lessonId":3101,"studentId":52001}})", {});
        row("kind capitalised", R"({"type":"Chat","data":{"lessonId":3101,"studentId":52001}})", {});
        row("kind not a text", R"({"type":1,"data":{"lessonId":3101}})", {});
        row("no kind", R"({"data":{"show":true}})", {});
        row("not JSON", "BackBtn", {});
        row("JSON array", R"([{"type":"PRAISE_SELF"}])", {});
    }
    void pageMessages()
    {
        QFETCH(QString, message);
        QFETCH(bool, backBefore);
        QFETCH(QVariantMap, expected);
        QFETCH(int, liveMode);
        QFETCH(QStringList, handOvers);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (it.value().type() == QVariant::String)
                it.value() = withBase(it.value().toString());
        }
        main->setBackButtonVisible(backBefore);
        ModalAnswerer answerer;
        const int logStart = programLog().lines().size();

        send(withBase(message));

        checkProperties(expected);
        QTEST(main->pushButtonBack->isVisible(), "backAfter");
        QCOMPARE(controller->liveMode(), liveMode);
        QCOMPARE(handOversSince(logStart), handOvers);
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(feedbackDialogs().isEmpty());
        QVERIFY(main->isVisible());
        // None of these asks the service anything.
        QVERIFY(sim->requests(QStringLiteral("getRoomId")).isEmpty());
        QVERIFY(sim->requests(QStringLiteral("enterLive")).isEmpty());
    }

    // "CHAT" and "ENTER_CLASS" from the lesson page's own buttons: the service's replies become the
    // lesson's properties and the pupil goes on to the device check.
    void lessonEntry_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("roomRequest");
        QTest::addColumn<QVariantMap>("enterLiveBody");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<int>("liveMode");

        QTest::newRow("CHAT, three-pane lesson")
            << "chat-3101" << true
            << QVariantMap{{"device", "3"}, {"lessonId", 3101}, {"productId", 3101}, {"studentId", 52001}}
            << QVariantMap{{"lessonId", 3101},
                           {"productId", 3101},
                           {"lessonName", "第1讲 巧算乘法"},
                           {"studentId", "52001"},
                           {"rtcToken", "rtc-token-3101"},
                           {"rtmToken", "rtm-token-3101"},
                           {"channel", "lesson3101"},
                           {"hostUserId", "90001"},
                           {"windowUserId", "90002"},
                           {"videoUserId", "90003"},
                           {"rtmUserId", "90004"},
                           {"defaultTheme", 1},
                           {"userJoinLiveRoomId", "lesson3101_52001_0"},
                           {"unifiedId", "lesson3101_52001_0"},
                           {"portrait", "@base/avatar/52001.png"},
                           {"avatar", "@base/avatar/52001.png"},
                           {"studentName", "林小帆"},
                           {"qoId", "qo-52001"}}
            << 4;
        // A class lesson: "classCourseId" is the lesson, "lessonId" the course it belongs to.
        QTest::newRow("ENTER_CLASS, two-pane lesson")
            << "enter-3102" << false
            << QVariantMap{{"device", "3"}, {"lessonId", 3102}, {"productId", 801}, {"studentId", 52001}}
            << QVariantMap{{"lessonId", 3102},
                           {"productId", 801},
                           {"lessonName", "第2讲 图形的面积"},
                           {"studentId", "52001"},
                           {"rtcToken", "rtc-token-3102"},
                           {"rtmToken", "rtm-token-3102"},
                           {"channel", "lesson3102"},
                           {"hostUserId", "90011"},
                           {"windowUserId", "90012"},
                           {"videoUserId", "90013"},
                           {"rtmUserId", "90014"},
                           {"defaultTheme", 0},
                           {"userJoinLiveRoomId", "lesson3102_52001_0"},
                           {"unifiedId", "lesson3102_52001_0"},
                           {"portrait", "@base/avatar/52001.png"},
                           {"avatar", "@base/avatar/52001.png"},
                           {"studentName", "林小帆"},
                           {"qoId", "qo-52001"},
                           {"liveMode", 5}}
            << 5;
    }
    void lessonEntry()
    {
        QFETCH(QString, button);
        QFETCH(bool, roomRequest);
        QFETCH(QVariantMap, enterLiveBody);
        QFETCH(QVariantMap, expected);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (it.value().type() == QVariant::String)
                it.value() = withBase(it.value().toString());
        }
        ModalAnswerer answerer;
        const int logStart = programLog().lines().size();

        click(button);
        QTRY_VERIFY(!main->isVisible());

        const auto rooms = sim->requests(QStringLiteral("getRoomId"));
        QCOMPARE(rooms.size(), roomRequest ? 1 : 0);
        if (roomRequest)
            QCOMPARE(rooms.first().queryValue(QStringLiteral("lesson_id")),
                     expected.value("lessonId").toString());
        const auto entries = sim->requests(QStringLiteral("enterLive"));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().code, 0);
        QCOMPARE(QJsonDocument::fromJson(entries.first().body).object().toVariantMap(), enterLiveBody);

        checkProperties(expected);
        QTEST(controller->liveMode(), "liveMode");
        QVERIFY(answerer.seen.isEmpty());
        // The main window makes way for the device check, and the login-status poll stops with it.
        QVERIFY(!polling());
        QCOMPARE(handOversSince(logStart), (QStringList{"setDefaultCameraBackground", "showDeviceCheck"}));
    }

    // A lesson entry that the service refuses or answers with something that is not a reply: the
    // pupil is told, nothing of the lesson is taken over and the main window stays.
    void entryFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("enterLiveSent");

        const QString failed = QString::fromUtf8(Bridge::kEnterFailed);
        const auto body = [](const QByteArray &text, int status = 200) {
            Fault fault;
            fault.kind = Fault::Status;
            fault.httpStatus = status;
            fault.body = text;
            return fault;
        };
        Fault dropped;
        dropped.kind = Fault::Drop;
        Fault refused;
        refused.kind = Fault::Envelope;
        refused.code = 40010;
        refused.message = QStringLiteral("课程未开始");

        // Without the room there is no entry: the enter-live request is not sent.
        QTest::newRow("CHAT, room-id connection dropped") << "chat-3101"
                                                          << "getRoomId" << dropped << failed << false;
        QTest::newRow("CHAT, room-id empty reply") << "chat-3101"
                                                   << "getRoomId" << body("") << failed << false;
        QTest::newRow("CHAT, room-id not JSON")
            << "chat-3101"
            << "getRoomId" << body("<html>502</html>", 502) << failed << false;
        QTest::newRow("CHAT, room-id refused") << "chat-3101"
                                               << "getRoomId" << refused << failed << false;

        QTest::newRow("CHAT, enter-live empty reply") << "chat-3101"
                                                      << "enterLive" << body("") << failed << true;
        QTest::newRow("CHAT, enter-live not JSON")
            << "chat-3101"
            << "enterLive" << body("Service Unavailable", 503) << failed << true;
        QTest::newRow("CHAT, enter-live without code")
            << "chat-3101"
            << "enterLive" << body(R"({"data":{"conf":{}}})") << failed << true;
        QTest::newRow("CHAT, enter-live refused") << "chat-3101"
                                                  << "enterLive" << refused << failed << true;

        QTest::newRow("ENTER_CLASS, connection dropped") << "enter-3101"
                                                         << "enterLive" << dropped << failed << true;
        QTest::newRow("ENTER_CLASS, empty reply") << "enter-3101"
                                                  << "enterLive" << body("") << failed << true;
        QTest::newRow("ENTER_CLASS, JSON array") << "enter-3101"
                                                 << "enterLive" << body("[0]") << failed << true;
        QTest::newRow("ENTER_CLASS, without code")
            << "enter-3101"
            << "enterLive" << body(R"({"message":"ok"})") << failed << true;
        // The service's own words reach the pupil, as text.
        QTest::newRow("ENTER_CLASS, refused") << "enter-3101"
                                              << "enterLive" << refused << "课程未开始" << true;
        QTest::newRow("ENTER_CLASS, refused with markup")
            << "enter-3101"
            << "enterLive" << body(R"({"code":40010,"message":"<b>课程</b>未开始"})") << "<b>课程</b>未开始"
            << true;
        QTest::newRow("ENTER_CLASS, refused without a message")
            << "enter-3101"
            << "enterLive" << body(R"({"code":40010})") << failed << true;
    }
    void entryFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(Fault, fault);
        QFETCH(QString, notice);
        sim->setFault(operation, fault);
        ModalAnswerer answerer;
        const int logStart = programLog().lines().size();

        click(button);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 40000);
        QTRY_VERIFY(!Bridge::isEntryPending());

        QCOMPARE(answerer.seen.first().className, QStringLiteral("MessageBoxDiallog"));
        QCOMPARE(answerer.seen.first().text, notice);
        QCOMPARE(answerer.seen.first().textFormat, Qt::PlainText);
        QVERIFY(answerer.seen.first().modal);
        QCOMPARE(answerer.seen.first().parent.data(), static_cast<QWidget *>(main));
        // (A dropped connection may be tried again by the network layer.)
        QTEST(!sim->requests(QStringLiteral("enterLive")).isEmpty(), "enterLiveSent");
        for (const char *name : {"rtcToken", "rtmToken", "channel", "unifiedId", "qoId"})
            QCOMPARE(qApp->property(name).toString(), kBefore);
        QVERIFY(main->isVisible());
        QVERIFY(polling());
        QVERIFY(handOversSince(logStart).isEmpty());
    }

    // While one lesson entry waits for the service, a second entry of any kind is refused: only
    // the first reaches the service and its lesson is the one taken over. (The web engine holds a
    // page's next message back until the bridge has returned from the one it handles, so the
    // second entry comes here as the channel delivers it, by a call of the bridge's slot, while
    // the first waits for the room.)
    void oneEntryAtATime_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("CHAT")
            << R"({"type":"CHAT","data":{"lessonId":3102,"studentId":52001,"name":"second"}})";
        QTest::newRow("ENTER_CLASS")
            << R"({"type":"ENTER_CLASS","data":{"lessonId":801,"studentId":52001,"className":"second","classCourseId":3102}})";
        QTest::newRow("CHAT-REPLAY")
            << R"({"type":"CHAT-REPLAY","data":{"lessonId":3102,"name":"second","liveMode":5,"path":"http@@video.example/3102.mp4"}})";
    }
    void oneEntryAtATime()
    {
        QFETCH(QString, second);
        second = withBase(second);
        Fault slow;
        slow.kind = Fault::Delay;
        slow.delayMs = 2000;
        sim->setFault(QStringLiteral("getRoomId"), slow);
        QPointer<QObject> bridge = main->webChannel()->registeredObjects().value(QStringLiteral("bridge"));
        QVERIFY(bridge);
        ModalAnswerer answerer;
        const QString refusal = QStringLiteral("while an earlier lesson entry is under way");
        const int refusalsBefore = programLog().count(refusal);

        bool sentSecond = false;
        QTimer waiter;
        connect(&waiter, &QTimer::timeout, this, [&]() {
            if (sentSecond || !Bridge::isEntryPending() || !bridge)
                return;
            sentSecond = true;
            QMetaObject::invokeMethod(bridge, "onMsg", Q_ARG(QString, second));
        });
        waiter.start(20);

        click(QStringLiteral("chat-3101"));
        QTRY_VERIFY(!main->isVisible());
        waiter.stop();

        QVERIFY(sentSecond);
        QCOMPARE(programLog().count(refusal), refusalsBefore + 1);
        QCOMPARE(sim->requests(QStringLiteral("getRoomId")).size(), 1);
        QCOMPARE(sim->requests(QStringLiteral("enterLive")).size(), 1);
        QCOMPARE(qApp->property("lessonName").toString(), QStringLiteral("第1讲 巧算乘法"));
        QCOMPARE(qApp->property("lessonId").toInt(), 3101);
        QCOMPARE(qApp->property("recordVideoPath").toString(), kBefore);
        QCOMPARE(controller->liveMode(), 4);
        QVERIFY(answerer.seen.isEmpty());

        // Once the entry is over, the next one is taken.
        QVERIFY(!Bridge::isEntryPending());
        controller->showMainWidget();
        send(QStringLiteral(R"({"type":"CHAT-REPLAY","data":{"liveMode":5,"path":""}})"));
        QCOMPARE(controller->liveMode(), 5);
    }

    // Only pages of the service's origin may talk to the program: the same page served from
    // another host or port gets the bridge but nothing it sends is acted on.
    void otherOriginsIgnored_data()
    {
        QTest::addColumn<bool>("otherPort");
        QTest::newRow("other host") << false;
        QTest::newRow("other port") << true;
    }
    void otherOriginsIgnored()
    {
        QFETCH(bool, otherPort);
        lessonsim::LessonSim other;
        QString foreignBase;
        if (otherPort) {
            QVERIFY(other.loadScenarioFile(
                QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json")));
            QVERIFY(other.start());
            foreignBase = other.baseUrl();
        } else {
            foreignBase = base();
            foreignBase.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
        }
        openPage(foreignBase + QStringLiteral("/slecture/interact/chat/3101?studentId=52001"));
        QVERIFY(!PageAddress::isServicePage(view()->url()));
        ModalAnswerer answerer;
        const QString refusal = QStringLiteral("the page is not one of the service's");
        const int refusalsBefore = programLog().count(refusal);
        const int logStart = programLog().lines().size();

        const QStringList messages{
            R"({"type":"BackBtn","data":{"show":true}})",
            R"({"type":"ALERT","data":{"msg":"登录已失效"}})",
            R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"x"}})",
            R"({"type":"ENTER_CLASS","data":{"lessonId":801,"studentId":52001,"classCourseId":3101}})",
            QStringLiteral(
                R"({"type":"CHAT-REPLAY","data":{"lessonId":3101,"liveMode":4,"path":"%1/record/3101.mp4"}})")
                .arg(base()),
            QStringLiteral(R"({"type":"FEED-BACK","data":{"path":"%1/slecture/feedback/index"}})")
                .arg(base()),
            R"({"type":"PRAISE_SELF","data":{}})",
            R"({"type":"RedEvelopes","data":{"type":1,"time":10,"redPacketId":"rp-3101-1"}})",
        };
        for (const QString &message : messages)
            send(message);

        QCOMPARE(programLog().count(refusal), refusalsBefore + messages.size());
        checkProperties({});
        QVERIFY(!main->pushButtonBack->isVisible());
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(feedbackDialogs().isEmpty());
        QVERIFY(main->isVisible());
        QVERIFY(!controller->loginWidget()->isVisible());
        QCOMPARE(controller->liveMode(), 1);
        QVERIFY(sim->requests(QStringLiteral("getRoomId")).isEmpty());
        QVERIFY(sim->requests(QStringLiteral("enterLive")).isEmpty());
        QVERIFY(handOversSince(logStart).isEmpty());
    }

    // "FEED-BACK" opens the feedback page in a dialog over the main window, one per message; an
    // address that is not a web address opens nothing.
    void feedBack_data()
    {
        QTest::addColumn<QString>("path"); // as JSON
        QTest::addColumn<bool>("opens");
        QTest::newRow("service page") << R"("@base/slecture/feedback/index?studentId=52001")" << true;
        QTest::newRow("local file") << R"("file@@/etc/passwd")" << false;
        QTest::newRow("script") << R"x("javascript:alert(1)")x" << false;
        QTest::newRow("relative") << R"("/slecture/feedback/index")" << false;
        QTest::newRow("ftp") << R"("ftp@@127.0.0.1/feedback")" << false;
        QTest::newRow("empty") << R"("")" << false;
        QTest::newRow("not a text") << "42" << false;
    }
    void feedBack()
    {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        path = withBase(path);
        const QString message = QStringLiteral(R"({"type":"FEED-BACK","data":{"path":%1}})").arg(path);
        send(message);
        send(message);

        QCOMPARE(feedbackDialogs().size(), opens ? 2 : 0);
        const QString address = QJsonDocument::fromJson("[" + path.toUtf8() + "]").array().first().toString();
        QCOMPARE(qApp->property("path").toString(), opens ? address : kBefore);
        if (!opens)
            return;
        for (WebDialog *dialog : feedbackDialogs()) {
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->isModal());
            QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        }
        QTRY_COMPARE(pageEventTexts(*sim, QStringLiteral("load")).filter(QStringLiteral("feedback:")).size(),
                     2);
        // Its close button closes and frees it.
        QPointer<WebDialog> first = feedbackDialogs().first();
        first->findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
        QTRY_VERIFY(!first);
        QCOMPARE(feedbackDialogs().size(), 1);
    }

    // "ALERT" shows its text in a modal notice over the main window; the service's "login expired"
    // sends the pupil back to the login window once the notice is closed, however it is closed.
    void alert_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("backToLogin");
        QTest::newRow("from the page's button") << ""
                                                << "pushButtonKnow"
                                                << "课程将于今晚19:00开始" << false;
        QTest::newRow("markup shown as text")
            << R"({"type":"ALERT","data":{"msg":"<b>注意</b><img src=x onerror=alert(1)>"}})"
            << "pushButtonKnow"
            << "<b>注意</b><img src=x onerror=alert(1)>" << false;
        QTest::newRow("login expired, acknowledged") << R"({"type":"ALERT","data":{"msg":"登录已失效"}})"
                                                     << "pushButtonKnow"
                                                     << "登录已失效" << true;
        QTest::newRow("login expired, closed") << R"({"type":"ALERT","data":{"msg":"登录已失效"}})"
                                               << "pushButtonClose_4"
                                               << "登录已失效" << true;
        QTest::newRow("without msg") << R"({"type":"ALERT","data":{}})"
                                     << "pushButtonKnow"
                                     << "" << false;
        QTest::newRow("without data") << R"({"type":"ALERT"})"
                                      << "pushButtonKnow"
                                      << "" << false;
    }
    void alert()
    {
        QFETCH(QString, message);
        QFETCH(QString, button);
        QFETCH(QString, notice);
        QFETCH(bool, backToLogin);
        ModalAnswerer answerer(button);
        bool mainShownWhileOpen = false;
        answerer.whileOpen = [&](QWidget *) { mainShownWhileOpen = main->isVisible(); };

        if (message.isEmpty()) {
            const int before = programLog().count(kReceived);
            click(QStringLiteral("alert"));
            // At least this one: the page may send a message of its own meanwhile.
            QTRY_VERIFY(programLog().count(kReceived) > before);
        } else {
            send(message);
        }
        if (!notice.isEmpty())
            QTRY_COMPARE(answerer.seen.size(), 1);

        QCOMPARE(answerer.texts(), notice.isEmpty() ? QStringList() : QStringList{notice});
        if (!notice.isEmpty()) {
            const ModalSeen &seen = answerer.seen.first();
            QCOMPARE(seen.className, QStringLiteral("MessageBoxDiallog"));
            QVERIFY(seen.modal);
            QCOMPARE(seen.parent.data(), static_cast<QWidget *>(main));
            QCOMPARE(seen.textFormat, Qt::PlainText);
            QVERIFY(mainShownWhileOpen);
        }
        QCOMPARE(main->isVisible(), !backToLogin);
        QCOMPARE(controller->loginWidget()->isVisible(), backToLogin);
        QCOMPARE(polling(), !backToLogin);
    }

    // A page loaded for an earlier login acts on nothing once another login holds the program: its
    // "login expired" must not throw the new login out.
    void earlierLoginsPageIgnored()
    {
        const QVariant token = qApp->property("token");
        qApp->setProperty("token", token.toString() + QStringLiteral("-next-login"));
        ModalAnswerer answerer;
        const QString refusal = QStringLiteral("the page belongs to an earlier login");
        const int refusalsBefore = programLog().count(refusal);
        const int logStart = programLog().lines().size();
        send(R"({"type":"ALERT","data":{"msg":"登录已失效"}})");
        send(R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"x"}})");
        qApp->setProperty("token", token);

        QCOMPARE(programLog().count(refusal), refusalsBefore + 2);
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(main->isVisible());
        QVERIFY(!controller->loginWidget()->isVisible());
        QVERIFY(polling());
        QVERIFY(sim->requests(QStringLiteral("getRoomId")).isEmpty());
        QVERIFY(handOversSince(logStart).isEmpty());

        // A page opened with an earlier login's token that loads again under the current login.
        QUrl stale(PageAddress::url(PageAddress::Page::LessonList));
        QUrlQuery query(stale);
        query.removeQueryItem(QStringLiteral("token"));
        query.addQueryItem(QStringLiteral("token"), QStringLiteral("earlier-login"));
        stale.setQuery(query);
        const int refusalsBeforeStalePage = programLog().count(refusal);
        // The alerts this page sent, by its own address: the pages report to lessonsim on their
        // own time, so a count taken before would miss reports of earlier pages still on their way.
        const auto staleAlerts = [this]() {
            int alerts = 0;
            for (const lessonsim::PageEvent &event : sim->pageEvents(QStringLiteral("sent"))) {
                const QString token = QUrlQuery(QUrl(event.url)).queryItemValue(QStringLiteral("token"));
                alerts += token == QLatin1String("earlier-login") && event.text.contains(QLatin1String("\"ALERT\""));
            }
            return alerts;
        };
        openPage(stale.toString());
        send(R"({"type":"ALERT","data":{"msg":"登录已失效"}})");
        // The page tells its own "login expired" once it is connected, whenever that is: refused as
        // well. Waited for, so that it reaches no later test.
        QTRY_COMPARE(staleAlerts(), 2);
        QTRY_COMPARE(programLog().count(refusal), refusalsBeforeStalePage + 2);
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(main->isVisible());
        QVERIFY(!controller->loginWidget()->isVisible());

        // The page moves on to an address of the current login while the earlier login's document
        // is still shown and tells its "login expired" through its bridge: still refused.
        auto *staleBridge = qobject_cast<Bridge *>(main->webChannel()->registeredObjects().value(QStringLiteral("bridge")));
        QVERIFY(staleBridge);
        QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
        const int refusalsBeforeMove = programLog().count(refusal);
        controller->loadMainWidgetUrl(PageAddress::url(PageAddress::Page::LessonList));
        staleBridge->onMsg(QStringLiteral(R"({"type":"ALERT","data":{"msg":"登录已失效"}})"));
        QCOMPARE(programLog().count(refusal), refusalsBeforeMove + 1);
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(main->isVisible());
        QVERIFY(!controller->loginWidget()->isVisible());
        QVERIFY(loaded.wait(30000));
        QTRY_VERIFY(pageConnected(view()));
    }

    // The course list keeps a history of its own: the page shows the back button inside a course,
    // and the back button takes the page back, which hides it again.
    void backButtonFollowsThePageHistory()
    {
        openPage(PageAddress::url(PageAddress::Page::CourseList));
        QVERIFY(!main->pushButtonBack->isVisible());
        mouseClick(QStringLiteral("course-801"));
        QTRY_VERIFY(main->pushButtonBack->isVisible());
        QTRY_VERIFY(evaluate(view(), QStringLiteral("!!document.getElementById('chat-3101')")).toBool());

        main->pushButtonBack->click();
        QTRY_VERIFY(!main->pushButtonBack->isVisible());
        QTRY_VERIFY(evaluate(view(), QStringLiteral("!!document.getElementById('course-801')")).toBool());
        // The course list's own messages: a page of an earlier test may still be telling its own.
        const QStringList sent =
            pageEventTexts(*sim, QStringLiteral("sent")).filter(QRegularExpression(QStringLiteral("^courseList: ")));
        QCOMPARE(sent,
                 (QStringList{R"(courseList: {"type":"BackBtn","data":{"show":true}})",
                              R"(courseList: {"type":"BackBtn","data":{"show":false}})"}));
    }

    // Every load registers a fresh channel with a fresh bridge, and the page's messages reach the
    // newest one only, once.
    void newestBridgeHandlesEachMessageOnce()
    {
        QList<QPointer<QObject>> bridges;
        for (int i = 0; i < 3; ++i) {
            openPage(PageAddress::url(PageAddress::Page::LessonList));
            QWebChannel *channel = main->webChannel();
            QVERIFY(channel);
            QObject *bridge = channel->registeredObjects().value(QStringLiteral("bridge"));
            QVERIFY(bridge);
            QVERIFY(!bridges.contains(bridge));
            bridges << bridge;
        }
        const int logStart = programLog().lines().size();
        send(R"({"type":"RedEvelopes","data":{"type":1,"time":10,"redPacketId":"rp-3101-1"}})");
        // A second message as a fence: the channel delivers in order.
        send(R"({"type":"PRAISE_SELF"})");
        QCOMPARE(handOversSince(logStart), (QStringList{"showRedPacket", "showPraise"}));
        QTRY_VERIFY(!bridges.first());
        QVERIFY(bridges.last());
    }

    // A replay with a web address goes to the playback window of its live mode. Last of all: the
    // playback it opens goes on after the test (its video, its sign-in, its notices). No recording
    // of the lesson is served, so it ends on its own; a row waits for that, as the next replay is
    // refused while one is open.
    void replayHandsOverToItsPlaybackWindow_data()
    {
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<QString>("operation");
        QTest::newRow("two-pane") << 5 << "showTwoSplitScreenPlaybackWidget";
        QTest::newRow("three-pane") << 4 << "showThreeSplitScreenPlayBackWidget";
    }
    void replayHandsOverToItsPlaybackWindow()
    {
        QFETCH(int, liveMode);
        QFETCH(QString, operation);
        const QString path = base() + QStringLiteral("/record/3102.mp4");
        ModalAnswerer answerer; // whatever the playback has to say
        const int logStart = programLog().lines().size();
        send(QStringLiteral(R"({"type":"CHAT-REPLAY","data":{"lessonId":3102,"studentId":52001,)"
                            R"("name":"第2讲 图形的面积","liveMode":%1,"path":%2}})")
                 .arg(liveMode)
                 .arg(scriptString(path)));
        checkProperties({{"lessonId", 3102},
                         {"studentId", 52001},
                         {"lessonName", QStringLiteral("第2讲 图形的面积")},
                         {"liveMode", liveMode},
                         {"recordVideoPath", path}});
        QCOMPARE(controller->liveMode(), liveMode);
        QCOMPARE(handOversSince(logStart), QStringList{operation});
        QVERIFY(sim->requests(QStringLiteral("getRoomId")).isEmpty());
        QVERIFY(sim->requests(QStringLiteral("enterLive")).isEmpty());
        QTRY_VERIFY(!controller->isPlaybackOpen());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestBridge test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bridge.moc"
