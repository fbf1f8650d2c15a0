// ClibCorvast's RTM side as a host sees it: login, the classroom channel, the pupil's peer messages
// and the teacher's messages, with a teacher and classmates on the loopback hub.

#include "corvasttesthelpers.h"
#include "libcorvast.h"
#include "rtmsdktest.h"
#include "systemfacts.h"

#include <QtTest>

#include <memory>

namespace mt = rtmsdk::test;

namespace {

// Drives ClibCorvast's RTM calls against the rtmsdk loopback hub and checks three things: the SDK
// calls the library makes (mt::calls), the callbacks the recording host receives, and the log
// lines it writes. init() resets the hub, logs a teacher participant "2002" into kChannel and
// builds a fresh library whose host joins the channel from inside its login success, so most tests
// reach the lesson through enterLesson(). Steps that start hub activity are followed by
// mt::waitIdle(), so queued events have been delivered before recorded calls are compared.
// cleanup() destroys the library first and requires the hub to report no live services.
const char *const kChannel = "class-1";
const char *const kRtmToken = "rtm-token-fedcba9876543210fedcba9876543210";
// Used as the payload of every peer action; the tests only require that it is passed through
// unchanged, both to the teacher and into the success log line.
const char *const kHandsUp =
    R"({"type":"MICROPHONE_HANDSUP","data":{"userprofile":{"unifiedId":"class-1_1001_0"}}})";

// Converts the hub's recorded call names, in call order, so they can be compared with a
// QStringList literal.
QStringList callNames()
{
    QStringList out;
    for (const std::string &name : mt::callNames())
        out << QString::fromStdString(name);
    return out;
}

// Returns the arguments of the first recorded call with that name, so later calls of the same name
// are ignored; the sentinel makes a missing call fail the comparison with a readable value.
QString argsOf(const std::string &name)
{
    for (const mt::Call &call : mt::calls()) {
        if (call.name == name)
            return QString::fromStdString(call.args);
    }
    return "<not called>";
}

} // namespace

// QtTest runs each private slot as a test, with init() before and cleanup() after it; each _data
// slot supplies the rows for the test of the same name.
class TestClibCorvastRtm : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before init() has made the first per-test LogCapture.
    void initTestCase() { startHostLogging("tst_clibcorvast_rtm"); }
    void init();
    void cleanup();

    void loginAndJoin();
    void loginFailure_data();
    void loginFailure();
    void questionRoad();
    void peerActionResult_data();
    void peerActionResult();
    void peerSendFailsAtOnce_data();
    void peerSendFailsAtOnce();
    void sendResultThatNeverComes();
    void linkMicBroadcast();
    void teacherPeerCommands();
    void kickOut_data();
    void kickOut();
    void loginTwiceDeliversOnce();
    void joinTwiceDeliversOnce();
    void logoutReleasesChannel();
    void leaveChannel();
    void membersAndMemberEvents();
    void operationsWithoutServiceOrChannel_data();
    void operationsWithoutServiceOrChannel();
    void logoutWhileTheHostJoins();
    void destroyWithEventsQueued();

private:
    // Every library in these tests differs only in its callback; the pupil id 1001 is the id the
    // hub sees in login's arguments and as the sender of the pupil's messages.
    std::unique_ptr<ClibCorvast> makeLibrary(rtmSdkCallback *callback)
    {
        return std::make_unique<ClibCorvast>("0123456789abcdef0123456789abcdef", kChannel, 1001, 2002, 3003,
                                             4004, 5005, "rtc-token", kRtmToken, nullptr, callback);
    }
    // Logs in as the host does: the channel is joined from the login success.
    void enterLesson()
    {
        // A failing check here returns from enterLesson only, but QtTest still marks the running
        // test as failed; clearing m_host leaves each test only its own callbacks to compare.
        QCOMPARE(m_lib->rtmLogin(), 0);
        QVERIFY(mt::waitIdle());
        QVERIFY(m_host.calls("onChannelJoinSuccess").size() == 1);
        m_host.clear();
    }

    // Declared before m_lib, so implicit member destruction removes the library, which holds a
    // pointer to this host, before the host.
    RecordingRtmCallback m_host;
    std::unique_ptr<mt::Participant> m_teacher;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<ClibCorvast> m_lib;
};

void TestClibCorvastRtm::init()
{
    // Clears the hub's recorded calls, injected faults and state left by the previous test.
    mt::reset();
    m_host.clear();
    m_log = std::make_unique<LogCapture>();
    // The teacher is in the channel before the library exists, which is why the pupil's first
    // member count is 2.
    m_teacher = std::make_unique<mt::Participant>("2002");
    QCOMPARE(m_teacher->login(), 0);
    QCOMPARE(m_teacher->join(kChannel), 0);
    m_lib = makeLibrary(&m_host);
    // The hook captures the raw pointer so it keeps calling this library; it runs on the SDK's
    // event thread, as the host's own join would.
    ClibCorvast *lib = m_lib.get();
    m_host.afterLoginSuccess = [lib] { lib->rtmJoinChannel(); };
}

void TestClibCorvastRtm::cleanup()
{
    // Destroying the library must release its service: liveServices() is 0 while the teacher is
    // still logged in, so participants are not counted.
    m_lib.reset();
    m_host.afterLoginSuccess = nullptr;
    QCOMPARE(mt::liveServices(), 0);
    m_teacher.reset();
    m_log.reset();
}

void TestClibCorvastRtm::loginAndJoin()
{
    QCOMPARE(m_lib->rtmLogin(), 0);
    QVERIFY(mt::waitIdle());
    // The channel is created and joined only after login, because the join comes from the host's
    // login-success hook.
    QCOMPARE(callNames(), (QStringList{"createRtmService", "initialize", "setLogFile", "setLogFileSize",
                                       "setLogFilter", "login", "createChannel", "join"}));
    // Token first, then the pupil id.
    QCOMPARE(argsOf("login"), QString(kRtmToken) + ",1001");
    QCOMPARE(argsOf("setLogFileSize"), QString("2048"));
    QCOMPARE(argsOf("setLogFilter"), QString("15"));
    QCOMPARE(argsOf("createChannel"), QString(kChannel));
    const QString logFile = argsOf("setLogFile");
    // The file name varies per run, so only the program-directory prefix and the suffix are fixed.
    QVERIFY2(logFile.startsWith(QString::fromStdString(vantrel::sysinfo::programDir()) + "/log/rtm-") &&
                 logFile.endsWith(".log"),
             qPrintable(logFile));
    // The path line must be logged with exactly the path given to setLogFile, at ERROR severity.
    QVERIFY(m_log->contains(" RTM 设置日志路径成功，路径：" + logFile, google::GLOG_ERROR));
    QVERIFY(m_log->contains(" RTM 加入频道接口调用成功"));
    QVERIFY(m_log->contains(" RTM 加入频道成功"));
    QVERIFY(m_log->contains(" RTM 连接状态：已登录"));

    // Callbacks arrive in this order; the member count of 2 is the teacher plus the pupil.
    QCOMPARE(m_host.calls(),
             (QStringList{"onConnectionStateChanged(2,1)", "onConnectionStateChanged(3,2)",
                          "onLoginSuccess()", "onChannelJoinSuccess()", "onMemberCountUpdated(2)"}));
    // No callback runs on the test thread: hub events are delivered from another thread.
    for (std::thread::id id : m_host.threads())
        QVERIFY(id != std::this_thread::get_id());
    // The token is not logged in clear.
    for (const QString &line : m_log->texts())
        QVERIFY2(!line.contains(kRtmToken), qPrintable(line));
}

// Each row breaks one step of login: "result" is what rtmLogin must return and "hostCalls" the
// callbacks expected; a step that fails at once gives no callback.
void TestClibCorvastRtm::loginFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QStringList>("hostCalls");

    QTest::newRow("no service") << "createRtmService" << 1 << " RTM 初始化实例失败" << QStringList{};
    QTest::newRow("initialize") << "initialize" << 3 << " RTM 初始化失败，错误代码：3" << QStringList{};
    // The path at the end of this line varies, so only the text before it is matched.
    QTest::newRow("log file") << "setLogFile" << 4 << " RTM 日志路径设置失败，错误代码：4 路径："
                              << QStringList{};
    QTest::newRow("log size") << "setLogFileSize" << 5 << " RTM 设置日志文件大小失败，错误代码：5"
                              << QStringList{};
    QTest::newRow("log filter") << "setLogFilter" << 6 << " RTM 设置日志输出等级失败，错误代码：6"
                                << QStringList{};
    QTest::newRow("login refused at once") << "login" << 8 << " RTM 登录失败：用户已登录" << QStringList{};
    // Here login itself returns 0 and the failure, code 5, arrives later as events.
    QTest::newRow("login fails later")
        << "login event" << 0 << " RTM 登录失败：无效的 Token"
        << QStringList{"onConnectionStateChanged(2,1)", "onConnectionStateChanged(1,3)", "onLoginFailure(5)"};
}

void TestClibCorvastRtm::loginFailure()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, logLine);
    // createRtmService and the login event have their own switches; every other fault makes the
    // named call return "result".
    if (fault == "createRtmService")
        mt::setCreateServiceFails(true);
    else if (fault == "login event")
        mt::setLoginFailure(5);
    else
        mt::setResult(fault.toStdString(), result);

    QCOMPARE(m_lib->rtmLogin(), result);
    QVERIFY(mt::waitIdle());
    QTEST(m_host.calls(), "hostCalls");
    QVERIFY2(m_log->contains(logLine), qPrintable(m_log->texts().join('\n')));
    // Nothing is joined, and logging out cleans up whatever was made.
    QVERIFY(m_host.calls("onChannelJoinSuccess").isEmpty());
    // Logout after a failed login still returns 0 and releases whatever service was made before
    // the fault.
    QCOMPARE(m_lib->rtmLogout(), 0);
    QCOMPARE(mt::liveServices(), 0);

    // Once the fault is gone, logging in works.
    mt::reset();
    m_host.clear();
    QCOMPARE(m_lib->rtmLogin(), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(m_host.calls("onChannelJoinSuccess").size(), 1);
}

void TestClibCorvastRtm::questionRoad()
{
    enterLesson();
    // Non-ASCII text and JSON escapes must reach the host byte for byte, not re-serialised.
    const std::string question =
        R"({"type":"PROBLEM_START","data":{"problemId":77,"problemType":1,"title":"选择正确的答案 ✓","options":["A","B"],)"
        R"("escaped":"\u4e2d\"q\"\\"}})";
    QCOMPARE(m_teacher->sendChannel(kChannel, question), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(m_host.calls("onRecvHomeWork").size(), 1);
    QCOMPARE(m_host.homeWorkTexts, std::vector<std::string>{question});
    // Channel messages are logged at INFO with the sender's id.
    QVERIFY(m_log->contains(" 收到源自 2002 的消息：" + QString::fromStdString(question), google::GLOG_INFO));

    // PROBLEM_END goes to the same callback, so the count becomes 2.
    QCOMPARE(m_teacher->sendChannel(kChannel, R"({"type":"PROBLEM_END","data":{"problemId":77}})"), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(m_host.calls("onRecvHomeWork").size(), 2);
}

// Each of the five peer actions is tried with the teacher online, logged out or, for hands up,
// with the send result set to 2; the bool given to connectChat is echoed in its callback.
void TestClibCorvastRtm::peerActionResult_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("teacher");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("hands up") << "allowHand"
                              << "online" << QStringList{"onHandsUpSucceed()"};
    QTest::newRow("hands up, teacher offline") << "allowHand"
                                               << "offline" << QStringList{"onHandsUpFailure()"};
    QTest::newRow("hands up, send times out") << "allowHand"
                                              << "timeout" << QStringList{"onHandsUpFailure()"};
    QTest::newRow("hands down") << "cancelHand"
                                << "online" << QStringList{"onCancelHandsUpSucceed()"};
    QTest::newRow("hands down, teacher offline") << "cancelHand"
                                                 << "offline" << QStringList{"onCancelHandsUpFailure()"};
    QTest::newRow("accept link mic") << "connectChat"
                                     << "online" << QStringList{"onConnectChatSucceed(true)"};
    QTest::newRow("accept link mic, teacher offline")
        << "connectChat"
        << "offline" << QStringList{"onConnectChatFailure(true)"};
    QTest::newRow("hang up") << "disconnectChat"
                             << "online" << QStringList{"onDisconnectChatSucceed()"};
    QTest::newRow("hang up, teacher offline") << "disconnectChat"
                                              << "offline" << QStringList{"onDisconnectChatFailure()"};
    QTest::newRow("refuse") << "rejectChat"
                            << "online" << QStringList{"onRejectChatSucceed()"};
    QTest::newRow("refuse, teacher offline") << "rejectChat"
                                             << "offline" << QStringList{"onRejectChatFailure()"};
}

void TestClibCorvastRtm::peerActionResult()
{
    QFETCH(QString, operation);
    QFETCH(QString, teacher);
    enterLesson();
    // Waiting and clearing drop the events caused by the teacher leaving, leaving only the
    // action's own result.
    if (teacher == "offline") {
        m_teacher->logout();
        QVERIFY(mt::waitIdle());
        m_host.clear();
    } else if (teacher == "timeout")
        m_teacher->setPeerResult(2);

    // A sentinel, so an unknown operation name fails the next check.
    int result = -99;
    if (operation == "allowHand")
        result = m_lib->allowHand(kHandsUp);
    else if (operation == "cancelHand")
        result = m_lib->cancelHand(kHandsUp);
    else if (operation == "connectChat")
        result = m_lib->connectChat(kHandsUp, true);
    else if (operation == "disconnectChat")
        result = m_lib->disconnectChat(kHandsUp);
    else if (operation == "rejectChat")
        result = m_lib->rejectChat(kHandsUp);
    // Every row returns 0, including the failing ones: the outcome comes only through the
    // callback.
    QCOMPARE(result, 0);
    QVERIFY(mt::waitIdle());
    QTEST(m_host.calls(), "expected");
    // This line is logged in every row, even when delivery then fails.
    QVERIFY(m_log->contains(QString(" RTM 发送P2P消息成功，消息内容：") + kHandsUp));

    // The teacher sees exactly what the pupil sent, from the pupil.
    if (teacher == "online") {
        const std::vector<mt::Received> received = m_teacher->received();
        QCOMPARE(received.size(), size_t(1));
        QVERIFY(received[0].isPeer());
        QCOMPARE(received[0].from, std::string("1001"));
        QCOMPARE(received[0].text, std::string(kHandsUp));
    }
}

// Three faults at different stages of a peer send; the test appends kHandsUp to logLine and
// requires it at ERROR severity.
void TestClibCorvastRtm::peerSendFailsAtOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logLine"); // ERROR, followed by the message text
    QTest::newRow("send refused") << "send"
                                  << " RTM 发送P2P消息失败，错误代码：5 消息内容：";
    QTest::newRow("no message object") << "message"
                                       << " RTM 创建消息失败，无法发送P2P消息，消息内容：";
    QTest::newRow("not logged in") << "no service"
                                   << " RTM 对象未创建或创建失败，无法发送P2P消息，消息内容：";
}

void TestClibCorvastRtm::peerSendFailsAtOnce()
{
    // A send that fails at once never gets a result: the pupil still hears of it.
    QFETCH(QString, fault);
    QFETCH(QString, logLine);
    // The "no service" row never logs in.
    if (fault != "no service")
        enterLesson();
    if (fault == "send")
        mt::setResult("sendMessageToPeer", 5);
    else if (fault == "message")
        mt::setCreateMessageFails(true);

    QCOMPARE(m_lib->allowHand(kHandsUp), 0);
    QCOMPARE(m_lib->cancelHand(kHandsUp), 0);
    QCOMPARE(m_lib->disconnectChat(kHandsUp), 0);
    QCOMPARE(m_lib->rejectChat(kHandsUp), 0);
    const int connect = m_lib->connectChat(kHandsUp, true);
    // connectChat(true) gets no callback here: 5 when the send is refused, -1 for the other
    // faults.
    QCOMPARE(connect, fault == "send" ? 5 : -1); // connectChat reports through its result instead
    QVERIFY(mt::waitIdle());
    // The four failure callbacks come in call order.
    QCOMPARE(m_host.calls(), (QStringList{"onHandsUpFailure()", "onCancelHandsUpFailure()",
                                          "onDisconnectChatFailure()", "onRejectChatFailure()"}));
    QVERIFY(m_teacher->received().empty());
    QVERIFY(m_log->contains(logLine + kHandsUp, google::GLOG_ERROR));

    // Once sending works again, each result is reported once.
    mt::reset();
    m_host.clear();
    if (fault == "no service")
        enterLesson();
    QCOMPARE(m_lib->allowHand(kHandsUp), 0);
    QVERIFY(mt::waitIdle());
    // Exactly one success and no repeat of the earlier failures.
    QCOMPARE(m_host.calls(), QStringList{"onHandsUpSucceed()"});
}

void TestClibCorvastRtm::sendResultThatNeverComes()
{
    enterLesson();
    // The hub delivers the message but drops its send result, so the library must not report
    // either outcome to the host.
    mt::setDropSendResults(true);
    QCOMPARE(m_lib->allowHand(kHandsUp), 0);
    QVERIFY(mt::waitIdle());
    QVERIFY(m_host.calls().isEmpty());
    QCOMPARE(m_teacher->received().size(), size_t(1));
}

void TestClibCorvastRtm::linkMicBroadcast()
{
    enterLesson();
    // A classmate joins so that the broadcast has a receiver; clearing afterwards drops its member
    // events.
    mt::Participant classmate("3003");
    QCOMPARE(classmate.login(), 0);
    QCOMPARE(classmate.join(kChannel), 0);
    QVERIFY(mt::waitIdle());
    m_host.clear();

    const std::string agree =
        R"({"type":"MICROPHONE_APP_AGREE","videoType":2,"data":{"userprofile":{"unifiedId":"class-1_1001_0"}}})";
    // With false, connectChat broadcasts on the channel rather than sending to the teacher.
    QCOMPARE(m_lib->connectChat(agree.c_str(), false), 0);
    QVERIFY(mt::waitIdle());
    // The broadcast reaches the class, and its result only goes to the log.
    QCOMPARE(classmate.received().size(), size_t(1));
    QCOMPARE(classmate.received()[0].channel, std::string(kChannel));
    QCOMPARE(classmate.received()[0].text, agree);
    // The pupil's own broadcast is not echoed back to its host.
    QVERIFY(m_host.calls().isEmpty());
    QVERIFY(m_log->contains(" 发送结果：发送成功"));
    QVERIFY(m_log->contains(" RTM 发送广播消息成功，消息内容：" + QString::fromStdString(agree)));

    // The classmate's own acceptance reaches this pupil with the classmate's id.
    const std::string other =
        R"({"type":"MICROPHONE_APP_AGREE","videoType":1,"data":{"userprofile":{"unifiedId":"class-1_3003_0","avatar":"a.png","name":"小明"}}})";
    QCOMPARE(classmate.sendChannel(kChannel, other), 0);
    QVERIFY(mt::waitIdle());
    // Worked example: videoType 1, the numeric id 3003 from "class-1_3003_0", then that unifiedId,
    // avatar and name.
    QCOMPARE(m_host.calls(), QStringList{"onSingleTeacherConnectOther(1,3003,class-1_3003_0,a.png,小明)"});
}

void TestClibCorvastRtm::teacherPeerCommands()
{
    enterLesson();
    mt::Participant classmate("3003");
    // The classmate is logged in but not in the channel; peer messages need no channel.
    QCOMPARE(classmate.login(), 0);
    const std::string cameraOff =
        R"({"type":"SETTING_VIDEO_SWITCH","data":{"camera":0,"selectedUser":{"unifiedId":"class-1_1001_0"}}})";
    const std::string muteOff =
        R"({"type":"MIC_MUTE","data":{"mute":0,"selectedUser":{"unifiedId":"class-1_1001_0"}}})";
    QCOMPARE(classmate.sendPeer("1001", cameraOff), 0);
    QCOMPARE(classmate.sendPeer("1001", muteOff), 0);
    QCOMPARE(m_teacher->sendPeer("1001", cameraOff), 0);
    QCOMPARE(m_teacher->sendPeer("1001", muteOff), 0);
    QVERIFY(mt::waitIdle());
    // Only the teacher's two commands reach the host; camera 0 becomes onVideoSwitch(true) and
    // mute 0 becomes onMicMute(..., true).
    QCOMPARE(m_host.calls(), (QStringList{"onVideoSwitch(true)", "onMicMute(class-1_1001_0,true)"}));
    QVERIFY(m_log->contains("忽略非老师发送的P2P消息，来源：3003", google::GLOG_WARNING));
    // Teacher peer commands are not written with the sender line used for channel messages.
    QVERIFY(!m_log->contains("收到源自 2002"));
}

void TestClibCorvastRtm::kickOut_data()
{
    // Either the hub kicks the pupil out, or the same account logs in elsewhere.
    QTest::addColumn<bool>("secondLogin");
    QTest::newRow("kicked by the service") << false;
    QTest::newRow("second login of the same account") << true;
}

void TestClibCorvastRtm::kickOut()
{
    QFETCH(bool, secondLogin);
    enterLesson();
    // Constructed in both rows but logged in only in the second.
    mt::Participant sameAccount("1001");
    if (secondLogin)
        QCOMPARE(sameAccount.login(), 0);
    else
        QVERIFY(mt::kickOut("1001"));
    QVERIFY(mt::waitIdle());
    // A single connection-state change and no logout or leave callbacks.
    QCOMPARE(m_host.calls(), QStringList{"onConnectionStateChanged(5,8)"});
    QVERIFY(m_log->contains(" RTM 连接状态：停止登录"));
    QVERIFY(m_log->contains(" RTM 连接状态改变原因：已登录"));
    // The kicked-out pupil hears nothing more from the class.
    m_teacher->sendChannel(kChannel, R"({"type":"PROBLEM_START"})");
    QVERIFY(mt::waitIdle());
    QVERIFY(m_host.calls("onRecvHomeWork").isEmpty());
}

void TestClibCorvastRtm::loginTwiceDeliversOnce()
{
    enterLesson();
    // A second login while logged in returns 0 and still leaves one live service.
    QCOMPARE(m_lib->rtmLogin(), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(mt::liveServices(), 1);
    std::vector<QString> logFiles;
    for (const mt::Call &call : mt::calls()) {
        if (call.name == "setLogFile")
            logFiles.push_back(QString::fromStdString(call.args));
    }
    // Logging is set up again on the second login, with the same file.
    QCOMPARE(logFiles.size(), size_t(2));
    QCOMPARE(logFiles[0], logFiles[1]); // named by the time the object was made

    m_host.clear();
    QCOMPARE(m_teacher->sendChannel(kChannel, R"({"type":"PROBLEM_START"})"), 0);
    QVERIFY(mt::waitIdle());
    // One message, one callback: the second login adds no duplicate handler.
    QCOMPARE(m_host.calls("onRecvHomeWork").size(), 1);
}

void TestClibCorvastRtm::joinTwiceDeliversOnce()
{
    enterLesson();
    QCOMPARE(m_lib->rtmJoinChannel(), 0);
    QVERIFY(mt::waitIdle());
    m_host.clear();
    // Worked example: videoType 2 and timeout 20 become onMultipleLinkMicrophone(2,20), once
    // despite the second join.
    QCOMPARE(m_teacher->sendChannel(kChannel,
                                    R"({"type":"MICROPHONE_START","videoType":2,"data":{"timeout":20}})"),
             0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(m_host.calls(), QStringList{"onMultipleLinkMicrophone(2,20)"});
}

void TestClibCorvastRtm::logoutReleasesChannel()
{
    // Logout before any login still returns 0 and only logs.
    QCOMPARE(m_lib->rtmLogout(), 0);
    QVERIFY(m_log->contains(" RTM 登录未成功却调用了退出"));

    enterLesson();
    QCOMPARE(m_lib->rtmLogout(), 0);
    QVERIFY(m_log->contains(" RTM 登出接口调用成功"));
    // The service is released within rtmLogout itself, before any wait.
    QCOMPARE(mt::liveServices(), 0);
    // With the channel gone, leave returns -1; join returns -1 because the service is gone too.
    QCOMPARE(m_lib->rtmLeaveChannel(), -1);
    QVERIFY(m_log->contains(" RTM 频道未创建"));
    QCOMPARE(m_lib->rtmJoinChannel(), -1);
    QVERIFY(m_log->contains(" RTM 对象未创建或创建失败", google::GLOG_ERROR));
    // Nothing from the class reaches a logged-out pupil.
    m_teacher->sendChannel(kChannel, R"({"type":"PROBLEM_START"})");
    QVERIFY(mt::waitIdle());
    QVERIFY(m_host.calls("onRecvHomeWork").isEmpty());
}

void TestClibCorvastRtm::leaveChannel()
{
    enterLesson();
    mt::setResult("leave", 2);
    // A failing leave returns the SDK's code and keeps the channel, so the next leave returns 0
    // and the one after finds no channel.
    QCOMPARE(m_lib->rtmLeaveChannel(), 2);
    QVERIFY(m_log->contains(" RTM 离开频道接口调用失败，错误代码：2", google::GLOG_ERROR));
    mt::setResult("leave", 0);
    QCOMPARE(m_lib->rtmLeaveChannel(), 0);
    QCOMPARE(m_lib->rtmLeaveChannel(), -1);
    QCOMPARE(m_lib->rtmGetMembers(), -1);

    // Out of the channel, the class is not heard; the teacher's peer messages still are.
    m_teacher->sendChannel(kChannel, R"({"type":"PROBLEM_START"})");
    m_teacher->sendPeer("1001", R"({"type":"MICROPHONE_END"})");
    QVERIFY(mt::waitIdle());
    // The channel is released right after leave(): its leave event may or may not have come first.
    QStringList calls = m_host.calls();
    calls.removeAll("onChannelLeave(0)");
    // MICROPHONE_END from the teacher as a peer message becomes onMultipleLinkTeacherHangup.
    QCOMPARE(calls, QStringList{"onMultipleLinkTeacherHangup()"});
    // Logout after leaving the channel still returns 0; cleanup then requires no live services.
    QCOMPARE(m_lib->rtmLogout(), 0);
}

void TestClibCorvastRtm::membersAndMemberEvents()
{
    enterLesson();
    // Returns 0; the member list arrives as onGetMembers.
    QCOMPARE(m_lib->rtmGetMembers(), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(m_host.calls(), QStringList{"onGetMembers()"});
    m_host.clear();

    auto classmate = std::make_unique<mt::Participant>("3003");
    QCOMPARE(classmate->login(), 0);
    QCOMPARE(classmate->join(kChannel), 0);
    // Destroying the classmate is enough for the hub to report it leaving; count 3 while it is in,
    // 2 after.
    classmate.reset();
    QVERIFY(mt::waitIdle());
    QCOMPARE(m_host.calls(), (QStringList{"onMemberJoined()", "onMemberCountUpdated(3)", "onMemberLeft()",
                                          "onMemberCountUpdated(2)"}));
    QVERIFY(m_log->contains(" 远端 RTM 用户 3003 加入频道"));
    QVERIFY(m_log->contains(" 远端 RTM 用户 3003 离开频道"));
    QVERIFY(m_log->contains(" 当前 RTM 频道内用户数： 3"));
}

void TestClibCorvastRtm::operationsWithoutServiceOrChannel_data()
{
    QTest::addColumn<QString>("when");
    // The exact ERROR lines expected, in order, and no others.
    QTest::addColumn<QStringList>("errors"); // the ERROR lines, in order
    const QStringList noService{" RTM 对象未创建或创建失败，无法发送广播消息，消息内容：{}",
                                " RTM 对象未创建或创建失败，无法发送P2P消息，消息内容：{}",
                                " RTM 频道未创建，无法调用 rtmGetMembers"};
    QTest::newRow("before login") << "before" << noService;
    QTest::newRow("after logout") << "logged out" << noService;
    // Logged in without a channel only the channel checks fail, so the peer form of connectChat is
    // not tried.
    QTest::newRow("logged in, outside the channel")
        << "no channel"
        << QStringList{" RTM 频道未创建，无法发送广播消息，消息内容：{}",
                       " RTM 频道未创建，无法调用 rtmGetMembers"};
}

void TestClibCorvastRtm::operationsWithoutServiceOrChannel()
{
    QFETCH(QString, when);
    QFETCH(QStringList, errors);
    if (when == "logged out") {
        enterLesson();
        QCOMPARE(m_lib->rtmLogout(), 0);
    } else if (when == "no channel") {
        // Without the hook, login does not join the channel.
        m_host.afterLoginSuccess = nullptr;
        QCOMPARE(m_lib->rtmLogin(), 0);
        QVERIFY(mt::waitIdle());
        QCOMPARE(m_host.calls("onLoginSuccess").size(), 1);
    }
    // Only the calls made below are recorded and logged.
    mt::clearCalls();
    m_log->clear();

    QCOMPARE(m_lib->connectChat("{}", false), -1);
    if (when != "no channel")
        QCOMPARE(m_lib->connectChat("{}", true), -1);
    QCOMPARE(m_lib->rtmGetMembers(), -1);
    // Every check fails before any SDK call reaches the hub.
    QVERIFY(mt::calls().empty());
    QStringList logged;
    for (const LogCapture::Line &line : m_log->lines()) {
        if (line.severity == google::GLOG_ERROR)
            logged << line.text;
    }
    QCOMPARE(logged, errors);
}

void TestClibCorvastRtm::logoutWhileTheHostJoins()
{
    // The host joins from the login success on the RTM thread while the UI thread logs out: neither
    // waits for the other, and nothing is left behind.
    for (int round = 0; round < 200; ++round) {
        QCOMPARE(m_lib->rtmLogin(), 0);
        QCOMPARE(m_lib->rtmLogout(), 0);
        // Each logout releases the service at once, whatever the join is doing.
        QCOMPARE(mt::liveServices(), 0);
    }
    // Lets late joins from the hook finish; cleanup then checks again that nothing was left.
    QVERIFY(mt::waitIdle());
}

void TestClibCorvastRtm::destroyWithEventsQueued()
{
    // The host deletes the object while still in the lesson: the service goes with it and no queued
    // message reaches the deleted handler or the host afterwards.
    auto host = std::make_unique<RecordingRtmCallback>();
    // Replacing m_lib destroys the library made in init(), which never logged in.
    m_lib = makeLibrary(host.get());
    ClibCorvast *lib = m_lib.get();
    host->afterLoginSuccess = [lib] { lib->rtmJoinChannel(); };
    QCOMPARE(m_lib->rtmLogin(), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(host->calls("onChannelJoinSuccess").size(), 1);
    // A peer send whose result may still be queued at destruction.
    m_lib->allowHand(kHandsUp);
    // Queues 4000 messages so events are still pending when the library goes.
    for (int i = 0; i < 2000; ++i) {
        m_teacher->sendChannel(kChannel, R"({"type":"PROBLEM_START","n":)" + std::to_string(i) + "}");
        m_teacher->sendPeer("1001", R"({"type":"MICROPHONE_END"})");
    }
    // Destroyed without logout, as the host would while in the lesson.
    m_lib.reset();
    QCOMPARE(mt::liveServices(), 0);
    const int seen = host->calls().size();
    QVERIFY(mt::waitIdle());
    // Once every queued event has run, the host has received nothing after destruction.
    QCOMPARE(host->calls().size(), seen);
    host.reset();
    // The destructor logs that it released a connection that had not been released.
    QVERIFY(m_log->contains(" RTM 析构时释放未释放的连接"));
}

QTEST_GUILESS_MAIN(TestClibCorvastRtm)
#include "tst_clibcorvast_rtm.moc"
