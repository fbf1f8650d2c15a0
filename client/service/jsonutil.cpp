/*
 * Turns reply bytes into flat QVariantMap entries: parseObject checks that the bytes form a JSON
 * object, then storeAll walks one static Field table and, for each row, store steps along the
 * row's path, checks the type and inserts the converted value under the row's key. Rows are
 * applied in table order, so a later row with the same key overwrites an earlier one.
 * getEnterLiveInfo adds two passes: one over every "pullConfs" element, and one that compares the
 * pupil's three ids and only logs the outcome. The caller's map is only ever inserted into; it is
 * never cleared.
 */
#include "jsonutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

// On any parse error, or for an array or scalar document, out is left untouched and every public
// parser returns before storing anything.
bool parseObject(const QByteArray &reply, QJsonObject *out)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

// A whole number within 32 bits; anything else (fractions, texts, huge numbers) is 0.
int toInt(const QJsonValue &value)
{
    // Every JSON number reads as a double in QJsonValue, so 42 and 42.0 give 42, while 3.5, "7",
    // 3e10, NaN and infinity all give 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

QString toText(const QJsonValue &value)
{
    // Any non-string, a number included, reads as empty text.
    return value.isString() ? value.toString() : QString();
}

bool toBool(const QJsonValue &value)
{
    // Only the JSON literal true gives true; the string "true" and the number 1 give false.
    return value.isBool() && value.toBool();
}

QStringList toTextList(const QJsonValue &value)
{
    // A non-array (or an absent value) gives an empty list; a non-string element becomes an empty
    // string, so positions are kept: ["a", 1] gives ("a", "").
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array)
        list << toText(element);
    return list;
}

enum class Kind
{
    Int,
    Text,
    Bool,
    TextList
};

// Called with an Undefined or Null value, each branch gives the absent value: 0, empty text, false
// or an empty list.
QVariant convert(const QJsonValue &value, Kind kind)
{
    switch (kind) {
    case Kind::Int:
        return toInt(value);
    case Kind::Text:
        return toText(value);
    case Kind::Bool:
        return toBool(value);
    case Kind::TextList:
        return toTextList(value);
    }
    return QVariant();
}

// The Int check compares back against the double, so 2.5 fails (2.5 != 0) and 5e9 fails (toInt
// gives 0), yet 0 passes; these cases are the ones convert would silently turn into 0.
bool fits(const QJsonValue &value, Kind kind)
{
    switch (kind) {
    case Kind::Int:
        return value.isDouble() && toInt(value) == value.toDouble();
    case Kind::Text:
        return value.isString();
    case Kind::Bool:
        return value.isBool();
    case Kind::TextList:
        return value.isArray();
    }
    return false;
}

// Used only to word the type warning in store.
const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Int:
        return "a whole number";
    case Kind::Text:
        return "a text";
    case Kind::Bool:
        return "true or false";
    case Kind::TextList:
        return "a list";
    }
    return "";
}

// One reply field that becomes one map entry. The path names the members from the object given,
// separated by "."; a segment of digits is an element of an array. Members before a "|" must be
// present for the entry to be stored; those after it may be missing and then convert as absent
// (0, empty text, false). Without a "|" every member must be present.
struct Field
{
    const char *path;
    // The map key; several rows of one table may share a key, and the last row applied wins.
    const char *key;
    Kind kind;
};

// The value at one segment: a member of an object or an element of an array.
QJsonValue step(const QJsonValue &from, const QString &segment, bool *present)
{
    // A segment that parses as an integer is always an index, so an object member named "0" cannot
    // be reached; stepping into a non-array then yields an empty array and not present.
    bool isIndex = false;
    const int index = segment.toInt(&isIndex);
    if (isIndex) {
        const QJsonArray array = from.toArray();
        *present = index >= 0 && index < array.size();
        return *present ? array.at(index) : QJsonValue(QJsonValue::Undefined);
    }
    const QJsonObject object = from.toObject();
    *present = object.contains(segment);
    return object.value(segment);
}

void store(QVariantMap &map, const QJsonObject &from, const Field &field)
{
    const QString path = QLatin1String(field.path);
    // Example "data.conf.liveConfData.student.anchorLiveInfos|0.1.userId": the five segments
    // before "|" must all exist, then element 0, its element 1 and member userId are stepped
    // leniently.
    const int lenientFrom = path.indexOf(QLatin1Char('|'));
    const QStringList required =
        (lenientFrom < 0 ? path : path.left(lenientFrom)).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList lenient = lenientFrom < 0
                                    ? QStringList()
                                    : path.mid(lenientFrom + 1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QJsonValue value = from;
    bool present = true;
    // A missing required segment stores nothing, so the key keeps whatever the map or an earlier
    // row put there.
    for (const QString &segment : required) {
        value = step(value, segment, &present);
        if (!present)
            return;
    }
    // After a miss the value is Undefined, and every later step yields Undefined too, so the key
    // ends up with the absent value.
    for (const QString &segment : lenient)
        value = step(value, segment, &present);
    // A member of another type is not taken: it reads as absent. Its value stays out of the log.
    if (!value.isNull() && !value.isUndefined() && !fits(value, field.kind))
        qWarning().noquote() << QStringLiteral("reply field %1 is not %2; not taken")
                                    .arg((required + lenient).join(QLatin1Char('.')),
                                         QLatin1String(kindName(field.kind)));
    // Inserted even after the warning: convert maps the wrong-typed value to the absent value (a
    // string for Int becomes 0). A JSON null is stored as absent without any warning.
    map.insert(QLatin1String(field.key), convert(value, field.kind));
}

// Rows are applied in array order; the order of the table is what decides which duplicate key
// wins.
template <size_t N> void storeAll(QVariantMap &map, const QJsonObject &from, const Field (&fields)[N])
{
    for (const Field &field : fields)
        store(map, from, field);
}

// clang-format off
const Field kVersionCode[] = {
    {"code", "code", Kind::Int},
};
// Stored always once the reply has a non-empty "value".
const Field kVersionValue[] = {
    {"|createTime",   "createTime",   Kind::Text},
    {"|versionCode",  "versionCode",  Kind::Text},
    {"|miniVersion",  "miniVersion",  Kind::Text},
    {"|path",         "path",         Kind::Text},
    {"|updateType",   "updateType",   Kind::Int},
    {"|updateLog",    "updateLog",    Kind::Text},
    {"|updateReason", "updateReason", Kind::Text},
};
// Both rows are lenient, so "message" and "value" are inserted for every object reply, as empty
// text and false when missing.
const Field kCode[] = {
    {"|message", "message", Kind::Text},
    {"|value",   "value",   Kind::Bool},
};
// Every row is required: a reply without "value.current" leaves mobile, nickName and userId out of
// the map.
const Field kLogin[] = {
    {"code",                      "code",        Kind::Int},
    {"message",                   "message",     Kind::Text},
    {"value.current.loginMobile", "mobile",      Kind::Text},
    {"value.current.nickName",    "nickName",    Kind::Text},
    {"value.current.userId",      "userId",      Kind::Int},
    {"value.token",               "token",       Kind::Text},
    {"value.miniVersion",         "miniVersion", Kind::Text},
    {"value.versionCode",         "versionCode", Kind::Text},
    {"value.updateType",          "updateType",  Kind::Int},
    {"value.path",                "path",        Kind::Text},
};
const Field kData[] = {
    {"code", "code", Kind::Int},
    {"data", "data", Kind::Int},
};
const Field kRoomId[] = {
    {"code",      "code",               Kind::Int},
    {"message",   "message",            Kind::Text},
    {"data.id",   "userJoinLiveRoomId", Kind::Text},
    {"data.type", "type",               Kind::Int},
};
// "userId" is written up to three times; the last present one wins.
const Field kEnterLive[] = {
    {"code",                    "code",               Kind::Int},
    {"message",                 "message",            Kind::Text},
    {"data.qoId",               "qoId",               Kind::Text},
    {"data.name",               "name",               Kind::Text},
    {"data.liveRoomId",         "liveRoomId",         Kind::Text},
    {"data.coverImageUrl",      "coverImageUrl",      Kind::Text},
    {"data.estimatedStartTime", "estimatedStartTime", Kind::Text},
    {"data.estimatedEndTime",   "estimatedEndTime",   Kind::Text},
    {"data.lessonId",           "lessonId",           Kind::Int},
    {"data.defaultTheme",       "defaultTheme",       Kind::Int},
    {"data.liveRoomIsBan",      "liveRoomIsBan",      Kind::Bool},
    {"data.userBan",            "userBan",            Kind::Bool},
    {"data.portrait",           "portrait",           Kind::Text},
    {"data.sex",                "sex",                Kind::Int},
    {"data.role",               "role",               Kind::Int},
    {"data.conf.chatRoomConf.userId",                              "userId",       Kind::Text},
    {"data.conf.chatRoomConf.chatRoomId",                          "chatRoomId",   Kind::Text},
    {"data.conf.liveConfData.student.token",                       "rtcToken",     Kind::Text},
    {"data.conf.liveConfData.student.userId",                      "userId",       Kind::Int},
    {"data.conf.liveConfData.student.type",                        "type",         Kind::Int},
    {"data.conf.liveConfData.student.anchorLiveInfos|0.1.userId",  "hostUserId",   Kind::Int},
    {"data.conf.liveConfData.student.anchorLiveInfos|0.2.userId",  "windowUserId", Kind::Int},
    {"data.conf.liveConfData.student.anchorLiveInfos|0.3.userId",  "videoUserId",  Kind::Int},
    {"data.conf.liveConfData.student.teacherNoticeInfos|0.0.userId", "rtmUserId",  Kind::Int},
    {"data.conf.noticeConfData.app.token",                         "rtmToken",     Kind::Text},
    {"data.conf.noticeConfData.app.userId",                        "userId",       Kind::Text},
    {"data.conf.noticeConfData.app.channel",                       "channel",      Kind::Text},
};
// Each element of "pullConfs" in turn: the last element that has a field wins.
const Field kPullConf[] = {
    {"liveId",      "liveId",      Kind::Text},
    {"sessionType", "sessionType", Kind::Int},
    {"reliable",    "reliable",    Kind::Int},
    {"hlsUrl",      "hlsUrl",      Kind::Text},
    {"rtmpUrl",     "rtmpUrl",     Kind::Text},
    {"flvUrl",      "flvUrl",      Kind::Text},
};
// Stored after the whole "conf" block.
const Field kEnterLiveTail[] = {
    {"data.userJoinLiveRoomId", "userJoinLiveRoomId", Kind::Text},
    {"data.liveMode",           "liveMode",           Kind::Int},
};
// "type" sits at the root while the rest sits under "data"; without "data", only "type" is stored.
const Field kProblem[] = {
    {"type",             "type",        Kind::Text},
    {"data.correct",     "correct",     Kind::TextList},
    {"data.problemType", "problemType", Kind::Int},
    {"data.options",     "options",     Kind::TextList},
    {"data.problemId",   "problemId",   Kind::Text},
};
// Here "correct" is read as one text, unlike the list read by kProblem.
const Field kAnswer[] = {
    {"code",             "code",        Kind::Int},
    {"message",          "message",     Kind::Text},
    {"data.correct",     "correct",     Kind::Text},
    {"data.result",      "result",      Kind::Text},
    {"data.userId",      "userId",      Kind::Text},
    {"data.problemId",   "problemId",   Kind::Text},
    {"data.acquireCoin", "acquireCoin", Kind::Int},
};
// Only the first user of the list.
const Field kUser[] = {
    {"code",          "code",    Kind::Int},
    {"message",       "message", Kind::Text},
    {"data.0.avatar", "avatar",  Kind::Text},
    {"data.0.qo_id",  "qo_id",   Kind::Text},
    {"data.0.name",   "name",    Kind::Text},
};
// clang-format on

// The three places of the enter-live reply that name the pupil, in the order written.
const Field kEnterLiveUserIds[] = {
    {"data.conf.chatRoomConf.userId", "chatRoomConf", Kind::Text},
    {"data.conf.liveConfData.student.userId", "student", Kind::Int},
    {"data.conf.noticeConfData.app.userId", "app", Kind::Text},
};

} // namespace

// "code" is inserted before the "value" check, so a reply with a missing or empty "value" returns
// false yet has already set "code" in the map.
bool JsonUtil::getVersionInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kVersionCode);
    const QJsonValue value = root.value(QLatin1String("value"));
    if (!value.isObject() || value.toObject().isEmpty())
        return false;
    storeAll(map, value.toObject(), kVersionValue);
    return true;
}

bool JsonUtil::getCodeInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    const QString code = QStringLiteral("code");
    // A missing "code" stores 99999, while a present but non-integer "code" stores 0 through
    // toInt, so the two cases stay apart.
    map.insert(code, root.contains(code) ? toInt(root.value(code)) : 99999);
    storeAll(map, root, kCode);
    return true;
}

bool JsonUtil::getLoginInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kLogin);
    return true;
}

bool JsonUtil::getDataInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kData);
    return true;
}

bool JsonUtil::getRoomIdInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kRoomId);
    return true;
}

bool JsonUtil::getEnterLiveInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kEnterLive);

    // A missing "data" or "conf" gives an empty object, and then the pull pass is skipped.
    const QJsonObject conf =
        root.value(QLatin1String("data")).toObject().value(QLatin1String("conf")).toObject();
    if (conf.contains(QLatin1String("pullConfs"))) {
        const QJsonArray pulls = conf.value(QLatin1String("pullConfs")).toArray();
        // A non-object element becomes an empty object whose required fields are all missing, so
        // it stores nothing and the earlier elements' values stand.
        for (const QJsonValue &element : pulls)
            storeAll(map, element.toObject(), kPullConf);
    }

    // A reply whose places disagree about the pupil is worth a line in the log.
    QVariantMap userIds;
    // Kept in a local map keyed by source name, so the check never touches the caller's map.
    storeAll(userIds, root, kEnterLiveUserIds);
    QStringList notes;
    bool userIdsDiffer = false;
    // Each present id is compared as text with the first present one: chatRoomConf=12, student=12,
    // app=13 sets the flag, and ids that are missing are skipped.
    for (const Field &field : kEnterLiveUserIds) {
        const QString source = QLatin1String(field.key);
        if (!userIds.contains(source))
            continue;
        const QString value = userIds.value(source).toString();
        if (!notes.isEmpty())
            userIdsDiffer |= value != notes.first().section(QLatin1Char('='), 1);
        notes << source + QLatin1Char('=') + value;
    }
    if (userIdsDiffer) {
        qWarning().noquote() << "enter-live reply: the userIds differ (" + notes.join(QStringLiteral(", ")) +
                                    "); keeping the last";
    }

    // Applied last, after the pull pass, so these two keys come from "data" and not from a
    // "pullConfs" element.
    storeAll(map, root, kEnterLiveTail);
    return true;
}

bool JsonUtil::getProblemInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kProblem);
    return true;
}

bool JsonUtil::getAnswerInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kAnswer);
    return true;
}

// Only element 0 of "data" is read; an empty or non-array "data" stores just code and message.
bool JsonUtil::getUserInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeAll(map, root, kUser);
    return true;
}
