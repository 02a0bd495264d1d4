/*
 * Builds a row of style cards above a row of position cards, each holding a live preview, and
 * keeps them in step with one chosen style and one chosen position. A click goes through the
 * public setter first and is then reported by signal, while calling a setter directly changes the
 * display without a signal. Both setters end in refresh(), which derives all check marks and
 * previews from the two stored values, so the cards never hold a choice of their own.
 */
#include "UI/Popup/HUDChooser.h"

#include "UI/Popup/HUDPreview.h"
#include "UI/Widgets/StyledLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// A clickable card: a rounded background that shows whether it is the chosen one.
class Card : public QAbstractButton {
public:
    explicit Card(QWidget* parent) : QAbstractButton(parent) {
        // A checkable button flips its own state on a click before clicked is emitted. Clicking
        // the card that is already chosen therefore unchecks it for a moment, until the click
        // handler's refresh() checks it again.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Style and position cards share one parent, and Qt would treat auto-exclusive siblings as
        // a single group, so choosing a position would uncheck the style. refresh() keeps one card
        // checked per row instead.
        setAutoExclusive(false);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(120, 110); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards keeps most of the 1.5 px outline within the widget, where it would
        // otherwise be clipped at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor accent = palette().color(QPalette::Highlight);
        if (isChecked()) {
            QColor fill = accent;
            fill.setAlphaF(0.15);
            p.setBrush(fill);
            p.setPen(QPen(accent, 1.5));
        } else {
            // Tinting with the text colour keeps the unchosen card faintly visible on light and
            // dark palettes alike.
            QColor fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(0.07);
            p.setBrush(fill);
            p.setPen(Qt::NoPen);
        }
        p.drawRoundedRect(r, 10, 10);
    }
};

// A label on a card: clicks pass through it to the card.
QLabel* cardText(const QString& text, const StyledLabel::Options& options, QWidget* parent) {
    QLabel* label = StyledLabel::create(text, options, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QString HUDChooser::styleTitle(HUDStyle style) {
    switch (style) {
    case HUDStyle::off:
        return QStringLiteral("Off");
    case HUDStyle::mini:
        return QStringLiteral("Mini");
    case HUDStyle::compact:
        return QStringLiteral("Compact");
    case HUDStyle::full:
        return QStringLiteral("Full");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new style lacks a title.
    return {};
}

QString HUDChooser::styleSubtitle(HUDStyle style) {
    switch (style) {
    case HUDStyle::off:
        return QStringLiteral("No pop-up");
    case HUDStyle::mini:
        return QStringLiteral("Just the mark");
    case HUDStyle::compact:
        return QStringLiteral("Waveform");
    case HUDStyle::full:
        return QStringLiteral("Live text");
    }
    return {};
}

QString HUDChooser::positionLabel(HUDPosition position) {
    // Any value other than top reads as Bottom.
    return position == HUDPosition::top ? QStringLiteral("Top") : QStringLiteral("Bottom");
}

HUDChooser::HUDChooser(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* styles = new QHBoxLayout;
    styles->setSpacing(10);
    for (HUDStyle style : allHUDStyles) {
        auto* card = new Card(this);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->setSpacing(8);
        // The position is only a starting value here; refresh() replaces it whenever the choice
        // changes.
        auto* preview = new HUDPreview(style, m_position, card);
        inner->addWidget(preview);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(1);
        titles->addWidget(
            cardText(styleTitle(style), {.style = TextStyle::caption, .weight = QFont::DemiBold}, card));
        titles->addWidget(
            cardText(styleSubtitle(style), {.style = TextStyle::caption2, .opacity = 0.6}, card));
        inner->addLayout(titles);
        card->setAccessibleName(styleTitle(style));
        // The style is stored before the signal goes out, so a slot that calls style() already
        // sees the new value. A slot may also call setStyle() with it again, since that emits
        // nothing and cannot loop.
        connect(card, &QAbstractButton::clicked, this, [this, style] {
            setStyle(style);
            emit styleChosen(style);
        });
        // Equal stretch factors let the style cards share the row's width, unlike the fixed 132 px
        // position cards below.
        styles->addWidget(card, 1);
        m_styleCards[style] = card;
        m_stylePreviews[style] = preview;
    }
    column->addLayout(styles);

    auto* positionTitle = cardText(QStringLiteral("Position"),
                                   {.style = TextStyle::subheadline, .weight = QFont::Medium}, this);
    positionTitle->setContentsMargins(0, 2, 0, 0);
    column->addWidget(positionTitle);

    auto* positions = new QHBoxLayout;
    positions->setSpacing(10);
    for (HUDPosition position : allHUDPositions) {
        auto* card = new Card(this);
        card->setFixedWidth(132);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->setSpacing(8);
        auto* preview = new HUDPreview(m_style, position, card);
        inner->addWidget(preview);
        inner->addWidget(cardText(positionLabel(position), {.style = TextStyle::caption}, card));
        card->setAccessibleName(positionLabel(position));
        connect(card, &QAbstractButton::clicked, this, [this, position] {
            setPosition(position);
            emit positionChosen(position);
        });
        positions->addWidget(card);
        m_positionCards[position] = card;
        m_positionPreviews[position] = preview;
    }
    // Takes up the spare width, so the position cards stay together at the leading edge.
    positions->addStretch(1);
    column->addLayout(positions);
    // No card is checked until this call, which needs all four maps filled.
    refresh();
}

// There is no early return for an unchanged style: the refresh is what restores the check mark
// after a click on the chosen card.
void HUDChooser::setStyle(HUDStyle style) {
    m_style = style;
    refresh();
}

void HUDChooser::setPosition(HUDPosition position) {
    m_position = position;
    refresh();
}

void HUDChooser::refresh() {
    // setChecked() emits toggled but not clicked, so this loop does not set off the click
    // handlers.
    for (auto& [style, card] : m_styleCards)
        card->setChecked(style == m_style);
    for (auto& [position, card] : m_positionCards)
        card->setChecked(position == m_position);
    // Style cards preview each style at the current position; position cards the current style.
    for (auto& [style, preview] : m_stylePreviews)
        preview->setPosition(m_position);
    for (auto& [position, preview] : m_positionPreviews)
        preview->setStyle(m_style);
}

} // namespace kelvo
