#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The lesson layouts the service names by number: 4 the three-pane live lesson, 5 the two-pane
// one. Any other number names no layout the client has.
enum class LiveMode
{
    Unknown = 0,
    ThreePane = 4,
    TwoPane = 5,
};

// The layout a service or page value names; Unknown for every other value.
LiveMode liveModeOf(int value);
// The service's number for mode (0 for Unknown).
int liveModeValue(LiveMode mode);

// The pupil's session: who is signed in and which lesson the pupil is in. The values live in the
// application properties under the names the pages and the rest of the program read ("token",
// "userId", "lessonId", "channel", ...); this is the one place that reads and writes them by name.
// Every read looks at the property as it is now: a nested event loop may have changed it.
class Session
{
public:
    Session() = delete;

    // The login. userId and studentId are held as the login reply typed them (a number after the
    // SMS login, a text after the password login); the readers convert.
    static QString token();
    static QString userId();
    static QString studentId();
    static QString mobile();
    static QString nickName();
    // Takes the login reply's "nickName", "token", "mobile", "studentId" and "userId";
    // numericIds stores the two identifiers as numbers, else as texts.
    static void takeOverLogin(const QVariantMap &reply, bool numericIds);

    // The lesson, as the course page named it.
    static QString lessonId();
    static QString productId();
    static QString lessonName();
    static void setLessonId(int lessonId);
    // A course lesson: lessonId and productId are the same number.
    static void setCourseLesson(int lessonId);
    static void setStudentId(const QVariant &studentId);
    static void setLessonName(const QString &name);

    // The pupil's place in the live room, from the room-id and enter-live replies.
    static QString userJoinLiveRoomId();
    static void setUserJoinLiveRoomId(const QString &id);
    static QString unifiedId();
    static QString channel();
    static QString studentName();
    static QString avatar();
    static QString qoId();
    static QString rtcToken();
    static QString rtmToken();
    static int rtmUserId();
    static int hostUserId();
    static int windowUserId();
    static int videoUserId();
    // Takes the enter-live reply's identities, tokens and channel; withLiveMode also its
    // "liveMode".
    static void takeOverEnterLive(const QVariantMap &reply, bool withLiveMode);

    // The layout of the current lesson, as the property "liveMode" holds it.
    static LiveMode liveMode();
    // Stores value as it came (the pages read the number); a value naming no layout is logged as
    // refused and reads back as Unknown, never as the previous lesson's mode. Returns the mode.
    static LiveMode setLiveMode(int value);

    // The current link-mic turn, as the teacher's invitation named it.
    static QString interactionId();
    static void setInteractionId(const QString &id);
};
