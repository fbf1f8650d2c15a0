// Feeds lessonsim's service arbitrary requests. The first byte chooses the form: a raw request
// head with a body, or one of the service's operations with a valid appKey, token and signature
// around fuzzed query or body text, so the operations' own parsing is reached too.

#include "simcodec.h"
#include "simservice.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace lessonsim;

namespace {

// Sent as the appKey header and used as the signing secret, both for the login and for every
// signed operation.
const QByteArray kAppKey = "5830917264019375628";
const QByteArray kSecret = "9e267fd4fcad12fec03eee490fe9f331";

struct Target
{
    const char *method;
    const char *path;
    // The kind decides what text is signed: the query, the query with its pairs sorted by key, the
    // form body, or nothing.
    char kind; // 'q' signed query, 's' query signed sorted, 'f' signed form, 'e' empty message
};

// A first byte below 0xC0 picks an entry by remainder over the 19 entries, so each entry is
// reachable.
const Target kTargets[] = {
    {"GET", "/student/base/version/getVersion", 'q'},
    {"POST", "/student/user/user/getCheckCode", 'f'},
    {"POST", "/student/user/user/fastLoginForPC", 'f'},
    {"POST", "/student/user/user/login", 'f'},
    {"POST", "/student/user/user/logout", 'f'},
    {"GET", "/student/user/user/getLoginStatus", 'e'},
    {"GET", "/student/app-live/live/room/roomStatusByLessonId", 'q'},
    {"GET", "/app-live/live/room/infoByLessonId", 'q'},
    {"POST", "/student/app-live/live/room/student/join", 'e'},
    {"GET", "/student/app-live/live/room/student/leave", 's'},
    {"GET", "/app-live/live/room/listStudentByUid", 'q'},
    {"GET", "/student/app-live/redpacket/student/lesson/clock", 'q'},
    {"GET", "/student/app-live/redpacket/student/responder/draw", 'q'},
    {"POST", "/student/app-live/redpacket/student/draw", 'e'},
    {"GET", "/student/app-live/base/comment/countCommentByStudentId", 'q'},
    {"POST", "/student/base/comment/saveStudentComment", 'e'},
    {"POST", "/student/app-live/interactive/answer/problem", 'e'},
    {"GET", "/avatar/", 'e'},
    {"GET", "/download/", 'e'},
};

Service &service()
{
    // Built once on first use and kept for the whole run; if the scenario file cannot be opened,
    // or loading fails, the service runs without it.
    static Service *s = [] {
        auto *created = new Service;
        QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json"));
        if (file.open(QIODevice::ReadOnly)) {
            QString error;
            created->loadScenario(QJsonDocument::fromJson(file.readAll()).object(), QString(), &error);
        }
        created->setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
        return created;
    }();
    return *s;
}

// A fresh login for each input: an input may log out or log in anew.
QByteArray token()
{
    Incoming in;
    in.method = "POST";
    in.target = "/student/user/user/login";
    in.body = "deviceId=fuzz&mobile=13800138000&password=vantrel2026";
    // The login signs its form body, as the 'f' operations do.
    in.headers = {{"appKey", kAppKey}, {"signature", signatureOf(in.body, kSecret)}};
    const Outgoing out = service().handle(in);
    // The token is read from value.token in the JSON reply; a failed login gives an empty token,
    // and the input is still sent.
    return QJsonDocument::fromJson(out.body)
        .object()
        .value(QStringLiteral("value"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString()
        .toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no choice byte, so nothing is sent.
    if (size < 1)
        return 0;
    const QByteArray token = ::token();
    // The remaining bytes after the choice byte.
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    Incoming in;
    const unsigned choice = data[0];
    // Values 0xC0 to 0xFF, a quarter of the range, take the raw-head form.
    if (choice >= 0xC0) {
        const int end = rest.indexOf("\r\n\r\n");
        // The head is parsed up to the blank line; if it does not parse, a GET is sent instead,
        // with up to 200 bytes of the input as its target.
        if (!parseHead(end < 0 ? rest : rest.left(end), &in)) {
            in.method = "GET";
            in.target = rest.left(200);
        }
        // The body is what follows the four separator bytes; without a separator there is none.
        in.body = end < 0 ? QByteArray() : rest.mid(end + 4);
    } else {
        const Target &t = kTargets[choice % (sizeof kTargets / sizeof kTargets[0])];
        in.method = t.method;
        QByteArray message;
        if (in.method == "GET") {
            // A path ending in '/' takes the fuzzed text directly, e.g. "/avatar/" plus a file
            // name; other paths take '?' first.
            in.target = QByteArray(t.path) + (t.path[qstrlen(t.path) - 1] == '/' ? "" : "?") + rest;
            const int q = in.target.lastIndexOf('?');
            // The text after the last '?' is what gets signed, so fuzzed text containing '?'
            // changes which part is signed.
            message = q < 0 ? QByteArray() : in.target.mid(q + 1);
            if (t.kind == 's') {
                QList<Pair> pairs = splitPairs(message);
                // The stable sort keeps pairs with the same key in their input order before they
                // are joined again.
                std::stable_sort(pairs.begin(), pairs.end(),
                                 [](const Pair &a, const Pair &b) { return a.first < b.first; });
                message.clear();
                for (const Pair &p : pairs)
                    message += (message.isEmpty() ? "" : "&") + p.first + '=' + p.second;
            }
        } else {
            in.target = t.path;
            in.body = rest;
            // Only form posts sign their body; JSON posts sign nothing unless their kind is 's' or
            // 'q', which no POST entry has.
            if (t.kind == 'f')
                message = rest;
        }
        if (t.kind == 'e')
            message.clear();
        // Every chosen operation gets the same appKey, userId and fresh token, with the signature
        // over the message built above.
        in.headers = {
            {"content-type", t.kind == 'f' ? "application/x-www-form-urlencoded" : "application/json"},
            {"appKey", kAppKey},
            {"userId", "10086"},
            {"token", token},
            {"signature", signatureOf(message, kSecret)}};
    }
    service().handle(in);
    // Records kept across inputs would look like leaks to the fuzzer's per-input leak check.
    service().clearRecords();
    return 0;
}
