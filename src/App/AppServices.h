#pragma once

#include "AppState/PlatformServices.h"

class QNetworkAccessManager;

namespace kelvo {

class DockPolicy;
class BatchTranscriber;
class SpeechModels;
class WhisperTranscriber;
class Platform;

// Fills the application state's services with this session's backends (from the platform the
// factory chose) for shortcuts, typing, the clipboard, windows and input control; PulseAudio for
// the microphone; the network clients,
// the key store and FFmpeg for the cloud, clean-up and file steps; the on-device Whisper
// and Parakeet transcribers.
class AppServices {
public:
    // `platform`, `dock`, `network`, `parakeetModels`, `parakeet` and `whisper` must outlive the
    // application state.
    static PlatformServices make(Platform& platform, DockPolicy& dock, QNetworkAccessManager& network,
                                 SpeechModels& parakeetModels, BatchTranscriber& parakeet,
                                 WhisperTranscriber& whisper);
};

} // namespace kelvo
