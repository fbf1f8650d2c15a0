/*
 * Checks a hand-written SHA-1, an HMAC-SHA1 class and the free functions makeSignature and
 * toHexUpper against Qt's own QCryptographicHash and QMessageAuthenticationCode. sha1Of drives
 * Sha1 in the order reset, update per piece, final, getHash. That lets one input be hashed in
 * differently sized pieces that must all give the same digest. referenceSignature produces the
 * uppercase hex string that makeSignature must match byte for byte. Each data-driven slot reads
 * the rows of its _data twin through QFETCH.
 */
#include "common/hmacsha1.h"
#include "common/sha1.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The chunk size must be at least 1, or i never advances. The last piece is cut short by qMin: 10
// bytes in chunks of 4 are fed as 4, 4 and 2.
QByteArray sha1Of(const QByteArray &data, int chunk)
{
    Sha1 sha;
    sha.reset();
    for (int i = 0; i < data.size(); i += chunk) {
        const int n = qMin(chunk, data.size() - i);
        sha.update(reinterpret_cast<const unsigned char *>(data.constData() + i), unsigned(n));
    }
    sha.final();
    unsigned char out[Sha1::DigestSize];
    sha.getHash(out);
    return QByteArray(reinterpret_cast<const char *>(out), Sha1::DigestSize);
}

QByteArray referenceSignature(const QByteArray &message, const QByteArray &key)
{
    // An HMAC-SHA1 is 20 bytes, so this gives 40 uppercase hex digits, the same form makeSignature
    // returns.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toHex().toUpper();
}

} // namespace

class TestSignature : public QObject
{
    Q_OBJECT

private slots:
    void sha1Vectors_data();
    void sha1Vectors();
    void sha1RestartsAfterReset();

    void hmacMatchesReference_data();
    void hmacMatchesReference();
    void hmacRfc2202();
    void hmacNegativeLengths();

    void hexUpper_data();
    void hexUpper();
};

void TestSignature::sha1Vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");

    QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("448 bits") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    QTest::newRow("million a") << QByteArray(1000000, 'a')
                               << QByteArray("34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Lengths around the padding boundary (55, 56, 63, 64, 65 bytes).
    for (int n : {55, 56, 63, 64, 65, 119, 120}) {
        const QByteArray data(n, char('x'));
        // These rows have no literal digest, so Qt's hash supplies it. At 55 bytes, the 0x80
        // marker and the 8-byte length still fit one 64-byte block (55+1+8=64). From 56 bytes on,
        // the padding spills into a second block.
        QTest::addRow("%d bytes", n) << data
                                     << QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
    }
}

void TestSignature::sha1Vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    // Whole, and in uneven pieces that cross block boundaries.
    for (int chunk : {qMax(1, input.size()), 1, 7, 63, 64, 65}) {
        // The million-byte row skips pieces of 1 and 7 bytes, which would mean a million or about
        // 143,000 update calls. The other chunk sizes still cross block boundaries.
        if (input.size() > 100000 && chunk < 63)
            continue;
        QCOMPARE(sha1Of(input, chunk).toHex(), digest);
    }
}

void TestSignature::sha1RestartsAfterReset()
{
    Sha1 sha;
    sha.update(reinterpret_cast<const unsigned char *>("first"), 5);
    sha.final();
    // After final, reset must drop everything from "first". Otherwise the result would differ from
    // the plain "abc" digest.
    sha.reset();
    sha.update(reinterpret_cast<const unsigned char *>("abc"), 3);
    sha.final();
    unsigned char out[Sha1::DigestSize];
    sha.getHash(out);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), Sha1::DigestSize).toHex(),
             QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

void TestSignature::hmacMatchesReference_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("key");

    const QByteArray secret = "9e267fd4fcad12fec03eee490fe9f331";
    QTest::newRow("empty message (JSON posts)") << QByteArray() << secret;
    QTest::newRow("version query") << QByteArray("source=4") << secret;
    QTest::newRow("form") << QByteArray("deviceId=abc&mobile=13800000000&password=p%26w%3D") << secret;
    QTest::newRow("chinese query") << QString::fromUtf8("uIds=5&live_room_id=语文 课").toUtf8() << secret;
    // A 64-byte key fills one block exactly, while a 65-byte key must first be hashed down to 20
    // bytes. These two rows sit on either side of that rule.
    QTest::newRow("key of 64 bytes") << QByteArray("m") << QByteArray(64, 'k');
    QTest::newRow("key of 65 bytes") << QByteArray("m") << QByteArray(65, 'k');
    QTest::newRow("empty key") << QByteArray("m") << QByteArray();
    QTest::newRow("message at 4032 bytes") << QByteArray(4032, 'q') << secret;
    // No fixed buffers: longer messages are signed in full.
    QTest::newRow("message of 4033 bytes") << QByteArray(4033, 'q') << secret;
    QTest::newRow("message of 1 MiB") << QByteArray(1 << 20, 'z') << secret;
    QTest::newRow("binary") << QByteArray("\0\xff\x80\x01", 4) << QByteArray("\0k", 2);
}

void TestSignature::hmacMatchesReference()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, key);
    // toStdString copies the full size, embedded NUL bytes included, which the binary row depends
    // on.
    const std::string signature = makeSignature(message.toStdString(), key.toStdString());
    QCOMPARE(QByteArray::fromStdString(signature), referenceSignature(message, key));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{40}$"))
                .match(QString::fromStdString(signature))
                .hasMatch());
}

void TestSignature::hmacRfc2202()
{
    HmacSha1 hmac;
    char out[Sha1::DigestSize];
    const QByteArray key(20, '\x0b');
    // The 20-byte key is built as a QByteArray, so its size is passed explicitly rather than read
    // from a terminator.
    hmac.digest("Hi There", 8, key.constData(), key.size(), out);
    QCOMPARE(QByteArray(out, Sha1::DigestSize).toHex(),
             QByteArray("b617318655057264e28bc0b6fb378c8ef146be00"));
    // The same object computes the next one from a clean state.
    hmac.digest("what do ya want for nothing?", 28, "Jefe", 4, out);
    QCOMPARE(QByteArray(out, Sha1::DigestSize).toHex(),
             QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
}

void TestSignature::hmacNegativeLengths()
{
    HmacSha1 hmac;
    char out[Sha1::DigestSize];
    // A negative message length is expected to sign an empty message, so nothing from "ignored" is
    // read.
    hmac.digest("ignored", -5, "key", 3, out);
    QCOMPARE(QByteArray(out, Sha1::DigestSize).toHex().toUpper(), referenceSignature(QByteArray(), "key"));
}

void TestSignature::hexUpper_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hex");
    // Each byte becomes exactly two digits, high nibble first, so 0x00 stays "00" instead of being
    // dropped.
    QTest::newRow("leading zeros kept") << QByteArray("\x00\x01\x0f", 3) << "00010F";
    QTest::newRow("high nibble first") << QByteArray("\xab\xcd", 2) << "ABCD";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestSignature::hexUpper()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hex);
    QCOMPARE(QString::fromStdString(
                 toHexUpper(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size())),
             hex);
}

// The tests touch no widgets, so no QApplication is created.
QTEST_APPLESS_MAIN(TestSignature)
#include "tst_signature.moc"
