#pragma once

// The service behind lessonsim's HTTP server: routing, the appKey/signature/token checks, the
// operations of the student API and the state they change. The route table and the dispatch are in
// simroutes.cpp, the operations in simhandlers.cpp, the records in simrecords.cpp, the scenario and
// the state changes in simservice.cpp. It knows nothing of sockets, so it can
// be driven directly (the fuzz target does). All members are thread-safe.

#include "simrecords.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <functional>
#include <mutex>

namespace lessonsim {

struct Incoming
{
    QByteArray method;
    QByteArray target;
    QList<Header> headers;
    QByteArray body;
};

struct Outgoing
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QString filePath; // when set, the reply is this file's content (the packet)
    QList<Header> headers;
    bool hasFault = false;
    Fault fault;
};

// Parses a request head: request line and header lines up to the blank line. Returns false when
// the request line is malformed.
bool parseHead(const QByteArray &head, Incoming *in);

class Service
{
public:
    Service();

    bool loadScenario(const QJsonObject &scenario, const QString &baseDir, QString *error);
    void setBaseUrl(const QString &baseUrl);
    QString baseUrl() const;
    void setLogger(std::function<void(const QString &)> logger);

    Outgoing handle(const Incoming &in);

    QList<RecordedRequest> requests(const QString &operation) const;
    int requestCount() const;
    QList<LoginRecord> logins() const;
    QList<AnswerRecord> answers() const;
    QList<SignInRecord> signIns() const;
    QList<RatingRecord> ratings() const;
    QList<RedPacketClaim> redPacketClaims() const;
    QList<MicrophoneEndRecord> microphoneEnds() const;
    QList<PageEvent> pageEvents(const QString &kind) const;
    void clearRecords();
    void addTeacherRecord(TeacherRecord record);
    QList<TeacherRecord> teacherRecords(const QString &type) const;
    void queuePageMessage(const QString &page, const QString &text);

    // Called (with the service's lock held, before the reply goes out) for every pair enter-live
    // issues: the pupil's RTM user id and RTM token, its RTC uid and RTC token, and the lesson's
    // channel, the only one they let in. Each pupil has tokens of its own for each lesson (128
    // random bits each), the same at every enter-live of that lesson.
    using TokensIssued = std::function<void(const QString &rtmUser, const QString &rtmToken, quint32 rtcUid,
                                            const QString &rtcToken, const QString &channel)>;
    void setTokensIssued(TokensIssued hook);
    // The classroom channels of the scenario's lessons.
    QStringList channels() const;
    // Called (with the service's lock held) when the room status of a lesson is asked for: returns the
    // status to give, which the lesson keeps from then on.
    using RoomStatusCheck = std::function<int(qint64 lessonId, int roomStatus)>;
    void setRoomStatusCheck(RoomStatusCheck check);
    // Called (without the lock) with every request once it is recorded, before its reply goes out.
    using RequestObserver = std::function<void(const RecordedRequest &request)>;
    void setRequestObserver(RequestObserver observer);

    QString smsCode(const QString &mobile) const;
    QString token(const QString &mobile) const;
    bool logInElsewhere(const QString &mobile);
    bool setVersionOffer(const VersionOffer &offer, QString *error);
    VersionOffer versionOffer() const;
    bool setRedPacketRemaining(const QString &redPacketId, int remaining);
    bool setRoomStatus(qint64 lessonId, int status);
    bool setRecording(qint64 lessonId, const QString &fileName);
    void setFault(const QString &operation, const Fault &fault);
    void clearFaults();

    struct Pupil
    {
        QString mobile, password, nickName, name, qoId;
        qint64 userId = 0, studentId = 0;
        int sex = 1;
        // Tokens a scenario names for this pupil alone (lesson id -> RTM, RTC): tests that need
        // to know them; any other lesson's are random.
        QHash<qint64, QPair<QString, QString>> lessonTokens;
        // The lessons whose roster the pupil is on (the scenario's "lessons"; without it, all).
        QSet<qint64> lessons;
        bool onEveryLesson = true;
        bool isOn(qint64 lessonId) const { return onEveryLesson || lessons.contains(lessonId); }
    };
    struct Session
    {
        QString token;
        QString deviceId;
        bool valid = false;
    };
    struct Problem
    {
        QString problemId, correct;
        int coins = 0;
    };
    struct RedPacket
    {
        QString id;
        int amount = 0, remaining = 0;
        QSet<qint64> claimedBy;
    };
    struct Participant
    {
        qint64 userId = 0;
        QString name, qoId;
    };
    struct Lesson
    {
        qint64 lessonId = 0;
        QString name, channel, coverImageUrl, startTime, endTime;
        int liveMode = 4, roomStatus = 1, defaultTheme = 1;
        qint64 hostUserId = 0, windowUserId = 0, videoUserId = 0, rtmUserId = 0;
        int signInCoins = 0, microphoneCoins = 0, ratingCoins = 0;
        QList<Problem> problems;
        QList<RedPacket> redPackets;
        QList<Participant> participants;
        QJsonArray pullConfs;
        QString recordingFile; // the video served at /record/<lessonId>.mp4; empty: none
    };
    struct State
    {
        QByteArray appKey, secret;
        QString fixedSmsCode;
        QList<Pupil> pupils;
        QList<Lesson> lessons;
        QJsonArray courses;
        VersionOffer offer;
        QByteArray packet; // built packet, when offer.packetFile is empty
    };

private:
    // The service's records of the pupil's requests; the caller holds m_mutex.
    void clearRequestRecordsLocked();
    // The service's web pages (simpages.cpp); true when path is one of theirs.
    static bool isPagePath(const QByteArray &path);
    Outgoing servePage(const Incoming &in, const QByteArray &path, const QByteArray &rawQuery);
    void recordPageEvent(const QString &page, const QString &kind, const QString &text, const QString &url);
    void logPageReport(const QJsonObject &report) const;

    struct Context;
    struct Route;
    using Op = void (Service::*)(Context &);
    static const QList<Route> &routes();

    // Operations; called with the lock held.
    void getVersion(Context &c);
    void getVerification(Context &c);
    void loginFast(Context &c);
    void login(Context &c);
    void logout(Context &c);
    void getLoginStatus(Context &c);
    void getCourseStatus(Context &c);
    void getRoomId(Context &c);
    void enterLive(Context &c);
    void leaveLive(Context &c);
    void getUserInfo(Context &c);
    void signIn(Context &c);
    void microphoneEnd(Context &c);
    void drawRedPacket(Context &c);
    void canAssessment(Context &c);
    void curriculumAssessment(Context &c);
    void answer(Context &c);

    bool checkSignature(const Route &route, Context &c) const;
    Pupil *pupilByMobile(const QString &mobile);
    Pupil *pupilByToken(const QByteArray &token);
    Lesson *lessonById(qint64 lessonId);
    Lesson *lessonByChannel(const QString &channel);
    QString unifiedId(const Lesson &lesson, const Pupil &pupil) const;
    QString avatarUrl(qint64 id) const;
    QJsonObject versionValue() const;
    void startSession(Context &c, Pupil &pupil, const QString &deviceId, const QString &kind);
    bool buildPacket(State &state, QString *error) const;

    mutable std::mutex m_mutex;
    State m_state;
    QHash<qint64, Session> m_sessions;  // by userId
    QHash<QString, QString> m_smsCodes; // by mobile
    QHash<QString, Fault> m_faults;
    QString m_baseUrl;
    std::function<void(const QString &)> m_logger;
    TokensIssued m_tokensIssued;
    QHash<QPair<qint64, qint64>, QPair<QString, QString>> m_classroomTokens; // (pupil, lesson) -> RTM, RTC
    RoomStatusCheck m_roomStatusCheck;
    RequestObserver m_requestObserver;

    qint64 m_sequence = 0;
    QList<RecordedRequest> m_requests;
    QList<LoginRecord> m_logins;
    QList<AnswerRecord> m_answers;
    QList<SignInRecord> m_signIns;
    QList<RatingRecord> m_ratings;
    QList<RedPacketClaim> m_claims;
    QList<MicrophoneEndRecord> m_microphoneEnds;
    qint64 m_pageSequence = 0;
    QList<PageEvent> m_pageEvents;
    qint64 m_teacherSequence = 0;
    QList<TeacherRecord> m_teacherRecords;
    QHash<QString, QStringList> m_pageMessages; // by page, waiting for its poll
    // What the pupil has done, kept apart from the records, which clearRecords() forgets.
    QSet<QString> m_answered;           // "studentId/problemId" already paid
    QSet<QString> m_signedIn;           // "lessonId/studentId"
    QHash<QString, int> m_ratingCounts; // "lessonId/studentId" -> ratings given
};

} // namespace lessonsim
