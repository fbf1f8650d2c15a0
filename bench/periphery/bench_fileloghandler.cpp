// The log handler's throughput beside the floor: the same lines appended to a QFile that stays open,
// flushed after each line (the handler, too, hands every line to the system before it returns).
// Target: the handler reaches at least half the floor's lines per second.
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "periphery/fileloghandler.h"

namespace {

const QString message = QStringLiteral(
    "HttpUtil::getRoomStatus 请求结果：{\"code\":0,\"message\":\"ok\",\"data\":{\"status\":1}}");

void BM_PlainQFileAppend(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("floor.log")));
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    const QByteArray line =
        QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "    " + message.toUtf8() + '\n';
    for (auto _ : state) {
        file.write(line);
        file.flush();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_PlainQFileAppend);

void BM_FileLogHandler(benchmark::State &state)
{
    const QMessageLogContext context;
    for (auto _ : state)
        fileLogHandler(QtDebugMsg, context, message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLogHandler);

// The whole road of a qDebug() line, for reference.
void BM_QDebugThroughHandler(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(fileLogHandler);
    for (auto _ : state)
        qDebug().noquote() << message;
    qInstallMessageHandler(previous);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QDebugThroughHandler);

} // namespace

int main(int argc, char **argv)
{
    // The handler writes beside the program: give it a folder of its own.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const QString path = currentLogFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
    return 0;
}
