/*
 * Counts the sound server's real inputs over a connection of its own that lasts for one query. The
 * source list arrives on the loop thread while the caller waits in finish(), and the count becomes
 * the microphone answer.
 */
#include "Platform/Pulse/PulseSourceProbe.h"

#include "Platform/Pulse/PulseLoop.h"

namespace kelvo {

PulseSourceProbe::Result PulseSourceProbe::query(int timeoutMs) {
    Result result;
    PulseLoop loop("Voxtrel");
    // Declared after the loop, so it unlocks before the loop's destructor stops the thread.
    PulseLoop::Locker lock(loop);
    if (!loop.ensureConnected(&result.error, timeoutMs)) {
        return result;
    }
    struct Query {
        PulseLoop* loop;
        int microphones = 0;
    } query{&loop};
    const bool answered =
        loop.finish(pa_context_get_source_info_list(
                        loop.context(),
                        [](pa_context*, const pa_source_info* info, int eol, void* user) {
                            auto* q = static_cast<Query*>(user);
                            // Monitors are skipped: a headset microphone plus the monitor of the
                            // speakers counts as 1.
                            if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
                                ++q->microphones;
                            }
                            // The list ends with an extra call without a source, negative on
                            // error; only that one wakes the waiter.
                            if (eol != 0) {
                                q->loop->signal();
                            }
                        },
                        &query),
                    timeoutMs);
    if (!answered) {
        result.error = QStringLiteral("The sound server did not list its inputs (%1).").arg(loop.lastError());
        return result;
    }
    result.serverReachable = true;
    result.hasMicrophone = query.microphones > 0;
    loop.disconnect();
    return result;
}

MicrophoneStatus PulseSourceProbe::microphoneStatus(int timeoutMs) {
    return query(timeoutMs).hasMicrophone ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
}

} // namespace kelvo
