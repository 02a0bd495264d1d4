/*
 * Edits one Mode through a form of cards. A control's signal hands a small change to edit(), which
 * applies it to a copy, keeps the copy in m_mode if it differs, redraws the form through refresh()
 * and starts the save timer. The value reaches SettingsStore when the timer fires, or earlier
 * through flush() when the editor is hidden or destroyed; m_lastWritten records what was last
 * handed over. Data flows back one way, from m_mode to the controls, and refresh() has to keep
 * those writes from looking like user edits.
 */
#include "UI/Pages/ModeEditor.h"

#include "Models/DictationLanguage.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Transcription/SpeechServerTranscriber.h"
#include "UI/Pages/CustomEndpointCard.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/StatusLine.h"
#include "UI/Widgets/StyledLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

namespace {

// The position here is also the row in the provider picker, and the handler maps the row back
// through this array. AIProvider::none has no row, because the "Clean up with AI" toggle stands
// for it.
constexpr std::array<AIProvider, 3> pickableProviders = {AIProvider::anthropic, AIProvider::openAI,
                                                         AIProvider::custom};

QString engineLabel(TranscriptionModel model) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // this switch when an engine is added.
    switch (model) {
    case TranscriptionModel::parakeetV3:
        return QStringLiteral("Parakeet V3 — on-device, 25 languages, fastest");
    case TranscriptionModel::whisperLargeV3Turbo:
        return QStringLiteral("Whisper large-v3-turbo — on-device, 100+ languages");
    case TranscriptionModel::gpt4oTranscribe:
        return QStringLiteral("GPT-4o Transcribe — cloud, most accurate (OpenAI key)");
    }
    return {};
}

// The engines on this computer that can stand in for the speech server.
constexpr std::array<TranscriptionModel, 2> fallbackEngines = {TranscriptionModel::parakeetV3,
                                                               TranscriptionModel::whisperLargeV3Turbo};

// A titled section of the form: a small heading above a card. An empty title leaves the heading out.
QVBoxLayout* addSection(QVBoxLayout* form, QWidget* parent, const QString& title) {
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, parent);
        heading->setFont(Typography::font(TextStyle::subheadline, QFont::DemiBold));
        PageColors::followTextColor(heading, &PageColors::secondary);
        heading->setContentsMargins(4, 6, 0, 0);
        form->addWidget(heading);
    }
    // The card is owned by the parent; the caller gets its content layout and adds rows there.
    auto* card = new Card(parent);
    form->addWidget(card);
    return card->contentLayout();
}

QComboBox* addPicker(QLayout* layout, QWidget* parent, const QString& title, const QString& objectName) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title, parent);
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(box);
    // QLayout itself has no addLayout(), hence the cast. It is unchecked, so callers must pass a
    // box layout, as the card sections and addGroup() layouts here are used.
    static_cast<QBoxLayout*>(layout)->addLayout(row);
    return box;
}

// Puts related controls in one plain widget, so refresh() can show or hide them with a single
// call. The inner layout is a QVBoxLayout, which callers rely on when they cast layout() back.
QWidget* addGroup(QLayout* layout, QWidget* parent, const QString& objectName) {
    auto* group = new QWidget(parent);
    group->setObjectName(objectName);
    auto* inner = new QVBoxLayout(group);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    layout->addWidget(group);
    return group;
}

// setChecked() emits toggled for changes made in code too. Without the blocker, refreshing a mode
// that uses OpenAI would check the AI box, run setUsesAI(true) and switch the mode to Anthropic.
void setCheckedQuietly(QCheckBox* box, bool on) {
    const QSignalBlocker blocker(box);
    box->setChecked(on);
}

void setTextQuietly(QLineEdit* field, const QString& text) {
    // setText() moves the cursor to the end and drops the undo history. While the user types,
    // edit() has already stored the same text, so this return leaves the cursor where it is in the
    // middle of a word.
    if (field->text() == text)
        return;
    const QSignalBlocker blocker(field);
    field->setText(text);
}

} // namespace

// m_lastWritten is copied from m_mode because the parameter has been moved from by then. This
// needs m_mode to be declared before it in the class, as members are initialised in declaration
// order. Both start equal, so opening and closing the editor writes nothing.
ModeEditor::ModeEditor(SettingsStore& settings, Mode mode, OneShotTimer::Factory timers, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_mode(std::move(mode)), m_lastWritten(m_mode),
      m_saveTimer(timers()) {
    build();
    // The selection affects the status card alone, so the rest of the form is left as it is. The
    // settings connected below appear in warnings and captions and need the full refresh().
    connect(&m_settings, &SettingsStore::selectedModeIDChanged, this, [this] { refreshStatus(); });
    connect(&m_settings, &SettingsStore::customEndpointURLChanged, this, [this] { refresh(); });
    connect(&m_settings, &SettingsStore::customKeyInTheClearForChanged, this, [this] { refresh(); });
    connect(&m_settings, &SettingsStore::speechServerURLChanged, this, [this] { refresh(); });
    // The status line and tier buttons take their colours from the palette when refreshed.
    PaletteFollower::follow(this, [this] { refresh(); });
}

ModeEditor::~ModeEditor() {
    // An edit made less than saveDelay ago exists only in this object and would be lost with it.
    flush();
}

void ModeEditor::flush() {
    // Cancelled first, so the pending callback does not write a second time after this one.
    // Stopping it loses nothing, because m_mode holds the newest edit.
    m_saveTimer->cancel();
    // Also covers an edit that was undone by hand: typing a letter and deleting it again brings
    // m_mode back to the last written value.
    if (m_mode == m_lastWritten)
        return;
    const auto& modes = m_settings.modes();
    // A mode deleted while its editor was open stays deleted.
    if (std::none_of(modes.begin(), modes.end(), [&](const Mode& m) { return m.id == m_mode.id; }))
        return;
    // Recorded before the store is called, so a flush() reached from something the store triggers
    // finds nothing left to write.
    m_lastWritten = m_mode;
    m_settings.upsert(m_mode);
}

void ModeEditor::scheduleSave() {
    // The callback gets its own copy of the mode as it stands after this edit, and that same copy
    // becomes m_lastWritten. The two therefore agree even if m_mode has moved on.
    const Mode value = m_mode;
    m_saveTimer->start(saveDelay, [this, value] {
        m_lastWritten = value;
        m_settings.upsert(value);
    });
}

// The path by which controls change the mode. The change runs at once, on a copy, so callers may
// capture locals by reference and the result can be compared with the current value before
// anything is saved.
void ModeEditor::edit(const std::function<void(Mode&)>& change) {
    Mode next = m_mode;
    change(next);
    // Clicking the tier already in use ends up here: Qt has just unchecked the checkable button,
    // the model ID comes out the same, and refresh() checks the button again. No save is
    // scheduled.
    if (next == m_mode) {
        refresh(); // puts a control that was not allowed to change back in line
        return;
    }
    // m_mode is replaced before refresh(), which reads the new values from it and not from the
    // copy.
    m_mode = std::move(next);
    refresh();
    scheduleSave();
}

// Turning AI on sets both provider and model, replacing what was there. Turning it off also ends
// command mode, which needs an AI to carry out the instruction, but leaves the model name in
// place.
void ModeEditor::setUsesAI(bool on) {
    edit([on](Mode& m) {
        if (on) {
            m.aiProvider = AIProvider::anthropic;
            m.aiModel = defaultModel(AIProvider::anthropic);
        } else {
            m.aiProvider = AIProvider::none;
            m.isCommand = false;
        }
    });
}

// A provider already chosen is kept. With none, switching command mode on brings in Anthropic and
// its default model; switching it off again does not undo that, so clean-up with AI stays on.
void ModeEditor::setCommandMode(bool on) {
    edit([on](Mode& m) {
        m.isCommand = on;
        if (on && m.aiProvider == AIProvider::none) {
            m.aiProvider = AIProvider::anthropic;
            m.aiModel = defaultModel(AIProvider::anthropic);
        }
    });
}

void ModeEditor::setProvider(AIProvider provider) {
    edit([provider](Mode& m) {
        // Picking the current provider again must not replace a model name typed by hand. The copy
        // stays unchanged, so edit() only refreshes.
        if (m.aiProvider == provider)
            return;
        m.aiProvider = provider;
        // When there is no model to suggest for the provider, the previous name stays in the field
        // for the user to edit.
        if (const auto model = modelWhenPicked(provider))
            m.aiModel = *model;
    });
}

void ModeEditor::chooseTier(ModelTier tier) {
    edit([tier](Mode& m) {
        // A provider without tiers has no model to map the tier to, so the call leaves the mode as
        // it is.
        if (hasTiers(m.aiProvider))
            m.aiModel = modelID(tier, m.aiProvider);
    });
}

void ModeEditor::resetInstructions() {
    // The text box is not touched here; refresh() puts the default prompt into it once the mode
    // has changed.
    edit([](Mode& m) { m.cleanupPrompt = Mode::defaultCleanupPrompt(); });
}

void ModeEditor::setTranslateTo(const std::optional<QString>& code) {
    // No value and an empty string both become an absent value. With one form for "no
    // translation", the comparison in edit() sees no difference between them.
    edit([&code](Mode& m) { m.translateTo = code && !code->isEmpty() ? code : std::nullopt; });
}

// The caption starts empty because for several toggles the wording depends on the state and is set
// in refresh(). Its object name is derived: "aiToggle" gives "aiToggleCaption".
ModeEditor::Toggle ModeEditor::addToggle(QLayout* layout, const QString& title, const QString& objectName) {
    Toggle toggle;
    toggle.box = new QCheckBox(title, this);
    toggle.box->setObjectName(objectName);
    toggle.caption = StyledLabel::create(
        QString(), {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, this);
    toggle.caption->setObjectName(objectName + QStringLiteral("Caption"));
    toggle.caption->setContentsMargins(24, 0, 0, 2);
    layout->addWidget(toggle.box);
    layout->addWidget(toggle.caption);
    return toggle;
}

// A warning is a flat button drawn like a line of text, and clicking it emits openKeysRequested.
// It carries no condition of its own: refresh() decides when it shows.
QPushButton* ModeEditor::addWarning(QLayout* layout, const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::font(TextStyle::callout));
    button->setIcon(Icons::icon(IconRole::warningFill, PageColors::orange(), 14));
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px 0; color: %1; }")
            .arg(PageColors::orange().name()));
    connect(button, &QPushButton::clicked, this, &ModeEditor::openKeysRequested);
    layout->addWidget(button);
    return button;
}

// Creates the controls and connects them, but fills in almost no values; that is left to
// refresh(). Pickers use activated and line edits use textEdited, which Qt emits for user actions
// only. Check boxes use toggled and the instructions box textChanged, which also fire on changes
// from code, so writes to those need their signals blocked.
void ModeEditor::build() {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 16, 20, 20);
    form->setSpacing(6);

    // Status
    {
        auto* section = addSection(form, this, QString());
        auto* row = new QHBoxLayout;
        m_status = new StatusLine(this);
        m_status->setObjectName(QStringLiteral("statusLine"));
        m_makeActive = new QPushButton(tr("Make active"), this);
        m_makeActive->setObjectName(QStringLiteral("makeActiveButton"));
        m_makeActive->setAutoDefault(false);
        row->addWidget(m_status);
        row->addStretch(1);
        row->addWidget(m_makeActive);
        section->addLayout(row);
        connect(m_makeActive, &QPushButton::clicked, this, [this] { m_settings.selectMode(m_mode.id); });
    }

    // Name
    {
        auto* section = addSection(form, this, tr("Name"));
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("nameField"));
        m_name->setPlaceholderText(tr("Mode name"));
        section->addWidget(m_name);
        connect(m_name, &QLineEdit::textEdited, this,
                [this](const QString& text) { edit([&text](Mode& m) { m.name = text; }); });
    }

    // Speech
    {
        auto* section = addSection(form, this, tr("Speech"));
        m_engine = addPicker(section, this, tr("Engine"), QStringLiteral("engineBox"));
        for (const auto model : allTranscriptionModels)
            m_engine->addItem(engineLabel(model), static_cast<int>(model));
        // The last entry: not a TranscriptionModel, so older versions still read the mode.
        m_engine->addItem(tr("Your speech server — set under API Keys"), -1);
        m_engineKeyWarning = addWarning(section, tr("Add your OpenAI key to use this engine →"),
                                        QStringLiteral("engineKeyWarning"));
        m_engineCaption =
            StyledLabel::create(tr("Cloud engine: audio is sent to OpenAI for the most accurate "
                                   "transcription. Uses your OpenAI key; disabled in Airgap mode."),
                                {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, this);
        m_engineCaption->setObjectName(QStringLiteral("engineCaption"));
        section->addWidget(m_engineCaption);

        m_serverGroup = addGroup(section, this, QStringLiteral("speechServerGroup"));
        m_serverWarning = addWarning(m_serverGroup->layout(), tr("Set your speech server’s address →"),
                                     QStringLiteral("speechServerWarning"));
        m_fallbackEngine = addPicker(m_serverGroup->layout(), this, tr("If the server can’t be reached"),
                                     QStringLiteral("fallbackEngineBox"));
        for (const auto model : fallbackEngines)
            m_fallbackEngine->addItem(displayLabel(model) + tr(" on this computer"), static_cast<int>(model));
        // Plain-text format, because the caption includes a host from the user's settings. A label
        // that detects its format could read such text as markup.
        m_serverCaption = StyledLabel::create(
            QString(),
            {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
            this);
        m_serverCaption->setObjectName(QStringLiteral("speechServerCaption"));
        m_serverGroup->layout()->addWidget(m_serverCaption);
        // The rows are filled from fallbackEngines in order, so the row number is an index into
        // that array.
        connect(m_fallbackEngine, &QComboBox::activated, this,
                [this](int index) { setFallbackEngine(fallbackEngines.at(static_cast<size_t>(index))); });

        m_language = addPicker(section, this, tr("Language"), QStringLiteral("languageBox"));
        for (const auto& language : DictationLanguage::all())
            m_language->addItem(language.name, language.code.value_or(QString()));
        // Rows below the size of allTranscriptionModels are engines, and the one after them is the
        // speech server. With three engines, rows 0 to 2 choose an engine and row 3 the server.
        connect(m_engine, &QComboBox::activated, this, [this](int index) {
            if (index >= static_cast<int>(allTranscriptionModels.size()))
                chooseSpeechServer();
            else
                chooseEngine(allTranscriptionModels.at(static_cast<size_t>(index)));
        });
        // The row is the position in DictationLanguage::all(). An entry without a code clears the
        // hint, since the optional is copied as it is.
        connect(m_language, &QComboBox::activated, this, [this](int index) {
            const auto& language = DictationLanguage::all().at(static_cast<size_t>(index));
            edit([&language](Mode& m) { m.languageHint = language.code; });
        });
    }

    // Command mode
    {
        auto* section = addSection(form, this, tr("Command mode"));
        m_command = addToggle(section, tr("Edit selected text with a spoken instruction"),
                              QStringLiteral("commandToggle"));
        connect(m_command.box, &QCheckBox::toggled, this, [this](bool on) { setCommandMode(on); });
    }

    // After transcribing
    {
        auto* section = addSection(form, this, tr("After transcribing"));
        m_ai = addToggle(section, tr("Clean up with AI"), QStringLiteral("aiToggle"));
        connect(m_ai.box, &QCheckBox::toggled, this, [this](bool on) { setUsesAI(on); });

        m_noAIGroup = addGroup(section, this, QStringLiteral("noAIGroup"));
        m_fillers =
            addToggle(m_noAIGroup->layout(), tr("Remove filler words"), QStringLiteral("fillersToggle"));
        m_fillers.caption->setText(tr("Strips “uh”, “um”, “you know”, and stutters (the the → the). Instant, "
                                      "on-device."));
        // In button texts Qt takes a single ampersand as the mark of a shortcut key; the doubled
        // one shows as a plain "&".
        m_tidy = addToggle(m_noAIGroup->layout(), tr("Tidy capitalization && names"),
                           QStringLiteral("tidyToggle"));
        m_tidy.caption->setText(tr("Capitalizes sentences and “I”, and fixes known names (Claude, ChatGPT, "
                                   "OpenAI, iPhone…). Instant, on-device."));
        connect(m_fillers.box, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](Mode& m) { m.removeFillers = on; }); });
        connect(m_tidy.box, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](Mode& m) { m.tidyText = on; }); });

        m_aiGroup = addGroup(section, this, QStringLiteral("aiGroup"));
        auto* ai = m_aiGroup->layout();
        m_provider = addPicker(ai, this, tr("Provider"), QStringLiteral("providerBox"));
        for (const auto provider : pickableProviders)
            m_provider->addItem(displayLabel(provider), static_cast<int>(provider));
        connect(m_provider, &QComboBox::activated, this,
                [this](int index) { setProvider(pickableProviders.at(static_cast<size_t>(index))); });

        // Left without text because it names the provider, which refresh() fills in.
        m_providerKeyWarning = addWarning(ai, QString(), QStringLiteral("providerKeyWarning"));
        m_endpointWarning =
            addWarning(ai, tr("Set your custom endpoint URL →"), QStringLiteral("endpointWarning"));
        m_endpointCaption = StyledLabel::create( // quotes the user's endpoint address
            QString(),
            {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
            this);
        m_endpointCaption->setObjectName(QStringLiteral("endpointCaption"));
        ai->addWidget(m_endpointCaption);

        m_tierGroup = addGroup(ai, this, QStringLiteral("tierGroup"));
        auto* tierLayout = static_cast<QVBoxLayout*>(m_tierGroup->layout());
        tierLayout->setSpacing(6);
        tierLayout->addWidget(
            StyledLabel::create(tr("Quality vs. speed"),
                                {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, this));
        auto* tierRow = new QHBoxLayout;
        tierRow->setSpacing(8);
        for (size_t i = 0; i < allModelTiers.size(); ++i) {
            const ModelTier tier = allModelTiers[i];
            auto* button = new QPushButton(m_tierGroup);
            button->setObjectName(QStringLiteral("tier_") + rawValue(tier));
            button->setCheckable(true);
            button->setAutoDefault(false);
            // A push button computes its size hint from its own text, which is empty here, and not
            // from the labels laid out inside it. The minimum height makes room for the two lines.
            button->setMinimumHeight(44);
            auto* inner = new QVBoxLayout(button);
            inner->setContentsMargins(4, 6, 4, 6);
            inner->setSpacing(1);
            auto* title = new QLabel(displayLabel(tier), button);
            title->setFont(Typography::font(TextStyle::callout, QFont::Medium));
            title->setAlignment(Qt::AlignCenter);
            // Lets clicks on the label fall through to the button underneath; the model label
            // needs the same.
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* model = StyledLabel::create(
                QString(), {.style = TextStyle::caption2, .secondary = true, .wordWrap = true}, button);
            // Undoes the wrapping asked for in the style above, so the model name stays on one
            // line.
            model->setWordWrap(false);
            model->setAlignment(Qt::AlignCenter);
            model->setAttribute(Qt::WA_TransparentForMouseEvents);
            inner->addWidget(title);
            inner->addWidget(model);
            tierRow->addWidget(button, 1);
            // Stored under the same index as the tier in allModelTiers, which is how refresh()
            // finds the button and label belonging to a tier.
            m_tierButtons[i] = button;
            m_tierModelLabels[i] = model;
            connect(button, &QPushButton::clicked, this, [this, tier] { chooseTier(tier); });
        }
        tierLayout->addLayout(tierRow);
        auto* tierNote = StyledLabel::create(
            tr("Fast is cheaper and snappier; Max is the most accurate but can be slower."),
            {.style = TextStyle::caption2, .secondary = true, .wordWrap = true}, this);
        PageColors::followTextColor(tierNote, &PageColors::tertiary);
        tierLayout->addWidget(tierNote);

        auto* modelRow = new QHBoxLayout;
        modelRow->addWidget(new QLabel(tr("Model"), this));
        m_model = new QLineEdit(this);
        m_model->setObjectName(QStringLiteral("modelField"));
        modelRow->addWidget(m_model, 1);
        static_cast<QVBoxLayout*>(ai)->addLayout(modelRow);
        connect(m_model, &QLineEdit::textEdited, this,
                [this](const QString& text) { edit([&text](Mode& m) { m.aiModel = text; }); });

        m_tone = addToggle(ai, tr("Adapt tone to the app"), QStringLiteral("toneToggle"));
        connect(m_tone.box, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](Mode& m) { m.autoTone = on; }); });

        m_translate = addPicker(ai, this, tr("Translate to"), QStringLiteral("translateBox"));
        // The rows are created in refresh(), which can append one for a stored value outside the
        // list. The code is therefore read from the item's data and not looked up by row.
        connect(m_translate, &QComboBox::activated, this, [this](int index) {
            const QString code = m_translate->itemData(index).toString();
            setTranslateTo(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        });
        m_translateCaption = StyledLabel::create(
            QString(), {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, this);
        m_translateCaption->setObjectName(QStringLiteral("translateCaption"));
        ai->addWidget(m_translateCaption);

        m_instructionsGroup = addGroup(ai, this, QStringLiteral("instructionsGroup"));
        auto* instructions = static_cast<QVBoxLayout*>(m_instructionsGroup->layout());
        instructions->setSpacing(4);
        auto* header = new QHBoxLayout;
        header->addWidget(
            StyledLabel::create(tr("Instructions to the AI"),
                                {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, this));
        header->addStretch(1);
        auto* reset = new QPushButton(tr("Reset to default"), this);
        reset->setObjectName(QStringLiteral("resetInstructionsButton"));
        reset->setFlat(true);
        reset->setFont(Typography::font(TextStyle::caption));
        reset->setCursor(Qt::PointingHandCursor);
        header->addWidget(reset);
        instructions->addLayout(header);
        m_instructions = new QPlainTextEdit(this);
        m_instructions->setObjectName(QStringLiteral("instructionsEdit"));
        m_instructions->setFont(Typography::font(TextStyle::callout));
        m_instructions->setMinimumHeight(100);
        m_instructions->setFrameShape(QFrame::NoFrame);
        // The border colour is written into the style sheet as text, so it has to be built again
        // when the palette changes. HexArgb keeps the colour's transparency, which the default
        // form of name() drops.
        PaletteFollower::follow(m_instructions, [this] {
            m_instructions->setStyleSheet(
                QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }")
                    .arg(PageColors::quaternary(PageColors::inheritedPalette(m_instructions))
                             .name(QColor::HexArgb)));
        });
        instructions->addWidget(m_instructions);
        connect(reset, &QPushButton::clicked, this, [this] { resetInstructions(); });
        // Emitted for changes from code as well, which is why refresh() blocks this widget's
        // signals when it sets the prompt.
        connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = m_instructions->toPlainText();
            edit([&text](Mode& m) { m.cleanupPrompt = text; });
        });
    }

    // Output
    {
        auto* section = addSection(form, this, tr("Output"));
        m_autoInsert =
            addToggle(section, tr("Type into the focused app"), QStringLiteral("autoInsertToggle"));
        m_pressReturn =
            addToggle(section, tr("Press Return after inserting"), QStringLiteral("pressReturnToggle"));
        connect(m_autoInsert.box, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](Mode& m) { m.autoInsert = on; }); });
        connect(m_pressReturn.box, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](Mode& m) { m.pressReturnAfterInsert = on; }); });
    }
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    form->addStretch(1);
}

void ModeEditor::refreshStatus() {
    // Compared by ID, so an edit to the name or another setting does not affect whether the mode
    // counts as active.
    const bool active = m_mode.id == m_settings.selectedModeID();
    if (active) {
        m_status->setGlyph(QStringLiteral("★"));
        m_status->setStyle(&PageColors::accent, TextStyle::body);
        m_status->setText(tr("Active mode"));
    } else {
        m_status->setGlyph(QStringLiteral("☆"));
        m_status->setStyle(&PageColors::secondary, TextStyle::body);
        m_status->setText(tr("Inactive"));
    }
}

void ModeEditor::chooseEngine(TranscriptionModel engine) {
    edit([engine](Mode& m) {
        m.transcriptionModel = engine;
        m.speechServer.reset(); // absent: the mode's stored form stays the one older versions write
    });
}

void ModeEditor::chooseSpeechServer() {
    edit([](Mode& m) {
        // While the speech server is in use, transcriptionModel holds the engine that stands in
        // for it. It is worked out before speechServer is set, from the mode as it was.
        m.transcriptionModel = m.onDeviceEngine();
        m.speechServer = true;
    });
}

void ModeEditor::setFallbackEngine(TranscriptionModel engine) {
    if (engine == TranscriptionModel::gpt4oTranscribe)
        return;
    edit([engine](Mode& m) { m.transcriptionModel = engine; });
}

// Redraws the form from m_mode, the settings and the key store, and leaves the mode itself alone.
// It runs after each edit, so it must neither emit signals that lead back to edit() nor disturb
// the cursor in a field being typed in.
void ModeEditor::refresh() {
    refreshStatus();
    setTextQuietly(m_name, m_mode.name);

    // Speech
    const bool server = m_mode.usesSpeechServer();
    {
        const QSignalBlocker engineBlocker(m_engine);
        // The server takes the row after the engines. For the others the enum value itself is used
        // as the row, so the enumerators must count up from zero in the order of
        // allTranscriptionModels.
        m_engine->setCurrentIndex(server ? static_cast<int>(allTranscriptionModels.size())
                                         : static_cast<int>(m_mode.transcriptionModel));
    }
    m_serverGroup->setVisible(server);
    // With another engine the group is hidden and its contents are left as they were; choosing the
    // server brings them up to date through this same function.
    if (server) {
        const TranscriptionModel fallback = m_mode.onDeviceEngine();
        {
            const QSignalBlocker fallbackBlocker(m_fallbackEngine);
            const auto it = std::find(fallbackEngines.begin(), fallbackEngines.end(), fallback);
            // An engine missing from the list shows as the first row. The mode itself keeps its
            // value until the user picks something.
            m_fallbackEngine->setCurrentIndex(
                it == fallbackEngines.end() ? 0 : static_cast<int>(it - fallbackEngines.begin()));
        }
        const auto endpoint = SpeechServerTranscriber::endpointFor(m_settings.speechServerURL());
        m_serverWarning->setVisible(!endpoint.url);
        // The caption names only the host, not the whole address. Both values go into one arg()
        // call, which fills the markers in a single pass, so a percent sign in the first value
        // cannot take the place meant for the second.
        m_serverCaption->setText(
            endpoint.url
                ? tr("Audio is sent to your speech server at %1. When it can’t be reached, %2 on this "
                     "computer transcribes instead.")
                      .arg(endpoint.url->host(), displayLabel(fallback))
                : tr("Audio is sent to your speech server. When it can’t be reached, %1 on this computer "
                     "transcribes instead.")
                      .arg(displayLabel(fallback)));
    }
    const bool cloudEngine = !server && m_mode.transcriptionModel == TranscriptionModel::gpt4oTranscribe;
    m_engineKeyWarning->setVisible(cloudEngine && !KeychainStore::hasKey(KeychainStore::Key::openAIAPIKey));
    m_engineCaption->setVisible(cloudEngine);
    {
        const QSignalBlocker languageBlocker(m_language);
        const auto& languages = DictationLanguage::all();
        const auto& shown = DictationLanguage::named(m_mode.languageHint);
        const auto it = std::find(languages.begin(), languages.end(), shown);
        // A language that is not found in the list shows as the first row.
        m_language->setCurrentIndex(it == languages.end() ? 0 : static_cast<int>(it - languages.begin()));
    }

    // Command mode
    setCheckedQuietly(m_command.box, m_mode.commandMode());
    m_command.caption->setText(
        m_mode.commandMode() ? tr("Select text in any app, trigger Voxtrel, and speak an instruction (e.g. "
                                  "“make this concise”, “translate to French”) — the selection is replaced. "
                                  "Needs an AI key.")
                             : tr("Off: words are transcribed and inserted normally."));

    // After transcribing
    const bool ai = usesAI();
    setCheckedQuietly(m_ai.box, ai);
    // Three cases in order: AI on, AI off with on-device speech, AI off otherwise. Only the middle
    // one promises offline use, because a cloud engine or the speech server sends audio away even
    // without clean-up.
    m_ai.caption->setText(
        ai ? tr("An AI model fixes grammar, punctuation and filler — keeping your language.")
        : onDeviceSpeech() ? tr("Types exactly what you said. Fully offline, no API key needed.")
                           : tr("Types exactly what you said, with no AI clean-up."));
    // The two groups are alternatives, and exactly one of them is visible.
    m_noAIGroup->setVisible(!ai);
    m_aiGroup->setVisible(ai);
    setCheckedQuietly(m_fillers.box, m_mode.removesFillers());
    setCheckedQuietly(m_tidy.box, m_mode.tidiesText());

    // Without AI the controls below are hidden and keep their old contents. Switching AI on goes
    // through edit() and so fills them before they are used.
    if (ai) {
        const AIProvider provider = m_mode.aiProvider;
        {
            const QSignalBlocker providerBlocker(m_provider);
            const auto it = std::find(pickableProviders.begin(), pickableProviders.end(), provider);
            // There is no fallback row here: a provider outside the array would give index 3, one
            // past the last row, so this relies on the AI branch being entered with one of the
            // three.
            m_provider->setCurrentIndex(static_cast<int>(it - pickableProviders.begin()));
        }
        // Stays false for the custom provider, whose missing piece is the address and has a
        // warning of its own.
        bool keyMissing = false;
        if (provider == AIProvider::anthropic)
            keyMissing = !KeychainStore::hasKey(KeychainStore::Key::anthropicAPIKey);
        else if (provider == AIProvider::openAI)
            keyMissing = !KeychainStore::hasKey(KeychainStore::Key::openAIAPIKey);
        m_providerKeyWarning->setText(tr("Add your %1 key →").arg(displayLabel(provider)));
        m_providerKeyWarning->setVisible(keyMissing);

        const bool custom = provider == AIProvider::custom;
        const QString url = m_settings.customEndpointURL();
        // The view points into url and copies nothing, so url must live as long as the trimming
        // does.
        QStringView trimmed(url);
        // The empty test guards front() and back(), which need at least one character. An address
        // of one space and one tab shrinks to nothing here and brings up the endpoint warning.
        while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
            trimmed = trimmed.mid(1);
        while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
            trimmed.chop(1);
        m_endpointWarning->setVisible(custom && trimmed.isEmpty());
        m_endpointCaption->setVisible(custom);
        // Plain http beyond the local network is said beside the address.
        const QString cleartext =
            CustomEndpointCard::cleartextText(url, KeychainStore::hasKey(KeychainStore::Key::customAPIKey),
                                              m_settings.customKeyInTheClearFor());
        // The cleartext note is joined on after arg() has run, so its text is not searched for
        // markers. Without a note the caption ends at the sentence before it.
        m_endpointCaption->setText(
            tr("Runs against %1. Set the model name your endpoint expects (e.g. “llama3.1”).")
                .arg(url.isEmpty() ? tr("your OpenAI-compatible endpoint") : url) +
            (cleartext.isEmpty() ? QString() : QStringLiteral(" ⚠ ") + cleartext));

        const bool tiers = hasTiers(provider);
        m_tierGroup->setVisible(tiers);
        const QColor accent = PageColors::accent(palette());
        QColor chosenFill = accent;
        // The chosen tier gets a tint of the accent colour: 0.18 of 255 is an alpha of about 46.
        // HexArgb below carries that alpha into the style sheet.
        chosenFill.setAlphaF(0.18);
        QColor idleFill = PageColors::secondary(palette());
        idleFill.setAlphaF(0.08);
        for (size_t i = 0; i < allModelTiers.size(); ++i) {
            const ModelTier tier = allModelTiers[i];
            // A tier is chosen when its model ID equals the mode's model. A name typed by hand
            // that matches no tier leaves the three-way choice without a highlight, and providers
            // without tiers are not asked for an ID.
            const bool chosen = tiers && modelID(tier, provider) == m_mode.aiModel;
            // No blocker is needed, because the buttons are connected through clicked, which
            // setChecked() does not emit.
            m_tierButtons[i]->setChecked(chosen);
            m_tierModelLabels[i]->setText(shortName(tier, provider));
            m_tierButtons[i]->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; border: 1.5px solid %2; border-radius: 8px; }")
                    .arg(chosen ? chosenFill.name(QColor::HexArgb) : idleFill.name(QColor::HexArgb),
                         chosen ? accent.name() : QStringLiteral("transparent")));
        }
        setTextQuietly(m_model, m_mode.aiModel);
        setCheckedQuietly(m_tone.box, m_mode.adaptsTone());
        m_tone.caption->setText(
            m_mode.adaptsTone()
                ? tr("Cleanup matches where you're dictating — casual in chat, professional in "
                     "email, code-aware in editors.")
                : tr("Cleanup uses your instructions below regardless of the app."));

        {
            // "Don't translate", the coded languages, and a stored value outside the list as itself.
            const QSignalBlocker translateBlocker(m_translate);
            // Rebuilt on each refresh, so an extra row added for an earlier stored value does not
            // linger.
            m_translate->clear();
            m_translate->addItem(tr("Don't translate"), QString());
            for (const auto& language : DictationLanguage::all())
                if (language.code)
                    m_translate->addItem(language.name, *language.code);
            const QString value = m_mode.translateTo.value_or(QString());
            // No translation becomes an empty string, which matches the data of the first row.
            int index = m_translate->findData(value);
            if (index < 0) {
                // For a stored value such as "xx" with no row of its own, findData() gives -1. The
                // value is appended as its own label, and count() - 1 is then its row.
                m_translate->addItem(value, value);
                index = m_translate->count() - 1;
            }
            m_translate->setCurrentIndex(index);
        }
        const auto target = m_mode.translatesTo();
        m_translateCaption->setVisible(target.has_value());
        // Translation replaces clean-up, so the instructions have no effect while a target is set.
        // They stay in the mode and reappear when translation is switched off.
        m_instructionsGroup->setVisible(!target.has_value());
        if (target) {
            // Starts as the code itself, so a target outside the language list is still named in
            // the caption.
            QString name = *target;
            for (const auto& language : DictationLanguage::all())
                if (language.code == *target)
                    name = language.name;
            m_translateCaption->setText(tr("Speak in any language — the result is translated to %1. Replaces "
                                           "cleanup; uses the AI model.")
                                            .arg(name));
        }
        // setPlainText() resets the cursor and the undo history. After a keystroke the box and the
        // mode already agree, so the call is skipped and typing goes on undisturbed.
        if (m_instructions->toPlainText() != m_mode.cleanupPrompt) {
            const QSignalBlocker instructionsBlocker(m_instructions);
            m_instructions->setPlainText(m_mode.cleanupPrompt);
        }
    }

    // Output
    setCheckedQuietly(m_autoInsert.box, m_mode.autoInsert);
    m_autoInsert.caption->setText(m_mode.autoInsert ? tr("Pasted where your cursor is.")
                                                    : tr("Only copied to the clipboard."));
    // Return makes sense only after text has been typed into an app, and command mode replaces a
    // selection instead. Box and caption are separate widgets, so both have to be hidden.
    const bool showReturn = m_mode.autoInsert && !m_mode.commandMode();
    m_pressReturn.box->setVisible(showReturn);
    m_pressReturn.caption->setVisible(showReturn);
    setCheckedQuietly(m_pressReturn.box, m_mode.pressesReturn());
    m_pressReturn.caption->setText(
        m_mode.pressesReturn() ? tr("Sends the message hands-free — great for Slack, iMessage, ChatGPT.")
                               : tr("Leaves the cursor after the text so you can keep editing."));
}

void ModeEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // needs no redraw.
    if (!event->spontaneous())
        refresh(); // keys may have been added on the API Keys page meanwhile
}

void ModeEditor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Runs for spontaneous hides too, so minimising the window also writes a pending edit at once.
    flush();
}

} // namespace kelvo
