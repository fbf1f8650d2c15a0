// Signing a request with our HMAC-SHA1 beside Qt's QMessageAuthenticationCode. Target: at most
// 1.5 times Qt's time for the messages the client signs (empty, a query, a login form).
#include "common/hmacsha1.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kKey = "9e4a7c2b05f1d83e6a0c4b7f2d19e5a8";

std::string message(int kind)
{
    switch (kind) {
    case 0:
        return std::string(); // JSON posts and the login-status check
    case 1:
        return "live_room_id=ch-42&responder_id=7&student_id=5561";
    case 2:
        return "deviceId=3d1219c7c4c5404aaa1f6d2a48adfda4&mobile=13800000000&password=p%26ss%3Dword";
    default:
        return std::string(4096, 'q');
    }
}

void BM_makeSignature(benchmark::State &state)
{
    const std::string text = message(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(makeSignature(text, kKey));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_qtMessageAuthenticationCode(benchmark::State &state)
{
    const std::string text = message(int(state.range(0)));
    const QByteArray key = QByteArray::fromStdString(kKey);
    for (auto _ : state) {
        // The same work as the client's signature: digest, then upper-case hexadecimal text.
        const QByteArray mac =
            QMessageAuthenticationCode::hash(QByteArray::fromStdString(text), key, QCryptographicHash::Sha1);
        benchmark::DoNotOptimize(mac.toHex().toUpper().toStdString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(BM_makeSignature)->DenseRange(0, 3)->ArgName("message");
BENCHMARK(BM_qtMessageAuthenticationCode)->DenseRange(0, 3)->ArgName("message");

BENCHMARK_MAIN();
