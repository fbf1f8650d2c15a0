/*
 * Maps the session's named values onto application properties. Each reader fetches the property as
 * it stands and converts it, each setter writes it, and the two take-over calls copy a service
 * reply through tables of Copy rows. A row names the reply key, the property it lands in and
 * whether it is stored as text or number, so one key can fill two properties. Live modes pass
 * through liveModeOf, which folds every number but 4 and 5 into Unknown.
 */
#include "session.h"

#include "appproperties.h"

#include <QtDebug>

#include <iterator>

namespace {

// A missing property, or no application object, gives an invalid QVariant, which reads as an empty
// text.
QString text(const char *name)
{
    return appProperty(name).toString();
}

enum class Kind
{
    Text,
    Int,
};

// One reply value that becomes an application property.
struct Copy
{
    const char *key;
    const char *property;
    // Int stores value.toInt(), so a missing or non-numeric key stores 0; Text stores
    // value.toString(), which is empty for a missing key.
    Kind kind;
};

// Every row is written even when the reply lacks its key, so a value left from an earlier login or
// lesson is overwritten, not kept.
void copyAll(const QVariantMap &reply, const Copy *begin, const Copy *end)
{
    for (const Copy *copy = begin; copy != end; ++copy) {
        const QVariant value = reply.value(QLatin1String(copy->key));
        setAppProperty(copy->property,
                       copy->kind == Kind::Int ? QVariant(value.toInt()) : QVariant(value.toString()));
    }
}

// In the order they are stored. The engine and the pages read the identifiers as texts.
const Copy kEnterLive[] = {
    {"rtmToken", "rtmToken", Kind::Text},
    {"rtcToken", "rtcToken", Kind::Text},
    {"channel", "channel", Kind::Text},
    {"rtmUserId", "rtmUserId", Kind::Text},
    {"hostUserId", "hostUserId", Kind::Text},
    {"windowUserId", "windowUserId", Kind::Text},
    {"videoUserId", "videoUserId", Kind::Text},
    {"userId", "studentId", Kind::Text},
    {"defaultTheme", "defaultTheme", Kind::Int},
    {"userJoinLiveRoomId", "userJoinLiveRoomId", Kind::Text},
    {"userJoinLiveRoomId", "unifiedId", Kind::Text},
    {"portrait", "portrait", Kind::Text},
    {"portrait", "avatar", Kind::Text},
    {"name", "studentName", Kind::Text},
    {"qoId", "qoId", Kind::Text},
};

// The login fields both login replies share; the identifiers come from one of the two tables
// below, which takeOverLogin picks.
const Copy kLogin[] = {
    {"nickName", "nickName", Kind::Text},
    {"token", "token", Kind::Text},
    {"mobile", "mobile", Kind::Text},
};

// A reply "studentId" of "1024" is stored as the number 1024; userId() and studentId() still read
// it back as the text "1024".
const Copy kLoginNumericIds[] = {
    {"studentId", "studentId", Kind::Int},
    {"userId", "userId", Kind::Int},
};

const Copy kLoginTextIds[] = {
    {"studentId", "studentId", Kind::Text},
    {"userId", "userId", Kind::Text},
};

} // namespace

// The cases compare against the enum values as ints: 4 gives ThreePane, 5 TwoPane, and 0, 3 or 6
// give Unknown.
LiveMode liveModeOf(int value)
{
    switch (value) {
    case int(LiveMode::ThreePane):
        return LiveMode::ThreePane;
    case int(LiveMode::TwoPane):
        return LiveMode::TwoPane;
    default:
        return LiveMode::Unknown;
    }
}

// Unknown gives 0, which liveModeOf maps back to Unknown.
int liveModeValue(LiveMode mode)
{
    return int(mode);
}

QString Session::token()
{
    return text("token");
}

QString Session::userId()
{
    return text("userId");
}

QString Session::studentId()
{
    return text("studentId");
}

QString Session::mobile()
{
    return text("mobile");
}

QString Session::nickName()
{
    return text("nickName");
}

void Session::takeOverLogin(const QVariantMap &reply, bool numericIds)
{
    // Both identifier tables write the same two properties; only the stored type differs.
    copyAll(reply, std::begin(kLogin), std::end(kLogin));
    if (numericIds)
        copyAll(reply, std::begin(kLoginNumericIds), std::end(kLoginNumericIds));
    else
        copyAll(reply, std::begin(kLoginTextIds), std::end(kLoginTextIds));
}

QString Session::lessonId()
{
    return text("lessonId");
}

QString Session::productId()
{
    return text("productId");
}

QString Session::lessonName()
{
    return text("lessonName");
}

void Session::setLessonId(int lessonId)
{
    // Stored as a number; lessonId() reads it back as text, so 12 reads as "12".
    setAppProperty("lessonId", lessonId);
}

void Session::setCourseLesson(int lessonId)
{
    setAppProperty("lessonId", lessonId);
    // productId follows lessonId for a course lesson; setLessonId alone leaves productId as it
    // was.
    setAppProperty("productId", lessonId);
}

void Session::setStudentId(const QVariant &studentId)
{
    setAppProperty("studentId", studentId);
}

void Session::setLessonName(const QString &name)
{
    setAppProperty("lessonName", name);
}

QString Session::userJoinLiveRoomId()
{
    return text("userJoinLiveRoomId");
}

void Session::setUserJoinLiveRoomId(const QString &id)
{
    setAppProperty("userJoinLiveRoomId", id);
}

QString Session::unifiedId()
{
    return text("unifiedId");
}

QString Session::channel()
{
    return text("channel");
}

QString Session::studentName()
{
    return text("studentName");
}

QString Session::avatar()
{
    return text("avatar");
}

QString Session::qoId()
{
    return text("qoId");
}

QString Session::rtcToken()
{
    return text("rtcToken");
}

QString Session::rtmToken()
{
    return text("rtmToken");
}

// A text property converts here: "1001" gives 1001, while a missing or non-numeric text gives 0.
int Session::rtmUserId()
{
    return appProperty("rtmUserId").toInt();
}

int Session::hostUserId()
{
    return appProperty("hostUserId").toInt();
}

int Session::windowUserId()
{
    return appProperty("windowUserId").toInt();
}

int Session::videoUserId()
{
    return appProperty("videoUserId").toInt();
}

void Session::takeOverEnterLive(const QVariantMap &reply, bool withLiveMode)
{
    copyAll(reply, std::begin(kEnterLive), std::end(kEnterLive));
    // Without withLiveMode the "liveMode" property keeps whatever it held before.
    if (withLiveMode)
        setLiveMode(reply.value(QStringLiteral("liveMode")).toInt());
}

LiveMode Session::liveMode()
{
    bool ok = false;
    // A property that does not convert (missing, or a text that is no number) reads as Unknown
    // without reaching liveModeOf.
    const int value = appProperty("liveMode").toInt(&ok);
    return ok ? liveModeOf(value) : LiveMode::Unknown;
}

LiveMode Session::setLiveMode(int value)
{
    // The raw value is stored even when it names no layout: setLiveMode(7) stores 7, logs the
    // refusal and returns Unknown, and liveMode() then reads Unknown too.
    setAppProperty("liveMode", value);
    const LiveMode mode = liveModeOf(value);
    if (mode == LiveMode::Unknown)
        qWarning() << "Session: live mode" << value << "names no lesson layout; refused";
    return mode;
}

QString Session::interactionId()
{
    return text("interactionId");
}

void Session::setInteractionId(const QString &id)
{
    setAppProperty("interactionId", id);
}
