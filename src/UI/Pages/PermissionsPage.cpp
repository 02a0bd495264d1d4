#include "UI/Pages/PermissionsPage.h"

#include "Permissions/PermissionsManager.h"
#include "UI/Pages/CapabilityList.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Pages/PermissionCard.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StateGlyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

PermissionsPage::PermissionsPage(PermissionsManager& permissions, std::function<void()> recheck,
                                 QWidget* parent)
    : QWidget(parent), m_permissions(permissions), m_recheckAction(std::move(recheck)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(this);
    content->setMaximumWidth(640);
    outer->addWidget(content, 1);
    outer->addStretch(0);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(new PageHeader(
        tr("Set up Voxtrel"), tr("Two quick grants in your desktop’s settings and you're ready to dictate."),
        content));

    m_microphone = new PermissionCard(tr("1 · Microphone"),
                                      tr("So Voxtrel can hear you while dictation is active."), content);
    m_accessibility =
        new PermissionCard(tr("2 · Accessibility"),
                           tr("So Voxtrel can type the transcribed text into other apps. (Without it, "
                              "text is copied to the clipboard instead.)"),
                           content);
    layout->addWidget(m_microphone);
    layout->addWidget(m_accessibility);
    m_capabilities = new CapabilityList(m_permissions, content);
    layout->addWidget(m_capabilities);

    connect(m_microphone->grantButton(), &QPushButton::clicked, this, [this] {
        // Ask, then let the state restart the shortcut monitor if that was what was missing.
        [](QPointer<PermissionsPage> self, PermissionsManager* manager) -> QCoro::Task<> {
            co_await manager->requestMicrophone();
            if (self && self->m_recheckAction)
                self->m_recheckAction();
        }(this, &m_permissions);
    });
    connect(m_microphone->openSettingsButton(), &QPushButton::clicked, this,
            [this] { m_permissions.openMicrophoneSettings(); });
    connect(m_accessibility->grantButton(), &QPushButton::clicked, this,
            [this] { m_permissions.requestAccessibility(); });
    connect(m_accessibility->openSettingsButton(), &QPushButton::clicked, this,
            [this] { m_permissions.openAccessibilitySettings(); });

    auto* recheckRow = new QHBoxLayout;
    recheckRow->setSpacing(12);
    m_recheck = new QPushButton(tr("Re-check"), content);
    connect(m_recheck, &QPushButton::clicked, this, [this] {
        if (m_recheckAction)
            m_recheckAction();
    });
    recheckRow->addWidget(m_recheck);
    m_setupCheck = new QPushButton(tr("Check my setup…"), content);
    m_setupCheck->setToolTip(
        tr("Tries the microphone, the shortcut, typing, the clipboard, the speech engines and "
           "the AI providers, with a fix for anything that fails."));
    connect(m_setupCheck, &QPushButton::clicked, this, &PermissionsPage::setupCheckRequested);
    recheckRow->addWidget(m_setupCheck);
    m_allSet = new QWidget(content);
    auto* allSet = new QHBoxLayout(m_allSet);
    allSet->setContentsMargins(0, 0, 0, 0);
    allSet->setSpacing(6);
    auto* seal = new QLabel(m_allSet);
    seal->setPixmap(
        StateGlyphs::pixmap(StateGlyphs::Glyph::checkSealFill, 16, PageColors::green(), devicePixelRatioF()));
    allSet->addWidget(seal);
    auto* allSetText = new QLabel(tr("All set"), m_allSet);
    allSetText->setFont(Typography::font(TextStyle::body, QFont::DemiBold));
    PageColors::setTextColor(allSetText, PageColors::green());
    allSet->addWidget(allSetText);
    recheckRow->addWidget(m_allSet);
    recheckRow->addStretch(1);
    layout->addLayout(recheckRow);

    auto* hint =
        new QLabel(tr("Set your dictation shortcut under Settings — then just press it and talk."), content);
    hint->setFont(Typography::font(TextStyle::caption));
    PageColors::followTextColor(hint, &PageColors::secondary);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);

    connect(&m_permissions, &PermissionsManager::microphoneStatusChanged, this, &PermissionsPage::refresh);
    connect(&m_permissions, &PermissionsManager::accessibilityTrustedChanged, this,
            &PermissionsPage::refresh);
    connect(&m_permissions, &PermissionsManager::accessibilityProblemChanged, this,
            &PermissionsPage::refresh);
    connect(&m_permissions, &PermissionsManager::capabilitiesChanged, this, &PermissionsPage::refresh);
    refresh();
}

void PermissionsPage::setShortcutProblems(const QStringList& problems) {
    m_shortcutProblems = !problems.isEmpty();
    m_capabilities->setShortcutProblems(problems);
    refresh();
}

void PermissionsPage::refresh() {
    const bool microphone = m_permissions.microphoneStatus() == MicrophoneStatus::authorized;
    // Input control counts as granted only where typing into apps was found to work: a Wayland
    // session can have a working XWayland that reaches none of the native apps.
    const CapabilityStatus typing = m_permissions.capabilityStatus(Capability::typing);
    const bool accessibility = m_permissions.accessibilityTrusted() && typing.works();
    m_microphone->setGranted(microphone);
    m_accessibility->setGranted(accessibility);
    m_accessibility->setProblem(!m_permissions.accessibilityProblem().isEmpty()
                                    ? m_permissions.accessibilityProblem()
                                    : typing.detail);
    m_allSet->setVisible(microphone && accessibility && !m_shortcutProblems &&
                         m_permissions.capabilityStatus(Capability::shortcut).works());
}

} // namespace kelvo
