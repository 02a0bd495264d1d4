/*
 * Lets the user choose the dictation shortcut and says whether it will work on this desktop. The
 * recorder and the "Use …" button both lead to useTrigger, and signals from the settings, the app
 * state and the permissions lead to refresh, which works out everything shown from the current
 * state. refresh also stores the capability status, the verdict and the suggestion; deadReason and
 * the buttons read these, so they are as recent as the last refresh. Where the desktop decides on
 * the keys, the recorder gives way to a block with the desktop's own instructions and actions.
 */
#include "UI/Onboarding/ShortcutStep.h"

#include "AppState/AppState.h"
#include "Hotkey/TriggerMonitor.h"
#include "Models/ShortcutBehaviour.h"
#include "Permissions/PermissionsManager.h"
#include "Storage/SettingsStore.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StyledLabel.h"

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

// The text starts empty and is set later. With secondary as false the label takes no secondary
// colour, and the callers then give it their own orange.
QLabel* captionLabel(QWidget* parent, bool secondary = true) {
    return StyledLabel::create(
        QString(),
        {.style = TextStyle::caption, .secondary = secondary, .wordWrap = true, .format = Qt::PlainText},
        parent);
}

// True just for Yes; No and closing the box both count as a refusal. The call doesn't return until
// the user has answered.
bool askToChangeDesktopSettings(QWidget* parent, const QString& what) {
    return QMessageBox::question(parent, QObject::tr("Change your desktop’s settings?"), what,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace

// Most labels are created empty and get their texts from the refresh at the end. refresh uses the
// widgets without null checks, so new ones must be created before that call.
ShortcutStep::ShortcutStep(AppState& app, ShortcutRecorder::KeySource keys, QWidget* parent)
    : QWidget(parent), m_app(app), m_confirm(&askToChangeDesktopSettings) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(StyledLabel::create(
        tr("Pick your dictation shortcut"),
        {.style = TextStyle::title, .weight = QFont::Bold, .wordWrap = true, .format = Qt::PlainText}, this));
    m_caption = StyledLabel::create(
        QString(), {.style = TextStyle::body, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
        this);
    m_caption->setObjectName(QStringLiteral("shortcutCaption"));
    header->addWidget(m_caption);
    column->addLayout(header);

    m_chosen = StyledLabel::create(
        QString(), {.style = TextStyle::callout, .wordWrap = true, .format = Qt::PlainText}, this);
    column->addWidget(m_chosen);

    m_recorder = new ShortcutRecorder(std::move(keys), this);
    column->addWidget(m_recorder, 0, Qt::AlignLeft);
    connect(m_recorder, &ShortcutRecorder::captured, this, &ShortcutStep::useTrigger);
    connect(m_recorder, &ShortcutRecorder::listeningChanged, this, [this](bool listening) {
        // While the recorder listens, pressing the current shortcut must not start a dictation.
        m_app.triggerMonitor().setSuspended(listening);
        emit listeningChanged(listening);
        // The verdict depends on whether the recorder listens, so it is cleared when listening
        // starts and asked for again when it stops.
        refresh();
    });

    auto* verdictRow = new QHBoxLayout;
    verdictRow->setSpacing(8);
    m_verdict = StyledLabel::create(
        QString(), {.style = TextStyle::callout, .wordWrap = true, .format = Qt::PlainText}, this);
    m_verdict->setObjectName(QStringLiteral("shortcutVerdict"));
    verdictRow->addWidget(m_verdict, 1);
    m_try = new QPushButton(this);
    verdictRow->addWidget(m_try, 0, Qt::AlignTop);
    column->addLayout(verdictRow);
    connect(m_try, &QPushButton::clicked, this, [this] {
        if (m_suggestion)
            useTrigger(*m_suggestion);
    });

    m_problems = captionLabel(this, false);
    PageColors::setTextColor(m_problems, PageColors::orange());
    column->addWidget(m_problems);

    // The desktop's way: what it takes to make the desktop run Voxtrel for the keys.
    m_desktopWay = new QWidget(this);
    auto* way = new QVBoxLayout(m_desktopWay);
    way->setContentsMargins(0, 0, 0, 0);
    way->setSpacing(6);
    m_desktopDetail = StyledLabel::create(
        QString(), {.style = TextStyle::callout, .wordWrap = true, .format = Qt::PlainText}, m_desktopWay);
    way->addWidget(m_desktopDetail);
    // Shown as plain, selectable text in a fixed-width font, since these lines are meant to be
    // taken over exactly as they stand.
    m_configLines = new QLabel(m_desktopWay);
    m_configLines->setTextFormat(Qt::PlainText);
    m_configLines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_configLines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_configLines->setWordWrap(true);
    way->addWidget(m_configLines);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_desktopAction = new QPushButton(m_desktopWay);
    buttons->addWidget(m_desktopAction);
    m_copy = new QPushButton(tr("Copy"), m_desktopWay);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    way->addLayout(buttons);
    m_desktopError = captionLabel(m_desktopWay, false);
    PageColors::setTextColor(m_desktopError, PageColors::orange());
    m_desktopError->hide();
    way->addWidget(m_desktopError);
    column->addWidget(m_desktopWay);
    connect(m_desktopAction, &QPushButton::clicked, this, &ShortcutStep::runDesktopAction);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Copies from the stored status and not from the label. refresh shows this button only
        // when that line isn't empty.
        QGuiApplication::clipboard()->setText(m_status.configLine);
        m_copy->setText(tr("Copied"));
    });

    m_tip = new QWidget(this);
    auto* tip = new QHBoxLayout(m_tip);
    tip->setContentsMargins(0, 0, 0, 0);
    tip->setSpacing(8);
    tip->addWidget(Icons::label(IconRole::keyboard, 16, &PageColors::secondary, m_tip), 0, Qt::AlignTop);
    tip->addWidget(
        StyledLabel::create(
            tr("Pick a combination your desktop doesn’t already use — Alt+Space opens the "
               "window menu on many desktops."),
            {.style = TextStyle::callout, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
            m_tip),
        1);
    column->addWidget(m_tip);

    m_keyboardSettings = new QPushButton(tr("Open Keyboard Settings"), this);
    column->addWidget(m_keyboardSettings, 0, Qt::AlignLeft);
    m_keyboardSettingsError = captionLabel(this, false);
    m_keyboardSettingsError->setText(
        tr("Couldn’t open your desktop’s keyboard settings — open them from your "
           "desktop’s settings to see which shortcuts are taken."));
    PageColors::setTextColor(m_keyboardSettingsError, PageColors::orange());
    m_keyboardSettingsError->hide();
    column->addWidget(m_keyboardSettingsError);
    // The result of opening the settings decides the message: a failure shows it, and a later
    // success hides it again.
    connect(m_keyboardSettings, &QPushButton::clicked, this,
            [this] { m_keyboardSettingsError->setVisible(!m_app.permissions().openKeyboardSettings()); });

    // These can change without this step being touched, for example when a setting is changed
    // elsewhere, so each of them leads to the same full refresh.
    SettingsStore& settings = m_app.settings();
    connect(&settings, &SettingsStore::triggerChanged, this, &ShortcutStep::refresh);
    connect(&settings, &SettingsStore::shortcutBehaviourChanged, this, &ShortcutStep::refresh);
    connect(&m_app, &AppState::shortcutProblemsChanged, this, &ShortcutStep::refresh);
    connect(&m_app.permissions(), &PermissionsManager::capabilitiesChanged, this, &ShortcutStep::refresh);
    refresh();
}

ShortcutStep::~ShortcutStep() {
    // A recorder still listening stops while this step can take its report (the monitor resumes).
    m_recorder->stopListening();
    // The recorder is a child and is destroyed later, by the QWidget destructor. Without its
    // connections it can't call into a step whose own members are already gone.
    disconnect(m_recorder, nullptr, this, nullptr);
}

void ShortcutStep::useTrigger(const Trigger& trigger) {
    m_app.settings().setTrigger(trigger);
    m_app.triggerMonitor().setTrigger(trigger);
    // The refresh that follows the settings' signal may come before the monitor has the new
    // trigger; this one comes after both have it.
    refresh();
}

// Relies on the verdict and status stored by the last refresh and asks the app nothing new.
bool ShortcutStep::shortcutIsDead() const {
    return !deadReason().isEmpty();
}

// Says why the chosen shortcut won't be heard, or returns an empty string when nothing speaks
// against it. A shortcut taken by something else comes first, as the more concrete reason, before
// the state of the desktop capability.
QString ShortcutStep::deadReason() const {
    if (m_shortcutVerdict.isTaken())
        return tr("%1 is taken by %2.")
            .arg(m_app.settings().trigger().displayText(), m_shortcutVerdict.takenBy);
    using State = CapabilityStatus::State;
    // A needed action counts against the shortcut only while nothing is under way: needsAction
    // with waiting set gives no reason here, whereas unavailable gives its detail either way.
    if ((m_status.state == State::needsAction && !m_status.waiting) || m_status.state == State::unavailable)
        return m_status.detail;
    return {};
}

// Works out the whole step again and keeps nothing from the previous call. The status and the
// verdict are fetched first because the texts and visibilities further down depend on them.
void ShortcutStep::refresh() {
    const Trigger trigger = m_app.settings().trigger();
    m_recorder->setTrigger(trigger);
    m_status = m_app.permissions().capabilityStatus(Capability::shortcut);

    // Where the monitor can't offer holding, the caption describes toggling, whatever the settings
    // say. The saved behaviour itself is left alone.
    const ShortcutBehaviour behaviour = m_app.triggerMonitor().holdAvailable()
                                            ? m_app.settings().shortcutBehaviour()
                                            : ShortcutBehaviour::toggle;
    m_caption->setText(shortcutCaption(behaviour) + QLatin1Char(' ') + m_app.cancelHint());
    m_chosen->setText(m_app.firstShortcutNote());
    // The note appears only when there is one and the trigger differs from the default, so it goes
    // away once the user returns to the default shortcut.
    m_chosen->setVisible(!m_app.firstShortcutNote().isEmpty() && trigger != Trigger::defaultDictation());

    // Where the desktop picks the keys, the recorder would only make a suggestion: its dialog or
    // settings decide. Elsewhere the recorded keys are the ones that count.
    const bool desktopPicks = m_app.triggerMonitor().desktopChoosesKeys();
    m_recorder->setVisible(!desktopPicks);
    m_tip->setVisible(!desktopPicks);

    // The live verdict, not while the recorder listens (the monitor has let go of the keys then).
    m_shortcutVerdict = desktopPicks || m_recorder->listening() ? ShortcutVerdict::unchecked()
                                                                : m_app.shortcutVerdict(trigger);
    // Dropped on each pass, so a suggestion made for an earlier shortcut can't linger; only the
    // taken case sets it again.
    m_suggestion.reset();
    switch (m_shortcutVerdict.state) {
    case ShortcutVerdict::State::works:
        // Free keys alone don't mean that the shortcut works. If the capability isn't working yet,
        // the text claims no more than that nothing else uses the keys.
        if (m_status.works()) {
            m_verdict->setText(tr("✓ Works here"));
            PageColors::setTextColor(m_verdict, PageColors::green());
        } else {
            m_verdict->setText(tr("✓ Nothing on this desktop uses %1.").arg(trigger.displayText()));
            PageColors::setTextColor(m_verdict, PageColors::green());
        }
        break;
    case ShortcutVerdict::State::taken:
        // There may be no free shortcut to offer. The text then asks for another recording, and
        // the "Use …" button stays hidden.
        m_suggestion = m_app.freeShortcutBesides(trigger);
        m_verdict->setText(
            m_suggestion
                ? tr("Taken by %1 — try %2").arg(m_shortcutVerdict.takenBy, m_suggestion->displayText())
                : tr("Taken by %1 — record another combination").arg(m_shortcutVerdict.takenBy));
        PageColors::setTextColor(m_verdict, PageColors::orange());
        break;
    case ShortcutVerdict::State::unchecked:
        // The empty text is what hides the label below.
        m_verdict->clear();
        break;
    }
    m_verdict->setVisible(!m_verdict->text().isEmpty());
    m_try->setVisible(m_suggestion.has_value());
    if (m_suggestion)
        m_try->setText(tr("Use %1").arg(m_suggestion->displayText()));

    // Refusals the monitor met besides the dictation shortcut's own (the cycle shortcut, Esc).
    const QStringList problems = m_app.shortcutProblems();
    m_problems->setText(problems.join(QLatin1Char('\n')));
    // Hidden while the shortcut is taken, because the verdict above already names the conflict.
    m_problems->setVisible(!problems.isEmpty() && !m_shortcutVerdict.isTaken());

    // The desktop's way, wherever the desktop has a part in it.
    using Action = CapabilityStatus::Action;
    // Both parts are needed: the status must ask for copying and there must be a line to copy.
    // This flag then shows the line and its button together.
    const bool line = m_status.action == Action::copyConfigLine && !m_status.configLine.isEmpty();
    // Doubles as the button's visibility: an action that leaves this empty gets no button.
    QString action;
    switch (m_status.action) {
    case Action::setUpDesktopShortcut:
        action = tr("Add to GNOME’s shortcuts…");
        break;
    case Action::bindShortcut:
        action = tr("Bind the shortcut");
        break;
    // Listed one by one without a default, so that a compiler can warn when a new action is added
    // and not handled here.
    case Action::requestPermission:
    case Action::openKeyboardSettings:
    case Action::copyConfigLine:
    case Action::none:
        break;
    }
    // The desktop is involved when it handles the shortcut itself, when it needs something done,
    // or when it chooses the keys.
    const bool desktopHasAPart = m_status.state == CapabilityStatus::State::byDesktop ||
                                 m_status.state == CapabilityStatus::State::needsAction || desktopPicks;
    // The block also needs something to show. With the state byDesktop but no detail, line or
    // action it stays hidden and leaves no gap in the column.
    m_desktopWay->setVisible(desktopHasAPart && (!m_status.detail.isEmpty() || line || !action.isEmpty()));
    m_desktopDetail->setText(m_status.detail);
    m_desktopDetail->setVisible(!m_status.detail.isEmpty());
    m_configLines->setText(m_status.configLine);
    m_configLines->setVisible(line);
    m_copy->setVisible(line);
    m_desktopAction->setText(action);
    m_desktopAction->setVisible(!action.isEmpty());
}

void ShortcutStep::runDesktopAction() {
    // Asked for again at the click instead of using m_status, so the question and the action
    // tested below match the present state.
    const CapabilityStatus status = m_app.permissions().capabilityStatus(Capability::shortcut);
    // Adding shortcuts to GNOME's settings needs the user's consent first, while other actions go
    // straight on. An empty m_confirm counts as a refusal.
    if (status.action == CapabilityStatus::Action::setUpDesktopShortcut &&
        !(m_confirm &&
          m_confirm(this, tr("Voxtrel will add shortcuts to GNOME’s keyboard settings.\n\n%1\n\nYou can "
                             "change or remove them there at any time.")
                              .arg(status.detail))))
        return;
    // The lambda captures nothing and takes what it needs as parameters, because these are copied
    // into the coroutine's frame. Captures would live in the temporary lambda, which is gone once
    // the coroutine suspends and this method returns.
    [](QPointer<ShortcutStep> self, PermissionsManager* permissions) -> QCoro::Task<> {
        const QString problem = co_await permissions->fixCapability(Capability::shortcut);
        // The step may have been destroyed during the wait; the QPointer is null then, and no
        // member may be touched.
        if (!self)
            co_return;
        self->m_desktopError->setText(problem);
        // An empty answer means there is no problem to report, and it also hides the message of an
        // earlier attempt.
        self->m_desktopError->setVisible(!problem.isEmpty());
        // The attempt may have changed the capability, so the status, the verdict and the buttons
        // are worked out again.
        self->refresh();
    }(this, &m_app.permissions());
}

} // namespace kelvo
