// Parsing and dispatch of classroom messages inside the RTM event handler, called directly.

#include "corvasttesthelpers.h"
#include "rtmwrap.h"

#include <QtTest>

namespace {

// Every handler in these tests is built from these three values; the rows depend on them, spelling
// this pupil's unified id as "c_1001_0" and the teacher's sender id as "2002".
const char *const kChannel = "c";
const int kStudent = 1001;
const char *const kTeacher = "2002";

// A message as the service hands it over.
class TextMessage : public rtmsdk::IMessage
{
public:
    // Owns its text, so getText() stays valid for the object's lifetime; the tests keep it on the
    // stack, which is why release() does nothing.
    explicit TextMessage(std::string text) : m_text(std::move(text)) {}
    ~TextMessage() override = default;
    // The id is a fixed value because the handler is only ever given the text.
    long long getMessageId() const override { return 1; }
    void setText(const char *text) override { m_text = text; }
    const char *getText() const override { return m_text.c_str(); }
    void release() override {}

private:
    std::string m_text;
};

} // namespace

// Drives the handler's message entry points directly, with no network service, and checks the
// resulting host callbacks and log lines.
class TestClassroomMessages : public QObject
{
    Q_OBJECT

private slots:
    // Logging must be initialised before any handler is built, so that LogCapture in later tests
    // receives the library's lines.
    void initTestCase() { startHostLogging("tst_classroommessages"); }

    void parse_data();
    void parse();
    void uidFromUnifiedId_data();
    void uidFromUnifiedId();
    void channelDispatch_data();
    void channelDispatch();
    void peerDispatch_data();
    void peerDispatch();
    void ownHangUpSwallowsNextChannelHangUp();
    void peerSendResult_data();
    void peerSendResult();
    void sendResultIsTakenOnce();
    void channelSendResultIsOnlyLogged();
    void receivedLineOnlyForChannelMessages();
    void receivedLineIsBounded_data();
    void receivedLineIsBounded();
    void serviceAndChannelEvents_data();
    void serviceAndChannelEvents();
    void hostileMessages_data();
    void hostileMessages();
    void acceptanceNamesItsSender_data();
    void acceptanceNamesItsSender();
    void oversizedMessagesAreRefused();
};

// Each row gives the raw text and every RtmCommand field expected after parsing; a field the text
// does not supply, or supplies with the wrong JSON type, must come out empty, 0 or false.
void TestClassroomMessages::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("videoType");
    QTest::addColumn<QString>("unifiedId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("interactionId");
    QTest::addColumn<bool>("cameraOff");
    QTest::addColumn<bool>("microphoneOff");
    QTest::addColumn<int>("timeout");

    // "mute":0 and "camera":0 under a selectedUser both become true flags: 0 means off.
    QTest::newRow("selected user")
        << R"({"type":"MIC_MUTE","videoType":2,"data":{"timeout":30,"interactionId":"i1","mute":0,"camera":0,
              "selectedUser":{"avatar":"a","unifiedId":"c_12_0","qo_id":"q","name":"Li"}}})"
        << true << "MIC_MUTE" << 2 << "c_12_0"
        << "Li"
        << "i1" << true << true << 30;
    // "mute":1 yields microphoneOff false, and missing fields keep their defaults.
    QTest::newRow("mute 1 is microphone on")
        << R"({"type":"MIC_MUTE","data":{"mute":1,"selectedUser":{"unifiedId":"c_1001_0"}}})" << true
        << "MIC_MUTE" << 0 << "c_1001_0"
        << ""
        << "" << false << false << 0;
    // Here the user comes from userprofile, and the camera flag stays false because no
    // selectedUser is present.
    QTest::newRow("user profile, camera ignored")
        << R"({"type":"MICROPHONE_APP_AGREE","data":{"camera":0,"userprofile":{"unifiedId":"c_5_0","name":"Wang"}}})"
        << true << "MICROPHONE_APP_AGREE" << 0 << "c_5_0"
        << "Wang"
        << "" << false << false << 0;
    // When both objects are present, the name is taken from selectedUser ("S"), not from the
    // profile ("P").
    QTest::newRow("selected user wins over profile")
        << R"({"type":"X","data":{"userprofile":{"name":"P"},"selectedUser":{"name":"S"}}})" << true << "X"
        << 0 << ""
        << "S"
        << "" << false << false << 0;
    QTest::newRow("camera 0 without selected user")
        << R"({"type":"SETTING_VIDEO_SWITCH","data":{"camera":0}})" << true << "SETTING_VIDEO_SWITCH" << 0
        << ""
        << ""
        << "" << false << false << 0;
    // Strings that look like numbers, and numbers where strings are expected, are not converted:
    // each such field reads as its default, while the command still counts as parsed.
    QTest::newRow("wrong types read as defaults")
        << R"({"type":"MIC_MUTE","videoType":"2","data":{"timeout":"30","interactionId":7,"mute":"0",
              "selectedUser":{"unifiedId":12,"name":["x"]}}})"
        << true << "MIC_MUTE" << 0 << ""
        << ""
        << "" << false << false << 0;
    // Valid JSON with a non-string type still parses; only the type comes out empty.
    QTest::newRow("type not a string") << R"({"type":5})" << true << "" << 0 << ""
                                       << ""
                                       << "" << false << false << 0;
    // 1.5 and 1e3 are not accepted as ints, so both fields read 0.
    QTest::newRow("fraction is not an int")
        << R"({"type":"T","videoType":1.5,"data":{"timeout":1e3}})" << true << "T" << 0 << ""
        << ""
        << "" << false << false << 0;
    // 4294967296 is 2^32, beyond int's range, so videoType falls back to 0 instead of wrapping
    // around.
    QTest::newRow("number out of int range")
        << R"({"type":"T","videoType":4294967296})" << true << "T" << 0 << ""
        << ""
        << "" << false << false << 0;
    // A selectedUser that is not an object gives no unifiedId, and the profile's name is not used
    // in its place, yet "mute":0 is still read as microphoneOff true.
    QTest::newRow("selected user not an object")
        << R"({"type":"MIC_MUTE","data":{"mute":0,"selectedUser":"c_1_0","userprofile":{"name":"P"}}})"
        << true << "MIC_MUTE" << 0 << ""
        << ""
        << "" << false << true << 0;
    QTest::newRow("data not an object") << R"({"type":"T","data":[1,2]})" << true << "T" << 0 << ""
                                        << ""
                                        << "" << false << false << 0;
    // A JSON array at the root still counts as parsed, with every field left at its default.
    QTest::newRow("root is an array") << "[1,2,3]" << true << "" << 0 << ""
                                      << ""
                                      << "" << false << false << 0;
    // Only text that is not JSON at all, including the empty string, makes parseRtmCommand return
    // false.
    QTest::newRow("not JSON") << "PROBLEM_START" << false << "" << 0 << ""
                              << ""
                              << "" << false << false << 0;
    QTest::newRow("empty") << "" << false << "" << 0 << ""
                           << ""
                           << "" << false << false << 0;
}

// QTEST compares each value with the column of the same name in the current row.
void TestClassroomMessages::parse()
{
    QFETCH(QString, text);
    RtmCommand command;
    // parseRtmCommand is given a std::string here and a C string in the fuzzer; both forms must
    // give the same result.
    QTEST(parseRtmCommand(command, text.toStdString()), "parsed");
    QTEST(QString::fromStdString(command.type), "type");
    QTEST(command.videoType, "videoType");
    QTEST(QString::fromStdString(command.unifiedId), "unifiedId");
    QTEST(QString::fromStdString(command.name), "name");
    QTEST(QString::fromStdString(command.interactionId), "interactionId");
    QTEST(command.cameraOff, "cameraOff");
    QTEST(command.microphoneOff, "microphoneOff");
    QTEST(command.timeout, "timeout");
}

// The rows show what the uid is: the text between the first and the last underscore, or the text
// after a single underscore, or the whole id when it has no underscore.
void TestClassroomMessages::uidFromUnifiedId_data()
{
    QTest::addColumn<QString>("unifiedId");
    QTest::addColumn<QString>("uid");
    QTest::newRow("usual") << "c_12_0"
                           << "12";
    // Only the outer underscores are removed, so "c_x_12_0" becomes "x_12".
    QTest::newRow("channel with underscore") << "c_x_12_0"
                                             << "x_12";
    QTest::newRow("one underscore") << "a_b"
                                    << "b";
    QTest::newRow("none") << "ab"
                          << "ab";
    QTest::newRow("empty") << ""
                           << "";
    // Two adjacent underscores leave nothing between them, which gives an empty uid.
    QTest::newRow("only underscores") << "__"
                                      << "";
}

void TestClassroomMessages::uidFromUnifiedId()
{
    QFETCH(QString, unifiedId);
    QTEST(QString::fromStdString(::uidFromUnifiedId(unifiedId.toStdString())), "uid");
}

// Each row sends one channel message from the given sender and lists the host callbacks it must
// cause, in order; an empty list means the message is dropped with no callback.
void TestClassroomMessages::channelDispatch_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Kept in one variable so the expected onRecvHomeWork text is byte for byte the text that was
    // sent.
    const QString problem = R"({"type":"PROBLEM_START","data":{"problemType":1,"options":["A","B"]}})";
    QTest::newRow("hands-up call") << kTeacher
                                   << R"({"type":"MICROPHONE_START","videoType":2,"data":{"timeout":30}})"
                                   << QStringList{"onMultipleLinkMicrophone(2,30)"};
    QTest::newRow("hang-up of another pupil")
        << kTeacher
        << R"({"type":"MICROPHONE_END_ALL","data":{"interactionId":"i1","selectedUser":{"unifiedId":"c_12_0"}}})"
        << QStringList{"onTeacherHangUp(c_12_0,i1)"};
    // A channel hang-up that names this pupil (c_1001_0) triggers nothing on the channel.
    QTest::newRow("own hang-up on the channel")
        << kTeacher << R"({"type":"MICROPHONE_END_ALL","data":{"selectedUser":{"unifiedId":"c_1001_0"}}})"
        << QStringList{};
    // A classmate's acceptance is forwarded with the sender id, the unified id, the avatar and the
    // name in that order; acceptanceNamesItsSender checks when it is refused.
    QTest::newRow("classmate accepted an invitation")
        << "3003"
        << R"({"type":"MICROPHONE_APP_AGREE","videoType":2,"data":{"userprofile":{"unifiedId":"c_3003_0","avatar":"a","name":"n"}}})"
        << QStringList{"onSingleTeacherConnectOther(2,3003,c_3003_0,a,n)"};
    // The second argument "12" is the uid taken from "c_12_0", as in uidFromUnifiedId.
    QTest::newRow("teacher picked another pupil")
        << kTeacher
        << R"({"type":"MICROPHONE_AGREE","videoType":1,"data":{"selectedUser":{"unifiedId":"c_12_0","avatar":"a","name":"n"}}})"
        << QStringList{"onMultipleLinkTeacherAgreeOther(1,12,c_12_0,a,n)"};
    // When the teacher picks this pupil, the channel copy is ignored; the peer message (see
    // peerDispatch) is what counts.
    QTest::newRow("teacher picked this pupil, on the channel")
        << kTeacher << R"({"type":"MICROPHONE_AGREE","data":{"selectedUser":{"unifiedId":"c_1001_0"}}})"
        << QStringList{};
    QTest::newRow("single invitation on the channel")
        << kTeacher << R"({"type":"MICROPHONE_SINGLE_AGREE","videoType":1})" << QStringList{};
    // Questions and question ends pass the whole raw message text to onRecvHomeWork, not parsed
    // fields.
    QTest::newRow("question start") << kTeacher << problem << QStringList{"onRecvHomeWork(" + problem + ")"};
    QTest::newRow("question end") << kTeacher << R"({"type":"PROBLEM_END"})"
                                  << QStringList{R"(onRecvHomeWork({"type":"PROBLEM_END"}))"};
    // A question type inside text that is not valid JSON is not forwarded.
    QTest::newRow("question that is not JSON") << kTeacher << R"({"type":"PROBLEM_START",)" << QStringList{};
    // Types are matched case-sensitively.
    QTest::newRow("type in other case") << kTeacher << R"({"type":"problem_start"})" << QStringList{};
    QTest::newRow("peer-only type on the channel")
        << kTeacher << R"({"type":"SETTING_VIDEO_SWITCH"})" << QStringList{};
    // Anyone in the channel can write to it: the teacher's commands count from the teacher only.
    QTest::newRow("question from a classmate") << "3003" << problem << QStringList{};
    QTest::newRow("question end from a classmate") << "3003"
                                                   << R"({"type":"PROBLEM_END"})" << QStringList{};
    QTest::newRow("hands-up call from a classmate")
        << "3003"
        << R"({"type":"MICROPHONE_START","videoType":2,"data":{"timeout":30}})" << QStringList{};
    QTest::newRow("hang-up from a classmate")
        << "3003"
        << R"({"type":"MICROPHONE_END_ALL","data":{"selectedUser":{"unifiedId":"c_12_0"}}})" << QStringList{};
    QTest::newRow("pick from a classmate")
        << "3003"
        << R"({"type":"MICROPHONE_AGREE","data":{"selectedUser":{"unifiedId":"c_12_0"}}})" << QStringList{};
    // The sender must equal the teacher id exactly: "20021" starts with "2002" and is still
    // refused, and so is an empty sender.
    QTest::newRow("question from the teacher's id as a prefix") << "20021" << problem << QStringList{};
    QTest::newRow("question from an empty sender") << "" << problem << QStringList{};
}

// Goes through the service's onMessageReceived entry, so the IMessage unwrapping is covered as
// well as the dispatch.
void TestClassroomMessages::channelDispatch()
{
    QFETCH(QString, sender);
    QFETCH(QString, text);
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    TextMessage message(text.toStdString());
    handler.onMessageReceived(sender.toUtf8().constData(), &message);
    QTEST(host.calls(), "expected");
}

// Peer messages carry commands addressed to this pupil; as on the channel, only the teacher's are
// forwarded.
void TestClassroomMessages::peerDispatch_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("single invitation")
        << kTeacher << R"({"type":"MICROPHONE_SINGLE_AGREE","videoType":2,"data":{"interactionId":"i9"}})"
        << QStringList{"onSingleLinkMicrophone(2,i9)"};
    QTest::newRow("invitation withdrawn")
        << kTeacher << R"({"type":"MICROPHONE_SINGLE_CANCEL"})" << QStringList{"onSingleTeacherCancelLink()"};
    QTest::newRow("hang-up naming this pupil")
        << kTeacher
        << R"({"type":"MICROPHONE_END_ALL","data":{"interactionId":"i1","selectedUser":{"unifiedId":"c_1001_0"}}})"
        << QStringList{"onTeacherHangUp(c_1001_0,i1)"};
    // Camera 0 with a selectedUser object gives onVideoSwitch(true), meaning off.
    QTest::newRow("camera off")
        << kTeacher
        << R"({"type":"SETTING_VIDEO_SWITCH","data":{"camera":0,"selectedUser":{"unifiedId":"c_1001_0"}}})"
        << QStringList{"onVideoSwitch(true)"};
    // Without selectedUser the camera flag stays false, so the switch is still forwarded, but as
    // onVideoSwitch(false).
    QTest::newRow("camera 0 without selected user")
        << kTeacher << R"({"type":"SETTING_VIDEO_SWITCH","data":{"camera":0}})"
        << QStringList{"onVideoSwitch(false)"};
    QTest::newRow("picked in a hands-up call")
        << kTeacher << R"({"type":"MICROPHONE_AGREE","videoType":1,"data":{"interactionId":"i2"}})"
        << QStringList{"onMultipleLinkTeacherAgreeOnself(1,i2)"};
    QTest::newRow("link mic ended") << kTeacher << R"({"type":"MICROPHONE_END"})"
                                    << QStringList{"onMultipleLinkTeacherHangup()"};
    // mute 0 maps to onMicMute(...,true) and mute 1 to false: the flag means microphone off.
    QTest::newRow("microphone off")
        << kTeacher << R"({"type":"MIC_MUTE","data":{"mute":0,"selectedUser":{"unifiedId":"c_1001_0"}}})"
        << QStringList{"onMicMute(c_1001_0,true)"};
    QTest::newRow("microphone on")
        << kTeacher << R"({"type":"MIC_MUTE","data":{"mute":1,"selectedUser":{"unifiedId":"c_1001_0"}}})"
        << QStringList{"onMicMute(c_1001_0,false)"};
    // A question is taken only from the channel; as a peer message it is dropped.
    QTest::newRow("question as a peer message") << kTeacher << R"({"type":"PROBLEM_START"})" << QStringList{};
    // Only the teacher may switch the pupil's camera or microphone.
    QTest::newRow("camera switch from a classmate")
        << "3003"
        << R"({"type":"SETTING_VIDEO_SWITCH","data":{"camera":0,"selectedUser":{}}})" << QStringList{};
    QTest::newRow("mute from a classmate")
        << "3003"
        << R"({"type":"MIC_MUTE","data":{"mute":0,"selectedUser":{}}})" << QStringList{};
    QTest::newRow("link-mic agree from a classmate") << "3003"
                                                     << R"({"type":"MICROPHONE_AGREE"})" << QStringList{};
    // As on the channel, a sender id that only starts with "2002" does not count as the teacher.
    QTest::newRow("teacher id as a prefix") << "20021"
                                            << R"({"type":"MICROPHONE_END"})" << QStringList{};
}

// Same handler set-up as channelDispatch, through the peer entry point onMessageReceivedFromPeer.
void TestClassroomMessages::peerDispatch()
{
    QFETCH(QString, sender);
    QFETCH(QString, text);
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    TextMessage message(text.toStdString());
    handler.onMessageReceivedFromPeer(sender.toUtf8().constData(), &message);
    QTEST(host.calls(), "expected");
}

// Traces the own hang-up flag: a successful send of the own hang-up sets it, the next channel
// hang-up clears it without a callback, and a hands-up call or a failed send leaves nothing set.
void TestClassroomMessages::ownHangUpSwallowsNextChannelHangUp()
{
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    rtmsdk::IRtmServiceEventHandler &service = handler;
    const char *otherHangUp =
        R"({"type":"MICROPHONE_END_ALL","data":{"selectedUser":{"unifiedId":"c_12_0"}}})";

    // The action is recorded under the message id before the send result for that id arrives, as a
    // host does when sending.
    handler.recordAction(42, PeerActionDisconnectChat);
    service.onSendMessageResult(42, 0);
    QCOMPARE(host.calls(), QStringList{"onDisconnectChatSucceed()"});
    // One successful own hang-up sets the pending count to 1.
    QCOMPARE(handler.selfHangUpPending(), 1);

    handler.handleChannelMessage(kTeacher, otherHangUp);
    // The first channel hang-up after it is swallowed even though it names c_12_0, not this pupil;
    // the count covers only one such message.
    QCOMPARE(host.calls().size(), 1); // the echo of the own hang-up is swallowed, whoever it names
    handler.handleChannelMessage(kTeacher, otherHangUp);
    // The second one is forwarded; the message has no interactionId, which leaves the second
    // argument empty, hence the trailing comma.
    QCOMPARE(host.calls().last(), QString("onTeacherHangUp(c_12_0,)"));

    // A new hands-up call cancels a pending own hang-up.
    host.clear();
    handler.recordAction(43, PeerActionDisconnectChat);
    service.onSendMessageResult(43, 0);
    // Arrives while the flag is set, and clears it, so the hang-up that follows is forwarded.
    handler.handleChannelMessage(kTeacher,
                                 R"({"type":"MICROPHONE_START","videoType":1,"data":{"timeout":10}})");
    handler.handleChannelMessage(kTeacher, otherHangUp);
    QCOMPARE(host.calls(), (QStringList{"onDisconnectChatSucceed()", "onMultipleLinkMicrophone(1,10)",
                                        "onTeacherHangUp(c_12_0,)"}));

    // A failed hang-up marks nothing.
    host.clear();
    handler.recordAction(44, PeerActionDisconnectChat);
    // Code 3 is a send failure, so only onDisconnectChatFailure is reported and the next hang-up
    // passes through.
    service.onSendMessageResult(44, 3);
    handler.handleChannelMessage(kTeacher, otherHangUp);
    QCOMPARE(host.calls(), (QStringList{"onDisconnectChatFailure()", "onTeacherHangUp(c_12_0,)"}));
}

// Each row records an action code (unless it is 0) under message id -5, then delivers a send
// result with the given code; expected holds the host callbacks and logLine the tail of the log
// line, where an empty tail means no such line.
void TestClassroomMessages::peerSendResult_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("hands up sent") << 100 << 0 << QStringList{"onHandsUpSucceed()"} << " 发送结果：发送成功";
    QTest::newRow("hands up, teacher offline")
        << 100 << 3 << QStringList{"onHandsUpFailure()"} << " 发送结果：对方不在线";
    QTest::newRow("code 4 is a failure")
        << 100 << 4 << QStringList{"onHandsUpFailure()"} << " 发送结果：对方不在线，待上线后重新发送";
    // An unknown result code counts as a failure and writes no result line.
    QTest::newRow("unknown code is a failure") << 101 << 77 << QStringList{"onCancelHandsUpFailure()"} << "";
    QTest::newRow("hands down sent") << 101 << 0 << QStringList{"onCancelHandsUpSucceed()"}
                                     << " 发送结果：发送成功";
    QTest::newRow("connect sent") << 102 << 0 << QStringList{"onConnectChatSucceed(true)"}
                                  << " 发送结果：发送成功";
    QTest::newRow("connect timed out")
        << 102 << 2 << QStringList{"onConnectChatFailure(true)"} << " 发送结果：发送超时";
    QTest::newRow("hang-up failed") << 103 << 1 << QStringList{"onDisconnectChatFailure()"}
                                    << " 发送结果：发送失败";
    QTest::newRow("refusal sent") << 104 << 0 << QStringList{"onRejectChatSucceed()"}
                                  << " 发送结果：发送成功";
    QTest::newRow("refusal not logged in")
        << 104 << 102 << QStringList{"onRejectChatFailure()"} << " 发送结果：用户未登录或登录失败";
    // With nothing recorded for the id, the result still appears in the log, but no host callback
    // is made.
    QTest::newRow("no recorded action") << 0 << 0 << QStringList{} << " 发送结果：发送成功";
}

void TestClassroomMessages::peerSendResult()
{
    QFETCH(int, action);
    QFETCH(int, code);
    QFETCH(QString, logLine);
    RecordingRtmCallback host;
    LogCapture log;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    // 0 in the table means the test does not record any action.
    if (action)
        handler.recordAction(-5, action);
    // The handler implements both the service and the channel interface; this cast picks the
    // service's onSendMessageResult, which reports to the host.
    static_cast<rtmsdk::IRtmServiceEventHandler &>(handler).onSendMessageResult(-5, code);
    QTEST(host.calls(), "expected");
    // The id appears in the line as given, -5 included.
    if (logLine.isEmpty())
        QVERIFY(!log.contains(" RTM Peer MSGID"));
    else
        QVERIFY(log.contains(" RTM Peer MSGID -5" + logLine));
}

// Results arrive out of order, and id 7 twice: the callbacks follow the order of the results, and
// the repeated result for 7 causes nothing, so each recorded action is used once.
void TestClassroomMessages::sendResultIsTakenOnce()
{
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    handler.recordAction(7, PeerActionHandsUp);
    handler.recordAction(8, PeerActionCancelHandsUp);
    rtmsdk::IRtmServiceEventHandler &service = handler;
    service.onSendMessageResult(8, 0);
    service.onSendMessageResult(7, 0);
    service.onSendMessageResult(7, 0);
    QCOMPARE(host.calls(), (QStringList{"onCancelHandsUpSucceed()", "onHandsUpSucceed()"}));
}

// The channel interface's send result only writes a line with the id and makes no host call, even
// when an action is recorded under that id.
void TestClassroomMessages::channelSendResultIsOnlyLogged()
{
    RecordingRtmCallback host;
    LogCapture log;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    handler.recordAction(9, PeerActionConnectChat);
    static_cast<rtmsdk::IChannelEventHandler &>(handler).onSendMessageResult(9, 0);
    QVERIFY(host.calls().isEmpty());
    QVERIFY(log.contains(" RTM MSGID 9 发送结果：发送成功"));
}

// Channel messages are logged at INFO with the sender and the text, even when they are not JSON;
// peer messages get no such line but are still dispatched.
void TestClassroomMessages::receivedLineOnlyForChannelMessages()
{
    RecordingRtmCallback host;
    LogCapture log;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    handler.handleChannelMessage(kTeacher, "not json 中文");
    QVERIFY(log.contains(" 收到源自 2002 的消息：not json 中文", google::GLOG_INFO));
    log.clear();
    handler.handlePeerMessage(kTeacher, R"({"type":"MICROPHONE_END"})");
    QVERIFY(!log.contains("收到源自"));
    QCOMPARE(host.calls(), QStringList{"onMultipleLinkTeacherHangup()"});
}

// loggedMessageText must return short texts unchanged and cut long ones, adding a suffix that
// gives the full byte count.
void TestClassroomMessages::receivedLineIsBounded_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("logged");
    // Exactly kLoggedMessageBytes bytes, the longest text that is logged without a cut.
    const QByteArray limit(int(kLoggedMessageBytes), 'x');
    QByteArray chinese;
    // Each "中" is three UTF-8 bytes, so the loop stops after 667 characters, at 2001 bytes.
    while (chinese.size() < 2000)
        chinese += "中";
    // clang-format off
    QTest::newRow("short")             << QByteArray("not json 中文")  << QByteArray("not json 中文");
    QTest::newRow("at the limit")      << limit                         << limit;
    // 32 KB of ASCII is cut at exactly the limit, and the suffix reports 32768.
    QTest::newRow("32 KB")             << QByteArray(32 * 1024, 'x')    << limit + "……（共 32768 字节）";
    // The cut keeps 1023 bytes, 341 whole three-byte characters, so the logged text never ends
    // inside a character.
    QTest::newRow("no split character") << chinese                      << chinese.left(1023) + "……（共 2001 字节）";
    // clang-format on
}

// Checks the cut directly, then checks that logging a long channel message does not shorten what
// the host receives.
void TestClassroomMessages::receivedLineIsBounded()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, logged);
    QCOMPARE(QByteArray::fromStdString(loggedMessageText(text.toStdString())), logged);
    // The message itself still arrives whole.
    RecordingRtmCallback host;
    LogCapture log;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    // The text is embedded in a question message, so it reaches onRecvHomeWork whole.
    const QByteArray question = R"({"type":"PROBLEM_START","data":{"x":")" + text + "\"}}";
    handler.handleChannelMessage(kTeacher, question.constData());
    QCOMPARE(host.homeWorkTexts.size(), size_t(1));
    // The host gets the full message, however much of it went into the log line.
    QCOMPARE(QByteArray::fromStdString(host.homeWorkTexts.front()), question);
    QVERIFY(log.contains(" 收到源自 2002 的消息：", google::GLOG_INFO));
}

// Each row fires one service or channel event; expected holds the recorded callbacks and logLines
// every log line in order, so an empty list asserts that nothing is logged.
void TestClassroomMessages::serviceAndChannelEvents_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("logLines");

    QTest::newRow("login") << "login" << 0 << QStringList{"onLoginSuccess()"}
                           << QStringList{" RTM 登录结果：登录成功"};
    // Codes 2 and 8 give the same log line; an unknown code such as 55 still reaches the host but
    // writes no line.
    QTest::newRow("login refused, code 2") << "loginFailure" << 2 << QStringList{"onLoginFailure(2)"}
                                           << QStringList{" RTM 登录失败：用户已登录"};
    QTest::newRow("login refused, code 8") << "loginFailure" << 8 << QStringList{"onLoginFailure(8)"}
                                           << QStringList{" RTM 登录失败：用户已登录"};
    QTest::newRow("login refused, unknown code")
        << "loginFailure" << 55 << QStringList{"onLoginFailure(55)"} << QStringList{};
    QTest::newRow("logout") << "logout" << 0 << QStringList{"onLogout(0)"}
                            << QStringList{" RTM 登出结果：登出成功"};
    QTest::newRow("logout not logged in")
        << "logout" << 102 << QStringList{"onLogout(102)"}
        << QStringList{" RTM 登出结果：登出失败，未调用 login 方法或者 login 方法调用未成功"};
    // The code packs two values: 508 / 100 gives state 5 and 508 % 100 gives reason 8, which
    // yields onConnectionStateChanged(5,8) and one log line for each.
    QTest::newRow("kicked out") << "state" << 508 << QStringList{"onConnectionStateChanged(5,8)"}
                                << QStringList{" RTM 连接状态：停止登录", " RTM 连接状态改变原因：已登录"};
    // 909 splits into (9,9); unknown values are still forwarded but not logged.
    QTest::newRow("unknown state") << "state" << 909 << QStringList{"onConnectionStateChanged(9,9)"}
                                   << QStringList{};
    QTest::newRow("joined") << "joined" << 0 << QStringList{"onChannelJoinSuccess()"}
                            << QStringList{" RTM 加入频道成功"};
    // A join-failure event with code 0 still calls onChannelJoinFailure, although its log line
    // reports success.
    QTest::newRow("join failure with code 0") << "joinFailure" << 0 << QStringList{"onChannelJoinFailure(0)"}
                                              << QStringList{" RTM 加入频道结果：加入成功"};
    QTest::newRow("join timeout") << "joinFailure" << 4 << QStringList{"onChannelJoinFailure(4)"}
                                  << QStringList{" RTM 加入频道失败：超时"};
    QTest::newRow("left") << "left" << 0 << QStringList{"onChannelLeave(0)"}
                          << QStringList{" RTM  离开频道结果：离开成功"};
    QTest::newRow("leave failed") << "left" << 2 << QStringList{"onChannelLeave(2)"}
                                  << QStringList{" RTM 离开频道失败：用户已不在频道内"};
    QTest::newRow("member count") << "count" << 4 << QStringList{"onMemberCountUpdated(4)"}
                                  << QStringList{" 当前 RTM 频道内用户数： 4"};
    // The member list event is given a null array of length 0 and must still reach the host.
    QTest::newRow("member list") << "members" << 0 << QStringList{"onGetMembers()"} << QStringList{};
}

void TestClassroomMessages::serviceAndChannelEvents()
{
    QFETCH(QString, event);
    QFETCH(int, code);
    QFETCH(QStringList, logLines);
    RecordingRtmCallback host;
    LogCapture log;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    rtmsdk::IRtmServiceEventHandler &service = handler;
    rtmsdk::IChannelEventHandler &channel = handler;
    // The event column picks which interface method is called, and code supplies its argument.
    if (event == "login")
        service.onLoginSuccess();
    else if (event == "loginFailure")
        service.onLoginFailure(code);
    else if (event == "logout")
        service.onLogout(code);
    else if (event == "state")
        service.onConnectionStateChanged(code / 100, code % 100);
    else if (event == "joined")
        channel.onJoinSuccess();
    else if (event == "joinFailure")
        channel.onJoinFailure(code);
    else if (event == "left")
        channel.onLeave(code);
    else if (event == "count")
        channel.onMemberCountUpdated(code);
    else if (event == "members")
        channel.onGetMembers(nullptr, 0, 0);
    QTEST(host.calls(), "expected");
    // The whole sequence of lines must match, so an extra or missing log line fails the row.
    QCOMPARE(log.texts(), logLines);

    // Without a host nothing is called, and the lines are still written.
    CRTMCallBack quiet(nullptr, kChannel, kStudent, kTeacher);
    static_cast<rtmsdk::IRtmServiceEventHandler &>(quiet).onLoginFailure(2);
    quiet.handleChannelMessage(kTeacher, R"({"type":"PROBLEM_START"})");
    quiet.handlePeerMessage(kTeacher, R"({"type":"MIC_MUTE"})");
}

// Inputs built to strain the parser (deep nesting, large strings, wrong types, broken encoding);
// each one goes to the parser and to every dispatch path.
void TestClassroomMessages::hostileMessages_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray big(32 * 1024, 'x');
    // 200000 unclosed brackets check the parser's nesting depth on malformed input.
    QTest::newRow("deep arrays") << QByteArray(200000, '[');
    QTest::newRow("deep closed arrays") << QByteArray(100000, '[') + QByteArray(100000, ']');
    QByteArray objects;
    for (int i = 0; i < 50000; ++i)
        objects += "{\"data\":";
    // 50000 nested objects under "data" keys, closed correctly, so the nesting is valid JSON.
    QTest::newRow("deep objects") << objects + "1" + QByteArray(50000, '}');
    QTest::newRow("deep inside data")
        << "{\"type\":\"MIC_MUTE\",\"data\":{\"selectedUser\":" + QByteArray(100000, '[') +
               QByteArray(100000, ']') + "}}";
    QTest::newRow("32 KB type") << "{\"type\":\"" + big + "\"}";
    QTest::newRow("32 KB question") << R"({"type":"PROBLEM_START","data":{"text":")" + big + "\"}}";
    QTest::newRow("32 KB unifiedId")
        << R"({"type":"MICROPHONE_AGREE","data":{"selectedUser":{"unifiedId":")" + big + "\"}}}";
    QTest::newRow("underscores everywhere")
        << R"({"type":"MICROPHONE_AGREE","data":{"selectedUser":{"unifiedId":")" + QByteArray(5000, '_') +
               "\"}}}";
    QTest::newRow("every member wrong") << QByteArray(
        R"({"type":[],"videoType":{},"data":{"timeout":[],"interactionId":{},"camera":"0","mute":null,)"
        R"("selectedUser":{"avatar":1,"unifiedId":true,"qo_id":[],"name":{}}}})");
    // A key that appears twice, with values of different types.
    QTest::newRow("duplicate keys") << QByteArray(
        R"({"type":"MIC_MUTE","type":5,"data":1,"data":{"mute":0}})");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"type\":\"\xff\xfe\",\"data\":{\"name\":\"\xc3\"}}");
    // 1e400 lies outside the double range, and the timeout lies outside the int range.
    QTest::newRow("huge numbers") << QByteArray(
        R"({"type":"MICROPHONE_START","videoType":1e400,"data":{"timeout":-99999999999999999999}})");
    QTest::newRow("truncated escape") << QByteArray(R"({"type":"PROBLEM_START\u12)");
    QTest::newRow("control characters") << QByteArray("{\"type\":\"PROBLEM_END\",\"x\":\"\x01\x02\n\"}");
}

void TestClassroomMessages::hostileMessages()
{
    QFETCH(QByteArray, text);
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    RtmCommand command;
    // The return value is not checked; the row passes if parsing finishes.
    parseRtmCommand(command, text.toStdString());
    handler.handleChannelMessage(kTeacher, text.constData());
    handler.handlePeerMessage(kTeacher, text.constData());
    // Also sent as a peer message from a classmate, which takes the sender-check path.
    handler.handlePeerMessage("3003", text.constData());
    // A question is passed on byte for byte, however large.
    for (const std::string &received : host.homeWorkTexts)
        QCOMPARE(QByteArray::fromStdString(received), text);
}

// A classmate may announce only itself on the channel: the profile's unifiedId must be the one of
// the sender the service authenticated.
void TestClassroomMessages::acceptanceNamesItsSender_data()
{
    // The forwarded column says whether the acceptance reaches the host; a row passes only if the
    // profile's unifiedId is exactly "c_" + sender + "_0" and the sender is a decimal 32-bit user
    // id with no leading zero that is neither this pupil nor the teacher.
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("unifiedId");
    QTest::addColumn<bool>("forwarded");
    // clang-format off
    QTest::newRow("own acceptance")                << "3003" << "c_3003_0"           << true;
    // 4294967295 is the largest unsigned 32-bit value, so it is still accepted.
    QTest::newRow("large user id")                 << "4294967295" << "c_4294967295_0" << true;
    QTest::newRow("forged: the pupil's own id")    << "3003" << "c_1001_0"           << false;
    QTest::newRow("forged: the teacher's id")      << "3003" << "c_2002_0"           << false;
    QTest::newRow("forged: a third pupil's id")    << "3003" << "c_4004_0"           << false;
    QTest::newRow("forged: another channel")       << "3003" << "d_3003_0"           << false;
    QTest::newRow("malformed: no channel")         << "3003" << "3003"               << false;
    QTest::newRow("malformed: no suffix")          << "3003" << "c_3003"             << false;
    QTest::newRow("malformed: other suffix")       << "3003" << "c_3003_1"           << false;
    // "03003" is not the sender's canonical form, so it is refused even though it has the same
    // numeric value.
    QTest::newRow("malformed: leading zero")       << "3003" << "c_03003_0"          << false;
    QTest::newRow("malformed: empty")              << "3003" << ""                   << false;
    // A trailing space is enough to refuse the id: the comparison is exact.
    QTest::newRow("malformed: trailing text")      << "3003" << "c_3003_0 "          << false;
    QTest::newRow("sender is the pupil itself")    << "1001" << "c_1001_0"           << false;
    QTest::newRow("sender is the teacher")         << kTeacher << "c_2002_0"         << false;
    QTest::newRow("sender not a user id")          << "abc" << "c_abc_0"             << false;
    QTest::newRow("sender with leading zero")      << "03003" << "c_03003_0"         << false;
    // 4294967296 does not fit in 32 bits, so that sender is refused.
    QTest::newRow("sender beyond 32 bits")         << "4294967296" << "c_4294967296_0" << false;
    QTest::newRow("sender empty")                  << "" << "c__0"                   << false;
    // clang-format on
}

void TestClassroomMessages::acceptanceNamesItsSender()
{
    QFETCH(QString, sender);
    QFETCH(QString, unifiedId);
    QFETCH(bool, forwarded);
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    // Only the unifiedId changes from row to row; videoType, avatar and name are fixed, so the
    // expected call can be built the same way.
    const QString text =
        QStringLiteral(R"({"type":"MICROPHONE_APP_AGREE","videoType":2,"data":{"userprofile":)"
                       R"({"unifiedId":"%1","avatar":"http://127.0.0.1:9/a.png","name":"周老师"}}})")
            .arg(unifiedId);
    TextMessage message(text.toStdString());
    handler.onMessageReceived(sender.toUtf8().constData(), &message);
    // When the message is forwarded, the second argument is the sender as the service gave it.
    const QStringList expected{
        QStringLiteral("onSingleTeacherConnectOther(2,%1,%2,http://127.0.0.1:9/a.png,周老师)")
            .arg(sender, unifiedId)};
    QCOMPARE(host.calls(), forwarded ? expected : QStringList());
}

// A message beyond any size the service allows is dropped before it is copied or parsed, also when
// it comes from the teacher; one just inside the limit still counts.
void TestClassroomMessages::oversizedMessagesAreRefused()
{
    // Dropped messages cause no callback at all, and the message that fits produces exactly one
    // homework text.
    RecordingRtmCallback host;
    CRTMCallBack handler(&host, kChannel, kStudent, kTeacher);
    const std::string head = R"({"type":"PROBLEM_END","pad":")";
    const std::string tail = "\"}";
    // The padding is sized so that fits is exactly kMaxMessageBytes long, as the next line checks.
    const std::string fits = head + std::string(kMaxMessageBytes - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(fits.size(), kMaxMessageBytes);
    // Longer than the limit by the size of head and tail, and sent from the teacher, so the size
    // check alone has to stop it.
    const std::string tooLong = head + std::string(kMaxMessageBytes, 'x') + tail;
    handler.handleChannelMessage(kTeacher, tooLong.c_str());
    const std::string peerTooLong =
        R"({"type":"MICROPHONE_END","pad":")" + std::string(kMaxMessageBytes, 'x') + tail;
    // A peer command that would otherwise end the link mic, over the limit too, must also be
    // dropped.
    handler.handlePeerMessage(kTeacher, peerTooLong.c_str());
    QVERIFY(host.calls().isEmpty());
    // Sent after the two dropped messages: a message of exactly the limit is still taken as a
    // question end.
    handler.handleChannelMessage(kTeacher, fits.c_str());
    QCOMPARE(host.homeWorkTexts.size(), size_t(1));
}

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestClassroomMessages)
#include "tst_classroommessages.moc"
