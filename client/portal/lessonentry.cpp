#include "lessonentry.h"

#include "kit/appproperties.h"
#include "kit/lifetime.h"
#include "portalhost.h"
#include "kit/messageboxdiallog.h"
#include "kit/session.h"
#include "mainwidget.h"
#include "pageaddress.h"
#include "service/httputil.h"
#include "service/jsonutil.h"

#include <QDebug>
#include <QJsonValue>
#include <QLabel>

namespace LessonEntry {

namespace {

// Process-wide: the main window, the live windows and LiveManger may each start an entry, but
// only one lesson may be entered at a time.
bool g_pending = false;
// The login the latest entry began in: its service calls wait in nested event loops, in which the
// login may end (thrown out), and an entry of an ended login goes no further.
LifetimeGuard g_entryLogin;

int intMember(const QJsonObject &object, const char *name, int defaultValue = 0)
{
    return object.value(QLatin1String(name)).toInt(defaultValue);
}

QString textMember(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

bool has(const QJsonObject &object, const char *name)
{
    return object.contains(QLatin1String(name));
}

QJsonObject dataOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("data")).toObject();
}

void refuse(const QString &reason)
{
    qWarning().noquote() << reason;
    refuseWithNotice();
}

} // namespace

bool isPending()
{
    return g_pending;
}

Guard::~Guard()
{
    if (m_started)
        g_pending = false;
}

bool Guard::tryStart(const QString &who)
{
    if (g_pending) {
        qWarning().noquote() << who << "refused while an earlier lesson entry is under way";
        return false;
    }
    g_pending = true;
    m_started = true;
    return true;
}

void storeChatData(const QJsonObject &message)
{
    g_entryLogin = LifetimeGuard(Lifetime::Login);
    if (!has(message, "data"))
        return;
    const QJsonObject data = dataOf(message);
    if (has(data, "lessonId"))
        Session::setCourseLesson(intMember(data, "lessonId"));
    if (has(data, "studentId"))
        Session::setStudentId(intMember(data, "studentId"));
    if (has(data, "name"))
        Session::setLessonName(textMember(data, "name"));
}

void storeClassData(const QJsonObject &message)
{
    g_entryLogin = LifetimeGuard(Lifetime::Login);
    if (!has(message, "data"))
        return;
    const QJsonObject data = dataOf(message);
    if (has(data, "lessonId"))
        Session::setCourseLesson(intMember(data, "lessonId"));
    if (has(data, "studentId"))
        Session::setStudentId(intMember(data, "studentId"));
    if (has(data, "className"))
        Session::setLessonName(textMember(data, "className"));
    // A class lesson: "classCourseId" is the lesson, "lessonId" the course it belongs to.
    if (has(data, "classCourseId"))
        Session::setLessonId(intMember(data, "classCourseId"));
}

void storeReplayData(const QJsonObject &data)
{
    g_entryLogin = LifetimeGuard(Lifetime::Login);
    if (has(data, "lessonId"))
        Session::setLessonId(intMember(data, "lessonId"));
    if (has(data, "studentId"))
        Session::setStudentId(intMember(data, "studentId"));
    if (has(data, "name"))
        Session::setLessonName(textMember(data, "name"));
}

bool replayAcceptable(const QJsonObject &data)
{
    PortalHost *host = PortalHost::get();
    if (host && host->isPlaybackOpen()) {
        qWarning() << "refused CHAT-REPLAY, a replay is open already";
        return false;
    }
    // The recording is played from the network: nothing but a web address is accepted.
    if (!has(data, "path"))
        return true;
    const QString path = textMember(data, "path");
    if (!path.isEmpty() && !PageAddress::isWebAddress(path)) {
        qWarning() << "refused CHAT-REPLAY, its path is not an http or https address";
        return false;
    }
    return true;
}

void logIdentifiers()
{
    qDebug() << "studentId:" << appProperty("studentId");
    qDebug() << "lessonId:" << appProperty("lessonId");
}

bool identifiersKnown()
{
    if (Session::studentId().isEmpty() || Session::lessonId().isEmpty()) {
        refuse(QStringLiteral("studentId或lessonId为空"));
        return false;
    }
    return true;
}

bool fetchRoom(QVariantMap &map)
{
    const QString roomIdUrl =
        QStringLiteral("%1?lesson_id=%2")
            .arg(appProperty("obtainRoomIdUrl").toString(), Session::lessonId());
    const QByteArray bytes = HttpUtil::getInstance()->getRoomId(roomIdUrl);
    // Thrown out while the room was asked for: the entry asks nothing more in that login's name.
    if (loginEnded())
        return false;
    qDebug() << "bytes:" << QString::fromUtf8(bytes);

    // Without the room the entry cannot go on: nothing further is sent.
    if (!JsonUtil::getRoomIdInfo(bytes, map) || !map.contains(QStringLiteral("code"))) {
        refuse(bytes.isEmpty() ? QStringLiteral("the room-id request failed")
                               : QStringLiteral("the room-id reply is not valid"));
        return false;
    }
    const int code = map.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        refuse(QStringLiteral("the room-id reply carries code %1").arg(code));
        return false;
    }
    return true;
}

bool joinRoom(QVariantMap &map)
{
    if (!fetchRoom(map))
        return false;
    Session::setUserJoinLiveRoomId(map.value(QStringLiteral("userJoinLiveRoomId")).toString());
    if (PortalHost *host = PortalHost::get())
        host->setLiveMode(map.value(QStringLiteral("type")).toInt());
    return true;
}

bool requestEnterLive(QVariantMap &map)
{
    const QByteArray bytes = HttpUtil::getInstance()->enterLive(appProperty("enterLiveUrl").toString());
    // A reply to an ended login is not taken over: its tokens and identifiers would stand in the
    // session of whoever logs in next.
    if (loginEnded())
        return false;
    // Such a reply never reads as a successful entry.
    QVariantMap reply;
    if (!JsonUtil::getEnterLiveInfo(bytes, reply)) {
        refuse(bytes.isEmpty() ? QStringLiteral("the enter-live request failed")
                               : QStringLiteral("the enter-live reply is not a JSON object"));
        return false;
    }
    if (!reply.contains(QStringLiteral("code"))) {
        refuse(QStringLiteral("the enter-live reply has no code"));
        return false;
    }
    for (auto it = reply.cbegin(); it != reply.cend(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

bool loginEnded()
{
    if (!g_entryLogin.ended())
        return false;
    qInfo() << "LessonEntry: the login ended during the entry, which goes no further";
    return true;
}

void refuseWithNotice(const QString &text)
{
    if (loginEnded())
        return;
    qWarning().noquote() << QString::fromUtf8(kEnterFailed);
    showNotice(text.isEmpty() ? QString::fromUtf8(kEnterFailed) : text);
}

void showNotice(const QString &text)
{
    // Texts from pages and replies are shown as they are, never as markup.
    PortalHost *host = PortalHost::get();
    MessageBoxDiallog box(host ? host->mainWidget() : nullptr, text);
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.setPage(1);
    box.exec();
}

void takeOverEnterLiveReply(const QVariantMap &map, bool withLiveMode)
{
    Session::takeOverEnterLive(map, withLiveMode);
}

void handOverToDeviceCheck(const QVariantMap &map)
{
    PortalHost *host = PortalHost::get();
    if (!host || loginEnded())
        return;
    host->setDefaultCameraBackground(map.value(QStringLiteral("defaultTheme")).toInt());
    host->hideMainWidget();
    host->showDeviceCheck();
}

void enterThroughRoom()
{
    QVariantMap map;
    if (!joinRoom(map) || !requestEnterLive(map))
        return;
    if (map.value(QStringLiteral("code")).toInt() != 0) {
        refuseWithNotice();
        return;
    }
    takeOverEnterLiveReply(map, false);
    handOverToDeviceCheck(map);
}

} // namespace LessonEntry
