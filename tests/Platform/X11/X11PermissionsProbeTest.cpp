// The microphone question can take the sound server's whole time-out: asked without waiting, it
// runs on the probe's own thread.
#include "Platform/X11/X11PermissionsProbe.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace kelvo {
namespace {

TEST(X11PermissionsProbeTest, AsksTheSoundServerOffTheCallersThread) {
    std::atomic<QThread*> askedOn = nullptr;
    X11PermissionsProbe probe(nullptr, [&askedOn] {
        askedOn = QThread::currentThread();
        return MicrophoneStatus::authorized;
    });
    QFuture<MicrophoneStatus> answer = probe.microphoneStatusLater();
    answer.waitForFinished();
    EXPECT_EQ(answer.result(), MicrophoneStatus::authorized);
    EXPECT_NE(askedOn.load(), QThread::currentThread());

    X11PermissionsProbe silent(nullptr, {});
    EXPECT_EQ(silent.microphoneStatusLater().result(), MicrophoneStatus::denied);
}

} // namespace
} // namespace kelvo
