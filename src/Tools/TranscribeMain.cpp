// voxtrel-transcribe: transcribes audio or video files with an on-device engine and prints the text.
//
//   voxtrel-transcribe [--engine whisper|parakeet] [--model FILE] [--language CODE] [--terms "A, B"] FILE...
//
// Without --model the Whisper engine uses its model file in the models cache folder.
#include "Audio/AudioFileDecoder.h"
#include "Tools/ParakeetTranscribe.h"
#include "Transcription/TranscriberError.h"
#include "Transcription/WhisperTranscriber.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// Runs the event loop in slices of up to 50 ms until the future has finished, so work that posts
// back to the main thread can make progress. It doesn't look at the outcome: the caller's
// waitForFinished() or result() rethrows an exception stored in the future.
template <typename Future>
void waitFor(const Future& future) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void printError(const QString& text) {
    std::fprintf(stderr, "voxtrel-transcribe: %s\n", qPrintable(text));
}

// Takes the exception by reference so that the casts still see its real type. The two types with
// an errorDescription() are tried first; what() is the fallback and is read as UTF-8.
QString describe(const std::exception& e) {
    if (const auto* t = dynamic_cast<const kelvo::TranscriberError*>(&e))
        return t->errorDescription();
    if (const auto* d = dynamic_cast<const kelvo::AudioFileDecoder::DecodeError*>(&e))
        return d->errorDescription();
    return QString::fromUtf8(e.what());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voxtrel-transcribe"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOXTREL_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Transcribes audio or video files on this computer."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("engine"), QStringLiteral("Speech engine: whisper or parakeet."),
                      QStringLiteral("name"), QStringLiteral("whisper")});
    parser.addOption({QStringLiteral("model"), QStringLiteral("Model file (default: the downloaded model)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("language"), QStringLiteral("Language code of the speech, e.g. en."),
                      QStringLiteral("code")});
    parser.addOption({QStringLiteral("terms"), QStringLiteral("Known terms, separated by commas."),
                      QStringLiteral("list")});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Audio or video files."));
    // Ends the process itself for --help, --version and unknown options, so the code below sees
    // only options declared above.
    parser.process(app);

    const QString engine = parser.value(QStringLiteral("engine"));
    // The comparison is case-sensitive, so "Whisper" is refused. Usage errors exit with 2; a
    // failed model load or a failed file on the Whisper path exits with 1.
    if (engine != QLatin1String("whisper") && engine != QLatin1String("parakeet")) {
        printError(QStringLiteral("unknown engine “%1”; available: whisper, parakeet")
                       .arg(parser.value(QStringLiteral("engine"))));
        return 2;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        printError(QStringLiteral("no file given; see --help"));
        return 2;
    }
    // This path leaves before any Whisper object is made. Without --model the path passed on is
    // the empty string, and --terms is not passed on.
    if (engine == QLatin1String("parakeet")) {
        std::optional<QString> hint;
        if (parser.isSet(QStringLiteral("language")))
            hint = parser.value(QStringLiteral("language"));
        return kelvo::transcribeWithParakeet(files, parser.value(QStringLiteral("model")), hint);
    }
    kelvo::WhisperTranscriber::ModelSource source = kelvo::WhisperTranscriber::cachedModelSource();
    if (parser.isSet(QStringLiteral("model"))) {
        const std::string path = parser.value(QStringLiteral("model")).toStdString();
        // Captures the path by value, since the source outlives this block. It reports no progress
        // because the file is named outright.
        source = [path](const kelvo::WhisperTranscriber::Progress&) { return path; };
    }
    std::optional<QString> language;
    if (parser.isSet(QStringLiteral("language")))
        language = parser.value(QStringLiteral("language"));
    // Example: "A, B,,C" splits into "A", " B" and "C", and trimming turns " B" into "B".
    QStringList terms;
    for (const QString& term :
         parser.value(QStringLiteral("terms")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        terms << term.trimmed();

    kelvo::WhisperTranscriber transcriber(source);
    try {
        QFuture<void> load = transcriber.load();
        waitFor(load);
        // The future is finished by now, so this doesn't block; it is here to rethrow a load
        // failure into the catch below.
        load.waitForFinished();
    } catch (const std::exception& e) {
        printError(QStringLiteral("cannot load the model: ") + describe(e));
        return 1;
    }
    // Goes to 1 at the first failing file and is not reset, while the loop still tries the
    // remaining files.
    int status = 0;
    for (const QString& file : files) {
        try {
            QFuture<std::vector<float>> samples = kelvo::AudioFileDecoder::samples(file);
            waitFor(samples);
            // samples.result() rethrows a decoding error, so transcription doesn't start for a
            // file that could not be read.
            QFuture<QString> text = transcriber.transcribe(samples.result(), language, terms);
            waitFor(text);
            std::printf("%s\n", text.result().toUtf8().constData());
        } catch (const std::exception& e) {
            printError(file + QStringLiteral(": ") + describe(e));
            status = 1;
        }
    }
    return status;
}
