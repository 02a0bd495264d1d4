/*
 * Follows the application in front on KDE Plasma by exporting a D-Bus object and having KWin run a
 * script that calls it. The constructor registers the object before it starts load(), so the
 * script's first report finds a receiver. load() writes the script to a temporary folder, then has
 * KWin load and start it, leaving a reason in m_unavailable when a step fails. From then on
 * Activated() checks the sender of a report, resolves the names to an application and updates the
 * front and seen values that the accessors return.
 */
#include "Platform/Wayland/KWinScriptWorkspace.h"

#include "Platform/Desktop/ApplicationIdentity.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcKWin, "com.brisklander.kelvo.kwin")

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
constexpr int kCallMs = 5000;

QDBusMessage scripting(const QString& method) {
    return QDBusMessage::createMethodCall(kKWinService, QStringLiteral("/Scripting"), kScriptingInterface,
                                          method);
}

} // namespace

// The script also reports the current window once when it starts, because the signal it connects
// to fires only on later changes. %1 becomes the bus name to call and %2 the object path.
QString KWinScriptWorkspace::scriptText(const QString& service) {
    // Plasma 6 names the signal windowActivated and the property activeWindow; Plasma 5 uses
    // clientActivated and activeClient.
    return QStringLiteral(R"JS(
function report(window) {
    callDBus("%1", "%2", "com.brisklander.kelvo.ActiveWindow", "Activated",
             window ? String(window.desktopFileName || "") : "",
             window ? String(window.resourceClass || "") : "");
}
if (workspace.windowActivated) {
    workspace.windowActivated.connect(report);
    report(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(report);
    report(workspace.activeClient);
}
)JS")
        .arg(service, QString::fromLatin1(objectPath));
}

// The index is kept by reference, so `entries` must outlive this object.
KWinScriptWorkspace::KWinScriptWorkspace(QDBusConnection bus, const DesktopEntryIndex& entries,
                                         QObject* parent)
    : Workspace(parent), m_bus(std::move(bus)), m_entries(entries) {
    // Exports only slots marked Q_SCRIPTABLE, which leaves Activated() as the callable one here.
    // Without the object the script would have nowhere to report, so a failure skips load()
    // altogether.
    if (!m_bus.registerObject(QString::fromLatin1(objectPath), this,
                              QDBusConnection::ExportScriptableSlots)) {
        m_unavailable =
            QStringLiteral("Voxtrel could not listen for KWin's window changes on the session bus.");
        return;
    }
    // The task starts running at once and carries on after the returned handle is dropped; its
    // outcome shows only in m_loaded and m_unavailable.
    load();
}

KWinScriptWorkspace::~KWinScriptWorkspace() {
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
    if (m_loaded) {
        QDBusMessage unload = scripting(QStringLiteral("unloadScript"));
        unload << QString::fromLatin1(pluginName);
        // Sent without waiting for a reply, so destruction does not block on KWin.
        m_bus.call(unload, QDBus::NoBlock);
    }
}

QCoro::Task<void> KWinScriptWorkspace::load() {
    // The object may be destroyed while the coroutine is suspended. Each wait is therefore
    // followed by a check of this pointer before any member is touched.
    QPointer<KWinScriptWorkspace> self(this);
    const QString notAvailable =
        QStringLiteral("KWin did not let Voxtrel see which window is in front (%1).");
    QFile script(m_scriptDir.filePath(QStringLiteral("active-window.js")));
    if (!m_scriptDir.isValid() || !script.open(QIODevice::WriteOnly) ||
        script.write(scriptText(m_bus.baseService()).toUtf8()) < 0) {
        m_unavailable = notAvailable.arg(QStringLiteral("could not write its script"));
        co_return;
    }
    // Closing flushes the buffered text, so KWin reads a complete file.
    script.close();

    // A copy left by an earlier run that ended abruptly would hold the name.
    QDBusMessage unload = scripting(QStringLiteral("unloadScript"));
    unload << QString::fromLatin1(pluginName);
    // The reply is ignored on purpose: an error is the normal answer when no script of that name
    // is loaded.
    co_await m_bus.asyncCall(unload, kCallMs);
    if (!self)
        co_return;

    QDBusMessage loadCall = scripting(QStringLiteral("loadScript"));
    loadCall << script.fileName() << QString::fromLatin1(pluginName);
    const QDBusMessage loaded = co_await m_bus.asyncCall(loadCall, kCallMs);
    if (!self)
        co_return;
    // A successful reply carries the script's id. A negative number counts as a refusal, as does a
    // reply without arguments.
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty() ||
        loaded.arguments().constFirst().toInt() < 0) {
        m_unavailable =
            notAvailable.arg(loaded.type() == QDBusMessage::ErrorMessage ? loaded.errorMessage()
                                                                         : QStringLiteral("no script id"));
        co_return;
    }
    // Set before the script is run, so the destructor unloads it even when neither path below
    // starts it.
    m_loaded = true;
    const int id = loaded.arguments().constFirst().toInt();
    // The script object is "/<id>" on Plasma 5 and "/Scripting/Script<id>" on Plasma 6.
    for (const QString& path :
         {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        // With id 3 this tries "/Scripting/Script3" first and then "/3"; an error reply moves on
        // to the next path, and the first normal reply ends the search.
        const QDBusMessage ran = co_await m_bus.asyncCall(
            QDBusMessage::createMethodCall(kKWinService, path, QStringLiteral("org.kde.kwin.Script"),
                                           QStringLiteral("run")),
            kCallMs);
        if (!self)
            co_return;
        if (ran.type() == QDBusMessage::ReplyMessage)
            co_return;
    }
    m_unavailable = notAvailable.arg(QStringLiteral("its script did not start"));
}

void KWinScriptWorkspace::Activated(const QString& desktopFileName, const QString& resourceClass) {
    // Anyone on the bus can call this object; only KWin's word counts.
    const QString kwin =
        m_bus.interface() ? m_bus.interface()->serviceOwner(kKWinService).value() : QString();
    // serviceOwner() gives KWin's unique bus name, the same form in which message() names the
    // sender. An empty owner means KWin is not on the bus, and then no report is accepted.
    // calledFromDBus() comes first because message() is meaningful only during a D-Bus call.
    if (!calledFromDBus() || kwin.isEmpty() || message().service() != kwin) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports window changes."));
        qCWarning(lcKWin).noquote() << "Ignored a window report from"
                                    << (calledFromDBus() ? message().service() : QString());
        return;
    }
    // Stays empty when no window is active or when the names resolve to an application without a
    // bundleID.
    std::optional<RunningApplication> now;
    if (!desktopFileName.isEmpty() || !resourceClass.isEmpty()) {
        RunningApplication application = ApplicationIdentity::resolve(
            WindowIdentity{{}, desktopFileName, resourceClass, resourceClass}, m_entries);
        if (!application.bundleID.isEmpty())
            now = application;
    }
    // Switching between two windows of one application ends here, provided both resolve to equal
    // values.
    if (now == m_front)
        return;
    // An empty front is stored but not signalled. Going from application A to no window and back
    // to A therefore emits applicationActivated() for A twice.
    m_front = now;
    if (!now)
        return;
    // Keeps the list free of duplicates, in the order in which applications were first seen.
    if (!m_seen.contains(*now))
        m_seen.append(*now);
    emit applicationActivated(*now);
}

} // namespace kelvo
