#include "App/TaskbarPolicy.h"

#include "Platform/X11/X11WindowState.h"
#include "UI/Style/Icons.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QWidget>
#include <QWindow>

namespace kelvo {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

int unwrapScheme(QVariant value) {
    // Read answers a variant that may itself hold a variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const int scheme = value.toInt(&ok);
    return ok ? scheme : -1;
}
} // namespace

TaskbarPolicy::TaskbarPolicy(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(readPortalScheme()));
        readPortalScheme();
    }
}

bool TaskbarPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        applyDockIcon();
    // (The application-wide filter sees the main window's events too.) The window is about to be
    // mapped and its native window exists by now: the states go on it first, and the window
    // manager finds them when it takes the window.
    if (watched == m_window && event->type() == QEvent::Show) {
        applySkipTaskbar();
        m_confirmWhenMapped = true;
    }
    // A window manager clears the states of a window it withdraws, and may do so after they were
    // set for the next show: once the window is on screen, ask the window manager itself too. An
    // expose still queued from before the window was taken down does not count: the request goes
    // out on the first one that finds the window mapped.
    if (m_confirmWhenMapped && m_window && watched == static_cast<QObject*>(m_window->windowHandle()) &&
        event->type() == QEvent::Expose) {
        if (applySkipTaskbar())
            m_confirmWhenMapped = false;
    }
    return QObject::eventFilter(watched, event);
}

void TaskbarPolicy::setMainWindow(QWidget* window) {
    m_window = window;
}

bool TaskbarPolicy::applySkipTaskbar() {
    return m_window && m_window->windowHandle() &&
           X11WindowState::setSkipTaskbar(m_window->windowHandle(), !m_show);
}
void TaskbarPolicy::setRaiseHandler(std::function<void()> raise) {
    m_raise = std::move(raise);
}

void TaskbarPolicy::applyDockPolicy(bool showDockIcon) {
    m_show = showDockIcon;
    if (m_window) {
        const bool wasVisible = m_window->isVisible();
        Qt::WindowFlags flags = m_window->windowFlags() & ~Qt::WindowType_Mask;
        m_window->setWindowFlags(flags | (showDockIcon ? Qt::Window : Qt::Tool));
        if (wasVisible)
            m_window->show();
        else
            applySkipTaskbar();
    }
    if (showDockIcon) {
        applyDockIcon();
        if (m_raise)
            m_raise();
    }
}

void TaskbarPolicy::applyDockIcon() {
    if (!m_show)
        return;
    const QIcon icon = Icons::windowIcon(prefersDark());
    QApplication::setWindowIcon(icon);
    if (m_window)
        m_window->setWindowIcon(icon);
}

bool TaskbarPolicy::prefersDark() const {
    if (m_portalScheme == 1)
        return true;
    if (m_portalScheme == 2)
        return false;
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void TaskbarPolicy::readPortalScheme() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QVariant> reply = *w;
        // No portal (or no such setting): the palette decides.
        m_portalScheme = reply.isError() ? -1 : unwrapScheme(reply.value());
        applyDockIcon();
    });
}

} // namespace kelvo
