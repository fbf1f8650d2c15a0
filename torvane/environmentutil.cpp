/*
 * Locates the web engine's disk cache folder under the application's cache location and deletes
 * it; a missing folder does nothing, and a partial delete only logs a warning.
 */
#include "environmentutil.h"

#include <QDir>
#include <QStandardPaths>
#include <QtDebug>

QString EnvironmentUtil::webCacheDir()
{
    // The default web profile caches under the application's cache location.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/QtWebEngine");
}

void EnvironmentUtil::clearWebCache()
{
    const QString cacheDir = webCacheDir();
    QDir dir(cacheDir);
    if (!dir.exists())
        return;
    if (!dir.removeRecursively())
        qWarning() << "torvane: web cache not fully cleared:" << cacheDir;
}
