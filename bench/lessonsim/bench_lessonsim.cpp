// How fast lessonsim answers: signed API calls over one keep-alive connection, and the upgrade
// packet download (so a download benchmark of the updater knows the service is not its limit).

#include "lessonsim.h"
#include "simcodec.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// Scenario file loaded by both benchmarks before the simulator starts; the path is built at
// compile time from VANTREL_SOURCE_DIR.
const QString kDemo = QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json");
const std::string kAppKey = "5830917264019375628";
const QByteArray kSecret = "9e267fd4fcad12fec03eee490fe9f331";

// Signature of a request's form body or query string under the shared secret, as the text of the
// signature header that goes beside the app key.
std::string sign(const QByteArray &message)
{
    return lessonsim::signatureOf(message, kSecret).toStdString();
}

void BM_SignedCall(benchmark::State &state)
{
    lessonsim::LessonSim sim;
    if (!sim.loadScenarioFile(kDemo) || !sim.start()) {
        state.SkipWithError("lessonsim did not start");
        return;
    }
    httplib::Client client("127.0.0.1", sim.port());
    // One keep-alive connection, so each iteration times a signed call and not a new TCP
    // connection.
    client.set_keep_alive(true);
    const QByteArray form = "deviceId=bench&mobile=13800138000&password=vantrel2026";
    // The login is signed over exactly the body it sends; the token from its answer authorises the
    // timed calls.
    auto login = client.Post("/student/user/user/login", {{"appKey", kAppKey}, {"signature", sign(form)}},
                             form.toStdString(), "application/x-www-form-urlencoded");
    // Reads value.token from the login answer; when the login gives no response the token stays
    // empty.
    const std::string token = login ? QJsonDocument::fromJson(QByteArray::fromStdString(login->body))
                                          .object()["value"]
                                          .toObject()["token"]
                                          .toString()
                                          .toStdString()
                                    : std::string();
    // Built once outside the loop: the signature covers "lesson_id=3101", the same query as the
    // timed request, so every iteration sends identical headers.
    const httplib::Headers headers{
        {"appKey", kAppKey}, {"userId", "10086"}, {"token", token}, {"signature", sign("lesson_id=3101")}};
    for (auto _ : state) {
        auto r = client.Get("/student/app-live/live/room/roomStatusByLessonId?lesson_id=3101", headers);
        // A failed or non-200 call ends the run as an error instead of timing failures.
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        // Keep the records from growing without bound over millions of iterations.
        if (sim.requestCount() > 10000)
            sim.clearRecords();
    }
    // One signed call per iteration, so items per second is calls per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignedCall)->UseRealTime();

void BM_PacketDownload(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("packet.rar"));
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the packet");
        return;
    }
    const QByteArray block(1024 * 1024, 'p');
    // The packet is range(0) blocks of 1 MiB: Arg(16) writes a 16 MiB file, Arg(128) a 128 MiB
    // one.
    for (int i = 0; i < state.range(0); ++i)
        file.write(block);
    file.close();

    lessonsim::LessonSim sim;
    lessonsim::VersionOffer offer;
    offer.kind = lessonsim::OfferKind::Forced;
    offer.packetName = "packet.rar";
    offer.packetFile = file.fileName();
    // The version offer must be set before start so the download path serves this file.
    if (!sim.loadScenarioFile(kDemo) || !sim.setVersionOffer(offer) || !sim.start()) {
        state.SkipWithError("lessonsim did not start");
        return;
    }
    httplib::Client client("127.0.0.1", sim.port());
    for (auto _ : state) {
        size_t received = 0;
        // The receiver only counts bytes and returns true to keep the download going, so no copy
        // of the packet is kept.
        auto r = client.Get("/download/packet.rar", [&](const char *, size_t length) {
            received += length;
            return true;
        });
        // A download shorter or longer than the file on disk ends the run as an error.
        if (!r || received != size_t(file.size())) {
            state.SkipWithError("download failed");
            break;
        }
    }
    // With the 16 MiB argument, 10 iterations report 160 MiB processed.
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_PacketDownload)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
