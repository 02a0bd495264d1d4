// File transcription and reprocessing of history entries.
#include "AppStateFixture.h"

#include <gmock/gmock.h>

namespace kelvo::test {
namespace {

// Drives the app state's file path end to end through fakes: the decoder supplies samples, an
// engine hears them piece by piece, and the joined text ends up on the card, the pasteboard and in
// the history. Fake answers are queued and must be pushed before the call that uses them gets to
// reply; a closed gate holds a call in flight so a test can inspect the state midway. The tests at
// the end cover reprocessing, which starts from a stored record's raw text instead of audio.
class Files : public AppStateFixture {
protected:
    // The directory and the space are deliberate input: the card is expected to show just the last
    // path component, with its space intact.
    const QString path = QStringLiteral("/tmp/meeting notes.m4a");
};

TEST_F(Files, transcribesTidiesCopiesAndRecords) {
    // The filler word makes the tidied text differ from what was heard, so the history record gets
    // a cleaned entry.
    parakeet->answers.push(TextResult::success(QStringLiteral("um hello from the file")));
    state->transcribeFile(path);
    EXPECT_FALSE(state->fileTranscribing());
    EXPECT_EQ(state->fileTranscriptName(), QStringLiteral("meeting notes.m4a"));
    ASSERT_TRUE(state->fileTranscriptResult());
    EXPECT_EQ(state->fileTranscriptError(), std::nullopt);
    EXPECT_EQ(pasteboard->text(), state->fileTranscriptResult());
    // Asserted rather than expected, because front() on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().modeName, QStringLiteral("File · As spoken"));
    EXPECT_EQ(state->history().records().front().cleaned, state->fileTranscriptResult());
    // A file is not a dictation: no phase change, no counters, no sound, no paste.
    EXPECT_EQ(settings().lifetimeDictations(), 0);
    EXPECT_TRUE(sounds->played.empty());
    EXPECT_EQ(pastes(), 0);
}

TEST_F(Files, unchangedTextHasNoCleanedEntryAndVoiceCommandsAreText) {
    // Already capitalised and free of fillers, so tidying changes nothing and the cleaned entry
    // stays empty instead of repeating the raw text.
    parakeet->answers.push(TextResult::success(QStringLiteral("Scratch that")));
    state->transcribeFile(path);
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("Scratch that"));
    EXPECT_EQ(state->history().records().front().cleaned, std::nullopt);
}

// One way for a file to fail after it was accepted. arrange runs on the test's own fixture before
// the call, and message is the exact text expected on the card.
struct FileFailure {
    const char* name;
    std::function<void(Files&)> arrange;
    QString message;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FileFailure; without it a failing case would be printed as raw bytes.
void PrintTo(const FileFailure& c, std::ostream* os) {
    *os << c.name;
}

// Files already brings the test base class, so just the parameter interface is added here;
// TestWithParam would bring in a second one.
class FileFailures : public Files, public ::testing::WithParamInterface<FileFailure> {};

TEST_P(FileFailures, showTheReasonOnTheCardWithoutHistory) {
    GetParam().arrange(*this);
    state->transcribeFile(path);
    EXPECT_EQ(state->fileTranscriptError(), GetParam().message);
    EXPECT_EQ(state->fileTranscriptResult(), std::nullopt);
    EXPECT_FALSE(state->fileTranscribing());
    EXPECT_TRUE(state->history().records().empty());
}

// The cases fail at successive stages: decoding, the engine, and an engine that succeeds with
// empty text, which counts as no speech. The lambdas sit outside the class, so they can use only
// public fixture members. Each name becomes part of a test name and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, FileFailures,
    ::testing::Values(
        FileFailure{
            "undecodable",
            [](Files& t) { t.decoder->result.error = QStringLiteral("That file has no audio track."); },
            QStringLiteral("That file has no audio track.")},
        FileFailure{
            "engineFails",
            [](Files& t) { t.parakeet->answers.push(TextResult::failure(QStringLiteral("Out of memory"))); },
            QStringLiteral("Out of memory")},
        FileFailure{"silence", [](Files& t) { t.parakeet->answers.push(TextResult::success(QString())); },
                    QStringLiteral("No speech was found in that file.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, oneFileAtATimeAndNotDuringADictation) {
    // Holds the first file in decoding, so the second request arrives while one is in progress.
    decoder->gate.close();
    state->transcribeFile(path);
    EXPECT_TRUE(state->fileTranscribing());
    state->transcribeFile(QStringLiteral("/tmp/other.wav"));
    // The second path never reaches the decoder: the request is dropped, not queued for later.
    EXPECT_EQ(decoder->paths.size(), 1);
    decoder->gate.open();
    EXPECT_FALSE(state->fileTranscribing());

    state->startDictation();
    state->transcribeFile(path);
    // This refusal goes to the card's error, unlike the ones in FileRefusals, which go to
    // lastError.
    EXPECT_EQ(state->fileTranscriptError(),
              QStringLiteral("Finish or cancel the current dictation first, then transcribe the file."));
    EXPECT_EQ(state->phase(), DictationPhase::recording());
}

TEST_F(Files, cancelStopsTheEngineAndSaysSoUntilTheNextFile) {
    parakeet->gate.close();
    state->transcribeFile(path);
    ASSERT_EQ(parakeet->calls.size(), 1u);
    // Checked before it is dereferenced below; the token handed to the engine is how a cancel
    // reaches work already running.
    ASSERT_TRUE(parakeet->calls[0].cancel);
    state->cancelFileTranscription();
    EXPECT_TRUE(parakeet->calls[0].cancel->isCancelled());
    // The state leaves the transcribing phase at once, although the engine call is still held
    // behind its gate.
    EXPECT_FALSE(state->fileTranscribing());
    EXPECT_TRUE(state->fileTranscriptCancelled());
    EXPECT_EQ(state->fileTranscriptName(), QStringLiteral("meeting notes.m4a"));

    // The engine's late answer changes nothing.
    parakeet->answers.push(TextResult::success(QStringLiteral("too late")));
    // Lets the held call finish with the answer just queued, so a result arrives for a file that
    // is no longer wanted.
    parakeet->gate.open();
    EXPECT_EQ(state->fileTranscriptResult(), std::nullopt);
    EXPECT_EQ(state->fileTranscriptError(), std::nullopt);
    EXPECT_TRUE(state->history().records().empty());
    EXPECT_NE(pasteboard->text(), QStringLiteral("too late"));
    EXPECT_TRUE(state->fileTranscriptCancelled());

    parakeet->answers.push(TextResult::success(QStringLiteral("the next one")));
    // The cancelled flag and the old name last until this call, which replaces both.
    state->transcribeFile(QStringLiteral("/tmp/next.wav"));
    settle();
    EXPECT_FALSE(state->fileTranscriptCancelled());
    EXPECT_EQ(state->fileTranscriptName(), QStringLiteral("next.wav"));
    EXPECT_TRUE(state->fileTranscriptResult().has_value());
}

TEST_F(Files, quittingCancelsTheEngineWork) {
    parakeet->gate.close();
    state->transcribeFile(path);
    ASSERT_EQ(parakeet->calls.size(), 1u);
    // Keep a copy of the token now: the fake engine and its list of calls must not be read after
    // the reset.
    const CancellationToken::Ptr work = parakeet->calls[0].cancel;
    state.reset(); // the engines go with it
    EXPECT_TRUE(work->isCancelled());
}

// A speech server gets the file in the same pieces; once it is found unreachable, the rest of the
// file is heard on this computer without asking the server again.
TEST_F(Files, aSpeechServerGetsPiecesAndAnUnreachableOneIsAskedOnce) {
    settings().setSpeechServerURL(QStringLiteral("http://10.0.0.7:8000"));
    // Tidying is off so that the result shows exactly how the pieces were joined, with no change
    // of case or punctuation.
    addMode([](Mode& m) {
        m.speechServer = true;
        m.tidyText = false;
        m.removeFillers = false;
    });
    // 70 × 16000 = 1,120,000 samples, which split into three pieces of at most 480,000.
    decoder->result.samples = std::vector<float>(70 * 16000, 0.1f);
    server->answers.push_back({TextResult::success(QStringLiteral("first part")), false});
    // The true flag marks the server as unreachable. It turns this failure into a switch to the
    // on-device engine instead of an error for the whole file.
    server->answers.push_back({TextResult::failure(QStringLiteral("Network error: timed out")), true});
    parakeet->answers.push(TextResult::success(QStringLiteral("second part")));
    parakeet->answers.push(TextResult::success(QStringLiteral("third part")));
    state->transcribeFile(path);
    settle();

    ASSERT_EQ(server->calls.size(), 2u);
    EXPECT_LE(server->calls[0].sampleCount, 30u * 16000);
    ASSERT_EQ(parakeet->calls.size(), 2u);
    // The second piece was heard twice, by the server in calls[1] and then by parakeet in
    // calls[0]. Only the server's count is added, so each piece counts once and the sum is the
    // whole file.
    EXPECT_EQ(server->calls[0].sampleCount + server->calls[1].sampleCount + parakeet->calls[1].sampleCount,
              70u * 16000);
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("first part second part third part"));
    // The file still succeeds, so the switch is reported through lastError and not on the card.
    EXPECT_EQ(state->lastError(), QStringLiteral("Couldn’t reach your speech server — using on-device "
                                                 "transcription for now. Network error: timed out"));
}

TEST_F(Files, aLongFileGoesInPiecesAndADictationRunsBeforeTheNextPiece) {
    // 70 s: three pieces of at most 30 s.
    decoder->result.samples = std::vector<float>(70 * 16000, 0.1f);
    // With the gate closed every engine call stays pending until it is released, which makes the
    // order of requests visible.
    parakeet->gate.close();
    state->transcribeFile(path);
    // One call although three pieces are due: a piece is requested only when the one before it has
    // ended. That gap is what lets a dictation in.
    ASSERT_EQ(parakeet->calls.size(), 1u);
    EXPECT_LE(parakeet->calls[0].sampleCount, 30u * 16000);

    // A dictation arrives while the first piece is being heard.
    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_EQ(parakeet->calls.size(), 2u);
    // One second of speech at 16 kHz, which identifies this call as the dictation's clip and not
    // the file's second piece.
    EXPECT_EQ(parakeet->calls[1].sampleCount, 16000u);

    // The first piece ends: the next piece is asked for only now, after the dictation's clip.
    parakeet->answers.push(TextResult::success(QStringLiteral("first part")));
    // The answer must be queued before the release, since the released call takes the next one in
    // line.
    ASSERT_TRUE(parakeet->gate.releaseOne());
    ASSERT_EQ(parakeet->calls.size(), 3u);
    // Two calls are now held, the clip and then the second piece, so this answer belongs to the
    // clip.
    parakeet->answers.push(TextResult::success(QStringLiteral("spoken now")));
    ASSERT_TRUE(parakeet->gate.releaseOne());
    parakeet->answers.push(TextResult::success(QStringLiteral("second part")));
    parakeet->answers.push(TextResult::success(QStringLiteral("third part")));
    // Opening the gate fully lets the second piece finish, and also the third, which is requested
    // only after that.
    parakeet->gate.open();
    settle();
    std::size_t fileSamples = 0;
    for (std::size_t i = 0; i < parakeet->calls.size(); ++i) {
        // Index 1 is the dictation's clip. Calls 0, 2 and 3 are the file's pieces and must add up
        // to it without loss or overlap.
        if (i != 1)
            fileSamples += parakeet->calls[i].sampleCount;
    }
    EXPECT_EQ(parakeet->calls.size(), 4u);
    EXPECT_EQ(fileSamples, 70u * 16000);
    ASSERT_TRUE(state->fileTranscriptResult());
    // Tidying is on here, so capitals and a mark after each part are left open. The whole string
    // must match, so "spoken now" leaking into the file would fail.
    EXPECT_THAT(state->fileTranscriptResult()->toStdString(),
                ::testing::MatchesRegex("[Ff]irst part.? [Ss]econd part.? [Tt]hird part.?"));
}

// A file in pieces: the language lock looks at the whole transcript, and the pieces are joined
// with a space only where the script writes one.
TEST_F(Files, theLanguageLockJudgesTheWholeFileAndPiecesJoinPerScript) {
    addMode([](Mode& m) {
        m.tidyText = false;
        m.removeFillers = false;
    });
    // In the first case 6 Cyrillic letters stand against 19 Latin ones, so the file is kept
    // although one piece alone looks wrong. In the second it is 15 against 2, so both pieces are
    // heard again with the hint "en" and the first hearing is dropped. The other cases stay in
    // their own script and differ only in the join: no space for Chinese, Japanese and Thai, one
    // for German.
    const struct {
        const char* name;
        QStringList spoken;
        QStringList heard;             // one answer per piece, then those of a second hearing
        std::optional<QString> forced; // the hint of the second hearing; none when not heard again
        QString result;
    } cases[] = {
        {"English with one Cyrillic piece",
         {"en"},
         {"Привет", "hello there my friends"},
         std::nullopt,
         "Привет hello there my friends"},
        {"mostly Cyrillic for an English speaker",
         {"en"},
         {"Привет друзья мои", "ok", "hello", "friends"},
         "en",
         "hello friends"},
        {"Chinese", {"zh"}, {"今天天气很好", "我们去公园吧"}, std::nullopt, "今天天气很好我们去公园吧"},
        {"Japanese", {"ja"}, {"今日はいい天気です", "ね"}, std::nullopt, "今日はいい天気ですね"},
        {"Thai", {"th"}, {"วันนี้อากาศดี", "มากครับ"}, std::nullopt, "วันนี้อากาศดีมากครับ"},
        {"German", {"de"}, {"guten Morgen", "zusammen"}, std::nullopt, "guten Morgen zusammen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setSpokenLanguages(c.spoken);
        // The same state and engine serve every case, so earlier calls would upset the counts and
        // indexes below.
        parakeet->calls.clear();
        // Each case queues exactly as many answers as it has hearings, so none is left over to
        // shift the next case.
        for (const QString& text : c.heard)
            parakeet->answers.push(TextResult::success(text));
        decoder->result.samples = std::vector<float>(50 * 16000, 0.1f); // two pieces
        state->transcribeFile(path);
        settle();
        // Two pieces heard once, or twice when a language is forced.
        const std::size_t hearings = c.forced ? 4u : 2u;
        ASSERT_EQ(parakeet->calls.size(), hearings);
        // The first hearing carries no hint; only the second is tied to the forced language.
        for (std::size_t i = 0; i < hearings; ++i)
            EXPECT_EQ(parakeet->calls[i].hint, i < 2 ? std::nullopt : c.forced) << i;
        EXPECT_EQ(state->fileTranscriptResult(), c.result);
    }
}

// Whisper's fast mode shortens only the last window of a file: its pieces before the last are full
// 30 s windows, and with the setting off none is shortened.
TEST_F(Files, whisperFastModeReachesOnlyTheLastPiece) {
    addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo; });
    // The model has to be ready first, or the file would be refused as in the whisperLoading case
    // below.
    state->loadWhisper();
    ASSERT_TRUE(state->whisperReady());
    // A standing answer serves all six pieces of the two rounds, so nothing needs queueing.
    whisper->answers.fallback = TextResult::success(QStringLiteral("part"));
    decoder->result.samples = std::vector<float>(70 * 16000, 0.1f);
    for (const bool fast : {true, false}) {
        settings().setWhisperFastShortClips(fast);
        whisper->shortContexts.clear();
        state->transcribeFile(path);
        settle();
        // One entry per piece, in order. With the setting on, just the third is shortened; with it
        // off the list is all false.
        EXPECT_EQ(whisper->shortContexts, (std::vector<bool>{false, false, fast}));
        // Only the first word gets a capital, which shows that tidying runs on the joined text and
        // not on each piece.
        EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("Part part part"));
    }
}

// A reason to turn a file away before any work starts. An empty page means the current pane must
// stay; otherwise the app moves to the page where the user can act.
struct FileRefusal {
    const char* name;
    std::function<void(Files&)> arrange;
    QString message;
    std::optional<SidebarPane> page;
};

void PrintTo(const FileRefusal& c, std::ostream* os) {
    *os << c.name;
}

class FileRefusals : public Files, public ::testing::WithParamInterface<FileRefusal> {};

TEST_P(FileRefusals, setTheMessageSilentlyAndLeaveTheCardAlone) {
    GetParam().arrange(*this);
    // Set after arrange, and to a pane that no case names as its page, so both a move and a
    // missing move show up.
    state->setMainPane(SidebarPane::history);
    state->transcribeFile(path);
    EXPECT_EQ(state->lastError(), GetParam().message);
    EXPECT_EQ(state->mainPane(), GetParam().page.value_or(SidebarPane::history));
    // A refused file never becomes the card's file, so whatever the card showed before is not
    // replaced.
    EXPECT_EQ(state->fileTranscriptName(), std::nullopt);
    EXPECT_EQ(sounds->beeps, 0);
    EXPECT_TRUE(decoder->paths.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileRefusals,
    ::testing::Values(
        FileRefusal{"parakeetLoading", [](Files& t) { t.build([&t] { t.parakeet->loadGate.close(); }); },
                    QStringLiteral("The speech model is still downloading. Try the file again in a moment."),
                    std::nullopt},
        FileRefusal{
            "whisperLoading",
            [](Files& t) {
                // Closed before the mode is added, so a load begun from then on cannot finish and
                // the model counts as still downloading.
                t.whisper->loadGate.close();
                t.addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo; });
            },
            QStringLiteral(
                "Downloading the 100+ language model (one time). Try the file again once it’s ready."),
            SidebarPane::settings},
        FileRefusal{"cloudInAirgap",
                    [](Files& t) {
                        // With a key present, Airgap mode is the one remaining reason to refuse,
                        // so the missing-key message cannot mask it.
                        t.access->openAI = QStringLiteral("sk");
                        t.settings().setAirgapMode(true);
                        t.addMode(
                            [](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
                    },
                    QStringLiteral("GPT-4o transcription is cloud-based — turn off Airgap mode to use it."),
                    std::nullopt},
        FileRefusal{"cloudWithoutKey",
                    [](Files& t) {
                        t.addMode(
                            [](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
                    },
                    QStringLiteral("Add your OpenAI key under API Keys to transcribe files with GPT-4o."),
                    SidebarPane::keys}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, aiModesCleanUpWithoutToneAndFallBackOnFailure) {
    select(Mode::polishedID());
    parakeet->answers.push(TextResult::success(QStringLiteral("first file")));
    cleanup->processAnswers.push(TextResult::success(QStringLiteral("First file.")));
    state->transcribeFile(path);
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("First file."));
    ASSERT_EQ(cleanup->processCalls.size(), 1u);
    // A file has no target app, so the clean-up request carries none to adapt its tone to.
    EXPECT_EQ(cleanup->processCalls.front().appBundleID, std::nullopt);

    parakeet->answers.push(TextResult::success(QStringLiteral("second file")));
    cleanup->processAnswers.push(TextResult::failure(QStringLiteral("Network error: offline")));
    state->transcribeFile(path);
    // The fallback is the text as heard: it keeps its lower case, where the tidying of the default
    // mode would have capitalised it.
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("second file"));
    EXPECT_EQ(state->lastError(),
              QStringLiteral(
                  "AI clean-up failed for the file; showing the raw transcript. Network error: offline"));
}

TEST_F(Files, commandModeAndAirgapSkipTheAIStep) {
    select(Mode::commandID());
    parakeet->answers.push(TextResult::success(QStringLiteral("a file")));
    state->transcribeFile(path);
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("a file"));

    // For files, Airgap mode skips the AI step quietly: the raw text is delivered and no error is
    // set. Reprocessing in Airgap mode is refused with a message instead.
    settings().setAirgapMode(true);
    select(Mode::polishedID());
    parakeet->answers.push(TextResult::success(QStringLiteral("b file")));
    state->transcribeFile(path);
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("b file"));
    // Covers both runs above, the command mode and the polished one under Airgap.
    EXPECT_TRUE(cleanup->processCalls.empty());
    EXPECT_EQ(state->lastError(), std::nullopt);
    EXPECT_EQ(pasteboard->text(), QStringLiteral("b file"));
}

TEST_F(Files, promptOpensTheWindowOnHomeAndTranscribesTheChoice) {
    state->setMainPane(SidebarPane::history);
    // No choice has been set on the picker yet, so this first prompt ends without a file and must
    // not raise the window.
    state->promptTranscribeFile();
    EXPECT_EQ(state->openWindowTick(), 0); // cancelled
    picker->choice = path;
    parakeet->answers.push(TextResult::success(QStringLiteral("chosen")));
    state->promptTranscribeFile();
    // Exactly one request to open the window, from the second prompt alone.
    EXPECT_EQ(state->openWindowTick(), 1);
    EXPECT_EQ(state->mainPane(), SidebarPane::home);
    EXPECT_EQ(state->fileTranscriptResult(), QStringLiteral("Chosen"));
}

// ---- reprocessing ----------------------------------------------------------------------------

class Reprocess : public AppStateFixture {
protected:
    // Stores a record that has raw text but no cleaned text. The word replacement is set
    // afterwards, so a corrected "Kubernetes" can only come from the reprocessing under test.
    TranscriptRecord seed() {
        TranscriptRecord record;
        record.modeName = QStringLiteral("As spoken");
        record.raw = QStringLiteral("um ask kuber netes");
        state->history().add(record);
        settings().setWordReplacements({WordReplacement{QUuid::createUuid(), QStringLiteral("kuber netes"),
                                                        QStringLiteral("Kubernetes")}});
        return record;
    }
    // Index 0 works without AI; 1 ("Polished") and 2 use it. The tests depend on this order of the
    // built-in modes.
    const Mode& builtin(int i) { return Mode::builtins()[static_cast<std::size_t>(i)]; }
};

TEST_F(Reprocess, withoutAIAppliesFixesAndSnippetsOnly) {
    const TranscriptRecord record = seed();
    state->reprocess(record, builtin(0));
    // The record is updated in place: the raw text stays as the source for further runs, and only
    // the cleaned text changes.
    const TranscriptRecord& updated = state->history().records().front();
    EXPECT_EQ(updated.cleaned, QStringLiteral("um ask Kubernetes")); // no filler removal
    EXPECT_EQ(updated.raw, record.raw);
    EXPECT_EQ(updated.modeName, record.modeName);
    EXPECT_EQ(pasteboard->text(), QStringLiteral("um ask Kubernetes"));
}

TEST_F(Reprocess, withAIReplacesCleanedTextOrReportsTheFailure) {
    const TranscriptRecord record = seed();
    cleanup->processAnswers.push(TextResult::success(QStringLiteral("Ask Kubernetes.")));
    state->reprocess(record, builtin(1));
    // Word replacements are applied before the AI sees the text, so it receives the corrected
    // name.
    EXPECT_EQ(cleanup->processCalls.front().transcript, QStringLiteral("um ask Kubernetes"));
    EXPECT_EQ(state->history().records().front().cleaned, QStringLiteral("Ask Kubernetes."));

    cleanup->processAnswers.push(TextResult::failure(QStringLiteral("Provider returned HTTP 401: bad key")));
    state->reprocess(record, builtin(1));
    EXPECT_EQ(state->lastError(),
              QStringLiteral("Couldn’t reprocess with “Polished”: Provider returned HTTP 401: bad key"));
    // A failed run keeps the cleaned text of the earlier successful one.
    EXPECT_EQ(state->history().records().front().cleaned, QStringLiteral("Ask Kubernetes."));
}

TEST_F(Reprocess, refusedWhileDictatingAndAIRefusedInAirgap) {
    const TranscriptRecord record = seed();
    state->startDictation();
    state->reprocess(record, builtin(0));
    EXPECT_EQ(state->lastError(), QStringLiteral("A dictation is in progress — try again in a moment."));
    // Needed before the next step, since a running dictation would refuse that call too and hide
    // the Airgap check.
    state->cancelDictation();

    settings().setAirgapMode(true);
    state->reprocess(record, builtin(2));
    EXPECT_EQ(state->lastError(), QStringLiteral("Airgap mode is on — AI clean-up is disabled."));
    EXPECT_TRUE(cleanup->processCalls.empty());
    // Neither refusal touched the record; its cleaned text is still unset, as seeded.
    EXPECT_EQ(state->history().records().front().cleaned, std::nullopt);
}

} // namespace
} // namespace kelvo::test
