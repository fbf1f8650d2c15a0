#pragma once

#include <QString>
#include <QtGlobal>

// Widget-free rules of the updater: packet names, version comparison, progress texts.
namespace updatelogic {

// The last segment of the URL's path, percent-decoded; query and fragment play no part.
QString packetNameFromUrl(const QString &url);

// The packet is stored in the installation folder under this name: refuse names that are empty,
// "." or "..", hold a separator, or would overwrite one of the installation's programs.
bool isAcceptablePacketName(const QString &name, QString *why = nullptr);

// Numeric comparison part by part; a missing or non-numeric part counts as 0.
// Returns <0, 0 or >0 as a is older than, equal to or newer than b.
int compareVersions(const QString &a, const QString &b);

// True when the installed version is at least the offered one; two empty versions are not.
bool isLatestVersion(const QString &installed, const QString &offered);

struct ProgressView
{
    int percent = -1; // -1: leave the bar as it is
    QString speedText;
    QString sizeText;
};

ProgressView progressView(int elapsedMs, qint64 bytesReceived, qint64 bytesTotal);

} // namespace updatelogic
