/*
 * Request handlers of the simulated lesson service and the lookups they share. Each handler reads
 * a form, query or JSON body from its Context, finds pupils and lessons in m_state, replies with
 * c.ok or c.reply and a Code, and appends what happened to a record list (m_logins, m_signIns,
 * m_claims, m_ratings, m_answers and others). Sessions live in m_sessions keyed by userId:
 * startSession creates them, logout invalidates them, getLoginStatus and pupilByToken read them.
 * getVerification must run before loginFast, which consumes the code it stored. Handlers other
 * than the account and version ones dereference c.pupil without a check, so it must be set before
 * they run.
 */
#include "simcontext.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lessonsim {

namespace {

// An array that holds the given array as its one element. Braces around a single array are not
// that: some compilers read QJsonArray{inner} as a copy of inner.
QJsonArray holding(const QJsonArray &inner)
{
    QJsonArray outer;
    outer.append(inner);
    return outer;
}

} // namespace

// ---- helpers ----

Service::Pupil *Service::pupilByMobile(const QString &mobile)
{
    // First pupil with that mobile; the pointer is into m_state.pupils.
    for (Pupil &p : m_state.pupils) {
        if (p.mobile == mobile)
            return &p;
    }
    return nullptr;
}

Service::Pupil *Service::pupilByToken(const QByteArray &token)
{
    // An empty token returns at once, so an absent header never reaches the scan.
    if (token.isEmpty())
        return nullptr;
    // Only a valid session whose token matches counts; the session's key is the userId that leads
    // to the pupil.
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
    // First lesson with that id, or null.
    for (Lesson &l : m_state.lessons) {
        if (l.lessonId == lessonId)
            return &l;
    }
    return nullptr;
}

Service::Lesson *Service::lessonByChannel(const QString &channel)
{
    // First lesson with that channel, or null.
    for (Lesson &l : m_state.lessons) {
        if (l.channel == channel)
            return &l;
    }
    return nullptr;
}

QString Service::unifiedId(const Lesson &lesson, const Pupil &pupil) const
{
    // Channel "c1" and studentId 7 give "c1_7_0".
    return QStringLiteral("%1_%2_0").arg(lesson.channel).arg(pupil.studentId);
}

QString Service::avatarUrl(qint64 id) const
{
    // Id 42 gives m_baseUrl followed by "/avatar/42.png"; avatarPng presumably draws what is
    // served there.
    return QStringLiteral("%1/avatar/%2.png").arg(m_baseUrl).arg(id);
}

QJsonObject Service::versionValue() const
{
    const VersionOffer &o = m_state.offer;
    // updateType: 1 forced, 2 optional, 0 for no offer.
    int type = 0;
    if (o.kind == OfferKind::Forced)
        type = 1;
    else if (o.kind == OfferKind::Optional)
        type = 2;
    // A path override wins; otherwise an offer points at the packet under m_baseUrl with its name
    // percent-encoded ("pkt 1.zip" becomes "pkt%201.zip"), and no offer leaves the path empty.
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
    // Only business type "1001" is accepted, compared as raw bytes.
    if (pairValue(form, "busiType") != "1001") {
        c.reply(Code::BadParameter, QStringLiteral("参数错误: busiType"));
        return;
    }
    const QString mobile = QString::fromUtf8(pairValue(form, "mobile"));
    if (!pupilByMobile(mobile)) {
        c.reply(Code::UnknownMobile, QStringLiteral("该手机号未注册"));
        return;
    }
    // A fixed code makes logins scriptable in tests; otherwise six random digits. A new code
    // replaces any earlier one for that mobile.
    const QString code = m_state.fixedSmsCode.isEmpty() ? randomDigits(6) : m_state.fixedSmsCode;
    m_smsCodes.insert(mobile, code);
    c.log << QStringLiteral("SMS code for %1: %2").arg(mobile, code);
    c.ok("value", true);
}

void Service::startSession(Context &c, Pupil &pupil, const QString &deviceId, const QString &kind)
{
    // One session per pupil: a new login overwrites the token and device, so the previous token
    // stops matching in pupilByToken and the previous device reads 1 from getLoginStatus.
    Session &s = m_sessions[pupil.userId];
    s.token = randomToken();
    s.deviceId = deviceId;
    s.valid = true;
    m_logins.append({pupil.mobile, deviceId, kind, true});
    // The login reply carries the version offer minus its timestamp, log and reason, plus the
    // token, the account and its single student.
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
    // Checks run in order deviceId, mobile, code; only a wrong code is recorded as a failed login.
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
    // The form's mobile must be the logged-in pupil's own.
    if (QString::fromUtf8(pairValue(form, "mobile")) != c.pupil->mobile) {
        c.reply(Code::BadParameter, QStringLiteral("参数错误: mobile"));
        return;
    }
    // The session is kept but invalidated, so getLoginStatus then reports 1 and the token no
    // longer resolves.
    m_sessions[c.pupil->userId].valid = false;
    c.ok("value", true);
}

void Service::getLoginStatus(Context &c)
{
    // 0: this device holds the pupil's login; 1: the login is gone (elsewhere, logged out, unknown).
    bool ok = false;
    // Status comes from the userId and deviceId headers, not the token; an unparsable userId
    // reports 1.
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
    // When queryInt fails the handler returns at once, adding no reply of its own.
    if (!c.queryInt("lesson_id", &lessonId))
        return;
    Lesson *lesson = lessonById(lessonId);
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("课程不存在"));
        return;
    }
    // The hook may rewrite the status, and its result is stored back, so later calls start from
    // the new value.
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
    // Only the lesson's roster is let in: no token is issued, nothing admitted to its channel.
    if (!c.pupil->isOn(lesson->lessonId)) {
        c.reply(Code::NotOnRoster, QStringLiteral("你不在本节课的学员名单中"));
        return;
    }
    const Pupil &p = *c.pupil;
    const Lesson &l = *lesson;
    const QString idText = QString::number(p.studentId);
    // Tokens are made once per (student, lesson) pair: from the pupil's configured tokens for that
    // lesson when present, otherwise two random ones; re-entering the same lesson returns the same
    // pair.
    QPair<QString, QString> &tokens = m_classroomTokens[qMakePair(p.studentId, l.lessonId)];
    if (tokens.first.isEmpty())
        tokens = p.lessonTokens.value(l.lessonId, qMakePair(randomToken(), randomToken()));
    const QString &rtmToken = tokens.first;
    const QString &rtcToken = tokens.second;
    // The hook receives the RTM token under the decimal studentId and the RTC token under the
    // studentId as a uid, with the lesson's channel.
    if (m_tokensIssued)
        m_tokensIssued(idText, rtmToken, quint32(p.studentId), rtcToken, l.channel);
    // Each info list is one inner array of users; the anchors are the pupil, host, window and
    // video users.
    auto user = [](qint64 id) { return QJsonObject{{QStringLiteral("userId"), id}}; };
    const QJsonObject student{
        {QStringLiteral("token"), rtcToken},
        {QStringLiteral("userId"), p.studentId},
        {QStringLiteral("type"), 1},
        {QStringLiteral("channel"), l.channel},
        {QStringLiteral("anchorLiveInfos"),
         holding(
             QJsonArray{user(p.studentId), user(l.hostUserId), user(l.windowUserId), user(l.videoUserId)})},
        {QStringLiteral("teacherNoticeInfos"), holding(QJsonArray{user(l.rtmUserId)})},
    };
    QJsonArray pullConfs = l.pullConfs;
    // A lesson without configured pull configurations gets one "main" entry whose live id is the
    // channel plus "-main".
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
    // Leaving only checks that the student is the caller's; nothing is recorded.
    c.ok("data", true);
}

void Service::getUserInfo(Context &c)
{
    // An unknown live_room_id leaves lesson null, so only pupils are searched.
    const Lesson *lesson = lessonByChannel(c.queryText("live_room_id"));
    QJsonArray users;
    // uIds is comma-separated; "5, x,7" looks up 5 and 7 and skips x. A repeated id gives a
    // repeated entry.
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
        // Lesson participants are matched before pupils; found keeps only the first match, and an
        // id matching nothing is left out of the reply.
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
    // Key "lesson/student": the first sign-in pays signInCoins, repeats pay 0 but are still
    // recorded and answered.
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
    // The lesson is checked before the student, so an unknown room wins over a wrong student.
    const Lesson *lesson = lessonByChannel(c.queryText("live_room_id"));
    if (!lesson) {
        c.reply(Code::UnknownLesson, QStringLiteral("直播间不存在"));
        return;
    }
    if (studentId != c.pupil->studentId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    // Every call is recorded and pays microphoneCoins again; nothing prevents repeats.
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
    // Check order is lesson, student, packet, earlier claim, remaining; with one packet left the
    // first pupil wins, another gets RedPacketGone, and the winner retrying gets AlreadyClaimed.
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
        // On success the reply echoes the five request fields beside the amount.
        QJsonObject data{{QStringLiteral("amount"), packet->amount}};
        for (const char *key : {"lessonId", "liveRoomId", "redPacketId", "studentId", "style"})
            data.insert(QLatin1String(key), body.value(QLatin1String(key)));
        c.reply(Code::Ok, QStringLiteral("ok"),
                QJsonObject{{QStringLiteral("value"), packet->amount}, {QStringLiteral("data"), data}});
    }
    // c.code is read after the reply, so every attempt, failed ones included, is recorded with the
    // code it got.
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
    // Reports how many ratings this student sent for the lesson, 0 when none; the lesson itself is
    // not checked.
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
    // Both the studentId and the userId in the body must be the caller's.
    if (studentId != c.pupil->studentId || toInt64(body.value(QStringLiteral("userId"))) != c.pupil->userId) {
        c.reply(Code::WrongStudent, QStringLiteral("学生信息不匹配"));
        return;
    }
    // Only the first rating pays ratingCoins; the count still rises each time, which canAssessment
    // reports.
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
    // studentId and userId arrive as strings and are compared with the caller's decimal numbers.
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
    // An unknown room and an unknown problem both end here with BadParameter.
    if (!problem) {
        c.reply(Code::BadParameter, QStringLiteral("题目不存在"));
        return;
    }
    const QString correctAnswer = problem->correct.trimmed().toUpper();
    // A correct answer of T or F marks a true/false question, and both sides are normalised that
    // way before comparing.
    const bool judgement = correctAnswer == QLatin1String("T") || correctAnswer == QLatin1String("F");
    const bool correct = normalisedChoice(body.value(QStringLiteral("select")).toString(), judgement) ==
                         normalisedChoice(problem->correct, judgement);
    // Coins are paid once per student and problem id, for the first correct answer only; wrong
    // answers neither pay nor use up the reward.
    const QString paidKey = QStringLiteral("%1/%2").arg(c.pupil->studentId).arg(problemId);
    const int coins = correct && !m_answered.contains(paidKey) ? problem->coins : 0;
    if (correct)
        m_answered.insert(paidKey);
    // lesson is non-null here because a problem was found in it.
    m_answers.append({lesson->lessonId, body, correct, coins});
    c.ok("data", QJsonObject{{QStringLiteral("correct"), problem->correct},
                             {QStringLiteral("result"), correct ? QStringLiteral("1") : QStringLiteral("0")},
                             {QStringLiteral("userId"), QString::number(c.pupil->userId)},
                             {QStringLiteral("problemId"), problemId},
                             {QStringLiteral("acquireCoin"), coins}});
}

} // namespace lessonsim
