#include "UI/Pages/PermissionsPage.h"

#include "Permissions/PermissionsManager.h"
#include "UI/Pages/CapabilityList.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Pages/ScrollingPage.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StateGlyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

PermissionsPage::PermissionsPage(PermissionsManager& permissions, std::function<void()> recheck,
                                 QWidget* parent)
    : QWidget(parent), m_recheckAction(std::move(recheck)) {
    ScrollingPage frame(this, 18, 640);
    m_scroll = frame.scrollArea();
    QWidget* content = frame.content();
    QVBoxLayout* layout = frame.layout();
    layout->addWidget(new PageHeader(
        tr("Set up Voxtrel"),
        tr("What works on this desktop, with one button for each piece that’s missing."), content));

    m_capabilities = new CapabilityList(permissions, content);
    m_capabilities->setRecheck([this] {
        if (m_recheckAction)
            m_recheckAction();
    });
    layout->addWidget(m_capabilities);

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

    connect(m_capabilities, &CapabilityList::itemsChanged, this, &PermissionsPage::refresh);
    refresh();
}

void PermissionsPage::setShortcutProblems(const QStringList& problems) {
    m_capabilities->setShortcutProblems(problems);
}

void PermissionsPage::setTrigger(const QString& trigger) {
    m_capabilities->setTrigger(trigger);
}

void PermissionsPage::setTrayAvailable(bool available) {
    m_capabilities->setTrayAvailable(available);
}

void PermissionsPage::refresh() {
    // Everything dictation needs works: the microphone, the shortcut and typing into apps.
    bool allWork = true;
    for (const SetupItem& item : m_capabilities->items())
        allWork = allWork && (!item.required || item.works());
    m_allSet->setVisible(allWork);
}

} // namespace kelvo
