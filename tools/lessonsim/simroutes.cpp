/*
 * Turns a raw request head into an Incoming and dispatches it. handle() first sends the service's
 * page paths to servePage; anything else is matched by exact path against the route table, or by
 * prefix to the avatar, packet and recording downloads. It then checks method, appKey and
 * signature, an injected fault and the token login, in that order, before the operation's handler
 * runs. Every such request is stored as a RecordedRequest with its verdict and reply, and the
 * logger and request observer run only after m_mutex is released.
 */
#include "simcontext.h"
#include "simfiles.h"

#include <QUrl>

#include <algorithm>

namespace lessonsim {

// Lines may end in CRLF or LF. The request line must split on single spaces into exactly three
// parts with non-empty method and target, so "GET  /x HTTP/1.1" with two spaces fails; the version
// is not checked. Headers end at the first blank line, lines with no colon or an empty name are
// skipped, and values are trimmed while names keep their case.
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

const QList<Service::Route> &Service::routes()
{
    // Built once; lookup is by exact path, so a trailing slash or another case misses. No entry
    // uses Sign::None, so every routed request has its signature checked unless an appKey refusal
    // comes first.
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

// ---- dispatch ----

bool Service::checkSignature(const Route &route, Context &c) const
{
    // A missing signature header fails before the scheme is considered.
    const QByteArray signature = c.header("signature");
    if (signature.isEmpty())
        return false;
    QList<QByteArray> messages;
    switch (route.sign) {
    case Sign::None:
        return true;
    // A match with any candidate message is enough: for "a=x%20y" both that raw text and the
    // decoded "a=x y" are tried.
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
    // Pairs are stable-sorted by their raw key bytes and rejoined with "&": "b=2&a=1" is checked
    // as "a=1&b=2", raw and decoded; equal keys keep their order.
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
    // The signature is over an empty string.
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
        // Pages are checked before the lock is taken, because servePage takes m_mutex itself.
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
        // The whole dispatch runs under m_mutex: routing, faults, handlers and recording see and
        // change shared state one request at a time.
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
        // Prefix operations expect GET; HEAD is also let through for them below.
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
            // A refusal is noted but not answered yet: a Status, Envelope, Drop or Hang fault on
            // the operation replaces it, while signatureOk still records the verdict. appKey is
            // checked first, so a wrong key reports BadAppKey even with a bad signature.
            int refusal = Code::Ok;
            if (route && route->appKey && c.header("appKey") != m_state.appKey)
                refusal = Code::BadAppKey;
            else if (route && route->sign != Sign::None && !checkSignature(*route, c))
                refusal = Code::BadSignature;
            signatureOk = refusal == Code::Ok;

            Fault fault;
            bool faulted = false;
            auto it = m_faults.find(operation);
            // times counts calls down: with 2, the second call still gets the fault and then
            // removes it; -1 never counts down.
            if (it != m_faults.end()) {
                fault = it.value();
                faulted = true;
                if (it->times > 0 && --it->times == 0)
                    m_faults.erase(it);
            }

            // Status and Envelope replace the whole answer, so the handler never runs and no token
            // check is made.
            if (faulted && fault.kind == Fault::Status) {
                c.out.status = fault.httpStatus;
                c.out.contentType = "text/plain;charset=UTF-8";
                c.out.body = fault.body;
                c.out.headers = fault.headers;
                c.answerLate(fault);
            } else if (faulted && fault.kind == Fault::Envelope) {
                c.reply(fault.code, fault.message);
                c.answerLate(fault);
            } else if (faulted && (fault.kind == Fault::Drop || fault.kind == Fault::Hang)) {
                // No reply is built; status 0 marks its absence, which the summary log line shows
                // as "no reply".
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
                    // "/avatar/42.png" gives avatarPng(42); a name without ".png", not a number,
                    // or negative gives 404.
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
                    // "/record/7.mp4" serves lesson 7's recording file by path, not in the body;
                    // an unknown lesson or one without a recording gives 404.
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
                    // The name is percent-decoded before it is compared with the offer's
                    // packetName; packetFile, when set, is sent by path, otherwise the zip bytes
                    // held in m_state.packet.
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
                // These three shape how the normal reply is sent, so they are attached after it is
                // built, a refusal or 404 reply included.
                if (faulted && (fault.kind == Fault::Delay || fault.kind == Fault::Stall ||
                                fault.kind == Fault::Truncate)) {
                    c.out.hasFault = true;
                    c.out.fault = fault;
                }
            }
        }

        // Every non-page request is recorded, refused, unknown or faulted ones too.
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
        // The reply is kept for envelope replies and plain-text ones such as a Status fault's, not
        // for image, video or packet bodies.
        if (c.code != -1 || c.out.contentType == "text/plain;charset=UTF-8")
            rec.reply = c.out.body;
        m_requests.append(rec);
        observer = m_requestObserver;
        if (observer)
            observed = rec;

        // The handler's own log lines come first, then the summary; for Drop and Hang the summary
        // says "no reply" instead of a status.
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
        // Logger, observer and result are copied out so the callbacks run after the lock is
        // released and may call back into the service.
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

} // namespace lessonsim
