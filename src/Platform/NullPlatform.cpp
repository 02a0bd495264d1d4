#include "Platform/NullPlatform.h"

#include "Hotkey/KeyEventSource.h"
#include "Hotkey/RecorderKeySource.h"
#include "Injection/KeyInjector.h"
#include "Injection/SelectionReader.h"
#include "Injection/Workspace.h"
#include "Permissions/PermissionsProbe.h"
#include "Platform/Desktop/DesktopSettingsLauncher.h"
#include "Platform/Desktop/QtPasteboard.h"
#include "Platform/Desktop/XdgAutostartLoginItem.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

namespace {

// Platform.cpp uses the same category name, so one logging rule covers the choice of backend and
// the keystrokes skipped here.
Q_LOGGING_CATEGORY(lcNullPlatform, "com.brisklander.kelvo.platform")

class NullKeyEventSource final : public KeyEventSource {
public:
    explicit NullKeyEventSource(QString reason) : m_reason(std::move(reason)) {}
    // The handler is dropped, as no key event will ever be delivered.
    bool install(Handler) override { return false; }
    // An empty request has nothing to refuse and gives an empty list; any other request gives a
    // single entry, the reason, however many grabs it holds.
    QStringList setGrabs(const KeyGrabRequest& request) override {
        if (request.isEmpty())
            return {};
        return {m_reason};
    }

private:
    QString m_reason;
};

class NullKeyInjector final : public KeyInjector {
public:
    explicit NullKeyInjector(QString reason) : m_reason(std::move(reason)) {}
    // Finishes without suspending: with no key state to watch, a caller awaiting it goes straight
    // on to the post calls, which then fail.
    QCoro::Task<void> waitForModifierRelease() override { co_return; }
    bool postPaste() override { return skip("paste"); }
    bool postCopy() override { return skip("copy"); }
    bool postReturn() override { return skip("Return"); }
    // Zero or fewer presses is success, since nothing had to be sent: a count of 0 returns true
    // without a log line, a count of 3 logs and returns false.
    bool postBackspace(int count) override { return count <= 0 || skip("Backspace"); }
    QString problem() const override { return m_reason; }

private:
    // Returns false so that the post methods can log and fail in one expression.
    bool skip(const char* what) const {
        qCWarning(lcNullPlatform).noquote() << "Keystroke" << what << "not sent:" << m_reason;
        return false;
    }
    QString m_reason;
};

class NullSelectionReader final : public SelectionReader {
public:
    // No value stands for no selection; this service carries no reason of its own.
    QCoro::Task<std::optional<QString>> selectedText() override { co_return std::nullopt; }
};

class NullWorkspace final : public Workspace {
public:
    explicit NullWorkspace(QString reason) : m_reason(std::move(reason)) {}
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    QList<RunningApplication> runningApplications() const override { return {}; }
    QString frontmostUnavailableReason() const override { return m_reason; }

private:
    QString m_reason;
};

// Input control and the capabilities are refused with the reason, but the microphone is really
// asked about, since the sound server does not depend on a display.
class NullPermissionsProbe final : public PermissionsProbe {
public:
    NullPermissionsProbe(QString reason, Platform::MicrophoneProbe microphone)
        : m_reason(std::move(reason)), m_microphone(std::move(microphone)) {}
    MicrophoneStatus microphoneStatus() override {
        // An empty probe must not be called: std::function would throw. It counts as denied, here
        // and in the asynchronous variant.
        return m_microphone ? m_microphone() : MicrophoneStatus::denied;
    }
    // The sound server may be slow to answer: ask off the caller's thread.
    QFuture<MicrophoneStatus> microphoneStatusLater() override {
        if (!m_microphone)
            return QtFuture::makeReadyFuture(MicrophoneStatus::denied);
        // Runs on a thread of the global pool with its own copy of the function, so the task does
        // not touch this object. The probe must therefore tolerate being called off the main
        // thread, possibly while microphoneStatus() runs it too.
        return QtConcurrent::run(m_microphone);
    }
    QString inputControlProblem() override { return m_reason; }
    CapabilityStatus capabilityStatus(Capability) override { return CapabilityStatus::unavailable(m_reason); }

private:
    QString m_reason;
    Platform::MicrophoneProbe m_microphone;
};

class NullRecorderKeySource final : public RecorderKeySource {
public:
    bool install(Handler) override { return false; }
    void remove() override {}
};

} // namespace

NullPlatform::NullPlatform(QString reason, MicrophoneProbe microphone)
    : m_reason(std::move(reason)), m_microphone(std::move(microphone)) {}

QString NullPlatform::name() const {
    return QStringLiteral("none");
}

std::unique_ptr<KeyEventSource> NullPlatform::makeKeySource() {
    return std::make_unique<NullKeyEventSource>(m_reason);
}

std::unique_ptr<Pasteboard> NullPlatform::makePasteboard() {
    return std::make_unique<QtPasteboard>();
}

std::unique_ptr<KeyInjector> NullPlatform::makeKeyInjector() {
    return std::make_unique<NullKeyInjector>(m_reason);
}

std::unique_ptr<SelectionReader> NullPlatform::makeSelectionReader() {
    return std::make_unique<NullSelectionReader>();
}

std::unique_ptr<Workspace> NullPlatform::makeWorkspace() {
    return std::make_unique<NullWorkspace>(m_reason);
}

std::unique_ptr<PermissionsProbe> NullPlatform::makePermissionsProbe() {
    // Both values are copied, not moved, so the factory can be called again.
    return std::make_unique<NullPermissionsProbe>(m_reason, m_microphone);
}

std::unique_ptr<SettingsLauncher> NullPlatform::makeSettingsLauncher() {
    return std::make_unique<DesktopSettingsLauncher>();
}

std::unique_ptr<LoginItem> NullPlatform::makeLoginItem() {
    // The defaults make the item manage this executable's entry in the user's own autostart
    // folder.
    return std::make_unique<XdgAutostartLoginItem>();
}

std::unique_ptr<RecorderKeySource> NullPlatform::makeRecorderKeySource() {
    return std::make_unique<NullRecorderKeySource>();
}

} // namespace kelvo
