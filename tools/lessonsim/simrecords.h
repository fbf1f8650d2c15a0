#pragma once

// What lessonsim records and is scripted with: the requests as they arrived, the pupil's logins,
// answers, sign-ins, ratings, red-packet claims and link-mic ends, the pages' and the teacher's
// events, the version offer and the faults. Plain values, shared by the service (simservice.h) and
// its front (lessonsim.h).
//
// Operation names (used by requests(), setFault() and the records) are the client's own:
// "getVersion", "getVerification", "loginFast", "login", "logout", "getLoginStatus",
// "getCourseStatus", "getRoomId", "enterLive", "leaveLive", "getUserInfo", "getHeadPhoto",
// "signIn", "microphoneEnd", "drawRedPacket", "canAssessment", "curriculumAssessment", "answer",
// "packet" for the upgrade packet download and "recording" for a recorded lesson's video. A request
// that matches none has an empty name.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace lessonsim {

namespace Code {
enum : int
{
    Ok = 0,
    BadParameter = 10001,
    RedPacketGone = 10002, // the service's own code: "all packets taken"
    AlreadyClaimed = 10003,
    BadAppKey = 40001,
    BadSignature = 40002,
    LoginExpired = 40003,
    BadCredentials = 40004,
    UnknownMobile = 40005,
    UnknownLesson = 40010,
    UnknownRedPacket = 40011,
    WrongStudent = 40012,
    NotOnRoster = 40013, // enter-live for a lesson the pupil is not on
    NotFound = 40400,
    MethodNotAllowed = 40500,
    InjectedFailure = 50000,
};
}

struct Header
{
    QByteArray name;  // as sent, case kept
    QByteArray value; // leading and trailing blanks removed
};

// One request as it arrived, with lessonsim's verdict and reply.
struct RecordedRequest
{
    qint64 sequence = 0;      // 1, 2, ... in order of arrival
    QString operation;        // see the list above; empty for an unknown path
    QByteArray method;        // "GET", "POST", ...
    QByteArray target;        // request target as on the wire ("/path?query")
    QByteArray path;          // target up to the first "?"
    QByteArray query;         // target after the first "?", as on the wire (not decoded)
    QList<Header> headers;    // in the order they were sent
    QByteArray body;          // as sent
    bool signatureOk = false; // appKey and signature accepted (true for operations that carry none)
    int httpStatus = 0;
    int code = -1;    // "code" of the reply envelope; -1 when the reply is not an envelope
    QByteArray reply; // reply body (empty for the packet and avatar downloads)

    // First header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QList<QByteArray> headerNames() const;
    // Query or form values, percent-decoded (form bodies also turn "+" into a blank).
    QString queryValue(const QString &name) const;
    QString formValue(const QString &name) const;
};

// Something that happened in one of lessonsim's pages.
struct PageEvent
{
    qint64 sequence = 0;
    QString page; // "courseList", "lessonList", "chat", "chatReplay", "feedback"
    QString kind; // "load", "ready", "sent", "call"
    QString text; // "sent": the message text; "call": the script call; "load": the request target
    QString url;  // the page's address
};

struct LoginRecord
{
    QString mobile;
    QString deviceId;
    QString kind; // "password" or "sms"
    bool accepted = false;
};

struct AnswerRecord
{
    qint64 lessonId = 0; // the lesson whose channel the answer named (0 when none matches)
    QJsonObject body;    // the request's JSON body as sent
    bool correct = false;
    int coins = 0;
};

struct SignInRecord
{
    qint64 lessonId = 0;
    qint64 studentId = 0;
    int coins = 0; // 0 for a repeated sign-in
};

struct RatingRecord
{
    QJsonObject body;
    int coins = 0;
};

struct RedPacketClaim
{
    QJsonObject body;
    QString redPacketId;
    bool won = false;
    int amount = 0;
    int code = 0;
};

struct MicrophoneEndRecord
{
    QString liveRoomId;
    QString responderId;
    qint64 studentId = 0;
    int coins = 0;
};

// A classroom message the scripted teacher (simteacher.h) received or sent, or a step of its
// timeline it ran or skipped.
struct TeacherRecord
{
    qint64 sequence = 0;
    QString direction; // "received", "sent", "step"
    QString type;      // the message's "type" ("" when it has none); for a step its action
    QString peer;      // the other side's RTM user id; empty for a channel message and a step
    QString text;      // the message as sent; for a step "done", "skipped: ..." or "failed: ..."
    bool isPeer() const { return !peer.isEmpty(); }
};

enum class OfferKind
{
    None,     // updateType 0
    Forced,   // updateType 1: required when a newer version exists
    Optional, // updateType 2: offered; required only below miniVersion
};

struct VersionOffer
{
    OfferKind kind = OfferKind::None;
    QString versionCode = QStringLiteral("3.0.0");
    QString miniVersion = QStringLiteral("3.0.0");
    QString updateLog;
    QString updateReason;
    QString createTime;
    // The packet lessonsim serves under /download/<packetName>. When packetFile is empty it builds
    // a small zip of packetEntries (file name -> content) plus, unless they name one, a "VERSION"
    // file holding versionCode.
    QString packetName = QStringLiteral("vantrelixUpgradePacket.zip");
    QString packetFile;
    QMap<QString, QByteArray> packetEntries;
    // The "path" sent in the reply; empty means lessonsim's own packet address.
    QString pathOverride;
};

// Makes calls of one operation misbehave.
struct Fault
{
    enum Kind
    {
        Status,   // reply with httpStatus, headers and body (no envelope checks)
        Envelope, // HTTP 200 with {"code": code, "message": message}
        Drop,     // close the connection without a reply
        Hang,     // never answer; releaseHungRequests() or stop() closes the connection
        Delay,    // answer normally after delayMs
        Stall,    // send the head and the first cutAfterBytes bytes of the normal body, then
                  // nothing until releaseHungRequests() or stop() closes the connection
        Truncate, // announce the whole body, send its first cutAfterBytes bytes and close
    };
    Kind kind = Status;
    int httpStatus = 500;
    QList<Header> headers; // extra reply headers of Status (a redirect's "Location")
    QByteArray body;
    int code = Code::InjectedFailure;
    QString message = QStringLiteral("服务器内部错误");
    int delayMs = 0; // Delay's wait; Status and Envelope also answer this much later when set
    qint64 cutAfterBytes = 0;
    int times = -1; // how many calls it affects; -1: until cleared
};

} // namespace lessonsim
