// The service's web pages as lessonsim serves them: the page files under pages/ (compiled in),
// filled with what the page needs of the scenario, Qt's own qwebchannel.js, and the reports the
// pages send back about their channel, their messages and the script calls made into them.

#include "simservice.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebChannel>

#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires; the pages live in a static library.
static void initPageResources()
{
    // Registers the compiled-in page resources so that paths under ":/lessonsim/pages/" can be
    // opened; resource() runs it before every read.
    Q_INIT_RESOURCE(lessonsim_pages);
}

namespace lessonsim {

namespace {

const QByteArray kHtml = "text/html;charset=UTF-8";
const QByteArray kScript = "application/javascript;charset=UTF-8";
// The course list, lesson list, feedback, script, record and pending paths must match exactly; the
// chat and replay prefixes are followed by the lesson id, as in "/slecture/interact/chat/12".
const QByteArray kCoursePrefix = "/slecture/tv/courseList/index";
const QByteArray kLessonPrefix = "/slecture/tv/lesson/index";
const QByteArray kChatPrefix = "/slecture/interact/chat/";
const QByteArray kReplayPrefix = "/slecture/interact/chat-replay/";
const QByteArray kFeedbackPath = "/slecture/feedback/index";
const QByteArray kChannelScript = "/qwebchannel.js";
const QByteArray kPageScript = "/pages/sim.js";
const QByteArray kRecordPath = "/pages/record";
const QByteArray kPendingPath = "/pages/pending";
// Cap on one page's queue in queuePageMessage; at the cap, each new message pushes out the oldest.
constexpr int kMaxPendingMessages = 100;
// The report kinds a page may post; "load" is not among them, since only servePage records it when
// it hands out a page.
const QSet<QString> kEventKinds = {QStringLiteral("ready"), QStringLiteral("sent"), QStringLiteral("call")};
constexpr int kMaxEventText = 64 * 1024;

// Reads a compiled-in resource whole; a missing or unreadable one gives an empty array, which
// servePage answers with notFound().
QByteArray resource(const QString &name)
{
    initPageResources();
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A reference the linker keeps, so that the web channel library is loaded and registers its
// resource: the script the client itself uses.
const QMetaObject *volatile g_webChannelMeta = &QWebChannel::staticMetaObject;

// Qt's own qwebchannel.js, from the resource the web channel library registers; empty when that
// resource is absent, which servePage turns into a 404.
QByteArray qwebchannelScript()
{
    (void)g_webChannelMeta;
    return resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
}

// Returns the value of the first pair whose raw key equals name: "+" becomes a blank before
// percent-decoding, a key with no "=" gives an empty string and a missing key a null string.
// Example: "page=chat&x=a+b%20c" with name "x" gives "a b c". Keys themselves are not decoded.
QString queryValue(const QByteArray &rawQuery, const char *name)
{
    for (const QByteArray &pair : rawQuery.split('&')) {
        const int eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (key == name) {
            QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    return QString();
}

// The page data as a script statement; "<" escaped so that no text ends the script element.
QByteArray pageDataScript(const QJsonObject &data)
{
    QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    json.replace("<", "\\u003c");
    return "window.SIM = " + json + ";";
}

Outgoing notFound()
{
    Outgoing out;
    out.status = 404;
    out.contentType = kHtml;
    out.body = "<!DOCTYPE html><html><body><h1>404</h1></body></html>";
    return out;
}

} // namespace

bool Service::isPagePath(const QByteArray &path)
{
    // Matched on the path without its query; handle() sends every path listed here to servePage
    // before any API routing, so none of them is stored as a RecordedRequest.
    return path == kCoursePrefix || path == kLessonPrefix || path.startsWith(kChatPrefix) ||
           path.startsWith(kReplayPrefix) || path == kFeedbackPath || path == kChannelScript ||
           path == kPageScript || path == kRecordPath || path == kPendingPath;
}

void Service::queuePageMessage(const QString &page, const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList &queue = m_pageMessages[page];
    // Nobody polls when the page is not open: keep the newest only.
    if (queue.size() >= kMaxPendingMessages)
        queue.removeFirst();
    queue.append(text);
}

// Takes no lock: both callers in servePage already hold m_mutex. Each event gets the next sequence
// number, so sequence order is the order recorded.
void Service::recordPageEvent(const QString &page, const QString &kind, const QString &text,
                              const QString &url)
{
    PageEvent event;
    event.sequence = ++m_pageSequence;
    event.page = page;
    event.kind = kind;
    event.text = text;
    event.url = url;
    m_pageEvents.append(event);
}

void Service::logPageReport(const QJsonObject &report) const
{
    // A page's channel coming up and the program's script calls into it, so that a run's log shows
    // them as they happen (what the pages send is in the requests they lead to).
    const QString kind = report.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("sent"))
        return;
    // The logger is copied under the lock and called after it is released, so a logger that calls
    // back into the service cannot block on the non-recursive m_mutex; servePage therefore calls
    // this before taking its own lock.
    std::function<void(const QString &)> logger;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        logger = m_logger;
    }
    if (logger)
        logger(QStringLiteral("page %1 %2 %3")
                   .arg(report.value(QStringLiteral("page")).toString().left(64), kind,
                        report.value(QStringLiteral("text")).toString().left(200)));
}

// An empty kind returns every event; otherwise only the events of that kind, in the order
// recorded, copied under the lock.
QList<PageEvent> Service::pageEvents(const QString &kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (kind.isEmpty())
        return m_pageEvents;
    QList<PageEvent> result;
    for (const PageEvent &event : m_pageEvents) {
        if (event.kind == kind)
            result.append(event);
    }
    return result;
}

// Answers one page path: record reports, pending-message polls, the two scripts, and the HTML
// pages with the scenario's data embedded as window.SIM. Only the HTML branches record a "load"
// event.
Outgoing Service::servePage(const Incoming &in, const QByteArray &path, const QByteArray &rawQuery)
{
    Outgoing out;
    if (path == kRecordPath) {
        // A page reports what happened in it.
        const QJsonObject report = QJsonDocument::fromJson(in.body).object();
        const QString kind = report.value(QStringLiteral("kind")).toString();
        if (in.method != "POST" || !kEventKinds.contains(kind)) {
            out.status = 400;
            out.contentType = "text/plain";
            out.body = "bad report";
            return out;
        }
        // Logged before the lock below is taken, since logPageReport locks m_mutex itself.
        logPageReport(report);
        std::lock_guard<std::mutex> lock(m_mutex);
        recordPageEvent(report.value(QStringLiteral("page")).toString().left(64), kind,
                        report.value(QStringLiteral("text")).toString().left(kMaxEventText),
                        report.value(QStringLiteral("url")).toString().left(kMaxEventText));
        out.status = 204;
        return out;
    }
    // Every other page path answers only GET and HEAD; record is the only POST.
    if (in.method != "GET" && in.method != "HEAD") {
        out.status = 405;
        out.contentType = "text/plain";
        out.body = "method not allowed";
        return out;
    }
    if (path == kPendingPath) {
        // A page collects the messages queued for it (queuePageMessage) and sends them itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        // take() removes the page's whole queue, so each message is handed out once; a page with
        // nothing queued gets "[]".
        const QStringList texts = m_pageMessages.take(queryValue(rawQuery, "page"));
        out.contentType = "application/json";
        out.body = QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
        return out;
    }
    if (path == kChannelScript || path == kPageScript) {
        out.contentType = kScript;
        out.body = path == kChannelScript ? qwebchannelScript()
                                          : resource(QStringLiteral(":/lessonsim/pages/sim.js"));
        if (out.body.isEmpty())
            return notFound();
        return out;
    }

    // The lock is held for the rest of the page build, which reads m_state, the pupils and
    // m_baseUrl and records the load event.
    std::lock_guard<std::mutex> lock(m_mutex);
    QString page, file;
    QJsonObject data;
    data.insert(QStringLiteral("base"), m_baseUrl);
    if (path == kCoursePrefix || path == kLessonPrefix) {
        page = path == kCoursePrefix ? QStringLiteral("courseList") : QStringLiteral("lessonList");
        file = path == kCoursePrefix ? QStringLiteral("courselist.html") : QStringLiteral("lessonlist.html");
        // The lists belong to the pupil whose current login the address carries.
        const Pupil *pupil = pupilByToken(queryValue(rawQuery, "token").toUtf8());
        // The token must name a pupil and the userId parameter must equal that pupil's id in
        // decimal; otherwise loginValid is false and the pupil fields are left out, while the
        // lesson and course lists are still sent.
        const bool valid = pupil && QString::number(pupil->userId) == queryValue(rawQuery, "userId");
        data.insert(QStringLiteral("loginValid"), valid);
        if (valid) {
            data.insert(QStringLiteral("studentId"), pupil->studentId);
            data.insert(QStringLiteral("nickName"), pupil->nickName);
        }
        QJsonArray lessons;
        // Every lesson of the scenario is listed, not only the pupil's; "recorded" is true when
        // the lesson has a recording file.
        for (const Lesson &l : qAsConst(m_state.lessons)) {
            lessons.append(QJsonObject{{QStringLiteral("lessonId"), l.lessonId},
                                       {QStringLiteral("name"), l.name},
                                       {QStringLiteral("liveMode"), l.liveMode},
                                       {QStringLiteral("roomStatus"), l.roomStatus},
                                       {QStringLiteral("recorded"), !l.recordingFile.isEmpty()},
                                       {QStringLiteral("startTime"), l.startTime},
                                       {QStringLiteral("endTime"), l.endTime}});
        }
        data.insert(QStringLiteral("lessons"), lessons);
        data.insert(QStringLiteral("courses"), m_state.courses);
    } else if (path.startsWith(kChatPrefix) || path.startsWith(kReplayPrefix)) {
        const bool replay = path.startsWith(kReplayPrefix);
        page = replay ? QStringLiteral("chatReplay") : QStringLiteral("chat");
        file = replay ? QStringLiteral("chatreplay.html") : QStringLiteral("chat.html");
        bool ok = false;
        // The rest of the path must be a whole number: "/slecture/interact/chat-replay/7" gives
        // lesson 7, while "7/x", an empty rest or an unknown id give 404.
        const qint64 lessonId = path.mid((replay ? kReplayPrefix : kChatPrefix).size()).toLongLong(&ok);
        const Lesson *lesson = ok ? lessonById(lessonId) : nullptr;
        if (!lesson)
            return notFound();
        data.insert(QStringLiteral("lessonId"), lesson->lessonId);
        data.insert(QStringLiteral("lessonName"), lesson->name);
        // Passed on from the query as text, unchecked against any pupil.
        data.insert(QStringLiteral("studentId"), queryValue(rawQuery, "studentId"));
        QJsonArray participants;
        for (const Participant &p : lesson->participants)
            participants.append(
                QJsonObject{{QStringLiteral("userId"), p.userId}, {QStringLiteral("name"), p.name}});
        data.insert(QStringLiteral("participants"), participants);
        QJsonArray redPackets;
        for (const RedPacket &r : lesson->redPackets)
            redPackets.append(r.id);
        data.insert(QStringLiteral("redPackets"), redPackets);
    } else {
        page = QStringLiteral("feedback");
        file = QStringLiteral("feedback.html");
    }
    data.insert(QStringLiteral("page"), page);

    QByteArray html = resource(QStringLiteral(":/lessonsim/pages/") + file);
    if (html.isEmpty())
        return notFound();
    // Every occurrence of the marker is replaced; a page file without it gets no window.SIM.
    html.replace("/*@SIM_DATA@*/", pageDataScript(data));
    // Recorded only once the page file was found, so a 404 leaves no load event; text is the
    // target as sent and url prefixes it with m_baseUrl.
    recordPageEvent(page, QStringLiteral("load"), QString::fromUtf8(in.target),
                    m_baseUrl + QString::fromUtf8(in.target));
    out.contentType = kHtml;
    out.body = html;
    return out;
}

} // namespace lessonsim
