#pragma once

#include "torvane_global.h"

#include <QString>
#include <QStringList>

class QNetworkRequest;

class TORVANE_EXPORT HttpHeaderUtil
{
public:
    // Writes the request's headers to the log (qInfo), one line each, in the order they were set;
    // the values of secret headers (tokens, passwords, codes) are replaced by a marker. The request
    // is not changed.
    static void printHeader(QNetworkRequest &request);

    // The lines printHeader writes: "name: value".
    static QStringList headerLines(const QNetworkRequest &request);

    // True for names that carry a secret: tokens, passwords, secrets, authorization, cookies and
    // verification codes ("checkCode", "smsCode"). Case-insensitive.
    static bool isSecretName(const QString &name);

    // What a log shows in place of a secret value.
    static QString redactedValue() { return QStringLiteral("<redacted>"); }
};
