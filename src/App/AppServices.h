#pragma once

#include "AppState/PlatformServices.h"

class QNetworkAccessManager;

namespace kelvo {

class DockPolicy;
class X11Platform;

// Fills the application state's services with this desktop's backends: X11 for shortcuts, typing,
// the clipboard, windows and input control; PulseAudio for the microphone; the network clients,
// the key store and FFmpeg for the cloud, clean-up and file steps. Speech engines that this build
// does not carry yet answer every request with a message saying so.
class AppServices {
public:
    // `platform`, `dock` and `network` must outlive the application state.
    static PlatformServices make(X11Platform& platform, DockPolicy& dock, QNetworkAccessManager& network);
};

} // namespace kelvo
