/*
 * Drives the Controller and its RtmHander against the engine test harnesses, with a teacher and a
 * classmate taking part as test participants on the loopback hub. Each test sends classroom
 * messages, then reads the Controller's user events through an EventRecorder, or reads the media
 * engine's state. A lesson opened in init is shared by the tests through m_inLesson until kickOut
 * releases it, and the next init then opens a new one. Since delivery crosses threads, tests post
 * a marker event after the hub goes idle and wait for it, so that everything posted before the
 * marker has been seen.
 */
#include "core/controller.h"
#include "core/rtmhander.h"
#include "coretest.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The unified ids in the messages below are written out by hand from this channel and kPupilId, so
// changing either constant means changing those strings too.
const std::string kChannel = "class-1";
// Peer messages from the participants and the harness kick-out are addressed to this id.
const std::string kPupilId = "1001";
const std::string kTeacherId = "2002";
const std::string kClassmateId = "4005";

// Serializes compactly to std::string, the form the participants' send calls take.
std::string json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Builds the user object that messages carry as selectedUser or userprofile; tests that never
// check name or avatar rely on the defaults.
QJsonObject user(const char *unifiedId, const char *name = "Lin", const char *avatar = "http://a/p.png")
{
    return {{"unifiedId", unifiedId}, {"name", name}, {"avatar", avatar}, {"qo_id", "q1"}};
}

} // namespace

// RtmHander over the real engine library: classroom messages from a teacher and a classmate on the
// loopback hub reach the Controller as user events; the teacher's commands act on the pupil's own
// camera and microphone.
const QString kKickOut = QString::fromLatin1(UserEventKind::kickOut);

class TestRtmHander : public QObject
{
    Q_OBJECT

private slots:
    // The teacher and the classmate log in and join here, once, so they are already in the channel
    // whenever a lesson joins it. Every send and join returns 0 on success.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        startController(m_config.path());
        m_teacher = std::make_unique<rtmsdk::test::Participant>(kTeacherId);
        m_classmate = std::make_unique<rtmsdk::test::Participant>(kClassmateId);
        QCOMPARE(m_teacher->login(), 0);
        QCOMPARE(m_teacher->join(kChannel), 0);
        QCOMPARE(m_classmate->login(), 0);
        QCOMPARE(m_classmate->join(kChannel), 0);
    }

    // One lesson serves the tests until one of them ends it (kick-out).
    void init()
    {
        // Runs on the first test and after kickOut: both harnesses are reset, so the call log
        // checked in channelJoinedOnLogin holds only this lesson's login and join. waitIdle makes
        // sure they have finished before any test sends.
        if (!m_inLesson) {
            rtcsdk::test::reset();
            rtmsdk::test::reset();
            setLessonProperties();
            Controller *controller = Controller::getInstance();
            controller->initSdk();
            QCOMPARE(controller->joinChannel(), 0);
            QVERIFY(rtmsdk::test::waitIdle());
            m_inLesson = true;
        }
        // Flushes events the previous test left queued, and drops what the teacher has already
        // received, so that handsUpOutcome's front() is its own message.
        QCoreApplication::processEvents();
        m_teacher->takeReceived();
    }

    void cleanup()
    {
        // Lets the hub finish delivering, so that a late message from one test cannot show up in
        // the next test's recorder.
        QVERIFY(rtmsdk::test::waitIdle());
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        // No window was built: the windows bring web views, which this test must run without.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        // Releases the engines while the participants still exist, and only then destroys the
        // participants.
        Controller::getInstance()->releaseSdk();
        m_teacher.reset();
        m_classmate.reset();
    }

    // The login success joined the RTM channel: a broadcast from the pupil's side reaches the teacher.
    void channelJoinedOnLogin()
    {
        // The call log must list join after login. On failure the whole log is printed.
        const QStringList calls = callNames(rtmsdk::test::calls());
        QVERIFY2(calls.indexOf(QStringLiteral("join")) > calls.indexOf(QStringLiteral("login")),
                 qPrintable(calls.join(' ')));
        EventRecorder recorder(Controller::getInstance());
        // PROBLEM_START from the teacher comes out as a homeWork event, so receiving it shows the
        // channel carries traffic.
        const QJsonObject problem{{"type", "PROBLEM_START"}, {"data", QJsonObject{{"problemType", 0}}}};
        QCOMPARE(m_teacher->sendChannel(kChannel, json(problem)), 0);
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("homeWork")});
    }

    void onlyLoginSuccessJoins()
    {
        // A standalone handler, separate from the one the Controller owns.
        RtmHander handler;
        // No engine yet: the callbacks touch nothing and still report what the window must hear.
        handler.onLoginSuccess();
        handler.onVideoSwitch(true);
        EventRecorder recorder(Controller::getInstance());
        // The recorder starts after the first two calls, so only the mute raised by onMicMute is
        // expected.
        handler.onMicMute("class-1_1001_0", true);
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("mute")});
    }

    // What each classroom message or service event posts to the Controller.
    void postedEvents_data()
    {
        // from chooses the sender, peer chooses a direct message to the pupil over a channel
        // broadcast, and an empty kind means no event is expected.
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("params");
        // Stores the message as its compact JSON bytes, exactly as it will be sent.
        auto row = [](const char *name, const char *from, bool peer, const QJsonObject &message,
                      const char *kind, const QVariantMap &params) {
            QTest::newRow(name) << QString::fromLatin1(from) << peer
                                << QByteArray::fromStdString(json(message)) << QString::fromLatin1(kind)
                                << params;
        };
        // Top-level videoType and data's interactionId end up together in one flat params map.
        row("single link invitation", "teacher", true,
            {{"type", "MICROPHONE_SINGLE_AGREE"},
             {"videoType", 2},
             {"data", QJsonObject{{"interactionId", "i-7"}}}},
            "singleLinkMicrophone", {{"videoType", 2}, {"interactionId", "i-7"}});
        row("invitation withdrawn", "teacher", true, {{"type", "MICROPHONE_SINGLE_CANCEL"}},
            "singleTeacherCancelLink", {});
        row("teacher hangs up", "teacher", true,
            {{"type", "MICROPHONE_END_ALL"},
             {"data", QJsonObject{{"interactionId", "i-8"}, {"selectedUser", user("class-1_1001_0")}}}},
            "teacherHangUp", {{"unifiedId", "class-1_1001_0"}, {"interactionId", "i-8"}});
        row("hands-up call", "teacher", false,
            {{"type", "MICROPHONE_START"}, {"videoType", 1}, {"data", QJsonObject{{"timeout", 30}}}},
            "multipleLinkMicrophone", {{"timeout", 30}, {"videoType", 1}});
        // The same type as the next row: with no selectedUser it becomes the "on self" kind with
        // only interactionId, while a selectedUser makes it the "other" kind.
        row("teacher picks the pupil", "teacher", true,
            {{"type", "MICROPHONE_AGREE"}, {"videoType", 2}, {"data", QJsonObject{{"interactionId", "i-9"}}}},
            "multipleLinkTeacherAgreeOnself", {{"interactionId", "i-9"}});
        // The expected uid "4005" is the middle part of the classmate's unifiedId.
        row("teacher picks a classmate", "teacher", false,
            {{"type", "MICROPHONE_AGREE"},
             {"videoType", 2},
             {"data", QJsonObject{{"selectedUser", user("class-1_4005_0", "Wang", "http://a/w.png")}}}},
            "multipleLinkTeacherAgreeOther",
            {{"uid", "4005"},
             {"unifiedId", "class-1_4005_0"},
             {"studentName", "Wang"},
             {"avatar", "http://a/w.png"},
             {"videoType", 2}});
        row("teacher ends the pupil's link", "teacher", true, {{"type", "MICROPHONE_END"}},
            "multipleLinkTeacherHangup", {});
        row("classmate accepted", "classmate", false,
            {{"type", "MICROPHONE_APP_AGREE"},
             {"videoType", 1},
             {"data", QJsonObject{{"userprofile", user("class-1_4005_0", "Wang", "http://a/w.png")}}}},
            "singleTeacherConnectOther",
            {{"videoType", 1},
             {"uid", "4005"},
             {"unifiedId", "class-1_4005_0"},
             {"studentName", "Wang"},
             {"avatar", "http://a/w.png"}});
        // Quotes and non-ASCII text check that jsonBytes carries the received text unchanged,
        // escaping and UTF-8 included.
        const QJsonObject problem{{"type", "PROBLEM_END"},
                                  {"data", QJsonObject{{"note", "\"quoted\" 题目"}}}};
        row("question ends", "teacher", false, problem, "homeWork",
            {{"jsonBytes", QString::fromStdString(json(problem))}});
        // Turning the camera off posts nothing; only the engine state changes, as
        // teacherMutesThePupil shows.
        row("camera off", "teacher", true,
            {{"type", "SETTING_VIDEO_SWITCH"},
             {"data", QJsonObject{{"selectedUser", user("class-1_1001_0")}, {"camera", 0}}}},
            "", {});
    }
    void postedEvents()
    {
        QFETCH(QString, from);
        QFETCH(bool, peer);
        QFETCH(QByteArray, message);
        QFETCH(QString, kind);
        QFETCH(QVariantMap, params);
        // Any from value other than "teacher" sends as the classmate.
        rtmsdk::test::Participant &sender = from == QLatin1String("teacher") ? *m_teacher : *m_classmate;
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        if (peer)
            QCOMPARE(sender.sendPeer(kPupilId, message.toStdString()), 0);
        else
            QCOMPARE(sender.sendChannel(kChannel, message.toStdString()), 0);
        // The hub is idle first, so the marker is posted after every event that handling the
        // message produced.
        QVERIFY(rtmsdk::test::waitIdle());
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));
        // What the handling asked of the engine has come back before the next case begins.
        QVERIFY(rtcsdk::test::waitIdle());
        controller->postUserEvent(new QByteArray("drained"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("drained")));

        QStringList expected;
        if (!kind.isEmpty())
            expected << kind;
        expected << QStringLiteral("marker");
        // Ending the pupil's link switches the engine back to the audience role; the engine reports
        // that on its own thread, before or after the marker.
        QStringList kinds = recorder.kinds();
        // drained comes after every expected kind and is not part of the comparison.
        kinds.removeAll(QStringLiteral("roleChangedSuccess"));
        kinds.removeAll(QStringLiteral("drained"));
        QCOMPARE(kinds, expected);
        if (!kind.isEmpty()) {
            // Checks only the event the row expects: it arrived on the UI thread, and it carried
            // params only when the row lists any.
            const EventRecorder::Seen &seen = recorder.seen().first();
            QVERIFY(seen.onUiThread);
            QCOMPARE(seen.hasParams, !params.isEmpty());
            QCOMPARE(seen.params, params);
        }
    }

    // A classmate flooding the channel with its acceptance while the window is busy costs one
    // waiting event carrying the latest one; every command of the teacher in between arrives, in order.
    void classmateFloodNeverCrowdsOutTheTeacher()
    {
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        // These kinds are kept waiting, as a busy window would keep them.
        for (const char *kind : {"homeWork", "multipleLinkMicrophone", "singleTeacherConnectOther"})
            recorder.keepBack(QString::fromLatin1(kind));
        auto accept = [this](int i) {
            // "n" makes each of the 600 acceptances a distinct message.
            const QJsonObject message{
                {"type", "MICROPHONE_APP_AGREE"},
                {"videoType", 2},
                {"data", QJsonObject{{"userprofile", user("class-1_4005_0", "Wang", "http://a/w.png")}}},
                {"n", i}};
            QCOMPARE(m_classmate->sendChannel(kChannel, json(message)), 0);
        };
        const std::string start =
            json({{"type", "PROBLEM_START"}, {"data", QJsonObject{{"problemId", "p1"}}}});
        // Order sent: 300 acceptances, PROBLEM_START, 300 more, MICROPHONE_START, PROBLEM_END. The
        // teacher's three commands must come out in that order, as homeWork,
        // multipleLinkMicrophone, homeWork.
        for (int i = 0; i < 300; ++i)
            accept(i);
        QCOMPARE(m_teacher->sendChannel(kChannel, start), 0);
        for (int i = 300; i < 600; ++i)
            accept(i);
        QCOMPARE(m_teacher->sendChannel(kChannel, json({{"type", "MICROPHONE_START"},
                                                        {"videoType", 1},
                                                        {"data", QJsonObject{{"timeout", 30}}}})),
                 0);
        QCOMPARE(m_teacher->sendChannel(kChannel, json({{"type", "PROBLEM_END"}})), 0);
        QVERIFY(rtmsdk::test::waitIdle());
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));

        QStringList teacher = recorder.kinds();
        teacher.removeAll(QStringLiteral("singleTeacherConnectOther"));
        QCOMPARE(teacher, (QStringList{"homeWork", "multipleLinkMicrophone", "homeWork", "marker"}));
        // All 600 acceptances come out as a single event.
        QCOMPARE(recorder.kinds().count(QStringLiteral("singleTeacherConnectOther")), 1);
    }

    // The teacher's camera and microphone commands mute and unmute the pupil's own streams.
    void teacherMutesThePupil()
    {
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        // camera 0 mutes the local video and 1 unmutes it.
        auto videoSwitch = [](int camera) {
            return json(
                {{"type", "SETTING_VIDEO_SWITCH"},
                 {"data", QJsonObject{{"selectedUser", user("class-1_1001_0")}, {"camera", camera}}}});
        };
        // The mute field runs the other way from its name: micMute(0) mutes the local audio and
        // raises mute=true, while micMute(1) unmutes and raises mute=false.
        auto micMute = [](int mute) {
            return json({{"type", "MIC_MUTE"},
                         {"data", QJsonObject{{"selectedUser", user("class-1_1001_0")}, {"mute", mute}}}});
        };
        QCOMPARE(m_teacher->sendPeer(kPupilId, videoSwitch(0)), 0);
        // QTRY retries, because the engine state changes after the message is handled on another
        // thread.
        QTRY_VERIFY(rtcsdk::test::engineState().localVideoMuted);
        QCOMPARE(m_teacher->sendPeer(kPupilId, videoSwitch(1)), 0);
        QTRY_VERIFY(!rtcsdk::test::engineState().localVideoMuted);

        QCOMPARE(m_teacher->sendPeer(kPupilId, micMute(0)), 0);
        QTRY_VERIFY(rtcsdk::test::engineState().localAudioMuted);
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("mute")});
        QCOMPARE(recorder.seen().first().params,
                 QVariantMap({{"mute", true}, {"unifiedId", QStringLiteral("class-1_1001_0")}}));
        QCOMPARE(m_teacher->sendPeer(kPupilId, micMute(1)), 0);
        QTRY_VERIFY(!rtcsdk::test::engineState().localAudioMuted);
        QTRY_COMPARE(recorder.seen().size(), 2);
        QCOMPARE(recorder.seen().at(1).params.value("mute"), QVariant(false));
    }

    // The outcome of the pupil's own hands-up messages.
    void handsUpOutcome()
    {
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        const QString handsUp = QStringLiteral("{\"type\":\"MICROPHONE_HANDS_UP\"}");
        // The pupil's text reaches the teacher verbatim as a peer message, and the successful send
        // raises the succeed kind.
        controller->allowHand(handsUp);
        QVERIFY(m_teacher->waitForMessages(1));
        QCOMPARE(QString::fromStdString(m_teacher->takeReceived().front().text), handsUp);
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("multipleLinkHandsUpSucceed")});

        recorder.clear();
        // The teacher now makes the pupil's peer sends fail, so cancelHand reports failure. The
        // result is set back to 0 so that later sends succeed.
        m_teacher->setPeerResult(1);
        controller->cancelHand(QStringLiteral("{\"type\":\"MICROPHONE_HANDS_DOWN\"}"));
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("multipleLinkCancleHandsUpFailure")});
        m_teacher->setPeerResult(0);

        recorder.clear();
        // A successful reply send comes out as singleConnectSuccess.
        controller->connectChat(QStringLiteral("{\"type\":\"MICROPHONE_SINGLE_AGREE_REPLY\"}"));
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("singleConnectSuccess")});
    }

    // Signed in elsewhere: the service reports state 5 reason 8 and the Controller hears of it once.
    // What the Controller then shows (the notice, the login window) is tested with the windows.
    void kickOut()
    {
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        recorder.keepBack(kKickOut);
        // The harness drops the pupil's login as if it had signed in elsewhere.
        QVERIFY(rtmsdk::test::kickOut(kPupilId));
        QVERIFY(rtmsdk::test::waitIdle());
        QTRY_VERIFY(recorder.kinds().contains(kKickOut));
        // After the marker, any duplicate kick-out would already have been recorded, so a count of
        // one is final.
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));
        QCOMPARE(recorder.kinds().count(kKickOut), 1);
        // The lesson is over. Clearing the flag makes the next init build a fresh one.
        controller->releaseSdk();
        m_inLesson = false;
    }

    void connectionStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("kicked");
        // Only state 5 together with reason 8 counts as a kick-out. The other rows each change one
        // of the two values.
        QTest::newRow("remote login") << 5 << 8 << true;
        QTest::newRow("aborted, other reason") << 5 << 3 << false;
        QTest::newRow("reason 8, other state") << 4 << 8 << false;
    }
    void connectionStates()
    {
        QFETCH(int, state);
        QFETCH(int, reason);
        QFETCH(bool, kicked);
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        recorder.keepBack(kKickOut);
        // Calls the Controller's own handler directly, without going through the hub. It runs
        // after kickOut, in the lesson that init opened again.
        controller->rtmHander()->onConnectionStateChanged(state, reason);
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));
        QCOMPARE(recorder.kinds().count(kKickOut), kicked ? 1 : 0);
    }

private:
    // Holds the configuration the Controller starts from; it is deleted when the test object is
    // destroyed.
    QTemporaryDir m_config;
    bool m_inLesson = false;
    std::unique_ptr<rtmsdk::test::Participant> m_teacher;
    std::unique_ptr<rtmsdk::test::Participant> m_classmate;
};

// The slots run in declaration order, so every test after kickOut runs in a new lesson.
QTEST_MAIN(TestRtmHander)
#include "tst_rtmhander.moc"
