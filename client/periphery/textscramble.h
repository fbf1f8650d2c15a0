#pragma once

#include <QString>

// The stored form of remembered credentials: Base64 of the text's local 8-bit bytes with the letter
// case swapped. It only keeps the values from being read at a glance; the protection is the store
// file's owner-only permissions, and neither form is ever written to a log.

QString scrambleText(const QString &text);
QString unscrambleText(QString text);
// Swaps the letter case of every character of text in place and returns a copy of the result.
QString swapLetterCase(QString &text);
