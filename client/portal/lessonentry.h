#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// The steps of the road from a page message into a live lesson or a replay, shared by the page
// bridge and by LiveManger: the lesson's identifiers from the message's "data", the room-id and
// enter-live requests with the notices that end a failed entry, the take-over of the enter-live
// reply and the hand-over to the device check. Every step runs on the user-interface thread; the
// service calls and the notices wait in nested event loops.
namespace LessonEntry {

// The notice that ends a failed entry.
inline constexpr char kEnterFailed[] = "进入直播间失败";

// True while an entry or a replay opening is under way anywhere in the program.
bool isPending();

// Marks an entry as under way for its lifetime; tryStart() is false (and logged, naming who asked)
// when one is under way already, and the guard then marks nothing.
class Guard
{
public:
    Guard() = default;
    ~Guard();
    bool tryStart(const QString &who);
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    bool m_started = false;
};

// The message's "data" members, each read only when present (numbers as integers, 0 when not a
// whole number; texts empty when not a text).
void storeChatData(const QJsonObject &message);  // "lessonId" (also productId), "studentId", "name"
void storeClassData(const QJsonObject &message); // as chat, "className"; then "classCourseId" as lessonId
void storeReplayData(const QJsonObject &data);   // "lessonId", "studentId", "name"

// False, with a warning, for a replay whose "path" is given but is not a web address, and for any
// replay while one is open or loading: a refused request must not change what the open one plays
// and signs in for.
bool replayAcceptable(const QJsonObject &data);

// Logs "studentId:" and "lessonId:" with the two properties.
void logIdentifiers();
// False, after the warnings and the notice "进入直播间失败", when studentId or lessonId is unknown.
bool identifiersKnown();

// Fetches the room of the property lessonId into map. A failed, unreadable or refused reply ends
// the entry (logged with its reason, the notice "进入直播间失败") and gives false; the caller
// stores what it needs of map.
bool fetchRoom(QVariantMap &map);
// fetchRoom, then the reply's "userJoinLiveRoomId" into userJoinLiveRoomId and its "type" as the
// Controller's live mode.
bool joinRoom(QVariantMap &map);

// Sends the enter-live request and adds its reply to map (later keys replace earlier ones). A
// reply that is empty, not a JSON object or without "code" ends the entry with the notice
// "进入直播间失败" and gives false; a reply with a code is returned as it is for the caller to judge.
bool requestEnterLive(QVariantMap &map);

// Whether the login the latest entry began in (when its identifiers were stored) has ended since: a
// service call's nested wait may see the pupil thrown out. Logged; the entry then goes no further.
bool loginEnded();

// The warning "进入直播间失败" and a notice with text ("进入直播间失败" when text is empty); nothing
// once the entry's login has ended.
void refuseWithNotice(const QString &text = QString());
// A notice box over the main window, the text shown as plain text.
void showNotice(const QString &text);

// The identifiers and tokens of the enter-live reply into application properties, in the order
// the device check expects them; with withLiveMode also "liveMode".
void takeOverEnterLiveReply(const QVariantMap &map, bool withLiveMode);
// The camera background of the lesson, then the main window makes way for the device check; nothing
// once the entry's login has ended.
void handOverToDeviceCheck(const QVariantMap &map);

// The rest of an entry through the room once the identifiers are stored: joinRoom, the enter-live
// request into the same map, the notice "进入直播间失败" for a code other than 0, else the take-over
// (without "liveMode") and the hand-over to the device check.
void enterThroughRoom();

} // namespace LessonEntry
