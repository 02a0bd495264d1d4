#pragma once

#include "UI/Widgets/OneShotTimer.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QListWidget;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace kelvo {

class ModeEditor;
class SettingsStore;

// The "Modes" page: the list of modes with add, duplicate and delete, beside the editor of the
// mode picked in the list. Opens on the active mode.
class ModesPage : public QWidget {
    Q_OBJECT
public:
    explicit ModesPage(SettingsStore& settings, OneShotTimer::Factory timers = OneShotTimer::qtFactory(),
                       QWidget* parent = nullptr);
    ~ModesPage() override;

    const std::optional<QUuid>& editingID() const { return m_editingID; }
    // Shows the mode with this id in the editor; the previous editor saves its changes first.
    void setEditingID(const std::optional<QUuid>& id);

    void addMode();
    void duplicateSelected();
    void deleteSelected();

    // The open editor, or null while the placeholder is shown.
    ModeEditor* editor() const { return m_editor; }
    QListWidget* list() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* duplicateButton() const { return m_duplicate; }
    QToolButton* deleteButton() const { return m_delete; }

signals:
    // A warning in the editor asked for the API Keys page.
    void openKeysRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildList();
    void refreshButtons();
    void syncEditor();

    SettingsStore& m_settings;
    OneShotTimer::Factory m_timers;
    std::optional<QUuid> m_editingID;
    QListWidget* m_list = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_duplicate = nullptr;
    QToolButton* m_delete = nullptr;
    QStackedWidget* m_editorPane = nullptr;
    QWidget* m_placeholder = nullptr;
    ModeEditor* m_editor = nullptr;
    QScrollArea* m_editorScroll = nullptr;
};

} // namespace kelvo
