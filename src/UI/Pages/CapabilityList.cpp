/*
 * Shows one row for each thing the app needs from the desktop and keeps the rows in step with what
 * the permissions object reports. Its signals and the setters for outside facts all lead to
 * refresh(), which builds a new list of items, compares it with the last one and passes changed
 * items to their rows. A click takes the opposite path through runAction(), which either acts at
 * once, by copying a line or opening settings, or starts a coroutine on the permissions object and
 * puts the answer in the row. The rows are created once, in the constructor, and looked up by kind
 * from then on.
 */
#include "UI/Pages/CapabilityList.h"

#include "Permissions/PermissionsManager.h"
#include "UI/Pages/SetupRow.h"
#include "UI/Widgets/Divider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace kelvo {

namespace {

using Kind = SetupItem::Kind;
using Action = CapabilityStatus::Action;

// Cancel is the default button, so pressing Enter or closing the dialog counts as a refusal.
bool askUser(QWidget* parent, const QString& what) {
    return QMessageBox::question(parent, QObject::tr("Change your desktop’s settings?"), what,
                                 QMessageBox::Yes | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Yes;
}

// This order is the order on screen and in rows(). A kind left out here gets no row, and refresh()
// would then follow a null pointer for an item of that kind.
constexpr Kind kinds[] = {Kind::microphone, Kind::shortcut, Kind::typing, Kind::focusedApp, Kind::tray};

// Microphone and tray have no Capability. The empty result makes runAction() stop before it calls
// fixCapability().
std::optional<Capability> capabilityOf(Kind kind) {
    switch (kind) {
    case Kind::shortcut:
        return Capability::shortcut;
    case Kind::typing:
        return Capability::typing;
    case Kind::focusedApp:
        return Capability::focusedApp;
    case Kind::microphone:
    case Kind::tray:
        break;
    }
    return std::nullopt;
}

} // namespace

CapabilityList::CapabilityList(PermissionsManager& permissions, QWidget* parent)
    : Card(parent), m_permissions(permissions), m_confirm(&askUser) {
    m_facts.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    for (Kind kind : kinds) {
        // m_rows is still empty for the first kind, so dividers end up between rows and not above
        // the first.
        if (!m_rows.isEmpty())
            column->addWidget(new Divider(this));
        auto* row = new SetupRow(this);
        column->addWidget(row);
        m_rows.insert(kind, row);
        connect(row, &SetupRow::actionRequested, this, [this, kind] { runAction(kind); });
    }
    contentLayout()->addLayout(column);
    connect(&m_permissions, &PermissionsManager::capabilitiesChanged, this, &CapabilityList::refresh);
    connect(&m_permissions, &PermissionsManager::microphoneDeviceChanged, this, &CapabilityList::refresh);
    connect(&m_permissions, &PermissionsManager::accessibilityProblemChanged, this, &CapabilityList::refresh);
    connect(&m_permissions, &PermissionsManager::microphoneStatusChanged, this, &CapabilityList::refresh);
    connect(&m_permissions, &PermissionsManager::accessibilityTrustedChanged, this, &CapabilityList::refresh);
    // Runs last because it looks up a row for every item. Nobody can be connected to itemsChanged
    // yet, so owners read the first state through items().
    refresh();
}

// Walks the fixed list of kinds because a QHash has no defined order.
QList<SetupRow*> CapabilityList::rows() const {
    QList<SetupRow*> result;
    for (Kind kind : kinds)
        result << m_rows.value(kind);
    return result;
}

SetupItem::Kind CapabilityList::kindOf(Capability capability) {
    switch (capability) {
    case Capability::shortcut:
        return Kind::shortcut;
    case Capability::typing:
        return Kind::typing;
    case Capability::focusedApp:
        return Kind::focusedApp;
    }
    return Kind::shortcut;
}

QLabel* CapabilityList::stateLabel(Capability capability) const {
    return row(kindOf(capability))->statusLabel();
}
QLabel* CapabilityList::detailLabel(Capability capability) const {
    return row(kindOf(capability))->sentenceLabel();
}
QLabel* CapabilityList::configLine(Capability capability) const {
    return row(kindOf(capability))->configLineLabel();
}
QPushButton* CapabilityList::actionButton(Capability capability) const {
    return row(kindOf(capability))->actionButton();
}
QLabel* CapabilityList::errorLabel(Capability capability) const {
    return row(kindOf(capability))->errorLabel();
}

void CapabilityList::setShortcutProblems(const QStringList& problems) {
    if (problems == m_facts.shortcutProblems)
        return;
    m_facts.shortcutProblems = problems;
    refresh();
}

void CapabilityList::setTrayAvailable(bool available) {
    if (available == m_facts.trayAvailable)
        return;
    m_facts.trayAvailable = available;
    refresh();
}

void CapabilityList::setTrigger(const QString& trigger) {
    if (trigger == m_facts.trigger)
        return;
    m_facts.trigger = trigger;
    refresh();
}

void CapabilityList::refresh() {
    std::vector<SetupItem> items = SetupList::build(m_permissions, m_facts);
    // Several signals may follow one change. Comparing the whole list keeps the repeats from
    // touching rows or emitting itemsChanged again.
    if (items == m_items)
        return;
    // Stored before the signal goes out, so a listener that calls items() gets the new list.
    m_items = std::move(items);
    // Only rows that changed are set again, so an error shown in another row stays.
    for (const SetupItem& item : m_items)
        if (SetupRow* row = m_rows.value(item.kind); !(row->item() == item))
            row->setItem(item);
    emit itemsChanged();
}

void CapabilityList::runAction(Kind kind) {
    SetupRow* row = m_rows.value(kind);
    // A copy, because the confirmation dialog below runs its own event loop, in which refresh()
    // may give the row another item.
    const SetupItem item = row->item();
    switch (item.action) {
    case Action::none:
        return;
    case Action::copyConfigLine:
        QGuiApplication::clipboard()->setText(item.configLine);
        row->markCopied();
        return;
    case Action::openSoundSettings:
        if (kind == Kind::microphone && item.missing()) {
            // Ask again (a microphone may have been plugged in meanwhile); the settings open when
            // there is still none. Then let the state restart what was waiting for it.
            [](QPointer<CapabilityList> self, PermissionsManager* permissions) -> QCoro::Task<> {
                // The lambda object is gone once this statement ends, so it captures nothing: its
                // arguments live in the coroutine's frame instead. The list may be deleted during
                // the wait, which the QPointer shows by turning null.
                co_await permissions->requestMicrophone();
                if (self && self->m_recheck)
                    self->m_recheck();
            }(this, &m_permissions);
            return;
        }
        if (!m_permissions.openMicrophoneSettings())
            row->setError(tr("Couldn’t open your desktop’s sound settings — open them from your desktop’s "
                             "settings."));
        return;
    case Action::openKeyboardSettings: {
        const std::optional<Capability> capability = capabilityOf(kind);
        // A problem the monitor met is the list's own: the probe has no action for it.
        if (!capability ||
            m_permissions.capabilityStatus(*capability).action != Action::openKeyboardSettings) {
            if (!m_permissions.openKeyboardSettings())
                row->setError(tr("Couldn’t open your desktop’s keyboard settings — open them from your "
                                 "desktop’s settings."));
            return;
        }
        // Here the probe itself asked for the keyboard settings, so fixCapability() below takes
        // over and its answer goes to the row.
        break;
    }
    case Action::setUpDesktopShortcut:
        // An unset m_confirm counts as a refusal, so the desktop's settings are not changed
        // without a yes.
        if (!(m_confirm &&
              m_confirm(this, tr("Voxtrel will add a shortcut to GNOME’s keyboard settings.\n\n%1\n\nYou "
                                 "can change or remove it there at any time.")
                                  .arg(item.sentence))))
            return;
        break;
    case Action::requestPermission:
    case Action::bindShortcut:
        break;
    }
    const std::optional<Capability> capability = capabilityOf(kind);
    if (!capability)
        return;
    // Passes everything as arguments for the same reason as the microphone coroutine above, and
    // finds the row again by kind after the wait.
    [](QPointer<CapabilityList> self, PermissionsManager* permissions, Capability which,
       Kind rowKind) -> QCoro::Task<> {
        const QString problem = co_await permissions->fixCapability(which);
        if (!self)
            co_return;
        self->m_rows.value(rowKind)->setError(problem);
    }(this, &m_permissions, *capability, kind);
}

} // namespace kelvo
