// Runs every decoder's fuzz entry over the checked-in corpus of damaged and hostile inputs.
#include "AnswerFuzzEntries.h"
#include "FuzzEntries.h"
#include "ModelFileFuzzEntry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Entry = int (*)(const uint8_t*, size_t);

// Hands the files of one corpus folder to the entry in name order, all within this process. A
// check that breaks inside an entry aborts the program, so the files and tests after it do not
// run.
void replay(const char* folder, Entry entry) {
    const QDir dir(QStringLiteral(KELVO_FUZZ_CORPUS_DIR "/") + QLatin1String(folder));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // A missing folder also lists as empty. Without this check a mistyped name would pass without
    // having tested anything.
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    kelvo::fuzz::quietLogging();
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        // Names the input in the message if the expectation below fails.
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(
            entry(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())), 0);
    }
}

} // namespace

// Here and in the tests below, the text must match a folder in the corpus directory. A new entry
// needs both its folder with at least one file and a test of its own.
TEST(FuzzCorpus, DefaultsFile) {
    replay("defaults_file", kelvo::fuzz::defaultsFile);
}

TEST(FuzzCorpus, ModeList) {
    replay("mode_list", kelvo::fuzz::modeList);
}

TEST(FuzzCorpus, TriggerJson) {
    replay("trigger_json", kelvo::fuzz::triggerJson);
}

TEST(FuzzCorpus, HistoryFile) {
    replay("history_file", kelvo::fuzz::historyFile);
}

TEST(FuzzCorpus, KeyFile) {
    replay("key_file", kelvo::fuzz::keyFile);
}

TEST(FuzzCorpus, LlmAnswer) {
    replay("llm_answer", kelvo::fuzz::llmAnswer);
}

TEST(FuzzCorpus, TranscriptionAnswer) {
    replay("transcription_answer", kelvo::fuzz::transcriptionAnswer);
}

TEST(FuzzCorpus, WavRoundTrip) {
    replay("wav_round_trip", kelvo::fuzz::wavRoundTrip);
}

TEST(FuzzCorpus, MultipartBody) {
    replay("multipart_body", kelvo::fuzz::multipartBody);
}

TEST(FuzzCorpus, AudioDecoder) {
    replay("audio_decoder", kelvo::fuzz::audioDecoder);
}

TEST(FuzzCorpus, ModelFile) {
    replay("model_file", kelvo::fuzz::modelFile);
}
