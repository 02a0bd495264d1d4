// Every store writes through on the main thread, so a write must stay well below a frame.
#include "Models/JsonList.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kelvo;

namespace {

QTemporaryDir& tempDir() {
    static QTemporaryDir dir;
    return dir;
}

TranscriptRecord sampleRecord(int n) {
    TranscriptRecord r;
    r.modeName = QStringLiteral("Polished");
    r.raw = QStringLiteral("so um I think we should ship the release on Friday and then see how it goes %1")
                .arg(n);
    r.cleaned =
        QStringLiteral("I think we should ship the release on Friday and then see how it goes. %1").arg(n);
    return r;
}

// One add() to a full history: encode 200 records and replace the file atomically (with fsync).
void BM_HistoryAddAtCap(benchmark::State& state) {
    const QString path = tempDir().filePath(QStringLiteral("history.json"));
    QFile::remove(path);
    TranscriptHistory history(path, 200);
    for (int i = 0; i < 200; ++i)
        history.add(sampleRecord(i));
    int n = 0;
    for (auto _ : state)
        history.add(sampleRecord(++n));
    state.SetLabel("200 records");
}
BENCHMARK(BM_HistoryAddAtCap)->Unit(benchmark::kMillisecond);

// Loading a full history file at start-up.
void BM_HistoryLoad(benchmark::State& state) {
    const QString path = tempDir().filePath(QStringLiteral("history-load.json"));
    {
        QFile::remove(path);
        TranscriptHistory history(path, 200);
        for (int i = 0; i < 200; ++i)
            history.add(sampleRecord(i));
    }
    for (auto _ : state) {
        TranscriptHistory history(path, 200);
        benchmark::DoNotOptimize(history.records().size());
    }
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);

// One settings assignment: rewrite the whole defaults file.
void BM_SettingWrite(benchmark::State& state) {
    const QString path = tempDir().filePath(QStringLiteral("defaults-write.json"));
    QFile::remove(path);
    UserDefaults defaults(path);
    SettingsStore store(defaults);
    std::vector<WordReplacement> fixes(100);
    store.setWordReplacements(fixes);
    bool on = false;
    for (auto _ : state)
        store.setKeepHistory(on = !on);
}
BENCHMARK(BM_SettingWrite)->Unit(benchmark::kMillisecond);

// Start-up: read the defaults file and build the settings store (no writes on a current store).
void BM_SettingsStartup(benchmark::State& state) {
    const QString path = tempDir().filePath(QStringLiteral("defaults-start.json"));
    QFile::remove(path);
    {
        UserDefaults defaults(path);
        SettingsStore store(defaults);
        store.setWordReplacements(std::vector<WordReplacement>(100));
        store.setSnippets(std::vector<Snippet>(50));
    }
    for (auto _ : state) {
        UserDefaults defaults(path);
        SettingsStore store(defaults);
        benchmark::DoNotOptimize(store.modes().size());
    }
}
BENCHMARK(BM_SettingsStartup)->Unit(benchmark::kMillisecond);

// A key save (read, seal, atomic write, read back) and a load (read, open).
void BM_KeySaveAndLoad(benchmark::State& state) {
    const QString machineId = tempDir().filePath(QStringLiteral("machine-id"));
    QFile f(machineId);
    f.open(QIODevice::WriteOnly);
    f.write("0123456789abcdef0123456789abcdef\n");
    f.close();
    static UserDefaults defaults(tempDir().filePath(QStringLiteral("keys-defaults.json")));
    KeychainStore::setEnvironment(
        {tempDir().filePath(QStringLiteral("secrets.dat")), {machineId}, &defaults});
    for (auto _ : state) {
        KeychainStore::save(QStringLiteral("sk-proj-0123456789abcdefghijklmnopqrstuvwxyz"),
                            KeychainStore::Key::openAIAPIKey);
        benchmark::DoNotOptimize(KeychainStore::load(KeychainStore::Key::openAIAPIKey));
    }
}
BENCHMARK(BM_KeySaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
