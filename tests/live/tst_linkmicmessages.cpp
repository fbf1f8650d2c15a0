// The link-mic messages the pupil sends to the teacher: their exact text, that any value (quotes,
// backslashes, newlines, place markers) arrives as it stands in valid JSON, that they are built from
// the application properties, and the offer's texts by mode and video type.
#include "live/linkmicmessages.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Fields go in the order unifiedId, qoId, avatar, name, as the expected texts of the rows below
// show. These values need no escaping in JSON.
const linkmic::Profile kOrdinary{QStringLiteral("class-1_1001_0"), QStringLiteral("77"),
                                 QStringLiteral("https://img.example/a.png"), QStringLiteral("小明")};
// Each field holds something a careless builder would mangle: double quotes and backslashes that
// JSON must escape, %1 to %3 that QString::arg would replace, and a newline, a tab and markup in
// the name. The expected texts keep the markers as they are and escape only what JSON requires.
const linkmic::Profile kHostile{QStringLiteral("u\"1\\"), QStringLiteral("%1%2"),
                                QStringLiteral("https://x/?a=\"%3\"&b=\\n"),
                                QStringLiteral("Tom \"T\"\n%2\t</p>")};

// Calls the builders that take the profile as an argument. videoType reaches only the hand-up
// message. Any name other than the four tested falls through to hang-up, so a misspelt message in
// a data row silently checks hang-up.
QString build(const QString &message, const linkmic::Profile &profile, int videoType)
{
    if (message == "handUp")
        return linkmic::handUpMessage(videoType, profile);
    if (message == "cancelHandUp")
        return linkmic::cancelHandUpMessage(profile);
    if (message == "appAgree")
        return linkmic::appAgreeMessage(profile);
    if (message == "appReject")
        return linkmic::appRejectMessage(profile);
    return linkmic::hangUpMessage(profile);
}

// Uses the same dispatch over the no-argument builders, which read the pupil from the application
// properties that fromProperties sets. The fallthrough to hang-up applies here too.
QString buildFromProperties(const QString &message)
{
    if (message == "handUp")
        return linkmic::handUpMessage();
    if (message == "cancelHandUp")
        return linkmic::cancelHandUpMessage();
    if (message == "appAgree")
        return linkmic::appAgreeMessage();
    if (message == "appReject")
        return linkmic::appRejectMessage();
    return linkmic::hangUpMessage();
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a Profile inside a QVariant.
Q_DECLARE_METATYPE(linkmic::Profile)

class TestLinkMicMessages : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each data row. Clearing the five properties, since a null QVariant
    // removes a dynamic property, keeps one row's values from reaching the next.
    void init()
    {
        QCoreApplication *app = QCoreApplication::instance();
        for (const char *name : {"userJoinLiveRoomId", "qoId", "avatar", "studentName", "videoType"})
            app->setProperty(name, QVariant());
    }

    // Each row gives a message name, a profile, a video type and the full expected text. Keys stay
    // in alphabetical order at each level, and deviceType "1" and signal "5" are fixed in the
    // full-profile messages.
    void exactText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<linkmic::Profile>("profile");
        QTest::addColumn<int>("videoType");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("hand up, video") << "handUp" << kOrdinary << 2
            << R"({"data":{"userprofile":{"avatar":"https://img.example/a.png","deviceType":"1","name":"小明","qo_id":"77","signal":"5","unifiedId":"class-1_1001_0"}},"type":"MICROPHONE_HANDUP","videoType":2})";
        QTest::newRow("hand up, voice") << "handUp" << kOrdinary << 1
            << R"({"data":{"userprofile":{"avatar":"https://img.example/a.png","deviceType":"1","name":"小明","qo_id":"77","signal":"5","unifiedId":"class-1_1001_0"}},"type":"MICROPHONE_HANDUP","videoType":1})";
        // Cancel, reject and hang-up carry only the two identifiers and no videoType, so the
        // videoType column is ignored for them.
        QTest::newRow("cancel hand up") << "cancelHandUp" << kOrdinary << 0
            << R"({"data":{"userprofile":{"qo_id":"77","unifiedId":"class-1_1001_0"}},"type":"MICROPHONE_CANCEL_HANDUP"})";
        QTest::newRow("agree") << "appAgree" << kOrdinary << 0
            << R"({"data":{"userprofile":{"avatar":"https://img.example/a.png","deviceType":"1","name":"小明","qo_id":"77","signal":"5","unifiedId":"class-1_1001_0"}},"type":"MICROPHONE_APP_AGREE"})";
        QTest::newRow("reject") << "appReject" << kOrdinary << 0
            << R"({"data":{"userprofile":{"qo_id":"77","unifiedId":"class-1_1001_0"}},"type":"MICROPHONE_APP_REJECT"})";
        QTest::newRow("hang up") << "hangUp" << kOrdinary << 0
            << R"({"data":{"userprofile":{"qo_id":"77","unifiedId":"class-1_1001_0"}},"type":"MICROPHONE_HANGUP"})";
        // In JSON the quote becomes \", the backslash \\, the newline \n and the tab \t, while
        // %1%2 and the angle brackets stay as they are.
        QTest::newRow("hand up, hostile") << "handUp" << kHostile << 2
            << R"({"data":{"userprofile":{"avatar":"https://x/?a=\"%3\"&b=\\n","deviceType":"1","name":"Tom \"T\"\n%2\t</p>","qo_id":"%1%2","signal":"5","unifiedId":"u\"1\\"}},"type":"MICROPHONE_HANDUP","videoType":2})";
        QTest::newRow("agree, hostile") << "appAgree" << kHostile << 0
            << R"({"data":{"userprofile":{"avatar":"https://x/?a=\"%3\"&b=\\n","deviceType":"1","name":"Tom \"T\"\n%2\t</p>","qo_id":"%1%2","signal":"5","unifiedId":"u\"1\\"}},"type":"MICROPHONE_APP_AGREE"})";
        QTest::newRow("reject, hostile") << "appReject" << kHostile << 0
            << R"({"data":{"userprofile":{"qo_id":"%1%2","unifiedId":"u\"1\\"}},"type":"MICROPHONE_APP_REJECT"})";
        // A default Profile still yields every key, each with an empty string, and videoType 0 is
        // written as given.
        QTest::newRow("hand up, empty") << "handUp" << linkmic::Profile{} << 0
            << R"({"data":{"userprofile":{"avatar":"","deviceType":"1","name":"","qo_id":"","signal":"5","unifiedId":""}},"type":"MICROPHONE_HANDUP","videoType":0})";
        // clang-format on
    }
    // Checks the text twice: byte for byte against the row, then by parsing it back to show that
    // the escaping can be reversed.
    void exactText()
    {
        QFETCH(QString, message);
        QFETCH(linkmic::Profile, profile);
        QFETCH(int, videoType);
        QFETCH(QString, expected);
        const QString text = build(message, profile, videoType);
        QCOMPARE(text, expected);

        // Valid JSON whose values are the pupil's, each once and unchanged.
        QJsonParseError error;
        // toUtf8 is needed because the names hold non-ASCII characters. fromJson reports the first
        // syntax error in error.
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject userprofile =
            document.object().value("data").toObject().value("userprofile").toObject();
        QCOMPARE(userprofile.value("unifiedId").toString(), profile.unifiedId);
        QCOMPARE(userprofile.value("qo_id").toString(), profile.qoId);
        // Only hand-up and agree carry name and avatar, so their absence from the short messages
        // is not counted as a mismatch.
        if (userprofile.contains("name")) {
            QCOMPARE(userprofile.value("name").toString(), profile.name);
            QCOMPARE(userprofile.value("avatar").toString(), profile.avatar);
        }
    }

    // Each message takes the pupil's identity from the application properties at the moment it is
    // built; "videoType" stays a number whatever the property holds.
    void fromProperties_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariant>("videoTypeProperty");
        QTest::addColumn<QVariant>("expectedVideoType"); // invalid: the message has none
        // clang-format off
        QTest::newRow("hand up, voice int") << "handUp" << QVariant(1) << QVariant(1);
        // Text that reads as a number becomes that number: "2" gives videoType 2.
        QTest::newRow("hand up, video text") << "handUp" << QVariant(QStringLiteral("2")) << QVariant(2);
        // With no usable property, hand-up falls back to videoType 2. This row and the next two
        // cover unset, empty and non-numeric values.
        QTest::newRow("hand up, unset") << "handUp" << QVariant() << QVariant(2);
        QTest::newRow("hand up, empty text") << "handUp" << QVariant(QString()) << QVariant(2);
        // Pasted into the text, this value would add an "x" key. Expecting the same text as build
        // with 2 shows that it never reaches the message.
        QTest::newRow("hand up, junk text") << "handUp" << QVariant(QStringLiteral("1,\"x\":1")) << QVariant(2);
        // The other four messages have no videoType whatever the property holds, so the expected
        // value stays invalid.
        QTest::newRow("cancel hand up") << "cancelHandUp" << QVariant(1) << QVariant();
        QTest::newRow("agree") << "appAgree" << QVariant(1) << QVariant();
        QTest::newRow("reject") << "appReject" << QVariant(1) << QVariant();
        QTest::newRow("hang up") << "hangUp" << QVariant(1) << QVariant();
        // clang-format on
    }
    void fromProperties()
    {
        QFETCH(QString, message);
        QFETCH(QVariant, videoTypeProperty);
        QFETCH(QVariant, expectedVideoType);
        QCoreApplication *app = QCoreApplication::instance();
        // Sets every property the no-argument builders read; init cleared them before this row.
        app->setProperty("userJoinLiveRoomId", QStringLiteral("class-1_1001_0"));
        app->setProperty("qoId", 77); // a number in the properties is sent as text
        app->setProperty("avatar", QStringLiteral("https://img.example/a.png"));
        // The quotes in the name check that values taken from properties are escaped like the
        // explicit ones.
        app->setProperty("studentName", QStringLiteral("小\"明\""));
        app->setProperty("videoType", videoTypeProperty);

        // The profile mirrors the properties, so the property-based text must equal the text built
        // from arguments.
        const linkmic::Profile profile{QStringLiteral("class-1_1001_0"), QStringLiteral("77"),
                                       QStringLiteral("https://img.example/a.png"),
                                       QStringLiteral("小\"明\"")};
        const QString text = buildFromProperties(message);
        // An invalid expectedVideoType gives 0 from toInt(). build passes that value only to
        // hand-up, and the other messages ignore it.
        QCOMPARE(text, build(message, profile, expectedVideoType.toInt()));
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        QVERIFY(!object.isEmpty());
        // The key must be present exactly when the row expects a video type.
        QCOMPARE(object.contains("videoType"), expectedVideoType.isValid());
        if (expectedVideoType.isValid()) {
            // QJsonValue stores every JSON number as a double, so isDouble confirms a number
            // rather than the string "2".
            QVERIFY(object.value("videoType").isDouble());
            QCOMPARE(object.value("videoType").toInt(), expectedVideoType.toInt());
        }
    }

    // Modes 0 and 1 are the invitation and the hands-up call, and video types 1 and 2 are voice
    // and video, as the row names give. The tested unknown values (video type 3 and 0, mode 2)
    // yield an empty title and body.
    void offerTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("videoType");
        QTest::addColumn<QString>("titleWord"); // empty: no title
        QTest::addColumn<QString>("body");
        // clang-format off
        QTest::newRow("voice invitation") << 0 << 1 << "语音" << "老师正在邀请你【语音互动】发言，同意后即可与老师交流";
        QTest::newRow("voice hands-up call") << 1 << 1 << "语音" << "老师正在发起【语音互动】发言，快来积极举手参加吧";
        QTest::newRow("video invitation") << 0 << 2 << "视频" << "老师正在邀请你【视频互动】发言，同意后即可与老师交流";
        QTest::newRow("video hands-up call") << 1 << 2 << "视频" << "老师正在发起【视频互动】发言，快来积极举手参加吧";
        QTest::newRow("unknown video type") << 0 << 3 << "" << "";
        QTest::newRow("no video type") << 1 << 0 << "" << "";
        QTest::newRow("unknown mode") << 2 << 2 << "" << "";
        // clang-format on
    }
    void offerTexts()
    {
        QFETCH(int, mode);
        QFETCH(int, videoType);
        QFETCH(QString, titleWord);
        QFETCH(QString, body);
        // The title is rich text with the word coloured and inserted by arg. Rows without a title
        // word expect no title.
        const QString expectedTitle =
            titleWord.isEmpty()
                ? QString()
                : QStringLiteral("<html><head/><body><p><span style=\" color:#0082f5;\">%1</span>发言请求</p>"
                                 "</body></html>")
                      .arg(titleWord);
        // Title and body are checked separately, so an unknown combination must empty both.
        QCOMPARE(linkmic::offerTitle(mode, videoType), expectedTitle);
        QCOMPARE(linkmic::offerBody(mode, videoType), body);
    }
};

// A QCoreApplication is enough: the messages read its properties and no widget is built.
QTEST_GUILESS_MAIN(TestLinkMicMessages)
#include "tst_linkmicmessages.moc"
