// ClibCorvast's RTC side as a host sees it: engine set-up and release, event forwarding, devices and
// device tests, over the stand-in RTC SDK.

#include "corvasttesthelpers.h"
#include "libcorvast.h"
#include "rtcsdktest.h"
#include "rtmsdktest.h"
#include "systemfacts.h"

#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace rt = rtcsdk::test;
using Handler = rtcsdk::IRtcEngineEventHandler;

namespace {

// Both tokens are 42 characters long. constructionLogLines expects the log to show only that
// length, never the token text, so changing either string's length changes the expected "(42)".
const char *const kRtcToken = "rtc-token-0123456789abcdef0123456789abcdef";
const char *const kRtmToken = "rtm-token-fedcba9876543210fedcba9876543210";

// Counts the exact matches of name among the recorded SDK call names. Tests use it to check that
// an SDK method ran a given number of times, such as createRtcEngine once after two rtcInit calls.
int count(const std::vector<std::string> &names, const std::string &name)
{
    // std::count yields a difference_type. It is cast to int so that QCOMPARE, which needs both
    // sides of the same type, can compare it with int literals.
    return int(std::count(names.begin(), names.end(), name));
}

// Renders every recorded SDK call through Call::text, in call order. Tests can then compare whole
// "name(args)" strings at fixed positions of the sequence.
QStringList callTexts()
{
    QStringList out;
    for (const rt::Call &call : rt::calls())
        out << QString::fromStdString(call.text());
    return out;
}

// Returns the arguments of the first recorded call with this name; later calls of the same name
// are never seen. Tests that need a later call's arguments clear the record first.
QString argsOf(const std::string &name)
{
    for (const rt::Call &call : rt::calls()) {
        if (call.name == name)
            return QString::fromStdString(call.args);
    }
    // The marker makes a failed comparison show plainly that the method never ran, instead of
    // looking like a call with empty arguments.
    return "<not called>";
}

} // namespace

// Each private slot is one Qt test case. init and cleanup run around every case, so each case
// starts with a fresh ClibCorvast, a reset SDK record and a new log capture.
class TestClibCorvast : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any case, ahead of the first LogCapture made in init.
    void initTestCase() { startHostLogging("tst_clibcorvast"); }
    void init();
    void cleanup();

    void constructionLogLines();
    void rtcInitCallSequence();
    void rtcInitFailure_data();
    void rtcInitFailure();
    void rtcInitTwiceAndReleaseTwice();
    void operationsWithoutEngine_data();
    void operationsWithoutEngine();
    void eventForwarding_data();
    void eventForwarding();
    void remoteJoinForwardedOnlyWhileJoined();
    void blockedSdkCallStallsNoOtherCaller();
    void eventsComeOnTheEngineThread();
    void nullCallbackRunsQuietly();
    void metadata();
    void channelAndVideo();
    void remoteVideoBoundFromEventThread();
    void releaseWhileTheHostBindsVideo();
    void devices();
    void longDeviceTexts();
    void volumesAndMutes();
    void networkTest();
    void echoTest();
    void echoTestStopFailureKeepsItRunning();
    void cameraPreview();
    void deviceTestsGiveBackLessonState_data();
    void deviceTestsGiveBackLessonState();
    void speakerTest();
    void destroyWithEventsQueued();

private:
    // All ids are fixed because tests match them literally. The AppId goes to initialize,
    // "class-1" and 1001 appear in join events and joinChannel arguments, and 2002 is checked to
    // be absent from the log. The RTC callback may be null; the RTM callback is always m_rtm.
    std::unique_ptr<ClibCorvast> makeEngine(rtcSdkCallback *callback)
    {
        return std::make_unique<ClibCorvast>("0123456789abcdef0123456789abcdef", "class-1", 1001, 2002, 3003,
                                             4004, 5005, kRtcToken, kRtmToken, callback, &m_rtm);
    }

    // Records what the library hands to the host: call texts, the threads they came on, device
    // lists, and an optional onRemoteVideo reaction that tests use to call back into the library.
    RecordingRtcCallback m_host;
    RecordingRtmCallback m_rtm;
    std::unique_ptr<LogCapture> m_log;
    // Declared after the callbacks and the log capture, so it is destroyed before them. The
    // library never outlives the callback objects it points at.
    std::unique_ptr<ClibCorvast> m_lib;
};

void TestClibCorvast::init()
{
    // Resets the global state of both SDK test namespaces (recorded calls, injected results,
    // devices, held calls) before the engine is made. Nothing set by the previous case can leak
    // into this one.
    rt::reset();
    rtmsdk::test::reset();
    m_host.clear();
    // A reaction left by an earlier case would capture that case's library pointer, so it is
    // cleared explicitly.
    m_host.onRemoteVideo = nullptr;
    // Made before the engine so the constructor's log lines are captured.
    m_log = std::make_unique<LogCapture>();
    m_lib = makeEngine(&m_host);
    // The hook is static, and eventForwarding installs one that captures locals by reference.
    // Resetting it here keeps that hook from running after those locals are gone.
    ClibCorvast::setLocalDeviceErrorHook({});
}

void TestClibCorvast::cleanup()
{
    // The library is destroyed first. The check then holds whether the case released the engine
    // itself or left that to the destructor.
    m_lib.reset();
    QCOMPARE(rt::liveEngines(), 0);
    // Dropped last so lines logged while the library is destroyed are still captured by it.
    m_log.reset();
}

void TestClibCorvast::constructionLogLines()
{
    // Destroys the engine from init and clears its lines, so only the new constructor's output is
    // counted.
    m_lib.reset();
    m_log->clear();
    m_lib = makeEngine(&m_host);
    const QStringList lines = m_log->texts();
    // The seven lines come in this order. They are matched by prefix because processor, memory and
    // uptime values depend on the machine.
    const QStringList starts{"接口构造函数。", "系统信息：", "处理器：",   "已安装的内存：",
                             "系统已运行了 ",  " AppId：",   " 日志目录："};
    QCOMPARE(lines.size(), starts.size());
    for (int i = 0; i < starts.size(); ++i)
        QVERIFY2(lines[i].startsWith(starts[i]), qPrintable(lines[i]));

    // The sixth line carries the constructor arguments.
    const QString arguments = lines[5];
    QVERIFY(arguments.startsWith(
        " AppId：0123456789abcdef0123456789abcdef Channel：class-1 AudienceId：1001 HostUserId：3003 "
        "WindowUserId：4004 VideoUserId：5005 pRtcToken："));
    QVERIFY2(!arguments.contains(kRtcToken) && !arguments.contains(kRtmToken), qPrintable(arguments));
    QVERIFY(arguments.contains("(42)")); // the token's length
    // The fourth constructor argument is expected to be left out of the argument line, while the
    // other ids appear in it.
    QVERIFY(!arguments.contains("2002"));
    QCOMPARE(lines[6], " 日志目录：" + QString::fromStdString(vantrel::sysinfo::programDir()));
    // Construction leaves a log folder in the program directory.
    QVERIFY(QFileInfo(QString::fromStdString(vantrel::sysinfo::programDir()) + "/log").isDir());
}

void TestClibCorvast::rtcInitCallSequence()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    // The exact SDK call order of a successful rtcInit: two audio device manager queries, then one
    // video device manager query. Adding or moving a call in rtcInit means updating this list and
    // the indices below.
    const std::vector<std::string> expected{"createRtcEngine",
                                            "initialize",
                                            "setLogFile",
                                            "setLogFileSize",
                                            "setLogFilter",
                                            "setParameters",
                                            "setParameters",
                                            "setChannelProfile",
                                            "setCameraCapturerConfiguration",
                                            "setVideoEncoderConfiguration",
                                            "setInt",
                                            "enableVideo",
                                            "setClientRole",
                                            "queryAudioDeviceManager",
                                            "queryAudioDeviceManager",
                                            "queryVideoDeviceManager"};
    QCOMPARE(rt::callNames(), expected);
    const QStringList calls = callTexts();
    // Indices point into the list above. setLogFile at index 2 is checked separately because its
    // path carries a timestamp, and enableVideo and the manager queries have no arguments worth
    // checking.
    QCOMPARE(calls[1], QString("initialize(0123456789abcdef0123456789abcdef)"));
    QCOMPARE(calls[3], QString("setLogFileSize(2048)"));
    QCOMPARE(calls[4], QString("setLogFilter(15)"));
    QCOMPARE(calls[5], QString(R"(setParameters({"che.audio.current.invalidDeviceCheck" : false}))"));
    QCOMPARE(calls[6], QString(R"(setParameters({"che.audio.current.noUsingHDMIDevice" : false}))"));
    QCOMPARE(calls[7], QString("setChannelProfile(1)"));
    QCOMPARE(calls[8], QString("setCameraCapturerConfiguration(1)"));
    QCOMPARE(calls[9], QString("setVideoEncoderConfiguration(160,120,15,200)"));
    QCOMPARE(calls[10], QString("setInt(che.video.renderer.type,9)"));
    QCOMPARE(calls[12], QString("setClientRole(2)"));

    // The SDK log file lies in the program's folder, named by the time the object was made.
    const QString logFile = argsOf("setLogFile");
    // The path must be the program folder's log subfolder plus rtc-YYYY-MM-DD-HH-MM-SS.log. The
    // folder is escaped because a path can contain regex metacharacters.
    const QString folder = QString::fromStdString(vantrel::sysinfo::programDir()) + "/log/";
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(folder) +
                                R"(rtc-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log$)")
                 .match(logFile)
                 .hasMatch(),
             qPrintable(logFile));
    // Severity is pinned along with the text, so changing the level a line is logged at breaks
    // these checks.
    QVERIFY(m_log->contains(" RTC 设置日志路径成功，路径：" + logFile, google::GLOG_ERROR));
    QVERIFY(m_log->contains(" RTC 设置角色：2，代码：0", google::GLOG_INFO));
    QVERIFY(m_log->contains(" RTC 初始化成功", google::GLOG_INFO));
    QCOMPARE(rt::liveEngines(), 1);
}

// Each row gives the SDK operation to fail, the result rtcInit must then return, and a log line
// that must appear.
void TestClibCorvast::rtcInitFailure_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("logLine");

    // A failing factory has no code of its own, so rtcInit returns 1. Every other failing row
    // returns the code its SDK call produced.
    QTest::newRow("factory") << "createRtcEngine" << 1 << " RTC 实例化失败";
    QTest::newRow("initialize") << "initialize" << 101 << " RTC 初始化失败，错误代码：101";
    QTest::newRow("log file") << "setLogFile" << 102 << " RTC 设置日志路径失败，错误代码：102 路径：";
    QTest::newRow("log size") << "setLogFileSize" << 103 << " RTC 设置日志文件大小失败，错误代码：103";
    QTest::newRow("log filter") << "setLogFilter" << 104 << " RTC 设置日志输出等级失败，错误代码：104";
    QTest::newRow("profile") << "setChannelProfile" << 105 << " RTC 设置直播模式失败，错误代码：105";
    QTest::newRow("renderer") << "setInt" << 106 << " RTC 设置视频渲染方式失败，错误代码：106";
    QTest::newRow("video") << "enableVideo" << 107 << " RTC 引用视频模块失败，错误代码：107";
    // These results are ignored.
    QTest::newRow("parameters") << "setParameters" << 0 << " RTC 初始化成功";
    QTest::newRow("capturer") << "setCameraCapturerConfiguration" << 0 << " RTC 初始化成功";
    QTest::newRow("encoder") << "setVideoEncoderConfiguration" << 0 << " RTC 初始化成功";
    QTest::newRow("role") << "setClientRole" << 0 << " RTC 设置角色：2，代码：5";
}

void TestClibCorvast::rtcInitFailure()
{
    QFETCH(QString, operation);
    QFETCH(int, result);
    QFETCH(QString, logLine);
    // createRtcEngine takes no injected result, so the factory itself is made to fail.
    if (operation == "createRtcEngine")
        rt::setFactoryFails(true);
    else
        rt::setResult(operation.toStdString(), result ? result : 5);

    // A failing step's code is returned unchanged, for example 101 for initialize.
    QCOMPARE(m_lib->rtcInit(), result);
    QVERIFY2(m_log->contains(logLine), qPrintable(m_log->texts().join('\n')));
    // Ignored failures leave the engine created and alive.
    if (result == 0) {
        QCOMPARE(rt::liveEngines(), 1);
        return;
    }
    QVERIFY(m_log->contains(logLine, google::GLOG_ERROR));
    // What the failed set-up made is released, and nothing else runs on it.
    QCOMPARE(rt::liveEngines(), 0);
    // After a failed set-up, both channel and device operations answer -6 because no engine is
    // held.
    QCOMPARE(m_lib->rtcJoinChannel(), -6);
    QCOMPARE(m_lib->setMacphoneVolume(10), -6);

    // Once the fault is gone, a retry succeeds.
    rt::reset();
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(rt::liveEngines(), 1);
}

void TestClibCorvast::rtcInitTwiceAndReleaseTwice()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    // A second rtcInit returns 2 and logs the duplicate, without creating another engine.
    QCOMPARE(m_lib->rtcInit(), 2);
    QVERIFY(m_log->contains(" RTC 实例化重复", google::GLOG_ERROR));
    QCOMPARE(count(rt::callNames(), "createRtcEngine"), 1);

    QCOMPARE(m_lib->rtcRelease(), 0);
    QVERIFY(m_log->contains(" RTC 实例化释放"));
    // A second release also returns 0, but only logs. The SDK release runs just once.
    QCOMPARE(m_lib->rtcRelease(), 0);
    QVERIFY(m_log->contains(" RTC 未实例化时释放"));
    QCOMPARE(count(rt::callNames(), "release"), 1);
    QCOMPARE(rt::liveEngines(), 0);

    // A released engine can be made again.
    QCOMPARE(m_lib->rtcInit(), 0);
}

// Four ways of lacking a usable engine. In the last one an engine exists but its device managers
// are missing, so only device operations must be refused.
void TestClibCorvast::operationsWithoutEngine_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before rtcInit") << "before";
    QTest::newRow("after rtcRelease") << "released";
    QTest::newRow("after a failed rtcInit") << "failed";
    QTest::newRow("without device managers") << "no managers";
}

void TestClibCorvast::operationsWithoutEngine()
{
    QFETCH(QString, when);
    if (when == "released") {
        QCOMPARE(m_lib->rtcInit(), 0);
        QCOMPARE(m_lib->rtcRelease(), 0);
    } else if (when == "failed") {
        // enableVideo failing with 9 makes rtcInit return 9 and release what it had made.
        rt::setResult("enableVideo", 9);
        QCOMPARE(m_lib->rtcInit(), 9);
    } else if (when == "no managers") {
        rt::setDeviceManagersMissing(true);
        QCOMPARE(m_lib->rtcInit(), 0);
    }
    // Calls from set-up are cleared so the final check proves that no refused operation reached
    // the SDK.
    rt::clearCalls();
    // With missing managers the engine is still held, so channel and video calls would succeed and
    // are not checked.
    const bool engineHeld = when == "no managers";
    const int noEngine = -6;
    // Sentinels: refused getters must leave their output arguments untouched, which the checks
    // after the calls confirm.
    int volume = 77;
    bool mute = true;

    if (!engineHeld) {
        QCOMPARE(m_lib->rtcJoinChannel(), noEngine);
        QCOMPARE(m_lib->rtcLeaveChannel(), noEngine);
        QCOMPARE(m_lib->rtcSetClientRole(false, true), noEngine);
        QCOMPARE(m_lib->rtcSetupLocalVideo(11), noEngine);
        QCOMPARE(m_lib->rtcSetupRemoteVideo(7, 11), noEngine);
        QCOMPARE(m_lib->rtcAdjustPlaybackSignalVolume(100), noEngine);
        QCOMPARE(m_lib->muteVideo(true), noEngine);
        QCOMPARE(m_lib->muteAudio(true), noEngine);
        QCOMPARE(m_lib->playAudio("/tmp/a.mp3"), noEngine);
        QCOMPARE(m_lib->testNetwork(true), noEngine);
        QCOMPARE(m_lib->testAudio(true), noEngine);
        QCOMPARE(m_lib->testVideo(true, 11), noEngine);
        // The refusal log names the method that was refused.
        QVERIFY(m_log->contains(" RTC 未实例化，无法调用 rtcJoinChannel", google::GLOG_ERROR));
    }
    QCOMPARE(m_lib->setMacphone("mic-1"), noEngine);
    QCOMPARE(m_lib->setSpeaker("spk-1"), noEngine);
    QCOMPARE(m_lib->setCamera("cam-1"), noEngine);
    QCOMPARE(m_lib->setMacphoneVolume(255), noEngine);
    QCOMPARE(m_lib->setSpeakerVolume(255), noEngine);
    QCOMPARE(m_lib->getMacphoneVolume(volume), noEngine);
    QCOMPARE(m_lib->getSpeakerVolume(volume), noEngine);
    QCOMPARE(m_lib->getMacphoneMute(mute), noEngine);
    QCOMPARE(m_lib->getSpeakerMute(mute), noEngine);
    QCOMPARE(m_lib->setMacphoneMute(true), noEngine);
    QCOMPARE(m_lib->setSpeakerMute(true), noEngine);
    QCOMPARE(m_lib->testSpeaker("/tmp/a.wav"), noEngine);
    QCOMPARE(volume, 77);
    QCOMPARE(mute, true);
    QVERIFY(m_log->contains("无法调用 setMacphoneVolume", google::GLOG_ERROR));
    QVERIFY(rt::calls().empty());

    // Listing devices still reports, with empty lists.
    QCOMPARE(m_lib->enumDevices(), 0);
    // enumDevices is not refused. It still reports to the host, with zero microphones, speakers
    // and cameras.
    QCOMPARE(m_host.calls(), QStringList{"onEnumDevice(0,0,0)"});
}

// The columns are: a key into the events map below, the host calls expected, a log line (empty
// skips the check), that line's severity, and the text expected through the local device error
// hook (empty means the hook must not run).
void TestClibCorvast::eventForwarding_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("forwarded");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("shown");

    const int info = google::GLOG_INFO, warning = google::GLOG_WARNING, error = google::GLOG_ERROR;
    QTest::newRow("join") << "join" << QStringList{"onJoinChannelSuccess(class-1,1001)"}
                          << " 本地用户 1001 加入 RTC 频道成功" << info << "";
    // 4294967295 is the largest 32-bit unsigned value. A join with that uid forwards nothing, and
    // no log line is checked.
    QTest::newRow("join with uid -1") << "join max" << QStringList{} << "" << info << "";
    QTest::newRow("rejoin") << "rejoin" << QStringList{} << " 本地用户 1001 重新加入 RTC 频道成功" << info
                            << "";
    QTest::newRow("leave") << "leave" << QStringList{"onLeaveChannel(42)"} << "" << info << "";
    QTest::newRow("role") << "role" << QStringList{"onClientRoleChanged(2,1)"} << " 设置角色：2 转换为 1"
                          << info << "";
    // A remote join before the local user has joined is logged but not forwarded;
    // remoteJoinForwardedOnlyWhileJoined covers the joined case.
    QTest::newRow("remote join, not joined")
        << "user joined" << QStringList{} << " 远端用户 7 加入 RTC 频道" << info << "";
    QTest::newRow("remote left") << "user offline" << QStringList{"onUserOffline(7,1)"}
                                 << " 远端用户 7 超时掉线" << info << "";
    // Quality values are forwarded unchanged, 3 and 9 alike, each with its own log text.
    QTest::newRow("last mile") << "lastmile 3" << QStringList{"onLastmileQuality(3)"} << "当前网络状况：一般"
                               << info << "";
    QTest::newRow("last mile 9") << "lastmile 9" << QStringList{"onLastmileQuality(9)"}
                                 << "当前网络状况：错误" << info << "";
    QTest::newRow("connection lost") << "lost" << QStringList{"onConnectionLost()"} << " 网络连接断开" << info
                                     << "";
    QTest::newRow("token expired") << "token" << QStringList{"onRequestToken()"} << " RTC Token 过期" << error
                                   << "";
    QTest::newRow("token expiring") << "token soon" << QStringList{"onTokenPrivilegeWillExpire(tok)"}
                                    << " RTC Token 即将失效" << warning << "";
    QTest::newRow("stats") << "stats" << QStringList{"onRtcStats(5,12.5,40)"} << "" << info << "";
    QTest::newRow("network quality") << "quality" << QStringList{"onNetworkQuality(0,1,2)"} << "" << info
                                     << "";
    QTest::newRow("local audio started") << "local audio 1 0" << QStringList{"onLocalAudioStateChanged(1,0)"}
                                         << " 本地音频录制设备启动成功" << info << "";
    QTest::newRow("local audio error 1") << "local audio 3 1" << QStringList{"onLocalAudioStateChanged(3,1)"}
                                         << " 本地音频设备出错原因不明确" << info << "";
    // Among the local audio rows only reason 3 reaches the hook. Reason 1 is logged but not shown,
    // and for reason 6 no line is checked.
    QTest::newRow("local audio error 3")
        << "local audio 3 3" << QStringList{"onLocalAudioStateChanged(3,3)"}
        << " 本地音频录制设备已经在使用中" << info << "本地音频录制设备已经在使用中！";
    QTest::newRow("local audio error 6")
        << "local audio 3 6" << QStringList{"onLocalAudioStateChanged(3,6)"} << "" << info << "";
    // Local video state 3 with reason 1 is logged as an error and shown through the hook. With
    // reason 0 it is logged at info level only.
    QTest::newRow("local video error 1")
        << "local video 3 1" << QStringList{"onLocalVideoStateChanged(3,1)"}
        << " 本地视频启动失败：出错原因不明确" << error << "本地视频启动失败！";
    QTest::newRow("local video error 0") << "local video 3 0" << QStringList{"onLocalVideoStateChanged(3,0)"}
                                         << " 本地视频状态正常" << info << "";
    QTest::newRow("remote audio") << "remote audio" << QStringList{"onRemoteAudioStateChanged(7,2,1)"}
                                  << "远端用户 7 的音频状态改变原因：网络阻塞" << info << "";
    QTest::newRow("remote video") << "remote video" << QStringList{"onRemoteVideoStateChanged(7,2,6)"}
                                  << "远端用户 7 的视频状态：正常播放" << info << "";
    QTest::newRow("first local frame") << "first local" << QStringList{"onFirstLocalVideoFrame(640,480)"}
                                       << "本地用户视频宽高：640*480" << info << "";
    // The first remote frame, audio mixing, network type, warning and error rows are logged but
    // never forwarded to the host.
    QTest::newRow("first remote frame")
        << "first remote" << QStringList{} << "主播 7 视频宽高：320*240" << info << "";
    QTest::newRow("remote mutes audio")
        << "mute audio" << QStringList{"onUserMuteAudio(7,true)"} << "主播 7 暂停发送音频" << info << "";
    QTest::newRow("remote resumes video")
        << "mute video" << QStringList{"onUserMuteVideo(7,false)"} << "主播 7 恢复发送视频" << info << "";
    QTest::newRow("microphone unplugged")
        << "audio device" << QStringList{"onAudioDeviceStateChanged(mic-1,1,8)"}
        << "设备类型：音频录制设备 设备状态：设备被拔出 设备ID：mic-1" << info << "";
    // A state of -1 yields the unknown texts for both device type and state, while the call is
    // still forwarded with -1 and 3.
    QTest::newRow("unknown video device state")
        << "video device" << QStringList{"onVideoDeviceStateChanged(cam-1,-1,3)"}
        << "设备类型：未知 设备状态：未知 设备ID：cam-1" << info << "";
    QTest::newRow("audio mixing") << "mixing" << QStringList{} << "" << info << "";
    QTest::newRow("connection state") << "connection" << QStringList{"onConnectionStateChanged(3,1)"}
                                      << " 网络连接状态变化原因：成功加入频道" << info << "";
    QTest::newRow("network type") << "network type" << QStringList{} << " 网络连接类型：Wi-Fi（包含热点）"
                                  << info << "";
    QTest::newRow("warning") << "warning" << QStringList{} << "错误内容：w" << warning << "";
    QTest::newRow("error") << "error" << QStringList{} << " 错误代码：17" << error << "";
}

void TestClibCorvast::eventForwarding()
{
    QFETCH(QString, event);
    QFETCH(QString, logLine);
    QFETCH(int, severity);
    QFETCH(QString, shown);

    // Built once and shared by all rows. Each entry calls one handler method with fixed arguments.
    // Keys must match the event column, because events.at throws on an unknown key.
    static const std::map<QString, std::function<void(Handler &)>> events{
        {"join", [](Handler &h) { h.onJoinChannelSuccess("class-1", 1001, 5); }},
        {"join max", [](Handler &h) { h.onJoinChannelSuccess("class-1", 4294967295u, 5); }},
        {"rejoin", [](Handler &h) { h.onRejoinChannelSuccess("class-1", 1001, 5); }},
        {"leave",
         [](Handler &h) {
             // Only duration is set, and only the duration reaches the host, as
             // onLeaveChannel(42).
             rtcsdk::RtcStats stats;
             stats.duration = 42;
             h.onLeaveChannel(stats);
         }},
        {"role", [](Handler &h) { h.onClientRoleChanged(2, 1); }},
        {"user joined", [](Handler &h) { h.onUserJoined(7, 0); }},
        {"user offline", [](Handler &h) { h.onUserOffline(7, 1); }},
        {"lastmile 3", [](Handler &h) { h.onLastmileQuality(3); }},
        {"lastmile 9", [](Handler &h) { h.onLastmileQuality(9); }},
        {"lost", [](Handler &h) { h.onConnectionLost(); }},
        {"token", [](Handler &h) { h.onRequestToken(); }},
        {"token soon", [](Handler &h) { h.onTokenPrivilegeWillExpire("tok"); }},
        {"stats",
         [](Handler &h) {
             // The host call carries duration, cpuAppUsage and cpuTotalUsage in that order, so 5,
             // 12.5 and 40 become "onRtcStats(5,12.5,40)".
             rtcsdk::RtcStats stats;
             stats.duration = 5;
             stats.cpuAppUsage = 12.5;
             stats.cpuTotalUsage = 40;
             h.onRtcStats(stats);
         }},
        {"quality", [](Handler &h) { h.onNetworkQuality(0, 1, 2); }},
        {"local audio 1 0", [](Handler &h) { h.onLocalAudioStateChanged(1, 0); }},
        {"local audio 3 1", [](Handler &h) { h.onLocalAudioStateChanged(3, 1); }},
        {"local audio 3 3", [](Handler &h) { h.onLocalAudioStateChanged(3, 3); }},
        {"local audio 3 6", [](Handler &h) { h.onLocalAudioStateChanged(3, 6); }},
        {"local video 3 1", [](Handler &h) { h.onLocalVideoStateChanged(3, 1); }},
        {"local video 3 0", [](Handler &h) { h.onLocalVideoStateChanged(3, 0); }},
        {"remote audio", [](Handler &h) { h.onRemoteAudioStateChanged(7, 2, 1, 0); }},
        {"remote video", [](Handler &h) { h.onRemoteVideoStateChanged(7, 2, 6, 0); }},
        {"first local", [](Handler &h) { h.onFirstLocalVideoFrame(640, 480, 0); }},
        {"first remote", [](Handler &h) { h.onFirstRemoteVideoFrame(7, 320, 240, 0); }},
        {"mute audio", [](Handler &h) { h.onUserMuteAudio(7, true); }},
        {"mute video", [](Handler &h) { h.onUserMuteVideo(7, false); }},
        {"audio device", [](Handler &h) { h.onAudioDeviceStateChanged("mic-1", 1, 8); }},
        {"video device", [](Handler &h) { h.onVideoDeviceStateChanged("cam-1", -1, 3); }},
        {"mixing", [](Handler &h) { h.onAudioMixingStateChanged(1, 0); }},
        {"connection", [](Handler &h) { h.onConnectionStateChanged(3, 1); }},
        {"network type", [](Handler &h) { h.onNetworkTypeChanged(2); }},
        {"warning", [](Handler &h) { h.onWarning(5, "w"); }},
        {"error", [](Handler &h) { h.onError(17, "e"); }},
    };

    // The hook may run on the event thread, so the list is guarded by a mutex and read under the
    // same lock at the end.
    QStringList hookCalls;
    std::mutex hookMutex;
    ClibCorvast::setLocalDeviceErrorHook([&](const char *title, const char *text) {
        std::lock_guard<std::mutex> lock(hookMutex);
        hookCalls << QString::fromUtf8(title) + "|" + QString::fromUtf8(text);
    });

    QCOMPARE(m_lib->rtcInit(), 0);
    // Cleared after rtcInit so that only lines caused by the raised event are searched.
    m_log->clear();
    // The event is delivered on the engine's own thread. waitIdle blocks until it has been
    // handled, so the forwarded calls and log lines are complete before they are read.
    QVERIFY(rt::raise(events.at(event)));
    QVERIFY(rt::waitIdle());
    QTEST(m_host.calls(), "forwarded");
    if (!logLine.isEmpty())
        QVERIFY2(m_log->contains(logLine, severity), qPrintable(m_log->texts().join('\n')));
    std::lock_guard<std::mutex> lock(hookMutex);
    // The hook receives a title and a text, recorded as "title|text". Every row that shows
    // anything expects the same title.
    QCOMPARE(hookCalls, shown.isEmpty() ? QStringList{} : QStringList{"错误|" + shown});
}

// Raises the same remote join three times: before joining, while joined, and after leaving. Only
// the middle one may reach the host.
void TestClibCorvast::remoteJoinForwardedOnlyWhileJoined()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    auto remoteJoin = [](Handler &h) { h.onUserJoined(9, 0); };
    QVERIFY(rt::raise(remoteJoin));
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    QVERIFY(rt::raise(remoteJoin));
    QCOMPARE(m_lib->rtcLeaveChannel(), 0);
    QVERIFY(rt::raise(remoteJoin));
    QVERIFY(rt::waitIdle());
    // Join and leave notices come from the events that rtcJoinChannel and rtcLeaveChannel trigger.
    // Here the leave reports a duration of 0.
    QCOMPARE(m_host.calls(),
             (QStringList{"onJoinChannelSuccess(class-1,1001)", "onUserJoined(9)", "onLeaveChannel(0)"}));
}

void TestClibCorvast::blockedSdkCallStallsNoOtherCaller()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    // Drains the join event so it cannot mix with the events raised below.
    QVERIFY(rt::waitIdle());
    // The host's call hangs inside the SDK (a slow network); an SDK event whose handling calls in
    // must still get through, and a release must wait for the hanging call instead of freeing the
    // engine under it.
    rt::holdCalls("muteLocalVideoStream");
    std::thread host([this] { m_lib->muteVideo(true); });
    // Polls until the host thread is actually blocked inside the held call before the event is
    // raised.
    QTRY_COMPARE(rt::heldCalls(), 1);
    // The event handler calls back into the library. It can only finish if the library holds no
    // lock across the blocked SDK call.
    QVERIFY(rt::raise([this](Handler &) { m_lib->rtcSetupRemoteVideo(7, 0); }));
    // Results are stored rather than checked at once. A failing QVERIFY returns from the function,
    // and leaving a joinable std::thread alive would call std::terminate, so the checks wait until
    // both threads are joined.
    const bool eventGotThrough = QTest::qWaitFor([] { return rt::waitIdle(0); }, 10000);
    const bool remoteBound = count(rt::callNames(), "setupRemoteVideo") == 1;
    // Release starts while the call is still held. It must wait for that call rather than free the
    // engine under it.
    std::thread release([this] { m_lib->rtcRelease(); });
    rt::releaseHeldCalls();
    host.join();
    release.join();
    QVERIFY(eventGotThrough);
    QVERIFY(remoteBound);
    QCOMPARE(rt::liveEngines(), 0);
    const QStringList names = [] {
        QStringList out;
        for (const std::string &name : rt::callNames())
            out << QString::fromStdString(name);
        return out;
    }();
    // The held mute finishes, and is recorded, before the SDK release runs.
    QVERIFY(names.indexOf("muteLocalVideoStream") < names.indexOf("release"));
}

void TestClibCorvast::eventsComeOnTheEngineThread()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    // Nothing is delivered inside the call that caused it.
    for (std::thread::id id : m_host.threads())
        QVERIFY(id != std::this_thread::get_id());
    QVERIFY(rt::waitIdle());
    QCOMPARE(m_host.calls(), QStringList{"onJoinChannelSuccess(class-1,1001)"});
    QVERIFY(m_host.threads().front() != std::this_thread::get_id());

    // The device lists come on the calling thread, before enumDevices returns.
    m_host.clear();
    QCOMPARE(m_lib->enumDevices(), 0);
    QCOMPARE(m_host.calls(), QStringList{"onEnumDevice(2,2,2)"});
    // Device lists, by contrast, are delivered synchronously on the caller's thread before
    // enumDevices returns.
    QCOMPARE(m_host.threads().front(), std::this_thread::get_id());
}

void TestClibCorvast::nullCallbackRunsQuietly()
{
    // Replaces the engine from init with one that has no host callback. Events, metadata and
    // device listing must all run and still log, without reaching any host.
    m_lib = makeEngine(nullptr);
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    QVERIFY(rt::raise([](Handler &h) { h.onLocalVideoStateChanged(3, 2); }));
    QVERIFY(rt::raiseMetadata(7, {'x'}));
    QCOMPARE(m_lib->enumDevices(), 0);
    QVERIFY(rt::waitIdle());
    QVERIFY(m_host.calls().isEmpty());
    QVERIFY(m_log->contains(" 本地用户 1001 加入 RTC 频道成功"));
}

void TestClibCorvast::metadata()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    // Joining registers the metadata observer with the engine.
    QVERIFY(rt::engineState().metadataObserverRegistered);
    QVERIFY(rt::waitIdle());
    // Cleared so that only the metadata deliveries are compared.
    m_host.clear();
    QVERIFY(rt::raiseMetadata(7, {'h', 'i'}));
    QVERIFY(rt::raiseMetadata(7, {}));
    const std::vector<unsigned char> large(1000, 'm'); // longer than the debug copy
    QVERIFY(rt::raiseMetadata(7, large));
    QVERIFY(rt::waitIdle());
    // Deliveries keep their order. An empty payload is forwarded as an empty call, and the
    // 1000-byte payload reaches the host in full.
    QCOMPARE(m_host.calls(), (QStringList{"onMetadataReceived(hi)", "onMetadataReceived()",
                                          "onMetadataReceived(" + QString(1000, 'm') + ")"}));
}

void TestClibCorvast::channelAndVideo()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcSetClientRole(true, false), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    // joinChannel receives the token, the channel, an empty field and the local user id.
    QCOMPARE(argsOf("joinChannel"), QString(kRtcToken) + ",class-1,,1001");
    QVERIFY(m_log->contains(" RTC 加入频道，代码：0"));
    // rtcSetClientRole(true, false) sets role 2, the same pairing deviceTestsGiveBackLessonState
    // uses for a pupil who is only watching.
    QVERIFY(m_log->contains(" RTC 设置角色：2，代码：0"));

    rt::setResult("setupRemoteVideo", 8);
    // An injected SDK failure code is returned unchanged and logged with the remote uid.
    QCOMPARE(m_lib->rtcSetupRemoteVideo(7, 99), 8);
    QVERIFY(m_log->contains(" RTC 远端主播 7 视频布局设置失败，错误代码：8", google::GLOG_ERROR));
    rt::setResult("setupRemoteVideo", 0);
    QCOMPARE(m_lib->rtcSetupRemoteVideo(7, 99), 0);
    QVERIFY(m_log->contains(" RTC 远端主播 7 视频设置成功", google::GLOG_ERROR));
    // The window handle 99 is the one bound for uid 7.
    QCOMPARE(rt::remoteView(7), 99ull);

    // A missing window is refused before the SDK is asked, without a log line.
    QVERIFY(rt::waitIdle());
    rt::clearCalls();
    m_log->clear();
    // Both a zero window and a window marked gone return -1 without any SDK call or log line.
    QCOMPARE(m_lib->rtcSetupLocalVideo(0), -1);
    rt::markWindowGone(55);
    QCOMPARE(m_lib->rtcSetupLocalVideo(55), -1);
    QVERIFY(rt::calls().empty());
    QVERIFY(m_log->texts().isEmpty());
    QCOMPARE(m_lib->rtcSetupLocalVideo(56), 0);
    // The window comes first, followed by two fields the library always passes.
    QCOMPARE(argsOf("setupLocalVideo"), QString("56,2,0"));

    QCOMPARE(m_lib->rtcAdjustPlaybackSignalVolume(150), 0);
    QVERIFY(m_log->contains(" RTC 音量设置成功"));
    rt::setResult("muteLocalVideoStream", 3);
    // The failure code 3 is returned and logged as an error.
    QCOMPARE(m_lib->muteVideo(true), 3);
    QVERIFY(m_log->contains(" RTC 设置开关本地视频发送失败，错误代码：3", google::GLOG_ERROR));
    QCOMPARE(m_lib->muteAudio(true), 0);
    QVERIFY(rt::engineState().localAudioMuted);
    QCOMPARE(m_lib->playAudio("/tmp/ding.mp3"), 0);
    // startAudioMixing gets the path, two true flags and 1, as passed by playAudio.
    QCOMPARE(argsOf("startAudioMixing"), QString("/tmp/ding.mp3,true,true,1"));
    QVERIFY(m_log->contains(" RTC 播放音频，代码：0 路径：/tmp/ding.mp3"));

    rt::setResult("leaveChannel", 4);
    // A failing leave returns its code 4 and logs it; after the failure is cleared the same call
    // succeeds.
    QCOMPARE(m_lib->rtcLeaveChannel(), 4);
    QVERIFY(m_log->contains(" RTC 离开频道接口调用失败，错误代码：4", google::GLOG_ERROR));
    rt::setResult("leaveChannel", 0);
    QCOMPARE(m_lib->rtcLeaveChannel(), 0);
    QVERIFY(m_log->contains(" RTC 离开频道接口调用成功"));
}

void TestClibCorvast::remoteVideoBoundFromEventThread()
{
    // The host binds a remote video from the event that announces it, on the event thread.
    ClibCorvast *lib = m_lib.get();
    // Runs on the event thread inside the forwarded remote video event. State 2 binds window
    // 0x4400 + uid, so uid 12 gets 0x440C.
    m_host.onRemoteVideo = [lib](unsigned int uid, int state) {
        if (state == 2)
            lib->rtcSetupRemoteVideo(int(uid), 0x4400 + uid);
    };
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    QVERIFY(rt::raise([](Handler &h) { h.onRemoteVideoStateChanged(12, 2, 0, 0); }));
    QVERIFY(rt::waitIdle());
    // The bind made from inside the event reached the engine.
    QCOMPARE(rt::remoteView(12), 0x4400ull + 12);
    m_host.onRemoteVideo = nullptr;
}

void TestClibCorvast::releaseWhileTheHostBindsVideo()
{
    // The event thread binds videos while the UI thread releases the engine: the binding either
    // reaches the engine or finds none (-6), and the release neither deadlocks nor leaves it running.
    ClibCorvast *lib = m_lib.get();
    // Atomic because it is incremented on the event thread. The count is not asserted; -6 is an
    // accepted outcome.
    std::atomic<int> noEngine{0};
    m_host.onRemoteVideo = [lib, &noEngine](unsigned int uid, int) {
        if (lib->rtcSetupRemoteVideo(int(uid), 0x5000 + uid) == -6)
            ++noEngine;
        // A second call into the library from the same event, made while the release may be under
        // way.
        lib->muteVideo(true);
    };
    // 50 rounds of 20 events each vary how event handling interleaves with release.
    for (int round = 0; round < 50; ++round) {
        QCOMPARE(m_lib->rtcInit(), 0);
        QCOMPARE(m_lib->rtcJoinChannel(), 0);
        for (int i = 0; i < 20; ++i)
            rt::raise([i](Handler &h) { h.onRemoteVideoStateChanged(unsigned(i), 2, 0, 0); });
        QCOMPARE(m_lib->rtcRelease(), 0);
        // Each release leaves no engine running, even with reactions still pending.
        QCOMPARE(rt::liveEngines(), 0);
    }
    // Drains events still queued after the last release before the reaction is removed, since it
    // captures noEngine by reference.
    QVERIFY(rt::waitIdle());
    m_host.onRemoteVideo = nullptr;
}

void TestClibCorvast::devices()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->enumDevices(), 0);
    QCOMPARE(m_lib->enumDevices(), 0);
    // Two enumerations report the same counts, and the lists keep the order the SDK gives.
    QCOMPARE(m_host.calls(), (QStringList{"onEnumDevice(2,2,2)", "onEnumDevice(2,2,2)"}));
    QCOMPARE(m_host.microphones.size(), size_t(2));
    QCOMPARE(m_host.microphones[1].id, std::string("mic-2"));
    QCOMPARE(m_host.microphones[1].name, std::string("USB Headset Microphone"));
    QCOMPARE(m_host.cameras[0].id, std::string("cam-1"));

    QCOMPARE(m_lib->setMacphone("mic-2"), 0);
    QCOMPARE(m_lib->setSpeaker("spk-2"), 0);
    QCOMPARE(m_lib->setCamera("cam-2"), 0);
    QCOMPARE(rt::selectedDevice(rt::DeviceKind::Recording), std::string("mic-2"));
    QCOMPARE(rt::selectedDevice(rt::DeviceKind::Playback), std::string("spk-2"));
    QCOMPARE(rt::selectedDevice(rt::DeviceKind::Video), std::string("cam-2"));
    QVERIFY(m_log->contains(" RTC 设置麦克风设备 mic-2 ，代码：0"));
    QVERIFY(m_log->contains(" RTC 设置扬声器设备 spk-2 ，代码：0"));
    QVERIFY(m_log->contains(" RTC 设置摄像头设备 cam-2 ，代码：0"));
    // Selecting an unknown camera returns a nonzero code.
    QVERIFY(m_lib->setCamera("no-such-camera") != 0);

    // A device that went away is gone from the next list.
    rt::setDevices(rt::DeviceKind::Video, {});
    QCOMPARE(m_lib->enumDevices(), 0);
    // Only the last count drops to 0, so the third count is the cameras.
    QCOMPARE(m_host.calls().last(), QString("onEnumDevice(2,2,0)"));
}

void TestClibCorvast::longDeviceTexts()
{
    // Texts of 511 characters pass unchanged. A 600-character id reaches the host as its first 511
    // characters.
    const std::string fits511(511, 'n');
    const std::string fitsId(511, 'i');
    const std::string tooLong(600, 'x');
    rt::setDevices(rt::DeviceKind::Recording, {{fitsId, fits511}, {tooLong, tooLong}});
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->enumDevices(), 0);
    QCOMPARE(m_host.microphones.size(), size_t(2));
    QCOMPARE(m_host.microphones[0].id, fitsId);
    QCOMPARE(m_host.microphones[0].name, fits511);
    QCOMPARE(m_host.microphones[1].id, std::string(511, 'x'));
}

void TestClibCorvast::volumesAndMutes()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    // Volumes read back as set: 128 for the microphone and 64 for the speaker.
    QCOMPARE(m_lib->setMacphoneVolume(128), 0);
    QCOMPARE(m_lib->setSpeakerVolume(64), 0);
    QVERIFY(m_log->contains(" RTC 设置麦克风音量大小 128 ，代码：0"));
    int volume = 0;
    QCOMPARE(m_lib->getMacphoneVolume(volume), 0);
    QCOMPARE(volume, 128);
    QVERIFY(m_log->contains(" RTC 获取麦克风音量，代码：0 音量大小：128"));
    QCOMPARE(m_lib->getSpeakerVolume(volume), 0);
    QCOMPARE(volume, 64);
    QVERIFY(m_lib->setMacphoneVolume(300) != 0); // the SDK refuses what is out of range

    bool mute = true;
    // mute starts as true, so reading false proves that the getter wrote its output.
    QCOMPARE(m_lib->getMacphoneMute(mute), 0);
    QCOMPARE(mute, false);
    QCOMPARE(m_lib->setMacphoneMute(true), 0);
    QCOMPARE(m_lib->setSpeakerMute(true), 0);
    QCOMPARE(m_lib->getSpeakerMute(mute), 0);
    QCOMPARE(mute, true);
    // Setting the microphone mute changes the recording device's mute state.
    QVERIFY(rt::deviceMute(rt::DeviceKind::Recording));
}

void TestClibCorvast::networkTest()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    // Stopping a test that never started returns -2 and logs an error.
    QCOMPARE(m_lib->testNetwork(false), -2);
    QVERIFY(m_log->contains(" RTC 未开始网络检测", google::GLOG_ERROR));
    rt::setResult("enableLastmileTest", 6);
    // A failed start returns the SDK code 6 and leaves no test running, so the next start
    // succeeds.
    QCOMPARE(m_lib->testNetwork(true), 6);
    QVERIFY(m_log->contains(" RTC 开始网络检测失败，错误代码：6", google::GLOG_ERROR));
    rt::setResult("enableLastmileTest", 0);
    // The quality set here arrives later as a forwarded onLastmileQuality(2).
    rt::setLastmileQuality(2);
    QCOMPARE(m_lib->testNetwork(true), 0);
    // Starting while a test runs returns -1.
    QCOMPARE(m_lib->testNetwork(true), -1);
    QVERIFY(m_log->contains(" RTC 未停止网络检测", google::GLOG_ERROR));
    QVERIFY(rt::waitIdle());
    QCOMPARE(m_host.calls(), QStringList{"onLastmileQuality(2)"});

    rt::setResult("disableLastmileTest", 7);
    // A failed stop returns 7 and keeps the test running, so the next stop succeeds and a third
    // stop returns -2.
    QCOMPARE(m_lib->testNetwork(false), 7);
    rt::setResult("disableLastmileTest", 0);
    QCOMPARE(m_lib->testNetwork(false), 0);
    QVERIFY(m_log->contains(" RTC 停止网络检测"));
    QCOMPARE(m_lib->testNetwork(false), -2);

    // A test still running when the engine is released does not block the next engine's tests.
    QCOMPARE(m_lib->testNetwork(true), 0);
    // An echo test is also left running across the release.
    QCOMPARE(m_lib->testAudio(true), 0);
    QCOMPARE(m_lib->rtcRelease(), 0);
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->testNetwork(true), 0);
    QCOMPARE(m_lib->testAudio(true), 0);
}

void TestClibCorvast::echoTest()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    // The echo test codes: stopping while not running gives -4; an enableLocalAudio failure gives
    // -2 rather than the SDK's 3; a setClientRole failure gives -3; a startEchoTest failure
    // returns its own code, 11.
    QCOMPARE(m_lib->testAudio(false), -4);
    rt::setResult("enableLocalAudio", 3);
    QCOMPARE(m_lib->testAudio(true), -2);
    rt::setResult("enableLocalAudio", 0);
    rt::setResult("setClientRole", 3);
    QCOMPARE(m_lib->testAudio(true), -3);
    QVERIFY(m_log->contains(" RTC 设置主播角色失败，错误代码：3", google::GLOG_ERROR));
    rt::setResult("setClientRole", 0);
    rt::setResult("startEchoTest", 11);
    QCOMPARE(m_lib->testAudio(true), 11);
    rt::setResult("startEchoTest", 0);

    rt::clearCalls();
    QCOMPARE(m_lib->testAudio(true), 0);
    // A successful start enables local audio, switches the role, then starts the echo test with
    // argument 3.
    QCOMPARE(rt::callNames(),
             (std::vector<std::string>{"enableLocalAudio", "setClientRole", "startEchoTest"}));
    QCOMPARE(argsOf("startEchoTest"), QString("3"));
    // Role 1 holds during the test, and a second start returns -1. Stopping restores role 2 and
    // ends the echo test.
    QCOMPARE(rt::engineState().role, 1);
    QCOMPARE(m_lib->testAudio(true), -1);

    QCOMPARE(m_lib->testAudio(false), 0);
    QCOMPARE(rt::engineState().role, 2);
    QVERIFY(!rt::engineState().echoTesting);
    QVERIFY(m_log->contains(" RTC 停止音频回路检测"));
}

void TestClibCorvast::echoTestStopFailureKeepsItRunning()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->testAudio(true), 0);
    rt::setResult("setClientRole", 4);
    // A stop whose role switch fails returns -5 and leaves the test counted as running, so a new
    // start returns -1.
    QCOMPARE(m_lib->testAudio(false), -5);
    QVERIFY(m_log->contains(" RTC 设置观众角色失败，错误代码：4", google::GLOG_ERROR));
    QCOMPARE(m_lib->testAudio(true), -1);
}

void TestClibCorvast::cameraPreview()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    rt::clearCalls();
    // Window 0 returns -2. The log carries -1, and only enableLocalVideo reaches the SDK before
    // the refusal.
    QCOMPARE(m_lib->testVideo(true, 0), -2);
    QVERIFY(m_log->contains(" RTC 开始/停止本地视频图像渲染失败，错误代码：-1", google::GLOG_ERROR));
    QCOMPARE(rt::callNames(), std::vector<std::string>{"enableLocalVideo"});

    QCOMPARE(m_lib->testVideo(true, 31), 0);
    // A started preview draws into window 31.
    QVERIFY(rt::engineState().previewing);
    QCOMPARE(rt::engineState().localView, 31ull);

    // Stopping passes no window, whatever window is given.
    rt::clearCalls();
    QCOMPARE(m_lib->testVideo(false, 31), 0);
    // Stopping disables local video, clears the local view to window 0, then stops the preview.
    QCOMPARE(callTexts(),
             (QStringList{"enableLocalVideo(false)", "setupLocalVideo(0,2,0)", "stopPreview()"}));
    QVERIFY(m_log->contains(" RTC 测试本地视频设备"));

    rt::setResult("enableLocalVideo", 2);
    // An enableLocalVideo failure with code 2 makes testVideo return -1 and log that code.
    QCOMPARE(m_lib->testVideo(true, 31), -1);
    QVERIFY(m_log->contains(" RTC 获取/禁用本地视频设备权限失败，错误代码：2", google::GLOG_ERROR));
}

void TestClibCorvast::deviceTestsGiveBackLessonState_data()
{
    QTest::addColumn<bool>("onCamera");
    QTest::newRow("watching") << false;
    QTest::newRow("on camera") << true;
}

void TestClibCorvast::deviceTestsGiveBackLessonState()
{
    // Tests started from the settings during a lesson leave the pupil as they were.
    QFETCH(bool, onCamera);
    // Example: on camera means role 1 with local view 77; watching means role 2 with no view. Both
    // device tests must restore these values.
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    QCOMPARE(m_lib->rtcSetClientRole(!onCamera, onCamera), 0);
    if (onCamera)
        QCOMPARE(m_lib->rtcSetupLocalVideo(77), 0);
    const int role = onCamera ? 1 : 2;

    QCOMPARE(m_lib->testAudio(true), 0);
    QCOMPARE(m_lib->testAudio(false), 0);
    // The echo test switched the role on its own, yet the lesson role returns afterwards.
    QCOMPARE(rt::engineState().role, role);

    QCOMPARE(m_lib->testVideo(true, 88), 0);
    // After previewing into window 88, stopping restores the lesson's video: view 77 with local
    // video and preview on when on camera, otherwise all off and view 0.
    QCOMPARE(m_lib->testVideo(false, 0), 0);
    const rt::EngineState state = rt::engineState();
    QCOMPARE(state.localVideoEnabled, onCamera);
    QCOMPARE(state.localView, onCamera ? 77ull : 0ull);
    QCOMPARE(state.previewing, onCamera);
    QCOMPARE(state.role, role);
}

void TestClibCorvast::speakerTest()
{
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->testSpeaker("/opt/vantrel/test.wav"), 0);
    // The playback device test runs with the given file.
    QVERIFY(rt::playbackDeviceTesting());
    QCOMPARE(rt::playbackDeviceTestFile(), std::string("/opt/vantrel/test.wav"));
    QVERIFY(m_log->contains(" RTC 开始扬声器测试，代码：0"));
    // A null path stops the speaker test.
    QCOMPARE(m_lib->testSpeaker(nullptr), 0);
    QVERIFY(!rt::playbackDeviceTesting());
    rt::setResult("stopPlaybackDeviceTest", 5);
    // A failing stop returns its code 5 and logs it.
    QCOMPARE(m_lib->testSpeaker(nullptr), 5);
    QVERIFY(m_log->contains(" RTC 停止扬声器测试，代码：5"));
}

void TestClibCorvast::destroyWithEventsQueued()
{
    // The host deletes the object without leaving or releasing: the engine is released with it and
    // no queued event reaches the deleted handlers or the host afterwards.
    auto host = std::make_unique<RecordingRtcCallback>();
    // The host callback is owned here and outlives the library until queued events have drained.
    m_lib = makeEngine(host.get());
    QCOMPARE(m_lib->rtcInit(), 0);
    QCOMPARE(m_lib->rtcJoinChannel(), 0);
    // Queues 4000 events, remote video changes and metadata, without waiting for any to be
    // handled.
    for (int i = 0; i < 2000; ++i) {
        rt::raise([i](Handler &h) { h.onRemoteVideoStateChanged(unsigned(i), 2, 0, 0); });
        rt::raiseMetadata(unsigned(i), {'a', 'b'});
    }
    // Destroying without leaving or releasing must release the engine inside the destructor.
    m_lib.reset();
    QCOMPARE(rt::liveEngines(), 0);
    // Snapshot of the host calls made before destruction; draining the queue afterwards must add
    // none.
    const int seen = host->calls().size();
    QVERIFY(rt::waitIdle());
    QCOMPARE(host->calls().size(), seen);
    // The host is freed only after the queue has drained, so a late delivery would show up as a
    // changed count rather than a crash.
    host.reset();
    // The destructor logs that it released the instance left behind.
    QVERIFY(m_log->contains(" RTC 析构时释放未释放的实例"));
}

// Runs the cases without a GUI. The moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(TestClibCorvast)
#include "tst_clibcorvast.moc"
