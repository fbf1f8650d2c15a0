#include "simservice.h"

#include "simcodec.h"
#include "simfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lessonsim {

namespace {

const QByteArray kJson = "application/json;charset=UTF-8";

// How a request's signature is computed by the client.
enum class Sign
{
    None,        // not signed
    Query,       // the URL text after its last "?"
    SortedQuery, // the query's parameters with their names in alphabetical order
    Body,        // the form text, which is the body
    Empty,       // the empty message
};

bool headerIs(const Header &h, const char *name)
{
    return h.name.compare(QByteArray(name), Qt::CaseInsensitive) == 0;
}

bool isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15;
}

qint64 toInt64(const QJsonValue &v)
{
    return qint64(v.toDouble());
}

// Checks that every named member exists with the given kind: 'i' an integral number, 's' a
// string, 'b' a bool. Returns the message of the first problem, or an empty text.
QString checkFields(const QJsonObject &o, std::initializer_list<std::pair<const char *, char>> expected)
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

QString randomDigits(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('0' + int(QRandomGenerator::global()->bounded(10)));
    return s;
}

// 128 bits from the system's generator: nobody can work one out from the others it has seen.
QString randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// "A, C" and "C,A" are the same choice.
// The client posts its selection coded ("1".."8" for "A".."H", joined with ","; "1" true and "2"
// false), the scenario names the correct answer in letters: both become the sorted codes. A true/false
// problem is one whose correct answer is "T" or "F".
QString normalisedChoice(const QString &s, bool judgement)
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

} // namespace

bool parseHead(const QByteArray &head, Incoming *in)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> requestLine = lines.first().split(' ');
    if (requestLine.size() != 3 || requestLine.at(0).isEmpty() || requestLine.at(1).isEmpty())
        return false;
    in->method = requestLine.at(0);
    in->target = requestLine.at(1);
    in->headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            break;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        in->headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return true;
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

const QList<Service::Route> &Service::routes()
{
    static const QList<Route> table = {
        {"/student/base/version/getVersion", "GET", "getVersion", Sign::Query, true, false,
         &Service::getVersion},
        {"/student/user/user/getCheckCode", "POST", "getVerification", Sign::Body, true, false,
         &Service::getVerification},
        {"/student/user/user/fastLoginForPC", "POST", "loginFast", Sign::Body, true, false,
         &Service::loginFast},
        {"/student/user/user/login", "POST", "login", Sign::Body, true, false, &Service::login},
        {"/student/user/user/logout", "POST", "logout", Sign::Body, true, true, &Service::logout},
        {"/student/user/user/getLoginStatus", "GET", "getLoginStatus", Sign::Empty, true, false,
         &Service::getLoginStatus},
        {"/student/app-live/live/room/roomStatusByLessonId", "GET", "getCourseStatus", Sign::Query, true,
         true, &Service::getCourseStatus},
        {"/app-live/live/room/infoByLessonId", "GET", "getRoomId", Sign::Query, true, true,
         &Service::getRoomId},
        {"/student/app-live/live/room/student/join", "POST", "enterLive", Sign::Empty, true, true,
         &Service::enterLive},
        {"/student/app-live/live/room/student/leave", "GET", "leaveLive", Sign::SortedQuery, true, true,
         &Service::leaveLive},
        {"/app-live/live/room/listStudentByUid", "GET", "getUserInfo", Sign::Query, false, false,
         &Service::getUserInfo},
        {"/student/app-live/redpacket/student/lesson/clock", "GET", "signIn", Sign::Query, true, true,
         &Service::signIn},
        {"/student/app-live/redpacket/student/responder/draw", "GET", "microphoneEnd", Sign::Query, true,
         true, &Service::microphoneEnd},
        {"/student/app-live/redpacket/student/draw", "POST", "drawRedPacket", Sign::Empty, true, true,
         &Service::drawRedPacket},
        {"/student/app-live/base/comment/countCommentByStudentId", "GET", "canAssessment", Sign::Query, true,
         true, &Service::canAssessment},
        {"/student/base/comment/saveStudentComment", "POST", "curriculumAssessment", Sign::Empty, true, true,
         &Service::curriculumAssessment},
        {"/student/app-live/interactive/answer/problem", "POST", "answer", Sign::Empty, true, true,
         &Service::answer},
    };
    return table;
}

Service::Service()
{
    QString error;
    loadScenario(QJsonObject(), QString(), &error);
}

// ---- scenario ----

namespace {

class ScenarioReader
{
public:
    QString error;

    bool fail(const QString &where, const QString &what)
    {
        if (error.isEmpty())
            error = QStringLiteral("%1: %2").arg(where, what);
        return false;
    }
    QString text(const QJsonObject &o, const char *key, const QString &where, const QString &def = QString())
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return def;
        if (!v.isString())
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a text"));
        return v.toString();
    }
    qint64 integer(const QJsonObject &o, const char *key, const QString &where, qint64 def,
                   bool required = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required)
                fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("is missing"));
            return def;
        }
        if (!isInteger(v)) {
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a whole number"));
            return def;
        }
        return toInt64(v);
    }
    QJsonArray array(const QJsonObject &o, const char *key, const QString &where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return QJsonArray();
        if (!v.isArray())
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be an array"));
        return v.toArray();
    }
    QJsonObject object(const QJsonValue &v, const QString &where)
    {
        if (!v.isObject() && !v.isUndefined() && !v.isNull())
            fail(where, QStringLiteral("must be an object"));
        return v.toObject();
    }
};

} // namespace

bool Service::buildPacket(State &state, QString *error) const
{
    state.packet.clear();
    const VersionOffer &offer = state.offer;
    const QString name = offer.packetName;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        if (error)
            *error = QStringLiteral("version.packet.name: must be a plain file name");
        return false;
    }
    if (!offer.packetFile.isEmpty()) {
        if (!QFileInfo(offer.packetFile).isFile()) {
            if (error)
                *error = QStringLiteral("version.packet.file: no such file: %1").arg(offer.packetFile);
            return false;
        }
        return true;
    }
    QMap<QString, QByteArray> entries = offer.packetEntries;
    if (!entries.contains(QStringLiteral("VERSION")))
        entries.insert(QStringLiteral("VERSION"), offer.versionCode.toUtf8() + '\n');
    QString zipError;
    state.packet = buildZip(entries, &zipError);
    if (state.packet.isEmpty()) {
        if (error)
            *error = QStringLiteral("version.packet: %1").arg(zipError);
        return false;
    }
    return true;
}

bool Service::loadScenario(const QJsonObject &s, const QString &baseDir, QString *error)
{
    ScenarioReader r;
    State state;
    state.appKey =
        r.text(s, "appKey", QStringLiteral("scenario"), QStringLiteral("5830917264019375628")).toUtf8();
    state.secret =
        r.text(s, "secret", QStringLiteral("scenario"), QStringLiteral("9e4a7c2b05f1d83e6a0c4b7f2d19e5a8"))
            .toUtf8();
    state.fixedSmsCode = r.text(s, "smsCode", QStringLiteral("scenario"));

    const QJsonArray pupils = r.array(s, "pupils", QStringLiteral("scenario"));
    for (int i = 0; i < pupils.size(); ++i) {
        const QString where = QStringLiteral("pupils[%1]").arg(i);
        const QJsonObject o = r.object(pupils.at(i), where);
        Pupil p;
        p.mobile = r.text(o, "mobile", where);
        if (p.mobile.isEmpty())
            r.fail(where + QStringLiteral(".mobile"), QStringLiteral("is missing"));
        p.password = r.text(o, "password", where);
        p.nickName = r.text(o, "nickName", where, p.mobile);
        p.name = r.text(o, "name", where, p.nickName);
        p.userId = r.integer(o, "userId", where, 0, true);
        p.studentId = r.integer(o, "studentId", where, 0, true);
        p.qoId = r.text(o, "qoId", where, QStringLiteral("qo-%1").arg(p.studentId));
        p.sex = int(r.integer(o, "sex", where, 1));
        const QJsonObject tokens = o.value(QStringLiteral("lessonTokens")).toObject();
        for (auto it = tokens.begin(); it != tokens.end(); ++it) {
            const QString at = where + QStringLiteral(".lessonTokens.") + it.key();
            const QJsonObject pair = r.object(it.value(), at);
            bool ok = false;
            const qint64 lessonId = it.key().toLongLong(&ok);
            const QString rtm = r.text(pair, "rtmToken", at);
            const QString rtc = r.text(pair, "rtcToken", at);
            if (!ok || rtm.isEmpty() || rtc.isEmpty())
                r.fail(at, QStringLiteral("needs a lesson id and both tokens"));
            p.lessonTokens.insert(lessonId, qMakePair(rtm, rtc));
        }
        for (const Pupil &other : qAsConst(state.pupils)) {
            if (other.mobile == p.mobile || other.userId == p.userId)
                r.fail(where, QStringLiteral("mobile and userId must be unique"));
        }
        state.pupils.append(p);
    }

    const QJsonArray lessons = r.array(s, "lessons", QStringLiteral("scenario"));
    for (int i = 0; i < lessons.size(); ++i) {
        const QString where = QStringLiteral("lessons[%1]").arg(i);
        const QJsonObject o = r.object(lessons.at(i), where);
        Lesson l;
        l.lessonId = r.integer(o, "lessonId", where, 0, true);
        l.name = r.text(o, "name", where, QStringLiteral("lesson %1").arg(l.lessonId));
        l.channel = r.text(o, "channel", where, QStringLiteral("lesson%1").arg(l.lessonId));
        l.liveMode = int(r.integer(o, "liveMode", where, 4));
        l.roomStatus = int(r.integer(o, "roomStatus", where, 1));
        l.defaultTheme = int(r.integer(o, "defaultTheme", where, 1));
        l.coverImageUrl = r.text(o, "coverImageUrl", where);
        l.startTime = r.text(o, "startTime", where);
        l.endTime = r.text(o, "endTime", where);
        l.hostUserId = r.integer(o, "hostUserId", where, 0);
        l.windowUserId = r.integer(o, "windowUserId", where, 0);
        l.videoUserId = r.integer(o, "videoUserId", where, 0);
        l.rtmUserId = r.integer(o, "rtmUserId", where, 0);
        l.signInCoins = int(r.integer(o, "signInCoins", where, 0));
        l.microphoneCoins = int(r.integer(o, "microphoneCoins", where, 0));
        l.ratingCoins = int(r.integer(o, "ratingCoins", where, 0));
        l.pullConfs = r.array(o, "pullConfs", where);
        const QJsonArray problems = r.array(o, "problems", where);
        for (int k = 0; k < problems.size(); ++k) {
            const QString w = QStringLiteral("%1.problems[%2]").arg(where).arg(k);
            const QJsonObject po = r.object(problems.at(k), w);
            Problem p{r.text(po, "problemId", w), r.text(po, "correct", w),
                      int(r.integer(po, "coins", w, 0))};
            if (p.problemId.isEmpty())
                r.fail(w + QStringLiteral(".problemId"), QStringLiteral("is missing"));
            l.problems.append(p);
        }
        const QJsonArray packets = r.array(o, "redPackets", where);
        for (int k = 0; k < packets.size(); ++k) {
            const QString w = QStringLiteral("%1.redPackets[%2]").arg(where).arg(k);
            const QJsonObject po = r.object(packets.at(k), w);
            RedPacket p;
            p.id = r.text(po, "redPacketId", w);
            p.amount = int(r.integer(po, "amount", w, 0));
            p.remaining = int(r.integer(po, "remaining", w, 1));
            if (p.id.isEmpty())
                r.fail(w + QStringLiteral(".redPacketId"), QStringLiteral("is missing"));
            l.redPackets.append(p);
        }
        const QJsonArray people = r.array(o, "participants", where);
        for (int k = 0; k < people.size(); ++k) {
            const QString w = QStringLiteral("%1.participants[%2]").arg(where).arg(k);
            const QJsonObject po = r.object(people.at(k), w);
            Participant p;
            p.userId = r.integer(po, "userId", w, 0, true);
            p.name = r.text(po, "name", w);
            p.qoId = r.text(po, "qoId", w, QStringLiteral("qo-%1").arg(p.userId));
            l.participants.append(p);
        }
        for (const Lesson &other : qAsConst(state.lessons)) {
            if (other.lessonId == l.lessonId)
                r.fail(where, QStringLiteral("lessonId must be unique"));
        }
        state.lessons.append(l);
    }
    state.courses = r.array(s, "courses", QStringLiteral("scenario"));

    const QJsonObject v = r.object(s.value(QLatin1String("version")), QStringLiteral("version"));
    VersionOffer &offer = state.offer;
    const QString kind = r.text(v, "offer", QStringLiteral("version"), QStringLiteral("none"));
    if (kind == QLatin1String("none"))
        offer.kind = OfferKind::None;
    else if (kind == QLatin1String("forced"))
        offer.kind = OfferKind::Forced;
    else if (kind == QLatin1String("optional"))
        offer.kind = OfferKind::Optional;
    else
        r.fail(QStringLiteral("version.offer"),
               QStringLiteral("must be \"none\", \"optional\" or \"forced\""));
    offer.versionCode = r.text(v, "versionCode", QStringLiteral("version"), offer.versionCode);
    offer.miniVersion = r.text(v, "miniVersion", QStringLiteral("version"), offer.miniVersion);
    offer.updateLog = r.text(v, "updateLog", QStringLiteral("version"));
    offer.updateReason = r.text(v, "updateReason", QStringLiteral("version"));
    offer.createTime = r.text(v, "createTime", QStringLiteral("version"));
    offer.pathOverride = r.text(v, "path", QStringLiteral("version"));
    const QJsonObject packet = r.object(v.value(QLatin1String("packet")), QStringLiteral("version.packet"));
    offer.packetName = r.text(packet, "name", QStringLiteral("version.packet"), offer.packetName);
    const QString file = r.text(packet, "file", QStringLiteral("version.packet"));
    if (!file.isEmpty())
        offer.packetFile = QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(file);
    const QJsonObject entries =
        r.object(packet.value(QLatin1String("entries")), QStringLiteral("version.packet.entries"));
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString())
            r.fail(QStringLiteral("version.packet.entries.%1").arg(it.key()),
                   QStringLiteral("must be a text"));
        offer.packetEntries.insert(it.key(), it.value().toString().toUtf8());
    }

    QString packetError;
    if (r.error.isEmpty() && !buildPacket(state, &packetError))
        r.error = packetError;
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return false;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
    m_sessions.clear();
    m_smsCodes.clear();
    m_faults.clear();
    m_sequence = 0;
    m_requests.clear();
    m_logins.clear();
    m_answers.clear();
    m_signIns.clear();
    m_ratings.clear();
    m_claims.clear();
    m_microphoneEnds.clear();
    m_answered.clear();
    m_signedIn.clear();
    m_ratingCounts.clear();
    return true;
}

void Service::setBaseUrl(const QString &baseUrl)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baseUrl = baseUrl;
}

QString Service::baseUrl() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_baseUrl;
}

void Service::setLogger(std::function<void(const QString &)> logger)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logger = std::move(logger);
}

// ---- dispatch ----

bool Service::checkSignature(const Route &route, Context &c) const
{
    const QByteArray signature = c.header("signature");
    if (signature.isEmpty())
        return false;
    QList<QByteArray> messages;
    switch (route.sign) {
    case Sign::None:
        return true;
    case Sign::Query: {
        const int q = c.in.target.lastIndexOf('?');
        if (q < 0) {
            // Without a query the client signs its whole URL.
            messages << "http://" + c.header("host") + c.in.target;
        } else {
            const QByteArray raw = c.in.target.mid(q + 1);
            // The client signs the query before the URL layer percent-encodes it.
            messages << raw << percentDecode(raw, false);
        }
        break;
    }
    case Sign::SortedQuery: {
        QList<Pair> raw = splitPairs(c.rawQuery);
        std::stable_sort(raw.begin(), raw.end(),
                         [](const Pair &a, const Pair &b) { return a.first < b.first; });
        QByteArray plain, decoded;
        for (const Pair &p : qAsConst(raw)) {
            const QByteArray sep = plain.isEmpty() ? QByteArray() : QByteArray("&");
            plain += sep + p.first + '=' + p.second;
            decoded += sep + percentDecode(p.first, false) + '=' + percentDecode(p.second, false);
        }
        messages << plain << decoded;
        break;
    }
    case Sign::Body:
        messages << c.in.body;
        break;
    case Sign::Empty:
        messages << QByteArray("");
        break;
    }
    for (const QByteArray &m : qAsConst(messages)) {
        if (sameSignature(signatureOf(m, m_state.secret), signature))
            return true;
    }
    return false;
}

Outgoing Service::handle(const Incoming &in)
{
    {
        // The service's pages are served apart from the API (simpages.cpp).
        const int q = in.target.indexOf('?');
        const QByteArray path = q < 0 ? in.target : in.target.left(q);
        if (isPagePath(path))
            return servePage(in, path, q < 0 ? QByteArray() : in.target.mid(q + 1));
    }
    std::function<void(const QString &)> logger;
    RequestObserver observer;
    RecordedRequest observed;
    QStringList logLines;
    Outgoing result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Context c(in);
        const int q = in.target.indexOf('?');
        c.path = q < 0 ? in.target : in.target.left(q);
        c.rawQuery = q < 0 ? QByteArray() : in.target.mid(q + 1);
        c.query = decodePairs(c.rawQuery, false);

        const Route *route = nullptr;
        for (const Route &candidate : routes()) {
            if (c.path == candidate.path) {
                route = &candidate;
                break;
            }
        }
        QString operation;
        const char *method = "GET";
        if (route) {
            operation = QLatin1String(route->operation);
            method = route->method;
        } else if (c.path.startsWith("/avatar/")) {
            operation = QStringLiteral("getHeadPhoto");
        } else if (c.path.startsWith("/download/")) {
            operation = QStringLiteral("packet");
        } else if (c.path.startsWith("/record/")) {
            operation = QStringLiteral("recording");
        }

        bool signatureOk = true;
        if (operation.isEmpty()) {
            c.out.status = 404;
            c.reply(Code::NotFound, QStringLiteral("接口不存在"));
        } else if (in.method != method && !(in.method == "HEAD" && !route)) { // HEAD: downloads only
            c.out.status = 405;
            c.reply(Code::MethodNotAllowed, QStringLiteral("请求方法不支持"));
        } else {
            int refusal = Code::Ok;
            if (route && route->appKey && c.header("appKey") != m_state.appKey)
                refusal = Code::BadAppKey;
            else if (route && route->sign != Sign::None && !checkSignature(*route, c))
                refusal = Code::BadSignature;
            signatureOk = refusal == Code::Ok;

            Fault fault;
            bool faulted = false;
            auto it = m_faults.find(operation);
            if (it != m_faults.end()) {
                fault = it.value();
                faulted = true;
                if (it->times > 0 && --it->times == 0)
                    m_faults.erase(it);
            }

            if (faulted && fault.kind == Fault::Status) {
                c.out.status = fault.httpStatus;
                c.out.contentType = "text/plain;charset=UTF-8";
                c.out.body = fault.body;
                c.out.headers = fault.headers;
            } else if (faulted && fault.kind == Fault::Envelope) {
                c.reply(fault.code, fault.message);
            } else if (faulted && (fault.kind == Fault::Drop || fault.kind == Fault::Hang)) {
                c.out.status = 0;
                c.out.hasFault = true;
                c.out.fault = fault;
            } else {
                if (refusal == Code::BadAppKey) {
                    c.reply(refusal, QStringLiteral("appKey无效"));
                } else if (refusal == Code::BadSignature) {
                    c.reply(refusal, QStringLiteral("签名错误"));
                } else if (route && route->token && !(c.pupil = pupilByToken(c.header("token")))) {
                    c.reply(Code::LoginExpired, QStringLiteral("登录已失效"));
                } else if (route && route->token &&
                           c.header("userId") != QByteArray::number(c.pupil->userId)) {
                    c.reply(Code::LoginExpired, QStringLiteral("登录已失效"));
                } else if (route) {
                    (this->*route->op)(c);
                } else if (operation == QLatin1String("getHeadPhoto")) {
                    QByteArray name = c.path.mid(int(qstrlen("/avatar/")));
                    bool ok = false;
                    qint64 id = -1;
                    if (name.endsWith(".png")) {
                        name.chop(4);
                        id = name.toLongLong(&ok);
                    }
                    if (ok && id >= 0) {
                        c.out.contentType = "image/png";
                        c.out.body = avatarPng(quint32(id));
                    } else {
                        c.out.status = 404;
                        c.reply(Code::NotFound, QStringLiteral("头像不存在"));
                    }
                } else if (operation == QLatin1String("recording")) {
                    QByteArray name = c.path.mid(int(qstrlen("/record/")));
                    bool ok = false;
                    qint64 id = -1;
                    if (name.endsWith(".mp4")) {
                        name.chop(4);
                        id = name.toLongLong(&ok);
                    }
                    const Lesson *lesson = ok ? lessonById(id) : nullptr;
                    if (lesson && !lesson->recordingFile.isEmpty()) {
                        c.out.contentType = "video/mp4";
                        c.out.filePath = lesson->recordingFile;
                    } else {
                        c.out.status = 404;
                        c.reply(Code::NotFound, QStringLiteral("回放不存在"));
                    }
                } else { // packet
                    const QString name =
                        QString::fromUtf8(percentDecode(c.path.mid(int(qstrlen("/download/"))), false));
                    if (name != m_state.offer.packetName) {
                        c.out.status = 404;
                        c.reply(Code::NotFound, QStringLiteral("升级包不存在"));
                    } else if (!m_state.offer.packetFile.isEmpty()) {
                        c.out.contentType = "application/octet-stream";
                        c.out.filePath = m_state.offer.packetFile;
                    } else {
                        c.out.contentType = "application/zip";
                        c.out.body = m_state.packet;
                    }
                }
                if (faulted && (fault.kind == Fault::Delay || fault.kind == Fault::Stall ||
                                fault.kind == Fault::Truncate)) {
                    c.out.hasFault = true;
                    c.out.fault = fault;
                }
            }
        }

        RecordedRequest rec;
        rec.sequence = ++m_sequence;
        rec.operation = operation;
        rec.method = in.method;
        rec.target = in.target;
        rec.path = c.path;
        rec.query = c.rawQuery;
        rec.headers = in.headers;
        rec.body = in.body;
        rec.signatureOk = signatureOk;
        rec.httpStatus = c.out.status;
        rec.code = c.code;
        if (c.code != -1 || c.out.contentType == "text/plain;charset=UTF-8")
            rec.reply = c.out.body;
        m_requests.append(rec);
        observer = m_requestObserver;
        if (observer)
            observed = rec;

        logLines = c.log;
        // One arg() call: a "%4" in the path must not be taken for a placeholder.
        logLines << QStringLiteral("%1 %2 [%3] -> %4%5")
                        .arg(QString::fromLatin1(in.method), QString::fromUtf8(c.path),
                             operation.isEmpty() ? QStringLiteral("?") : operation,
                             c.out.hasFault &&
                                     (c.out.fault.kind == Fault::Drop || c.out.fault.kind == Fault::Hang)
                                 ? QStringLiteral("no reply")
                                 : QString::number(c.out.status),
                             c.code == -1 ? QString() : QStringLiteral(" code %1").arg(c.code));
        logger = m_logger;
        result = c.out;
    }
    if (logger) {
        for (const QString &line : qAsConst(logLines))
            logger(line);
    }
    if (observer)
        observer(observed);
    return result;
}

// ---- helpers ----

Service::Pupil *Service::pupilByMobile(const QString &mobile)
{
    for (Pupil &p : m_state.pupils) {
        if (p.mobile == mobile)
            return &p;
    }
    return nullptr;
}

Service::Pupil *Service::pupilByToken(const QByteArray &token)
{
    if (token.isEmpty())
        return nullptr;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it->valid && it->token.toUtf8() == token) {
            for (Pupil &p : m_state.pupils) {
                if (p.userId == it.key())
                    return &p;
            }
        }
    }
    return nullptr;
}

Service::Lesson *Service::lessonById(qint64 lessonId)
{
    for (Lesson &l : m_state.lessons) {
        if (l.lessonId == lessonId)
            return &l;
    }
    return nullptr;
}

Service::Lesson *Service::lessonByChannel(const QString &channel)
{
    for (Lesson &l : m_state.lessons) {
        if (l.channel == channel)
            return &l;
    }
    return nullptr;
}

QString Service::unifiedId(const Lesson &lesson, const Pupil &pupil) const
{
    return QStringLiteral("%1_%2_0").arg(lesson.channel).arg(pupil.studentId);
}

QString Service::avatarUrl(qint64 id) const
{
    return QStringLiteral("%1/avatar/%2.png").arg(m_baseUrl).arg(id);
}

QJsonObject Service::versionValue() const
{
    const VersionOffer &o = m_state.offer;
    int type = 0;
    if (o.kind == OfferKind::Forced)
        type = 1;
    else if (o.kind == OfferKind::Optional)
        type = 2;
    QString path = o.pathOverride;
    if (path.isEmpty() && o.kind != OfferKind::None) {
        path = QStringLiteral("%1/download/%2")
                   .arg(m_baseUrl, QString::fromUtf8(QUrl::toPercentEncoding(o.packetName)));
    }
    return QJsonObject{{QStringLiteral("createTime"), o.createTime},
                       {QStringLiteral("versionCode"), o.versionCode},
                       {QStringLiteral("miniVersion"), o.miniVersion},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("updateType"), type},
                       {QStringLiteral("updateLog"), o.updateLog},
                       {QStringLiteral("updateReason"), o.updateReason}};
}

// ---- account operations ----

void Service::getVersion(Context &c)
{
    c.ok("value", versionValue());
}

void Service::getVerification(Context &c)
{
    const QList<Pair> form = decodePairs(c.in.body, true);
    if (pairValue(form, "busiType") != "1001") {
        c.reply(Code::BadParameter, QStringLiteral("参数错误: busiType"));
        return;
    }
    const QString mobile = QString::fromUtf8(pairValue(form, "mobile"));
    if (!pupilByMobile(mobile)) {
        c.reply(Code::UnknownMobile, QStringLiteral("该手机号未注册"));
        return;
    }
    const QString code = m_state.fixedSmsCode.isEmpty() ? randomDigits(6) : m_state.fixedSmsCode;
    m_smsCodes.insert(mobile, code);
    c.log << QStringLiteral("SMS code for %1: %2").arg(mobile, code);
    c.ok("value", true);
}

void Service::startSession(Context &c, Pupil &pupil, const QString &deviceId, const QString &kind)
{
    Session &s = m_sessions[pupil.userId];
    s.token = randomToken();
    s.deviceId = deviceId;
    s.valid = true;
    m_logins.append({pupil.mobile, deviceId, kind, true});
    QJsonObject value = versionValue();
    value.remove(QStringLiteral("createTime"));
    value.remove(QStringLiteral("updateLog"));
    value.remove(QStringLiteral("updateReason"));
    value.insert(QStringLiteral("token"), s.token);
    value.insert(QStringLiteral("current"), QJsonObject{{QStringLiteral("loginMobile"), pupil.mobile},
                                                        {QStringLiteral("nickName"), pupil.nickName},
                                                        {QStringLiteral("userId"), pupil.userId}});
    value.insert(QStringLiteral("studentList"),
                 QJsonArray{QJsonObject{{QStringLiteral("studentId"), pupil.studentId},
                                        {QStringLiteral("name"), pupil.name}}});
    c.ok("value", value);
}

void Service::loginFast(Context &c)
{
    const QList<Pair> form = decodePairs(c.in.body, true);
    const QString mobile = QString::fromUtf8(pairValue(form, "mobile"));
    const QString code = QString::fromUtf8(pairValue(form, "checkCode"));
    const QString deviceId = QString::fromUtf8(pairValue(form, "deviceId"));
    Pupil *pupil = pupilByMobile(mobile);
    if (deviceId.isEmpty()) {
        c.reply(Code::BadParameter, QStringLiteral("参数错误: deviceId"));
    } else if (!pupil) {
        c.reply(Code::UnknownMobile, QStringLiteral("该手机号未注册"));
    } else if (code.isEmpty() || m_smsCodes.value(mobile) != code) {
        m_logins.append({mobile, deviceId, QStringLiteral("sms"), false});
        c.reply(Code::BadCredentials, QStringLiteral("验证码错误"));
    } else {
        m_smsCodes.remove(mobile); // one use only
        startSession(c, *pupil, deviceId, QStringLiteral("sms"));
    }
}

void Service::login(Context &c)
{
    const QList<Pair> form = decodePairs(c.in.body, true);
    const QString mobile = QString::fromUtf8(pairValue(form, "mobile"));
    const QString password = QString::fromUtf8(pairValue(form, "password"));
    const QString deviceId = QString::fromUtf8(pairValue(form, "deviceId"));
    Pupil *pupil = pupilByMobile(mobile);
    if (deviceId.isEmpty()) {
        c.reply(Code::BadParameter, QStringLiteral("参数错误: deviceId"));
    } else if (!pupil) {
        c.reply(Code::UnknownMobile, QStringLiteral("该手机号未注册"));
    } else if (pupil->password.isEmpty() || password != pupil->password) {
        m_logins.append({mobile, deviceId, QStringLiteral("password"), false});
        c.reply(Code::BadCredentials, QStringLiteral("账号或密码错误"));
    } else {
        startSession(c, *pupil, deviceId, QStringLiteral("password"));
    }
}

void Service::logout(Context &c)
{
    const QList<Pair> form = decodePairs(c.in.body, true);
    if (QString::fromUtf8(pairValue(form, "mobile")) != c.pupil->mobile) {
        c.reply(Code::BadParameter, QStringLiteral("参数错误: mobile"));
        return;
    }
    m_sessions[c.pupil->userId].valid = false;
    c.ok("value", true);
}

void Service::getLoginStatus(Context &c)
{
    // 0: this device holds the pupil's login; 1: the login is gone (elsewhere, logged out, unknown).
    bool ok = false;
    const qint64 userId = c.header("userId").toLongLong(&ok);
    const auto it = m_sessions.constFind(userId);
    const bool current =
        ok && it != m_sessions.cend() && it->valid && it->deviceId.toUtf8() == c.header("deviceId");
    c.ok("value", current ? 0 : 1);
}

// ---- lesson operations ----

void Service::getCourseStatus(Context &c)
{
    qint64 lessonId = 0;
    if (!c.queryInt("lesson_id", &lessonId))
        return;
    Lesson *lesson = lessonById(lessonId);
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
        return;
    }
    if (m_roomStatusCheck)
        lesson->roomStatus = m_roomStatusCheck(lessonId, lesson->roomStatus);
    c.ok("data", lesson->roomStatus);
}

void Service::getRoomId(Context &c)
{
    qint64 lessonId = 0;
    if (!c.queryInt("lesson_id", &lessonId))
        return;
    const Lesson *lesson = lessonById(lessonId);
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
        return;
    }
    c.ok("data", QJsonObject{{QStringLiteral("id"), unifiedId(*lesson, *c.pupil)},
                             {QStringLiteral("type"), lesson->liveMode},
                             {QStringLiteral("lessonId"), lesson->lessonId},
                             {QStringLiteral("liveRoomId"), lesson->channel}});
}

void Service::enterLive(Context &c)
{
    QJsonObject body;
    if (!c.jsonBody(&body) ||
        !c.fields(body, {{"device", 's'}, {"lessonId", 'i'}, {"productId", 'i'}, {"studentId", 'i'}}))
        return;
    if (toInt64(body.value(QStringLiteral("studentId"))) != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    const Lesson *lesson = lessonById(toInt64(body.value(QStringLiteral("lessonId"))));
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
        return;
    }
    const Pupil &p = *c.pupil;
    const Lesson &l = *lesson;
    const QString idText = QString::number(p.studentId);
    QPair<QString, QString> &tokens = m_classroomTokens[qMakePair(p.studentId, l.lessonId)];
    if (tokens.first.isEmpty())
        tokens = p.lessonTokens.value(l.lessonId, qMakePair(randomToken(), randomToken()));
    const QString &rtmToken = tokens.first;
    const QString &rtcToken = tokens.second;
    if (m_tokensIssued)
        m_tokensIssued(idText, rtmToken, quint32(p.studentId), rtcToken, l.channel);
    auto user = [](qint64 id) { return QJsonObject{{QStringLiteral("userId"), id}}; };
    const QJsonObject student{
        {QStringLiteral("token"), rtcToken},
        {QStringLiteral("userId"), p.studentId},
        {QStringLiteral("type"), 1},
        {QStringLiteral("channel"), l.channel},
        {QStringLiteral("anchorLiveInfos"),
         QJsonArray{
             QJsonArray{user(p.studentId), user(l.hostUserId), user(l.windowUserId), user(l.videoUserId)}}},
        {QStringLiteral("teacherNoticeInfos"), QJsonArray{QJsonArray{user(l.rtmUserId)}}},
    };
    QJsonArray pullConfs = l.pullConfs;
    if (pullConfs.isEmpty()) {
        pullConfs.append(QJsonObject{{QStringLiteral("liveId"), l.channel + QStringLiteral("-main")},
                                     {QStringLiteral("sessionType"), 1},
                                     {QStringLiteral("reliable"), 1},
                                     {QStringLiteral("hlsUrl"), QString()},
                                     {QStringLiteral("rtmpUrl"), QString()},
                                     {QStringLiteral("flvUrl"), QString()},
                                     {QStringLiteral("name"), QStringLiteral("main")}});
    }
    const QJsonObject conf{
        // The chat room has identities of its own; only the one of "app" is the pupil's studentId.
        {QStringLiteral("chatRoomConf"),
         QJsonObject{{QStringLiteral("userId"), QStringLiteral("chat-") + idText},
                     {QStringLiteral("chatRoomId"), QStringLiteral("chat-") + l.channel},
                     {QStringLiteral("token"), QStringLiteral("chat-token")}}},
        {QStringLiteral("liveConfData"), QJsonObject{{QStringLiteral("student"), student}}},
        {QStringLiteral("noticeConfData"),
         QJsonObject{{QStringLiteral("app"), QJsonObject{{QStringLiteral("token"), rtmToken},
                                                         {QStringLiteral("userId"), idText},
                                                         {QStringLiteral("channel"), l.channel}}}}},
        {QStringLiteral("pullConfs"), pullConfs},
    };
    const QJsonObject data{
        {QStringLiteral("qoId"), p.qoId},
        {QStringLiteral("name"), p.name},
        {QStringLiteral("liveRoomId"), l.channel},
        {QStringLiteral("coverImageUrl"), l.coverImageUrl},
        {QStringLiteral("estimatedStartTime"), l.startTime},
        {QStringLiteral("estimatedEndTime"), l.endTime},
        {QStringLiteral("lessonId"), l.lessonId},
        {QStringLiteral("defaultTheme"), l.defaultTheme},
        {QStringLiteral("liveRoomIsBan"), false},
        {QStringLiteral("userBan"), false},
        {QStringLiteral("portrait"), avatarUrl(p.studentId)},
        {QStringLiteral("sex"), p.sex},
        {QStringLiteral("role"), 1},
        {QStringLiteral("conf"), conf},
        {QStringLiteral("userJoinLiveRoomId"), unifiedId(l, p)},
        {QStringLiteral("liveMode"), l.liveMode},
    };
    c.ok("data", data);
}

void Service::leaveLive(Context &c)
{
    qint64 studentId = 0;
    if (!c.queryInt("studentId", &studentId))
        return;
    if (studentId != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    c.ok("data", true);
}

void Service::getUserInfo(Context &c)
{
    const Lesson *lesson = lessonByChannel(c.queryText("live_room_id"));
    QJsonArray users;
    for (const QString &id : c.queryText("uIds").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 uid = id.trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        auto add = [&](const QString &name, const QString &qoId) {
            users.append(QJsonObject{{QStringLiteral("uid"), uid},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("qo_id"), qoId},
                                     {QStringLiteral("avatar"), avatarUrl(uid)}});
        };
        bool found = false;
        if (lesson) {
            for (const Participant &p : lesson->participants) {
                if (p.userId == uid && !found) {
                    add(p.name, p.qoId);
                    found = true;
                }
            }
        }
        for (const Pupil &p : qAsConst(m_state.pupils)) {
            if (p.studentId == uid && !found) {
                add(p.name, p.qoId);
                found = true;
            }
        }
    }
    c.ok("data", users);
}

// ---- classroom activity operations ----

void Service::signIn(Context &c)
{
    qint64 lessonId = 0, studentId = 0;
    if (!c.queryInt("lesson_id", &lessonId) || !c.queryInt("student_id", &studentId))
        return;
    const Lesson *lesson = lessonById(lessonId);
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
        return;
    }
    if (studentId != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    const QString key = QStringLiteral("%1/%2").arg(lessonId).arg(studentId);
    const int coins = m_signedIn.contains(key) ? 0 : lesson->signInCoins;
    m_signedIn.insert(key);
    m_signIns.append({lessonId, studentId, coins});
    c.ok("data", coins);
}

void Service::microphoneEnd(Context &c)
{
    qint64 studentId = 0;
    if (!c.queryInt("student_id", &studentId))
        return;
    const Lesson *lesson = lessonByChannel(c.queryText("live_room_id"));
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("直播间不存在"));
        return;
    }
    if (studentId != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    m_microphoneEnds.append(
        {lesson->channel, c.queryText("responder_id"), studentId, lesson->microphoneCoins});
    c.ok("data", lesson->microphoneCoins);
}

void Service::drawRedPacket(Context &c)
{
    QJsonObject body;
    if (!c.jsonBody(&body) || !c.fields(body, {{"lessonId", 'i'},
                                               {"liveRoomId", 's'},
                                               {"redPacketId", 's'},
                                               {"studentId", 'i'},
                                               {"style", 'i'}}))
        return;
    RedPacketClaim claim;
    claim.body = body;
    claim.redPacketId = body.value(QStringLiteral("redPacketId")).toString();
    const qint64 studentId = toInt64(body.value(QStringLiteral("studentId")));
    Lesson *lesson = lessonById(toInt64(body.value(QStringLiteral("lessonId"))));
    RedPacket *packet = nullptr;
    if (lesson) {
        for (RedPacket &p : lesson->redPackets) {
            if (p.id == claim.redPacketId)
                packet = &p;
        }
    }
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
    } else if (studentId != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
    } else if (!packet) {
        c.reply(Code::UnknownRedPacket, QStringLiteral("红包不存在"));
    } else if (packet->claimedBy.contains(studentId)) {
        c.reply(Code::AlreadyClaimed, QStringLiteral("已经领过这个红包了"));
    } else if (packet->remaining <= 0) {
        c.reply(Code::RedPacketGone, QStringLiteral("红包已抢完"));
    } else {
        --packet->remaining;
        packet->claimedBy.insert(studentId);
        claim.won = true;
        claim.amount = packet->amount;
        QJsonObject data{{QStringLiteral("amount"), packet->amount}};
        for (const char *key : {"lessonId", "liveRoomId", "redPacketId", "studentId", "style"})
            data.insert(QLatin1String(key), body.value(QLatin1String(key)));
        c.reply(Code::Ok, QStringLiteral("ok"),
                QJsonObject{{QStringLiteral("value"), packet->amount}, {QStringLiteral("data"), data}});
    }
    claim.code = c.code;
    m_claims.append(claim);
}

void Service::canAssessment(Context &c)
{
    qint64 lessonId = 0, studentId = 0;
    if (!c.queryInt("classCourseId", &lessonId) || !c.queryInt("studentId", &studentId))
        return;
    if (studentId != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    c.ok("value", m_ratingCounts.value(QStringLiteral("%1/%2").arg(lessonId).arg(studentId)));
}

void Service::curriculumAssessment(Context &c)
{
    QJsonObject body;
    if (!c.jsonBody(&body) || !c.fields(body, {{"userId", 'i'},
                                               {"classId", 'i'},
                                               {"studentId", 'i'},
                                               {"classCourseId", 'i'},
                                               {"className", 's'},
                                               {"labels", 's'},
                                               {"score", 'i'},
                                               {"content", 's'}}))
        return;
    const qint64 lessonId = toInt64(body.value(QStringLiteral("classCourseId")));
    const qint64 studentId = toInt64(body.value(QStringLiteral("studentId")));
    const Lesson *lesson = lessonById(lessonId);
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
        return;
    }
    if (studentId != c.pupil->studentId || toInt64(body.value(QStringLiteral("userId"))) != c.pupil->userId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    int &count = m_ratingCounts[QStringLiteral("%1/%2").arg(lessonId).arg(studentId)];
    const int coins = count > 0 ? 0 : lesson->ratingCoins;
    ++count;
    m_ratings.append({body, coins});
    c.ok("value", coins);
}

void Service::answer(Context &c)
{
    QJsonObject body;
    if (!c.jsonBody(&body) || !c.fields(body, {{"answerScene", 's'},
                                               {"businessType", 's'},
                                               {"duration", 'i'},
                                               {"problemId", 's'},
                                               {"select", 's'},
                                               {"studentId", 's'},
                                               {"userId", 's'},
                                               {"userName", 's'},
                                               {"liveRoomId", 's'}}))
        return;
    if (body.value(QStringLiteral("studentId")).toString() != QString::number(c.pupil->studentId) ||
        body.value(QStringLiteral("userId")).toString() != QString::number(c.pupil->userId)) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    const Lesson *lesson = lessonByChannel(body.value(QStringLiteral("liveRoomId")).toString());
    const QString problemId = body.value(QStringLiteral("problemId")).toString();
    const Problem *problem = nullptr;
    if (lesson) {
        for (const Problem &p : lesson->problems) {
            if (p.problemId == problemId)
                problem = &p;
        }
    }
    if (!problem) {
        c.reply(Code::BadParameter, QStringLiteral("题目不存在"));
        return;
    }
    const QString correctAnswer = problem->correct.trimmed().toUpper();
    const bool judgement = correctAnswer == QLatin1String("T") || correctAnswer == QLatin1String("F");
    const bool correct = normalisedChoice(body.value(QStringLiteral("select")).toString(), judgement) ==
                         normalisedChoice(problem->correct, judgement);
    const QString paidKey = QStringLiteral("%1/%2").arg(c.pupil->studentId).arg(problemId);
    const int coins = correct && !m_answered.contains(paidKey) ? problem->coins : 0;
    if (correct)
        m_answered.insert(paidKey);
    m_answers.append({lesson->lessonId, body, correct, coins});
    c.ok("data", QJsonObject{{QStringLiteral("correct"), problem->correct},
                             {QStringLiteral("result"), correct ? QStringLiteral("1") : QStringLiteral("0")},
                             {QStringLiteral("userId"), QString::number(c.pupil->userId)},
                             {QStringLiteral("problemId"), problemId},
                             {QStringLiteral("acquireCoin"), coins}});
}

// ---- inspection and state changes ----

QList<RecordedRequest> Service::requests(const QString &operation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (operation.isEmpty())
        return m_requests;
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests) {
        if (r.operation == operation)
            out.append(r);
    }
    return out;
}

int Service::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

#define LESSONSIM_GETTER(Type, name, member)                                                                 \
    QList<Type> Service::name() const                                                                        \
    {                                                                                                        \
        std::lock_guard<std::mutex> lock(m_mutex);                                                           \
        return member;                                                                                       \
    }
LESSONSIM_GETTER(LoginRecord, logins, m_logins)
LESSONSIM_GETTER(AnswerRecord, answers, m_answers)
LESSONSIM_GETTER(SignInRecord, signIns, m_signIns)
LESSONSIM_GETTER(RatingRecord, ratings, m_ratings)
LESSONSIM_GETTER(RedPacketClaim, redPacketClaims, m_claims)
LESSONSIM_GETTER(MicrophoneEndRecord, microphoneEnds, m_microphoneEnds)
#undef LESSONSIM_GETTER

void Service::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pageEvents.clear();
    m_requests.clear();
    m_logins.clear();
    m_answers.clear();
    m_signIns.clear();
    m_ratings.clear();
    m_claims.clear();
    m_microphoneEnds.clear();
    m_teacherRecords.clear();
}

void Service::addTeacherRecord(TeacherRecord record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record.sequence = ++m_teacherSequence;
    m_teacherRecords.append(record);
}

QList<TeacherRecord> Service::teacherRecords(const QString &type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (type.isEmpty())
        return m_teacherRecords;
    QList<TeacherRecord> result;
    for (const TeacherRecord &record : m_teacherRecords) {
        if (record.type == type)
            result.append(record);
    }
    return result;
}

QStringList Service::channels() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList list;
    for (const Lesson &l : m_state.lessons)
        list.append(l.channel);
    return list;
}

void Service::setTokensIssued(TokensIssued hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokensIssued = std::move(hook);
}

void Service::setRoomStatusCheck(RoomStatusCheck check)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_roomStatusCheck = std::move(check);
}

void Service::setRequestObserver(RequestObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestObserver = std::move(observer);
}

QString Service::smsCode(const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_smsCodes.value(mobile);
}

QString Service::token(const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Pupil &p : m_state.pupils) {
        if (p.mobile == mobile) {
            const auto it = m_sessions.constFind(p.userId);
            return it != m_sessions.cend() && it->valid ? it->token : QString();
        }
    }
    return QString();
}

bool Service::logInElsewhere(const QString &mobile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Pupil *p = pupilByMobile(mobile);
    if (!p)
        return false;
    Session &s = m_sessions[p->userId];
    s.token = randomToken();
    s.deviceId = QStringLiteral("another-device");
    s.valid = true;
    return true;
}

bool Service::setVersionOffer(const VersionOffer &offer, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    State state = m_state;
    state.offer = offer;
    if (!buildPacket(state, error))
        return false;
    m_state.offer = state.offer;
    m_state.packet = state.packet;
    return true;
}

VersionOffer Service::versionOffer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.offer;
}

bool Service::setRedPacketRemaining(const QString &redPacketId, int remaining)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool found = false;
    for (Lesson &l : m_state.lessons) {
        for (RedPacket &p : l.redPackets) {
            if (p.id == redPacketId) {
                p.remaining = qMax(0, remaining);
                found = true;
            }
        }
    }
    return found;
}

bool Service::setRoomStatus(qint64 lessonId, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Lesson *l = lessonById(lessonId);
    if (l)
        l->roomStatus = status;
    return l != nullptr;
}

bool Service::setRecording(qint64 lessonId, const QString &fileName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Lesson *l = lessonById(lessonId);
    if (l)
        l->recordingFile = fileName;
    return l != nullptr;
}

void Service::setFault(const QString &operation, const Fault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fault.times == 0)
        m_faults.remove(operation);
    else
        m_faults.insert(operation, fault);
}

void Service::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

} // namespace lessonsim
