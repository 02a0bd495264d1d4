/*
 * Drives a fixed-size dialog through three pages, from a word field by way of eight spoken steps
 * to a summary, with a WordTrainer supplying the microphone, recogniser, clock and dictionary. The
 * state lives in a few members (m_step, m_captured, m_note and the busy, started, dismissed and
 * closing flags), and refresh() derives what is shown from them, so code that changes them calls
 * it afterwards. Each step passes from requestNext() through nextStep() to the coroutine
 * captureTask(), which judges the transcript, advances the step and restarts the recording.
 * Nothing reaches the dictionary before done() without an argument runs. Every way of closing ends
 * in disappear(), which cancels the trainer, and then in QDialog::done().
 */
#include "UI/Onboarding/TrainWordSheet.h"

#include "Text/SpellChecker.h"
#include "Text/UnicodeText.h"
#include "Text/WordTraining.h"
#include "UI/Onboarding/WordTrainer.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/StateGlyphs.h"
#include "UI/Widgets/StatusLine.h"
#include "UI/Widgets/StyledLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// A Return or click on Next within this time after a step began is taken as a bounce of the press
// that began it, so a quick double press never uses up a step without speaking.
constexpr int bounceMilliseconds = 350;

// One fixed colour for every palette, passed as a value where the busy state passes the function
// PageColors::secondary.
const QColor recordingRed(0xd7, 0x3a, 0x3a);

// The values are page indexes in m_stages, so they must match the order in which the constructor
// adds the three cards.
enum Stage { notStarted = 0, stepping = 1, summary = 2 };

// The colour is read from the button's palette when the icon is made, so an existing arrow keeps
// its old colour until it is built again.
QIcon nextArrow(const QWidget* button) {
    return Icons::icon(IconRole::arrowRight, button->palette().color(QPalette::ButtonText), 14);
}

// Eight small dots: the steps done filled, the current one in the accent colour, the rest hollow.
QPixmap progressDots(int current, int count, const QPalette& palette, qreal devicePixelRatio) {
    constexpr int dot = 6;
    constexpr int gap = 5;
    // Each dot takes 11 pixels except the last, which has no gap after it: eight dots give 11 * 8
    // - 5 = 83 wide and 8 high.
    const QSize size((dot + gap) * count - gap, dot + 2);
    // The pixmap is allocated in device pixels and then given the ratio, so the painter below can
    // work in logical coordinates and the dots stay sharp on scaled screens.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        // The half-pixel inset leaves room for the 1-pixel outline of a hollow dot: dot 2 spans
        // 22.5 to 27.5, and its outline reaches exactly 22 to 28 without being cut off.
        const QRectF r(i * (dot + gap) + 0.5, 1.5, dot - 1, dot - 1);
        // With current at 2, dots 0 and 1 are filled, dot 2 has the accent colour and dots 3 to 7
        // are outlines.
        if (i < current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PageColors::secondary(palette));
        } else if (i == current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PageColors::accent(palette));
        } else {
            painter.setPen(QPen(PageColors::tertiary(palette), 1));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawEllipse(r);
    }
    return pixmap;
}

QPushButton* dialogButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Return is handled by the sheet itself (Start, Next or Done), never by whichever button has
    // the focus.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Builds all pages up front and leaves texts, visibility and enabling that depend on the state to
// refresh(). That call has to stay at the end, because it uses widgets from every part of the
// sheet.
TrainWordSheet::TrainWordSheet(WordTrainer& trainer, QWidget* parent) : QDialog(parent), m_trainer(trainer) {
    setWindowTitle(WordTraining::title());
    setFixedSize(440, 430);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 18);
    root->setSpacing(10);

    // Title and explanation.
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addWidget(Icons::label(IconRole::graduationCap, 22, &PageColors::accent, this), 0,
                        Qt::AlignVCenter);
    auto* title = new QLabel(WordTraining::title(), this);
    title->setFont(Typography::font(TextStyle::title, QFont::Bold));
    titleRow->addWidget(title, 1, Qt::AlignVCenter);
    root->addLayout(titleRow);
    root->addWidget(StyledLabel::create(
        WordTraining::explanation(),
        {.style = TextStyle::callout, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, this));
    root->addSpacing(2);

    // The word.
    auto* wordRow = new QHBoxLayout();
    wordRow->setSpacing(8);
    m_wordField = new QLineEdit(this);
    m_wordField->setPlaceholderText(WordTraining::wordPlaceholder());
    m_wordField->setFont(Typography::font(TextStyle::body));
    m_wordField->setClearButtonEnabled(true);
    wordRow->addWidget(m_wordField, 1);
    m_startButton = dialogButton(tr("Start"), this);
    m_startButton->setDefault(true);
    wordRow->addWidget(m_startButton);
    root->addLayout(wordRow);
    m_startProblem = StyledLabel::create(QString(),
                                         {.style = TextStyle::caption,
                                          .color = PageColors::orange(),
                                          .wordWrap = true,
                                          .format = Qt::PlainText},
                                         this);
    m_startProblem->hide();
    root->addWidget(m_startProblem);

    // The training area: a hint before the start, then the steps, then the summary.
    m_stages = new QStackedWidget(this);
    root->addWidget(m_stages, 1);

    auto* hintCard = new Card(m_stages);
    m_hint = StyledLabel::create(
        tr("You’ll read five short sentences with the word, then say it on its own three "
           "times. Recording starts as soon as you press Start."),
        {.style = TextStyle::callout, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
        hintCard);
    m_hint->setAlignment(Qt::AlignCenter);
    hintCard->contentLayout()->addStretch(1);
    hintCard->contentLayout()->addWidget(m_hint);
    hintCard->contentLayout()->addStretch(1);
    m_stages->addWidget(hintCard);

    auto* stepCard = new Card(m_stages);
    QVBoxLayout* stepLayout = stepCard->contentLayout();
    stepLayout->setSpacing(6);
    auto* progressRow = new QHBoxLayout();
    m_progress = StyledLabel::create(
        QString(), {.style = TextStyle::subheadline, .secondary = true, .format = Qt::PlainText}, stepCard);
    progressRow->addWidget(m_progress, 1);
    m_dots = new QLabel(stepCard);
    progressRow->addWidget(m_dots, 0, Qt::AlignVCenter);
    stepLayout->addLayout(progressRow);
    stepLayout->addStretch(1);
    m_prompt = new QLabel(stepCard);
    m_prompt->setWordWrap(true);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setTextInteractionFlags(Qt::NoTextInteraction);
    stepLayout->addWidget(m_prompt);
    stepLayout->addStretch(1);
    auto* stepFooter = new QHBoxLayout();
    m_indicator = new StatusLine(stepCard);
    stepFooter->addWidget(m_indicator, 1, Qt::AlignVCenter);
    m_nextButton = dialogButton(tr("Next"), stepCard);
    m_nextButton->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    m_nextButton->setMinimumWidth(96);
    // A palette change rebuilds the arrow only if there is one. The last step shows "Finish"
    // without an icon, and the null check keeps the arrow from coming back there.
    PaletteFollower::follow(m_nextButton, [this] {
        if (!m_nextButton->icon().isNull())
            m_nextButton->setIcon(nextArrow(m_nextButton));
    });
    stepFooter->addWidget(m_nextButton);
    stepLayout->addLayout(stepFooter);
    m_stages->addWidget(stepCard);

    auto* summaryCard = new Card(m_stages);
    QVBoxLayout* summaryLayout = summaryCard->contentLayout();
    summaryLayout->setSpacing(8);
    auto* summaryHeader = new QHBoxLayout();
    summaryHeader->setSpacing(8);
    m_summaryIcon = new QLabel(summaryCard);
    m_summaryIcon->setPixmap(StateGlyphs::pixmap(StateGlyphs::Glyph::checkCircleFill, 20, PageColors::green(),
                                                 devicePixelRatioF()));
    summaryHeader->addWidget(m_summaryIcon, 0, Qt::AlignTop);
    m_summaryTitle = new QLabel(summaryCard);
    m_summaryTitle->setWordWrap(true);
    m_summaryTitle->setTextFormat(Qt::PlainText);
    m_summaryTitle->setFont(Typography::font(TextStyle::headline));
    summaryHeader->addWidget(m_summaryTitle, 1);
    summaryLayout->addLayout(summaryHeader);
    m_summaryBody = new QWidget(summaryCard);
    m_summaryLines = new QVBoxLayout(m_summaryBody);
    // The left margin of 28 is the 20-pixel icon plus the header's spacing of 8, which lines the
    // entries up under the title.
    m_summaryLines->setContentsMargins(28, 0, 0, 0);
    m_summaryLines->setSpacing(4);
    summaryLayout->addWidget(m_summaryBody);
    summaryLayout->addStretch(1);
    m_stages->addWidget(summaryCard);

    m_status = new StatusLine(this);
    root->addWidget(m_status);

    // Cancel and Done.
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancelButton = dialogButton(tr("Cancel"), this);
    m_doneButton = dialogButton(tr("Done"), this);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_doneButton);
    root->addLayout(buttons);

    // This also covers setWord(): changing the text enables or disables Start through refresh().
    connect(m_wordField, &QLineEdit::textChanged, this, &TrainWordSheet::refresh);
    connect(m_startButton, &QPushButton::clicked, this, &TrainWordSheet::startTraining);
    connect(m_nextButton, &QPushButton::clicked, this, &TrainWordSheet::requestNext);
    // The lambda picks the overload without an argument, which saves; done(int) closes without
    // saving.
    connect(m_doneButton, &QPushButton::clicked, this, [this] { done(); });
    connect(m_cancelButton, &QPushButton::clicked, this, &TrainWordSheet::reject);
    // Keeps the indicator in step with the microphone when a recording starts or ends outside the
    // sheet's own calls.
    connect(&m_trainer, &WordTrainer::recordingChanged, this, &TrainWordSheet::refresh);
    if (parent) {
        m_host = parent->window();
        m_host->installEventFilter(this);
    }
    m_wordField->setFocus();
    refresh();
}

// This has to happen here because the base class destructors can no longer reach this class's
// hideEvent(). The child widgets still exist at this point, so a recordingChanged signal sent by
// cancel() can still run refresh().
TrainWordSheet::~TrainWordSheet() {
    // Deleted without being hidden first (its parent went away): still free the microphone.
    if (!m_dismissed) {
        m_dismissed = true;
        m_trainer.cancel();
    }
}

// Built anew on each call. nextStep() and refresh() index the list with m_step from 0 to 7, so
// WordTraining::steps() must return at least stepCount entries.
QList<TrainWordStep> TrainWordSheet::steps() const {
    return WordTraining::steps(word());
}

// Ignored once training has started, since the mis-hearings collected so far belong to the word
// typed then.
void TrainWordSheet::setWord(const QString& word) {
    if (!m_started)
        m_wordField->setText(word);
}

// Returns the text as typed, outer spaces included; callers that test for blank or save the word
// trim it themselves.
QString TrainWordSheet::word() const {
    return m_wordField->text();
}

// A sheet trains once, as m_started is never cleared again. Every refusal happens before it is
// set, so the user can correct the problem and press Start again.
void TrainWordSheet::startTraining() {
    if (m_started || m_dismissed)
        return;
    // Needed even though Start is disabled for a blank word, because Return calls this method
    // directly.
    if (UnicodeText::trimSpacesAndTabs(word()).isEmpty())
        return;
    if (m_trainer.spellChecker() == nullptr) {
        // Without it every real word would be collected and then refused when saving.
        m_startProblem->setText(
            tr("Can’t tell real words from mis-hearings: the English spell checker "
               "couldn’t be opened. Install the hunspell-en-us package, then try again."));
        m_startProblem->show();
        return;
    }
    m_startProblem->hide();
    // Set before recording starts, because recordingChanged may run refresh() at once and that
    // must already show the first step. The note is likewise cleared first, so that a failure
    // reported by restartRecording() survives.
    m_started = true;
    m_wordField->clearFocus();
    m_step = 0;
    m_captured.clear();
    m_note.reset();
    restartRecording();
    refresh();
}

// With a limit of 350 ms, a press 120 ms after the step began is dropped and one at exactly 350 ms
// counts. A negative difference or an unset start time lets the press through.
void TrainWordSheet::requestNext() {
    // A clock set back meanwhile (the app's clock is the wall clock) is no bounce.
    const qint64 sinceStart = m_stepStarted.isValid() ? m_stepStarted.msecsTo(m_trainer.now()) : -1;
    if (sinceStart >= 0 && sinceStart < bounceMilliseconds)
        return;
    nextStep();
}

void TrainWordSheet::nextStep() {
    if (!m_started || m_busy || m_step >= stepCount || m_dismissed)
        return;
    // Locks out a second capture before the first one can suspend. The refresh below then shows
    // the processing text and disables Next while the transcription runs.
    m_busy = true;
    const TrainWordStep current = steps().at(m_step);
    refresh();
    captureTask(current);
}

// The step is taken by value because the coroutine goes on after nextStep() has returned and its
// local copy is gone. The caller drops the returned task, and the coroutine still runs to its end.
QCoro::Task<> TrainWordSheet::captureTask(TrainWordStep current) {
    // The sheet can be deleted while the recogniser works. After the co_await, no member may be
    // touched until this pointer has been checked.
    QPointer<TrainWordSheet> self(this);
    const QString heard = co_await m_trainer.stopAndCapture();
    if (!self)
        co_return;
    // Closed but not yet deleted: the transcript is discarded, and returning here also keeps the
    // microphone from being started again.
    if (m_dismissed) {
        m_busy = false;
        co_return;
    }
    const QString w = word();
    // Sentence steps carry their expected text, against which the transcript is compared to find
    // what stands in for the word; steps without it treat the transcript as the word alone.
    const std::optional<QString> variant = current.expected
                                               ? WordTraining::fromSentence(*current.expected, heard, w)
                                               : WordTraining::fromIsolated(heard, w);
    // The checker is asked for again at each capture, so it may be null now even though training
    // began with one. The step is then used up with a note and nothing is collected.
    const SpellChecker* checker = m_trainer.spellChecker();
    m_note =
        checker ? WordTraining::recordCapture(variant, *checker, m_captured) : WordTraining::unusableNote();
    // The step advances even when nothing usable was heard. Both values change before
    // restartRecording(), whose signal may trigger refresh(). After step 7 the count reaches 8, no
    // recording starts and the refresh shows the summary.
    ++m_step;
    m_busy = false;
    // The next step records at once, without a click; the note about this capture stays up
    // until the next one replaces it.
    if (m_step < stepCount)
        restartRecording();
    refresh();
}

// A failed start replaces the note about the previous capture but leaves the step in place, so
// Next still works and moves on.
void TrainWordSheet::restartRecording() {
    m_stepStarted = m_trainer.now();
    if (!m_trainer.startRecording())
        m_note = WordTraining::recordingFailedNote();
}

// Can run before the last step, since Done is enabled as soon as one mis-hearing has been
// collected. A capture still in progress is then lost, and the fixes gathered so far are saved.
void TrainWordSheet::done() {
    if (m_closing)
        return;
    m_trainer.cancel();
    const QString to = UnicodeText::trimSpacesAndTabs(word());
    // Each mis-hearing becomes its own fix to the same trimmed word. Saving comes before
    // closeSheet(), so the dictionary is up to date when QDialog reports that it has finished.
    for (const QString& from : std::as_const(m_captured))
        m_trainer.learnReplacement(from, to);
    closeSheet(QDialog::Accepted);
}

// Escape and the window's close button also arrive here, as QDialog routes both to reject().
void TrainWordSheet::reject() {
    if (m_closing)
        return;
    m_trainer.cancel();
    closeSheet(QDialog::Rejected);
}

// QDialog::accept() leads here, so even an accepted result saves nothing unless it came through
// done() without an argument.
void TrainWordSheet::done(int result) {
    if (m_closing)
        return;
    m_trainer.cancel();
    closeSheet(result);
}

// m_closing goes first because QDialog::done() hides the sheet, and the resulting hideEvent() must
// not schedule a second close. The qualified call avoids re-entering the override above. Callers
// have already cancelled the trainer, so its cancel() has to accept being called twice.
void TrainWordSheet::closeSheet(int result) {
    m_closing = true;
    disappear();
    QDialog::done(result);
}

// m_dismissed means that results no longer count, while m_closing means that the dialog result is
// being or has been delivered. Neither is reset, so a sheet that was hidden cannot train again.
void TrainWordSheet::disappear() {
    if (m_dismissed)
        return;
    m_dismissed = true;
    // A capture still being transcribed sees `m_dismissed` when it returns and only clears busy.
    m_trainer.cancel();
}

void TrainWordSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimised along with its window (spontaneous): training goes on after the restore.
    if (!event->spontaneous())
        dismissLater();
}

// Only observes: the event is passed on, so the host window hides as usual.
bool TrainWordSheet::eventFilter(QObject* watched, QEvent* event) {
    // The sheet belongs to its window: when that window is closed or hidden, training ends too.
    if (watched == m_host && event->type() == QEvent::Hide && !event->spontaneous())
        dismissLater();
    return QDialog::eventFilter(watched, event);
}

void TrainWordSheet::dismissLater() {
    if (m_closing)
        return;
    // Gone without Done or Cancel: the microphone is freed now, and the sheet closes properly so the
    // page can open a fresh one later.
    disappear();
    // The close waits for the event loop because this runs inside a hide event, and
    // QDialog::done() would hide the sheet again from within it. With the sheet as context, the
    // timer does nothing if the sheet is deleted first.
    QTimer::singleShot(0, this, [this] {
        // Checked again because Done or Cancel may have closed the sheet meanwhile, or the sheet
        // and its host may both have been hidden and queued a close each.
        if (!m_closing) {
            m_closing = true;
            QDialog::done(QDialog::Rejected);
        }
    });
}

// Return does what the current stage calls for: start, next step, or save once all steps are done.
// On a summary with nothing collected it does nothing.
void TrainWordSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted before the repeat check, so a held Return is swallowed and does not travel
        // further.
        event->accept();
        if (event->isAutoRepeat())
            return; // a held key is one press
        if (!m_started)
            startTraining();
        else if (!finished())
            requestNext();
        else if (m_doneButton->isEnabled())
            done();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString TrainWordSheet::progressText() const {
    return m_progress->text();
}

QString TrainWordSheet::promptText() const {
    return m_prompt->text();
}

// Visibility is judged relative to the sheet, so this works while the sheet itself is not on
// screen. Before the start and on the summary the step page is hidden, which gives an empty text.
QString TrainWordSheet::indicatorText() const {
    return m_indicator->isVisibleTo(const_cast<TrainWordSheet*>(this)) ? m_indicator->text() : QString();
}

// Returns the last text set even while the line is hidden, unlike indicatorText().
QString TrainWordSheet::statusText() const {
    return m_status->text();
}

// With nothing collected the layout is empty, and the list holds just the title.
QStringList TrainWordSheet::summaryLines() const {
    QStringList lines{m_summaryTitle->text()};
    for (int i = 0; i < m_summaryLines->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_summaryLines->itemAt(i)->widget()))
            lines << label->text();
    return lines;
}

QString TrainWordSheet::startProblemText() const {
    return m_startProblem->isHidden() ? QString() : m_startProblem->text();
}

// Reads the state without changing it, so it can run at any moment, including from the trainer's
// signal in the middle of a step.
void TrainWordSheet::refresh() {
    const QString trimmed = UnicodeText::trimSpacesAndTabs(word());
    m_wordField->setEnabled(!m_started);
    m_wordField->setClearButtonEnabled(!m_started);
    m_wordField->setReadOnly(m_started);
    m_startButton->setVisible(!m_started);
    m_startButton->setEnabled(!trimmed.isEmpty());
    m_doneButton->setVisible(m_started);
    m_doneButton->setEnabled(!m_captured.isEmpty());

    if (!m_started) {
        m_stages->setCurrentIndex(notStarted);
        m_status->hide();
        m_startButton->setDefault(true);
        return;
    }
    // Must come before the steps are indexed: with m_step at 8, the lookup below would run past
    // the end of the list.
    if (finished()) {
        m_stages->setCurrentIndex(summary);
        m_status->hide();
        m_doneButton->setDefault(!m_captured.isEmpty());
        refreshSummary();
        return;
    }

    m_stages->setCurrentIndex(stepping);
    // Kept in a local variable because current refers into it; a reference into a temporary list
    // would dangle.
    const QList<TrainWordStep> all = steps();
    const TrainWordStep& current = all.at(m_step);
    m_progress->setText(WordTraining::progressLine(current, m_step));
    m_dots->setPixmap(progressDots(m_step, stepCount, palette(), devicePixelRatioF()));
    m_prompt->setText(current.prompt);
    m_prompt->setFont(current.isWord ? Typography::font(TextStyle::largeTitle, QFont::DemiBold)
                                     : Typography::font(TextStyle::title, QFont::Medium));

    // Busy is tested before recording, so the processing text shows even if the trainer still
    // reports a recording while it stops.
    if (m_busy) {
        m_indicator->setIcon(IconRole::waveform);
        m_indicator->setStyle(&PageColors::secondary, TextStyle::callout);
        m_indicator->setText(WordTraining::processingText());
        m_indicator->show();
    } else if (m_trainer.isRecording()) {
        m_indicator->setIcon(IconRole::microphone);
        m_indicator->setStyle(recordingRed, TextStyle::callout, QFont::Medium);
        m_indicator->setText(WordTraining::recordingText());
        m_indicator->show();
    } else {
        m_indicator->hide();
    }
    // At step 7 the button reads "Finish" and loses its arrow, since the summary follows.
    const bool last = m_step == stepCount - 1;
    m_nextButton->setText(last ? tr("Finish") : tr("Next"));
    m_nextButton->setIcon(last ? QIcon() : nextArrow(m_nextButton));
    m_nextButton->setEnabled(!m_busy);
    m_nextButton->setDefault(true);

    m_status->show();
    // The failure note is recognised by its text, so it must be set from the same WordTraining
    // function to get the warning icon and orange colour.
    if (!m_note) {
        m_status->clearIcon();
        m_status->setStyle(&PageColors::secondary, TextStyle::callout);
        m_status->setText(WordTraining::idleStatus());
    } else if (*m_note == WordTraining::recordingFailedNote()) {
        m_status->setIcon(IconRole::warning);
        m_status->setStyle(PageColors::orange(), TextStyle::callout);
        m_status->setText(*m_note);
    } else {
        m_status->clearIcon();
        m_status->setStyle(&PageColors::secondary, TextStyle::callout);
        m_status->setText(*m_note);
    }
}

void TrainWordSheet::refreshSummary() {
    // Runs again on each refresh of a finished sheet, so old lines go first or they would double.
    // takeAt() only detaches the layout item, which leaves both the label and the item to be
    // deleted here.
    while (QLayoutItem* item = m_summaryLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString w = UnicodeText::trimSpacesAndTabs(word());
    if (m_captured.isEmpty()) {
        m_summaryTitle->setText(WordTraining::nothingToSaveSummary(w));
        m_summaryTitle->setFont(Typography::font(TextStyle::body));
        m_summaryBody->hide();
        return;
    }
    m_summaryTitle->setText(WordTraining::summaryTitle(m_captured.size()));
    // Sets the headline font again because the branch for an empty result switches the title to
    // the body font.
    m_summaryTitle->setFont(Typography::font(TextStyle::headline));
    for (const QString& misHearing : std::as_const(m_captured)) {
        auto* line = new QLabel(WordTraining::summaryLine(misHearing, w), m_summaryBody);
        line->setTextFormat(Qt::PlainText);
        line->setFont(Typography::font(TextStyle::body));
        m_summaryLines->addWidget(line);
    }
    m_summaryBody->show();
}

} // namespace kelvo
