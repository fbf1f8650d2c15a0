// Classroom messages come from the network: parsing and dispatch must hold for any bytes, as channel
// messages and as peer messages from the teacher or from anyone else.

#include "rtmsdkcallback.h"
#include "rtmwrap.h"

#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Reads every text it is given, so that a dangling or unterminated one shows up under ASan.
class TouchingCallback : public rtmSdkCallback
{
public:
    size_t sum = 0;
    void touch(const char *text) { sum += text ? std::strlen(text) : 0; }

    void onLoginSuccess() override {}
    void onLoginFailure(int) override {}
    void onLogout(int) override {}
    void onConnectionStateChanged(int, int) override {}
    void onChannelJoinSuccess() override {}
    void onChannelJoinFailure(int) override {}
    void onChannelLeave(int) override {}
    void onMemberJoined() override {}
    void onMemberLeft() override {}
    void onMemberCountUpdated(int) override {}
    void onGetMembers() override {}
    void onHandsUpSucceed() override {}
    void onHandsUpFailure() override {}
    void onCancelHandsUpSucceed() override {}
    void onCancelHandsUpFailure() override {}
    void onConnectChatSucceed(bool) override {}
    void onConnectChatFailure(bool) override {}
    void onDisconnectChatSucceed() override {}
    void onDisconnectChatFailure() override {}
    void onRejectChatSucceed() override {}
    void onRejectChatFailure() override {}
    void onSingleLinkMicrophone(int, const char *i) override { touch(i); }
    void onSingleTeacherCancelLink() override {}
    void onTeacherHangUp(const char *u, const char *i) override
    {
        touch(u);
        touch(i);
    }
    void onVideoSwitch(bool) override {}
    void onMicMute(const char *u, bool) override { touch(u); }
    void onMultipleLinkMicrophone(int, int) override {}
    void onMultipleLinkTeacherAgreeOnself(int, const char *i) override { touch(i); }
    void onMultipleLinkTeacherAgreeOther(int, const char *uid, const char *u, const char *a,
                                         const char *n) override
    {
        touch(uid);
        touch(u);
        touch(a);
        touch(n);
    }
    void onMultipleLinkTeacherHangup() override {}
    void onSingleTeacherConnectOther(int, const char *s, const char *u, const char *a, const char *n) override
    {
        touch(s);
        touch(u);
        touch(a);
        touch(n);
    }
    void onRecvHomeWork(const char *text) override { touch(text); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    google::InitGoogleLogging("fuzz_classroom");
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity)
        google::SetLogDestination(severity, "");
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The service hands over C strings: the text ends at the first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *message = text.c_str();

    RtmCommand command;
    parseRtmCommand(command, message);
    uidFromUnifiedId(command.unifiedId);

    TouchingCallback host;
    CRTMCallBack handler(&host, "c", 1001, "2002");
    handler.handleChannelMessage("2002", message);
    handler.handleChannelMessage("3003", message);
    handler.handlePeerMessage("2002", message);
    handler.handlePeerMessage("3003", message);
    // The own hang-up flag changes what a channel hang-up does.
    handler.recordAction(1, PeerActionDisconnectChat);
    static_cast<rtmsdk::IRtmServiceEventHandler &>(handler).onSendMessageResult(1, 0);
    handler.handleChannelMessage("2002", message);
    return 0;
}
