/*
 * Lets the user set up and try their own transcription server. Edits in the address and model
 * fields go straight to SettingsStore, and its change signals come back to the fields, so the
 * fields also follow values set elsewhere. Every address change is checked through
 * SpeechServerTranscriber::endpointFor, which decides the badge and the warning under the field. A
 * test checks the stored address first, then starts a coroutine that sends the request and writes
 * the outcome to the result line. A cancellation token and a guarded pointer keep a late answer
 * away from a destroyed card.
 */
#include "UI/Pages/SpeechServerCard.h"

#include "Models/NetworkPolicy.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Transcription/SpeechServerTranscriber.h"
#include "UI/Pages/KeyEntry.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// One second of silence at 16 kHz: what "Test" sends.
constexpr std::size_t kTestSamples = 16000;

} // namespace

SpeechServerCard::SpeechServerCard(SettingsStore& settings, QNetworkAccessManager* network,
                                   OneShotTimer::Factory timers, QWidget* parent)
    : Card(parent), m_settings(settings), m_network(network) {
    // The fallback manager is a child of the card and is deleted with it; one passed in stays with
    // its owner.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    auto* layout = contentLayout();

    m_badge = addTitleRow(tr("Speech server"));
    addCaption(
        tr("Transcribe on your own server — one that takes OpenAI-compatible transcription requests, on "
           "this computer or on your network. Then pick “Your speech server” as the engine in a mode; "
           "when the server can’t be reached, the mode’s on-device engine takes over."));

    m_url = new QLineEdit(m_settings.speechServerURL(), this);
    m_url->setObjectName(QStringLiteral("speechServerURLField"));
    m_url->setPlaceholderText(QStringLiteral("http://192.168.1.20:8000  or  https://speech.example.com"));
    layout->addWidget(m_url);

    PageColors::followTextColor(addCaption(tr("“/v1/audio/transcriptions” is appended automatically. Plain "
                                              "http only for this computer or a local-network address such "
                                              "as 192.168.1.20.")),
                                &PageColors::secondary);

    m_addressProblem = new StatusLine(this);
    m_addressProblem->setObjectName(QStringLiteral("speechServerAddressProblem"));
    m_addressProblem->setIcon(IconRole::warningFill);
    m_addressProblem->setStyle(PageColors::orange(), TextStyle::caption);
    layout->addWidget(m_addressProblem);

    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(8);
    auto* modelLabel = new QLabel(tr("Model"), this);
    m_model = new QLineEdit(m_settings.speechServerModel(), this);
    m_model->setObjectName(QStringLiteral("speechServerModelField"));
    m_model->setPlaceholderText(tr("Model name, if your server asks for one"));
    modelLabel->setBuddy(m_model);
    modelRow->addWidget(modelLabel);
    modelRow->addWidget(m_model, 1);
    layout->addLayout(modelRow);

    m_entry = new KeyEntry(KeychainStore::Key::speechServerAPIKey,
                           {tr("API key (optional — many servers need none)"), tr("Save key"), tr("Saved."),
                            tr("Couldn’t save the key.")},
                           std::move(timers), this);
    layout->addWidget(m_entry);

    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    m_testButton = new QPushButton(tr("Test"), this);
    m_testButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_testButton->setObjectName(QStringLiteral("speechServerTestButton"));
    // Inside a dialog an auto-default button is clicked by Enter, so finishing an address with
    // Enter would otherwise start a test.
    m_testButton->setAutoDefault(false);
    m_testButton->setToolTip(tr("Sends one second of silence to the server and shows its answer."));
    m_result = new StatusLine(this);
    m_result->setObjectName(QStringLiteral("speechServerTestResult"));
    testRow->addWidget(m_testButton, 0, Qt::AlignTop);
    testRow->addWidget(m_result, 1);
    testRow->addStretch(0);
    layout->addLayout(testRow);
    // testResult() reads a hidden line as no result, so the line stays hidden until the first
    // test.
    m_result->hide();

    // Address and model are in effect as soon as they are typed, like the custom endpoint's.
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires for user input but not for setText(), so the update from the settings
        // below cannot loop back into another write.
        m_settings.setSpeechServerURL(text);
        refreshBadge();
    });
    connect(m_model, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_settings.setSpeechServerModel(text); });
    connect(&m_settings, &SettingsStore::speechServerURLChanged, this, [this] {
        // After typing here the texts already match. Calling setText() anyway would move the
        // cursor to the end in the middle of an edit.
        if (m_url->text() != m_settings.speechServerURL())
            m_url->setText(m_settings.speechServerURL());
        refreshBadge();
    });
    connect(&m_settings, &SettingsStore::speechServerModelChanged, this, [this] {
        if (m_model->text() != m_settings.speechServerModel())
            m_model->setText(m_settings.speechServerModel());
    });
    connect(m_testButton, &QPushButton::clicked, this, [this] { test(); });
    // Needs the badge, the address field and the warning line, so it comes after all of them have
    // been created.
    refreshBadge();
}

// The running coroutine shares this token through its request options, so cancelling here also
// reaches the request itself.
SpeechServerCard::~SpeechServerCard() {
    // A test still running ends without touching the card.
    if (m_cancel)
        m_cancel->cancel();
}

QString SpeechServerCard::badgeText() const {
    return m_badge->text();
}

// isHidden() tells whether the line itself was hidden, whereas isVisible() would also be false
// while the page around it is not on screen.
QString SpeechServerCard::addressProblem() const {
    return m_addressProblem->isHidden() ? QString() : m_addressProblem->text();
}

QString SpeechServerCard::testResult() const {
    return m_result->isHidden() ? QString() : m_result->text();
}

// Judges the text in the field, not the stored value. Blank text gives "Not set" without a
// warning, text with no usable endpoint gives "Can't use" plus the reason, and the rest gives
// "Local" or "Set".
void SpeechServerCard::refreshBadge() {
    const QString text = m_url->text();
    const auto endpoint = SpeechServerTranscriber::endpointFor(text);
    // An address of spaces alone counts as empty, so it brings up no warning.
    m_addressProblem->setVisible(!text.trimmed().isEmpty() && !endpoint.url);
    m_addressProblem->setText(endpoint.problem);
    if (text.trimmed().isEmpty()) {
        m_badge->clearIcon();
        m_badge->setStyle(&PageColors::secondary, TextStyle::caption);
        m_badge->setText(tr("Not set"));
        return;
    }
    if (!endpoint.url) {
        m_badge->setIcon(IconRole::warningFill);
        m_badge->setStyle(PageColors::orange(), TextStyle::caption, QFont::Medium);
        m_badge->setText(tr("Can’t use"));
        return;
    }
    // The early returns above guarantee that the URL holds a value here. A local-network server is
    // usable but not loopback, so it reads "Set" rather than "Local".
    const bool local = NetworkPolicy::isLoopback(*endpoint.url);
    m_badge->setGlyph(local ? QStringLiteral("⌂") : QStringLiteral("✓"));
    m_badge->setStyle(PageColors::green(), TextStyle::caption, QFont::Medium);
    m_badge->setText(local ? tr("Local") : tr("Set"));
}

void SpeechServerCard::showResult(const QString& text, bool success) {
    if (success) {
        m_result->setGlyph(QStringLiteral("✓"));
        m_result->setStyle(PageColors::green(), TextStyle::caption);
    } else {
        m_result->setIcon(IconRole::warningFill);
        m_result->setStyle(PageColors::orange(), TextStyle::caption);
    }
    m_result->setText(text);
    m_result->show();
}

void SpeechServerCard::test() {
    // Disabling the button stops clicks only; this flag also covers direct calls to test() while a
    // request is running.
    if (m_testing)
        return;
    // Tests what is stored, and reports an unusable address without sending anything. runTest()
    // relies on this check when it dereferences the URL.
    const auto endpoint = SpeechServerTranscriber::endpointFor(m_settings.speechServerURL());
    if (!endpoint.url) {
        showResult(endpoint.problem, false);
        return;
    }
    // The coroutine starts running inside the call to runTest(), so the busy state is set first;
    // set afterwards, it could overwrite a result that came back at once.
    m_testing = true;
    m_testButton->setEnabled(false);
    m_result->clearIcon();
    m_result->setStyle(&PageColors::secondary, TextStyle::caption);
    m_result->setText(tr("Testing…"));
    m_result->show();
    m_cancel = CancellationToken::create();
    // The returned task is dropped on purpose: the coroutine keeps itself alive until it finishes.
    runTest(m_cancel);
}

// The token is taken by value so that the coroutine frame holds its own reference, which is still
// valid once the card and m_cancel are gone.
QCoro::Task<> SpeechServerCard::runTest(CancellationToken::Ptr cancel) {
    QPointer<SpeechServerCard> self(this);
    // Nothing suspends between the check in test() and this line, so the settings give the same
    // usable endpoint again.
    const auto endpoint = SpeechServerTranscriber::endpointFor(m_settings.speechServerURL());
    HttpOptions options = SpeechServerTranscriber::defaultOptions();
    options.cancel = cancel;
    // Lives in the coroutine frame and so outlasts the wait below. The key is optional: when none
    // is stored, an empty string is passed and the test goes ahead.
    const SpeechServerTranscriber transcriber(
        *endpoint.url, m_settings.speechServerModel(),
        KeychainStore::load(KeychainStore::Key::speechServerAPIKey).value_or(QString()), m_network, options);
    auto request = transcriber.transcribe(std::vector<float>(kTestSamples, 0.0f), std::nullopt);
    const LLMResult<QString> answer = co_await std::move(request);
    // No member may be touched before this check. Leaving m_testing set is fine here, because only
    // the destructor cancels the token.
    if (!self || cancel->isCancelled())
        co_return;
    m_testing = false;
    m_testButton->setEnabled(true);
    // Any successful reply passes the test, even one without text, since silence holds nothing to
    // transcribe. A block by airgap mode gets its own message because the server was not at fault.
    if (answer.ok()) {
        showResult(answer.value().isEmpty()
                       ? tr("The server answered with no text — as expected for a second of silence.")
                       : tr("The server answered: “%1”").arg(answer.value()),
                   true);
    } else if (answer.error().kind() == LLMError::Kind::airgapBlocked) {
        showResult(tr("Airgap mode is on — only a speech server on this computer can be reached."), false);
    } else {
        showResult(answer.error().errorDescription(), false);
    }
}

} // namespace kelvo
