/*
 * Presents one permission with a state icon, a title, an explanation, an optional problem text and
 * two buttons. The caller reports changes through setGranted() and setProblem(), in either order,
 * since each works out the problem line's visibility from both the granted state and the text.
 * Button clicks are not handled here.
 */
#include "UI/PermissionCard.h"

#include "UI/PageColors.h"
#include "UI/StateGlyphs.h"
#include "UI/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

PermissionCard::PermissionCard(const QString& title, const QString& detail, QWidget* parent) : Card(parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(30, 30);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleLabel = new QLabel(title, this);
    // Between headline and title: the size of a third-level title.
    QFont titleFont = Typography::font(TextStyle::headline, QFont::Bold);
    // A 13-point headline becomes 15 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 15.0 / 13.0);
    titleLabel->setFont(titleFont);
    column->addWidget(titleLabel);
    auto* detailLabel = new QLabel(detail, this);
    detailLabel->setWordWrap(true);
    detailLabel->setFont(Typography::font(TextStyle::caption));
    PageColors::setTextColor(detailLabel, PageColors::secondary(palette()));
    column->addWidget(detailLabel);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    // Keeps markup characters in a problem message from being interpreted.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setFont(Typography::font(TextStyle::caption));
    PageColors::setTextColor(m_problem, PageColors::orange());
    m_problem->hide();
    column->addWidget(m_problem);

    // A container lets setGranted() hide both buttons together with their margins.
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(6);
    m_grant = new QPushButton(tr("Grant"), m_buttons);
    m_grant->setDefault(true);
    m_openSettings = new QPushButton(tr("Open Settings"), m_buttons);
    buttons->addWidget(m_grant);
    buttons->addWidget(m_openSettings);
    buttons->addStretch(1);
    column->addWidget(m_buttons);
    column->addStretch(1);
    row->addLayout(column, 1);
    contentLayout()->addLayout(row);
    // Must come last, as it uses the icon, the buttons and the problem line.
    setGranted(false);
}

void PermissionCard::setGranted(bool granted) {
    m_granted = granted;
    const auto glyph = granted ? StateGlyphs::Glyph::checkCircleFill : StateGlyphs::Glyph::dashedCircle;
    const QColor color = granted ? PageColors::green() : PageColors::secondary(palette());
    m_icon->setPixmap(StateGlyphs::pixmap(glyph, 28, color, devicePixelRatioF()));
    m_buttons->setVisible(!granted);
    // Granting hides the problem but keeps its text, so it reappears if the permission is
    // withdrawn.
    m_problem->setVisible(!granted && !m_problem->text().isEmpty());
    // Hiding the buttons changes the height the card needs; both calls make the layouts measure it
    // again.
    layout()->invalidate();
    updateGeometry();
}

void PermissionCard::setProblem(const QString& problem) {
    m_problem->setText(problem);
    // While granted, the text is stored but not shown.
    m_problem->setVisible(!m_granted && !problem.isEmpty());
}

QString PermissionCard::problem() const {
    return m_problem->isHidden() ? QString() : m_problem->text();
}

} // namespace kelvo
