#pragma once

// The student service's operations as they travel: method, path and the program's own header lines
// in the order they go on the wire. The one record of them for the tests of the request builders,
// of lessonsim's routes and of the two together.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QMap>
#include <QString>
#include <QStringList>

namespace endpointtable {

struct Endpoint
{
    QString method;
    QString path;
    QStringList headers;
};

inline const QMap<QString, Endpoint> &all()
{
    const QStringList lessonGet{"appKey", "content-type", "userId", "did", "os", "token", "signature"};
    const QStringList activityGet{"appKey", "userId", "token", "did", "signature"};
    // clang-format off
    static const QMap<QString, Endpoint> table{
        {"getVersion",           {"GET",  "/student/base/version/getVersion", {"appKey", "signature"}}},
        {"getVerification",      {"POST", "/student/user/user/getCheckCode", {"appKey", "signature"}}},
        {"loginFast",            {"POST", "/student/user/user/fastLoginForPC", {"os", "version", "appKey", "signature"}}},
        {"login",                {"POST", "/student/user/user/login", {"os", "version", "content-type", "appKey", "signature"}}},
        {"logout",               {"POST", "/student/user/user/logout", {"content-type", "appKey", "userId", "token", "deviceId", "os", "signature"}}},
        {"getLoginStatus",       {"GET",  "/student/user/user/getLoginStatus", {"appKey", "userId", "deviceId", "signature"}}},
        {"getCourseStatus",      {"GET",  "/student/app-live/live/room/roomStatusByLessonId", lessonGet}},
        {"getRoomId",            {"GET",  "/app-live/live/room/infoByLessonId", lessonGet}},
        {"enterLive",            {"POST", "/student/app-live/live/room/student/join", {"content-type", "userId", "did", "os", "token", "appKey", "signature"}}},
        {"leaveLive",            {"GET",  "/student/app-live/live/room/student/leave", {"userId", "token", "appKey", "did", "os", "signature"}}},
        {"getUserInfo",          {"GET",  "/app-live/live/room/listStudentByUid", {"signature"}}},
        {"signIn",               {"GET",  "/student/app-live/redpacket/student/lesson/clock", activityGet}},
        {"microphoneEnd",        {"GET",  "/student/app-live/redpacket/student/responder/draw", {"signature", "appKey", "userId", "token", "did"}}},
        {"drawRedPacket",        {"POST", "/student/app-live/redpacket/student/draw", {"content-type", "appKey", "userId", "token", "did", "os", "signature"}}},
        {"canAssessment",        {"GET",  "/student/app-live/base/comment/countCommentByStudentId", activityGet}},
        {"curriculumAssessment", {"POST", "/student/base/comment/saveStudentComment", {"content-type", "appKey", "userId", "token", "did", "signature"}}},
        {"answer",               {"POST", "/student/app-live/interactive/answer/problem", {"content-type", "userId", "token", "appKey", "did", "os", "signature"}}},
    };
    // clang-format on
    return table;
}

// The operation of a test row: its name up to the first blank ("getVersion async" is getVersion).
inline const Endpoint &of(const QString &operation)
{
    static const Endpoint none;
    const auto it = all().constFind(operation.section(QLatin1Char(' '), 0, 0));
    return it == all().constEnd() ? none : *it;
}

// The application properties that hold the operations' addresses, in the order the program sets
// them, each with its path.
inline const QList<QPair<QString, QString>> &addressProperties()
{
    // clang-format off
    static const QList<QPair<QString, QString>> list = [] {
        const QPair<const char *, const char *> names[] = {
            {"obtainVerificationUrl", "getVerification"}, {"versionUrl", "getVersion"},
            {"loginFastUrl", "loginFast"}, {"loginUrl", "login"}, {"logoutUrl", "logout"},
            {"loginStatusUrl", "getLoginStatus"}, {"obtainRoomStatusUrl", "getCourseStatus"},
            {"enterLiveUrl", "enterLive"}, {"leaveLiveUrl", "leaveLive"}, {"answerUrl", "answer"},
            {"userInfoUrl", "getUserInfo"}, {"signInUrl", "signIn"}, {"microphoneEndUrl", "microphoneEnd"},
            {"redPacketUrl", "drawRedPacket"}, {"canAssessmentUrl", "canAssessment"},
            {"curriculumAssessmentUrl", "curriculumAssessment"}, {"obtainRoomIdUrl", "getRoomId"},
        };
        QList<QPair<QString, QString>> out;
        for (const auto &name : names)
            out.append({QString::fromLatin1(name.first), of(QString::fromLatin1(name.second)).path});
        return out;
    }();
    // clang-format on
    return list;
}

} // namespace endpointtable
