#pragma once

#include <atomic>

#include "coalescedposter.h"
#include "libcorvast.h"

// The program's receiver of the engine's RTM events, called on the RTM service's thread. It joins
// the RTM channel as soon as the login succeeded, mutes the pupil's own camera or microphone when
// the teacher says so, and hands everything the windows react to over to the user-interface thread
// as a UserEvent. The engine pointer is atomic: the user-interface thread replaces or forgets it.
// The teacher's commands are posted one by one, each of them; a classmate's announcements are
// coalesced per classmate, so a classmate's flood never queues up ahead of the teacher.
class RtmHander : public rtmSdkCallback
{
public:
    RtmHander();
    virtual ~RtmHander();

    RtmHander(const RtmHander &) = delete;
    RtmHander &operator=(const RtmHander &) = delete;

    void init(ClibCorvast *engine)
    {
        m_classmates.setOpen(true);
        m_engine.store(engine);
    }
    // The engine object is going away: later callbacks find none and act on nothing, and the
    // classmates' announcements still waiting are dropped.
    void forgetEngine()
    {
        m_engine.store(nullptr);
        m_classmates.setOpen(false);
    }

    void onLoginSuccess() override;
    void onLoginFailure(int) override {}
    void onLogout(int) override {}
    void onConnectionStateChanged(int state, int reason) override;
    void onChannelJoinSuccess() override {}
    void onChannelJoinFailure(int) override {}
    void onChannelLeave(int) override {}
    void onMemberJoined() override {}
    void onMemberLeft() override {}
    void onMemberCountUpdated(int) override {}
    void onGetMembers() override {}
    void onHandsUpSucceed() override;
    void onHandsUpFailure() override;
    void onCancelHandsUpSucceed() override;
    void onCancelHandsUpFailure() override;
    void onConnectChatSucceed(bool viaPeer) override;
    void onConnectChatFailure(bool viaPeer) override;
    void onDisconnectChatSucceed() override {}
    void onDisconnectChatFailure() override {}
    void onRejectChatSucceed() override {}
    void onRejectChatFailure() override {}
    void onSingleLinkMicrophone(int videoType, const char *interactionId) override;
    void onSingleTeacherCancelLink() override;
    void onTeacherHangUp(const char *unifiedId, const char *interactionId) override;
    void onVideoSwitch(bool cameraOff) override;
    void onMicMute(const char *unifiedId, bool microphoneOff) override;
    void onMultipleLinkMicrophone(int videoType, int timeout) override;
    void onMultipleLinkTeacherAgreeOnself(int videoType, const char *interactionId) override;
    void onMultipleLinkTeacherAgreeOther(int videoType, const char *uid, const char *unifiedId,
                                         const char *avatar, const char *name) override;
    void onMultipleLinkTeacherHangup() override;
    void onSingleTeacherConnectOther(int videoType, const char *senderId, const char *unifiedId,
                                     const char *avatar, const char *name) override;
    void onRecvHomeWork(const char *messageText) override;

private:
    std::atomic<ClibCorvast *> m_engine{nullptr};
    CoalescedPoster m_classmates;
};
