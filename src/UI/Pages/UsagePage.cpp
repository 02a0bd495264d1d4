/*
 * Turns the transcript history and the lifetime counters into word, dictation and speaking-time
 * figures, and fetches the managed service's monthly usage. Two paths feed the widgets: refresh()
 * recomputes the local figures whenever the history or a counter changes, while showCloud() draws
 * the state held in m_cloud and m_cloudError. Showing the page clears that state and starts
 * loadCloudUsage(), a coroutine that stores its answer and calls showCloud() again. Hiding or
 * destroying the page cancels the request through the shared token in m_cancel, so a late answer
 * is dropped.
 */
#include "UI/Pages/UsagePage.h"

#include "AI/CancellationToken.h"
#include "AI/ManagedCloud.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Pages/ScrollingPage.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/Divider.h"
#include "UI/Widgets/StyledLabel.h"
#include "UI/Widgets/WeeklyChart.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvo {

// Both values are looked up at each call instead of being stored, so a changed address or
// credential is picked up by the next refresh or load.
UsagePage::CloudAccount UsagePage::CloudAccount::managed() {
    return {[] { return ManagedCloud::baseURL(); }, [] { return ManagedCloud::credential(); }};
}

// Builds every widget before connecting the signals, because refresh() and showCloud() write to
// the cards, chart and labels without checking for null.
UsagePage::UsagePage(TranscriptHistory& history, SettingsStore& settings, QNetworkAccessManager* network,
                     CloudAccount account, Clock now, QWidget* parent)
    : QWidget(parent), m_history(history), m_settings(settings), m_network(network),
      m_account(std::move(account)), m_now(std::move(now)) {
    const QPalette& pal = palette();
    const QColor secondary = PageColors::secondary(pal);
    const ScrollingPage frame(this, 20);
    QWidget* content = frame.content();
    QVBoxLayout* layout = frame.layout();
    layout->addWidget(
        new PageHeader(tr("Usage"), tr("How much you've dictated. Counts only — never your text."), content));

    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // The indexes must match the arrays in refresh(): 0 is today, 1 the last seven days, 2 all
    // time.
    m_stats[0] = makeStatCard(tr("Today"), QColor(0x2f, 0x7c, 0xf6), content, stats);
    m_stats[1] = makeStatCard(tr("Last 7 days"), PageColors::purple(), content, stats);
    m_stats[2] = makeStatCard(tr("All time"), PageColors::green(), content, stats);
    layout->addLayout(stats);

    auto* week = new Card(content);
    week->contentLayout()->addWidget(
        StyledLabel::create(tr("Last 7 days"), {.style = TextStyle::headline}, week));
    m_chart = new WeeklyChart(week);
    week->contentLayout()->addWidget(m_chart);
    m_chartEmpty = StyledLabel::create(tr("No dictations yet — your activity will show up here."),
                                       {.style = TextStyle::caption, .color = secondary}, week);
    week->contentLayout()->addWidget(m_chartEmpty);
    layout->addWidget(week);

    m_byMode = new Card(content);
    m_byMode->contentLayout()->addWidget(
        StyledLabel::create(tr("By mode"), {.style = TextStyle::headline}, m_byMode));
    m_byMode->contentLayout()->addWidget(StyledLabel::create(
        tr("From your recent history."), {.style = TextStyle::caption, .color = secondary}, m_byMode));
    m_byModeRows = new QVBoxLayout;
    m_byModeRows->setSpacing(6);
    m_byMode->contentLayout()->addLayout(m_byModeRows);
    layout->addWidget(m_byMode);

    m_cloudCard = new Card(content);
    auto* cloudTitle = new QHBoxLayout;
    cloudTitle->setSpacing(6);
    cloudTitle->addWidget(Icons::label(
        IconRole::globe, 16, [](const QPalette& palette) { return palette.color(QPalette::WindowText); },
        m_cloudCard));
    cloudTitle->addWidget(
        StyledLabel::create(tr("Managed cloud this month"), {.style = TextStyle::headline}, m_cloudCard));
    cloudTitle->addStretch(1);
    m_cloudCard->contentLayout()->addLayout(cloudTitle);
    m_cloudStatus = StyledLabel::create(tr("Couldn't load cloud usage right now."),
                                        {.style = TextStyle::caption, .color = secondary}, m_cloudCard);
    m_cloudCard->contentLayout()->addWidget(m_cloudStatus);
    auto* spinner = new QProgressBar(m_cloudCard);
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(80, 6);
    m_spinner = spinner;
    m_cloudCard->contentLayout()->addWidget(m_spinner);
    m_cloudUsage = new QWidget(m_cloudCard);
    auto* usage = new QVBoxLayout(m_cloudUsage);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->setSpacing(4);
    auto* usageLabel = new QHBoxLayout;
    m_cloudUsed = new QLabel(m_cloudUsage); // figures the service sent
    // Plain text keeps Qt from interpreting anything in the string as rich text.
    m_cloudUsed->setTextFormat(Qt::PlainText);
    m_cloudLeft = StyledLabel::create(QString(), {.font = font(), .color = secondary}, m_cloudUsage);
    usageLabel->addWidget(m_cloudUsed);
    usageLabel->addStretch(1);
    usageLabel->addWidget(m_cloudLeft);
    usage->addLayout(usageLabel);
    m_cloudBar = new QProgressBar(m_cloudUsage);
    // Steps of a tenth of a percent; showCloud() scales its fraction to this range, so change both
    // together.
    m_cloudBar->setRange(0, 1000);
    m_cloudBar->setTextVisible(false);
    m_cloudBar->setFixedHeight(6);
    usage->addWidget(m_cloudBar);
    auto* fallback = StyledLabel::create(
        tr("When you hit the cap, dictation automatically falls back to free on-device transcription."),
        {.style = TextStyle::caption2, .wordWrap = true}, m_cloudUsage);
    usage->addWidget(fallback);
    m_cloudCard->contentLayout()->addWidget(m_cloudUsage);
    layout->addWidget(m_cloudCard);

    connect(&m_history, &TranscriptHistory::recordsChanged, this, &UsagePage::refresh);
    connect(&m_settings, &SettingsStore::lifetimeWordsChanged, this, &UsagePage::refresh);
    connect(&m_settings, &SettingsStore::lifetimeDictationsChanged, this, &UsagePage::refresh);
    refresh();
    showCloud();
}

// A request may still be suspended here. Cancelling marks its token, and the coroutine's QPointer
// becomes null, so it returns without touching the page.
UsagePage::~UsagePage() {
    if (m_cancel)
        m_cancel->cancel();
}

// Builds one card and adds it to the given layout. Only the three labels that refresh() rewrites
// are returned; the card itself belongs to its parent widget.
UsagePage::StatCard UsagePage::makeStatCard(const QString& title, const QColor& tint, QWidget* parent,
                                            QLayout* into) {
    const QColor secondary = PageColors::secondary(palette());
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(6);
    column->addWidget(StyledLabel::create(
        QLocale().toUpper(title),
        {.style = TextStyle::caption2, .weight = QFont::DemiBold, .color = secondary}, card));
    StatCard stat;
    QFont big = font();
    // Scales with the body font, so the figure keeps its proportion: a 13 pt body gives 30 pt.
    big.setPointSizeF(Typography::font(TextStyle::body).pointSizeF() * 30.0 / 13.0);
    big.setWeight(QFont::Bold);
    stat.words = StyledLabel::create(QString(), {.font = big, .color = tint}, card);
    column->addWidget(stat.words);
    column->addWidget(
        StyledLabel::create(tr("words"), {.style = TextStyle::caption, .color = secondary}, card));
    auto* divider = new Divider(card);
    column->addSpacing(2);
    column->addWidget(divider);
    column->addSpacing(2);
    stat.dictations = StyledLabel::create(QString(), {.style = TextStyle::caption, .color = secondary}, card);
    column->addWidget(stat.dictations);
    stat.spoken = StyledLabel::create(QString(), {.style = TextStyle::caption2, .tertiary = true}, card);
    column->addWidget(stat.spoken);
    into->addWidget(card);
    return stat;
}

// Counts a word at each step from separator to non-separator, so runs of spaces and leading or
// trailing ones add nothing: " a  b " gives 2. Other characters, punctuation included, count as
// part of a word.
qint64 UsagePage::words(const std::vector<TranscriptRecord>& records) {
    qint64 total = 0;
    for (const TranscriptRecord& record : records) {
        // The raw text is used only when there is no cleaned one; a cleaned text that is present
        // but empty counts as zero words.
        const QString text = record.cleaned.value_or(record.raw);
        bool inWord = false;
        for (const QChar c : text) {
            const bool separator = c == u' ' || c == u'\n' || c == u'\t';
            if (!separator && !inWord)
                ++total;
            inWord = !separator;
        }
    }
    return total;
}

// At 130 words a minute, 65 words give 0.5 and so "<1 min", 1560 give "12 min", and 16250 give 125
// minutes, shown as "2h 5m". The rate must not be zero.
QString UsagePage::minutes(qint64 words, double wordsPerMinute) {
    const double x = static_cast<double>(words) / wordsPerMinute;
    if (x < 1)
        return tr("<1 min");
    if (x < 60)
        return tr("%1 min").arg(static_cast<qint64>(std::round(x)));
    // From an hour up the fraction of a minute is dropped, not rounded.
    const qint64 m = static_cast<qint64>(x);
    return tr("%1h %2m").arg(m / 60).arg(m % 60);
}

std::vector<TranscriptRecord> UsagePage::todays(const std::vector<TranscriptRecord>& records,
                                                const QDateTime& now) {
    // Both sides are converted to local time before the dates are compared, since a record stored
    // in UTC can fall on another calendar day there.
    const QDate today = now.toLocalTime().date();
    std::vector<TranscriptRecord> kept;
    std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
                 [&](const TranscriptRecord& record) { return record.date.toLocalTime().date() == today; });
    return kept;
}

std::vector<TranscriptRecord> UsagePage::lastSevenDays(const std::vector<TranscriptRecord>& records,
                                                       const QDateTime& now) {
    // A rolling window, not whole days: on a Wednesday at 15:00 it starts the previous Wednesday
    // at 15:00, and a record dated exactly then is included. There is no upper bound.
    const QDateTime start = now.toLocalTime().addDays(-7);
    std::vector<TranscriptRecord> kept;
    std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
                 [&](const TranscriptRecord& record) { return record.date >= start; });
    return kept;
}

std::vector<std::pair<QString, qint64>>
UsagePage::countsByMode(const std::vector<TranscriptRecord>& records) {
    // The map orders the modes by name, and the stable sort keeps that order among equal counts,
    // so rows don't swap places between refreshes: Chat 2, Email 2, Note 5 becomes Note, Chat,
    // Email.
    std::map<QString, qint64> counts;
    for (const TranscriptRecord& record : records)
        ++counts[record.modeName];
    std::vector<std::pair<QString, qint64>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

QString UsagePage::dictationCount(qint64 count) {
    return count == 1 ? tr("1 dictation") : tr("%1 dictations").arg(count);
}

// Recomputes everything that comes from local data and rebuilds the mode rows. It leaves the cloud
// figures alone and decides only whether their card is shown.
void UsagePage::refresh() {
    const auto& records = m_history.records();
    const QDateTime now = m_now();
    const auto today = todays(records, now);
    const auto week = lastSevenDays(records, now);
    // The all-time figures come from counters in the settings, not from the records, so they don't
    // depend on what the history still holds.
    const qint64 wordCounts[3] = {words(today), words(week), m_settings.lifetimeWords()};
    const qint64 dictations[3] = {static_cast<qint64>(today.size()), static_cast<qint64>(week.size()),
                                  m_settings.lifetimeDictations()};
    for (int i = 0; i < 3; ++i) {
        m_stats[i].words->setText(QString::number(wordCounts[i]));
        m_stats[i].dictations->setText(dictationCount(dictations[i]));
        m_stats[i].spoken->setText(tr("≈ %1 spoken").arg(minutes(wordCounts[i], m_wordsPerMinute)));
    }
    m_chart->setDays(WeeklyChart::days(records, now));
    m_chartEmpty->setVisible(records.empty());

    m_byMode->setVisible(!records.empty());
    // takeAt() hands over ownership of the item. The labels are children of the card, not of the
    // row, so deleting the row alone would leave them on screen; a stretch has no widget, and
    // deleting null does nothing.
    while (QLayoutItem* item = m_byModeRows->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    for (const auto& [name, count] : countsByMode(records)) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(name, m_byMode);
        // Mode names are shown literally, even if they contain markup.
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(StyledLabel::create(dictationCount(count),
                                           {.style = TextStyle::callout, .secondary = true}, m_byMode));
        m_byModeRows->addLayout(row);
    }
    // The std::function itself may be empty, so it is tested before being called. Without an
    // address the whole card is hidden.
    m_cloudCard->setVisible(m_account.baseURL && m_account.baseURL().has_value());
}

// Shows exactly one of three states: the figures when m_cloud is set, the error text after a
// failure, otherwise the spinner. A loaded value wins over the error flag.
void UsagePage::showCloud() {
    m_cloudUsage->setVisible(m_cloud.has_value());
    m_cloudStatus->setVisible(!m_cloud && m_cloudError);
    m_spinner->setVisible(!m_cloud && !m_cloudError);
    if (!m_cloud)
        return;
    const CloudUsage& usage = *m_cloud;
    // A cap below 1 gives an empty bar and avoids dividing by zero. Use beyond the cap is held at
    // full: 2500 of 10000 sets 250, 12000 of 10000 sets 1000.
    const double fraction =
        usage.cap < 1 ? 0.0 : std::min(1.0, static_cast<double>(usage.used) / static_cast<double>(usage.cap));
    m_cloudBar->setValue(static_cast<int>(std::lround(fraction * 1000)));
    m_cloudUsed->setText(tr("%1 / %2 words").arg(usage.used).arg(usage.cap));
    m_cloudLeft->setText(tr("%1 left").arg(usage.remaining));
}

QCoro::Task<> UsagePage::loadCloudUsage() {
    const std::optional<QUrl> base = m_account.baseURL ? m_account.baseURL() : std::nullopt;
    const std::optional<QString> credential = m_account.credential ? m_account.credential() : std::nullopt;
    if (!base || !credential || !m_network)
        co_return;
    // Cancels the earlier request first, so that its answer can't overwrite the one of this call.
    if (m_cancel)
        m_cancel->cancel();
    auto cancel = CancellationToken::create();
    m_cancel = cancel;
    HttpOptions options = ManagedCloud::usageOptions();
    options.cancel = cancel;
    // The page can be destroyed during the await, so this pointer and the token are locals of the
    // coroutine and can be checked without touching a member.
    QPointer<UsagePage> self(this);
    const LLMResult<ManagedUsage> result =
        co_await ManagedCloud::fetchUsage(m_network, *base, *credential, options);
    // The page may have been hidden (a later showing starts over) or destroyed meanwhile.
    if (!self || cancel->isCancelled())
        co_return;
    if (result.ok()) {
        const ManagedUsage& answer = result.value();
        // When the service sends no remainder it is derived and kept from going negative: 12000
        // used of 10000 leaves 0.
        m_cloud = CloudUsage{answer.used, answer.cap,
                             answer.remaining.value_or(std::max<qint64>(0, answer.cap - answer.used))};
    } else {
        m_cloudError = true;
    }
    showCloud();
    emit cloudUsageChanged();
}

void UsagePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; they
    // must not discard the loaded figures or ask again.
    if (event->spontaneous())
        return;
    // Each showing starts from nothing loaded and asks the service once.
    m_cloud.reset();
    m_cloudError = false;
    // Today and the seven-day window depend on the clock, so the figures can be out of date even
    // though no record changed.
    refresh();
    showCloud();
    // The task is not awaited: a QCoro task starts running at once and carries on after the
    // returned object is gone.
    loadCloudUsage();
}

void UsagePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a real hide cancels; minimising the window lets the request finish.
    if (!event->spontaneous() && m_cancel)
        m_cancel->cancel();
}

// The index is 0 to 2 in the order set up by the constructor and is not checked.
QString UsagePage::statWords(int card) const {
    return m_stats[card].words->text();
}
QString UsagePage::statDictations(int card) const {
    return m_stats[card].dictations->text();
}
QString UsagePage::statSpoken(int card) const {
    return m_stats[card].spoken->text();
}
QWidget* UsagePage::byModeCard() const {
    return m_byMode;
}
QWidget* UsagePage::cloudCard() const {
    return m_cloudCard;
}
QString UsagePage::cloudStatusText() const {
    // isHidden() reads the label's own flag, so the text is reported even while the page itself
    // isn't on screen, where isVisible() would be false.
    return m_cloudStatus->isHidden() ? QString() : m_cloudStatus->text();
}
QString UsagePage::cloudUsedText() const {
    return m_cloudUsed->text();
}
QString UsagePage::cloudLeftText() const {
    return m_cloudLeft->text();
}

} // namespace kelvo
