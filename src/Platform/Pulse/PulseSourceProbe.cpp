/*
 * Finds out over a short-lived connection of its own which microphones the sound server offers. It
 * connects, asks for the default source's name, then walks the source list, and each step may take
 * up to the timeout. The callbacks fill structs on this function's stack and signal the waiting
 * call.
 */
#include "Platform/Pulse/PulseSourceProbe.h"

#include "Platform/Pulse/PulseLoop.h"

#include <cstdint>
#include <string>

namespace kelvo {

PulseSourceProbe::Result PulseSourceProbe::query(int timeoutMs) {
    Result result;
    PulseLoop loop("Voxtrel");
    // Declared after the loop, so every return unlocks before the loop is destroyed.
    PulseLoop::Locker lock(loop);
    if (!loop.ensureConnected(&result.error, timeoutMs)) {
        return result;
    }
    // The default source's name first, so the list below can pick it out.
    struct ServerQuery {
        PulseLoop* loop;
        std::string defaultSource;
    } server{&loop, {}};
    // The outcome is not checked: without a default name the microphones are still counted, only
    // the default device's details stay unset.
    loop.finish(pa_context_get_server_info(
                    loop.context(),
                    [](pa_context*, const pa_server_info* info, void* user) {
                        auto* q = static_cast<ServerQuery*>(user);
                        if (info != nullptr && info->default_source_name != nullptr)
                            q->defaultSource = info->default_source_name;
                        q->loop->signal();
                    },
                    &server),
                timeoutMs);
    struct Query {
        PulseLoop* loop;
        std::string defaultSource;
        int microphones = 0;
        MicrophoneDevice device;
    } query{&loop, server.defaultSource};
    const bool answered = loop.finish(
        pa_context_get_source_info_list(
            loop.context(),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* q = static_cast<Query*>(user);
                if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
                    ++q->microphones;
                    if (info->name != nullptr && q->defaultSource == info->name) {
                        // The percentage is rounded to the nearest whole number: with
                        // PA_VOLUME_NORM at 65536, a volume of 49152 gives (4915200 + 32768) /
                        // 65536 = 75. The 64-bit product leaves room for volumes far above 100 %.
                        q->device.name =
                            QString::fromUtf8(info->description != nullptr ? info->description : info->name);
                        // PA_VOLUME_NORM is 100 %; the loudest channel is what is heard.
                        q->device.volumePercent =
                            int((std::uint64_t(pa_cvolume_max(&info->volume)) * 100 + PA_VOLUME_NORM / 2) /
                                PA_VOLUME_NORM);
                        q->device.muted = info->mute != 0;
                    }
                }
                // The callback runs once per source and a last time with eol set, positive at the
                // end and negative on an error, so only that call wakes the waiter.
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
    result.defaultMicrophone = query.device;
    loop.disconnect();
    return result;
}

// Failed queries return with hasMicrophone still false, which is how they end up as denied.
MicrophoneStatus PulseSourceProbe::microphoneStatus(int timeoutMs) {
    return query(timeoutMs).hasMicrophone ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
}

} // namespace kelvo
