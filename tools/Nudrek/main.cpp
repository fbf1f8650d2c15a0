// Nudrek, the log-report tool: records the arguments it was started with as one line of
// log/nudrek.log beside the program ({"time", "arguments"} as JSON) and exits 0. The main program
// starts it with the pupil's mobile number and the log folder when its main window closes.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/log");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/nudrek.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return 0;
    const QJsonObject line{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
    };
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    return 0;
}
