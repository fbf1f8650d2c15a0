#pragma once

// What the service's route table, its dispatch and its operations share, inside lessonsim: the
// request context an operation reads and answers through, the route record, and small helpers.
// Not for users of the service (simservice.h).

#include "simcodec.h"
#include "simservice.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>

namespace lessonsim {

inline const QByteArray kJson = "application/json;charset=UTF-8";

// How a request's signature is computed by the client.
enum class Sign
{
    None,        // not signed
    Query,       // the URL text after its last "?"
    SortedQuery, // the query's parameters with their names in alphabetical order
    Body,        // the form text, which is the body
    Empty,       // the empty message
};

inline bool headerIs(const Header &h, const char *name)
{
    return h.name.compare(QByteArray(name), Qt::CaseInsensitive) == 0;
}

inline bool isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15;
}

inline qint64 toInt64(const QJsonValue &v)
{
    return qint64(v.toDouble());
}

// Checks that every named member exists with the given kind: 'i' an integral number, 's' a
// string, 'b' a bool. Returns the message of the first problem, or an empty text.
inline QString checkFields(const QJsonObject &o,
                           std::initializer_list<std::pair<const char *, char>> expected)
{
    for (const auto &field : expected) {
        const QString name = QString::fromLatin1(field.first);
        if (!o.contains(name))
            return QStringLiteral("缺少字段: %1").arg(name);
        const QJsonValue v = o.value(name);
        const bool ok = (field.second == 'i' && isInteger(v)) || (field.second == 's' && v.isString()) ||
                        (field.second == 'b' && v.isBool());
        if (!ok)
            return QStringLiteral("字段类型错误: %1").arg(name);
    }
    return QString();
}

inline QString randomDigits(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('0' + int(QRandomGenerator::global()->bounded(10)));
    return s;
}

// 128 bits from the system's generator: nobody can work one out from the others it has seen.
inline QString randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// "A, C" and "C,A" are the same choice.
// The client posts its selection coded ("1".."8" for "A".."H", joined with ","; "1" true and "2"
// false), the scenario names the correct answer in letters: both become the sorted codes. A true/false
// problem is one whose correct answer is "T" or "F".
inline QString normalisedChoice(const QString &s, bool judgement)
{
    static const QString letters = QStringLiteral("ABCDEFGH");
    QStringList parts = s.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &p : parts) {
        p = p.trimmed().toUpper();
        if (judgement && (p == QLatin1String("T") || p == QLatin1String("F")))
            p = p == QLatin1String("T") ? QStringLiteral("1") : QStringLiteral("2");
        else if (p.size() == 1 && letters.contains(p))
            p = QString::number(letters.indexOf(p) + 1);
    }
    parts.removeAll(QString());
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char(','));
}

struct Service::Route
{
    const char *path;
    const char *method;
    const char *operation;
    Sign sign;
    bool appKey;
    bool token;
    Op op;
};

struct Service::Context
{
    explicit Context(const Incoming &incoming) : in(incoming) {}
    const Incoming &in;
    QByteArray path, rawQuery;
    QList<Pair> query; // decoded
    Pupil *pupil = nullptr;
    Outgoing out;
    int code = -1;
    QStringList log;

    QByteArray header(const char *name) const
    {
        for (const Header &h : in.headers) {
            if (headerIs(h, name))
                return h.value;
        }
        return QByteArray();
    }
    QString queryText(const char *name) const { return QString::fromUtf8(pairValue(query, name)); }
    bool queryInt(const char *name, qint64 *value)
    {
        const QByteArray text = pairValue(query, name);
        bool ok = false;
        *value = text.toLongLong(&ok);
        if (!ok)
            reply(Code::BadParameter, QStringLiteral("参数错误: %1").arg(QLatin1String(name)));
        return ok;
    }
    // A Status or Envelope fault with a delay: its reply is sent that much later.
    void answerLate(const Fault &fault)
    {
        if (fault.delayMs <= 0)
            return;
        out.hasFault = true;
        out.fault = fault;
    }
    void reply(int replyCode, const QString &message, const QJsonObject &extra = QJsonObject())
    {
        QJsonObject o = extra;
        o.insert(QStringLiteral("code"), replyCode);
        o.insert(QStringLiteral("message"), message);
        out.contentType = kJson;
        out.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        code = replyCode;
    }
    void ok(const char *payloadKey, const QJsonValue &payload)
    {
        reply(Code::Ok, QStringLiteral("ok"), QJsonObject{{QLatin1String(payloadKey), payload}});
    }
    // The JSON body of a POST: requires the JSON content type and an object.
    bool jsonBody(QJsonObject *body)
    {
        if (!header("content-type").toLower().startsWith("application/json")) {
            reply(Code::BadParameter, QStringLiteral("content-type必须是application/json"));
            return false;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(in.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            reply(Code::BadParameter, QStringLiteral("请求体不是JSON对象"));
            return false;
        }
        *body = doc.object();
        return true;
    }
    bool fields(const QJsonObject &o, std::initializer_list<std::pair<const char *, char>> expected)
    {
        const QString problem = checkFields(o, expected);
        if (!problem.isEmpty())
            reply(Code::BadParameter, problem);
        return problem.isEmpty();
    }
};

} // namespace lessonsim
