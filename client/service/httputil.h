#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "kit/lifetime.h"

#include <functional>
#include <optional>

class QHostAddress;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The client of the student HTTP API. Every operation builds one signed request from the
// application properties and either waits for the reply in a nested event loop (synchronous: the
// body, or an empty array on failure) or returns at once and hands the body over with one of the
// signals below (asynchronous). Everything runs on the user-interface thread.
//
// The QByteArray of a signal is allocated for that one reply and belongs to the receiver from the
// moment of emission. An asynchronous request that failed delivers an empty array.
class HttpUtil : public QObject
{
    Q_OBJECT

public:
    static HttpUtil *getInstance();
    ~HttpUtil() override;

    // Account
    QByteArray getVersion(QString url, bool async);
    QByteArray getVerification(QString url, const QString &mobile);
    QByteArray loginFast(QString url, const QString &mobile, const QString &checkCode);
    QByteArray login(QString url, const QString &mobile, const QString &password);
    QByteArray logout(QString url);
    void getLoginStatus(QString url);
    // The same query for one login: done gets the body (empty on failure), unless context (the
    // login) has gone by then.
    void getLoginStatus(QString url, QObject *context, std::function<void(const QByteArray &)> done);

    // Lesson
    QByteArray getCourseStatus(QString url);
    // The same query without a nested event loop: done gets the body (empty on failure), unless
    // context has gone by then.
    void getCourseStatus(QString url, QObject *context, std::function<void(const QByteArray &)> done);
    QByteArray getRoomId(QString url);
    QByteArray enterLive(QString url);
    QByteArray leaveLive(QString url);
    // The same request without a nested event loop: done gets the body (empty on failure), unless
    // context has gone by then.
    void leaveLive(QString url, QObject *context, std::function<void(const QByteArray &)> done);
    // At most one request per participant is in flight: a second one for the same participant
    // while the first runs is dropped (a flapping participant costs one request, not one per flap).
    void getUserInfo(QString &unifiedId, QString url);
    // Photo addresses come from other participants' messages: only an address that
    // isFetchablePhotoUrl accepts, and whose host resolves to no loopback or private-network
    // address (unless it is the service's own host), is fetched; at most kMaxPhotoBytes within the
    // request time limit, one request per participant in flight. Refused addresses deliver nothing.
    void getHeadPhoto(QString &unifiedId, QString url);

    // Classroom activity. The answers to a sign-in, a red packet drawn and the rating (asked for,
    // sent) belong to the lesson (a sign-in: the lesson or the replay, of) they were sent in: once it
    // has ended they are dropped, never delivered to whatever stands then, the next one included.
    void signIn(QString url, Lifetime::Kind of = Lifetime::Lesson);
    void microphoneEnd(QString url, bool async);
    void drawRedPacket(QString url);
    void canAssessment(QString url);
    void curriculumAssessment(QString url, QVariantMap &params);
    QByteArray answer(QString url);

    // Synchronous GET / POST of a prepared request: the body, or an empty array on failure.
    QByteArray getRequest(QNetworkRequest request);
    QByteArray postRequest(QNetworkRequest request, QByteArray body);

    // Limit of a synchronous wait and of an asynchronous transfer without progress (30000 ms).
    void setRequestTimeout(int milliseconds);
    int requestTimeout() const { return m_timeoutMs; }

    // The one manager every request of the process goes through.
    QNetworkAccessManager *networkAccessManager() const { return m_manager; }

    // The largest photo (or participant reply) taken; a larger one is abandoned while it arrives.
    static constexpr qint64 kMaxPhotoBytes = 2 * 1024 * 1024;
    // http or https with a host and no user info; a loopback or private-network address literal (or
    // a local name) only when host and port are the service's own (property tavrinUrl, tavrinH5Url
    // or userInfoUrl).
    static bool isFetchablePhotoUrl(const QString &url);
    // Loopback, private, link-local, shared, multicast or unspecified: nowhere a photo lives.
    static bool isLocalNetworkAddress(const QHostAddress &address);

    // The text a GET signs: the URL after its last "?", or the whole URL when it has none.
    static QString signedQueryOf(const QString &url);
    // "name=value&..." with every value percent-encoded; this is both the body and the signed text.
    static QByteArray formBody(const QList<QPair<QString, QString>> &fields);
    // A body as it may appear in the log: secret values (tokens, passwords, codes) replaced.
    static QString redactForLog(const QByteArray &body);

    // The operations of the API, one row each of the endpoint table in httputil.cpp (log line,
    // headers in the order sent, what is signed).
    enum class Operation
    {
        Version,
        Verification,
        LoginFast,
        Login,
        Logout,
        LoginStatus,
        CourseStatus,
        RoomId,
        EnterLive,
        LeaveLive,
        UserInfo,
        HeadPhoto,
        SignIn,
        MicrophoneEnd,
        DrawRedPacket,
        CanAssessment,
        CurriculumAssessment,
        Answer,
    };

signals:
    void finishVersion(QByteArray *bytes);
    void userInfo(QString &unifiedId, QByteArray *bytes);
    void headPhoto(QString &unifiedId, QByteArray *bytes);
    void loginStatus(QByteArray *bytes);
    void finishSignIn(QByteArray *bytes);
    void finishMicrophoneEnd(QByteArray *bytes);
    void finishDrawRedPacket(QByteArray *bytes);
    void finishCanAssessment(QByteArray *bytes);
    void finishCurriculumAssessment(QByteArray *bytes);

private:
    HttpUtil();

    QNetworkRequest newRequest(const QString &url) const;
    // Logs the operation's line and builds its request: the headers from the session and the
    // client identity, signed over what the table names (body: the form text; ownMessage: the
    // operation's own text).
    QNetworkRequest buildRequest(Operation op, const QString &url, const QByteArray &body = QByteArray(),
                                 const QString &ownMessage = QString()) const;
    // Synchronous: a POST of body when there is one, else a GET.
    QByteArray call(Operation op, const QString &url, const QByteArray *body = nullptr,
                    const QString &ownMessage = QString());
    // Asynchronous: the body arrives through signal; with of, only while the lesson or replay of
    // that kind that stood when it was sent still does.
    void callAsync(Operation op, const QString &url, const QByteArray *body,
                   void (HttpUtil::*signal)(QByteArray *), std::optional<Lifetime::Kind> of = std::nullopt);
    // The one place a request is signed.
    void sign(QNetworkRequest &request, const QString &message) const;
    QByteArray waitForReply(QNetworkReply *reply, QTimer *timer, bool post);
    // Sends asynchronously; on completion calls deliver with the body (empty on failure).
    void sendAsync(QNetworkRequest request, const QByteArray *postBody,
                   std::function<void(QNetworkReply *, QByteArray *)> deliver,
                   const QString &unifiedId = QString(), bool tagged = false);
    using TaggedSignal = void (HttpUtil::*)(QString &, QByteArray *);
    // One GET per participant in flight, its body capped at kMaxPhotoBytes and its whole transfer
    // at the request time limit; delivers through signal (empty body on any failure).
    void fetchForParticipant(QSet<QString> &inFlight, const QString &unifiedId, QNetworkRequest request,
                             TaggedSignal signal);
    void deliver(void (HttpUtil::*signal)(QByteArray *), QByteArray *bytes);
    void deliverTagged(void (HttpUtil::*signal)(QString &, QByteArray *), QString &unifiedId,
                       QByteArray *bytes);

    QNetworkAccessManager *m_manager;
    int m_timeoutMs = 30000;
    QSet<QString> m_userInfoInFlight;
    QSet<QString> m_photosInFlight;
};
