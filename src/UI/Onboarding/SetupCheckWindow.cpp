/*
 * Presents the results of a SetupCheckRunner as a list of rows, a summary line and a report for
 * the clipboard. runChecks starts the runner, whose signals then drive the window: a reset
 * rebuilds the rows, a changed result updates the row at its index, and levels go to the
 * microphone row. Row i stands for result i, which holds because the rows are rebuilt in the order
 * of the results. The runner's config points at the typing window owned here, so the runner has to
 * be stopped or destroyed before that window goes.
 */
#include "UI/Onboarding/SetupCheckWindow.h"

#include "SetupCheck/SetupCheckRunner.h"
#include "SetupCheck/SetupReport.h"
#include "UI/Onboarding/SetupCheckRow.h"
#include "UI/Onboarding/TypingTestWindow.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvo {

SetupCheckWindow::SetupCheckWindow(AppState& state, SetupCheckConfig config, SetupEnvironment environment,
                                   FixHandler onFix, QWidget* parent)
    : QWidget(parent, Qt::Window), m_environment(std::move(environment)), m_onFix(std::move(onFix)) {
    setWindowTitle(QStringLiteral("Check my setup"));
    // Closing this window doesn't make the application quit, even if it is the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Has to exist before the runner is made: its plain pointer goes into the config, which is
    // then moved away.
    m_typing = std::make_unique<TypingTestWindow>(this);
    config.typingTarget = m_typing.get();
    m_runner = std::make_unique<SetupCheckRunner>(state, std::move(config));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Check my setup"), this);
    title->setFont(Typography::font(TextStyle::title, QFont::DemiBold));
    layout->addWidget(title);
    auto* intro =
        new QLabel(QStringLiteral("Voxtrel tries each part of a dictation the way a real one uses it. "
                                  "Say something while the microphone check listens; a small test window "
                                  "opens for the typing check."),
                   this);
    intro->setWordWrap(true);
    intro->setFont(Typography::font(TextStyle::callout));
    PageColors::followTextColor(intro, &PageColors::secondary);
    layout->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(0, 4, 4, 4);
    m_rowsLayout->setSpacing(2);
    // The stretch takes up spare height below the rows and keeps them at the top. rebuildRows
    // relies on it being the last item.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(Typography::font(TextStyle::callout));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto* buttons = new QHBoxLayout;
    m_runAgain = new QPushButton(QStringLiteral("&Run again"), this);
    m_runAgain->setAutoDefault(false);
    m_copy = new QPushButton(QStringLiteral("&Copy report"), this);
    m_copy->setAutoDefault(false);
    m_copy->setToolTip(
        QStringLiteral("A plain-text summary for a bug report: versions, session, backends and each "
                       "result. It never holds keys, transcripts or clipboard contents."));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    buttons->addWidget(m_runAgain);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_runAgain, &QPushButton::clicked, this, &SetupCheckWindow::runChecks);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(reportText());
        // The note is added to the text on show and lasts until refreshSummary next sets the
        // label.
        m_summary->setText(m_summary->text() + QStringLiteral(" Report copied to the clipboard."));
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    connect(m_runner.get(), &SetupCheckRunner::resultsReset, this, &SetupCheckWindow::rebuildRows);
    connect(m_runner.get(), &SetupCheckRunner::resultChanged, this, [this](int index) {
        // An index without a row is ignored, but the summary is still counted again from the
        // runner's results.
        if (index >= 0 && index < m_rows.size())
            m_rows[index]->setResult(m_runner->results().at(index));
        refreshSummary();
    });
    connect(m_runner.get(), &SetupCheckRunner::levelChanged, this, [this](float level) {
        // Levels carry no index, so the row is found by its kind; whether the meter shows is up to
        // the row's own status. The const view keeps the loop from detaching the list.
        for (SetupCheckRow* row : std::as_const(m_rows)) {
            if (row->result().kind == SetupCheckResult::Kind::microphone)
                row->setLevel(level);
        }
    });
    connect(m_runner.get(), &SetupCheckRunner::finished, this, [this] {
        refreshSummary();
        emit runFinished();
    });
    // Fills the list from the results the runner holds before a run has been started from here.
    rebuildRows();
    resize(600, 640);
}

SetupCheckWindow::~SetupCheckWindow() {
    // The runner goes first: a check still waiting must not reach the typing window.
    m_runner.reset();
    m_typing.reset();
}

void SetupCheckWindow::runChecks() {
    m_runner->start();
}

// Built afresh on each call from the runner's current results, so the text isn't cached between
// runs.
QString SetupCheckWindow::reportText() const {
    return SetupReport::text(m_environment, m_runner->results(), m_runner->secrets());
}

// The runner is cancelled before the typing window is dismissed, because the typing check uses
// that window as its target. By default closing merely hides a widget, so runChecks can be called
// again later.
void SetupCheckWindow::closeEvent(QCloseEvent* event) {
    m_runner->cancel();
    m_typing->dismiss();
    QWidget::closeEvent(event);
}

void SetupCheckWindow::rebuildRows() {
    // Deleting a widget also takes it out of its layout, which leaves the stretch behind. The list
    // is cleared at once because its pointers are now dangling.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<SetupCheckResult>& results = m_runner->results();
    for (int i = 0; i < results.size(); ++i) {
        auto* row = new SetupCheckRow(m_rowsLayout->parentWidget());
        row->setResult(results[i]);
        connect(row, &SetupCheckRow::fixRequested, this, [this](SetupCheckFix::Action action) {
            // The handler may be empty, and calling an empty std::function throws.
            if (m_onFix)
                m_onFix(action);
        });
        // Inserting at i puts the row before the stretch: after three rows they sit at 0 to 2 and
        // the stretch at 3.
        m_rowsLayout->insertWidget(i, row);
        m_rows << row;
    }
    refreshSummary();
}

// Counts failures and warnings anew, then picks one text in the order running, failed, warnings,
// all well. Two failures and one warning read "2 checks failed", without a word about the warning.
void SetupCheckWindow::refreshSummary() {
    int failed = 0;
    int warnings = 0;
    for (const SetupCheckResult& result : m_runner->results()) {
        failed += result.status == SetupCheckStatus::failed ? 1 : 0;
        warnings += result.status == SetupCheckStatus::warning ? 1 : 0;
    }
    // The last two placeholders fit the grammar to the count: one warning gives "1 line deserves a
    // look", two give "2 lines deserve a look".
    QString text;
    if (m_runner->isRunning())
        text = QStringLiteral("Checking…");
    else if (failed > 0)
        text = failed == 1 ? QStringLiteral("1 check failed — its line says what to do.")
                           : QStringLiteral("%1 checks failed — each line says what to do.").arg(failed);
    else if (warnings > 0)
        text = QStringLiteral("Dictation works; %1 line%2 deserve%3 a look.")
                   .arg(warnings)
                   .arg(warnings == 1 ? "" : "s")
                   .arg(warnings == 1 ? "s" : "");
    else
        text = QStringLiteral("Everything works.");
    m_summary->setText(text);
    // The colour puts failures ahead of running, unlike the text, so a run that has already met a
    // failure reads "Checking…" in red.
    PageColors::setTextColor(m_summary, failed > 0 ? QColor(0xd7, 0x3a, 0x3a)
                                        : (warnings > 0 || m_runner->isRunning())
                                            ? PageColors::secondary(palette())
                                            : PageColors::green());
    // Copying waits for the end of the run, so the button can't put a half-filled report on the
    // clipboard.
    m_copy->setEnabled(!m_runner->isRunning());
}

} // namespace kelvo
