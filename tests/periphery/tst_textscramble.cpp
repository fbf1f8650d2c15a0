/*
 * Tests scrambleText, unscrambleText and swapLetterCase against fixed stored forms, round trips
 * and a narrow locale code page. It then checks that credentials kept through UserDataUtil are
 * stored scrambled, in a file that group and others cannot read or write. They must also never
 * appear in log messages. initTestCase fixes the locale codec to UTF-8 and points XDG_CONFIG_HOME
 * at a temporary directory before any test runs.
 */
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include "periphery/textscramble.h"
#include "userdatautil.h"

namespace {

// Collects each message text while captureMessages is the installed handler. It is cleared at the
// start of the credentials test.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

} // namespace

class TestTextScramble : public QObject
{
    Q_OBJECT

private:
    // The directory used as XDG_CONFIG_HOME lives as long as the test object.
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        // The pupil's machine: a UTF-8 locale.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void storedForm_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("stored");
        QTest::newRow("example") << "abc"
                                 << "ywjJ";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("mobile number") << "13800138000"
                                       << "mtm4mdaXmZGWmda=";
        QTest::newRow("chinese") << QString::fromUtf8("密码") << "5A+g56cb";
    }

    // Stored files rely on this exact form: Base64 of the local 8-bit bytes with the letter case swapped.
    void storedForm()
    {
        QFETCH(QString, plain);
        QFETCH(QString, stored);
        // Both directions are checked, so a stored value must also decode to exactly the plain
        // text.
        QCOMPARE(scrambleText(plain), stored);
        QCOMPARE(unscrambleText(stored), plain);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        // This builds all 95 printable ASCII characters, 0x20 through 0x7e.
        QTest::newRow("ascii, every printable character") << [] {
            QString s;
            for (char c = 0x20; c < 0x7f; ++c)
                s += QLatin1Char(c);
            return s;
        }();
        QTest::newRow("chinese") << QString::fromUtf8("学生端密码ｐａｓｓ");
        QTest::newRow("mixed case with digits") << "PassWord123+/=";
        QTest::newRow("empty") << "";
    }

    void roundTrip()
    {
        QFETCH(QString, plain);
        const QString stored = scrambleText(plain);
        QCOMPARE(unscrambleText(stored), plain);
        // Empty text scrambles to empty, so the check that the stored form differs applies only to
        // non-empty input.
        if (!plain.isEmpty())
            QVERIFY(stored != plain);
    }

    // Characters outside the Base64 alphabet (a line break added by hand) are skipped.
    void unscrambleSkipsForeignCharacters()
    {
        QCOMPARE(unscrambleText(QStringLiteral("yw\njJ")), QStringLiteral("abc"));
    }

    void swapLetterCaseSwapsInPlace()
    {
        // Non-ASCII letters check that the case swap covers them, while digits and symbols must
        // stay as they are.
        QString text = QStringLiteral("aB3+/=ÄöΣ");
        const QString copy = swapLetterCase(text);
        QCOMPARE(text, QStringLiteral("Ab3+/=äÖσ"));
        // The returned string must equal the changed argument, so the function both changes it in
        // place and returns it.
        QCOMPARE(copy, text);
    }

    // A character the local code page cannot represent does not survive; ASCII always does.
    void narrowCodePageLosesWhatItCannotHold()
    {
        // The UTF-8 codec set in initTestCase is saved and restored before any check runs, so a
        // failure cannot leave ISO-8859-1 in place for later tests.
        QTextCodec *utf8 = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        const QString back = unscrambleText(scrambleText(QString::fromUtf8("ab学c")));
        QTextCodec::setCodecForLocale(utf8);
        // 学 has no ISO-8859-1 form, so it does not come back, while the ASCII around it does.
        QVERIFY(back != QString::fromUtf8("ab学c"));
        QVERIFY(back.startsWith(QLatin1String("ab")));
        QVERIFY(back.endsWith(QLatin1Char('c')));
    }

    // Remembered credentials: the store file is the owner's alone, holds no clear password, and storing
    // or reading them writes nothing about them to the log.
    void rememberedCredentialsStayPrivate()
    {
        const QString password = QStringLiteral("S3cret-密码");
        const QString mobile = QStringLiteral("13800138000");
        g_messages.clear();
        // The previous handler is kept and reinstalled before the comparisons, which report
        // through it.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        UserDataUtil::getInstance()->setValue(QStringLiteral("mobile"), scrambleText(mobile));
        UserDataUtil::getInstance()->setValue(QStringLiteral("password"), scrambleText(password));
        const QString readBack =
            unscrambleText(UserDataUtil::getInstance()->getValue(QStringLiteral("password")).toString());
        qInstallMessageHandler(previous);
        QCOMPARE(readBack, password);
        // Neither the clear password nor its scrambled form may appear in any captured message.
        for (const QString &m : qAsConst(g_messages)) {
            QVERIFY2(!m.contains(password) && !m.contains(scrambleText(password)), qPrintable(m));
        }

        const QFileInfo store(UserDataUtil::getInstance()->filePath());
        QVERIFY(store.exists());
        // No read or write bit for group or others may be set on the store file.
        QCOMPARE(store.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QFile f(store.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // The file holds the scrambled password, compared as UTF-8 bytes, and never the clear one.
        QVERIFY(!content.contains(password.toUtf8()));
        QVERIFY(content.contains(scrambleText(password).toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestTextScramble)
#include "tst_textscramble.moc"
