/*
 * Turns the text of a page message into a lesson entry or a replay opening by driving the
 * LessonEntry steps in order. Each operation parses the text, claims the program-wide entry flag
 * with a LessonEntry::Guard, stores the identifiers from "data" in the session and, where it goes
 * on, works through the lesson's room. The guard releases the flag when the operation returns,
 * which is after every nested wait of its service calls. Playback windows are opened through
 * PortalHost.
 */
#include "livemanger.h"

#include "kit/appproperties.h"
#include "kit/session.h"
#include "portalhost.h"
#include "lessonentry.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

namespace {

// Text that is not a JSON object gives an empty object, in which each operation finds no "data".
QJsonObject parse(const char *operation, const QString &msg)
{
    qDebug().noquote() << operation << "msg:" << msg;
    return QJsonDocument::fromJson(msg.toUtf8()).object();
}

} // namespace

LiveManger::LiveManger(QObject *parent) : QObject(parent)
{
}

LiveManger::~LiveManger() = default;

void LiveManger::enterChat(const QString &msg)
{
    const QJsonObject message = parse("LiveManger::enterChat", msg);
    // The guard lives to the end of the function, so its destructor clears the program-wide flag
    // on every return below, after the room and enter-live waits too.
    LessonEntry::Guard guard;
    if (!guard.tryStart(QStringLiteral("LiveManger::enterChat")))
        return;
    LessonEntry::storeChatData(message);
    LessonEntry::logIdentifiers();
    // Without both identifiers, identifiersKnown shows the failure notice and no request is sent.
    if (LessonEntry::identifiersKnown())
        LessonEntry::enterThroughRoom();
}

void LiveManger::enterClass(const QString &msg)
{
    const QJsonObject message = parse("LiveManger::enterClass", msg);
    LessonEntry::Guard guard;
    if (!guard.tryStart(QStringLiteral("LiveManger::enterClass")))
        return;
    LessonEntry::storeClassData(message);
    LessonEntry::logIdentifiers();
    LessonEntry::enterThroughRoom();
}

void LiveManger::enterPlayback(const QString &msg)
{
    const QJsonObject message = parse("LiveManger::enterPlayback", msg);
    // Checked before the guard is claimed: a message without "data" returns without touching the
    // entry flag.
    if (!message.contains(QLatin1String("data")))
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    LessonEntry::Guard guard;
    if (!guard.tryStart(QStringLiteral("LiveManger::enterPlayback")))
        return;
    // A refused replay returns before storeReplayData, so the session's identifiers stay as they
    // were.
    if (!LessonEntry::replayAcceptable(data))
        return;
    LessonEntry::storeReplayData(data);
    // A "liveMode" that is not a whole number falls back to the three-pane value; joinRoom below
    // then passes the room's "type" to the host's live mode.
    if (data.contains(QLatin1String("liveMode")))
        Session::setLiveMode(data.value(QStringLiteral("liveMode")).toInt(liveModeValue(LiveMode::ThreePane)));
    // Without a "path" the replay ends with the stored identifiers: no room is asked for and no
    // window opens.
    if (!data.contains(QLatin1String("path")))
        return;
    const QJsonValue pathValue = data.value(QStringLiteral("path"));
    const QString path = pathValue.isString() ? pathValue.toString() : QString();
    // A path that is not a text is stored as an empty text.
    AppProperties::setRecordVideoPath(path);

    QVariantMap room;
    // loginEnded is asked once more before any window opens.
    if (!LessonEntry::joinRoom(room) || LessonEntry::loginEnded())
        return;
    // With an empty path the room is still joined, so userJoinLiveRoomId and the host's mode are
    // set, but no playback window opens.
    if (path.isEmpty()) {
        qDebug() << "recordVideoPath is null";
        return;
    }
    PortalHost *host = PortalHost::get();
    if (!host)
        return;
    // A room "type" that liveModeOf reads as TwoPane opens the two-split playback window; a type
    // that is neither mode opens nothing.
    const LiveMode type = liveModeOf(room.value(QStringLiteral("type")).toInt());
    if (type == LiveMode::TwoPane)
        host->showTwoSplitScreenPlaybackWidget();
    else if (type == LiveMode::ThreePane)
        host->showThreeSplitScreenPlayBackWidget();
}
