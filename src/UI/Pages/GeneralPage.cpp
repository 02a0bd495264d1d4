/*
 * Builds the settings page as a column of cards and keeps their widgets in step with the
 * application state and the settings store. The make…Card methods create the widgets and connect
 * the user's input to setters; the refresh… methods read the stored state back and decide what is
 * shown. Most input is taken from signals that report user actions alone, so a refresh does not
 * write values back. The cards must be built before the first refresh, which uses their widgets
 * without checking for null. The login entry and the stored API key have no change signal
 * connected here, so they are read again when the page is shown.
 */
#include "UI/Pages/GeneralPage.h"

#include "AppState/AppState.h"
#include "AppState/SidebarPane.h"
#include "Hotkey/TriggerMonitor.h"
#include "Models/TranscriptionModel.h"
#include "Permissions/LaunchAtLogin.h"
#include "Permissions/PermissionsManager.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "UI/Pages/LanguageMultiSelect.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Pages/ScrollingPage.h"
#include "UI/Popup/HUDChooser.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/Divider.h"
#include "UI/Widgets/MenuText.h"
#include "UI/Widgets/RatingBars.h"
#include "UI/Widgets/StateGlyphs.h"
#include "UI/Widgets/StyledLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

QLabel* headline(const QString& text, QWidget* parent) {
    return StyledLabel::create(text,
                               {.style = TextStyle::headline,
                                .weight = QFont::DemiBold,
                                .color = parent->palette().color(QPalette::WindowText),
                                .wordWrap = true},
                               parent);
}

QLabel* caption(const QString& text, QWidget* parent) {
    return StyledLabel::create(text, {.style = TextStyle::caption, .secondary = true, .wordWrap = true},
                               parent);
}

// "Ready" with a green check, as an engine status.
QLabel* readyLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Rich text is what lets the check mark have its own colour while the word keeps the label's.
    label->setTextFormat(Qt::RichText);
    // A free function has no tr() of its own; borrowing the page's puts "Ready" in the same
    // translation context as the status methods below.
    label->setText(QStringLiteral("<span style=\"color:%1\">✓</span> %2")
                       .arg(PageColors::green().name(), GeneralPage::tr("Ready")));
    label->setFont(Typography::font(TextStyle::callout));
    return label;
}

} // namespace

GeneralPage::GeneralPage(AppState& app, ShortcutRecorder::KeySource keys, QWidget* parent)
    : QWidget(parent), m_app(app) {
    const ScrollingPage frame(this, 20, 640);
    QWidget* content = frame.content();
    QVBoxLayout* layout = frame.layout();
    layout->addWidget(
        new PageHeader(tr("Settings"), tr("How to dictate and what happens with the result."), content));
    layout->addWidget(makeShortcutCard(content, std::move(keys)));
    layout->addWidget(makeLanguagesCard(content));
    layout->addWidget(makeEnginesCard(content));
    layout->addWidget(makeBehaviorCard(content));
    layout->addWidget(makePopupCard(content));
    layout->addWidget(makeRulesCard(content));
    layout->addWidget(makePrivacyCard(content));

    SettingsStore& settings = m_app.settings();
    // One method serves all four signals because the hint line combines the trigger, the behaviour
    // and what the desktop can report.
    connect(&settings, &SettingsStore::triggerChanged, this, &GeneralPage::refreshShortcuts);
    connect(&settings, &SettingsStore::shortcutBehaviourChanged, this, &GeneralPage::refreshShortcuts);
    connect(&settings, &SettingsStore::cycleModeTriggerChanged, this, &GeneralPage::refreshShortcuts);
    connect(&m_app, &AppState::shortcutProblemsChanged, this, &GeneralPage::refreshShortcuts);
    connect(&settings, &SettingsStore::spokenLanguagesChanged, this, &GeneralPage::refreshLanguages);
    connect(&m_app, &AppState::modelReadyChanged, this, &GeneralPage::refreshEngines);
    connect(&m_app, &AppState::modelErrorChanged, this, &GeneralPage::refreshEngines);
    connect(&m_app, &AppState::whisperReadyChanged, this, &GeneralPage::refreshEngines);
    connect(&m_app, &AppState::whisperLoadingChanged, this, &GeneralPage::refreshEngines);
    connect(&m_app, &AppState::whisperProgressChanged, this, &GeneralPage::refreshEngines);
    connect(&m_app, &AppState::whisperErrorChanged, this, &GeneralPage::refreshEngines);
    // The list works because these signals share one signature, which gives the pointers one type.
    // A signal with other parameters needs a connect of its own.
    for (auto signal : {&SettingsStore::keepHistoryChanged, &SettingsStore::restoreClipboardChanged,
                        &SettingsStore::playFeedbackSoundChanged, &SettingsStore::showDockIconChanged,
                        &SettingsStore::airgapModeChanged, &SettingsStore::whisperFastShortClipsChanged})
        connect(&settings, signal, this, &GeneralPage::refreshBehavior);
    connect(&settings, &SettingsStore::hudStyleChanged, this, &GeneralPage::refreshPopup);
    connect(&settings, &SettingsStore::hudPositionChanged, this, &GeneralPage::refreshPopup);
    connect(&settings, &SettingsStore::appModeRulesChanged, this, &GeneralPage::refreshRules);
    // Each rule's row lists all modes in its picker, so a renamed, added or deleted mode means new
    // rows as well.
    connect(&settings, &SettingsStore::modesChanged, this, &GeneralPage::refreshRules);

    readLaunchAtLogin();
    refreshShortcuts();
    refreshLanguages();
    refreshEngines();
    refreshBehavior();
    refreshPopup();
    refreshRules();
}

GeneralPage::~GeneralPage() {
    // As for the onboarding: a listening recorder reports its end while the page is whole.
    for (ShortcutRecorder* recorder : {m_dictation, m_cycle}) {
        if (!recorder)
            continue;
        // The order matters. Stopping first lets the listeningChanged handler lift the monitor's
        // suspension while the members it reads still exist; the disconnect then keeps the
        // recorder, which is destroyed later as a child widget, from calling into a page that is
        // already gone.
        recorder->stopListening();
        disconnect(recorder, nullptr, this, nullptr);
    }
}

QWidget* GeneralPage::makeShortcutCard(QWidget* parent, ShortcutRecorder::KeySource keys) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(10);
    column->addWidget(headline(tr("Dictation shortcut"), card));
    column->addWidget(
        caption(tr("Click the field, then press the key you want. Pick a combination your desktop doesn’t "
                   "already use — Alt+Space opens the window menu on many desktops."),
                card));
    // The key source is copied into each of the two recorders, so it is not moved here.
    m_dictation = new ShortcutRecorder(keys, card);
    column->addWidget(m_dictation, 0, Qt::AlignLeft);

    auto* behaviourRow = new QHBoxLayout;
    behaviourRow->setSpacing(8);
    auto* behaviourLabel = StyledLabel::create(tr("Shortcut behaviour"), {.style = TextStyle::body}, card);
    behaviourRow->addWidget(behaviourLabel);
    m_behaviour = new QComboBox(card);
    m_behaviour->setObjectName(QStringLiteral("shortcutBehaviour"));
    m_behaviour->setAccessibleName(tr("Shortcut behaviour"));
    // The raw value travels as item data. refreshShortcuts() finds the entry by it, whatever the
    // visible text says in the current language.
    for (ShortcutBehaviour behaviour : allShortcutBehaviours)
        m_behaviour->addItem(displayName(behaviour), rawValue(behaviour));
    // activated fires when the user picks an entry, not on setCurrentIndex(), so
    // refreshShortcuts() cannot cause a write. A raw value that matches no behaviour is dropped.
    connect(m_behaviour, &QComboBox::activated, this, [this](int index) {
        if (const auto behaviour = shortcutBehaviourFromRaw(m_behaviour->itemData(index).toString()))
            m_app.settings().setShortcutBehaviour(*behaviour);
    });
    behaviourRow->addWidget(m_behaviour);
    behaviourRow->addStretch(1);
    column->addLayout(behaviourRow);
    // Created empty; refreshShortcuts() composes the text.
    m_shortcutHint = caption(QString(), card);
    column->addWidget(m_shortcutHint);
    // The store and the running monitor are told separately: the first keeps the choice, the
    // second puts it into effect. Leaving out either call would let the two disagree. The same
    // pair appears in the handlers of the cycle shortcut.
    connect(m_dictation, &ShortcutRecorder::captured, this, [this](const Trigger& trigger) {
        m_app.settings().setTrigger(trigger);
        m_app.triggerMonitor().setTrigger(trigger);
    });
    // Plain text, so that characters such as "<" in a problem's text are shown and not read as
    // markup.
    m_problems = StyledLabel::create(QString(),
                                     {.style = TextStyle::caption,
                                      .color = PageColors::orange(),
                                      .wordWrap = true,
                                      .format = Qt::PlainText},
                                     card);
    column->addWidget(m_problems);

    // A container of its own lets refreshShortcuts() show or hide the caption and the button with
    // one call.
    m_fnTip = new QWidget(card);
    auto* tip = new QVBoxLayout(m_fnTip);
    tip->setContentsMargins(0, 0, 0, 0);
    tip->addWidget(
        caption(tr("Pick a combination your desktop doesn’t already use — Alt+Space opens the window "
                   "menu on many desktops."),
                m_fnTip));
    auto* openKeyboard = new QPushButton(tr("Open Keyboard Settings"), m_fnTip);
    connect(openKeyboard, &QPushButton::clicked, this,
            [this] { m_app.permissions().openKeyboardSettings(); });
    tip->addWidget(openKeyboard, 0, Qt::AlignLeft);
    column->addWidget(m_fnTip);

    column->addSpacing(2);
    column->addWidget(new Divider(card));
    column->addSpacing(2);
    column->addWidget(StyledLabel::create(
        tr("Quick mode switch"), {.style = TextStyle::subheadline, .weight = QFont::Medium, .wordWrap = true},
        card));
    column->addWidget(
        caption(tr("Cycle to the next mode (As spoken → Polished → Command → …) without opening the "
                   "menu. A label briefly shows the new mode."),
                card));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_cycleSet = new QPushButton(tr("Set a shortcut…"), card);
    // Takes the default combination at once and does not start listening. The change signal then
    // swaps this button for the recorder and "Off", where the user can pick another combination.
    connect(m_cycleSet, &QPushButton::clicked, this, [this] {
        const Trigger trigger = Trigger::defaultCycle();
        m_app.settings().setCycleModeTrigger(trigger);
        m_app.triggerMonitor().setCycleTrigger(trigger);
    });
    row->addWidget(m_cycleSet);
    m_cycle = new ShortcutRecorder(keys, card);
    connect(m_cycle, &ShortcutRecorder::captured, this, [this](const Trigger& trigger) {
        m_app.settings().setCycleModeTrigger(trigger);
        m_app.triggerMonitor().setCycleTrigger(trigger);
    });
    // The two recorders share one key source: one starting stops the other first, and the monitor
    // stays suspended while either listens.
    connect(m_dictation, &ShortcutRecorder::aboutToListen, m_cycle, &ShortcutRecorder::stopListening);
    connect(m_cycle, &ShortcutRecorder::aboutToListen, m_dictation, &ShortcutRecorder::stopListening);
    for (ShortcutRecorder* recorder : {m_dictation, m_cycle}) {
        connect(recorder, &ShortcutRecorder::listeningChanged, this, [this] {
            // Asks both recorders and not just the one that sent the signal, so one of them ending
            // does not wake the monitor while the other still listens.
            m_app.triggerMonitor().setSuspended(m_dictation->listening() || m_cycle->listening());
        });
    }
    row->addWidget(m_cycle);
    m_cycleOff = new QPushButton(tr("Off"), card);
    connect(m_cycleOff, &QPushButton::clicked, this, [this] {
        // An empty optional means there is no cycle shortcut, which also brings "Set a shortcut…"
        // back.
        m_app.settings().setCycleModeTrigger(std::nullopt);
        m_app.triggerMonitor().setCycleTrigger(std::nullopt);
    });
    row->addWidget(m_cycleOff);
    row->addStretch(1);
    column->addLayout(row);
    return card;
}

QWidget* GeneralPage::makeLanguagesCard(QWidget* parent) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(headline(tr("Languages you speak"), card));
    column->addWidget(caption(
        tr("Locks dictation to the languages you actually use. If the on-device model mis-hears a short "
           "phrase as "
           "another language’s script (e.g. accidental Russian/Cyrillic), Voxtrel re-transcribes it in your "
           "primary language. The AI clean-up also corrects mis-heard languages."),
        card));
    // A click goes to the application state. The selection shown is then set from the store by
    // refreshLanguages() when spokenLanguagesChanged arrives.
    m_languages =
        new LanguageMultiSelect([this](const QString& code) { m_app.toggleSpokenLanguage(code); }, card);
    column->addWidget(m_languages);
    m_languagesHint =
        StyledLabel::create(tr("None selected — pick yours to stop accidental languages (e.g. Russian). The "
                               "first one is the primary."),
                            {.style = TextStyle::caption2, .tertiary = true, .wordWrap = true}, card);
    column->addWidget(m_languagesHint);
    return card;
}

// Creates the status widgets for every state an engine can be in, side by side. refreshEngines()
// later picks among them by visibility alone, so nothing is created or deleted when a state
// changes.
QWidget* GeneralPage::makeEnginesCard(QWidget* parent) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(12);
    column->addWidget(headline(tr("Speech engines"), card));
    const QColor blue(0x2f, 0x7c, 0xf6);
    for (TranscriptionModel model : allTranscriptionModels) {
        // Parakeet gets no divider above it, which looks right as long as it is the first entry of
        // allTranscriptionModels.
        if (model != TranscriptionModel::parakeetV3)
            column->addWidget(new Divider(card));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        const IconRole role = model == TranscriptionModel::parakeetV3            ? IconRole::waveform
                              : model == TranscriptionModel::whisperLargeV3Turbo ? IconRole::globe
                                                                                 : IconRole::sparkles;
        QLabel* icon = model == TranscriptionModel::gpt4oTranscribe
                           ? Icons::label(role, 26, PageColors::green(), card)
                           : Icons::label(role, 26, &PageColors::accent, card);
        // The same width for every icon keeps the texts of all engines aligned on the left.
        icon->setFixedWidth(30);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* info = new QVBoxLayout;
        info->setSpacing(5);
        auto* name = new QLabel(displayLabel(model), card);
        name->setFont(Typography::font(TextStyle::body, QFont::DemiBold));
        info->addWidget(name);
        info->addWidget(caption(descriptionLine(model), card));
        auto* ratings = new QHBoxLayout;
        ratings->setSpacing(14);
        ratings->addWidget(new RatingBars(tr("Accuracy"), accuracyRating(model), PageColors::green(), card));
        ratings->addWidget(new RatingBars(tr("Speed"), speedRating(model), blue, card));
        ratings->addStretch(1);
        info->addLayout(ratings);
        // refreshBehavior() uses m_whisperFast without a check, so Whisper has to stay in
        // allTranscriptionModels, or this box must be created elsewhere.
        if (model == TranscriptionModel::whisperLargeV3Turbo) {
            m_whisperFast = new QCheckBox(tr("Fast mode for short dictations"), card);
            m_whisperFast->setToolTip(
                tr("Encodes only the audio you spoke instead of a full 30-second window, so short "
                   "dictations come back in a fraction of the time. Turn it off if Whisper’s text "
                   "seems less accurate on short dictations."));
            connect(m_whisperFast, &QCheckBox::clicked, &m_app.settings(),
                    &SettingsStore::setWhisperFastShortClips);
            info->addWidget(m_whisperFast);
        }
        row->addLayout(info, 1);

        auto* status = new QHBoxLayout;
        status->setSpacing(6);
        // There is no default case, so a compiler that checks switches can point out a new model
        // that has no status widgets yet.
        switch (model) {
        case TranscriptionModel::parakeetV3:
            m_parakeetReady = readyLabel(card);
            m_parakeetLoading = StyledLabel::create(
                tr("Downloading…"),
                {.style = TextStyle::callout, .color = PageColors::orange(), .wordWrap = true}, card);
            m_parakeetImport = new QPushButton(tr("Import model file…"), card);
            connect(m_parakeetImport, &QPushButton::clicked, this,
                    [this] { m_app.importModelFile(TranscriptionModel::parakeetV3); });
            status->addWidget(m_parakeetReady);
            status->addWidget(m_parakeetLoading);
            status->addWidget(m_parakeetImport);
            break;
        case TranscriptionModel::whisperLargeV3Turbo:
            m_whisperReady = readyLabel(card);
            m_whisperProgress = new QProgressBar(card);
            // QProgressBar counts in whole numbers. A range of 1000 turns the fraction from 0 to 1
            // into steps of a tenth of a percent.
            m_whisperProgress->setRange(0, 1000);
            m_whisperProgress->setTextVisible(false);
            m_whisperProgress->setFixedSize(90, 6);
            m_whisperButton = new QPushButton(tr("Download"), card);
            // The same button starts the first download and a retry after an error;
            // refreshEngines() changes just its text.
            connect(m_whisperButton, &QPushButton::clicked, this, [this] { m_app.loadWhisper(); });
            m_whisperImport = new QPushButton(tr("Import model file…"), card);
            connect(m_whisperImport, &QPushButton::clicked, this,
                    [this] { m_app.importModelFile(TranscriptionModel::whisperLargeV3Turbo); });
            status->addWidget(m_whisperReady);
            status->addWidget(m_whisperProgress);
            status->addWidget(m_whisperButton);
            status->addWidget(m_whisperImport);
            break;
        case TranscriptionModel::gpt4oTranscribe:
            m_gptReady = readyLabel(card);
            m_openAIButton = new QPushButton(Icons::icon(IconRole::key, PageColors::orange(), 14),
                                             tr("Needs OpenAI key"), card);
            PageColors::setTextColor(m_openAIButton, PageColors::orange());
            // The key is entered on another pane. This page notices it when it is shown again and
            // showEvent() calls refreshEngines().
            connect(m_openAIButton, &QPushButton::clicked, this,
                    [this] { m_app.setMainPane(SidebarPane::keys); });
            status->addWidget(m_gptReady);
            status->addWidget(m_openAIButton);
            break;
        }
        row->addLayout(status);
        column->addLayout(row);
    }
    column->addWidget(StyledLabel::create(
        tr("Pick an engine per mode under Modes. Ratings are rough guides — accuracy vs. speed trade off."),
        {.style = TextStyle::caption2, .tertiary = true, .wordWrap = true}, card));
    return card;
}

QWidget* GeneralPage::makeBehaviorCard(QWidget* parent) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(headline(tr("Behavior"), card));
    SettingsStore& settings = m_app.settings();
    m_launch = new QCheckBox(tr("Launch Voxtrel at login"), card);
    connect(m_launch, &QCheckBox::clicked, this, [this](bool on) {
        m_app.launchAtLogin().set(on);
        // Show what the system really did: a refused or pending registration reads back as off.
        readLaunchAtLogin();
    });
    m_history = new QCheckBox(tr("Keep dictation history"), card);
    // clicked carries the new state and is not emitted by setChecked(), so the box can be wired
    // straight to the setter and still be set by refreshBehavior().
    connect(m_history, &QCheckBox::clicked, &settings, &SettingsStore::setKeepHistory);
    m_clipboard = new QCheckBox(tr("Restore clipboard after pasting"), card);
    connect(m_clipboard, &QCheckBox::clicked, &settings, &SettingsStore::setRestoreClipboard);
    m_sound = new QCheckBox(tr("Play a sound when text is inserted"), card);
    connect(m_sound, &QCheckBox::clicked, &settings, &SettingsStore::setPlayFeedbackSound);
    m_taskbar = new QCheckBox(tr("Show Voxtrel in the taskbar"), card);
    connect(m_taskbar, &QCheckBox::clicked, this, [this](bool on) {
        // applyDockPolicy() takes no argument, so the new value is stored before the call.
        m_app.settings().setShowDockIcon(on);
        m_app.applyDockPolicy();
    });
    for (QCheckBox* box : {m_launch, m_history, m_clipboard, m_sound, m_taskbar})
        column->addWidget(box);
    // Why the login entry was not pointed at this copy; it names paths, so never markup.
    m_launchRefusal = StyledLabel::create(
        QString(),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, card);
    // Has to follow the loop. Until m_launch is in the layout, indexOf() returns -1 and the label
    // would land at position 0, above the headline, instead of right under its box.
    column->insertWidget(column->indexOf(m_launch) + 1, m_launchRefusal);
    // The text depends on whether the taskbar entry is on; refreshBehavior() fills it in.
    m_taskbarCaption = caption(QString(), card);
    column->addWidget(m_taskbarCaption);
    // However a recording starts, it ends by itself at this length (with a warning 30 s before).
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(tr("Stop a recording after"), card));
    m_recordingLimit = new QSpinBox(card);
    // Must come before setValue(). A new QSpinBox ends at 99, so a stored limit of 120 would be
    // cut to 99 if the value were set first.
    m_recordingLimit->setRange(1, 120);
    m_recordingLimit->setSuffix(tr(" min"));
    m_recordingLimit->setValue(settings.maxRecordingMinutes());
    m_recordingLimit->setAccessibleName(tr("Longest recording, in minutes"));
    // Connected after setValue(), so a stored value outside 1 to 120 is limited on screen without
    // being written back. Unlike clicked, valueChanged also reports changes made by code, and it
    // fires while typing: entering 45 stores 4, then 45.
    connect(m_recordingLimit, &QSpinBox::valueChanged, &settings, &SettingsStore::setMaxRecordingMinutes);
    limitRow->addWidget(m_recordingLimit);
    limitRow->addStretch(1);
    column->addLayout(limitRow);
    return card;
}

QWidget* GeneralPage::makePopupCard(QWidget* parent) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(headline(tr("Recording pop-up"), card));
    column->addWidget(caption(tr("The bar that appears while you dictate."), card));
    m_hud = new HUDChooser(card);
    // The choice goes into the settings, and their change signal runs refreshPopup(), which sets
    // the chooser and the hint from the stored value.
    connect(m_hud, &HUDChooser::styleChosen, this,
            [this](HUDStyle style) { m_app.settings().setHudStyle(style); });
    connect(m_hud, &HUDChooser::positionChosen, this,
            [this](HUDPosition position) { m_app.settings().setHudPosition(position); });
    column->addWidget(m_hud);
    m_fullHint =
        caption(tr("Full mode streams a live (rough) transcript as you speak — your accurate text always "
                   "appears when you stop."),
                card);
    column->addWidget(m_fullHint);
    return card;
}

QWidget* GeneralPage::makeRulesCard(QWidget* parent) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(headline(tr("Per-app modes"), card));
    column->addWidget(caption(
        tr("Switch mode automatically when you focus an app (e.g. Slack → casual, Mail → polished)."), card));
    // The rule rows get their own container, so refreshRules() can empty its whole layout without
    // touching the headline, caption and button around it.
    m_rules = new QWidget(card);
    m_rulesLayout = new QVBoxLayout(m_rules);
    m_rulesLayout->setContentsMargins(0, 0, 0, 0);
    m_rulesLayout->setSpacing(6);
    column->addWidget(m_rules);
    // A push button lays its menu arrow out beside the text (a tool button drew it over the text).
    m_addApp = new QPushButton(tr("Add app…"), card);
    auto* menu = new QMenu(m_addApp);
    // The running applications are read each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Removes the entries of the previous opening, which would otherwise pile up and offer
        // applications that have since quit.
        menu->clear();
        // The handler captures a copy of the entry, because the loop's reference does not last
        // until the user clicks.
        for (const RunningApplication& running : m_app.runningRegularApps()) {
            menu->addAction(MenuText::literal(running.name), this,
                            [this, running] { m_app.addAppRule(running.bundleID, running.name); });
        }
        // A disabled entry explains why there is nothing to pick; without it the menu would open
        // empty.
        if (menu->isEmpty())
            menu->addAction(tr("No other apps are running"))->setEnabled(false);
    });
    m_addApp->setMenu(menu);
    column->addWidget(m_addApp, 0, Qt::AlignLeft);
    // A desktop that does not tell which app is in front (GNOME on Wayland) cannot switch modes per
    // app: say so instead of keeping rules that would never match.
    const QString unavailable = m_app.workspace().frontmostUnavailableReason();
    // Checked once, while the card is built. Only adding is switched off: refreshRules() still
    // lists existing rules, and they can be edited and removed.
    if (!unavailable.isEmpty()) {
        QLabel* note = caption(tr("Not available on this desktop: ") + unavailable, card);
        note->setObjectName(QStringLiteral("rulesUnavailable"));
        column->addWidget(note);
        m_addApp->setEnabled(false);
    }
    return card;
}

QWidget* GeneralPage::makePrivacyCard(QWidget* parent) {
    auto* card = new Card(parent);
    QVBoxLayout* column = card->contentLayout();
    auto* title = new QHBoxLayout;
    auto* shield = new QLabel(card);
    // Drawn at the screen's pixel ratio, so the icon stays sharp on a scaled display: at a ratio
    // of 2, a 16-point icon needs 32 pixels a side.
    shield->setPixmap(Icons::pixmap(IconRole::permissions, 16, PageColors::green(), devicePixelRatioF()));
    title->addWidget(shield);
    title->addWidget(headline(tr("Privacy"), card));
    title->addStretch(1);
    column->addLayout(title);
    auto* statements = new QVBoxLayout;
    statements->setSpacing(7);
    for (const QString& text :
         {tr("Your voice is transcribed entirely on this computer."), tr("Audio is never written to disk."),
          tr("No account, no telemetry, no Voxtrel server — ever."),
          tr("AI clean-up (optional) goes directly to your chosen provider with your own key.")}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* check = new QLabel(card);
        check->setPixmap(StateGlyphs::pixmap(StateGlyphs::Glyph::checkCircleFill, 12, PageColors::green(),
                                             devicePixelRatioF()));
        row->addWidget(check);
        // The stretch of 1 gives the caption all the width the check mark leaves, which it needs
        // for wrapping.
        row->addWidget(caption(text, card), 1);
        statements->addLayout(row);
    }
    column->addLayout(statements);
    m_airgap = new QCheckBox(tr("Airgap mode — block all network"), card);
    // This box sits in the privacy card, but its state is set by refreshBehavior() together with
    // the other switches.
    connect(m_airgap, &QCheckBox::clicked, &m_app.settings(), &SettingsStore::setAirgapMode);
    column->addWidget(m_airgap);
    column->addWidget(
        caption(tr("When on, Voxtrel makes zero outbound connections: AI clean-up is disabled and "
                   "everything stays on-device. Verify it with OpenSnitch."),
                card));
    return card;
}

void GeneralPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. The re-read is kept for shows made by the application, such as opening this page.
    if (!event->spontaneous()) {
        readLaunchAtLogin();
        refreshEngines();
    }
}

// Reads the real state from the system, not the value last asked for. setChecked() does not emit
// clicked, so this cannot register or unregister anything.
void GeneralPage::readLaunchAtLogin() {
    m_launch->setChecked(m_app.launchAtLogin().isEnabled());
    // The refusal is read separately from the check state, so its text can appear with the box on
    // or off. An empty text hides the label and leaves no gap.
    const QString refusal = m_app.launchAtLogin().repairRefusal();
    m_launchRefusal->setText(refusal);
    m_launchRefusal->setVisible(!refusal.isEmpty());
}

// Sets the whole shortcut card from the settings, the monitor and the reported problems. It is
// safe to repeat, since every text is composed anew and nothing is added to an earlier one.
void GeneralPage::refreshShortcuts() {
    const SettingsStore& settings = m_app.settings();
    m_dictation->setTrigger(settings.trigger());
    m_fnTip->setVisible(settings.trigger().isFnKey());
    const ShortcutBehaviour behaviour = settings.shortcutBehaviour();
    // findData() returns -1 when no entry carries the value, which leaves the box without a
    // selection.
    m_behaviour->setCurrentIndex(m_behaviour->findData(rawValue(behaviour)));
    const Trigger& trigger = settings.trigger();
    // The fn key is written as "fn" here; every other trigger gives its own display text.
    const QString keys = trigger.isFnKey() ? QStringLiteral("fn") : trigger.displayText();
    QString hint = kelvo::shortcutHint(behaviour, keys) + QLatin1Char('.');
    // Only this behaviour tells a short press from a hold, so only here is the limit worth naming.
    // The number comes from TriggerMonitor, so the text follows if it changes.
    if (behaviour == ShortcutBehaviour::both)
        hint += tr(" Held for less than %1 ms, it starts dictating until you press it again.")
                    .arg(TriggerMonitor::holdThresholdMs);
    // Without release reports a hold cannot be recognised. Someone who chose toggle loses nothing
    // by that, so the sentence is left out for them.
    if (!m_app.triggerMonitor().holdAvailable() && behaviour != ShortcutBehaviour::toggle)
        hint += tr(" This desktop doesn’t report when the key is let go, so the shortcut toggles.");
    // What cancels follows the desktop: Esc only where it reaches the app.
    hint += QLatin1Char(' ') + m_app.cancelHint();
    m_shortcutHint->setText(hint);
    const QStringList problems = m_app.shortcutProblems();
    // One problem per line. With none, the label is hidden so that it takes no space in the card.
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    const std::optional<Trigger>& cycle = settings.cycleModeTrigger();
    // Either the "Set a shortcut…" button is shown, or the recorder together with "Off", never
    // both.
    m_cycleSet->setVisible(!cycle);
    m_cycle->setVisible(cycle.has_value());
    m_cycleOff->setVisible(cycle.has_value());
    // With no shortcut stored there is nothing to pass on; the hidden recorder keeps its last
    // trigger until a new one is set.
    if (cycle)
        m_cycle->setTrigger(*cycle);
}

void GeneralPage::refreshLanguages() {
    const QStringList& codes = m_app.settings().spokenLanguages();
    m_languages->setSelected(codes);
    m_languagesHint->setVisible(codes.isEmpty());
}

void GeneralPage::refreshEngines() {
    // An error counts only while the model is not ready. That makes the three states exclude each
    // other: ready, failed with the import button, or otherwise "Downloading…".
    const bool parakeetFailed = !m_app.modelReady() && m_app.modelError().has_value();
    m_parakeetReady->setVisible(m_app.modelReady());
    m_parakeetLoading->setVisible(!m_app.modelReady() && !parakeetFailed);
    m_parakeetImport->setVisible(parakeetFailed);
    const bool whisperReady = m_app.whisperReady();
    // Ready wins over loading, so the progress bar cannot stay beside the green check when both
    // flags are set for a moment.
    const bool loading = !whisperReady && m_app.whisperLoading();
    m_whisperReady->setVisible(whisperReady);
    m_whisperProgress->setVisible(loading);
    // A progress of 0.4567 becomes 456.7 and is rounded to 457 of 1000. Clamping first keeps a
    // value such as 1.02 at 1000, inside the bar's range.
    m_whisperProgress->setValue(
        static_cast<int>(std::lround(std::clamp(m_app.whisperProgress(), 0.0, 1.0) * 1000)));
    // The button is for the idle state. After an error it reads "Retry", and importing a file is
    // offered next to it.
    m_whisperButton->setVisible(!whisperReady && !loading);
    m_whisperButton->setText(m_app.whisperError() ? tr("Retry") : tr("Download"));
    m_whisperImport->setVisible(!whisperReady && !loading && m_app.whisperError().has_value());
    // Asked anew on every call and not remembered, so a key added or removed meanwhile shows at
    // the next refresh.
    const bool hasKey = KeychainStore::hasKey(KeychainStore::Key::openAIAPIKey);
    m_gptReady->setVisible(hasKey);
    m_openAIButton->setVisible(!hasKey);
}

// Covers switches from three cards: behaviour, privacy and Whisper's fast mode. The login box is
// missing on purpose of its source: readLaunchAtLogin() sets it from the system, not from the
// settings.
void GeneralPage::refreshBehavior() {
    const SettingsStore& settings = m_app.settings();
    m_history->setChecked(settings.keepHistory());
    m_clipboard->setChecked(settings.restoreClipboard());
    m_sound->setChecked(settings.playFeedbackSound());
    m_taskbar->setChecked(settings.showDockIcon());
    // While the entry is shown, the caption tells what switching it off would do; once it is off,
    // it tells how to get back to this window.
    m_taskbarCaption->setText(
        settings.showDockIcon()
            ? tr("Off: run tray-only — no taskbar entry or Alt+Tab entry. Open Voxtrel from the tray icon.")
            : tr("Voxtrel is tray-only. Click the tray icon to open this window."));
    m_airgap->setChecked(settings.airgapMode());
    m_whisperFast->setChecked(settings.whisperFastShortClips());
}

void GeneralPage::refreshPopup() {
    const SettingsStore& settings = m_app.settings();
    m_hud->setStyle(settings.hudStyle());
    m_hud->setPosition(settings.hudPosition());
    // The hint describes the live transcript of the full style, so the other styles hide it.
    m_fullHint->setVisible(settings.hudStyle() == HUDStyle::full);
}

// Throws all rows away and builds them again from the settings, so the rows need no matching
// against the rules. It runs at the start and whenever the rules or the modes change.
void GeneralPage::refreshRules() {
    while (QLayoutItem* item = m_rulesLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // The rebuild can be triggered by a click in one of these very rows, for instance on
            // its trash button. Deleting the row at once would destroy a widget that is still
            // sending its signal, so deletion waits for the event loop, and the row is hidden and
            // detached until then.
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. The item is separate from its widget
        // and has to be deleted in its own right.
        delete item;
    }
    const SettingsStore& settings = m_app.settings();
    for (const AppModeRule& rule : settings.appModeRules()) {
        auto* row = new QWidget(m_rules);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(rule.appName, row);
        // The name comes from another application, so it is shown as it is and not read as markup.
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name);
        layout->addStretch(1);
        auto* picker = new QComboBox(row);
        picker->setMaximumWidth(150);
        // The id goes along as item data, so two modes with the same name stay distinct.
        for (const Mode& mode : settings.modes())
            picker->addItem(mode.name, mode.id);
        // A rule whose mode was deleted shows no selection until another mode is picked.
        picker->setCurrentIndex(picker->findData(rule.modeID));
        // The handlers below keep the id and not the rule, because the loop's reference is no
        // longer valid when they run.
        const QUuid ruleID = rule.id;
        // The captured picker is also the sender, so it exists whenever this runs. As activated
        // reports only the user's choice, selecting the stored mode above writes nothing.
        connect(picker, &QComboBox::activated, this, [this, picker, ruleID](int index) {
            m_app.setRuleMode(ruleID, picker->itemData(index).toUuid());
        });
        layout->addWidget(picker);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(IconRole::trash, QColor(0xd7, 0x3a, 0x3a), 15));
        remove->setToolTip(tr("Remove"));
        remove->setAccessibleName(tr("Remove the rule for %1").arg(rule.appName));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QToolButton::clicked, this, [this, ruleID] { m_app.removeAppRule(ruleID); });
        layout->addWidget(remove);
        m_rulesLayout->addWidget(row);
    }
    // An empty container would still take up the card's spacing, so it is hidden when there are no
    // rules.
    m_rules->setVisible(!settings.appModeRules().empty());
}

QString GeneralPage::parakeetStatus() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false
    // whenever the page is not on screen, and the status would then be wrong.
    if (!m_parakeetReady->isHidden())
        return tr("Ready");
    // The import button is shown only after a failure, so its text stands for the failed state.
    return m_parakeetImport->isHidden() ? m_parakeetLoading->text() : m_parakeetImport->text();
}

// Checks in the order ready, loading, idle, matching refreshEngines(). The bar shows no text, so
// the fixed, untranslated word "progress" stands for it; the idle state gives "Download" or
// "Retry".
QString GeneralPage::whisperStatus() const {
    if (!m_whisperReady->isHidden())
        return tr("Ready");
    if (!m_whisperProgress->isHidden())
        return QStringLiteral("progress");
    return m_whisperButton->text();
}

QString GeneralPage::gptStatus() const {
    // Of the two widgets exactly one is shown, depending on whether a key is stored, so checking
    // the label is enough.
    return m_gptReady->isHidden() ? m_openAIButton->text() : tr("Ready");
}

} // namespace kelvo
