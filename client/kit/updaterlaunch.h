#pragma once

#include <QString>
#include <QStringList>

// The start of the updater "update" beside the program, shared by the start-up version check and
// the settings' upgrade button.
namespace UpdaterLaunch {

// The text shown when the updater cannot be started.
inline constexpr char kFailedText[] = "升级程序无法启动，请稍后重试";

// Argument list of the updater for mode "update" or "reminder": product code, packet address,
// packet name, mode, installed version, offered version, local-server name, application name,
// release notes without blanks.
QStringList arguments(const QString &mode, const QString &path, const QString &installedVersion,
                      const QString &offeredVersion, const QString &applicationName,
                      const QString &updateLog);

// Starts the updater with arguments, detached. False (logged with who) when it could not be
// started: the caller then keeps the program running, as ending would leave the pupil with neither
// version. On success the caller ends the program through its own way out, which leaves a lesson
// still open first.
bool start(const QStringList &arguments, const char *who);

} // namespace UpdaterLaunch
