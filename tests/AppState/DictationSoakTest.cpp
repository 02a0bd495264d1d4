// Dictations in a row through the real recorder on the test services' virtual microphone and the
// fake on-device engine: resident memory stops growing after the warm-up, every transcript reaches
// the history (in memory and on disk) and no file descriptor is left open. KELVO_SOAK_DICTATIONS
// sets how many: 20 in the normal run (label "system"), 200 in scripts/soak.sh (label "soak").
#include "AppStateFixture.h"
#include "Platform/Pulse/PulseAudioInput.h"
#include "support/ServiceSkip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace kelvo::test {
namespace {

// How many dictations this run makes (KELVO_SOAK_DICTATIONS, at least 10) and how many of them warm
// the process up before memory is watched (a fifth).
int dictationCount() {
    const int asked = qEnvironmentVariableIntValue("KELVO_SOAK_DICTATIONS");
    return asked >= 10 ? asked : 20;
}

// Resident memory of this process in KiB.
double residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0
                             : 0.0;
}

int openDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(x.size());
    my /= static_cast<double>(y.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0.0;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

class DictationSoak : public AppStateFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            KELVO_SKIP_WITHOUT_SERVICE(
                "needs the test services' PulseAudio daemon (scripts/soak.sh starts it)");
        adjustServices = [](PlatformServices& services) {
            services.audioInput = std::make_shared<PulseAudioInput>();
        };
        AppStateFixture::SetUp();
    }
};

TEST_F(DictationSoak, DictationsInARowKeepMemoryHistoryAndDescriptors) {
    const int kDictations = dictationCount();
    const int kWarmUp = kDictations / 5;
    ASSERT_LE(kDictations, AppState::historyCap) << "every dictation should stay in the history";
    std::vector<double> index, rss;
    int descriptorsAfterWarmUp = 0;
    for (int i = 0; i < kDictations; ++i) {
        const QString text = QStringLiteral("soak dictation %1").arg(i);
        parakeet->answers.push(TextResult::success(text));
        state->startDictation();
        ASSERT_TRUE(pumpUntil([&] { return state->phase() == DictationPhase::recording(); }, 5000))
            << "dictation " << i << " did not start recording";
        pumpFor(500); // half a second from the virtual microphone
        state->stopDictation();
        ASSERT_TRUE(pumpUntil([&] { return state->phase() == DictationPhase::idle(); }, 10000))
            << "dictation " << i << " did not finish";
        settle();
        ASSERT_EQ(state->history().records().size(), static_cast<std::size_t>(i + 1)) << "dictation " << i;
        if (i + 1 == kWarmUp)
            descriptorsAfterWarmUp = openDescriptors();
        if (i + 1 >= kWarmUp) {
            index.push_back(i);
            rss.push_back(residentKiB());
        }
    }

    const double kibPerDictation = slope(index, rss);
    std::printf("soak: %d dictations, RSS %.0f KiB after warm-up, %.0f KiB at the end, slope %.2f KiB per "
                "dictation; descriptors %d after warm-up, %d at the end\n",
                kDictations, rss.front(), rss.back(), kibPerDictation, descriptorsAfterWarmUp,
                openDescriptors());
    // A recording is 32 KiB of samples: keeping one per dictation would show as a slope of 32. The
    // process itself grows by a few KiB per dictation while the history fills (3 to 6.5 measured over
    // 20 and 60 dictations, RSS moving in 4 KiB pages), so a short run allows half a recording and the
    // long one a quarter.
    EXPECT_LT(kibPerDictation, kDictations >= 100 ? 8.0 : 16.0);
    EXPECT_LE(openDescriptors(), descriptorsAfterWarmUp);

    // Every transcript is in the history, newest first, and the file on disk holds the same.
    const auto& records = state->history().records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kDictations));
    for (int i = 0; i < kDictations; ++i)
        EXPECT_EQ(records[static_cast<std::size_t>(kDictations - 1 - i)].raw,
                  QStringLiteral("soak dictation %1").arg(i));
    const TranscriptHistory reloaded(state->history().filePath(), AppState::historyCap);
    EXPECT_EQ(reloaded.records(), records);
}

} // namespace
} // namespace kelvo::test
