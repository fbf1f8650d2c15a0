/*
 * Builds the updater's command line as nine arguments in a fixed order and starts the updater
 * beside the program, detached, with the program folder as its working directory. The release
 * notes are trimmed and stripped of spaces first; a failed start is logged under the caller's name
 * and reported as false.
 */
#include "updaterlaunch.h"

#include "processstart.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

const char kUpdaterProgram[] = "update";
const char kUpgradePacketName[] = "vantrelixUpgradePacket.rar";
// Name of the program's local server, to which the updater reports.
const char kLocalServerName[] = "Vantrel";
constexpr int kProductCode = 2;

} // namespace

namespace UpdaterLaunch {

QStringList arguments(const QString &mode, const QString &path, const QString &installedVersion,
                      const QString &offeredVersion, const QString &applicationName,
                      const QString &updateLog)
{
    // trimmed removes whitespace at both ends, newlines included, but remove takes out only
    // spaces: "  fix a\nbug " becomes "fixa\nbug".
    QString notes = updateLog.trimmed();
    notes.remove(QLatin1Char(' '));
    return {QString::number(kProductCode),
            path,
            QString::fromLatin1(kUpgradePacketName),
            mode,
            installedVersion,
            offeredVersion,
            QString::fromLatin1(kLocalServerName),
            applicationName,
            notes};
}

bool start(const QStringList &arguments, const char *who)
{
    // The updater is looked up by name beside the running program, not on the search path.
    const QString program = vantrel::system::siblingProgram(QString::fromLatin1(kUpdaterProgram));
    if (vantrel::system::startDetached(program, arguments, QCoreApplication::applicationDirPath()))
        return true;
    // With who "Settings" the log reads "Settings: cannot start" followed by the program path.
    qWarning().noquote() << QString::fromLatin1(who) + QStringLiteral(": cannot start") << program;
    return false;
}

} // namespace UpdaterLaunch
