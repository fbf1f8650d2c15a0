#pragma once

// lessonsim: the local lesson service. It answers the student HTTP API of the lesson service on
// 127.0.0.1 the way the real service does, checks every request's appKey and signature with its
// own code, keeps the state a pupil would see and records what the pupil sent, so that tests,
// benchmarks and the demo run the real client against it.
//
// In-process use (tests of any part of Vantrel):
//
//     lessonsim::LessonSim sim;
//     QString error;
//     QVERIFY2(sim.loadScenarioFile(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json", &error),
//              qPrintable(error));
//     QVERIFY(sim.start());                    // port 0: any free port; sim.port() tells which
//     qApp->setProperty("tavrinUrl", sim.baseUrl());
//     ... drive the client ...
//     QTRY_COMPARE(sim.requests("login").size(), 1);
//     QCOMPARE(sim.requests("login").first().headerNames(), (QList<QByteArray>{"os", ...}));
//
// Threads: the server runs on its own thread (and its own worker threads); every member function
// of LessonSim may be called from any thread at any time. Accessors return copies.
//
// The scenario is a JSON object (scenarios/demo.json is a full example). It may be loaded before or
// after start(); loading replaces all state and clears the records. Members (all optional):
//   "appKey", "secret"  the client's application key and signature key (default: the client's own)
//   "smsCode"           the code every SMS request issues (default: six random digits)
//   "pupils"            [{"mobile", "password", "nickName", "name", "userId", "studentId", "qoId", "sex",
//                         "lessonTokens": {"<lessonId>": {"rtmToken", "rtcToken"}} (known tokens of
//                         this pupil alone, for tests; else each lesson's are random),
//                         "lessons": [lessonId, ...] (the lessons whose roster it is on; without it,
//                         every lesson: enter-live refuses any other with code NotOnRoster)}]
//   "courses"           kept as given, for the service's pages
//   "lessons"           [{"lessonId", "name", "liveMode" (4 three-pane, 5 two-pane), "channel",
//                         "roomStatus" (0 before, 1 in class, 2 over), "defaultTheme", "startTime",
//                         "endTime", "hostUserId", "windowUserId", "videoUserId", "rtmUserId",
//                         "signInCoins", "microphoneCoins", "ratingCoins",
//                         "problems": [{"problemId", "correct" ("A" or "A,C"), "coins"}],
//                         "redPackets": [{"redPacketId", "amount", "remaining"}],
//                         "participants": [{"userId", "name", "qoId"}], "pullConfs": [...]}]
//   "version"           {"offer": "none" | "optional" | "forced", "versionCode", "miniVersion",
//                        "updateLog", "updateReason", "createTime", "path" (overrides the packet URL),
//                        "packet": {"name", "file" (relative to the scenario), "entries": {name: text}}}
// Identities: the enter-live reply's user identifiers are the pupil's studentId (the chat room's
// is "chat-<studentId>"), and the pupil's userJoinLiveRoomId (unifiedId) is
// "<channel>_<studentId>_0". Avatars are served at
// /avatar/<id>.png, the packet at /download/<packet name> and a lesson's recording, once
// setRecording() named its file, at /record/<lessonId>.mp4 (the address the lesson list's replay
// button sends).
//
// Sessions: each login gives the pupil a new token and ends the earlier one; the login status
// ("value") is 0 for the device holding the pupil's current login and 1 otherwise. Calls that
// carry a "token" need the current one together with the pupil's "userId" (else LoginExpired).
//
// Classroom: with a broker (setBroker) every enter-live admits the tokens it issues, each pupil's
// own for that lesson, to that lesson's channel alone (a pupil's earlier lesson is closed to it
// from then on); the scripted teacher (simteacher.h, the
// scenario's "teacher" member) joins the lesson over it with tokens of its own and keeps its records
// here (teacherRecords()).
//
// Extending it (pages, classroom hub): the API routes are the table in Service::routes()
// (simroutes.cpp), their operations in simhandlers.cpp; other paths are dispatched by prefix in
// Service::handle().
//
// Pages (simpages.cpp, sources in pages/): the service's course list, lesson list, class chat and
// chat replay pages at the addresses the client builds from its page base (tavrinH5Url = baseUrl()),
// and /qwebchannel.js. Each page talks to the client's web-channel object "bridge" as the real pages
// do and reports to lessonsim what happened in it (pageEvents()): "load" when served, "ready" when
// its channel to the bridge is up, "sent" for every message it gave the bridge, and "call" for every
// script call the client made into it (text as the client wrote it, e.g. "viewInteractMsg('REFRESH')",
// "changeAnsterStatus(1)"). Page requests are not API requests and do not appear in requests().
// A test presses a page's buttons by id (see pages/) or sends any message with the page's own
// script: vantrelSim.send(type, data) or vantrelSim.sendText(text).
//
// Every reply is a JSON envelope {"code": int, "message": text, ...}; "code" 0 is success. The
// codes lessonsim uses for refusals are the Code constants (simrecords.h). A request with a wrong or missing
// appKey or signature is refused with code BadAppKey or BadSignature, and recorded with
// signatureOk false.
//
#include "simrecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vantrel::broker {
class Broker;
}

namespace lessonsim {

class LessonSim
{
public:
    LessonSim();
    ~LessonSim(); // stops the server
    LessonSim(const LessonSim &) = delete;
    LessonSim &operator=(const LessonSim &) = delete;

    // Scenario. On failure returns false, keeps the earlier state and sets *error.
    bool loadScenarioFile(const QString &fileName, QString *error = nullptr);
    bool loadScenario(const QJsonObject &scenario, QString *error = nullptr,
                      const QString &baseDir = QString());

    // Listens on 127.0.0.1:port (0 for any free port). Returns false when the port cannot be bound.
    bool start(quint16 port = 0);
    void stop();
    bool isRunning() const;
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Log lines (the issued SMS codes among them). Default: none. Called on server threads.
    void setLogger(std::function<void(const QString &line)> logger);

    // What the pupil sent.
    QList<RecordedRequest> requests(const QString &operation = QString()) const;
    int requestCount() const;
    QList<LoginRecord> logins() const;
    QList<AnswerRecord> answers() const;
    QList<SignInRecord> signIns() const;
    QList<RatingRecord> ratings() const;
    QList<RedPacketClaim> redPacketClaims() const;
    QList<MicrophoneEndRecord> microphoneEnds() const;
    // What happened in the pages, in order; kind "" for all.
    QList<PageEvent> pageEvents(const QString &kind = QString()) const;
    // What the scripted teacher received and sent, and its timeline's steps, in order; type ""
    // for all.
    QList<TeacherRecord> teacherRecords(const QString &type = QString()) const;
    void addTeacherRecord(const QString &direction, const QString &type, const QString &peer,
                          const QString &text);
    void clearRecords(); // page events and teacher records as well

    // The classroom broker: from now on every token issued at enter-live (the RTM token for the
    // pupil's user id, the RTC token for its RTC uid) is admitted to it with the lesson's channel,
    // so that the broker lets in only the pairs this service issued, each to its own lesson. Null
    // detaches it. The broker must outlive the service.
    void setBroker(vantrel::broker::Broker *broker);
    // Admits user with token to the broker (false without one, or when it fails), in place of its
    // earlier token; with channels, lets it into those channels: a teacher (which also marks who is
    // on air there) in addition to the lessons it teaches already, anyone else into these alone.
    bool admit(const QString &user, const QString &token, const QStringList &channels = {},
               bool teacher = false);
    bool admitRtc(quint32 uid, const QString &token, const QStringList &channels = {}, bool teacher = false);
    // The classroom channels of the scenario's lessons.
    QStringList channels() const;
    // Runs fn with the broker (null when none) while no admission can run: to stop or restart it.
    void withBroker(const std::function<void(vantrel::broker::Broker *broker)> &fn);

    // A message the named page ("chat") sends to the client's bridge at its next poll, as if its
    // own button had been pressed: how the teacher praises the pupil or hands out red packets.
    void queuePageMessage(const QString &page, const QString &text);

    // State a pupil sees.
    QString smsCode(const QString &mobile) const; // last code issued, empty when none
    QString token(const QString &mobile) const;   // current login token, empty when none
    // Logs the pupil in on another device: the login status says so ("value" 1) and the old
    // token is refused from now on.
    bool logInElsewhere(const QString &mobile);
    // Returns false (and keeps the earlier offer) when its packet cannot be built or found.
    bool setVersionOffer(const VersionOffer &offer, QString *error = nullptr);
    VersionOffer versionOffer() const;
    bool setRedPacketRemaining(const QString &redPacketId, int remaining); // 0: all gone
    bool setRoomStatus(qint64 lessonId, int status);                       // 0 before, 1 in class, 2 over
    // Asked, under the service's lock, whenever the pupil asks for a lesson's room status: the status
    // to give (and keep). Lets the status follow what happens in the classroom; null: none.
    void setRoomStatusCheck(std::function<int(qint64 lessonId, int roomStatus)> check);
    // Called on a server thread with every request once it is recorded, before its reply goes out
    // (a next fault set then is in place for the client's next call); null: none.
    void setRequestObserver(std::function<void(const RecordedRequest &request)> observer);
    // Serves fileName (a video) as the lesson's recording; an empty name withdraws it. Returns
    // false when the lesson does not exist. Loading a scenario forgets the recordings.
    bool setRecording(qint64 lessonId, const QString &fileName);
    void setFault(const QString &operation, const Fault &fault);
    void clearFaults();
    void releaseHungRequests();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace lessonsim
