#include "filelog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <cstdio>

namespace {
constexpr qint64 maxLogSize = 10000000;
}

void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Uninstalled while writing: anything raised meanwhile goes to the default output only.
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    if (type != QtDebugMsg) {
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
    }
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const QString folder = QCoreApplication::applicationDirPath() + "/log";
        QDir().mkpath(folder);
        QString path = app->property("logFileNamePath").toString();
        if (path.isEmpty()) {
            path = folder + "/" + QCoreApplication::applicationName() + "_" +
                   QString::number(QDateTime::currentSecsSinceEpoch()) + ".log";
            app->setProperty("logFileNamePath", path);
        }
        if (QFileInfo(path).exists() && QFileInfo(path).size() > maxLogSize) {
            QFile::remove(path);
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            const QString line =
                QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss") + "    " + message + "\n";
            file.write(line.toLocal8Bit());
            file.close();
        }
    }
    qInstallMessageHandler(previous);
}
