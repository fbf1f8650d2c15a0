/*
 * Fills QCoreApplication dynamic properties at start-up from settings and fixed values. It then
 * offers typed getters and setters over them, which give empty, false or 0 when there is no
 * application or the property is unset. initAppProperties must run once the application object
 * exists, since it dereferences it without a check. It picks the service base address by the
 * online setting, appends each endpoint path and sets the application version. The run-time flags,
 * such as hands-up, link-mic waiting and problem started, are properties as well, so code that
 * uses the same names reads and writes the same values.
 */
#include "appproperties.h"

#include "didutil.h"
#include "settingutil.h"
#include "versionutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVariant>

const char *const kProductionServiceUrl = "https://api.vantrel.example";
const char *const kInstalledVersionFile = "VERSION";

namespace {

// Pairs a property name with the path appended to the base address.
struct Endpoint
{
    const char *property;
    const char *path;
};

// In the order the properties are set.
const Endpoint kEndpoints[] = {
    {"obtainVerificationUrl", "/student/user/user/getCheckCode"},
    {"versionUrl", "/student/base/version/getVersion"},
    {"loginFastUrl", "/student/user/user/fastLoginForPC"},
    {"loginUrl", "/student/user/user/login"},
    {"logoutUrl", "/student/user/user/logout"},
    {"loginStatusUrl", "/student/user/user/getLoginStatus"},
    {"obtainRoomStatusUrl", "/student/app-live/live/room/roomStatusByLessonId"},
    {"enterLiveUrl", "/student/app-live/live/room/student/join"},
    {"leaveLiveUrl", "/student/app-live/live/room/student/leave"},
    {"answerUrl", "/student/app-live/interactive/answer/problem"},
    {"userInfoUrl", "/app-live/live/room/listStudentByUid"},
    {"signInUrl", "/student/app-live/redpacket/student/lesson/clock"},
    {"microphoneEndUrl", "/student/app-live/redpacket/student/responder/draw"},
    {"redPacketUrl", "/student/app-live/redpacket/student/draw"},
    {"canAssessmentUrl", "/student/app-live/base/comment/countCommentByStudentId"},
    {"curriculumAssessmentUrl", "/student/base/comment/saveStudentComment"},
    {"obtainRoomIdUrl", "/app-live/live/room/infoByLessonId"},
};

} // namespace

QString installedVersion()
{
    if (!QCoreApplication::instance())
        return QString();
    // Reads the version file next to the executable; only its first line counts, and at most 63
    // bytes of it, since readLine reserves one byte of the 64.
    QFile file(
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kInstalledVersionFile)));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromLatin1(file.readLine(64)).trimmed();
    // A line the version parser rejects, giving an empty result, counts as no installed version.
    return VersionUtil::parse(text).isEmpty() ? QString() : text;
}

QString configuredVersion()
{
    // The upgrade packet unpacks over the program folder, not over the user's settings: the
    // version it installed is the one the program runs, or every start would offer it again.
    const QString installed = installedVersion();
    if (!installed.isEmpty())
        return installed;
    const QString version = SettingUtil::getInstance()->getValue(QStringLiteral("version")).toString();
    // Order of precedence: the installed file, then the stored setting, then 3.0.0 when the
    // setting is empty too.
    return version.isEmpty() ? QStringLiteral("3.0.0") : version;
}

void initAppProperties()
{
    // Not checked for null, unlike appProperty below, so this must follow creation of the
    // application.
    QCoreApplication *app = QCoreApplication::instance();
    SettingUtil *settings = SettingUtil::getInstance();

    const bool online = settings->getValue(QStringLiteral("online")).toBool();
    app->setProperty("online", online);

    QString base;
    QString h5Base;
    // Online uses the built-in address for both the API and H5 bases. Offline reads both from
    // settings, and if those are empty every endpoint property is just its bare path.
    if (online) {
        base = QString::fromLatin1(kProductionServiceUrl);
        h5Base = base;
    } else {
        base = settings->getValue(QStringLiteral("tavrinUrl")).toString();
        h5Base = settings->getValue(QStringLiteral("tavrinH5Url")).toString();
    }
    // A stored base ending in '/' yields a double slash, e.g. "host/" plus
    // "/student/user/user/login" gives "host//student/user/user/login".
    app->setProperty("tavrinUrl", base);
    app->setProperty("tavrinH5Url", h5Base);

    // Plain concatenation: the stored address is used as it stands.
    for (const Endpoint &endpoint : kEndpoints)
        app->setProperty(endpoint.property, base + QLatin1String(endpoint.path));

    // Set after the endpoints, from configuredVersion: the installed file first, settings second.
    QCoreApplication::setApplicationVersion(configuredVersion());

    app->setProperty("appKey", QStringLiteral("5830917264019375628"));
    app->setProperty("strSecret", QStringLiteral("9e267fd4fcad12fec03eee490fe9f331"));
    app->setProperty("deviceId", DiDUtil::createDid());
    app->setProperty("os", QStringLiteral("STUDENT_LIVE_PC"));
    app->setProperty("device", QStringLiteral("3"));
    app->setProperty("answerScene", QStringLiteral("0"));
    app->setProperty("businessType", QStringLiteral("8193"));
    // Stored as an int, unlike the string-valued fields above; videoType reads it with toInt.
    app->setProperty("videoType", 2);
}

QVariant appProperty(const char *name)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Before the application exists this is an invalid QVariant, which the helpers below turn into
    // an empty string, false or 0.
    return app ? app->property(name) : QVariant();
}

void setAppProperty(const char *name, const QVariant &value)
{
    // Without an application the value is dropped with no error.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty(name, value);
}

namespace AppProperties {

namespace {

QString text(const char *name)
{
    return appProperty(name).toString();
}

bool flag(const char *name)
{
    return appProperty(name).toBool();
}

int number(const char *name)
{
    return appProperty(name).toInt();
}

} // namespace

QString appKey()
{
    return text("appKey");
}
QString strSecret()
{
    return text("strSecret");
}
QString deviceId()
{
    return text("deviceId");
}
QString os()
{
    return text("os");
}
QString device()
{
    return text("device");
}
QString answerScene()
{
    return text("answerScene");
}
QString businessType()
{
    return text("businessType");
}
QString tavrinH5Url()
{
    return text("tavrinH5Url");
}
bool online()
{
    return flag("online");
}

bool handsUp()
{
    return flag("handsUp");
}
void setHandsUp(bool on)
{
    setAppProperty("handsUp", on);
}
bool waitCommunication()
{
    return flag("waitCommunication");
}
void setWaitCommunication(bool on)
{
    setAppProperty("waitCommunication", on);
}
bool communication()
{
    return flag("communication");
}
void setCommunication(bool on)
{
    setAppProperty("communication", on);
}

// Sets handsUp, waitCommunication and communication to false, in that order, as three separate
// property writes.
void clearLinkMicFlags()
{
    setHandsUp(false);
    setWaitCommunication(false);
    setCommunication(false);
}

int videoType()
{
    return number("videoType");
}
void setVideoType(int type)
{
    setAppProperty("videoType", type);
}

bool problemStarted()
{
    // The property is named PROBLEM_START, unlike the camel-case names around it, so code that
    // reads the property directly must use that spelling.
    return flag("PROBLEM_START");
}
void setProblemStarted(bool on)
{
    setAppProperty("PROBLEM_START", on);
}
bool respondence()
{
    return flag("respondence");
}
void setRespondence(bool answered)
{
    setAppProperty("respondence", answered);
}

// There are no setters for the three pane sizes here; until some code sets the properties, they
// read as 0.
int widgetPptVideoWidth()
{
    return number("widgetPptVideoWidth");
}
int widgetPptVideoHeight()
{
    return number("widgetPptVideoHeight");
}
int widgetTeacherVideoWidth()
{
    return number("widgetTeacherVideoWidth");
}

QString recordVideoPath()
{
    return text("recordVideoPath");
}
void setRecordVideoPath(const QString &path)
{
    setAppProperty("recordVideoPath", path);
}

// The same property the file log handler fills when it fixes its path, so it stays empty until the
// first logged line or until other code sets it.
QString logFileNamePath()
{
    return text("logFileNamePath");
}

} // namespace AppProperties
