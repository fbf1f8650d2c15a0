/*
 * Widget-free helpers for the updater: the packet name taken from a URL and then checked, version
 * comparison, and the progress texts.
 */
#include "updatelogic.h"

#include <QStringList>
#include <QUrl>

namespace updatelogic {

QString packetNameFromUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString path = parsed.path(QUrl::FullyEncoded);
    const QString last = path.split(QLatin1Char('/')).last();
    return QUrl::fromPercentEncoding(last.toUtf8());
}

bool isAcceptablePacketName(const QString &name, QString *why)
{
    static const QStringList programFiles{"Rar",    "update",        "Vantrel",     "Helmora",
                                          "Nudrek", "libCorvast.so", "libMirrow.so"};
    QString reason;
    if (name.isEmpty()) {
        reason = "empty";
    } else if (name == "." || name == "..") {
        reason = "a folder reference";
    } else if (name.contains('/') || name.contains('\\') || name.contains(QChar(0))) {
        reason = "holds a separator";
    } else if (programFiles.contains(name) || (name.startsWith("lib") && name.contains(".so"))) {
        reason = "names a program file of the installation";
    }
    if (why) {
        *why = reason;
    }
    return reason.isEmpty();
}

int compareVersions(const QString &a, const QString &b)
{
    // 3.0.12 against 3.1 differs at the second part, where 0 is below 1, so the result is -1. 3.1a
    // counts as 3.0, because "1a" converts to 0.
    const QStringList left = a.split('.');
    const QStringList right = b.split('.');
    const int n = qMax(left.size(), right.size());
    for (int i = 0; i < n; ++i) {
        // toULongLong gives 0 for a part that is not a decimal number.
        const qulonglong l = i < left.size() ? left.at(i).trimmed().toULongLong() : 0;
        const qulonglong r = i < right.size() ? right.at(i).trimmed().toULongLong() : 0;
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

bool isLatestVersion(const QString &installed, const QString &offered)
{
    // When only one side is empty, the versions still compare: an empty installed version against
    // 1.0 gives -1, so it is not latest.
    if (installed.isEmpty() && offered.isEmpty()) {
        return false;
    }
    return compareVersions(installed, offered) >= 0;
}

ProgressView progressView(int elapsedMs, qint64 bytesReceived, qint64 bytesTotal)
{
    ProgressView view;
    // At least one second, so the speed never divides by zero: 500 ms counts as 1 s.
    const qint64 seconds = qMax<qint64>(elapsedMs / 1000, 1);
    if (bytesTotal > 0) {
        const double percent = double(bytesReceived) / double(bytesTotal) * 100.0;
        // A received count above bytesTotal gives over 100, which leaves percent at -1.
        if (percent >= 0.0 && percent <= 100.0) {
            view.percent = int(percent);
        }
    }
    // 3145728 bytes after 2500 ms: 2 s, so 1572864 bytes per second, shown as 1536KB/S.
    const double kilobytes = double(bytesReceived / seconds) / 1024.0;
    view.speedText = QString("%1KB/S").arg(kilobytes);
    // Sizes are whole MiB rounded down: 5500000 of 20971520 bytes shows 5MB/20MB.
    view.sizeText = QString("%1MB/%2MB").arg(bytesReceived / 1048576).arg(bytesTotal / 1048576);
    return view;
}

} // namespace updatelogic
