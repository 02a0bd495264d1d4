/*
 * Opens the display connection once and hands it to the X11 services it makes, while the
 * pasteboard, settings launcher and login item are made without it. Failure to open is logged and
 * kept as text, and the factories then pass on a null connection. The constructor also settles
 * where microphone answers come from, and the permissions probe receives that choice.
 */
#include "Platform/X11/X11Platform.h"

#include "Platform/Desktop/DesktopSettingsLauncher.h"
#include "Platform/Desktop/QtPasteboard.h"
#include "Platform/Desktop/XdgAutostartLoginItem.h"
#include "Platform/Pulse/PulseSourceProbe.h"
#include "Platform/X11/AtspiSelectionReader.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11KeyEventSource.h"
#include "Platform/X11/X11KeyInjector.h"
#include "Platform/X11/X11PermissionsProbe.h"
#include "Platform/X11/X11RecorderKeySource.h"
#include "Platform/X11/X11SelectionReader.h"
#include "Platform/X11/X11Workspace.h"

#include <QLoggingCategory>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcPlatform, "com.brisklander.kelvo.platform")
}

// The default must be filled in before the comparison below, or an omitted probe would not be
// recognised as the sound server's.
X11Platform::X11Platform(MicrophoneProbe microphone) : m_microphone(std::move(microphone)) {
    if (!m_microphone)
        m_microphone = &X11Platform::soundServerMicrophone;
    // The device is the sound server's to name; a microphone answer from elsewhere (a test) has none.
    using Answer = MicrophoneStatus (*)();
    // target() gives a pointer only when the function object holds exactly this function pointer
    // type. A lambda yields null, so m_device stays empty and the permissions probe returns a
    // default MicrophoneDevice.
    if (const Answer* answer = m_microphone.target<Answer>();
        answer && *answer == &X11Platform::soundServerMicrophone)
        m_device = &X11Platform::soundServerDevice;
    // A failed open does not stop construction; the error text remains available through
    // connectionError().
    m_connection = X11Connection::open({}, &m_connectionError);
    if (!m_connection)
        qCWarning(lcPlatform).noquote() << m_connectionError;
    m_accessibility = std::make_unique<AtspiSelectionReader>();
}

// Defined here because the header only forward-declares X11Connection and AtspiSelectionReader,
// and unique_ptr needs the complete types to delete them.
X11Platform::~X11Platform() = default;

// Blocks for the length of the query. It is static and uses no platform object, which lets the
// permissions probe run it on its worker thread.
MicrophoneStatus X11Platform::soundServerMicrophone() {
    // A local sound server answers within milliseconds; the limit only bounds a hung one.
    const PulseSourceProbe::Result result = PulseSourceProbe::query(1000);
    if (!result.serverReachable)
        qCInfo(lcPlatform).noquote() << "Sound server not reachable:" << result.error;
    // Both conditions are needed: a reachable server with no microphone is denied, just like an
    // unreachable one.
    return result.serverReachable && result.hasMicrophone ? MicrophoneStatus::authorized
                                                          : MicrophoneStatus::denied;
}

// Makes a query of its own instead of reusing the status answer, so the two can differ if a device
// is plugged in between them.
MicrophoneDevice X11Platform::soundServerDevice() {
    return PulseSourceProbe::query(1000).defaultMicrophone;
}

QString X11Platform::name() const {
    return QStringLiteral("X11");
}

std::unique_ptr<KeyEventSource> X11Platform::makeKeySource() {
    return std::make_unique<X11KeyEventSource>(m_connection.get());
}

std::unique_ptr<Pasteboard> X11Platform::makePasteboard() {
    return std::make_unique<QtPasteboard>();
}

std::unique_ptr<KeyInjector> X11Platform::makeKeyInjector() {
    // No sleeper is passed, so the injector creates and owns a QtSleeper. The connection remains
    // owned by the platform.
    return std::make_unique<X11KeyInjector>(m_connection.get());
}

std::unique_ptr<SelectionReader> X11Platform::makeSelectionReader() {
    // Availability is asked once, when the reader is made. A reader made without the accessibility
    // bus keeps a null pointer and does not pick the bus up later.
    return std::make_unique<X11SelectionReader>(
        m_connection.get(), m_accessibility->isAvailable() ? m_accessibility.get() : nullptr);
}

std::unique_ptr<Workspace> X11Platform::makeWorkspace() {
    return std::make_unique<X11Workspace>(m_connection.get(), m_entries);
}

std::unique_ptr<PermissionsProbe> X11Platform::makePermissionsProbe() {
    // The probe keeps its own copies of both functions but only borrows the connection.
    return std::make_unique<X11PermissionsProbe>(m_connection.get(), m_microphone, m_device);
}

std::unique_ptr<SettingsLauncher> X11Platform::makeSettingsLauncher() {
    return std::make_unique<DesktopSettingsLauncher>();
}

std::unique_ptr<LoginItem> X11Platform::makeLoginItem() {
    return std::make_unique<XdgAutostartLoginItem>();
}

std::unique_ptr<RecorderKeySource> X11Platform::makeRecorderKeySource() {
    // With a null connection the recorder still works, taking characters from Qt's event text and
    // using the default modifier map.
    return std::make_unique<X11RecorderKeySource>(m_connection.get());
}

} // namespace kelvo
