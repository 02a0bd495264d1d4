// "Check my setup" over the application state built with fakes (a real recorder over a fake
// input, the real text injector over a fake key injector and clipboard), with the providers
// answered by a loopback HTTP server.
#include "SetupCheck/SetupCheckRunner.h"

#include "AppState/AppStateFixture.h"
#include "Models/NetworkPolicy.h"
#include "SetupCheck/SetupReport.h"
#include "SetupCheck/TypingTarget.h"
#include "support/HttpTestServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <cmath>

namespace kelvo::test {
namespace {

using Status = SetupCheckStatus;
using Kind = SetupCheckResult::Kind;

// The typing check's window, played in memory: a paste chord fills the field while it has the
// focus, as a real text field does.
class FakeTypingTarget final : public TypingTarget {
public:
    QCoro::Task<bool> focusField(int) override {
        ++focusRequests;
        fieldFocused = givesFocus;
        co_return givesFocus;
    }
    QCoro::Task<bool> focusElsewhere(int) override {
        ++elsewhereRequests;
        fieldFocused = false;
        co_return true;
    }
    QString fieldText() const override { return text; }
    void clearField() override { text.clear(); }
    void dismiss() override {
        ++closes;
        fieldFocused = false;
    }

    bool givesFocus = true;
    bool fieldFocused = false;
    QString text;
    int focusRequests = 0;
    int elsewhereRequests = 0;
    int closes = 0;
};

std::vector<float> tone(float amplitude, std::size_t count = 16000) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0));
    return samples;
}

class SetupCheckRunnerTest : public AppStateFixture {
public: // table-driven cases arrange the fakes through a reference to the fixture
    void SetUp() override {
        ASSERT_TRUE(http.isListening());
        AppStateFixture::SetUp();
        access->anthropic = QStringLiteral("sk-ant-test-key-0123456789");
        http.route("/anthropic/v1/models", HttpResponse::json(200, R"({"data":[]})"));
        // A paste posted while the field has the focus types what the clipboard holds.
        keys->onPost = [this](FakeKeyInjector::Key key) {
            if (key == FakeKeyInjector::Key::Paste && target.fieldFocused)
                target.text += pasteboard->text().value_or(QString());
        };
    }
    void TearDown() override { NetworkPolicy::setAirgap(false); }

    SetupCheckConfig config() {
        SetupCheckConfig c;
        c.network = &network;
        c.typingTarget = &target;
        c.anthropicModels = http.url(QStringLiteral("/anthropic/v1/models"));
        c.openAIModels = http.url(QStringLiteral("/openai/v1/models"));
        return c;
    }

    std::unique_ptr<SetupCheckRunner> makeRunner() {
        return std::make_unique<SetupCheckRunner>(*state, config());
    }

    // Runs the checks to their end: virtual time for the check's waits, real time for HTTP. While
    // the microphone records, `microphone` is fed to it once.
    void runToEnd(SetupCheckRunner& runner, const std::vector<float>& microphone = tone(0.3f)) {
        bool fed = false;
        runner.start();
        QElapsedTimer timer;
        timer.start();
        while (runner.isRunning() && timer.elapsed() < 20000) {
            if (!fed && audio->isCapturing()) {
                audio->push(microphone);
                fed = true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock->advance(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(runner.isRunning()) << "the checks did not finish";
    }

    static const SetupCheckResult* find(const SetupCheckRunner& runner, Kind kind,
                                        const QString& subject = {}) {
        for (const SetupCheckResult& result : runner.results()) {
            if (result.kind == kind && (subject.isEmpty() || result.subject == subject))
                return &result;
        }
        return nullptr;
    }

    QNetworkAccessManager network;
    HttpTestServer http;
    FakeTypingTarget target;
};

TEST(SetupCheckVerdict, MicrophoneRecordingsMapToSilenceQuietClippingOrFine) {
    std::vector<float> clipped = tone(0.3f);
    for (std::size_t i = 0; i < clipped.size(); i += 100)
        clipped[i] = 1.0f; // 1 % of the samples at full scale
    struct Case {
        const char* name;
        std::vector<float> samples;
        Status status;
        const char* says;
    } cases[] = {
        {"nothing recorded", {}, Status::failed, "No sound at all"},
        {"digital silence", std::vector<float>(32000, 0.0f), Status::failed, "Only silence"},
        {"below -80 dBFS", tone(5e-5f, 32000), Status::failed, "Only silence"},
        {"very quiet", tone(0.005f, 32000), Status::warning, "Very quiet"},
        {"clipping", clipped, Status::warning, "Clipping: 1.0%"},
        {"speech level", tone(0.3f, 32000), Status::passed, "loudest sample −10 dBFS"},
    };
    for (const Case& c : cases) {
        const SetupCheckResult result =
            SetupCheckRunner::microphoneVerdict(c.samples, QStringLiteral("“USB Mic”"));
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_TRUE(result.detail.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << result.detail.toStdString();
        if (c.status != Status::passed) {
            EXPECT_TRUE(result.detail.contains(QStringLiteral("“USB Mic”"))) << c.name;
            EXPECT_EQ(result.fix.action, SetupCheckFix::Action::openSoundSettings) << c.name;
        }
    }
}

TEST_F(SetupCheckRunnerTest, AWorkingSetupPassesEveryCheckAndLeavesNothingBehind) {
    pasteboard->setData(QStringLiteral("image/png"), QByteArray("\x89PNG user image", 15));
    const PasteboardSnapshot usersClipboard = pasteboard->snapshot();
    auto runner = makeRunner();
    runToEnd(*runner);

    QStringList names;
    for (const SetupCheckResult& result : runner->results()) {
        names << result.name;
        EXPECT_EQ(result.status, Status::passed)
            << result.name.toStdString() << ": " << result.detail.toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Microphone"), QStringLiteral("Shortcut"),
                                  QStringLiteral("Typing into apps"), QStringLiteral("Clipboard"),
                                  QStringLiteral("Speech engine · Parakeet V3"),
                                  QStringLiteral("Speech engine · Whisper large-v3-turbo"),
                                  QStringLiteral("AI provider · Anthropic")}));
    // The microphone went through the dictation recorder and is free again.
    EXPECT_EQ(audio->startCount(), 1);
    EXPECT_FALSE(audio->isCapturing());
    EXPECT_FALSE(state->isCheckRecording());
    // Two pastes, each in the field; the field's window was focused, left, and focused again.
    EXPECT_EQ(pastes(), 2);
    EXPECT_EQ(target.focusRequests, 2);
    EXPECT_EQ(target.elsewhereRequests, 1);
    EXPECT_GE(target.closes, 1);
    // The user's image is back on the clipboard.
    EXPECT_EQ(pasteboard->snapshot(), usersClipboard);
    // Each engine transcribed one second of silence. Whisper was loaded for it and, as no mode uses
    // it, freed again.
    ASSERT_EQ(parakeet->calls.size(), 1u);
    EXPECT_EQ(parakeet->calls[0].sampleCount, 16000u);
    EXPECT_EQ(whisper->loads, 1);
    EXPECT_EQ(whisper->unloads, 1);
    EXPECT_FALSE(state->whisperReady());
    // The provider was asked for its model list with the key, which costs no tokens.
    ASSERT_EQ(http.requestCount(), 1);
    EXPECT_EQ(http.lastRequest().method, "GET");
    EXPECT_EQ(http.lastRequest().header("x-api-key"), "sk-ant-test-key-0123456789");
}

// The model a mode uses stays loaded after the check, and one that was loaded before stays too.
TEST_F(SetupCheckRunnerTest, WhisperStaysLoadedWhereItWasNeededOrAlreadyThere) {
    addMode([](Mode& m) {
        m.name = QStringLiteral("Meetings");
        m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo;
    });
    runToEnd(*makeRunner());
    EXPECT_EQ(whisper->loads, 1);
    EXPECT_EQ(whisper->unloads, 0);
    EXPECT_TRUE(state->whisperReady());

    build();
    state->loadWhisper();
    settle();
    ASSERT_TRUE(state->whisperReady());
    runToEnd(*makeRunner());
    EXPECT_EQ(whisper->unloads, 0);
    EXPECT_TRUE(state->whisperReady());
}

TEST_F(SetupCheckRunnerTest, AMicrophoneThatCannotOpenIsNamedAsTheFaultAndTheOtherChecksStillRun) {
    audio->failNextStart(QStringLiteral("No microphone was found."));
    auto runner = makeRunner();
    runToEnd(*runner);

    const SetupCheckResult* microphone = find(*runner, Kind::microphone);
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->status, Status::failed);
    EXPECT_TRUE(microphone->detail.contains(QStringLiteral("No microphone was found.")))
        << microphone->detail.toStdString();
    EXPECT_EQ(microphone->fix.action, SetupCheckFix::Action::openSoundSettings);
    EXPECT_EQ(find(*runner, Kind::clipboard)->status, Status::passed);

    const QString report = SetupReport::text(SetupEnvironment{}, runner->results(), runner->secrets());
    EXPECT_TRUE(report.contains(QStringLiteral("[FAIL] Microphone — Couldn’t record from the microphone: No "
                                               "microphone was found.")))
        << report.toStdString();
}

TEST_F(SetupCheckRunnerTest, ClosingTheWindowMidRecordingStopsTheMicrophoneAndSkipsTheRest) {
    auto runner = makeRunner();
    QList<Status> seen;
    runner->start();
    ASSERT_TRUE(audio->isCapturing());
    EXPECT_TRUE(state->isCheckRecording());
    // The shortcut pressed meanwhile is refused with a reason, not silently.
    state->startDictation();
    EXPECT_TRUE(state->phase().isIdle());
    EXPECT_TRUE(state->lastError().value_or(QString()).contains(QStringLiteral("Check my setup")));
    EXPECT_EQ(sounds->beeps, 1);

    clock->advance(std::chrono::milliseconds(300));
    runner.reset(); // the window closes and takes the runner with it
    clock->advance(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_FALSE(audio->isCapturing());
    EXPECT_FALSE(state->isCheckRecording());

    // Cancelled without being destroyed: every unfinished line says so.
    auto second = makeRunner();
    second->start();
    second->cancel();
    clock->advance(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_FALSE(second->isRunning());
    for (const SetupCheckResult& result : second->results())
        EXPECT_EQ(result.status, Status::skipped) << result.name.toStdString();
    EXPECT_FALSE(audio->isCapturing());
    EXPECT_EQ(pastes(), 0);

    // The microphone is the dictation's again.
    state->startDictation();
    EXPECT_TRUE(state->phase().isRecording());
}

TEST_F(SetupCheckRunnerTest, ADictationUnderWayKeepsTheMicrophoneAndTheFocusedApp) {
    state->startDictation();
    ASSERT_TRUE(state->phase().isRecording());
    auto runner = makeRunner();
    runToEnd(*runner);
    for (const Kind kind : {Kind::microphone, Kind::typing}) {
        const SetupCheckResult* line = find(*runner, kind);
        EXPECT_EQ(line->status, Status::warning) << line->name.toStdString();
        EXPECT_TRUE(line->detail.startsWith(QStringLiteral("Not checked: a dictation was")))
            << line->detail.toStdString();
    }
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(target.focusRequests, 0);
    EXPECT_EQ(audio->startCount(), 1); // the dictation's own recording only
    EXPECT_TRUE(state->phase().isRecording());
}

TEST_F(SetupCheckRunnerTest, TypingFailuresSayWhatStoodInTheWay) {
    struct Case {
        const char* name;
        std::function<void(SetupCheckRunnerTest&)> arrange;
        const char* says;
    } cases[] = {
        {"keystrokes refused",
         [](SetupCheckRunnerTest& t) {
             t.keys->failure = QStringLiteral("The X server has no XTEST extension.");
         },
         "no XTEST extension"},
        {"focus never given", [](SetupCheckRunnerTest& t) { t.target.givesFocus = false; },
         "didn’t give Voxtrel’s test window the keyboard focus within 3 s"},
        {"paste lands nowhere", [](SetupCheckRunnerTest& t) { t.keys->onPost = nullptr; },
         "didn’t arrive in Voxtrel’s test window within 3 s"},
    };
    for (const Case& c : cases) {
        target = FakeTypingTarget();
        SetUp();
        c.arrange(*this);
        pasteboard->setText(QStringLiteral("the user's text"));
        auto runner = makeRunner();
        runToEnd(*runner);
        const SetupCheckResult* typing = find(*runner, Kind::typing);
        ASSERT_NE(typing, nullptr);
        EXPECT_EQ(typing->status, Status::failed) << c.name;
        EXPECT_TRUE(typing->detail.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << typing->detail.toStdString();
        EXPECT_EQ(typing->fix.action, SetupCheckFix::Action::openPermissions) << c.name;
        EXPECT_EQ(pasteboard->text(), QStringLiteral("the user's text")) << c.name;
    }
}

TEST_F(SetupCheckRunnerTest, ShortcutLinesFollowTheMonitorAndTheDesktop) {
    struct Case {
        const char* name;
        std::function<void(SetupCheckRunnerTest&)> beforeBootstrap;
        Status status;
        const char* says;
        SetupCheckFix::Action fix;
    } cases[] = {
        {"grabbed", [](SetupCheckRunnerTest&) {}, Status::passed, "Alt+Space is grabbed by Voxtrel",
         SetupCheckFix::Action::none},
        {"held by another program",
         [](SetupCheckRunnerTest& t) { t.keySource->refused = {Trigger::defaultDictation()}; },
         Status::failed, "Alt+Space is already used by another program.",
         SetupCheckFix::Action::openShortcutSettings},
        {"bound by the desktop",
         [](SetupCheckRunnerTest& t) {
             t.probe->capabilities[Capability::shortcut] = {
                 CapabilityStatus::State::byDesktop, QStringLiteral("GNOME runs voxtrel --toggle."), {}, {}};
         },
         Status::passed, "GNOME runs voxtrel --toggle.", SetupCheckFix::Action::none},
        {"needs setting up",
         [](SetupCheckRunnerTest& t) {
             t.probe->capabilities[Capability::shortcut] = {
                 CapabilityStatus::State::needsAction,
                 QStringLiteral("Add the line to your sway configuration."),
                 CapabilityStatus::Action::copyConfigLine, QStringLiteral("bindsym …")};
         },
         Status::failed, "sway configuration", SetupCheckFix::Action::openPermissions},
    };
    for (const Case& c : cases) {
        build([&] { c.beforeBootstrap(*this); });
        auto runner = makeRunner();
        runToEnd(*runner);
        const SetupCheckResult* shortcut = find(*runner, Kind::shortcut);
        EXPECT_EQ(shortcut->status, c.status) << c.name << ": " << shortcut->detail.toStdString();
        EXPECT_TRUE(shortcut->detail.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << shortcut->detail.toStdString();
        EXPECT_EQ(shortcut->fix.action, c.fix) << c.name;
    }
}

TEST_F(SetupCheckRunnerTest, AnAbsentModelWarnsUnlessAModeNeedsIt) {
    struct Case {
        const char* name;
        std::function<void(SetupCheckRunnerTest&)> arrange;
        QString subject;
        Status status;
        const char* says;
    } cases[] = {
        {"Whisper absent, no mode uses it",
         [](SetupCheckRunnerTest& t) { t.whisper->modelFilePresent = false; },
         rawValue(TranscriptionModel::whisperLargeV3Turbo), Status::warning, "isn’t downloaded"},
        {"Whisper fails to load",
         [](SetupCheckRunnerTest& t) {
             t.whisper->loadResults.push(TextResult::failure(QStringLiteral("The file is damaged.")));
         },
         rawValue(TranscriptionModel::whisperLargeV3Turbo), Status::warning,
         "couldn’t be loaded: The file is damaged."},
        {"Whisper hears words in silence",
         [](SetupCheckRunnerTest& t) {
             t.whisper->answers.push(
                 TextResult::success(QStringLiteral("Thank you for watching this video")));
         },
         rawValue(TranscriptionModel::whisperLargeV3Turbo), Status::warning, "came back as 6 words"},
        {"Parakeet transcription fails",
         [](SetupCheckRunnerTest& t) {
             t.parakeet->answers.push(TextResult::failure(QStringLiteral("out of memory")));
         },
         rawValue(TranscriptionModel::parakeetV3), Status::failed, "failed: out of memory"},
        {"Whisper absent, a mode uses it",
         [](SetupCheckRunnerTest& t) {
             t.whisper->modelFilePresent = false;
             t.addMode([](Mode& m) {
                 m.name = QStringLiteral("Meetings");
                 m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo;
             });
         },
         rawValue(TranscriptionModel::whisperLargeV3Turbo), Status::failed, "Used by “Meetings”"},
    };
    for (const Case& c : cases) {
        build();
        c.arrange(*this);
        auto runner = makeRunner();
        runToEnd(*runner);
        const SetupCheckResult* engine = find(*runner, Kind::speechEngine, c.subject);
        ASSERT_NE(engine, nullptr) << c.name;
        EXPECT_EQ(engine->status, c.status) << c.name << ": " << engine->detail.toStdString();
        EXPECT_TRUE(engine->detail.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << engine->detail.toStdString();
    }
    // A load that failed at start is tried again when the file is there now (imported meanwhile).
    build([this] { parakeet->loadResult = TextResult::failure(QStringLiteral("The file is damaged.")); });
    ASSERT_TRUE(state->modelError());
    parakeet->loadResult = TextResult::success(QString());
    auto retried = makeRunner();
    runToEnd(*retried);
    EXPECT_EQ(find(*retried, Kind::speechEngine, rawValue(TranscriptionModel::parakeetV3))->status,
              Status::passed);
    EXPECT_TRUE(state->modelReady());

    // An absent model is never downloaded by the check.
    build([this] { whisper->modelFilePresent = false; });
    auto runner = makeRunner();
    runToEnd(*runner);
    EXPECT_EQ(whisper->loads, 0);
    EXPECT_EQ(find(*runner, Kind::speechEngine, rawValue(TranscriptionModel::whisperLargeV3Turbo))->fix,
              SetupCheckFix::speechSettings());
}

TEST_F(SetupCheckRunnerTest, ProvidersAndTheCloudEngineAreReachedRefusedOrAirgapped) {
    access->openAI = QStringLiteral("sk-openai-secret-abcdef");
    http.route("/openai/v1/models",
               HttpResponse::json(401, R"({"error":"Incorrect API key provided: sk-openai-secret-abcdef"})"));
    auto runner = makeRunner();
    runToEnd(*runner);
    const QString openAI = rawValue(AIProvider::openAI);
    const SetupCheckResult* provider = find(*runner, Kind::aiProvider, openAI);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->status, Status::failed);
    EXPECT_TRUE(provider->detail.contains(QStringLiteral("refused the key (HTTP 401)")));
    EXPECT_EQ(provider->fix.action, SetupCheckFix::Action::openKeys);
    // With an OpenAI key the cloud engine is listed and checked against the same service.
    const SetupCheckResult* cloud =
        find(*runner, Kind::speechEngine, rawValue(TranscriptionModel::gpt4oTranscribe));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->status, Status::failed);
    // No key reaches the report, even where a server echoed it.
    SetupEnvironment environment;
    environment.appVersion = QStringLiteral("1.2.3");
    const QString report = SetupReport::text(environment, runner->results(), runner->secrets());
    EXPECT_FALSE(report.contains(QStringLiteral("sk-openai-secret-abcdef"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("sk-ant-test-key-0123456789"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("[FAIL] AI provider · OpenAI")));

    // With the airgap on, nothing leaves for the cloud; a custom server on this machine still does.
    build();
    access->openAI = QStringLiteral("sk-openai-secret-abcdef");
    settings().setAirgapMode(true);
    settings().setCustomEndpointURL(http.url(QStringLiteral("/local/v1")).toString());
    http.clearRequests();
    auto airgapped = std::make_unique<SetupCheckRunner>(*state, [&] {
        SetupCheckConfig c = config();
        c.anthropicModels = QUrl(QStringLiteral("https://api.anthropic.example/v1/models"));
        c.openAIModels = QUrl(QStringLiteral("https://api.openai.example/v1/models"));
        return c;
    }());
    runToEnd(*airgapped);
    for (const QString& subject : {rawValue(AIProvider::anthropic), openAI}) {
        const SetupCheckResult* refused = find(*airgapped, Kind::aiProvider, subject);
        EXPECT_EQ(refused->status, Status::warning) << subject.toStdString();
        EXPECT_TRUE(refused->detail.startsWith(QStringLiteral("Refused by the airgap")))
            << refused->detail.toStdString();
    }
    EXPECT_TRUE(find(*airgapped, Kind::speechEngine, rawValue(TranscriptionModel::gpt4oTranscribe))
                    ->detail.startsWith(QStringLiteral("Refused by the airgap")));
    const SetupCheckResult* custom = find(*airgapped, Kind::aiProvider, rawValue(AIProvider::custom));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->status, Status::passed) << custom->detail.toStdString();
    ASSERT_EQ(http.requestCount(), 1);
    EXPECT_EQ(http.lastRequest().path, "/local/v1/models");
}

TEST_F(SetupCheckRunnerTest, TheSpeechServerLineFollowsItsAnswerAndTheAirgap) {
    struct Case {
        const char* name;
        QString address;
        bool airgap;
        std::optional<SpeechServerEngine::Answer> answer;
        Status status;
        const char* says;
    } cases[] = {
        {"answers", QStringLiteral("http://127.0.0.1:8000"), false, std::nullopt, Status::passed,
         "127.0.0.1 transcribed a second of silence to nothing"},
        {"unreachable", QStringLiteral("http://127.0.0.1:8000"), false,
         SpeechServerEngine::Answer{TextResult::failure(QStringLiteral("Network error: Connection refused")),
                                    true},
         Status::failed,
         "couldn’t be reached: Network error: Connection refused Dictations with “Team server” fall back"},
        {"airgapped", QStringLiteral("http://192.168.1.20:8000"), true, std::nullopt, Status::warning,
         "Refused by the airgap: nothing is sent to 192.168.1.20"},
        {"bad address", QStringLiteral("ftp://speech.example"), false, std::nullopt, Status::failed, ""},
    };
    for (const Case& c : cases) {
        build();
        access->serverKey = QStringLiteral("server-key-0123456789");
        // The settings file outlives each build: the mode is added once.
        if (settings().modes().size() == Mode::builtins().size())
            addMode([](Mode& m) {
                m.name = QStringLiteral("Team server");
                m.speechServer = true;
            });
        settings().setSpeechServerURL(c.address);
        settings().setAirgapMode(c.airgap);
        if (c.answer)
            server->answers.push_back(*c.answer);
        auto runner = makeRunner();
        runToEnd(*runner);
        const SetupCheckResult* line = find(*runner, Kind::speechEngine, QStringLiteral("speechServer"));
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(line->status, c.status) << c.name << ": " << line->detail.toStdString();
        EXPECT_TRUE(line->detail.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << line->detail.toStdString();
        if (c.status == Status::passed) {
            ASSERT_EQ(server->calls.size(), 1u);
            EXPECT_EQ(server->calls[0].sampleCount, 16000u);
            EXPECT_EQ(server->calls[0].apiKey, QStringLiteral("server-key-0123456789"));
            EXPECT_TRUE(
                server->calls[0].endpoint.path().endsWith(QStringLiteral("/v1/audio/transcriptions")));
        }
        if (c.airgap) {
            EXPECT_TRUE(server->calls.empty()) << c.name;
        }
        NetworkPolicy::setAirgap(false);
    }
}

TEST(SetupReportTest, PrintsTheMachineTheBackendsAndEveryLine) {
    SetupEnvironment environment;
    environment.appVersion = QStringLiteral("0.9.0");
    environment.qtVersion = QStringLiteral("6.4.2");
    environment.operatingSystem =
        SetupEnvironment::prettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                     "(bookworm)\"\nID=debian\n");
    environment.sessionType = QStringLiteral("x11");
    environment.desktop = QStringLiteral("GNOME");
    environment.backends = {{QStringLiteral("Key source"), QStringLiteral("X11KeyEventSource")}};
    SetupCheckResult line;
    line.name = QStringLiteral("Clipboard");
    line.status = Status::warning;
    line.detail = QStringLiteral("First line\nsecond line");
    const QString report = SetupReport::text(environment, {line});
    for (const char* expected :
         {"Voxtrel: 0.9.0", "Qt: 6.4.2", "System: Debian GNU/Linux 12 (bookworm)", "Session: x11",
          "Desktop: GNOME", "Key source: X11KeyEventSource", "[WARN] Clipboard — First line second line",
          "1 checks, 0 failed, 1 with warnings"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << expected << "\n" << report.toStdString();

    EXPECT_EQ(SetupEnvironment::prettyName("PRETTY_NAME='Arch \\\"Linux\\\"'\n"),
              QStringLiteral("Arch \"Linux\""));
    EXPECT_EQ(SetupEnvironment::prettyName("ID=alpine\n"), QStringLiteral("Linux"));
}

} // namespace
} // namespace kelvo::test
