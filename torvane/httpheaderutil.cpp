/*
 * Renders a request's raw headers as "name: value" lines, masking the values of headers whose
 * names look secret; printHeader logs them under the request URL with its query removed.
 */
#include "httpheaderutil.h"

#include <QNetworkRequest>
#include <QtDebug>

bool HttpHeaderUtil::isSecretName(const QString &name)
{
    // Matching uses the trimmed lower-case name. For example, "X-Auth-Token" contains "token" and
    // "smsCode" ends in "smscode", while "versionCode" matches neither list.
    const QString n = name.trimmed().toLower();
    static const char *const parts[] = {"token", "password", "passwd", "secret", "authorization", "cookie"};
    for (const char *part : parts) {
        if (n.contains(QLatin1String(part)))
            return true;
    }
    // Verification codes; not the reply envelope's "code" or a "versionCode".
    static const char *const codes[] = {"checkcode", "smscode", "verifycode", "verificationcode", "authcode"};
    for (const char *code : codes) {
        if (n.endsWith(QLatin1String(code)))
            return true;
    }
    return false;
}

QStringList HttpHeaderUtil::headerLines(const QNetworkRequest &request)
{
    QStringList lines;
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray &name : names) {
        const QString key = QString::fromUtf8(name);
        const QString value =
            isSecretName(key) ? redactedValue() : QString::fromUtf8(request.rawHeader(name));
        lines << key + QStringLiteral(": ") + value;
    }
    return lines;
}

void HttpHeaderUtil::printHeader(QNetworkRequest &request)
{
    // The query is dropped from the URL so that parameters carried in it never reach the log.
    qInfo().noquote() << "request headers of" << request.url().toString(QUrl::RemoveQuery);
    for (const QString &line : headerLines(request))
        qInfo().noquote() << "  " << line;
}
