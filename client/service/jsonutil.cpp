#include "jsonutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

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
    return value.isString() ? value.toString() : QString();
}

bool toBool(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

QStringList toTextList(const QJsonValue &value)
{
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

// Stores object[member] under key when the member is present.
void storeIfPresent(QVariantMap &map, const QJsonObject &object, const char *member, const char *key,
                    Kind kind)
{
    const QString name = QLatin1String(member);
    if (object.contains(name))
        map.insert(QLatin1String(key), convert(object.value(name), kind));
}

void storeAlways(QVariantMap &map, const QJsonObject &object, const char *member, const char *key, Kind kind)
{
    map.insert(QLatin1String(key), convert(object.value(QLatin1String(member)), kind));
}

QJsonObject member(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toObject();
}

bool has(const QJsonObject &object, const char *name)
{
    return object.contains(QLatin1String(name));
}

// Element index of an array value as an object; past the end or not an array gives an empty object.
QJsonObject elementObject(const QJsonValue &array, int index)
{
    const QJsonArray a = array.toArray();
    return index < a.size() ? a.at(index).toObject() : QJsonObject();
}

QJsonValue elementValue(const QJsonValue &array, int index)
{
    const QJsonArray a = array.toArray();
    return index < a.size() ? a.at(index) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

bool JsonUtil::getVersionInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    const QJsonValue value = root.value(QLatin1String("value"));
    if (!value.isObject() || value.toObject().isEmpty())
        return false;
    const QJsonObject v = value.toObject();
    storeAlways(map, v, "createTime", "createTime", Kind::Text);
    storeAlways(map, v, "versionCode", "versionCode", Kind::Text);
    storeAlways(map, v, "miniVersion", "miniVersion", Kind::Text);
    storeAlways(map, v, "path", "path", Kind::Text);
    storeAlways(map, v, "updateType", "updateType", Kind::Int);
    storeAlways(map, v, "updateLog", "updateLog", Kind::Text);
    storeAlways(map, v, "updateReason", "updateReason", Kind::Text);
    return true;
}

bool JsonUtil::getCodeInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    map.insert(QStringLiteral("code"), has(root, "code") ? toInt(root.value(QLatin1String("code"))) : 99999);
    storeAlways(map, root, "message", "message", Kind::Text);
    storeAlways(map, root, "value", "value", Kind::Bool);
    return true;
}

bool JsonUtil::getLoginInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    storeIfPresent(map, root, "message", "message", Kind::Text);
    if (has(root, "value")) {
        const QJsonObject value = member(root, "value");
        if (has(value, "current")) {
            const QJsonObject current = member(value, "current");
            storeIfPresent(map, current, "loginMobile", "mobile", Kind::Text);
            storeIfPresent(map, current, "nickName", "nickName", Kind::Text);
            storeIfPresent(map, current, "userId", "userId", Kind::Int);
        }
        storeIfPresent(map, value, "token", "token", Kind::Text);
        storeIfPresent(map, value, "miniVersion", "miniVersion", Kind::Text);
        storeIfPresent(map, value, "versionCode", "versionCode", Kind::Text);
        storeIfPresent(map, value, "updateType", "updateType", Kind::Int);
        storeIfPresent(map, value, "path", "path", Kind::Text);
    }
    return true;
}

bool JsonUtil::getDataInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    storeIfPresent(map, root, "data", "data", Kind::Int);
    return true;
}

bool JsonUtil::getRoomIdInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    storeIfPresent(map, root, "message", "message", Kind::Text);
    if (has(root, "data")) {
        const QJsonObject data = member(root, "data");
        storeIfPresent(map, data, "id", "userJoinLiveRoomId", Kind::Text);
        storeIfPresent(map, data, "type", "type", Kind::Int);
    }
    return true;
}

bool JsonUtil::getEnterLiveInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    storeIfPresent(map, root, "message", "message", Kind::Text);
    if (!has(root, "data"))
        return true;

    const QJsonObject data = member(root, "data");
    storeIfPresent(map, data, "qoId", "qoId", Kind::Text);
    storeIfPresent(map, data, "name", "name", Kind::Text);
    storeIfPresent(map, data, "liveRoomId", "liveRoomId", Kind::Text);
    storeIfPresent(map, data, "coverImageUrl", "coverImageUrl", Kind::Text);
    storeIfPresent(map, data, "estimatedStartTime", "estimatedStartTime", Kind::Text);
    storeIfPresent(map, data, "estimatedEndTime", "estimatedEndTime", Kind::Text);
    storeIfPresent(map, data, "lessonId", "lessonId", Kind::Int);
    storeIfPresent(map, data, "defaultTheme", "defaultTheme", Kind::Int);
    storeIfPresent(map, data, "liveRoomIsBan", "liveRoomIsBan", Kind::Bool);
    storeIfPresent(map, data, "userBan", "userBan", Kind::Bool);
    storeIfPresent(map, data, "portrait", "portrait", Kind::Text);
    storeIfPresent(map, data, "sex", "sex", Kind::Int);
    storeIfPresent(map, data, "role", "role", Kind::Int);

    if (has(data, "conf")) {
        const QJsonObject conf = member(data, "conf");
        // "userId" comes from up to three places; the last present one wins.
        QStringList userIds; // "source=value", in the order written
        const auto noteUserId = [&](const char *source) {
            userIds << QLatin1String(source) + QLatin1Char('=') +
                           map.value(QStringLiteral("userId")).toString();
        };

        if (has(conf, "chatRoomConf")) {
            const QJsonObject chat = member(conf, "chatRoomConf");
            if (has(chat, "userId")) {
                storeAlways(map, chat, "userId", "userId", Kind::Text);
                noteUserId("chatRoomConf");
            }
            storeIfPresent(map, chat, "chatRoomId", "chatRoomId", Kind::Text);
        }
        if (has(conf, "liveConfData")) {
            const QJsonObject live = member(conf, "liveConfData");
            if (has(live, "student")) {
                const QJsonObject student = member(live, "student");
                storeIfPresent(map, student, "token", "rtcToken", Kind::Text);
                if (has(student, "userId")) {
                    storeAlways(map, student, "userId", "userId", Kind::Int);
                    noteUserId("student");
                }
                storeIfPresent(map, student, "type", "type", Kind::Int);
                if (has(student, "anchorLiveInfos")) {
                    const QJsonValue inner = elementValue(student.value(QLatin1String("anchorLiveInfos")), 0);
                    map.insert(QStringLiteral("hostUserId"),
                               toInt(elementObject(inner, 1).value(QLatin1String("userId"))));
                    map.insert(QStringLiteral("windowUserId"),
                               toInt(elementObject(inner, 2).value(QLatin1String("userId"))));
                    map.insert(QStringLiteral("videoUserId"),
                               toInt(elementObject(inner, 3).value(QLatin1String("userId"))));
                }
                if (has(student, "teacherNoticeInfos")) {
                    const QJsonValue inner =
                        elementValue(student.value(QLatin1String("teacherNoticeInfos")), 0);
                    map.insert(QStringLiteral("rtmUserId"),
                               toInt(elementObject(inner, 0).value(QLatin1String("userId"))));
                }
            }
        }
        if (has(conf, "noticeConfData")) {
            const QJsonObject notice = member(conf, "noticeConfData");
            if (has(notice, "app")) {
                const QJsonObject app = member(notice, "app");
                storeIfPresent(map, app, "token", "rtmToken", Kind::Text);
                if (has(app, "userId")) {
                    storeAlways(map, app, "userId", "userId", Kind::Text);
                    noteUserId("app");
                }
                storeIfPresent(map, app, "channel", "channel", Kind::Text);
            }
        }
        if (has(conf, "pullConfs")) {
            const QJsonArray pulls = conf.value(QLatin1String("pullConfs")).toArray();
            for (const QJsonValue &element : pulls) {
                const QJsonObject pull = element.toObject();
                storeIfPresent(map, pull, "liveId", "liveId", Kind::Text);
                storeIfPresent(map, pull, "sessionType", "sessionType", Kind::Int);
                storeIfPresent(map, pull, "reliable", "reliable", Kind::Int);
                storeIfPresent(map, pull, "hlsUrl", "hlsUrl", Kind::Text);
                storeIfPresent(map, pull, "rtmpUrl", "rtmpUrl", Kind::Text);
                storeIfPresent(map, pull, "flvUrl", "flvUrl", Kind::Text);
            }
        }
        bool userIdsDiffer = false;
        for (const QString &entry : userIds)
            userIdsDiffer |=
                entry.section(QLatin1Char('='), 1) != userIds.first().section(QLatin1Char('='), 1);
        if (userIdsDiffer) {
            qWarning().noquote() << "enter-live reply: the userIds differ (" +
                                        userIds.join(QStringLiteral(", ")) + "); keeping the last";
        }
    }

    storeIfPresent(map, data, "userJoinLiveRoomId", "userJoinLiveRoomId", Kind::Text);
    storeIfPresent(map, data, "liveMode", "liveMode", Kind::Int);
    return true;
}

bool JsonUtil::getProblemInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "type", "type", Kind::Text);
    if (has(root, "data")) {
        const QJsonObject data = member(root, "data");
        storeIfPresent(map, data, "correct", "correct", Kind::TextList);
        storeIfPresent(map, data, "problemType", "problemType", Kind::Int);
        storeIfPresent(map, data, "options", "options", Kind::TextList);
        storeIfPresent(map, data, "problemId", "problemId", Kind::Text);
    }
    return true;
}

bool JsonUtil::getAnswerInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    storeIfPresent(map, root, "message", "message", Kind::Text);
    if (has(root, "data")) {
        const QJsonObject data = member(root, "data");
        storeIfPresent(map, data, "correct", "correct", Kind::Text);
        storeIfPresent(map, data, "result", "result", Kind::Text);
        storeIfPresent(map, data, "userId", "userId", Kind::Text);
        storeIfPresent(map, data, "problemId", "problemId", Kind::Text);
        storeIfPresent(map, data, "acquireCoin", "acquireCoin", Kind::Int);
    }
    return true;
}

bool JsonUtil::getUserInfo(const QByteArray &reply, QVariantMap &map)
{
    QJsonObject root;
    if (!parseObject(reply, &root))
        return false;
    storeIfPresent(map, root, "code", "code", Kind::Int);
    storeIfPresent(map, root, "message", "message", Kind::Text);
    if (has(root, "data")) {
        const QJsonArray users = root.value(QLatin1String("data")).toArray();
        if (!users.isEmpty()) {
            const QJsonObject first = users.at(0).toObject();
            storeIfPresent(map, first, "avatar", "avatar", Kind::Text);
            storeIfPresent(map, first, "qo_id", "qo_id", Kind::Text);
            storeIfPresent(map, first, "name", "name", Kind::Text);
        }
    }
    return true;
}
