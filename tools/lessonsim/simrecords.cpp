/*
 * Reads and filters the service's records: RecordedRequest's helpers look into the headers and the
 * query or form pairs of one stored request, and the Service methods hand out copies of the
 * recorded lists, each taken under m_mutex, or clear them. clearRecords empties the requests, the
 * per-operation records, the page events and the teacher records.
 */
#include "simcontext.h"

namespace lessonsim {

// ---- recorded requests ----

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Names compare case-insensitively and the first match wins; no match gives a null array,
    // which hasHeader() tells apart from a header sent with an empty value.
    for (const Header &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Names as sent, in order, duplicates kept.
QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const Header &h : headers)
        names.append(h.name);
    return names;
}

QString RecordedRequest::queryValue(const QString &name) const
{
    // Pairs are decoded afresh on each call; the query passes false and the form body true, the
    // variant that also turns "+" into a blank.
    return QString::fromUtf8(pairValue(decodePairs(query, false), name.toUtf8()));
}

QString RecordedRequest::formValue(const QString &name) const
{
    return QString::fromUtf8(pairValue(decodePairs(body, true), name.toUtf8()));
}

// ---- inspection and state changes ----

QList<RecordedRequest> Service::requests(const QString &operation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty name returns every request, including those to unknown paths, whose operation is
    // itself empty.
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

// Each getter returns a copy made under the lock, a snapshot that later requests do not change.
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

void Service::clearRequestRecordsLocked()
{
    // Caller must hold m_mutex. Clears the request-derived lists only; page events, teacher
    // records, queued page messages and faults are left.
    m_requests.clear();
    m_logins.clear();
    m_answers.clear();
    m_signIns.clear();
    m_ratings.clear();
    m_claims.clear();
    m_microphoneEnds.clear();
}

void Service::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pageEvents.clear();
    clearRequestRecordsLocked();
    m_teacherRecords.clear();
}

void Service::addTeacherRecord(TeacherRecord record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sequence is taken under the same lock as the append, so sequence order equals list
    // order.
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

} // namespace lessonsim
