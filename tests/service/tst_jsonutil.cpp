/*
 * Runs every JsonUtil reply parser against a shared table of replies. Each `_data` slot declares
 * the same four columns (reply bytes, prior map, expected map, expected return), and the test slot
 * copies the prior map, runs the parser and compares the result key by key, types included,
 * through describeDifference. addColumns must come before addNotAnObjectRows and the slot's own
 * rows, because every row binds to those columns in that order. The last two tests install
 * captureWarnings as the Qt message handler around a single parse call and count the warning lines
 * collected in g_warnings.
 */
#include "service/jsonutil.h"

#include <QtTest>

using Parser = bool (*)(const QByteArray &, QVariantMap &);

namespace {

// Filled only while captureWarnings is the installed handler. It lives at file scope because a
// message handler is a plain function pointer and has no other way to reach test state. Each
// warning test clears it before installing the handler.
QStringList g_warnings;

// Keeps only QtWarningMsg texts. Debug, info and critical messages are dropped, so the tests count
// warning lines alone.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

// Values must match in type as well: a text "0" where an int 0 belongs is a fault.
QString describeDifference(const QVariantMap &actual, const QVariantMap &expected)
{
    // Returns an empty string when the maps agree. Otherwise it returns every problem found,
    // joined by "; ", so one failure message lists them all.
    QStringList problems;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // A missing key is reported on its own and the value check is skipped, since there is
        // nothing to compare.
        if (!actual.contains(it.key())) {
            problems << QStringLiteral("missing \"%1\"").arg(it.key());
            continue;
        }
        const QVariant &a = actual.value(it.key());
        // The userType check rejects a value of another type, such as text "0" against int 0, even
        // where == alone might treat the two as equal.
        if (a.userType() != it.value().userType() || a != it.value()) {
            // The shown value joins the list form and the string form of each QVariant, so that
            // list values also have readable content in the message.
            problems << QStringLiteral("\"%1\": got %2(%3), want %4(%5)")
                            .arg(it.key(), QString::fromLatin1(a.typeName()),
                                 a.toStringList().join(QLatin1Char(',')) + a.toString(),
                                 QString::fromLatin1(it.value().typeName()),
                                 it.value().toStringList().join(QLatin1Char(',')) + it.value().toString());
        }
    }
    // This second pass catches keys the parser added that the row does not expect, so a stray
    // entry fails the row as well as a missing or wrong one.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            problems << QStringLiteral("unexpected \"%1\"").arg(it.key());
    }
    return problems.join(QStringLiteral("; "));
}

// These columns match the four QFETCH calls in checkParser and enterLiveInfo, in name and type.
void addColumns()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QVariantMap>("prior");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("result");
}

// Inputs that are not a JSON object leave the map as it was and return false.
void addNotAnObjectRows()
{
    // The prior map is not empty, so a parser that clears the map or adds to it fails these rows;
    // each row expects the map to stay exactly equal to this prior.
    const QVariantMap prior{{"code", 7}, {"message", QStringLiteral("earlier")}};
    // 200000 opening and 200000 closing brackets, 400000 bytes in all: nesting far deeper than any
    // real reply. The row expects false and an unchanged map rather than a crash.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    // The "nul bytes" entry is 18 bytes long: the 10-byte object, one NUL and the 7 bytes after
    // it. Because the bytes after the NUL are kept, the whole input is not a single object and the
    // row expects rejection.
    const QList<QPair<const char *, QByteArray>> inputs = {
        {"empty", QByteArray()},
        {"array", "[{\"code\":0}]"},
        {"number", "0"},
        {"text", "\"code\""},
        {"null", "null"},
        {"truncated", "{\"code\":0,\"data\":{"},
        {"html error page", "<html><body>502 Bad Gateway</body></html>"},
        {"deeply nested", deep},
        {"nul bytes", QByteArray("{\"code\":0}\0garbage", 18)},
    };
    // Each input becomes a row tagged "not an object: <name>", with the prior map as both prior
    // and expected, and false as the result.
    for (const auto &input : inputs)
        QTest::addRow("not an object: %s", input.first) << input.second << prior << prior << false;
}

// Runs the current row. The map starts as a copy of the prior, so rows can check which entries a
// parser keeps, overwrites or adds. The return value is compared first: a failing QCOMPARE leaves
// the function, so a wrong result is reported before any map difference.
void checkParser(Parser parse)
{
    QFETCH(QByteArray, reply);
    QFETCH(QVariantMap, prior);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, result);
    QVariantMap map = prior;
    QCOMPARE(parse(reply, map), result);
    const QString difference = describeDifference(map, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Entries of over replace equal keys in base. base is taken by value, so the caller's map is
// unchanged. For example, merged(allEmpty, {{"path","p"}}) holds all seven version keys, with "p"
// as the path.
QVariantMap merged(QVariantMap base, const QVariantMap &over)
{
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// Default-constructed QString used for the empty text values in expected maps. Because
// describeDifference checks types, an expected E requires a string value under that key.
const QString E; // empty text

} // namespace

// Each parser has a data slot and a test slot; the test slot hands the parser to checkParser. The
// last three pairs cover enter-live merging, userId conflict warnings and the logging of wrongly
// typed fields.
class TestJsonUtil : public QObject
{
    Q_OBJECT

private slots:
    void versionInfo_data();
    void versionInfo() { checkParser(&JsonUtil::getVersionInfo); }
    void codeInfo_data();
    void codeInfo() { checkParser(&JsonUtil::getCodeInfo); }
    void loginInfo_data();
    void loginInfo() { checkParser(&JsonUtil::getLoginInfo); }
    void dataInfo_data();
    void dataInfo() { checkParser(&JsonUtil::getDataInfo); }
    void roomIdInfo_data();
    void roomIdInfo() { checkParser(&JsonUtil::getRoomIdInfo); }
    void problemInfo_data();
    void problemInfo() { checkParser(&JsonUtil::getProblemInfo); }
    void answerInfo_data();
    void answerInfo() { checkParser(&JsonUtil::getAnswerInfo); }
    void userInfo_data();
    void userInfo() { checkParser(&JsonUtil::getUserInfo); }
    void enterLiveInfo_data();
    void enterLiveInfo();
    void enterLiveUserIdWarning_data();
    void enterLiveUserIdWarning();
    void wrongTypesAreLoggedAndNotTaken_data();
    void wrongTypesAreLoggedAndNotTaken();
};

void TestJsonUtil::versionInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    // The rows show getVersionInfo returning true whenever "value" is a non-empty object. It then
    // writes all seven of these fields, with empty text or 0 for any that are absent or of the
    // wrong type.
    const QVariantMap allEmpty{{"createTime", E}, {"versionCode", E}, {"miniVersion", E}, {"path", E},
                               {"updateType", 0}, {"updateLog", E},   {"updateReason", E}};
    // The reply carries "message", but the expected map has none, so this parser is expected to
    // leave message out.
    QTest::newRow("full") << QByteArray(R"({"code":0,"message":"ok","value":{"createTime":"2024-05-01",
        "versionCode":"3.1.0","miniVersion":"3.0.0","path":"http://h/p.zip","updateType":2,
        "updateLog":"修复","updateReason":"r"}})")
                          << QVariantMap()
                          << QVariantMap{{"code", 0},
                                         {"createTime", "2024-05-01"},
                                         {"versionCode", "3.1.0"},
                                         {"miniVersion", "3.0.0"},
                                         {"path", "http://h/p.zip"},
                                         {"updateType", 2},
                                         {"updateLog", QStringLiteral("修复")},
                                         {"updateReason", "r"}}
                          << true;
    // In the false rows a present top-level code is still written: the return reports only whether
    // version fields were found.
    QTest::newRow("code only") << QByteArray(R"({"code":0})") << QVariantMap() << QVariantMap{{"code", 0}}
                               << false;
    QTest::newRow("empty value") << QByteArray(R"({"code":0,"value":{}})") << QVariantMap()
                                 << QVariantMap{{"code", 0}} << false;
    QTest::newRow("value not an object") << QByteArray(R"({"code":3,"value":["3.1.0"]})") << QVariantMap()
                                         << QVariantMap{{"code", 3}} << false;
    // The reply has no "code" key, so no code entry is expected; code is written only when the key
    // is present.
    QTest::newRow("only a path, no code") << QByteArray(R"({"value":{"path":"p"}})") << QVariantMap()
                                          << merged(allEmpty, {{"path", "p"}}) << true;
    // Text "0" as code is stored as int 0. versionCode given as a number and updateType given as
    // text both fall back to the defaults in allEmpty.
    QTest::newRow("wrong types") << QByteArray(R"({"code":"0","value":{"versionCode":310,"updateType":"2"}})")
                                 << QVariantMap() << merged(allEmpty, {{"code", 0}}) << true;
    // The reply has no code, so the prior code 5 stays, and the unrelated prior key "other"
    // survives as well.
    QTest::newRow("prior entries kept")
        << QByteArray(R"({"value":{"path":"p"}})") << QVariantMap{{"code", 5}, {"other", "x"}}
        << merged(merged(allEmpty, {{"path", "p"}}), {{"code", 5}, {"other", "x"}}) << true;
}

void TestJsonUtil::codeInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    QTest::newRow("success") << QByteArray(R"({"code":0,"message":"ok","value":true})") << QVariantMap()
                             << QVariantMap{{"code", 0}, {"message", "ok"}, {"value", true}} << true;
    // With no fields present, getCodeInfo still writes all three entries: code defaults to 99999
    // when absent, message to empty text and value to false.
    QTest::newRow("empty object") << QByteArray("{}") << QVariantMap()
                                  << QVariantMap{{"code", 99999}, {"message", E}, {"value", false}} << true;
    // Every field has the wrong type here, and each falls back to its default. Note that a code
    // present with the wrong type gives 0, not the 99999 used for an absent code.
    QTest::newRow("wrong types") << QByteArray(R"({"code":"0","message":5,"value":"true"})") << QVariantMap()
                                 << QVariantMap{{"code", 0}, {"message", E}, {"value", false}} << true;
    // 1.5 is not an integer, so code becomes 0, the same as for text.
    QTest::newRow("code with fraction") << QByteArray(R"({"code":1.5})") << QVariantMap()
                                        << QVariantMap{{"code", 0}, {"message", E}, {"value", false}} << true;
    // A null code counts as present and gives 0. The unrelated prior key x is kept.
    QTest::newRow("code null") << QByteArray(R"({"code":null})") << QVariantMap{{"x", 1}}
                               << QVariantMap{{"x", 1}, {"code", 0}, {"message", E}, {"value", false}}
                               << true;
}

void TestJsonUtil::loginInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    // The expected map stores loginMobile under "mobile" and has no entry for studentList, so only
    // the listed fields are taken.
    QTest::newRow("full") << QByteArray(
                                 R"({"code":0,"message":"ok","value":{"current":{"loginMobile":"13800000000",
        "nickName":"小明","userId":1001},"token":"tk","miniVersion":"3.0.0","versionCode":"3.1.0",
        "updateType":1,"path":"p","studentList":[{"studentId":5561}]}})")
                          << QVariantMap() << QVariantMap{{"code", 0},
                                                          {"message", "ok"},
                                                          {"mobile", "13800000000"},
                                                          {"nickName", QStringLiteral("小明")},
                                                          {"userId", 1001},
                                                          {"token", "tk"},
                                                          {"miniVersion", "3.0.0"},
                                                          {"versionCode", "3.1.0"},
                                                          {"updateType", 1},
                                                          {"path", "p"}}
                          << true;
    // Unlike the version parser, the login parser writes only the fields present in the reply:
    // here code and token, nothing else.
    QTest::newRow("no current") << QByteArray(R"({"code":0,"value":{"token":"tk"}})") << QVariantMap()
                                << QVariantMap{{"code", 0}, {"token", "tk"}} << true;
    QTest::newRow("refused") << QByteArray(R"({"code":40004,"message":"密码错误"})") << QVariantMap()
                             << QVariantMap{{"code", 40004}, {"message", QStringLiteral("密码错误")}} << true;
    QTest::newRow("value not an object")
        << QByteArray(R"({"code":0,"value":5})") << QVariantMap() << QVariantMap{{"code", 0}} << true;
    // Present but wrongly typed or null fields still overwrite: the prior token "old" becomes
    // empty text, text userId becomes 0 and numeric loginMobile becomes empty text.
    QTest::newRow("wrong types") << QByteArray(R"({"value":{"current":{"userId":"1001","loginMobile":138},
        "token":null}})") << QVariantMap{{"token", "old"}}
                                 << QVariantMap{{"userId", 0}, {"mobile", E}, {"token", E}} << true;
    QTest::newRow("huge userId") << QByteArray(R"({"value":{"current":{"userId":1e300}}})") << QVariantMap()
                                 << QVariantMap{{"userId", 0}} << true;
    // 2147483648 is one above the 32-bit maximum of 2147483647, so the row expects userId to fall
    // back to 0 instead of wrapping.
    QTest::newRow("userId beyond 32 bits") << QByteArray(R"({"value":{"current":{"userId":2147483648}}})")
                                           << QVariantMap() << QVariantMap{{"userId", 0}} << true;
    // The expected value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in int, so -2147483648 would not be an int expression. The row expects the 32-bit minimum to
    // be kept exactly.
    QTest::newRow("lowest 32-bit userId")
        << QByteArray(R"({"value":{"current":{"userId":-2147483648}}})") << QVariantMap()
        << QVariantMap{{"userId", -2147483647 - 1}} << true;
}

void TestJsonUtil::dataInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    QTest::newRow("open room") << QByteArray(R"({"code":0,"data":1})") << QVariantMap()
                               << QVariantMap{{"code", 0}, {"data", 1}} << true;
    // data given as text "1" is stored as int 0, not converted.
    QTest::newRow("data as text") << QByteArray(R"({"code":0,"data":"1"})") << QVariantMap()
                                  << QVariantMap{{"code", 0}, {"data", 0}} << true;
    // When the reply has no data, the prior data entry 1 stays in the map.
    QTest::newRow("no data keeps prior") << QByteArray(R"({"code":2})") << QVariantMap{{"data", 1}}
                                         << QVariantMap{{"code", 2}, {"data", 1}} << true;
}

void TestJsonUtil::roomIdInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    // The room parser stores data.id under the key "userJoinLiveRoomId" and keeps type as an int.
    QTest::newRow("room")
        << QByteArray(R"({"code":0,"message":"ok","data":{"id":"j-77","type":4}})") << QVariantMap()
        << QVariantMap{{"code", 0}, {"message", "ok"}, {"userJoinLiveRoomId", "j-77"}, {"type", 4}} << true;
    // A numeric id is not converted: the key gets empty text.
    QTest::newRow("numeric id is not text") << QByteArray(R"({"data":{"id":77}})") << QVariantMap()
                                            << QVariantMap{{"userJoinLiveRoomId", E}} << true;
    // When data is not an object, only the top-level code is taken, yet the parser still returns
    // true.
    QTest::newRow("data not an object") << QByteArray(R"({"code":0,"data":[{"id":"x"}]})") << QVariantMap()
                                        << QVariantMap{{"code", 0}} << true;
}

void TestJsonUtil::problemInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    // correct and options become QStringList values, and the top-level type is stored next to the
    // data fields.
    QTest::newRow("choice") << QByteArray(
                                   R"({"type":"PROBLEM_START","data":{"correct":["A","C"],"problemType":1,
        "options":["A","B","C","D"],"problemId":"p-9"}})")
                            << QVariantMap()
                            << QVariantMap{{"type", "PROBLEM_START"},
                                           {"correct", QStringList{"A", "C"}},
                                           {"problemType", 1},
                                           {"options", QStringList{"A", "B", "C", "D"}},
                                           {"problemId", "p-9"}}
                            << true;
    // List elements that are not text become empty strings while the list length is kept (two
    // entries for [1,2]). An options value that is not a list gives an empty QStringList.
    QTest::newRow("numbers in lists")
        << QByteArray(R"({"data":{"correct":[1,2],"options":"ABCD"}})") << QVariantMap()
        << QVariantMap{{"correct", QStringList{E, E}}, {"options", QStringList()}} << true;
    // With no data object, only type is written and the prior problemId survives.
    QTest::newRow("no data") << QByteArray(R"({"type":"PROBLEM_END"})") << QVariantMap{{"problemId", "p-1"}}
                             << QVariantMap{{"type", "PROBLEM_END"}, {"problemId", "p-1"}} << true;
}

void TestJsonUtil::answerInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    // result and userId are kept as text, exactly as sent, and acquireCoin is kept as an int.
    QTest::newRow("right answer") << QByteArray(
                                         R"({"code":0,"message":"ok","data":{"correct":"A","result":"1",
        "userId":"1001","problemId":"p-9","acquireCoin":5}})")
                                  << QVariantMap()
                                  << QVariantMap{{"code", 0},       {"message", "ok"},  {"correct", "A"},
                                                 {"result", "1"},   {"userId", "1001"}, {"problemId", "p-9"},
                                                 {"acquireCoin", 5}}
                                  << true;
    // 2.5 is not an integer, so acquireCoin becomes 0.
    QTest::newRow("coin with fraction") << QByteArray(R"({"data":{"acquireCoin":2.5}})") << QVariantMap()
                                        << QVariantMap{{"acquireCoin", 0}} << true;
}

void TestJsonUtil::userInfo_data()
{
    addColumns();
    addNotAnObjectRows();
    // Only the first element of the data list is read; the second user's fields never reach the
    // map.
    QTest::newRow("two users: first only")
        << QByteArray(
               R"({"code":0,"message":"ok","data":[{"avatar":"http://h/a.jpg","qo_id":"q1","name":"甲"},
            {"avatar":"http://h/b.jpg","qo_id":"q2","name":"乙"}]})")
        << QVariantMap()
        << QVariantMap{{"code", 0},
                       {"message", "ok"},
                       {"avatar", "http://h/a.jpg"},
                       {"qo_id", "q1"},
                       {"name", QStringLiteral("甲")}}
        << true;
    // An empty list writes no user fields, so the prior name is kept.
    QTest::newRow("empty list") << QByteArray(R"({"code":0,"data":[]})") << QVariantMap{{"name", "prior"}}
                                << QVariantMap{{"code", 0}, {"name", "prior"}} << true;
    QTest::newRow("data not a list") << QByteArray(R"({"code":0,"data":{"name":"x"}})") << QVariantMap()
                                     << QVariantMap{{"code", 0}} << true;
    // The first element is not an object and nothing is taken from the later object either. The
    // map stays empty, yet the result is true because the row has no code.
    QTest::newRow("first element not an object")
        << QByteArray(R"({"data":["x",{"name":"y"}]})") << QVariantMap() << QVariantMap() << true;
}

namespace {

// Builds an enter-live reply with fixed data fields. When confBody is not empty it is wrapped as
// "conf":{...}, followed by a comma, and placed before userJoinLiveRoomId. dataExtra is pasted
// directly after liveMode, so it must start with its own comma. The two-argument arg() fills %1
// and %2 in one pass, so a percent sign inside confBody is never substituted again.
QByteArray enterLiveReply(const QString &confBody, const QString &dataExtra = QString())
{
    return QStringLiteral(R"({"code":0,"message":"ok","data":{"qoId":"qo-1","name":"数学","liveRoomId":"lr-1",
        "coverImageUrl":"c","estimatedStartTime":"s","estimatedEndTime":"e","lessonId":42,"defaultTheme":1,
        "liveRoomIsBan":false,"userBan":true,"portrait":"pt","sex":1,"role":2,%1
        "userJoinLiveRoomId":"uj-9","liveMode":4%2}})")
        .arg(confBody.isEmpty() ? QString() : QStringLiteral("\"conf\":{") + confBody + QStringLiteral("},"),
             dataExtra)
        .toUtf8();
}

// The entries that the fixed data fields of enterLiveReply produce. Every enter-live row merges
// its conf-derived fields over this map.
const QVariantMap kDataRows{{"code", 0},
                            {"message", "ok"},
                            {"qoId", "qo-1"},
                            {"name", QStringLiteral("数学")},
                            {"liveRoomId", "lr-1"},
                            {"coverImageUrl", "c"},
                            {"estimatedStartTime", "s"},
                            {"estimatedEndTime", "e"},
                            {"lessonId", 42},
                            {"defaultTheme", 1},
                            {"liveRoomIsBan", false},
                            {"userBan", true},
                            {"portrait", "pt"},
                            {"sex", 1},
                            {"role", 2},
                            {"userJoinLiveRoomId", "uj-9"},
                            {"liveMode", 4}};

// Full conf block. Its first anchor inner list, read at indexes 1, 2 and 3, gives host 2001,
// window 2002 and video 2003; index 0 and the second inner list are not read. The first teacher
// notice gives rtmUserId 3001. channel comes from the app block ("ch-42"), not from the student's
// "channel".
const char *const kFullConf = R"("chatRoomConf":{"userId":"c-1","chatRoomId":"room-1","token":"chat-token"},
    "liveConfData":{"student":{"token":"rtc-tok","userId":1001,"type":3,"channel":"ignored",
        "anchorLiveInfos":[[{"userId":1},{"userId":2001},{"userId":2002},{"userId":2003}],[{"userId":9}]],
        "teacherNoticeInfos":[[{"userId":3001},{"userId":3002}]]}},
    "noticeConfData":{"app":{"token":"rtm-tok","userId":"1001","channel":"ch-42"}},
    "pullConfs":[{"liveId":"l1","sessionType":1,"reliable":1,"hlsUrl":"h1","rtmpUrl":"r1","flvUrl":"f1","name":"n"}])";

} // namespace

void TestJsonUtil::enterLiveInfo_data()
{
    addColumns();
    addNotAnObjectRows();

    // userId is expected as text "1001" because the app block comes first, even though the student
    // block holds int 1001. The chatRoomConf token and name fields are not expected in the map.
    QTest::newRow("three-pane reply") << enterLiveReply(QLatin1String(kFullConf)) << QVariantMap()
                                      << merged(kDataRows, {{"userId", "1001"},
                                                            {"chatRoomId", "room-1"},
                                                            {"rtcToken", "rtc-tok"},
                                                            {"type", 3},
                                                            {"hostUserId", 2001},
                                                            {"windowUserId", 2002},
                                                            {"videoUserId", 2003},
                                                            {"rtmUserId", 3001},
                                                            {"rtmToken", "rtm-tok"},
                                                            {"channel", "ch-42"},
                                                            {"liveId", "l1"},
                                                            {"sessionType", 1},
                                                            {"reliable", 1},
                                                            {"hlsUrl", "h1"},
                                                            {"rtmpUrl", "r1"},
                                                            {"flvUrl", "f1"}})
                                      << true;
    // Without conf, only the data fields are expected. Replacing liveMode 4 with 5 checks that the
    // value is read, not assumed.
    QTest::newRow("two-pane reply, data without conf")
        << enterLiveReply(QString()).replace("\"liveMode\":4", "\"liveMode\":5") << QVariantMap()
        << merged(kDataRows, {{"liveMode", 5}}) << true;
    // A refusal without data still returns true and writes only code and message.
    QTest::newRow("no data") << QByteArray(R"({"code":40010,"message":"no lesson"})") << QVariantMap()
                             << QVariantMap{{"code", 40010}, {"message", "no lesson"}} << true;

    // "userId": app text, else student int, else chatRoomConf text.
    QTest::newRow("userId from student without app")
        << enterLiveReply(R"("chatRoomConf":{"userId":"c-1"},"liveConfData":{"student":{"userId":1001}})")
        << QVariantMap() << merged(kDataRows, {{"userId", 1001}}) << true;
    // Only chatRoomConf holds a userId, so its text "c-1" is taken.
    QTest::newRow("userId from chatRoomConf only")
        << enterLiveReply(R"("chatRoomConf":{"userId":"c-1"})") << QVariantMap()
        << merged(kDataRows, {{"userId", "c-1"}}) << true;
    // No source holds a userId, so no userId key is written at all; chatRoomId is still stored.
    QTest::newRow("no userId anywhere") << enterLiveReply(R"("chatRoomConf":{"chatRoomId":"r"})")
                                        << QVariantMap() << merged(kDataRows, {{"chatRoomId", "r"}}) << true;

    // Anchor list shapes.
    QTest::newRow("anchors empty") << enterLiveReply(R"("liveConfData":{"student":{"anchorLiveInfos":[]}})")
                                   << QVariantMap()
                                   << merged(kDataRows,
                                             {{"hostUserId", 0}, {"windowUserId", 0}, {"videoUserId", 0}})
                                   << true;
    // The first element of the list must itself be a list; an object there yields zeros.
    QTest::newRow("anchors first element an object")
        << enterLiveReply(R"("liveConfData":{"student":{"anchorLiveInfos":[{"userId":5}]}})") << QVariantMap()
        << merged(kDataRows, {{"hostUserId", 0}, {"windowUserId", 0}, {"videoUserId", 0}}) << true;
    // An inner list of two fills only index 1 (host 2001). Window and video have no element, so
    // they are 0.
    QTest::newRow("anchors inner list of two")
        << enterLiveReply(
               R"("liveConfData":{"student":{"anchorLiveInfos":[[{"userId":1},{"userId":2001}]]}})")
        << QVariantMap() << merged(kDataRows, {{"hostUserId", 2001}, {"windowUserId", 0}, {"videoUserId", 0}})
        << true;
    // A non-list anchors value gives zeros, and a null teacherNoticeInfos writes rtmUserId 0.
    QTest::newRow("anchors not a list")
        << enterLiveReply(R"("liveConfData":{"student":{"anchorLiveInfos":"x","teacherNoticeInfos":null}})")
        << QVariantMap()
        << merged(kDataRows, {{"hostUserId", 0}, {"windowUserId", 0}, {"videoUserId", 0}, {"rtmUserId", 0}})
        << true;
    // Without the anchorLiveInfos key, none of the anchor ids are written; only the student token
    // reaches the map as rtcToken.
    QTest::newRow("student without anchors")
        << enterLiveReply(R"("liveConfData":{"student":{"token":"t"}})") << QVariantMap()
        << merged(kDataRows, {{"rtcToken", "t"}}) << true;

    // Pull configurations: the last element that has a field wins it.
    QTest::newRow("pulls merged") << enterLiveReply(
                                         R"("pullConfs":[{"hlsUrl":"h1","flvUrl":"f1"},{"flvUrl":"f2"}])")
                                  << QVariantMap() << merged(kDataRows, {{"hlsUrl", "h1"}, {"flvUrl", "f2"}})
                                  << true;
    // An empty pull list adds nothing beyond the data fields.
    QTest::newRow("pulls empty") << enterLiveReply(R"("pullConfs":[])") << QVariantMap() << kDataRows << true;
    QTest::newRow("pulls not a list")
        << enterLiveReply(R"("pullConfs":{"hlsUrl":"h"})") << QVariantMap() << kDataRows << true;
    // The non-object element 7 is skipped. reliable given as text becomes 0 while liveId from the
    // same element is taken.
    QTest::newRow("pull element not an object")
        << enterLiveReply(R"("pullConfs":[7,{"liveId":"l2","reliable":"1"}])") << QVariantMap()
        << merged(kDataRows, {{"liveId", "l2"}, {"reliable", 0}}) << true;

    // The "CHAT" flow parses the room-id reply and then this one into one map.
    const QVariantMap roomId{{"code", 0}, {"message", "ok"}, {"type", 4}, {"userJoinLiveRoomId", "j-77"}};
    // An invalid enter reply returns false and leaves the room-id entries exactly as they were.
    QTest::newRow("chat flow: invalid enter reply keeps room entries")
        << QByteArray() << roomId << roomId << false;
    // A refusal without data overwrites code and message; type and the join id from the room reply
    // stay.
    QTest::newRow("chat flow: refusal replaces code and message")
        << QByteArray(R"({"code":40012,"message":"wrong student"})") << roomId
        << merged(roomId, {{"code", 40012}, {"message", "wrong student"}}) << true;
    // The enter reply's "uj-9" replaces the room reply's "j-77". type 4 survives because an enter
    // reply without conf writes no type.
    QTest::newRow("chat flow: join id of the enter reply wins")
        << enterLiveReply(QString()) << roomId << merged(kDataRows, {{"type", 4}}) << true;
}

// The same fetch, run and compare steps as checkParser, with getEnterLiveInfo called directly.
void TestJsonUtil::enterLiveInfo()
{
    QFETCH(QByteArray, reply);
    QFETCH(QVariantMap, prior);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, result);
    QVariantMap map = prior;
    QCOMPARE(JsonUtil::getEnterLiveInfo(reply, map), result);
    const QString difference = describeDifference(map, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestJsonUtil::enterLiveUserIdWarning_data()
{
    QTest::addColumn<QString>("conf");
    // A QVariant column, so that the test can check the type of the stored userId and not just its
    // value.
    QTest::addColumn<QVariant>("userId");
    QTest::addColumn<bool>("warns");

    // Text "1001" and int 1001 count as agreeing: no warning is expected, and the app's text value
    // is kept.
    QTest::newRow("all three agree")
        << R"("chatRoomConf":{"userId":"1001"},"liveConfData":{"student":{"userId":1001}},
        "noticeConfData":{"app":{"userId":"1001"}})"
        << QVariant("1001") << false;
    // When the sources disagree, the app value still wins and exactly one warning is expected.
    QTest::newRow("app differs from student") << R"("liveConfData":{"student":{"userId":1001}},
        "noticeConfData":{"app":{"userId":"rtm-1001"}})"
                                              << QVariant("rtm-1001") << true;
    // With no app block the student int wins over the chat-room text, and the mismatch is logged
    // once.
    QTest::newRow("student differs from chat room") << R"("chatRoomConf":{"userId":"c-1"},
        "liveConfData":{"student":{"userId":1001}})" << QVariant(1001)
                                                    << true;
    QTest::newRow("single source") << R"("liveConfData":{"student":{"userId":1001}})" << QVariant(1001)
                                   << false;
}

// Exactly one warning, naming userId, is expected when the present sources disagree; none
// otherwise.
void TestJsonUtil::enterLiveUserIdWarning()
{
    QFETCH(QString, conf);
    QFETCH(QVariant, userId);
    QFETCH(bool, warns);
    g_warnings.clear();
    // The handler is swapped in only around the parse call and restored before any QCOMPARE. A
    // failing compare leaves the function early, and it must not leave captureWarnings installed
    // or swallow the test framework's own output.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    QVariantMap map;
    JsonUtil::getEnterLiveInfo(enterLiveReply(conf), map);
    qInstallMessageHandler(previous);
    QCOMPARE(map.value(QStringLiteral("userId")), userId);
    QCOMPARE(map.value(QStringLiteral("userId")).userType(), userId.userType());
    QCOMPARE(g_warnings.size(), warns ? 1 : 0);
    if (warns)
        QVERIFY2(g_warnings.first().contains(QLatin1String("userId")), qPrintable(g_warnings.first()));
}

void TestJsonUtil::wrongTypesAreLoggedAndNotTaken_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    // The warning column holds a dotted path with list indexes, for example "data.0.name" for the
    // name of the first user.
    QTest::addColumn<QString>("warning"); // the field the log line names; empty: no line

    // clang-format off
    QTest::newRow("code as text")          << "data"      << QByteArray(R"({"code":"0","data":2})")                  << "code"        << QVariant(0)             << "code";
    QTest::newRow("code with a fraction")  << "answer"    << QByteArray(R"({"code":0.5})")                          << "code"        << QVariant(0)             << "code";
    QTest::newRow("token as number")       << "login"     << QByteArray(R"({"value":{"token":73921}})")             << "token"       << QVariant(QString())     << "value.token";
    QTest::newRow("nested user id")        << "login"     << QByteArray(R"({"value":{"current":{"userId":"1001"}}})") << "userId"    << QVariant(0)             << "value.current.userId";
    QTest::newRow("live mode as text")     << "enterLive" << QByteArray(R"({"data":{"liveMode":"4"}})")            << "liveMode"    << QVariant(0)             << "data.liveMode";
    QTest::newRow("ban as text")           << "enterLive" << QByteArray(R"({"data":{"userBan":"yes"}})")           << "userBan"     << QVariant(false)         << "data.userBan";
    QTest::newRow("host id as object")     << "enterLive" << QByteArray(R"({"data":{"conf":{"liveConfData":{"student":{"anchorLiveInfos":[[{},{"userId":{}}]]}}}}})") << "hostUserId" << QVariant(0) << "data.conf.liveConfData.student.anchorLiveInfos.0.1.userId";
    QTest::newRow("options as text")       << "problem"   << QByteArray(R"({"data":{"options":"A,B"}})")           << "options"     << QVariant(QStringList()) << "data.options";
    QTest::newRow("name of first user")    << "user"      << QByteArray(R"({"data":[{"name":7}]})")                 << "name"        << QVariant(QString())     << "data.0.name";
    // The version parser names the field as "updateType", without a "value." prefix, even though
    // the field sits under value.
    QTest::newRow("always-stored version") << "version"   << QByteArray(R"({"value":{"updateType":true}})")         << "updateType"  << QVariant(0)             << "updateType";
    // A null code is stored as 0 with no warning; only a present non-null value of the wrong type
    // is logged.
    QTest::newRow("null is no complaint")  << "data"      << QByteArray(R"({"code":null})")                         << "code"        << QVariant(0)             << "";
    QTest::newRow("right type")            << "answer"    << QByteArray(R"({"data":{"acquireCoin":3}})")           << "acquireCoin" << QVariant(3)             << "";
    // clang-format on
}

// Each row names a parser, a reply, the key whose stored value and type are checked, and the field
// path the single warning line must name.
void TestJsonUtil::wrongTypesAreLoggedAndNotTaken()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, reply);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, warning);
    // The parser column must be one of these seven keys; the rows use no other.
    const QMap<QString, Parser> parsers{
        {"data", &JsonUtil::getDataInfo},       {"answer", &JsonUtil::getAnswerInfo},
        {"login", &JsonUtil::getLoginInfo},     {"enterLive", &JsonUtil::getEnterLiveInfo},
        {"problem", &JsonUtil::getProblemInfo}, {"user", &JsonUtil::getUserInfo},
        {"version", &JsonUtil::getVersionInfo}};
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    QVariantMap map;
    // The return value is ignored; these rows check only the stored value and the log.
    parsers.value(parser)(reply, map);
    qInstallMessageHandler(previous);

    QCOMPARE(map.value(key), stored);
    QCOMPARE(map.value(key).userType(), stored.userType());
    if (warning.isEmpty()) {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(g_warnings.size(), 1);
    // The path must appear with a space on each side. This keeps "code" from matching inside a
    // longer path such as "data.code", and "data.code" from being accepted for "code".
    QVERIFY2(g_warnings.first().contains(QLatin1Char(' ') + warning + QLatin1Char(' ')),
             qPrintable(g_warnings.first()));
    // The value itself may be a secret: it stays out of the log.
    QVERIFY2(!g_warnings.first().contains(QLatin1String("73921")), qPrintable(g_warnings.first()));
}

// No QCoreApplication is created: the parsers need no event loop or application properties.
QTEST_APPLESS_MAIN(TestJsonUtil)
#include "tst_jsonutil.moc"
