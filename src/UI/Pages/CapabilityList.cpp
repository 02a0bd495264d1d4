#include "UI/Pages/CapabilityList.h"

#include "Permissions/PermissionsManager.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StateGlyphs.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

constexpr int iconSize = 20;

bool askUser(QWidget* parent, const QString& what) {
    return QMessageBox::question(parent, QObject::tr("Change your desktop’s settings?"), what,
                                 QMessageBox::Yes | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Yes;
}

} // namespace

CapabilityList::CapabilityList(PermissionsManager& permissions, QWidget* parent)
    : Card(parent), m_permissions(permissions), m_confirm(&askUser) {
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    auto* heading = new QLabel(tr("On this desktop"), this);
    heading->setFont(Typography::font(TextStyle::headline));
    column->addWidget(heading);

    for (Capability capability : {Capability::shortcut, Capability::typing, Capability::focusedApp}) {
        Row row;
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        row.icon = new QLabel(this);
        row.icon->setFixedSize(iconSize, iconSize);
        line->addWidget(row.icon, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* titleLabel = new QLabel(title(capability), this);
        titleLabel->setFont(Typography::font(TextStyle::body, QFont::DemiBold));
        titleRow->addWidget(titleLabel);
        row.state = new QLabel(this);
        row.state->setFont(Typography::font(TextStyle::callout));
        titleRow->addWidget(row.state);
        titleRow->addStretch(1);
        text->addLayout(titleRow);
        row.detail = new QLabel(this);
        row.detail->setWordWrap(true);
        row.detail->setTextFormat(Qt::PlainText);
        row.detail->setFont(Typography::font(TextStyle::caption));
        PageColors::setTextColor(row.detail, PageColors::secondary(palette()));
        text->addWidget(row.detail);
        row.configLine = new QLabel(this);
        row.configLine->setTextFormat(Qt::PlainText);
        row.configLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row.configLine->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        row.configLine->setWordWrap(true);
        text->addWidget(row.configLine);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        row.action = new QPushButton(this);
        buttons->addWidget(row.action);
        row.copy = new QPushButton(tr("Copy"), this);
        buttons->addWidget(row.copy);
        buttons->addStretch(1);
        text->addLayout(buttons);
        row.error = new QLabel(this);
        row.error->setWordWrap(true);
        row.error->setTextFormat(Qt::PlainText);
        row.error->setFont(Typography::font(TextStyle::caption));
        PageColors::setTextColor(row.error, PageColors::orange());
        row.error->hide();
        text->addWidget(row.error);
        line->addLayout(text, 1);
        column->addLayout(line);

        connect(row.action, &QPushButton::clicked, this, [this, capability] { runAction(capability); });
        connect(row.copy, &QPushButton::clicked, this, [this, capability] {
            QGuiApplication::clipboard()->setText(m_permissions.capabilityStatus(capability).configLine);
            m_rows.value(capability).copy->setText(tr("Copied"));
        });
        m_rows.insert(capability, row);
    }
    contentLayout()->addLayout(column);
    connect(&m_permissions, &PermissionsManager::capabilitiesChanged, this, &CapabilityList::refresh);
    refresh();
}

QString CapabilityList::title(Capability capability) {
    switch (capability) {
    case Capability::shortcut:
        return tr("Shortcut");
    case Capability::typing:
        return tr("Typing into apps");
    case Capability::focusedApp:
        return tr("Focused app");
    }
    return {};
}

QString CapabilityList::stateText(Capability capability, const CapabilityStatus& status) {
    using State = CapabilityStatus::State;
    const State state = status.state;
    switch (capability) {
    case Capability::shortcut:
        switch (state) {
        case State::ready:
            return tr("Grabbed");
        case State::byDesktop:
            return tr("Bound by the desktop");
        case State::needsAction:
            return status.waiting ? tr("Waiting for the desktop…") : tr("Needs setup");
        case State::unavailable:
            return tr("Unavailable");
        }
        break;
    case Capability::typing:
        switch (state) {
        case State::ready:
        case State::byDesktop:
            return tr("Allowed");
        case State::needsAction:
            return status.waiting ? tr("Waiting for the desktop…")
                                  : tr("Needs the one-time desktop permission");
        case State::unavailable:
            return tr("Unavailable");
        }
        break;
    case Capability::focusedApp:
        switch (state) {
        case State::ready:
        case State::byDesktop:
            return tr("Available");
        case State::needsAction:
            return tr("Needs setup");
        case State::unavailable:
            return tr("Not on this desktop");
        }
        break;
    }
    return {};
}

QString CapabilityList::actionText(CapabilityStatus::Action action) {
    using Action = CapabilityStatus::Action;
    switch (action) {
    case Action::none:
    case Action::copyConfigLine:
    case Action::openSoundSettings:
        return {};
    case Action::requestPermission:
        return tr("Allow typing…");
    case Action::bindShortcut:
        return tr("Bind the shortcut");
    case Action::setUpDesktopShortcut:
        return tr("Set up the shortcut in GNOME…");
    case Action::openKeyboardSettings:
        return tr("Open keyboard settings");
    }
    return {};
}

void CapabilityList::setShortcutProblems(const QStringList& problems) {
    if (problems == m_shortcutProblems)
        return;
    m_shortcutProblems = problems;
    refresh();
}

CapabilityStatus CapabilityList::shownStatus(Capability capability) const {
    CapabilityStatus status = m_permissions.capabilityStatus(capability);
    if (capability == Capability::shortcut && status.state == CapabilityStatus::State::ready &&
        !m_shortcutProblems.isEmpty())
        status = {CapabilityStatus::State::needsAction,
                  m_shortcutProblems.join(QLatin1Char('\n')),
                  CapabilityStatus::Action::openKeyboardSettings,
                  {}};
    return status;
}

void CapabilityList::refresh() {
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const CapabilityStatus status = shownStatus(it.key());
        const Row& row = it.value();
        const bool works = status.works();
        row.icon->setPixmap(StateGlyphs::pixmap(
            works ? StateGlyphs::Glyph::checkCircleFill : StateGlyphs::Glyph::dashedCircle, iconSize,
            works                                                  ? PageColors::green()
            : status.state == CapabilityStatus::State::needsAction ? PageColors::orange()
                                                                   : PageColors::secondary(palette()),
            devicePixelRatioF()));
        row.state->setText(stateText(it.key(), status));
        PageColors::setTextColor(row.state, works ? PageColors::green()
                                            : status.state == CapabilityStatus::State::needsAction
                                                ? PageColors::orange()
                                                : PageColors::secondary(palette()));
        row.detail->setText(status.detail);
        row.detail->setVisible(!status.detail.isEmpty());
        const bool line =
            status.action == CapabilityStatus::Action::copyConfigLine && !status.configLine.isEmpty();
        row.configLine->setText(status.configLine);
        row.configLine->setVisible(line);
        row.copy->setVisible(line);
        row.copy->setText(tr("Copy"));
        const QString action = actionText(status.action);
        row.action->setText(action);
        row.action->setVisible(!action.isEmpty());
    }
}

void CapabilityList::runAction(Capability capability) {
    const CapabilityStatus status = shownStatus(capability);
    if (status.action == CapabilityStatus::Action::openKeyboardSettings &&
        m_permissions.capabilityStatus(capability).action != CapabilityStatus::Action::openKeyboardSettings) {
        m_permissions.openKeyboardSettings();
        return;
    }
    if (status.action == CapabilityStatus::Action::setUpDesktopShortcut &&
        !(m_confirm &&
          m_confirm(this, tr("Voxtrel will add a shortcut to GNOME’s keyboard settings.\n\n%1\n\nYou "
                             "can change or remove it there at any time.")
                              .arg(status.detail))))
        return;
    [](QPointer<CapabilityList> self, PermissionsManager* permissions, Capability which) -> QCoro::Task<> {
        const QString problem = co_await permissions->fixCapability(which);
        if (!self)
            co_return;
        QLabel* error = self->m_rows.value(which).error;
        error->setText(problem);
        error->setVisible(!problem.isEmpty());
    }(this, &m_permissions, capability);
}

} // namespace kelvo
