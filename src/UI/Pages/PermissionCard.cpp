#include "UI/Pages/PermissionCard.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/ProminentButton.h"
#include "UI/Widgets/StateGlyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {
constexpr int cardIconSize = 28;
constexpr int rowIconSize = 22;
} // namespace

PermissionCard::PermissionCard(const QString& title, const QString& detail, QWidget* parent)
    : PermissionCard(Layout::card, title, detail, parent) {}

PermissionCard::PermissionCard(Layout layout, const QString& title, const QString& detail, QWidget* parent)
    : Card(parent), m_layout(layout) {
    const bool row = layout == Layout::row;
    auto* line = new QHBoxLayout;
    line->setSpacing(row ? 12 : 14);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(row ? rowIconSize : 30, row ? rowIconSize : 30);
    line->addWidget(m_icon, 0, row ? Qt::AlignVCenter : Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(row ? 1 : 4);
    auto* titleLabel = new QLabel(title, this);
    QFont titleFont;
    if (row) {
        titleFont = Typography::font(TextStyle::body, QFont::Medium);
    } else {
        // Between headline and title: the size of a third-level title.
        titleFont = Typography::font(TextStyle::headline, QFont::Bold);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 15.0 / 13.0);
    }
    titleLabel->setFont(titleFont);
    column->addWidget(titleLabel);
    auto* detailLabel = new QLabel(detail, this);
    detailLabel->setWordWrap(true);
    detailLabel->setFont(Typography::font(TextStyle::caption));
    PageColors::followTextColor(detailLabel, &PageColors::secondary);
    column->addWidget(detailLabel);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setFont(Typography::font(TextStyle::caption));
    PageColors::setTextColor(m_problem, PageColors::orange());
    m_problem->hide();
    column->addWidget(m_problem);

    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setSpacing(6);
    if (row) {
        contentLayout()->setContentsMargins(12, 12, 12, 12);
        buttons->setContentsMargins(0, 0, 0, 0);
        auto* grant = new ProminentButton(tr("Grant"), m_buttons);
        grant->setSmall(true);
        m_grant = grant;
        buttons->addWidget(m_grant);
        line->addLayout(column, 1);
        line->addWidget(m_buttons, 0, Qt::AlignVCenter);
        m_grantedLabel = new QLabel(tr("Granted"), this);
        m_grantedLabel->setFont(Typography::font(TextStyle::callout));
        PageColors::setTextColor(m_grantedLabel, PageColors::green());
        line->addWidget(m_grantedLabel, 0, Qt::AlignVCenter);
    } else {
        buttons->setContentsMargins(0, 4, 0, 0);
        // The card's main action stands out as in the first-run guide.
        m_grant = new ProminentButton(tr("Grant"), m_buttons);
        m_openSettings = new QPushButton(tr("Open Settings"), m_buttons);
        buttons->addWidget(m_grant);
        buttons->addWidget(m_openSettings);
        buttons->addStretch(1);
        column->addWidget(m_buttons);
        column->addStretch(1);
        line->addLayout(column, 1);
    }
    contentLayout()->addLayout(line);
    // The state icon is tinted from the palette: drawn again after a light/dark switch.
    PaletteFollower::follow(this, [this] { setGranted(m_granted); });
}

void PermissionCard::setGranted(bool granted) {
    m_granted = granted;
    if (m_layout == Layout::row) {
        m_icon->setPixmap(granted ? StateGlyphs::pixmap(StateGlyphs::Glyph::checkCircleFill, rowIconSize,
                                                        PageColors::green(), devicePixelRatioF())
                                  : Icons::pixmap(IconRole::circle, rowIconSize,
                                                  PageColors::secondary(palette()), devicePixelRatioF()));
        m_grantedLabel->setVisible(granted);
    } else {
        const auto glyph = granted ? StateGlyphs::Glyph::checkCircleFill : StateGlyphs::Glyph::dashedCircle;
        const QColor color = granted ? PageColors::green() : PageColors::secondary(palette());
        m_icon->setPixmap(StateGlyphs::pixmap(glyph, cardIconSize, color, devicePixelRatioF()));
    }
    m_buttons->setVisible(!granted);
    m_problem->setVisible(!granted && !m_problem->text().isEmpty());
    layout()->invalidate();
    updateGeometry();
}

void PermissionCard::setProblem(const QString& problem) {
    m_problem->setText(problem);
    m_problem->setVisible(!m_granted && !problem.isEmpty());
}

QString PermissionCard::problem() const {
    return m_problem->isHidden() ? QString() : m_problem->text();
}

} // namespace kelvo
