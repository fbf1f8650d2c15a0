#pragma once

// RTM events, the outcome of the pupil's hands-up and link-mic messages and the teacher's parsed
// classroom commands, forwarded to the host. The host implements every operation; the slot order is
// part of the library's binary interface. Every call comes on the RTM service's event thread, with no
// library lock held; the host may call back into ClibCorvast from it. Texts are UTF-8 and valid only
// during the call.
class rtmSdkCallback
{
public:
    virtual void onLoginSuccess() = 0;                                                           // 0
    virtual void onLoginFailure(int code) = 0;                                                   // 1
    virtual void onLogout(int code) = 0;                                                         // 2
    virtual void onConnectionStateChanged(int state, int reason) = 0;                            // 3
    virtual void onChannelJoinSuccess() = 0;                                                     // 4
    virtual void onChannelJoinFailure(int code) = 0;                                             // 5
    virtual void onChannelLeave(int code) = 0;                                                   // 6
    virtual void onMemberJoined() = 0;                                                           // 7
    virtual void onMemberLeft() = 0;                                                             // 8
    virtual void onMemberCountUpdated(int count) = 0;                                            // 9
    virtual void onGetMembers() = 0;                                                             // 10
    virtual void onHandsUpSucceed() = 0;                                                         // 11
    virtual void onHandsUpFailure() = 0;                                                         // 12
    virtual void onCancelHandsUpSucceed() = 0;                                                   // 13
    virtual void onCancelHandsUpFailure() = 0;                                                   // 14
    virtual void onConnectChatSucceed(bool viaPeer) = 0;                                         // 15
    virtual void onConnectChatFailure(bool viaPeer) = 0;                                         // 16
    virtual void onDisconnectChatSucceed() = 0;                                                  // 17
    virtual void onDisconnectChatFailure() = 0;                                                  // 18
    virtual void onRejectChatSucceed() = 0;                                                      // 19
    virtual void onRejectChatFailure() = 0;                                                      // 20
    virtual void onSingleLinkMicrophone(int videoType, const char *interactionId) = 0;           // 21
    virtual void onSingleTeacherCancelLink() = 0;                                                // 22
    virtual void onTeacherHangUp(const char *unifiedId, const char *interactionId) = 0;          // 23
    virtual void onVideoSwitch(bool cameraOff) = 0;                                              // 24
    virtual void onMicMute(const char *unifiedId, bool microphoneOff) = 0;                       // 25
    virtual void onMultipleLinkMicrophone(int videoType, int timeout) = 0;                       // 26
    virtual void onMultipleLinkTeacherAgreeOnself(int videoType, const char *interactionId) = 0; // 27
    virtual void onMultipleLinkTeacherAgreeOther(int videoType, const char *uid, const char *unifiedId,
                                                 const char *avatar, const char *name) = 0; // 28
    virtual void onMultipleLinkTeacherHangup() = 0;                                         // 29
    virtual void onSingleTeacherConnectOther(int videoType, const char *senderId, const char *unifiedId,
                                             const char *avatar, const char *name) = 0; // 30
    virtual void onRecvHomeWork(const char *messageText) = 0;                           // 31

protected:
    // The library never deletes the host's object through this interface.
    ~rtmSdkCallback() = default;
};
