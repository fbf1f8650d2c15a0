/*
 * Points the shared crash guard at the prefix "<application folder>/<application name>_";
 * install() and dumpPath() build it alike, so dumpPath(t) names the dump that a crash at second t
 * writes.
 */
#include "exceptionhandler.h"

#include <QCoreApplication>
#include <QFile>

#include "crashguard.h"

namespace {

QString dumpPrefix()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QLatin1Char('_');
}

} // namespace

bool ExceptionHandler::install()
{
    return vantrel::system::installCrashHandlers(QFile::encodeName(dumpPrefix()).toStdString(), ".dmp");
}

QString ExceptionHandler::dumpPath(qint64 secondsSinceEpoch)
{
    return dumpPrefix() + QString::number(secondsSinceEpoch) + QStringLiteral(".dmp");
}

bool lockUnhandledExceptionFilter()
{
    return vantrel::system::lockCrashHandlers();
}
