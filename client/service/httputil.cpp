#include "httputil.h"

#include "common/hmacsha1.h"
#include "httpheaderutil.h"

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

namespace {

QString textProperty(const char *name)
{
    return QCoreApplication::instance()->property(name).toString();
}

QByteArray headerProperty(const char *name)
{
    return textProperty(name).toUtf8();
}

// A property as a 32-bit decimal integer; anything else is 0.
int intValue(const QVariant &value)
{
    bool ok = false;
    const int number = value.toString().toInt(&ok, 10);
    return ok ? number : 0;
}

int intProperty(const char *name)
{
    return intValue(QCoreApplication::instance()->property(name));
}

const QByteArray kJson = "application/json";
const QByteArray kForm = "application/x-www-form-urlencoded";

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

void HttpUtil::setRequestTimeout(int milliseconds)
{
    m_timeoutMs = milliseconds;
}

QString HttpUtil::signedQueryOf(const QString &url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('?')) + 1);
}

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
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        const QJsonValue redacted =
            redactJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), false);
        return QString::fromUtf8(redacted.isObject()
                                     ? QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact));
    }
    // A form text: "name=value&..." pairs.
    QString text = QString::fromUtf8(body);
    static const QRegularExpression pair(QStringLiteral("(^|&)([^=&]*)=([^&]*)"));
    QString out;
    int last = 0;
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!HttpHeaderUtil::isSecretName(QUrl::fromPercentEncoding(m.captured(2).toUtf8())))
            continue;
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
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        host.isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    if (isServiceOrigin(parsed))
        return true;
    const QHostAddress literal(host);
    if (!literal.isNull())
        return !isLocalNetworkAddress(literal);
    return host != QLatin1String("localhost") && !host.endsWith(QLatin1String(".localhost")) &&
           host.contains(QLatin1Char('.'));
}

QNetworkRequest HttpUtil::newRequest(const QString &url) const
{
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
    const std::string signature =
        makeSignature(message.toUtf8().toStdString(), headerProperty("strSecret").toStdString());
    request.setRawHeader("signature", QByteArray::fromStdString(signature));
}

QByteArray HttpUtil::getRequest(QNetworkRequest request)
{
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

QByteArray HttpUtil::waitForReply(QNetworkReply *reply, QTimer *timer, bool post)
{
    QEventLoop loop;
    connect(timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished() && timer->isActive())
        loop.exec();
    const bool timedOut = !timer->isActive();
    timer->stop();

    QByteArray result;
    // A reply that has arrived is judged on its own, even when a nested wait let the time run
    // out meanwhile; only an unfinished reply is a time-out.
    if (reply->isFinished()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (post && status != 200) {
            // Not accepted: nothing to report beyond the empty result.
        } else if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "网络请求错误..." << reply->errorString();
        } else {
            result = reply->readAll();
            qDebug().noquote() << "请求结果：" + redactForLog(result);
        }
    } else if (timedOut) {
        qDebug() << "网络请求超时...";
        reply->disconnect(&loop);
        reply->abort();
    }
    reply->deleteLater();
    return result;
}

void HttpUtil::deliver(void (HttpUtil::*signal)(QByteArray *), QByteArray *bytes)
{
    // Nobody to take the array: do not leak it.
    if (!isSignalConnected(QMetaMethod::fromSignal(signal))) {
        delete bytes;
        return;
    }
    emit(this->*signal)(bytes);
}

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
    QNetworkReply *reply = postBody ? m_manager->post(request, *postBody) : m_manager->get(request);
    if (tagged)
        reply->setProperty("unifiedId", unifiedId);
    connect(reply, &QNetworkReply::finished, this, [reply, deliverTo] {
        // A failed request hands over an empty body, never the server's error page.
        auto *bytes =
            new QByteArray(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
        reply->deleteLater();
        deliverTo(reply, bytes);
    });
}

// ---- account

QByteArray HttpUtil::getVersion(QString url, bool async)
{
    qDebug() << "正在获取版本";
    qDebug().noquote() << "appKey:" + textProperty("appKey");
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("appKey", headerProperty("appKey"));
    sign(request, signedQueryOf(url));
    if (!async)
        return getRequest(request);
    sendAsync(request, nullptr,
              [this](QNetworkReply *, QByteArray *bytes) { deliver(&HttpUtil::finishVersion, bytes); });
    return QByteArray();
}

QByteArray HttpUtil::getVerification(QString url, const QString &mobile)
{
    qDebug() << "正在获取验证码...";
    QNetworkRequest request = newRequest(url);
    const QByteArray body =
        formBody({{QStringLiteral("busiType"), QStringLiteral("1001")}, {QStringLiteral("mobile"), mobile}});
    request.setRawHeader("appKey", headerProperty("appKey"));
    sign(request, QString::fromUtf8(body));
    return postRequest(request, body);
}

QByteArray HttpUtil::loginFast(QString url, const QString &mobile, const QString &checkCode)
{
    qDebug() << "快速登录中";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("os", "spc");
    request.setRawHeader("version", QCoreApplication::applicationVersion().toUtf8());
    request.setRawHeader("appKey", headerProperty("appKey"));
    const QByteArray body = formBody({{QStringLiteral("checkCode"), checkCode},
                                      {QStringLiteral("deviceId"), textProperty("deviceId")},
                                      {QStringLiteral("mobile"), mobile}});
    sign(request, QString::fromUtf8(body));
    return postRequest(request, body);
}

QByteArray HttpUtil::login(QString url, const QString &mobile, const QString &password)
{
    qDebug() << "登录请求中...";
    qDebug().noquote() << "当前软件的版本号：" + QCoreApplication::applicationVersion();
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("os", "spc");
    request.setRawHeader("version", QCoreApplication::applicationVersion().toUtf8());
    request.setRawHeader("content-type", kForm);
    request.setRawHeader("appKey", headerProperty("appKey"));
    const QByteArray body = formBody({{QStringLiteral("deviceId"), textProperty("deviceId")},
                                      {QStringLiteral("mobile"), mobile},
                                      {QStringLiteral("password"), password}});
    sign(request, QString::fromUtf8(body));
    return postRequest(request, body);
}

QByteArray HttpUtil::logout(QString url)
{
    qDebug() << "退出登录请求中...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("content-type", kForm);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("deviceId", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    const QByteArray body = formBody({{QStringLiteral("mobile"), textProperty("mobile")}});
    sign(request, QString::fromUtf8(body));
    return postRequest(request, body);
}

void HttpUtil::getLoginStatus(QString url)
{
    qDebug() << "getLoginStatus...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("deviceId", headerProperty("deviceId"));
    sign(request, QString());
    sendAsync(request, nullptr,
              [this](QNetworkReply *, QByteArray *bytes) { deliver(&HttpUtil::loginStatus, bytes); });
}

// ---- lesson

QNetworkRequest HttpUtil::courseStatusRequest(const QString &url) const
{
    qDebug() << "正在查询直播间状态...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("content-type", kJson);
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("did", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    request.setRawHeader("token", headerProperty("token"));
    sign(request, signedQueryOf(url));
    return request;
}

QByteArray HttpUtil::getCourseStatus(QString url)
{
    return getRequest(courseStatusRequest(url));
}

void HttpUtil::getCourseStatus(QString url, QObject *context, std::function<void(const QByteArray &)> done)
{
    QPointer<QObject> receiver(context);
    sendAsync(courseStatusRequest(url), nullptr, [receiver, done](QNetworkReply *, QByteArray *bytes) {
        const std::unique_ptr<QByteArray> body(bytes);
        if (receiver)
            done(*body);
    });
}

QByteArray HttpUtil::getRoomId(QString url)
{
    qDebug() << "正在查询直播间状态...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("content-type", kJson);
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("did", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    request.setRawHeader("token", headerProperty("token"));
    HttpHeaderUtil::printHeader(request);
    sign(request, signedQueryOf(url));
    return getRequest(request);
}

QByteArray HttpUtil::enterLive(QString url)
{
    qDebug() << "进入直播";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("content-type", kJson);
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("did", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("appKey", headerProperty("appKey"));
    sign(request, QString());
    QJsonObject body;
    body.insert(QStringLiteral("device"), textProperty("device"));
    body.insert(QStringLiteral("lessonId"), intProperty("lessonId"));
    body.insert(QStringLiteral("productId"), intProperty("productId"));
    body.insert(QStringLiteral("studentId"), intProperty("studentId"));
    return postRequest(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QByteArray HttpUtil::leaveLive(QString url)
{
    qDebug() << "离开直播间...";
    const QString joinId = textProperty("userJoinLiveRoomId");
    const QString fullUrl = url + QStringLiteral("?user_join_id=") + joinId + QStringLiteral("&studentId=") +
                            QString::number(intProperty("studentId"));
    QNetworkRequest request = newRequest(fullUrl);
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("did", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    // The service checks the parameters in alphabetical order, with the pupil as stored.
    sign(request, QStringLiteral("studentId=") + textProperty("studentId") +
                      QStringLiteral("&user_join_id=") + joinId);
    return getRequest(request);
}

void HttpUtil::getUserInfo(QString &unifiedId, QString url)
{
    qDebug() << "获取用户信息...";
    QNetworkRequest request = newRequest(url);
    sign(request, signedQueryOf(url));
    fetchForParticipant(m_userInfoInFlight, unifiedId, request, &HttpUtil::userInfo);
}

void HttpUtil::getHeadPhoto(QString &unifiedId, QString url)
{
    qDebug() << "正在下载头像";
    if (!isFetchablePhotoUrl(url)) {
        qWarning() << "头像地址被拒绝" << unifiedId;
        return;
    }
    const QString id = unifiedId;
    if (m_photosInFlight.contains(id)) {
        qDebug() << "头像正在下载，不再请求" << id;
        return;
    }
    const QUrl parsed(url);
    const QString host = parsed.host().toLower();
    const QHostAddress literal(host);
    if (!literal.isNull() || isServiceOrigin(parsed)) {
        fetchForParticipant(m_photosInFlight, id, newRequest(url), &HttpUtil::headPhoto);
        return;
    }
    // A name is resolved first: one that leads into the local network is refused like an address.
    // The transfer then uses the same (cached) answer.
    m_photosInFlight.insert(id);
    QHostInfo::lookupHost(host, this, [this, id, url](const QHostInfo &info) {
        m_photosInFlight.remove(id);
        const QList<QHostAddress> addresses = info.addresses();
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
    auto tooLarge = [reply](qint64 size) {
        if (size <= kMaxPhotoBytes)
            return;
        qWarning() << "回复过大，已放弃" << reply->url().host();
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
    connect(reply, &QNetworkReply::finished, this, [this, reply, unifiedId, &inFlight, signal] {
        inFlight.remove(unifiedId);
        auto *bytes = new QByteArray;
        if (reply->error() == QNetworkReply::NoError && !reply->property("tooLarge").toBool()) {
            *bytes = reply->read(kMaxPhotoBytes + 1);
            if (bytes->size() > kMaxPhotoBytes)
                bytes->clear();
        }
        reply->deleteLater();
        QString id = unifiedId;
        deliverTagged(signal, id, bytes);
    });
}

// ---- classroom activity

void HttpUtil::signIn(QString url)
{
    qDebug() << "正在签到";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("did", headerProperty("deviceId"));
    sign(request, signedQueryOf(url));
    sendAsync(request, nullptr,
              [this](QNetworkReply *, QByteArray *bytes) { deliver(&HttpUtil::finishSignIn, bytes); });
}

void HttpUtil::microphoneEnd(QString url, bool async)
{
    qDebug() << "连麦结束领取金币";
    QNetworkRequest request = newRequest(url);
    sign(request, signedQueryOf(url));
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("did", headerProperty("deviceId"));
    if (async) {
        sendAsync(request, nullptr, [this](QNetworkReply *, QByteArray *bytes) {
            deliver(&HttpUtil::finishMicrophoneEnd, bytes);
        });
        return;
    }
    const QByteArray bytes = getRequest(request);
    qDebug().noquote() << "bytes:" + redactForLog(bytes);
}

void HttpUtil::drawRedPacket(QString url)
{
    qDebug() << "学生正在领取红包";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("content-type", kJson);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("did", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    sign(request, QString());
    QJsonObject body;
    body.insert(QStringLiteral("lessonId"), intProperty("lessonId"));
    body.insert(QStringLiteral("liveRoomId"), textProperty("channel"));
    body.insert(QStringLiteral("redPacketId"), textProperty("redPacketId"));
    body.insert(QStringLiteral("studentId"), intProperty("studentId"));
    body.insert(QStringLiteral("style"), intProperty("style"));
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    sendAsync(request, &json,
              [this](QNetworkReply *, QByteArray *bytes) { deliver(&HttpUtil::finishDrawRedPacket, bytes); });
}

void HttpUtil::canAssessment(QString url)
{
    qDebug() << "查询能否评价...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("did", headerProperty("deviceId"));
    sign(request, signedQueryOf(url));
    sendAsync(request, nullptr,
              [this](QNetworkReply *, QByteArray *bytes) { deliver(&HttpUtil::finishCanAssessment, bytes); });
}

void HttpUtil::curriculumAssessment(QString url, QVariantMap &params)
{
    qDebug() << "提交课程评价...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("content-type", kJson);
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("did", headerProperty("deviceId"));
    sign(request, QString());
    QJsonObject body;
    body.insert(QStringLiteral("userId"), intProperty("userId"));
    body.insert(QStringLiteral("classId"), 0);
    body.insert(QStringLiteral("studentId"), intProperty("studentId"));
    body.insert(QStringLiteral("classCourseId"), intProperty("lessonId"));
    body.insert(QStringLiteral("className"), QString());
    body.insert(QStringLiteral("labels"), params.value(QStringLiteral("labels")).toString());
    body.insert(QStringLiteral("score"), intValue(params.value(QStringLiteral("score"))));
    body.insert(QStringLiteral("content"), params.value(QStringLiteral("content")).toString());
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    sendAsync(request, &json, [this](QNetworkReply *, QByteArray *bytes) {
        deliver(&HttpUtil::finishCurriculumAssessment, bytes);
    });
}

QByteArray HttpUtil::answer(QString url)
{
    qDebug() << "答题结果上传中...";
    QNetworkRequest request = newRequest(url);
    request.setRawHeader("content-type", kJson);
    request.setRawHeader("userId", headerProperty("userId"));
    request.setRawHeader("token", headerProperty("token"));
    request.setRawHeader("appKey", headerProperty("appKey"));
    request.setRawHeader("did", headerProperty("deviceId"));
    request.setRawHeader("os", headerProperty("os"));
    sign(request, QString());
    QJsonObject body;
    body.insert(QStringLiteral("answerScene"), textProperty("answerScene"));
    body.insert(QStringLiteral("businessType"), textProperty("businessType"));
    body.insert(QStringLiteral("duration"), intProperty("duration"));
    body.insert(QStringLiteral("problemId"), textProperty("problemId"));
    body.insert(QStringLiteral("select"), textProperty("select"));
    // The answer service takes the two identifiers as texts holding the numbers.
    body.insert(QStringLiteral("studentId"), QString::number(intProperty("studentId")));
    body.insert(QStringLiteral("userId"), QString::number(intProperty("userId")));
    body.insert(QStringLiteral("userName"), textProperty("studentName"));
    body.insert(QStringLiteral("liveRoomId"), textProperty("channel"));
    return postRequest(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
