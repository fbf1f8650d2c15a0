/*
 * Builds the pupil's link-mic messages as compact JSON of the shape {type, data: {userprofile}}.
 * Cancel, reject and hang-up carry a short two-key profile, while hand-up and agreement carry the
 * full one, and hand-up also carries videoType at the top level. The overloads without parameters
 * read the profile and video type from the session and the application properties at the time of
 * the call. offerTitle and offerBody pick the offer dialog's texts by mode and video type.
 */
#include "linkmicmessages.h"

#include "kit/appproperties.h"
#include "kit/session.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace linkmic {

namespace {

// Both are sent as JSON strings, not numbers.
const char kSignal[] = "5";
const char kDeviceType[] = "1";

const char kTitleTemplate[] =
    "<html><head/><body><p><span style=\" color:#0082f5;\">%1</span>发言请求</p></body></html>";
const char kVoiceWord[] = "语音";
const char kVideoWord[] = "视频";
const char kVoiceInvitation[] = "老师正在邀请你【语音互动】发言，同意后即可与老师交流";
const char kVoiceHandsUpCall[] = "老师正在发起【语音互动】发言，快来积极举手参加吧";
const char kVideoInvitation[] = "老师正在邀请你【视频互动】发言，同意后即可与老师交流";
const char kVideoHandsUpCall[] = "老师正在发起【视频互动】发言，快来积极举手参加吧";

// The short profile of the cancel, reject and hang-up messages.
QJsonObject shortProfile(const Profile &profile)
{
    return QJsonObject{{QStringLiteral("unifiedId"), profile.unifiedId},
                       {QStringLiteral("qo_id"), profile.qoId}};
}

// The full profile of the hand-up and agreement messages.
QJsonObject fullProfile(const Profile &profile)
{
    // The full profile extends the short one, so both share the unifiedId and qo_id keys.
    QJsonObject object = shortProfile(profile);
    object.insert(QStringLiteral("avatar"), profile.avatar);
    object.insert(QStringLiteral("signal"), QLatin1String(kSignal));
    object.insert(QStringLiteral("name"), profile.name);
    object.insert(QStringLiteral("deviceType"), QLatin1String(kDeviceType));
    return object;
}

QJsonObject message(const char *type, const QJsonObject &userprofile)
{
    // Example: appRejectType gives {"type":"MICROPHONE_APP_REJECT","data":{"userprofile":{...}}}.
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("userprofile"), userprofile}}}};
}

QString compact(const QJsonObject &object)
{
    // Compact output drops whitespace and newlines, giving one line of UTF-8 text.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool knownMode(int mode)
{
    return mode == 0 || mode == 1;
}

} // namespace

Profile profileFromProperties()
{
    return Profile{Session::userJoinLiveRoomId(), Session::qoId(),
                   Session::avatar(), Session::studentName()};
}

int videoTypeFromProperties()
{
    bool ok = false;
    // toInt fails on an empty or non-numeric value: "1" gives 1, while "" or "abc" fall back to 2.
    const int type = appProperty("videoType").toInt(&ok);
    return ok ? type : video;
}

QString handUpMessage(int videoType, const Profile &profile)
{
    QJsonObject object = message(handUpType, fullProfile(profile));
    // Added beside type and data, not inside userprofile, as a JSON number.
    object.insert(QStringLiteral("videoType"), videoType);
    return compact(object);
}

QString cancelHandUpMessage(const Profile &profile)
{
    return compact(message(cancelHandUpType, shortProfile(profile)));
}

QString appAgreeMessage(const Profile &profile)
{
    return compact(message(appAgreeType, fullProfile(profile)));
}

QString appRejectMessage(const Profile &profile)
{
    return compact(message(appRejectType, shortProfile(profile)));
}

QString hangUpMessage(const Profile &profile)
{
    return compact(message(hangUpType, shortProfile(profile)));
}

QString handUpMessage()
{
    // The properties are read at each call, so a change in the session shows up in the next
    // message.
    return handUpMessage(videoTypeFromProperties(), profileFromProperties());
}

QString cancelHandUpMessage()
{
    return cancelHandUpMessage(profileFromProperties());
}

QString appAgreeMessage()
{
    return appAgreeMessage(profileFromProperties());
}

QString appRejectMessage()
{
    return appRejectMessage(profileFromProperties());
}

QString hangUpMessage()
{
    return hangUpMessage(profileFromProperties());
}

QString offerTitle(int mode, int videoType)
{
    if (!knownMode(mode))
        return QString();
    // An unknown video type gives an empty title, and the dialog keeps its current one.
    if (videoType == voice)
        return QString::fromUtf8(kTitleTemplate).arg(QString::fromUtf8(kVoiceWord));
    if (videoType == video)
        return QString::fromUtf8(kTitleTemplate).arg(QString::fromUtf8(kVideoWord));
    return QString();
}

QString offerBody(int mode, int videoType)
{
    if (!knownMode(mode))
        return QString();
    if (videoType == voice)
        return QString::fromUtf8(mode == 0 ? kVoiceInvitation : kVoiceHandsUpCall);
    if (videoType == video)
        return QString::fromUtf8(mode == 0 ? kVideoInvitation : kVideoHandsUpCall);
    return QString();
}

} // namespace linkmic
