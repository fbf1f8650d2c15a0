/*
 * Scrambling Base64-encodes the local 8-bit bytes and then swaps the letter case; unscrambling
 * undoes both steps in the opposite order. Example: "Ab" becomes "QWI=" and then "qwi=".
 */
#include "textscramble.h"

#include <QByteArray>

QString scrambleText(const QString &text)
{
    QString encoded = QString::fromLatin1(text.toLocal8Bit().toBase64());
    return swapLetterCase(encoded);
}

QString unscrambleText(QString text)
{
    swapLetterCase(text);
    return QString::fromLocal8Bit(QByteArray::fromBase64(text.toLocal8Bit()));
}

QString swapLetterCase(QString &text)
{
    for (QChar &c : text) {
        if (c.isUpper())
            c = c.toLower();
        else if (c.isLower())
            c = c.toUpper();
    }
    return text;
}
