#include <QJsonDocument>
// Service replies are untrusted: every parser must take any bytes without crashing or reading out
// of range, and leave the caller's map untouched when the input is not a JSON object.
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "versionutil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Parser = bool (*)(const QByteArray &, QVariantMap &);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    static const Parser parsers[] = {
        &JsonUtil::getVersionInfo, &JsonUtil::getCodeInfo,   &JsonUtil::getLoginInfo,
        &JsonUtil::getDataInfo,    &JsonUtil::getRoomIdInfo, &JsonUtil::getEnterLiveInfo,
        &JsonUtil::getProblemInfo, &JsonUtil::getAnswerInfo, &JsonUtil::getUserInfo};
    const QVariantMap prior{{QStringLiteral("code"), 7},
                            {QStringLiteral("userJoinLiveRoomId"), QStringLiteral("j")}};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    for (Parser parse : parsers) {
        QVariantMap map = prior;
        const bool result = parse(input, map);
        if (!isObject && (result || map != prior))
            std::abort(); // a non-object reply must be told apart from a parsed one
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            (void)it.value().toString();
    }
    (void)HttpUtil::redactForLog(input);
    const int half = input.size() / 2;
    (void)VersionUtil::compare(QString::fromUtf8(input.left(half)), QString::fromUtf8(input.mid(half)));
    return 0;
}
