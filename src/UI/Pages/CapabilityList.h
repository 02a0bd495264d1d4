#pragma once

#include "Permissions/Capability.h"
#include "Permissions/CapabilityStatus.h"
#include "UI/Widgets/Card.h"

#include <QHash>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

namespace kelvo {

class PermissionsManager;

// What works on this desktop, one row per capability — the global shortcut, typing into apps, the
// focused app — each with its state as probed, why, and the action that fixes it where one exists
// (bind the shortcut through the desktop, set up GNOME's shortcut after the user agrees, copy the
// compositor's configuration line, open the keyboard settings).
class CapabilityList : public Card {
    Q_OBJECT
public:
    // Asks the user to agree to a change of the desktop's settings (`what` says which); true to go on.
    using Confirm = std::function<bool(QWidget* parent, const QString& what)>;

    CapabilityList(PermissionsManager& permissions, QWidget* parent = nullptr);

    // Why a shortcut the app took could not be used after all (e.g. the desktop holds the
    // combination). A shortcut the probe reports as grabbed then shows as needing setup.
    void setShortcutProblems(const QStringList& problems);

    // Replaces the question asked before writing the desktop's settings (tests answer it).
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    // The words for a state and for an action's button.
    static QString title(Capability capability);
    static QString stateText(Capability capability, const CapabilityStatus& status);
    static QString actionText(CapabilityStatus::Action action);

    QLabel* stateLabel(Capability capability) const { return m_rows.value(capability).state; }
    QLabel* detailLabel(Capability capability) const { return m_rows.value(capability).detail; }
    QLabel* configLine(Capability capability) const { return m_rows.value(capability).configLine; }
    QPushButton* actionButton(Capability capability) const { return m_rows.value(capability).action; }
    QPushButton* copyButton(Capability capability) const { return m_rows.value(capability).copy; }
    QLabel* errorLabel(Capability capability) const { return m_rows.value(capability).error; }

private:
    struct Row {
        QLabel* icon = nullptr;
        QLabel* state = nullptr;
        QLabel* detail = nullptr;
        QLabel* configLine = nullptr;
        QPushButton* action = nullptr;
        QPushButton* copy = nullptr;
        QLabel* error = nullptr;
    };
    void refresh();
    void runAction(Capability capability);
    // The probe's status, with grab problems the monitor met folded into the shortcut's.
    CapabilityStatus shownStatus(Capability capability) const;

    PermissionsManager& m_permissions;
    Confirm m_confirm;
    QHash<Capability, Row> m_rows;
    QStringList m_shortcutProblems;
};

} // namespace kelvo
