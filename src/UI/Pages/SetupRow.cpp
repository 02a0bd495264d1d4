#include "UI/Pages/SetupRow.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Keycap.h"
#include "UI/Widgets/ProminentButton.h"
#include "UI/Widgets/StateGlyphs.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kelvo {

namespace {

constexpr int iconSize = 20;

QLabel* wrappedLabel(TextStyle style, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

SetupRow::SetupRow(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(iconSize, iconSize);
    grid->addWidget(m_icon, 0, 0, Qt::AlignCenter);

    // Title, status word and keys on one line, the action at its end; the line is as tall as the
    // button, so the title sits in its middle.
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Typography::font(TextStyle::body, QFont::DemiBold));
    head->addWidget(m_title);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Typography::font(TextStyle::callout, QFont::Medium));
    head->addWidget(m_status);
    m_keys = new Keycap(QString(), std::nullopt, this);
    head->addWidget(m_keys);
    head->addStretch(1);
    m_primary = new ProminentButton(QString(), this);
    m_primary->setSmall(true);
    head->addWidget(m_primary);
    m_secondary = new QPushButton(this);
    head->addWidget(m_secondary);
    grid->addLayout(head, 0, 1);

    m_sentence = wrappedLabel(TextStyle::callout, this);
    PageColors::followTextColor(m_sentence, &PageColors::secondary);
    grid->addWidget(m_sentence, 1, 1);
    m_configLine = wrappedLabel(TextStyle::callout, this);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(Typography::font(TextStyle::callout).pointSizeF());
    m_configLine->setFont(fixed);
    m_configLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line breaks anywhere rather than running out of the row.
    m_configLine->setWordWrap(true);
    grid->addWidget(m_configLine, 2, 1);
    m_error = wrappedLabel(TextStyle::callout, this);
    PageColors::setTextColor(m_error, PageColors::orange());
    grid->addWidget(m_error, 3, 1);
    grid->setColumnStretch(1, 1);

    connect(m_primary, &QPushButton::clicked, this, &SetupRow::actionRequested);
    connect(m_secondary, &QPushButton::clicked, this, &SetupRow::actionRequested);
    // The mark and the status colour are tinted from the palette: again after a light/dark switch.
    PaletteFollower::follow(this, [this] { repaintMarks(); });
    setItem({});
}

void SetupRow::setItem(const SetupItem& item) {
    m_item = item;
    m_title->setText(item.title);
    m_status->setText(item.statusWord);
    m_keys->setLabel(item.keys);
    m_keys->setVisible(!item.keys.isEmpty());
    m_sentence->setText(item.sentence);
    m_sentence->setVisible(!item.sentence.isEmpty());
    // Zero-width spaces after the separators let a long line break between its words.
    QString line = item.configLine;
    line.replace(QLatin1Char(' '), QStringLiteral(" \u200b"));
    m_configLine->setText(line);
    m_configLine->setVisible(!item.configLine.isEmpty());
    const bool hasAction = !item.actionText.isEmpty();
    m_primary->setText(item.actionText);
    m_secondary->setText(item.actionText);
    m_primary->setVisible(hasAction && item.missing());
    m_secondary->setVisible(hasAction && !item.missing());
    setError({});
    repaintMarks();
}

void SetupRow::setError(const QString& error) {
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void SetupRow::markCopied() {
    m_primary->setText(tr("Copied"));
    m_secondary->setText(tr("Copied"));
}

QPushButton* SetupRow::actionButton() const {
    if (!m_primary->isHidden())
        return m_primary;
    if (!m_secondary->isHidden())
        return m_secondary;
    return nullptr;
}

void SetupRow::repaintMarks() {
    using State = SetupItem::State;
    const QPalette pal = palette();
    QColor tint;
    QPixmap mark;
    switch (m_item.state) {
    case State::works:
        tint = PageColors::green();
        mark = StateGlyphs::pixmap(StateGlyphs::Glyph::checkCircleFill, iconSize, tint, devicePixelRatioF());
        break;
    case State::needsAction:
        tint = PageColors::orange();
        mark = Icons::pixmap(IconRole::circle, iconSize, tint, devicePixelRatioF());
        break;
    case State::waiting:
    case State::unavailable:
        tint = PageColors::secondary(pal);
        mark = StateGlyphs::pixmap(StateGlyphs::Glyph::dashedCircle, iconSize, tint, devicePixelRatioF());
        break;
    }
    m_icon->setPixmap(mark);
    PageColors::setTextColor(m_status, tint);
}

} // namespace kelvo
