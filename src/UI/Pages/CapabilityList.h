#pragma once

#include "Permissions/Capability.h"
#include "Permissions/SetupList.h"
#include "UI/Widgets/Card.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace kelvo {

class PermissionsManager;
class SetupRow;

// What works on this desktop, one row each for the microphone, the shortcut, typing into apps,
// the focused app and the tray (SetupList): each with its state as probed, one sentence, and the
// action that sets it up where one exists — the sound settings, binding the shortcut through the
// desktop, GNOME's shortcut after the user agrees, the compositor's line to copy, the keyboard
// settings, the desktop's permission to type.
class CapabilityList : public Card {
    Q_OBJECT
public:
    // Asks the user to agree to a change of the desktop's settings (`what` says which); true to go on.
    using Confirm = std::function<bool(QWidget* parent, const QString& what)>;

    CapabilityList(PermissionsManager& permissions, QWidget* parent = nullptr);

    // Why a shortcut the app took could not be used after all (e.g. the desktop holds the
    // combination). A shortcut the probe reports as grabbed then shows as needing setup.
    void setShortcutProblems(const QStringList& problems);
    // Whether the desktop shows tray icons (by default, what Qt finds).
    void setTrayAvailable(bool available);
    // The dictation shortcut's display form, shown as the keys of a shortcut that works.
    void setTrigger(const QString& trigger);
    // Runs after the microphone was asked for again (the state's re-check).
    void setRecheck(std::function<void()> recheck) { m_recheck = std::move(recheck); }

    // Replaces the question asked before writing the desktop's settings (tests answer it).
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    const std::vector<SetupItem>& items() const { return m_items; }
    SetupRow* row(SetupItem::Kind kind) const { return m_rows.value(kind); }
    QList<SetupRow*> rows() const;

    // The pieces of a capability's row.
    QLabel* stateLabel(Capability capability) const;
    QLabel* detailLabel(Capability capability) const;
    QLabel* configLine(Capability capability) const;
    QPushButton* actionButton(Capability capability) const;
    QLabel* errorLabel(Capability capability) const;

    static SetupItem::Kind kindOf(Capability capability);

signals:
    void itemsChanged();

private:
    void refresh();
    void runAction(SetupItem::Kind kind);

    PermissionsManager& m_permissions;
    Confirm m_confirm;
    std::function<void()> m_recheck;
    SetupList::Facts m_facts;
    std::vector<SetupItem> m_items;
    QHash<SetupItem::Kind, SetupRow*> m_rows;
};

} // namespace kelvo
