/*
 * Loads a JSON scenario into the service's state, and gives tests locked setters and getters to
 * read and change that state. loadScenario checks every field through ScenarioReader into a local
 * State and builds the update packet with buildPacket. Only when nothing failed does it swap that
 * state in under m_mutex, clearing sessions, SMS codes, faults, records and the pupils' progress.
 * Each public accessor here holds m_mutex for its whole body. setVersionOffer runs buildPacket on
 * a copy, so a rejected offer leaves the current one in place.
 */
#include "simcontext.h"
#include "simfiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lessonsim {

// Loads an empty object, so every default in loadScenario applies. The error text is dropped, and
// if that load fails m_state keeps its default-constructed values.
Service::Service()
{
    QString error;
    loadScenario(QJsonObject(), QString(), &error);
}

// ---- scenario ----

namespace {

// Keeps the first validation error as "path: message" and ignores later ones, so parsing can go on
// past a bad field and still report the earliest problem.
class ScenarioReader
{
public:
    QString error;

    // Returns false so a caller can fail and return in one step. When two fields are bad, only the
    // first one's message survives.
    bool fail(const QString &where, const QString &what)
    {
        if (error.isEmpty())
            error = QStringLiteral("%1: %2").arg(where, what);
        return false;
    }
    // Missing or null gives def. Any other non-string records an error and returns
    // QJsonValue::toString() of it, which is an empty string.
    QString text(const QJsonObject &o, const char *key, const QString &where, const QString &def = QString())
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return def;
        if (!v.isString())
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a text"));
        return v.toString();
    }
    // Missing or null gives def and is an error only when required is set. A value isInteger
    // rejects records an error and also yields def.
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
    // A non-array value records an error and yields an empty array, since QJsonValue::toArray
    // gives that for non-arrays.
    QJsonArray array(const QJsonObject &o, const char *key, const QString &where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return QJsonArray();
        if (!v.isArray())
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be an array"));
        return v.toArray();
    }
    // Undefined and null are accepted without error and give an empty object, so optional sections
    // such as "version" or "version.packet" may be left out.
    QJsonObject object(const QJsonValue &v, const QString &where)
    {
        if (!v.isObject() && !v.isUndefined() && !v.isNull())
            fail(where, QStringLiteral("must be an object"));
        return v.toObject();
    }
};

} // namespace

// Checks that packetName is a plain file name, then either confirms the external packetFile exists
// or zips the inline entries into state.packet. For example, "app.zip" passes, but "../app.zip"
// fails on '/'. The packet is cleared first, so a file-backed offer leaves it empty.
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
    // With a packetFile nothing is zipped. The only check is that the path names an existing
    // regular file.
    if (!offer.packetFile.isEmpty()) {
        if (!QFileInfo(offer.packetFile).isFile()) {
            if (error)
                *error = QStringLiteral("version.packet.file: no such file: %1").arg(offer.packetFile);
            return false;
        }
        return true;
    }
    // Works on a copy so the offer's own entries stay unchanged. A VERSION entry holding
    // versionCode plus a newline is added only when the scenario gives none: versionCode "2.1.0"
    // gives "2.1.0\n".
    QMap<QString, QByteArray> entries = offer.packetEntries;
    if (!entries.contains(QStringLiteral("VERSION")))
        entries.insert(QStringLiteral("VERSION"), offer.versionCode.toUtf8() + '\n');
    QString zipError;
    state.packet = buildZip(entries, &zipError);
    // An empty result from buildZip counts as failure, and zipError is reported under
    // "version.packet".
    if (state.packet.isEmpty()) {
        if (error)
            *error = QStringLiteral("version.packet: %1").arg(zipError);
        return false;
    }
    return true;
}

// Everything is read into a local State. m_state is not touched until all checks pass, so a bad
// scenario leaves the running one intact.
bool Service::loadScenario(const QJsonObject &s, const QString &baseDir, QString *error)
{
    ScenarioReader r;
    State state;
    state.appKey =
        r.text(s, "appKey", QStringLiteral("scenario"), QStringLiteral("5830917264019375628")).toUtf8();
    state.secret =
        r.text(s, "secret", QStringLiteral("scenario"), QStringLiteral("9e267fd4fcad12fec03eee490fe9f331"))
            .toUtf8();
    // Empty when the scenario gives no smsCode.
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
        // Names fall back in a chain: nickName to mobile, then name to nickName. A pupil with only
        // a mobile gets it as both names.
        p.nickName = r.text(o, "nickName", where, p.mobile);
        p.name = r.text(o, "name", where, p.nickName);
        p.userId = r.integer(o, "userId", where, 0, true);
        p.studentId = r.integer(o, "studentId", where, 0, true);
        // qoId defaults to "qo-" plus studentId, so studentId 42 gives "qo-42".
        p.qoId = r.text(o, "qoId", where, QStringLiteral("qo-%1").arg(p.studentId));
        p.sex = int(r.integer(o, "sex", where, 1));
        // Keys are lesson ids written as text. Each value needs both tokens non-empty. A bad entry
        // is still inserted, but the recorded error rejects the whole load.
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
        // The mere presence of "lessons" switches the pupil to listed lessons only. So "lessons":
        // [] makes isOn false for every lesson.
        p.onEveryLesson = !o.contains(QLatin1String("lessons"));
        const QJsonArray onLessons = r.array(o, "lessons", where);
        for (int k = 0; k < onLessons.size(); ++k) {
            if (!isInteger(onLessons.at(k)))
                r.fail(QStringLiteral("%1.lessons[%2]").arg(where).arg(k),
                       QStringLiteral("must be a lesson id"));
            p.lessons.insert(toInt64(onLessons.at(k)));
        }
        // Each pupil is compared with the ones before it. A match on either mobile or userId fails
        // the load.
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
        // lessonId is required, and name and channel derive from it: lessonId 7 gives "lesson 7"
        // and channel "lesson7".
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
            // Aggregate initialisation follows field order: problemId, correct, coins.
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
            // When the scenario omits remaining, it defaults to 1, unlike the struct's 0.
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
        // Lesson ids must be unique among the lessons read so far.
        for (const Lesson &other : qAsConst(state.lessons)) {
            if (other.lessonId == l.lessonId)
                r.fail(where, QStringLiteral("lessonId must be unique"));
        }
        state.lessons.append(l);
    }
    state.courses = r.array(s, "courses", QStringLiteral("scenario"));
    // Pupils' lesson lists are checked only now, because pupils are read before lessons and may
    // name lessons defined later.
    for (int i = 0; i < state.pupils.size(); ++i) {
        for (qint64 lessonId : qAsConst(state.pupils.at(i).lessons)) {
            const bool known = std::any_of(state.lessons.cbegin(), state.lessons.cend(),
                                           [&](const Lesson &l) { return l.lessonId == lessonId; });
            if (!known)
                r.fail(QStringLiteral("pupils[%1].lessons").arg(i),
                       QStringLiteral("names no lesson %1").arg(lessonId));
        }
    }

    const QJsonObject v = r.object(s.value(QLatin1String("version")), QStringLiteral("version"));
    VersionOffer &offer = state.offer;
    // Only "none", "forced" and "optional" are accepted, and an absent value means "none".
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
    // versionCode, miniVersion and packetName fall back to the initial values of the fresh
    // VersionOffer in state.
    offer.versionCode = r.text(v, "versionCode", QStringLiteral("version"), offer.versionCode);
    offer.miniVersion = r.text(v, "miniVersion", QStringLiteral("version"), offer.miniVersion);
    offer.updateLog = r.text(v, "updateLog", QStringLiteral("version"));
    offer.updateReason = r.text(v, "updateReason", QStringLiteral("version"));
    offer.createTime = r.text(v, "createTime", QStringLiteral("version"));
    offer.pathOverride = r.text(v, "path", QStringLiteral("version"));
    const QJsonObject packet = r.object(v.value(QLatin1String("packet")), QStringLiteral("version.packet"));
    offer.packetName = r.text(packet, "name", QStringLiteral("version.packet"), offer.packetName);
    const QString file = r.text(packet, "file", QStringLiteral("version.packet"));
    // A relative file is resolved against baseDir, or the process's current directory when baseDir
    // is empty. For example, baseDir "/s" with "p.zip" gives "/s/p.zip". QDir::absoluteFilePath
    // returns an absolute path unchanged.
    if (!file.isEmpty())
        offer.packetFile = QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(file);
    const QJsonObject entries =
        r.object(packet.value(QLatin1String("entries")), QStringLiteral("version.packet.entries"));
    // Each entry's text is stored as UTF-8 bytes under its entry name and becomes one file in the
    // built zip.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString())
            r.fail(QStringLiteral("version.packet.entries.%1").arg(it.key()),
                   QStringLiteral("must be a text"));
        offer.packetEntries.insert(it.key(), it.value().toString().toUtf8());
    }

    QString packetError;
    // The packet is built only when parsing succeeded, so its error never hides an earlier one.
    if (r.error.isEmpty() && !buildPacket(state, &packetError))
        r.error = packetError;
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return false;
    }

    // The new state replaces the whole old one. Sessions, SMS codes, faults, the request sequence,
    // records and the answered, signed-in and rating tallies are cleared with it, since they refer
    // to the old pupils and lessons.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
    m_sessions.clear();
    m_smsCodes.clear();
    m_faults.clear();
    m_sequence = 0;
    clearRequestRecordsLocked();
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

// Lists channels in the scenario's lesson order.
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

// Empty when no code has been issued for this mobile.
QString Service::smsCode(const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_smsCodes.value(mobile);
}

// Returns the token of the pupil with this mobile only while its session exists and is valid.
// Otherwise, or for an unknown mobile, it returns an empty string.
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

// Creates the pupil's session, or overwrites it, with a fresh random token under another device
// id. This replaces the token stored for the pupil. Returns false for an unknown mobile.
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

// Builds on a copy of the state, so a failed buildPacket leaves the current offer and packet as
// they were. On success only the offer and packet are copied back.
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

// Updates every red packet with this id in any lesson, not only the first. Negative counts clamp
// to 0, so -3 becomes 0. Returns whether any packet matched.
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

// Returns false when no lesson has this id, and nothing changes.
bool Service::setRoomStatus(qint64 lessonId, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Lesson *l = lessonById(lessonId);
    if (l)
        l->roomStatus = status;
    return l != nullptr;
}

// An empty fileName leaves the lesson with no recording. Returns false for an unknown lesson.
bool Service::setRecording(qint64 lessonId, const QString &fileName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Lesson *l = lessonById(lessonId);
    if (l)
        l->recordingFile = fileName;
    return l != nullptr;
}

// times of 0 removes the operation's fault. Any other value, negative included, stores the fault
// and replaces an earlier one.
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
