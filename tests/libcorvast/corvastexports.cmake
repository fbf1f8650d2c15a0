# libCorvast.so as a host links against it: every ClibCorvast operation of libcorvast.h is exported
# with the parameter types the header gives (a host binds to the mangled name), and none of the
# classes behind the facade is.
#
#   cmake -DNM=<nm> -DLIBRARY=<libCorvast.so> -P corvastexports.cmake

if(NOT NM OR NOT LIBRARY)
    message(FATAL_ERROR "usage: cmake -DNM=<nm> -DLIBRARY=<libCorvast.so> -P corvastexports.cmake")
endif()
if(NOT EXISTS "${LIBRARY}")
    message(FATAL_ERROR "${LIBRARY} does not exist")
endif()

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
    OUTPUT_VARIABLE symbols ERROR_VARIABLE problem RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed (${result}): ${problem}")
endif()

set(operations
    "ClibCorvast::ClibCorvast(char const*, char const*, int, int, int, int, int, char const*, char const*, rtcSdkCallback*, rtmSdkCallback*)"
    "ClibCorvast::~ClibCorvast()"
    "ClibCorvast::rtcInit()"
    "ClibCorvast::rtcRelease()"
    "ClibCorvast::rtcJoinChannel()"
    "ClibCorvast::rtcLeaveChannel()"
    "ClibCorvast::rtcSetClientRole(bool, bool)"
    "ClibCorvast::rtcSetupLocalVideo(unsigned long long)"
    "ClibCorvast::rtcSetupRemoteVideo(int, unsigned long long)"
    "ClibCorvast::rtcAdjustPlaybackSignalVolume(int)"
    "ClibCorvast::muteVideo(bool)"
    "ClibCorvast::muteAudio(bool)"
    "ClibCorvast::playAudio(char const*)"
    "ClibCorvast::enumDevices()"
    "ClibCorvast::setMacphone(char const*)"
    "ClibCorvast::setSpeaker(char const*)"
    "ClibCorvast::setCamera(char const*)"
    "ClibCorvast::setMacphoneVolume(int)"
    "ClibCorvast::setSpeakerVolume(int)"
    "ClibCorvast::getMacphoneVolume(int&)"
    "ClibCorvast::getSpeakerVolume(int&)"
    "ClibCorvast::getMacphoneMute(bool&)"
    "ClibCorvast::getSpeakerMute(bool&)"
    "ClibCorvast::setMacphoneMute(bool)"
    "ClibCorvast::setSpeakerMute(bool)"
    "ClibCorvast::testNetwork(bool)"
    "ClibCorvast::testAudio(bool)"
    "ClibCorvast::testVideo(bool, unsigned long long)"
    "ClibCorvast::testSpeaker(char const*)"
    "ClibCorvast::rtmLogin()"
    "ClibCorvast::rtmLogout()"
    "ClibCorvast::rtmJoinChannel()"
    "ClibCorvast::rtmLeaveChannel()"
    "ClibCorvast::rtmGetMembers()"
    "ClibCorvast::allowHand(char const*)"
    "ClibCorvast::cancelHand(char const*)"
    "ClibCorvast::connectChat(char const*, bool)"
    "ClibCorvast::disconnectChat(char const*)"
    "ClibCorvast::rejectChat(char const*)"
    # Private, but exported with the class.
    "ClibCorvast::rtmSendMessage(long long&, char const*)"
    "ClibCorvast::rtmSendMessageToPeer(long long&, char const*, char const*)")

set(missing "")
foreach(operation IN LISTS operations)
    # Each line is "<address> <type> <name>"; T is a function defined in the library's code.
    string(FIND "${symbols}" " T ${operation}\n" at)
    if(at EQUAL -1)
        string(APPEND missing "\n  ${operation}")
    endif()
endforeach()

string(REGEX MATCHALL
    "[^\n]*(AgoraAudience|CAGEngineEventHandler|CMetadataObserver|CRTMCallBack|RtmServiceHandlerBase|RtmChannelHandlerBase|RtmCommand)[^\n]*"
    leaked "${symbols}")

if(missing OR leaked)
    string(REPLACE ";" "\n  " leaked "${leaked}")
    message(FATAL_ERROR "${LIBRARY}:\nnot exported:${missing}\nexported but internal:\n  ${leaked}\n"
        "nm -D --defined-only -C printed:\n${symbols}")
endif()
message(STATUS "${LIBRARY} exports the ClibCorvast operations and nothing of its internals")
