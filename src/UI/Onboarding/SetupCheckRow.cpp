/*
 * Shows one check result as a row: a status mark, then the name, detail and level meter, then a
 * fix button. setResult stores the result and derives the texts, the button and the mark from it,
 * while setLevel consults the stored status, so a result must be set as running before a level can
 * appear. The row doesn't carry out a fix itself but emits the stored action for its owner to
 * handle.
 */
#include "UI/Onboarding/SetupCheckRow.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// Used both for the label's fixed size and for the pixmap drawn into it, so the two stay in step.
constexpr int markSize = 18;
const QColor failRed(0xd7, 0x3a, 0x3a);

} // namespace

SetupCheckRow::SetupCheckRow(QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 6);
    outer->setSpacing(10);
    m_mark = new QLabel(this);
    m_mark->setFixedSize(markSize, markSize);
    outer->addWidget(m_mark, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // A check's name and detail quote what servers, devices and the desktop answered: never markup.
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(Typography::font(TextStyle::headline));
    text->addWidget(m_name);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(Typography::font(TextStyle::callout));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PageColors::followTextColor(m_detail, &PageColors::secondary);
    text->addWidget(m_detail);
    m_meter = new QProgressBar(this);
    // Matches setLevel, which scales a 0–1 level by 100.
    m_meter->setRange(0, 100);
    m_meter->setTextVisible(false);
    m_meter->setFixedHeight(6);
    m_meter->setAccessibleName(QStringLiteral("Microphone level"));
    m_meter->hide();
    text->addWidget(m_meter);
    outer->addLayout(text, 1);

    m_fix = new QPushButton(this);
    m_fix->setAutoDefault(false);
    m_fix->hide();
    // The action is read from m_result at the click, so this one connection serves whatever result
    // was set last.
    connect(m_fix, &QPushButton::clicked, this, [this] { emit fixRequested(m_result.fix.action); });
    outer->addWidget(m_fix, 0, Qt::AlignTop);
    // Gives the mark a picture and an accessible name before the first setResult, from the
    // default-constructed result.
    refreshMark();
}

void SetupCheckRow::setResult(const SetupCheckResult& result) {
    m_result = result;
    m_name->setText(result.name);
    QString detail = result.detail;
    if (detail.isEmpty() && result.status == SetupCheckStatus::running)
        detail = result.kind == SetupCheckResult::Kind::microphone
                     ? QStringLiteral("Listening for two seconds — say something.")
                     : QStringLiteral("Checking…");
    if (detail.isEmpty() && result.status == SetupCheckStatus::waiting)
        detail = QStringLiteral("Waiting");
    m_detail->setText(detail);
    // Having a fix is not enough: a passed check that carries an action still keeps its button
    // hidden.
    const bool fixable =
        result.fix.action != SetupCheckFix::Action::none &&
        (result.status == SetupCheckStatus::failed || result.status == SetupCheckStatus::warning);
    m_fix->setText(result.fix.label);
    m_fix->setVisible(fixable);
    // Takes the meter away once listening is over. It isn't shown from here, since the next
    // setLevel does that while the check runs.
    if (result.status != SetupCheckStatus::running)
        m_meter->hide();
    refreshMark();
}

void SetupCheckRow::setLevel(float level) {
    // The status is tested too, so a level that arrives after the result can't bring the meter
    // back.
    m_meter->setVisible(level >= 0.0f && m_result.status == SetupCheckStatus::running);
    // Clamped before scaling: 0.5 gives 50, 1.7 gives 100 and -1 gives 0.
    m_meter->setValue(int(std::clamp(level, 0.0f, 1.0f) * 100.0f));
}

// The mark is a finished pixmap with its colour drawn in, so it has to be drawn again when the
// palette changes.
void SetupCheckRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshMark();
}

void SetupCheckRow::refreshMark() {
    const QPalette& p = palette();
    // These starting values are the look of a waiting check. A skipped one replaces just the icon
    // and keeps the tertiary colour.
    IconRole role = IconRole::circle;
    QColor color = PageColors::tertiary(p);
    switch (m_result.status) {
    case SetupCheckStatus::waiting:
        break;
    case SetupCheckStatus::running:
        role = IconRole::circleDashed;
        color = PageColors::accent(p);
        break;
    case SetupCheckStatus::passed:
        role = IconRole::checkCircle;
        color = PageColors::green();
        break;
    case SetupCheckStatus::warning:
        role = IconRole::warningFill;
        color = PageColors::orange();
        break;
    case SetupCheckStatus::failed:
        role = IconRole::xmark;
        color = failRed;
        break;
    case SetupCheckStatus::skipped:
        role = IconRole::circleDashed;
        break;
    }
    m_mark->setPixmap(Icons::pixmap(role, markSize, color, devicePixelRatioF()));
    // The picture says nothing to a screen reader, so the status is given in words as well.
    m_mark->setAccessibleName(reportWord(m_result.status));
}

} // namespace kelvo
