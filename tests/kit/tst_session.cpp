/*
 * Tests Session, which keeps login and lesson state as dynamic properties on the QCoreApplication
 * object. It checks how service numbers map to LiveMode, how login and enter-live replies are
 * copied into those properties, and that reads follow writes made to the properties by name. init
 * removes every dynamic property and the captured warnings before each test row, so each row
 * starts from an empty application object. Warnings are counted by installing captureWarnings only
 * around the calls expected to warn. The previous handler is restored straight after, so QtTest's
 * own output still reaches its handler.
 */
#include "kit/session.h"

#include <QCoreApplication>
#include <QtTest>

// Lets LiveMode be a QtTest column type and live inside a QVariant, which addColumn and QFETCH
// need.
Q_DECLARE_METATYPE(LiveMode)

namespace {

// Filled by captureWarnings while it is installed and emptied in init, so a count covers only the
// current row.
QStringList g_warnings;

// Only QtWarningMsg texts are kept, so the checks count warnings and ignore debug or info output.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

// Returns the stored QVariant itself, so tests can check its type as well as its value; an unset
// name gives an invalid QVariant.
QVariant appValue(const char *name)
{
    return QCoreApplication::instance()->property(name);
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void liveModeFromServiceValues_data();
    void liveModeFromServiceValues();
    void unknownLiveModeIsRefusedNotKept_data();
    void unknownLiveModeIsRefusedNotKept();
    void loginTakeOver_data();
    void loginTakeOver();
    void enterLiveTakeOver();
    void enterLiveTakeOverLeavesModeUnlessAsked();
    void readsFollowTheProperties();
};

void TestSession::init()
{
    // Setting a dynamic property to an invalid QVariant removes it; the loop walks the name list
    // fetched before any removal.
    for (const QByteArray &name : QCoreApplication::instance()->dynamicPropertyNames())
        QCoreApplication::instance()->setProperty(name.constData(), QVariant());
    g_warnings.clear();
}

void TestSession::liveModeFromServiceValues_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<LiveMode>("mode");

    // clang-format off
    QTest::newRow("4 three-pane") << 4 << LiveMode::ThreePane;
    QTest::newRow("5 two-pane")   << 5 << LiveMode::TwoPane;
    // Only 4 and 5 name a layout; every other number in these rows, including 1, negatives and 45,
    // maps to Unknown.
    QTest::newRow("0")            << 0 << LiveMode::Unknown;
    QTest::newRow("1 (start)")    << 1 << LiveMode::Unknown;
    QTest::newRow("3")            << 3 << LiveMode::Unknown;
    QTest::newRow("6")            << 6 << LiveMode::Unknown;
    QTest::newRow("-4")           << -4 << LiveMode::Unknown;
    QTest::newRow("45")           << 45 << LiveMode::Unknown;
    // clang-format on
}

void TestSession::liveModeFromServiceValues()
{
    QFETCH(int, value);
    QFETCH(LiveMode, mode);
    QCOMPARE(liveModeOf(value), mode);
    // The reverse mapping is checked only for known modes, since Unknown stands for many numbers.
    if (mode != LiveMode::Unknown)
        QCOMPARE(liveModeValue(mode), value);

    // Written and read back through the session, with the number kept for the pages.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    // setLiveMode returns the mode it resolved; the handler wraps only this call, so only its
    // warnings are counted.
    QCOMPARE(Session::setLiveMode(value), mode);
    qInstallMessageHandler(previous);
    QCOMPARE(Session::liveMode(), mode);
    // The raw number is stored even when it names no layout, e.g. 45 stays 45 in the property.
    QCOMPARE(appValue("liveMode"), QVariant(value));
    // Exactly one warning for an unknown value and none for 4 or 5.
    QCOMPARE(g_warnings.size(), mode == LiveMode::Unknown ? 1 : 0);
}

void TestSession::unknownLiveModeIsRefusedNotKept_data()
{
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("unknown number after a three-pane lesson") << QVariant(7);
    QTest::newRow("text that is no number") << QVariant(QStringLiteral("three"));
    QTest::newRow("unset") << QVariant();
}

void TestSession::unknownLiveModeIsRefusedNotKept()
{
    QFETCH(QVariant, stored);
    // Starting from three-pane means a kept old value would show as ThreePane instead of Unknown.
    Session::setLiveMode(4);
    QCOMPARE(Session::liveMode(), LiveMode::ThreePane);
    // The next lesson's value replaces the last one; a value naming no layout never reads as the
    // previous lesson's layout.
    QCoreApplication::instance()->setProperty("liveMode", stored);
    // This also covers the unset row, where the property holds an invalid QVariant.
    QCOMPARE(Session::liveMode(), LiveMode::Unknown);
}

void TestSession::loginTakeOver_data()
{
    QTest::addColumn<bool>("numericIds");
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QVariant>("userId");
    QTest::addColumn<QVariant>("studentId");

    // The first two rows share this reply and differ only in numericIds, which decides whether ids
    // are stored as numbers or as text.
    const QVariantMap reply{
        {"token", "tok-1"}, {"mobile", "13900000000"}, {"nickName", "小明"}, {"userId", 1001}};
    // clang-format off
    QTest::newRow("SMS login: numbers")      << true  << reply << QVariant(1001)   << QVariant(0);
    QTest::newRow("password login: texts")   << false << reply << QVariant("1001") << QVariant(QString());
    // The text "0042" becomes the number 42 when numbers are wanted; this reply has no token,
    // mobile or nickName, so those reads must be empty.
    QTest::newRow("text id, numbers wanted") << true  << QVariantMap{{"userId", "0042"}} << QVariant(42) << QVariant(0);
    // clang-format on
}

void TestSession::loginTakeOver()
{
    QFETCH(bool, numericIds);
    QFETCH(QVariantMap, reply);
    QFETCH(QVariant, userId);
    QFETCH(QVariant, studentId);
    // A token from an earlier login; in the third row the reply carries none and the read must be
    // empty, so the old token may not survive.
    QCoreApplication::instance()->setProperty("token", "token-of-an-earlier-login");

    Session::takeOverLogin(reply, numericIds);

    QCOMPARE(appValue("userId"), userId);
    // The type check tells the number 1001 from the text "1001" explicitly rather than relying on
    // how QVariant compares across types.
    QCOMPARE(appValue("userId").userType(), userId.userType());
    QCOMPARE(appValue("studentId"), studentId);
    QCOMPARE(appValue("studentId").userType(), studentId.userType());
    QCOMPARE(Session::token(), reply.value("token").toString());
    QCOMPARE(Session::mobile(), reply.value("mobile").toString());
    QCOMPARE(Session::nickName(), reply.value("nickName").toString());
    // userId() answers with text in every row, e.g. "1001" or "42".
    QCOMPARE(Session::userId(), userId.toString());
}

void TestSession::enterLiveTakeOver()
{
    const QVariantMap reply{{"rtmToken", "rtm-t"},
                            {"rtcToken", "rtc-t"},
                            {"channel", "ch-42"},
                            {"rtmUserId", 9001},
                            {"hostUserId", 9002},
                            {"windowUserId", 9003},
                            {"videoUserId", 9004},
                            {"userId", 1001},
                            {"defaultTheme", 2},
                            {"userJoinLiveRoomId", "uj-9"},
                            {"portrait", "http://p/1.jpg"},
                            {"name", "小明"},
                            {"qoId", "qo-1"}};
    // false leaves the live mode as it was; the next test checks that flag.
    Session::takeOverEnterLive(reply, false);

    QCOMPARE(Session::rtmToken(), QStringLiteral("rtm-t"));
    QCOMPARE(Session::rtcToken(), QStringLiteral("rtc-t"));
    QCOMPARE(Session::channel(), QStringLiteral("ch-42"));
    QCOMPARE(Session::rtmUserId(), 9001);
    QCOMPARE(Session::hostUserId(), 9002);
    QCOMPARE(Session::windowUserId(), 9003);
    QCOMPARE(Session::videoUserId(), 9004);
    // The pages read the engine's identifiers as texts.
    QCOMPARE(appValue("hostUserId"), QVariant(QStringLiteral("9002")));
    // studentId is filled from the reply's userId.
    QCOMPARE(appValue("studentId"), QVariant(QStringLiteral("1001")));
    QCOMPARE(appValue("defaultTheme"), QVariant(2));
    QCOMPARE(Session::userJoinLiveRoomId(), QStringLiteral("uj-9"));
    // unifiedId gives the same text as userJoinLiveRoomId for this reply.
    QCOMPARE(Session::unifiedId(), QStringLiteral("uj-9"));
    QCOMPARE(Session::avatar(), QStringLiteral("http://p/1.jpg"));
    QCOMPARE(appValue("portrait"), QVariant(QStringLiteral("http://p/1.jpg")));
    QCOMPARE(Session::studentName(), QStringLiteral("小明"));
    QCOMPARE(Session::qoId(), QStringLiteral("qo-1"));
}

void TestSession::enterLiveTakeOverLeavesModeUnlessAsked()
{
    Session::setLiveMode(5);
    // With false, the reply's 4 is ignored and the earlier TwoPane stays.
    Session::takeOverEnterLive({{"liveMode", 4}}, false);
    QCOMPARE(Session::liveMode(), LiveMode::TwoPane);
    Session::takeOverEnterLive({{"liveMode", 4}}, true);
    QCOMPARE(Session::liveMode(), LiveMode::ThreePane);
    // A reply without a mode names none.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    // An empty reply with true sets Unknown and warns once, as setLiveMode does for a value naming
    // no layout.
    Session::takeOverEnterLive({}, true);
    qInstallMessageHandler(previous);
    QCOMPARE(Session::liveMode(), LiveMode::Unknown);
    QCOMPARE(g_warnings.size(), 1);
}

void TestSession::readsFollowTheProperties()
{
    // Other code and the pages still write some of these by name, and a nested event loop may
    // change them between two reads: the session never answers from a copy.
    Session::setCourseLesson(42);
    // setCourseLesson stores the one number as both lessonId and productId, read back as text.
    QCOMPARE(Session::lessonId(), QStringLiteral("42"));
    QCOMPARE(Session::productId(), QStringLiteral("42"));
    QCoreApplication::instance()->setProperty("lessonId", 43);
    QCOMPARE(Session::lessonId(), QStringLiteral("43"));
    // productId is a separate property, so writing lessonId by name leaves it at 42.
    QCOMPARE(Session::productId(), QStringLiteral("42"));
    Session::setLessonId(44);
    // setLessonId stores a number, not text.
    QCOMPARE(appValue("lessonId"), QVariant(44));
    QCoreApplication::instance()->setProperty("token", "t-2");
    QCOMPARE(Session::token(), QStringLiteral("t-2"));
    Session::setInteractionId(QStringLiteral("i-1"));
    QCOMPARE(appValue("interactionId"), QVariant(QStringLiteral("i-1")));
    Session::setUserJoinLiveRoomId(QStringLiteral("uj-1"));
    QCOMPARE(appValue("userJoinLiveRoomId"), QVariant(QStringLiteral("uj-1")));
    Session::setLessonName(QStringLiteral("数学"));
    QCOMPARE(Session::lessonName(), QStringLiteral("数学"));
    Session::setStudentId(QStringLiteral("0042"));
    // Leading zeros survive here because studentId is kept as text.
    QCOMPARE(Session::studentId(), QStringLiteral("0042"));
}

// A QCoreApplication without widgets is enough, since the state lives in its properties.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
