/*
 * Parses dotted version numbers, compares them, and checks the running version against the
 * versions stored as application properties. parse feeds compare, and compare feeds the two
 * checks. Any text that parse rejects makes compare return 0, and 0 passes both checks.
 */
#include "versionutil.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>

QVector<quint32> VersionUtil::parse(const QString &text)
{
    QVector<quint32> parts;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return parts;
    const QStringList fields = trimmed.split(QLatin1Char('.'));
    for (const QString &field : fields) {
        // At most nine digits so that every component fits without overflow.
        if (field.isEmpty() || field.size() > 9)
            return {};
        for (const QChar c : field) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        }
        parts.append(field.toUInt());
    }
    return parts;
}

int VersionUtil::compare(const QString &a, const QString &b)
{
    const QVector<quint32> left = parse(a);
    const QVector<quint32> right = parse(b);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    // The shorter version is padded with 0: "3.0" against "3.0.0" gives 0, and "3.1" against
    // "3.0.12" stops at the second part, where 1 is above 0, so it gives 1.
    const int n = qMax(left.size(), right.size());
    for (int i = 0; i < n; ++i) {
        const quint32 l = i < left.size() ? left[i] : 0;
        const quint32 r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

static QString appProperty(const char *name)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Before a QCoreApplication exists, or when the property is unset, this is an empty string,
    // which compare treats as unknown.
    return app ? app->property(name).toString() : QString();
}

bool VersionUtil::isValidVersion()
{
    return compare(QCoreApplication::applicationVersion(), appProperty("miniVersion")) >= 0;
}

bool VersionUtil::isLatestVersion()
{
    return compare(appProperty("versionCode"), QCoreApplication::applicationVersion()) <= 0;
}
