// The updater's packet download against a loopback service: throughput beside curl fetching the
// same packet, and the peak memory of a download as the packet grows.
#include "httputil.h"
#include "packetserver.h"
#include "updatecontroller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

PacketServer &server()
{
    // Built on first call and shared by every benchmark. Each benchmark sets the generated size
    // before taking the URL.
    static PacketServer instance;
    return instance;
}

// Peak resident memory of this process in kB (VmHWM).
long peakRssKb()
{
    // Reads the VmHWM line. stol skips the leading spaces and stops at " kB", so "VmHWM:   204800
    // kB" gives 204800. The result is -1 when the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void resetPeakRss()
{
    // Writing 5 to clear_refs resets the peak so that VmHWM starts again from the current resident
    // size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs one download through the updater's HttpUtil; returns its result (0 stored).
int downloadOnce(const QString &url, const QString &folder)
{
    // The install folder and packet name are set before each download.
    UpdateController::setInstallDir(folder);
    QCoreApplication::instance()->setProperty("packetName", "VantrelUpgrade.bin");
    int result = -1;
    QEventLoop loop;
    // Only the onFinishedPackage report stores a result and ends the wait.
    auto connection = QObject::connect(HttpUtil::getInstance(), &HttpUtil::readyRead, &loop,
                                       [&](const QVariantMap *report) {
                                           if (report->value("type") == "onFinishedPackage") {
                                               result = report->value("result").toInt();
                                               loop.quit();
                                           }
                                       });
    HttpUtil::getInstance()->downloadPackage(url);
    // If the report came during downloadPackage itself, result is already set and the loop is
    // skipped. That avoids waiting for a report that has already gone. There is no timeout on the
    // loop.
    if (result < 0) {
        loop.exec();
    }
    QObject::disconnect(connection);
    // The packet is removed each time, so the next download starts without it.
    QFile::remove(folder + "/VantrelUpgrade.bin");
    return result;
}

void BM_UpdaterDownload(benchmark::State &state)
{
    // Whole downloads are timed in wall-clock time. Bytes processed is iterations times size, for
    // example 5 × 67108864.
    server().setGeneratedSize(state.range(0));
    QTemporaryDir folder;
    const QString url = server().url("generated", "VantrelUpgrade.bin");
    for (auto _ : state) {
        if (downloadOnce(url, folder.path()) != 0) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CurlDownload(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    server().setGeneratedSize(state.range(0));
    QTemporaryDir folder;
    const QString url = server().url("generated", "VantrelUpgrade.bin");
    for (auto _ : state) {
        // -f makes curl exit non-zero on an HTTP error status. QProcess::execute returns -2 if
        // curl cannot start and -1 if it crashes.
        const int code = QProcess::execute(curl, {"-s", "-f", "-o", folder.filePath("curl.bin"), url});
        if (code != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        QFile::remove(folder.filePath("curl.bin"));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The packet streams to disk: the peak must not grow with the packet's size.
void BM_DownloadPeakMemory(benchmark::State &state)
{
    // Each iteration resets the peak, reads it, downloads, and keeps the largest rise. The one
    // iteration per size compares 20 MiB against 200 MiB.
    server().setGeneratedSize(state.range(0));
    QTemporaryDir folder;
    const QString url = server().url("generated", "VantrelUpgrade.bin");
    long growth = 0;
    for (auto _ : state) {
        resetPeakRss();
        const long before = peakRssKb();
        if (downloadOnce(url, folder.path()) != 0) {
            state.SkipWithError("download failed");
            break;
        }
        growth = std::max(growth, peakRssKb() - before);
    }
    // growth is in kB, so dividing by 1024 gives MB. For example, 51200 kB is 50.
    state.counters["peak_growth_MB"] = double(growth) / 1024.0;
    state.counters["packet_MB"] = double(state.range(0)) / 1048576.0;
}

} // namespace

// 64 << 20 is 67108864 bytes, or 64 MiB.
BENCHMARK(BM_UpdaterDownload)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadPeakMemory)->Arg(20 << 20)->Arg(200 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The download's log lines would drown the results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
