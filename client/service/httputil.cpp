/*
 * Sends the client's requests to the lesson service, and fetches avatars from other hosts, through
 * one process-wide network manager. Each operation has a row in an endpoint table that fixes its
 * log line, its headers in order and what its signature covers; buildRequest turns that row into a
 * request. call then blocks in a local event loop until the reply arrives or the time runs out,
 * while callAsync and sendAsync hand the body to a signal or a callback later. Participant lookups
 * and avatar downloads go through fetchForParticipant, which keeps at most one request per
 * participant in flight and caps both size and time. Reply bodies are logged only after secret
 * fields are replaced.
 */
#include "httputil.h"

#include "common/hmacsha1.h"
#include "common/replybody.h"
#include "httpheaderutil.h"
#include "kit/appproperties.h"
#include "kit/lifetime.h"
#include "kit/session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The service's own addresses, as the start-up table set them.
QString textProperty(const char *name)
{
    // A missing property gives an empty text; its origin is then empty and matches no address.
    return QCoreApplication::instance()->property(name).toString();
}

// A property as a 32-bit decimal integer; anything else is 0.
int intValue(const QVariant &value)
{
    // The value is parsed from its text, so an int and a numeric string both work: "42" gives 42,
    // while "4x" or "3000000000" (beyond int) gives 0.
    bool ok = false;
    const int number = value.toString().toInt(&ok, 10);
    return ok ? number : 0;
}

const QByteArray kJson = "application/json";
const QByteArray kForm = "application/x-www-form-urlencoded";

// Objects judge each key by its own name, and arrays hand their parent key's flag to every
// element. A non-null scalar under a flagged key is replaced. For example, {"token":"abc","n":[1]}
// keeps n and replaces the token's value.
QJsonValue redactJson(const QJsonValue &value, bool secret)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = redactJson(it.value(), HttpHeaderUtil::isSecretName(it.key()));
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = redactJson(array.at(i), secret);
        return array;
    }
    if (secret && !value.isNull())
        return HttpHeaderUtil::redactedValue();
    return value;
}

} // namespace

// A function-local static, built on the first call and kept until exit, so every caller shares one
// manager and one set of in-flight lists.
HttpUtil *HttpUtil::getInstance()
{
    static HttpUtil instance;
    return &instance;
}

// The manager lives until the process ends: replies may still refer to it during shutdown.
HttpUtil::HttpUtil() : m_manager(new QNetworkAccessManager)
{
}

HttpUtil::~HttpUtil() = default;

// This only affects waits started later: each synchronous wait, transfer time-out and avatar
// deadline reads m_timeoutMs when it begins.
void HttpUtil::setRequestTimeout(int milliseconds)
{
    m_timeoutMs = milliseconds;
}

// Without a "?", lastIndexOf gives -1, so the whole URL is signed. "h/x?a=1&b=2" gives "a=1&b=2".
QString HttpUtil::signedQueryOf(const QString &url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('?')) + 1);
}

// The fields keep the given order, and for Signed::Body this text is also the signed message, so
// reordering changes the signature. {mobile, "1 2"} gives "mobile=1%202"; an empty list gives an
// empty body.
QByteArray HttpUtil::formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

QString HttpUtil::redactForLog(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Only a document whose top level is an object or an array takes the JSON path. Invalid JSON
    // and bare scalars are treated as form text. The logged JSON is compact and its keys are in
    // QJsonObject's sorted order, so it may differ in layout from what was received.
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        const QJsonValue redacted =
            redactJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), false);
        return QString::fromUtf8(redacted.isObject()
                                     ? QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact));
    }
    // A form text: "name=value&..." pairs.
    QString text = QString::fromUtf8(body);
    // Each match is one pair at the start of the text or after "&": group 2 is the name and group
    // 3 the value up to the next "&".
    static const QRegularExpression pair(QStringLiteral("(^|&)([^=&]*)=([^&]*)"));
    QString out;
    int last = 0;
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The name is percent-decoded before it is judged, so an encoded secret name is still
        // caught.
        if (!HttpHeaderUtil::isSecretName(QUrl::fromPercentEncoding(m.captured(2).toUtf8())))
            continue;
        // Text between secret values is copied unchanged. For "mobile=1&password=x", out gets
        // "mobile=1&password=" plus the redacted value, and last moves past "x".
        out += text.mid(last, m.capturedStart(3) - last) + HttpHeaderUtil::redactedValue();
        last = m.capturedEnd(3);
    }
    return out + text.mid(last);
}

namespace {

// "host:port" of an address, the port defaulted by its scheme; empty without a host.
QString originOf(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return QString();
    const int port = url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    return host + QLatin1Char(':') + QString::number(port);
}

// The service's own addresses. Host and port both count: with the service on loopback, any other
// port there is someone else's server.
bool isServiceOrigin(const QUrl &url)
{
    const QString origin = originOf(url);
    if (origin.isEmpty())
        return false;
    // An address is the service's if it matches any one of these three configured addresses on
    // both host and port.
    for (const char *name : {"tavrinUrl", "tavrinH5Url", "userInfoUrl"}) {
        if (originOf(QUrl(textProperty(name))) == origin)
            return true;
    }
    return false;
}

} // namespace

bool HttpUtil::isLocalNetworkAddress(const QHostAddress &input)
{
    QHostAddress address = input;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    // These are the unspecified, loopback, private, shared, link-local, site-local, multicast and
    // reserved blocks of both address families.
    static const char *const subnets[] = {"0.0.0.0/8",      "10.0.0.0/8",    "100.64.0.0/10",  "127.0.0.0/8",
                                          "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/3",
                                          "::/128",         "::1/128",       "fc00::/7",       "fe80::/10",
                                          "fec0::/10",      "ff00::/8"};
    for (const char *subnet : subnets) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(subnet))))
            return true;
    }
    return false;
}

bool HttpUtil::isFetchablePhotoUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host().toLower();
    // Strict parsing is used, only http and https are allowed, there must be a host, and user info
    // is refused.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        host.isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    // The service's own addresses pass even if they sit on loopback.
    if (isServiceOrigin(parsed))
        return true;
    // A host that is not an address literal gives a null QHostAddress and falls through to the
    // name rules.
    const QHostAddress literal(host);
    if (!literal.isNull())
        return !isLocalNetworkAddress(literal);
    // A name passes unless it is localhost, lies under .localhost, or has no dot (a single label
    // such as "nas"). getHeadPhoto checks resolved names again.
    return host != QLatin1String("localhost") && !host.endsWith(QLatin1String(".localhost")) &&
           host.contains(QLatin1Char('.'));
}

QNetworkRequest HttpUtil::newRequest(const QString &url) const
{
    // Each request starts from a copy of the default TLS configuration with these two settings
    // forced.
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Certificates are verified; only current protocol versions are offered.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setProtocol(QSsl::SecureProtocols);
    request.setSslConfiguration(ssl);
    return request;
}

void HttpUtil::sign(QNetworkRequest &request, const QString &message) const
{
    // The message is signed as UTF-8, keyed by the application secret, and the result is sent as
    // the "signature" header.
    const std::string signature =
        makeSignature(message.toUtf8().toStdString(), AppProperties::strSecret().toUtf8().toStdString());
    request.setRawHeader("signature", QByteArray::fromStdString(signature));
}

QByteArray HttpUtil::getRequest(QNetworkRequest request)
{
    // The timer starts before the request, so the limit covers sending as well as waiting.
    // waitForReply stops it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(m_timeoutMs);
    timer.start();
    QNetworkReply *reply = m_manager->get(request);
    return waitForReply(reply, &timer, false);
}

QByteArray HttpUtil::postRequest(QNetworkRequest request, QByteArray body)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(m_timeoutMs);
    timer.start();
    QNetworkReply *reply = m_manager->post(request, body);
    return waitForReply(reply, &timer, true);
}

namespace {

// Whether what was read of a finished reply is its whole body; a body cut short is logged as the
// failed request it is.
bool wholeBody(const QNetworkReply *reply, const QByteArray &body)
{
    if (vantrel::common::bodyComplete(reply, body.size()))
        return true;
    qDebug() << "网络请求错误..." << "the connection closed within the body after" << body.size() << "bytes";
    return false;
}

} // namespace

// The caller is blocked, but the nested loop keeps processing other events, timers and UI
// included, so other code may run (and call in again) while this waits.
QByteArray HttpUtil::waitForReply(QNetworkReply *reply, QTimer *timer, bool post)
{
    QEventLoop loop;
    connect(timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply is already finished, or the time has already run out, the loop is not entered
    // at all.
    if (!reply->isFinished() && timer->isActive())
        loop.exec();
    // This is read before stop(): a single-shot timer that is no longer active has fired.
    const bool timedOut = !timer->isActive();
    timer->stop();

    QByteArray result;
    // A reply that has arrived is judged on its own, even when a nested wait let the time run
    // out meanwhile; only an unfinished reply is a time-out.
    if (reply->isFinished()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // For a POST, any status but 200 gives an empty result, including 0 when no HTTP answer
        // came. A GET is judged by reply->error(), which Qt also sets for HTTP error statuses.
        if (post && status != 200) {
            // Not accepted: nothing to report beyond the empty result.
        } else if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "网络请求错误..." << reply->errorString();
        } else if (QByteArray body = reply->readAll(); wholeBody(reply, body)) {
            result = body;
            qDebug().noquote() << "请求结果：" + redactForLog(result);
        }
    } else if (timedOut) {
        qDebug() << "网络请求超时...";
        reply->disconnect(&loop);
        // The partial reply is dropped, and the result stays empty.
        reply->abort();
    }
    // Deletion is deferred to the event loop, so reply stays valid until this function has
    // returned.
    reply->deleteLater();
    return result;
}

// Signals carry heap arrays that the receiving side takes over. With no receiver connected, the
// array is freed here instead.
void HttpUtil::deliver(void (HttpUtil::*signal)(QByteArray *), QByteArray *bytes)
{
    // Nobody to take the array: do not leak it.
    if (!isSignalConnected(QMetaMethod::fromSignal(signal))) {
        delete bytes;
        return;
    }
    emit(this->*signal)(bytes);
}

// This is the same as deliver, for signals that also name the participant; unifiedId is passed on
// by reference.
void HttpUtil::deliverTagged(void (HttpUtil::*signal)(QString &, QByteArray *), QString &unifiedId,
                             QByteArray *bytes)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(signal))) {
        delete bytes;
        return;
    }
    emit(this->*signal)(unifiedId, bytes);
}

void HttpUtil::sendAsync(QNetworkRequest request, const QByteArray *postBody,
                         std::function<void(QNetworkReply *, QByteArray *)> deliverTo,
                         const QString &unifiedId, bool tagged)
{
    // A transfer that makes no progress for this long is abandoned and reported as failed.
    request.setTransferTimeout(m_timeoutMs);
    // A null postBody means a GET. A non-null one means a POST, even if it is empty.
    QNetworkReply *reply = postBody ? m_manager->post(request, *postBody) : m_manager->get(request);
    // Tagged replies carry the participant id, so a receiver holding the reply can tell whose
    // answer it is.
    if (tagged)
        reply->setProperty("unifiedId", unifiedId);
    connect(reply, &QNetworkReply::finished, this, [reply, deliverTo] {
        // A failed request hands over an empty body, never the server's error page, nor a body
        // cut short.
        auto *bytes = new QByteArray;
        if (reply->error() == QNetworkReply::NoError) {
            *bytes = reply->readAll();
            if (!wholeBody(reply, *bytes))
                bytes->clear();
        }
        // deleteLater only defers the deletion, so deliverTo may still read the reply; callAsync
        // logs its path.
        reply->deleteLater();
        deliverTo(reply, bytes);
    });
}

// ---- the endpoint table

namespace {

// What a header carries. Signature marks where in the order the signature goes.
enum class Header
{
    AppKey,    // "appKey"
    UserId,    // "userId"
    Token,     // "token"
    Did,       // "did": the device id, as the lesson operations name it
    DeviceId,  // "deviceId": the same value, as logout and the login status name it
    Os,        // "os": the client's os name
    OsSpc,     // "os" = "spc", as the logins send it
    Version,   // "version": the application version
    JsonType,  // "content-type" = "application/json"
    FormType,  // "content-type" = "application/x-www-form-urlencoded"
    Signature, // "signature"
};

// What the signature covers.
enum class Signed
{
    Query,   // the URL after its last "?"
    Body,    // the form text, which is also the body
    Empty,   // the empty message (JSON bodies are not signed)
    Own,     // a message the operation builds itself
    Nothing, // not signed at all
};

// There is one row per Operation. Headers are set in the listed order, and at Signature the
// request is signed. The signature does not cover headers, so the position of Signature only
// decides which headers printHeader sees. A row without Signature is never signed, whatever its
// sign field says.
struct Endpoint
{
    HttpUtil::Operation op;
    const char *log;
    std::vector<Header> headers;
    Signed sign;
    // The headers (all but the signature) go to the log before the request is sent.
    bool printHeaders;
    // A second log line, after the first.
    void (*logMore)();
};

void logAppKey()
{
    qDebug().noquote() << "appKey:" + AppProperties::appKey();
}

void logVersion()
{
    qDebug().noquote() << "当前软件的版本号：" + QCoreApplication::applicationVersion();
}

// clang-format off
const Endpoint &endpoint(HttpUtil::Operation op)
{
    using H = Header;
    using Op = HttpUtil::Operation;
    // In the order of HttpUtil::Operation.
    static const Endpoint table[] = {
        {Op::Version,              "正在获取版本",          {H::AppKey, H::Signature}, Signed::Query, false, logAppKey},
        {Op::Verification,         "正在获取验证码...",     {H::AppKey, H::Signature}, Signed::Body, false, nullptr},
        {Op::LoginFast,            "快速登录中",            {H::OsSpc, H::Version, H::AppKey, H::Signature}, Signed::Body, false, nullptr},
        {Op::Login,                "登录请求中...",         {H::OsSpc, H::Version, H::FormType, H::AppKey, H::Signature}, Signed::Body, false, logVersion},
        {Op::Logout,               "退出登录请求中...",     {H::FormType, H::AppKey, H::UserId, H::Token, H::DeviceId, H::Os, H::Signature}, Signed::Body, false, nullptr},
        {Op::LoginStatus,          "getLoginStatus...",     {H::AppKey, H::UserId, H::DeviceId, H::Signature}, Signed::Empty, false, nullptr},
        {Op::CourseStatus,         "正在查询直播间状态...", {H::AppKey, H::JsonType, H::UserId, H::Did, H::Os, H::Token, H::Signature}, Signed::Query, false, nullptr},
        {Op::RoomId,               "正在查询直播间状态...", {H::AppKey, H::JsonType, H::UserId, H::Did, H::Os, H::Token, H::Signature}, Signed::Query, true, nullptr},
        {Op::EnterLive,            "进入直播",              {H::JsonType, H::UserId, H::Did, H::Os, H::Token, H::AppKey, H::Signature}, Signed::Empty, false, nullptr},
        {Op::LeaveLive,            "离开直播间...",         {H::UserId, H::Token, H::AppKey, H::Did, H::Os, H::Signature}, Signed::Own, false, nullptr},
        {Op::UserInfo,             "获取用户信息...",       {H::Signature}, Signed::Query, false, nullptr},
        {Op::HeadPhoto,            "正在下载头像",          {}, Signed::Nothing, false, nullptr},
        {Op::SignIn,               "正在签到",              {H::AppKey, H::UserId, H::Token, H::Did, H::Signature}, Signed::Query, false, nullptr},
        {Op::MicrophoneEnd,        "连麦结束领取金币",      {H::Signature, H::AppKey, H::UserId, H::Token, H::Did}, Signed::Query, false, nullptr},
        {Op::DrawRedPacket,        "学生正在领取红包",      {H::JsonType, H::AppKey, H::UserId, H::Token, H::Did, H::Os, H::Signature}, Signed::Empty, false, nullptr},
        {Op::CanAssessment,        "查询能否评价...",       {H::AppKey, H::UserId, H::Token, H::Did, H::Signature}, Signed::Query, false, nullptr},
        {Op::CurriculumAssessment, "提交课程评价...",       {H::JsonType, H::AppKey, H::UserId, H::Token, H::Did, H::Signature}, Signed::Empty, false, nullptr},
        {Op::Answer,               "答题结果上传中...",     {H::JsonType, H::UserId, H::Token, H::AppKey, H::Did, H::Os, H::Signature}, Signed::Empty, false, nullptr},
    };
    // The table is indexed by the enum value, so its rows must stay in Operation's order; the
    // assert catches a shift in debug builds. op must be one of the listed operations.
    const Endpoint &row = table[int(op)];
    Q_ASSERT(row.op == op);
    return row;
}
// clang-format on

QByteArray headerValue(Header header)
{
    // Did and DeviceId give the same value under different names. Signature has no fixed value,
    // because sign() computes it.
    switch (header) {
    case Header::AppKey:
        return AppProperties::appKey().toUtf8();
    case Header::UserId:
        return Session::userId().toUtf8();
    case Header::Token:
        return Session::token().toUtf8();
    case Header::Did:
    case Header::DeviceId:
        return AppProperties::deviceId().toUtf8();
    case Header::Os:
        return AppProperties::os().toUtf8();
    case Header::OsSpc:
        return "spc";
    case Header::Version:
        return QCoreApplication::applicationVersion().toUtf8();
    case Header::JsonType:
        return kJson;
    case Header::FormType:
        return kForm;
    case Header::Signature:
        break;
    }
    return QByteArray();
}

const char *headerName(Header header)
{
    // Os and OsSpc share one name, as do the two content types, so a row lists at most one of
    // each.
    switch (header) {
    case Header::AppKey:
        return "appKey";
    case Header::UserId:
        return "userId";
    case Header::Token:
        return "token";
    case Header::Did:
        return "did";
    case Header::DeviceId:
        return "deviceId";
    case Header::Os:
    case Header::OsSpc:
        return "os";
    case Header::Version:
        return "version";
    case Header::JsonType:
    case Header::FormType:
        return "content-type";
    case Header::Signature:
        return "signature";
    }
    // This is reached only for a value outside the enum.
    return "";
}

QByteArray json(const QJsonObject &body)
{
    // QJsonObject keeps its keys sorted, so bodies are sent with alphabetical keys whatever the
    // insertion order.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Activity values that the pages and the question dialogs leave in the application properties.
QString activityText(const char *name)
{
    // A missing property gives an empty text, which intValue turns into 0.
    return QCoreApplication::instance()->property(name).toString();
}

} // namespace

QNetworkRequest HttpUtil::buildRequest(Operation op, const QString &url, const QByteArray &body,
                                       const QString &ownMessage) const
{
    // The body only matters for Signed::Body, and ownMessage only for Signed::Own.
    const Endpoint &endpoint = ::endpoint(op);
    qDebug() << endpoint.log;
    if (endpoint.logMore)
        endpoint.logMore();
    QNetworkRequest request = newRequest(url);
    for (Header header : endpoint.headers) {
        if (header != Header::Signature) {
            request.setRawHeader(headerName(header), headerValue(header));
            continue;
        }
        // The headers are printed before the signature is set, so the signature never reaches the
        // log.
        if (endpoint.printHeaders)
            HttpHeaderUtil::printHeader(request);
        switch (endpoint.sign) {
        case Signed::Query:
            sign(request, signedQueryOf(url));
            break;
        case Signed::Body:
            sign(request, QString::fromUtf8(body));
            break;
        case Signed::Empty:
            sign(request, QString());
            break;
        case Signed::Own:
            sign(request, ownMessage);
            break;
        case Signed::Nothing:
            break;
        }
    }
    return request;
}

QByteArray HttpUtil::call(Operation op, const QString &url, const QByteArray *body, const QString &ownMessage)
{
    // A body pointer, even to an empty array, makes a POST; null makes a GET.
    const QNetworkRequest request = buildRequest(op, url, body ? *body : QByteArray(), ownMessage);
    return body ? postRequest(request, *body) : getRequest(request);
}

void HttpUtil::callAsync(Operation op, const QString &url, const QByteArray *body,
                         void (HttpUtil::*signal)(QByteArray *), std::optional<Lifetime::Kind> of)
{
    // When a lifetime kind is given, the guard is taken now, and an answer arriving after that
    // lesson or replay has ended is dropped rather than emitted.
    const LifetimeGuard span = of ? LifetimeGuard(*of) : LifetimeGuard();
    sendAsync(buildRequest(op, url, body ? *body : QByteArray()), body,
              [this, signal, span](QNetworkReply *reply, QByteArray *bytes) {
                  if (span.ended()) {
                      qDebug().noquote() << "HttpUtil: its lesson or replay has ended, the answer is dropped:"
                                         << reply->url().path();
                      delete bytes;
                      return;
                  }
                  deliver(signal, bytes);
              });
}

// ---- account

QByteArray HttpUtil::getVersion(QString url, bool async)
{
    // In async mode the result comes through finishVersion, and the return value is empty.
    if (!async)
        return call(Operation::Version, url);
    callAsync(Operation::Version, url, nullptr, &HttpUtil::finishVersion);
    return QByteArray();
}

QByteArray HttpUtil::getVerification(QString url, const QString &mobile)
{
    // The body is also the signed text (Signed::Body), so the field order and values must match
    // what the service checks.
    const QByteArray body =
        formBody({{QStringLiteral("busiType"), QStringLiteral("1001")}, {QStringLiteral("mobile"), mobile}});
    return call(Operation::Verification, url, &body);
}

QByteArray HttpUtil::loginFast(QString url, const QString &mobile, const QString &checkCode)
{
    // The fields are in alphabetical order, like the other signed parameter lists; reordering them
    // would change the signature.
    const QByteArray body = formBody({{QStringLiteral("checkCode"), checkCode},
                                      {QStringLiteral("deviceId"), AppProperties::deviceId()},
                                      {QStringLiteral("mobile"), mobile}});
    return call(Operation::LoginFast, url, &body);
}

QByteArray HttpUtil::login(QString url, const QString &mobile, const QString &password)
{
    const QByteArray body = formBody({{QStringLiteral("deviceId"), AppProperties::deviceId()},
                                      {QStringLiteral("mobile"), mobile},
                                      {QStringLiteral("password"), password}});
    return call(Operation::Login, url, &body);
}

QByteArray HttpUtil::logout(QString url)
{
    const QByteArray body = formBody({{QStringLiteral("mobile"), Session::mobile()}});
    return call(Operation::Logout, url, &body);
}

namespace {

// The delivery of a request with a context: done gets the body, unless context has gone by then.
std::function<void(QNetworkReply *, QByteArray *)> whileAlive(QObject *context,
                                                               std::function<void(const QByteArray &)> done)
{
    // QPointer becomes null when context is destroyed, so done is skipped. The array is freed by
    // unique_ptr either way, and an empty done is skipped as well.
    QPointer<QObject> receiver(context);
    return [receiver, done = std::move(done)](QNetworkReply *, QByteArray *bytes) {
        const std::unique_ptr<QByteArray> body(bytes);
        if (receiver && done)
            done(*body);
    };
}

} // namespace

void HttpUtil::getLoginStatus(QString url)
{
    // This form reports through the loginStatus signal; the overload below calls back only while
    // its context lives.
    callAsync(Operation::LoginStatus, url, nullptr, &HttpUtil::loginStatus);
}

void HttpUtil::getLoginStatus(QString url, QObject *context, std::function<void(const QByteArray &)> done)
{
    sendAsync(buildRequest(Operation::LoginStatus, url), nullptr, whileAlive(context, std::move(done)));
}

// ---- lesson

QByteArray HttpUtil::getCourseStatus(QString url)
{
    return call(Operation::CourseStatus, url);
}

void HttpUtil::getCourseStatus(QString url, QObject *context, std::function<void(const QByteArray &)> done)
{
    sendAsync(buildRequest(Operation::CourseStatus, url), nullptr, whileAlive(context, std::move(done)));
}

QByteArray HttpUtil::getRoomId(QString url)
{
    // This is the only row with printHeaders set, so its headers go to the log before signing.
    return call(Operation::RoomId, url);
}

QByteArray HttpUtil::enterLive(QString url)
{
    QJsonObject body;
    body.insert(QStringLiteral("device"), AppProperties::device());
    // The identifiers are sent as numbers; a non-numeric stored value becomes 0. JSON bodies are
    // signed as the empty message.
    body.insert(QStringLiteral("lessonId"), intValue(Session::lessonId()));
    body.insert(QStringLiteral("productId"), intValue(Session::productId()));
    body.insert(QStringLiteral("studentId"), intValue(Session::studentId()));
    const QByteArray bytes = json(body);
    return call(Operation::EnterLive, url, &bytes);
}

namespace {

// The leave's address and the text its signature covers: the service checks the parameters in
// alphabetical order, with the pupil as stored.
QPair<QString, QString> leaveLiveQuery(const QString &url)
{
    const QString joinId = Session::userJoinLiveRoomId();
    const QString studentId = Session::studentId();
    // The URL puts user_join_id first with the pupil as an integer, while the signed text is
    // alphabetical with the pupil as stored. With studentId "007" and join id "j", the URL ends
    // "?user_join_id=j&studentId=7" and the signed text is "studentId=007&user_join_id=j". Neither
    // value is percent-encoded.
    const QString fullUrl = url + QStringLiteral("?user_join_id=") + joinId + QStringLiteral("&studentId=") +
                            QString::number(intValue(studentId));
    return {fullUrl, QStringLiteral("studentId=") + studentId + QStringLiteral("&user_join_id=") + joinId};
}

} // namespace

QByteArray HttpUtil::leaveLive(QString url)
{
    const QPair<QString, QString> query = leaveLiveQuery(url);
    return call(Operation::LeaveLive, query.first, nullptr, query.second);
}

void HttpUtil::leaveLive(QString url, QObject *context, std::function<void(const QByteArray &)> done)
{
    const QPair<QString, QString> query = leaveLiveQuery(url);
    sendAsync(buildRequest(Operation::LeaveLive, query.first, QByteArray(), query.second), nullptr,
              whileAlive(context, std::move(done)));
}

void HttpUtil::getUserInfo(QString &unifiedId, QString url)
{
    // This is signed over its query and shares the per-participant deduplication and size and time
    // limits of the avatar downloads.
    fetchForParticipant(m_userInfoInFlight, unifiedId, buildRequest(Operation::UserInfo, url),
                        &HttpUtil::userInfo);
}

void HttpUtil::getHeadPhoto(QString &unifiedId, QString url)
{
    // Unsigned and without headers: the address may be anyone's.
    qDebug() << endpoint(Operation::HeadPhoto).log;
    if (!isFetchablePhotoUrl(url)) {
        qWarning() << "头像地址被拒绝" << unifiedId;
        return;
    }
    const QString id = unifiedId;
    // The id stays in m_photosInFlight during a name lookup too, so a repeat for the same
    // participant is refused here as well.
    if (m_photosInFlight.contains(id)) {
        qDebug() << "头像正在下载，不再请求" << id;
        return;
    }
    const QUrl parsed(url);
    const QString host = parsed.host().toLower();
    const QHostAddress literal(host);
    // Address literals were already checked by isFetchablePhotoUrl, and service origins are
    // accepted, so neither needs a lookup.
    if (!literal.isNull() || isServiceOrigin(parsed)) {
        fetchForParticipant(m_photosInFlight, id, newRequest(url), &HttpUtil::headPhoto);
        return;
    }
    // A name is resolved first: one that leads into the local network is refused like an address.
    // The transfer then uses the same (cached) answer.
    m_photosInFlight.insert(id);
    QHostInfo::lookupHost(host, this, [this, id, url](const QHostInfo &info) {
        // The id is removed before fetching, because fetchForParticipant refuses ids that are
        // still in the set and inserts its own entry.
        m_photosInFlight.remove(id);
        const QList<QHostAddress> addresses = info.addresses();
        // A single local address among the results refuses the whole name, even if the other
        // addresses are public.
        const bool local = std::any_of(addresses.begin(), addresses.end(),
                                       [](const QHostAddress &a) { return isLocalNetworkAddress(a); });
        if (info.error() != QHostInfo::NoError || addresses.isEmpty() || local) {
            qWarning() << "头像地址被拒绝" << id;
            return;
        }
        fetchForParticipant(m_photosInFlight, id, newRequest(url), &HttpUtil::headPhoto);
    });
}

void HttpUtil::fetchForParticipant(QSet<QString> &inFlight, const QString &unifiedId, QNetworkRequest request,
                                   TaggedSignal signal)
{
    // At most one request per participant runs at a time; a repeat request is dropped, not queued.
    if (inFlight.contains(unifiedId)) {
        qDebug() << "该用户的请求仍在进行，不再请求" << unifiedId;
        return;
    }
    request.setTransferTimeout(m_timeoutMs);
    // A redirect could lead anywhere, the local network included: it is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_manager->get(request);
    // The reply never buffers much more than it may keep.
    reply->setReadBufferSize(kMaxPhotoBytes + 1);
    inFlight.insert(unifiedId);
    // This catches both an announced Content-Length over the limit and a running count that passes
    // it. A missing header reads as 0 and passes.
    auto tooLarge = [reply](qint64 size) {
        if (size <= kMaxPhotoBytes)
            return;
        qWarning() << "回复过大，已放弃" << reply->url().host();
        // The property tells the finished handler to discard whatever arrived before the abort.
        reply->setProperty("tooLarge", true);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [tooLarge](qint64 received, qint64) { tooLarge(received); });
    // The transfer time-out only catches a stall; a trickle is ended by this deadline.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        qWarning() << "请求超时，已放弃" << reply->url().host();
        reply->abort();
    });
    deadline->start(m_timeoutMs);
    // inFlight is captured by reference. It is one of the singleton's member sets, so it outlives
    // the reply.
    connect(reply, &QNetworkReply::finished, this, [this, reply, unifiedId, &inFlight, signal] {
        inFlight.remove(unifiedId);
        auto *bytes = new QByteArray;
        if (reply->error() == QNetworkReply::NoError && !reply->property("tooLarge").toBool()) {
            *bytes = reply->read(kMaxPhotoBytes + 1);
            if (bytes->size() > kMaxPhotoBytes || !wholeBody(reply, *bytes))
                bytes->clear();
        }
        reply->deleteLater();
        // The id is copied because deliverTagged takes a non-const reference.
        QString id = unifiedId;
        deliverTagged(signal, id, bytes);
    });
}

// ---- classroom activity

void HttpUtil::signIn(QString url, Lifetime::Kind of)
{
    // An answer arriving after the given lesson or replay has ended is dropped.
    callAsync(Operation::SignIn, url, nullptr, &HttpUtil::finishSignIn, of);
}

void HttpUtil::microphoneEnd(QString url, bool async)
{
    if (async) {
        callAsync(Operation::MicrophoneEnd, url, nullptr, &HttpUtil::finishMicrophoneEnd);
        return;
    }
    // The synchronous path has no receiver, so it only logs the redacted reply.
    const QByteArray bytes = call(Operation::MicrophoneEnd, url);
    qDebug().noquote() << "bytes:" + redactForLog(bytes);
}

void HttpUtil::drawRedPacket(QString url)
{
    QJsonObject body;
    body.insert(QStringLiteral("lessonId"), intValue(Session::lessonId()));
    body.insert(QStringLiteral("liveRoomId"), Session::channel());
    // redPacketId is sent as text and style as a number (0 if not numeric), both read from what
    // the page left in the application properties.
    body.insert(QStringLiteral("redPacketId"), activityText("redPacketId"));
    body.insert(QStringLiteral("studentId"), intValue(Session::studentId()));
    body.insert(QStringLiteral("style"), intValue(activityText("style")));
    const QByteArray bytes = json(body);
    callAsync(Operation::DrawRedPacket, url, &bytes, &HttpUtil::finishDrawRedPacket, Lifetime::Lesson);
}

void HttpUtil::canAssessment(QString url)
{
    callAsync(Operation::CanAssessment, url, nullptr, &HttpUtil::finishCanAssessment, Lifetime::Lesson);
}

void HttpUtil::curriculumAssessment(QString url, QVariantMap &params)
{
    QJsonObject body;
    body.insert(QStringLiteral("userId"), intValue(Session::userId()));
    // The class fields are always sent as 0 and an empty name. The keys go out sorted, not in this
    // order.
    body.insert(QStringLiteral("classId"), 0);
    body.insert(QStringLiteral("studentId"), intValue(Session::studentId()));
    body.insert(QStringLiteral("classCourseId"), intValue(Session::lessonId()));
    body.insert(QStringLiteral("className"), QString());
    body.insert(QStringLiteral("labels"), params.value(QStringLiteral("labels")).toString());
    body.insert(QStringLiteral("score"), intValue(params.value(QStringLiteral("score"))));
    body.insert(QStringLiteral("content"), params.value(QStringLiteral("content")).toString());
    const QByteArray bytes = json(body);
    callAsync(Operation::CurriculumAssessment, url, &bytes, &HttpUtil::finishCurriculumAssessment,
              Lifetime::Lesson);
}

QByteArray HttpUtil::answer(QString url)
{
    QJsonObject body;
    body.insert(QStringLiteral("answerScene"), AppProperties::answerScene());
    body.insert(QStringLiteral("businessType"), AppProperties::businessType());
    // duration becomes a number (0 if missing); problemId and select are passed on as the texts
    // stored by the question dialogs.
    body.insert(QStringLiteral("duration"), intValue(activityText("duration")));
    body.insert(QStringLiteral("problemId"), activityText("problemId"));
    body.insert(QStringLiteral("select"), activityText("select"));
    // The answer service takes the two identifiers as texts holding the numbers.
    body.insert(QStringLiteral("studentId"), QString::number(intValue(Session::studentId())));
    body.insert(QStringLiteral("userId"), QString::number(intValue(Session::userId())));
    body.insert(QStringLiteral("userName"), Session::studentName());
    body.insert(QStringLiteral("liveRoomId"), Session::channel());
    const QByteArray bytes = json(body);
    return call(Operation::Answer, url, &bytes);
}
