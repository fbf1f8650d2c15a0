#pragma once

#include "torvane_global.h"

#include <QString>
#include <QVector>

// Version checks against the version reply stored in the application properties "versionCode"
// (offered version) and "miniVersion" (lowest version that may still run), compared with
// QCoreApplication::applicationVersion(). Versions are dotted numbers ("3.0.12"); missing
// components count as 0. A version that is empty or not of that form cannot be compared and
// never forces or offers an update.
class TORVANE_EXPORT VersionUtil
{
public:
    // False only when the running version is below "miniVersion".
    static bool isValidVersion();
    // False only when "versionCode" is above the running version.
    static bool isLatestVersion();

    // The components of a dotted version, or an empty vector when text is not one.
    static QVector<quint32> parse(const QString &text);
    // -1, 0 or 1 as a is below, equal to or above b; 0 when either cannot be parsed.
    static int compare(const QString &a, const QString &b);
};
