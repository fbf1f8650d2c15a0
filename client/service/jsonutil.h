#pragma once

#include <QByteArray>
#include <QVariantMap>

// Parsers of the service's replies and of the classroom question message. Each fills the caller's
// map with flat keys (int, text, bool or text-list values), only inserting: keys a reply lacks keep
// what the map held. Wrong member types convert to 0, empty text or false, never fail.
//
// Every parser returns false when the input is not a JSON object (empty, not JSON, an array or a
// scalar) and leaves the map unchanged then, so that callers can tell a broken reply from one whose
// "code" is 0. getVersionInfo returns true only when the reply carries a non-empty "value" object.
class JsonUtil
{
public:
    JsonUtil() = delete;

    static bool getVersionInfo(const QByteArray &reply, QVariantMap &map);
    static bool getCodeInfo(const QByteArray &reply, QVariantMap &map);
    static bool getLoginInfo(const QByteArray &reply, QVariantMap &map);
    static bool getDataInfo(const QByteArray &reply, QVariantMap &map);
    static bool getRoomIdInfo(const QByteArray &reply, QVariantMap &map);
    static bool getEnterLiveInfo(const QByteArray &reply, QVariantMap &map);
    static bool getProblemInfo(const QByteArray &reply, QVariantMap &map);
    static bool getAnswerInfo(const QByteArray &reply, QVariantMap &map);
    static bool getUserInfo(const QByteArray &reply, QVariantMap &map);
};
