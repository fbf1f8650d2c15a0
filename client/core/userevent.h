#pragma once

#include <QByteArray>
#include <QEvent>
#include <QString>
#include <QVariantMap>

// An occurrence on an SDK thread carried to the Controller on the user-interface thread: the
// event name and, for kinds with parameters, a parameter map. The poster allocates both; from
// posting on they belong to the event. The dispatcher takes them; whatever is still held when the
// event is destroyed (an event never delivered) is freed here, so nothing leaks at shutdown.
class UserEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::User; // 1000

    explicit UserEvent(QEvent::Type type = Type);
    ~UserEvent() override;

    UserEvent(const UserEvent &) = delete;
    UserEvent &operator=(const UserEvent &) = delete;

    void setKind(QByteArray *kind);
    void setPayload(QVariantMap *payload);
    QByteArray *kind() const { return m_kind; }
    QVariantMap *payload() const { return m_payload; }

    // Hand the name and map over to the caller, who frees them.
    QByteArray *takeKind();
    QVariantMap *takePayload();

    // The Controller's lesson generation when the event was posted: an event from an engine
    // released since (a lesson left) is dropped at dispatch.
    void setGeneration(int generation) { m_generation = generation; }
    int generation() const { return m_generation; }

private:
    QByteArray *m_kind = nullptr;
    QVariantMap *m_payload = nullptr;
    int m_generation = 0;
};

// The event names, spelled as the handlers and posters know them.
namespace UserEventKind {
inline constexpr char networkDetection[] = "networkDetection";
inline constexpr char enumDevice[] = "enumDevice";
inline constexpr char cpuOccupy[] = "cpuOccupy";
inline constexpr char networkQuality[] = "networkQuality";
inline constexpr char userJoined[] = "userJoined";
inline constexpr char cameraVideo[] = "cameraVideo";
inline constexpr char pptVideo[] = "pptVideo";
inline constexpr char linkVideo[] = "linkVideo";
inline constexpr char mute[] = "mute";
inline constexpr char networkDisconnected[] = "networkDisconnected";
inline constexpr char teacherLeaveLiveRoom[] = "teacherLeaveLiveRoom";
inline constexpr char kickOut[] = "kickOut";
inline constexpr char singleLinkMicrophone[] = "singleLinkMicrophone";
inline constexpr char singleConnectFailed[] = "singleConnectFailed";
inline constexpr char singleConnectSuccess[] = "singleConnectSuccess";
inline constexpr char singleBegainOneselfVideo[] = "singleBegainOneselfVideo";
inline constexpr char roleChangedSuccess[] = "roleChangedSuccess";
inline constexpr char teacherHangUp[] = "teacherHangUp";
inline constexpr char otherHangUp[] = "otherHangUp";
inline constexpr char singleTeacherConnectOther[] = "singleTeacherConnectOther";
inline constexpr char singleTeacherCancelLink[] = "singleTeacherCancelLink";
inline constexpr char multipleLinkMicrophone[] = "multipleLinkMicrophone";
inline constexpr char multipleLinkHandsUpFailure[] = "multipleLinkHandsUpFailure";
inline constexpr char multipleLinkHandsUpSucceed[] = "multipleLinkHandsUpSucceed";
inline constexpr char multipleLinkCancleHandsUpFailure[] = "multipleLinkCancleHandsUpFailure";
inline constexpr char multipleLinkCancleHandsUpSucceed[] = "multipleLinkCancleHandsUpSucceed";
inline constexpr char multipleLinkTeacherAgreeOnself[] = "multipleLinkTeacherAgreeOnself";
inline constexpr char multipleLinkTeacherAgreeOther[] = "multipleLinkTeacherAgreeOther";
inline constexpr char multipleLinkTeacherHangup[] = "multipleLinkTeacherHangup";
inline constexpr char homeWork[] = "homeWork";

// Kinds that never bring the live window back to the front (status reports the pupil did not
// cause and that must not steal focus). A name outside the catalogue is not quiet.
bool isQuiet(const QString &kind);

// Kinds about the login rather than the lesson: handled even when the lesson they were posted in
// has ended before they came up (a kick-out that arrives as the pupil leaves still ends the login).
bool outlivesLesson(const QString &kind);
} // namespace UserEventKind
