#pragma once

#include <QByteArray>
#include <QVariantMap>

// Parsers of the service's replies and of the classroom question message. Each fills the caller's
// map with flat keys (int, text, bool or text-list values), only inserting: keys a reply lacks keep
// what the map held. A member of the wrong type is logged (its name, never its value) and stored as
// 0, empty text or false; it never fails the parse. The fields of each reply are a table in
// jsonutil.cpp.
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
