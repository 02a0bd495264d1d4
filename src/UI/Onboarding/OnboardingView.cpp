/*
 * Walks a new user through a fixed row of pages above a shared footer. The constructor builds the
 * pages and the footer, connects the settings and application signals to the refresh methods, and
 * then shows the first page. goTo() is the one place that changes the step, and it keeps the page,
 * dots, buttons and focus in line. Choices are written to the settings at once and come back to
 * the widgets through change signals, so leaving early loses none of them. Skipping and completing
 * both end in finish().
 */
#include "UI/Onboarding/OnboardingView.h"

#include "AppState/AppState.h"
#include "Hotkey/TriggerMonitor.h"
#include "Permissions/PermissionsManager.h"
#include "Storage/SettingsStore.h"
#include "UI/Onboarding/ShortcutStep.h"
#include "UI/Onboarding/StepDots.h"
#include "UI/Pages/CapabilityList.h"
#include "UI/Popup/HUDChooser.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Divider.h"
#include "UI/Widgets/ProminentButton.h"
#include "UI/Widgets/StateGlyphs.h"
#include "UI/Widgets/StyledLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

namespace {

// The third-level title size, between the headline and the title.
QFont title3(QFont::Weight weight = QFont::Normal) {
    QFont font = Typography::font(TextStyle::headline, weight);
    // Scales the headline by 15/13, so a 13-point headline gives 15 points and other sizes keep
    // the same proportion.
    font.setPointSizeF(font.pointSizeF() * 15.0 / 13.0);
    return font;
}

// The name with spaces and tabs removed from both ends (line breaks stay).
QString trimmedOfBlanks(const QString& text) {
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    // For a space, a tab, "Ann" and a space, begin stops at 2 and end at 5, which leaves the three
    // letters. With nothing but blanks this loop runs to the end, the next one has nothing to do,
    // and the result is empty.
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

OnboardingView::OnboardingView(AppState& app, ShortcutRecorder::KeySource keys,
                               const AccountNameSource& accountName, QWidget* parent)
    : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("onboarding"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_steps = new QStackedWidget(this);
    // makeStep() appends its page to the stack, so these calls must stay in step order: goTo()
    // uses the step number as the page index.
    buildWelcome(makeStep(0));
    buildPermissions(makeStep(1));
    buildShortcut(makeStep(2), std::move(keys));
    buildPopup(makeStep(3));
    buildName(makeStep(4));
    buildDone(makeStep(lastStep));
    root->addWidget(m_steps, 1);

    root->addWidget(new Divider(this));
    // The footer has to exist before the goTo() below, which sets its dots and buttons.
    root->addWidget(makeFooter());

    // Return (and the keypad's Enter) press the footer's main button.
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_enter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut* shortcut : {m_return, m_enter}) {
        // The shortcuts work only while the focus is in this view or one of its children, so
        // Return in another window, such as the question box, doesn't press the footer's button.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &OnboardingView::activateDefault);
    }

    // A new text runs refreshName() through textChanged. An empty one changes nothing and sends no
    // signal, which is why refreshName() is also called directly below.
    m_nameField->setText(accountName ? accountName() : QString());

    SettingsStore& settings = m_app.settings();
    // Both signals go to both methods: the trigger's name shows on the permissions page as well as
    // on the last one, and the capability list also needs the current problems.
    for (auto refresh : {&OnboardingView::refreshShortcut, &OnboardingView::refreshPermissions}) {
        connect(&settings, &SettingsStore::triggerChanged, this, refresh);
        connect(&m_app, &AppState::shortcutProblemsChanged, this, refresh);
    }
    connect(&settings, &SettingsStore::hudStyleChanged, this, &OnboardingView::refreshPopup);
    connect(&settings, &SettingsStore::hudPositionChanged, this, &OnboardingView::refreshPopup);

    refreshPermissions();
    refreshShortcut();
    refreshPopup();
    refreshName();
    // Comes last because it touches the pages, the dots and the buttons, all of which must be
    // built by now.
    goTo(0);
}

OnboardingView::~OnboardingView() {
    // A recorder still listening stops while this view can take its report (the shortcut monitor
    // resumes); after that nothing it sends reaches the view being torn down.
    if (m_recorder) {
        m_recorder->stopListening();
        disconnect(m_recorder, nullptr, this, nullptr);
    }
}

// Adds one scrolling page to the stack and returns the empty column that the matching build method
// fills. The widget behind the column is the parent for that page's controls.
QVBoxLayout* OnboardingView::makeStep(int step) {
    // The step's column, at most 560 wide, centred in the space above the footer; a window too
    // small for it scrolls.
    auto* scroll = new QScrollArea(m_steps);
    // The holder follows the size of the visible area, which gives the stretches around the
    // content room to centre it; it scrolls only when its content needs more height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(0);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(560);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(1);
    // The weight of 100 against 1 on each side gives the content nearly all the width until it
    // reaches its maximum. In a view 1000 wide, the margins leave 920, the content takes 560 and
    // about 180 stays free on each side.
    row->addWidget(content, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(step == lastStep ? 16 : 18);
    // The holder already has its layout here, which the scroll area needs to size and show it. The
    // scroll area owns the holder from now on.
    scroll->setWidget(holder);
    m_steps->addWidget(scroll);
    return column;
}

void OnboardingView::addStepHeader(QVBoxLayout* column, const QString& title, const QString& subtitle) {
    // For a layout set on a widget, parentWidget() is that widget, so the labels become children
    // of the page's content.
    QWidget* parent = column->parentWidget();
    // A layout of its own keeps the title and subtitle 6 apart, whatever the wider spacing of the
    // column.
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(StyledLabel::create(
        title, {.style = TextStyle::title, .weight = QFont::Bold, .wordWrap = true, .format = Qt::PlainText},
        parent));
    header->addWidget(StyledLabel::create(
        subtitle, {.style = TextStyle::body, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
        parent));
    column->addLayout(header);
}

void OnboardingView::buildWelcome(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(Icons::logo(64, parent), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(StyledLabel::create(
        tr("Welcome to Voxtrel"),
        {.style = TextStyle::largeTitle, .weight = QFont::Bold, .wordWrap = true, .format = Qt::PlainText},
        parent));
    titles->addWidget(StyledLabel::create(
        tr("Turn your voice into text, anywhere on your computer — free, private, on-device."),
        {.font = title3(), .secondary = true, .wordWrap = true, .format = Qt::PlainText}, parent));
    top->addLayout(titles, 1);
    column->addLayout(top);

    auto* features = new QVBoxLayout;
    features->setSpacing(12);
    const struct {
        IconRole icon;
        QString title;
        QString text;
    } lines[] = {
        {IconRole::waveform, tr("Free & on-device"),
         tr("Parakeet and Whisper run locally — no account, no per-word fees. 100+ languages.")},
        {IconRole::sparkles, tr("Optional AI cleanup"),
         tr("Bring your own Anthropic/OpenAI key (or a local model) to polish as you speak.")},
        {IconRole::modes, tr("Modes"),
         tr("“As spoken” types verbatim · “Polished” cleans it up · “Command” edits highlighted text by "
            "voice.")},
        {IconRole::permissions, tr("Private by design"),
         tr("Audio never touches the disk; keys are encrypted; Airgap mode blocks all network.")},
    };
    for (const auto& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* iconBox = new QWidget(parent);
        // The fixed width makes the texts of all rows start at the same place, however wide each
        // icon is.
        iconBox->setFixedWidth(26);
        auto* iconColumn = new QVBoxLayout(iconBox);
        iconColumn->setContentsMargins(0, 1, 0, 0);
        iconColumn->addWidget(Icons::label(line.icon, 20, &PageColors::accent, iconBox), 0,
                              Qt::AlignHCenter | Qt::AlignTop);
        // Keeps the icon level with the title when the text beside it wraps and the row grows
        // taller.
        iconColumn->addStretch(1);
        row->addWidget(iconBox);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(StyledLabel::create(line.title,
                                             {.style = TextStyle::callout,
                                              .weight = QFont::DemiBold,
                                              .wordWrap = true,
                                              .format = Qt::PlainText},
                                             parent));
        texts->addWidget(StyledLabel::create(
            line.text,
            {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText},
            parent));
        row->addLayout(texts, 1);
        features->addLayout(row);
    }
    column->addLayout(features);
}

void OnboardingView::buildPermissions(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    addStepHeader(column, tr("What works on this desktop"),
                  tr("Voxtrel needs a microphone, a shortcut and a way to type. One click sets up "
                     "whatever is missing; you can also skip and come back later."));
    m_capabilities = new CapabilityList(m_app.permissions(), parent);
    // The list's own re-check and the button below do the same thing. When the shortcut problems
    // change as a result, shortcutProblemsChanged brings the new ones to the list through
    // refreshPermissions().
    m_capabilities->setRecheck([this] { m_app.restartHotkeyIfNeeded(); });
    column->addWidget(m_capabilities);

    m_recheck = new QPushButton(tr("Re-check"), parent);
    connect(m_recheck, &QPushButton::clicked, this, [this] { m_app.restartHotkeyIfNeeded(); });
    column->addWidget(m_recheck, 0, Qt::AlignLeft);
}

void OnboardingView::buildShortcut(QVBoxLayout* column, ShortcutRecorder::KeySource keys) {
    m_shortcutStep = new ShortcutStep(m_app, std::move(keys), column->parentWidget());
    column->addWidget(m_shortcutStep);
    // These four pointers are borrowed from the step, which makes the widgets; this view keeps
    // them for its own use and must not delete them.
    m_recorder = m_shortcutStep->recorder();
    m_shortcutProblems = m_shortcutStep->problems();
    m_keyboardSettings = m_shortcutStep->keyboardSettingsButton();
    m_keyboardSettingsError = m_shortcutStep->keyboardSettingsError();
    // Return belongs to the recorder while it listens, not to "Continue".
    connect(m_shortcutStep, &ShortcutStep::listeningChanged, this, [this](bool listening) {
        // The two shortcuts are created after the pages, so they don't exist yet when this is
        // connected. The members are read when the signal arrives, not now.
        m_return->setEnabled(!listening);
        m_enter->setEnabled(!listening);
    });
}

void OnboardingView::buildPopup(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    addStepHeader(column, tr("The recording pop-up"),
                  tr("A small bar shows while you dictate. Pick its look and position — the previews show "
                     "exactly what you'll get (changeable later in Settings)."));
    m_hud = new HUDChooser(parent);
    // The choice is only stored here. The settings' change signal then runs refreshPopup(), which
    // sets the chooser from the stored value, so a change made elsewhere shows up in the same way.
    connect(m_hud, &HUDChooser::styleChosen, this,
            [this](HUDStyle style) { m_app.settings().setHudStyle(style); });
    connect(m_hud, &HUDChooser::positionChosen, this,
            [this](HUDPosition position) { m_app.settings().setHudPosition(position); });
    column->addWidget(m_hud);
    column->addWidget(StyledLabel::create(
        tr("“Full” streams a live (rough) draft as you talk; “Compact” shows a "
           "waveform; “Off” shows nothing. Your accurate text always appears when "
           "you stop."),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, parent));
}

void OnboardingView::buildName(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    addStepHeader(column, tr("Get your name right"),
                  tr("Add words Voxtrel should always spell correctly — your name, company, or jargon. You "
                     "can add more later under Dictionary."));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_nameField = new QLineEdit(parent);
    m_nameField->setPlaceholderText(tr("Your name"));
    m_nameField->setMaximumWidth(280);
    m_nameField->setMinimumWidth(200);
    row->addWidget(m_nameField, 1);
    m_addName = new QPushButton(tr("Add to dictionary"), parent);
    row->addWidget(m_addName);
    row->addStretch(1);
    column->addLayout(row);
    m_nameCaption = StyledLabel::create(
        QString(),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, parent);
    column->addWidget(m_nameCaption);

    // Connected after the button and the caption are made, because refreshName() uses both.
    connect(m_nameField, &QLineEdit::textChanged, this, &OnboardingView::refreshName);
    connect(m_addName, &QPushButton::clicked, this, [this] {
        // Repeats the condition under which refreshName() disables the button, so the handler
        // holds by itself: one name per view, and never one made only of spaces and tabs.
        if (m_addedName || trimmedOfBlanks(name()).isEmpty())
            return;
        // The text goes on as typed; the trimming above only decides whether there is anything to
        // add.
        m_app.addDictionaryTerm(name());
        m_addedName = true;
        refreshName();
    });
}

void OnboardingView::buildDone(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* seal = new QLabel(parent);
    // Drawn for the pixel ratio of this view, so that the seal fills its fixed 44 by 44 box on a
    // scaled screen too.
    seal->setPixmap(
        StateGlyphs::pixmap(StateGlyphs::Glyph::checkSealFill, 44, PageColors::green(), devicePixelRatioF()));
    seal->setFixedSize(44, 44);
    column->addWidget(seal);
    column->addWidget(StyledLabel::create(
        tr("You're all set"),
        {.style = TextStyle::largeTitle, .weight = QFont::Bold, .wordWrap = true, .format = Qt::PlainText},
        parent));
    auto* press = new QHBoxLayout;
    press->setSpacing(8);
    auto* pressLabel = StyledLabel::create(
        tr("Press"), {.font = title3(), .secondary = true, .wordWrap = true, .format = Qt::PlainText},
        parent);
    // Wrapping is switched off for the three labels of this row, so that the sentence around the
    // shortcut stays on one line.
    pressLabel->setWordWrap(false);
    press->addWidget(pressLabel);
    // Empty until refreshShortcut() fills it, at the end of the constructor and again on each
    // trigger change.
    m_doneShortcut = StyledLabel::create(
        QString(), {.font = title3(QFont::DemiBold), .wordWrap = true, .format = Qt::PlainText}, parent);
    m_doneShortcut->setWordWrap(false);
    press->addWidget(m_doneShortcut);
    auto* anywhere = StyledLabel::create(
        tr("anywhere to dictate."),
        {.font = title3(), .secondary = true, .wordWrap = true, .format = Qt::PlainText}, parent);
    anywhere->setWordWrap(false);
    press->addWidget(anywhere);
    press->addStretch(1);
    column->addLayout(press);
    column->addWidget(StyledLabel::create(
        tr("Explore Modes, the Dictionary & Snippets, and Settings whenever you like."),
        {.style = TextStyle::callout, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, parent));
}

QWidget* OnboardingView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    m_back = new QPushButton(tr("Back"), footer);
    row->addWidget(m_back);
    row->addStretch(1);
    // The dots stay in the middle of the footer whichever buttons show beside them.
    m_dots = new StepDots(lastStep + 1, footer);
    // The dots are in no layout, so nothing else gives them a size; eventFilter() then places them
    // by that size.
    m_dots->resize(m_dots->sizeHint());
    // Installed after m_dots is set, because eventFilter() uses that pointer on each resize event
    // it sees.
    footer->installEventFilter(this);
    m_skip = new QPushButton(tr("Skip"), footer);
    m_skip->setFlat(true);
    m_skip->setCursor(Qt::PointingHandCursor);
    PageColors::followTextColor(m_skip, &PageColors::secondary);
    row->addWidget(m_skip);
    // This button and the next share the right end of the row; goTo() shows one of them at a time.
    m_continue = new ProminentButton(tr("Continue"), footer);
    row->addWidget(m_continue);
    m_start = new ProminentButton(tr("Start dictating"), footer);
    row->addWidget(m_start);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_step >= 1)
            goTo(m_step - 1);
    });
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_step == shortcutStep && !m_deadShortcutAsked && m_shortcutStep->shortcutIsDead()) {
            // Once: the user may know better (and set the desktop up later).
            m_deadShortcutAsked = true;
            askAboutDeadShortcut();
            return;
        }
        if (m_step < lastStep)
            goTo(m_step + 1);
    });
    // Skipping counts as finishing: it marks the introduction as done, just as the last page's
    // button does.
    connect(m_skip, &QPushButton::clicked, this, &OnboardingView::finish);
    connect(m_start, &QPushButton::clicked, this, &OnboardingView::finish);
    return footer;
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_dots->parentWidget()) {
        const QWidget* footer = m_dots->parentWidget();
        // Half of the space left over goes on each side. A footer of 800 by 60 with dots of 100 by
        // 10 puts them at 350, 25.
        m_dots->move((footer->width() - m_dots->width()) / 2, (footer->height() - m_dots->height()) / 2);
    }
    // The event is passed on, not consumed, so the footer still lays out its buttons.
    return QWidget::eventFilter(watched, event);
}

// Gives null for a step outside the stack, as QStackedWidget does for an unknown index.
QWidget* OnboardingView::stepPage(int step) const {
    return m_steps->widget(step);
}

QString OnboardingView::name() const {
    return m_nameField->text();
}

// The first and last texts repeat the fixed labels made in buildDone() and must be changed
// together with them; the middle one is read from the label on the page.
QStringList OnboardingView::doneShortcutRow() const {
    return {tr("Press"), m_doneShortcut->text(), tr("anywhere to dictate.")};
}

void OnboardingView::goTo(int step) {
    // A step out of range is pulled to the nearest end: -1 gives the first page, and anything past
    // lastStep gives the last.
    m_step = std::clamp(step, 0, lastStep);
    m_steps->setCurrentIndex(m_step);
    m_dots->setCurrent(m_step);
    // Visibility is settled before the focus. Hiding a button that has the focus makes Qt pass it
    // to another control, and the setFocus() below then overrides that choice.
    m_back->setVisible(m_step >= 1);
    m_skip->setVisible(m_step < lastStep);
    m_continue->setVisible(m_step < lastStep);
    m_start->setVisible(m_step == lastStep);
    // The main button holds the focus, so Space cannot land on "Skip" or on a hidden control.
    (m_step < lastStep ? m_continue : m_start)->setFocus();
    // Sent last, when the view already shows the new step. It is also sent when the step stays the
    // same.
    emit stepChanged(m_step);
}

void OnboardingView::askAboutDeadShortcut() {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Voxtrel"),
                                tr("Voxtrel won’t hear this shortcut. Continue anyway?"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("deadShortcutQuestion"));
    box->setInformativeText(m_shortcutStep->deadReason());
    // With "No" as the default, pressing Return once too often doesn't carry the user past the
    // warning.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        // The step is checked again because the box doesn't block the code, and the view may have
        // moved to another page before the answer comes.
        if (result == QMessageBox::Yes && m_step == shortcutStep)
            goTo(m_step + 1);
    });
    // open() returns at once and makes the box modal to this window only. The answer arrives
    // through finished, and the box deletes itself when closed.
    box->open();
}

void OnboardingView::activateDefault() {
    // A second guard besides the disabled shortcuts: while the recorder listens, the key is meant
    // for it.
    if (m_recorder->listening())
        return;
    // Pressing the real button runs its click handler, so Return gets the question about a dead
    // shortcut just as a mouse click does.
    QPushButton* main = m_step < lastStep ? m_continue : m_start;
    if (main->isEnabled())
        main->click();
}

void OnboardingView::finish() {
    // A recorder still listening lets go of the keyboard and the monitor first.
    m_recorder->stopListening();
    m_app.settings().setHasOnboarded(true);
    // Runs after the recorder has let go and the introduction is marked as done, so the restart
    // meets both in their final state. The signal comes last, when nothing here is left to do if a
    // receiver closes the view.
    m_app.restartHotkeyIfNeeded();
    emit finished();
}

void OnboardingView::refreshPermissions() {
    m_capabilities->setShortcutProblems(m_app.shortcutProblems());
    const Trigger& trigger = m_app.settings().trigger();
    // The Fn key is written as "fn" instead of its display text; refreshShortcut() makes the same
    // choice, so both pages name the trigger alike.
    m_capabilities->setTrigger(trigger.isFnKey() ? QStringLiteral("fn") : trigger.displayText());
}

void OnboardingView::refreshShortcut() {
    const Trigger& trigger = m_app.settings().trigger();
    m_doneShortcut->setText(trigger.isFnKey() ? QStringLiteral("fn") : trigger.displayText());
}

void OnboardingView::refreshPopup() {
    // Sets both values whichever of the two signals arrived, so one method serves both and the
    // first fill as well.
    m_hud->setStyle(m_app.settings().hudStyle());
    m_hud->setPosition(m_app.settings().hudPosition());
}

void OnboardingView::refreshName() {
    const QString typed = name();
    // Once a name has been added, the button keeps its "Added" text and stays disabled, even if
    // the field is edited afterwards.
    m_addName->setText(m_addedName ? tr("Added ✓") : tr("Add to dictionary"));
    m_addName->setEnabled(!m_addedName && !trimmedOfBlanks(typed).isEmpty());
    // The caption follows each keystroke: "Ann" in the field appears between the quotation marks,
    // and an empty field shows the words "your name" there instead.
    m_nameCaption->setText(tr("This keeps “%1” correctly capitalized in every transcript.")
                               .arg(typed.isEmpty() ? tr("your name") : typed));
}

} // namespace kelvo
