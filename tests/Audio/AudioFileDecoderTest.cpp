/*
 * Checks that media files decode to 16 kHz mono float samples, and that files which cannot or must
 * not be decoded fail with the right error. Inputs are produced while the tests run, either by the
 * ffmpeg tool through make() or byte by byte through write(), and their paths go to the decoder.
 * The number of samples shows whether rate and length are right, while the amplitude of a known
 * tone shows how channels and streams were combined. For failures, decodeError() turns the thrown
 * error into a value to compare. Each test has its own temporary folder, which goes away with the
 * fixture.
 */
#include "Audio/AudioFileDecoder.h"

#include "support/AudioTestSignals.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <string>
#include <vector>

namespace Decoder = kelvo::AudioFileDecoder;
using Decoder::DecodeError;

namespace {

// Makes media files with the ffmpeg command-line tool in a temporary folder.
class DecoderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing ffmpeg shows up as one
    // clear message instead of a series of decoding errors.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ffmpegPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        ASSERT_FALSE(ffmpegPath.isEmpty()) << "ffmpeg is needed (scripts/install-deps.sh installs it)";
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs ffmpeg with `args` and the output file last; returns its path.
    QString make(const QString& name, const QStringList& args) {
        QProcess process;
        // The output path comes last because ffmpeg applies options to the next file named after
        // them. "-y" overwrites without asking, which matters as nobody could answer the prompt.
        process.start(ffmpegPath, QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args +
                                      QStringList{path(name)});
        // Up to five minutes are allowed. The checks do not stop the test, so the path is returned
        // even if ffmpeg failed, and its error output is shown.
        EXPECT_TRUE(process.waitForFinished(300000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return path(name);
    }

    static QStringList tone(double frequency, double amplitude, int rate, double seconds, int channels = 1) {
        // In aevalsrc a "|" separates the channels. Two channels at 440 Hz and 0.5 give
        // "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)", so every channel carries the same tone.
        QString expression = QStringLiteral("%1*sin(2*PI*%2*t)").arg(amplitude).arg(frequency);
        for (int c = 1; c < channels; ++c) {
            expression += QStringLiteral("|%1*sin(2*PI*%2*t)").arg(amplitude).arg(frequency);
        }
        return {"-f", "lavfi", "-i",
                QStringLiteral("aevalsrc=%1:s=%2:d=%3").arg(expression).arg(rate).arg(seconds)};
    }

    static QStringList video(double seconds) {
        return {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=64x48:rate=10:duration=%1").arg(seconds)};
    }

    // The file is closed when the function returns, so all bytes are written out before the caller
    // opens the path.
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static DecodeError decodeError(const QString& file) {
        // Only a DecodeError is turned into a value; any other exception escapes and fails the
        // test.
        try {
            const auto samples = Decoder::decode(file);
            ADD_FAILURE() << "decoded " << samples.size() << " samples from " << file.toStdString();
        } catch (const DecodeError& error) {
            return error;
        }
        // Reached only after an unexpected success, which has already been recorded as a failure.
        // The value merely gives the caller something to compare.
        return DecodeError::unsupported();
    }

    QTemporaryDir dir;
    QString ffmpegPath;
};

TEST(DecodeErrorText, MatchesTheUserFacingSentences) {
    EXPECT_EQ(DecodeError::openFailed("Permission denied").errorDescription(),
              QStringLiteral("Couldn\u2019t open that file: Permission denied"));
    EXPECT_EQ(DecodeError::noAudioTrack().errorDescription(),
              QStringLiteral("That file has no audio track to transcribe."));
    EXPECT_EQ(DecodeError::unsupported().errorDescription(),
              QStringLiteral("That media format couldn\u2019t be decoded."));
    EXPECT_EQ(DecodeError::empty().errorDescription(), QStringLiteral("No audio was found in that file."));
    // what() has to carry the same sentence for code that knows only the standard exception type.
    EXPECT_STREQ(DecodeError::empty().what(), "No audio was found in that file.");
}

struct FormatCase {
    const char* extension;
    const char* codec;
    int rate;
    int channels;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from DecoderTest.
class DecoderFormat : public DecoderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DecoderFormat, GivesSixteenKilohertzMonoOfTheWholeFile) {
    const auto [extension, codec, rate, channels] = GetParam();
    const QString file = make(QStringLiteral("tone.%1").arg(QString::fromLatin1(extension)),
                              tone(440.0, 0.5, rate, 3.0, channels) + QStringList{"-c:a", codec});
    // Three seconds make 48,000 samples whatever the source rate; the slack of 800 equals 50 ms.
    const auto samples = Decoder::decode(file);
    // Lossy codecs add a few milliseconds of padding.
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 800.0);
    // A 0.5 tone on every channel stays a 0.5 tone: channels are averaged, not summed.
    const std::vector<float> middle(samples.begin() + 8000, samples.end() - 8000);
    // Half a second was cut from both ends, so codec padding and the edges of the tone do not
    // lower the measured amplitude.
    EXPECT_NEAR(kelvo::test::toneAmplitude(middle, 440.0), 0.5, 0.03);
}

// The extension doubles as the test's name, so every case needs a different one made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, DecoderFormat,
    ::testing::Values(FormatCase{"wav", "pcm_s16le", 44100, 1}, FormatCase{"m4a", "aac", 48000, 2},
                      FormatCase{"mp3", "libmp3lame", 44100, 2}, FormatCase{"flac", "flac", 96000, 1},
                      FormatCase{"ogg", "libvorbis", 22050, 2}),
    [](const ::testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.extension); });

TEST_F(DecoderTest, TenSecondsAt44100GiveAbout160000Samples) {
    const QString file = make("ten.wav", tone(300.0, 0.25, 44100, 10.0) + QStringList{"-c:a", "pcm_s16le"});
    const auto samples = Decoder::decode(file);
    // PCM has no codec padding, so the tolerance can be two samples: 441,000 × 16000 / 44100 =
    // 160,000.
    EXPECT_NEAR(static_cast<double>(samples.size()), 160000.0, 2.0);
}

TEST_F(DecoderTest, VideoWithStereoTrackGivesMonoSound) {
    // The video is input 0 and the tone input 1; "-shortest" ends the file with the shorter of
    // them.
    const QString file = make("clip.mp4", video(3.0) + tone(440.0, 0.5, 48000, 3.0, 2) +
                                              QStringList{"-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    const auto samples = Decoder::decode(file);
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 800.0);
    EXPECT_NEAR(kelvo::test::toneAmplitude({samples.begin() + 8000, samples.end() - 8000}, 440.0), 0.5, 0.03);
}

TEST_F(DecoderTest, TwoAudioStreamsAreMixedIntoOneSignal) {
    // Without the two "-map" options ffmpeg would keep just one audio stream. The streams differ
    // in rate and channel count, so each has to be converted before they can be added.
    const QString file = make("two.mkv", tone(440.0, 0.3, 48000, 2.0) + tone(1000.0, 0.3, 44100, 2.0, 2) +
                                             QStringList{"-map", "0", "-map", "1", "-c:a", "flac"});
    // Placed end to end, the streams would give 64,000 samples instead of 32,000.
    const auto samples = Decoder::decode(file);
    // Mixed, not one after the other.
    EXPECT_NEAR(static_cast<double>(samples.size()), 32000.0, 400.0);
    const std::vector<float> middle(samples.begin() + 4000, samples.end() - 4000);
    // Streams are summed, not averaged: each tone keeps its 0.3, where an average of the two would
    // leave 0.15.
    EXPECT_NEAR(kelvo::test::toneAmplitude(middle, 440.0), 0.3, 0.03);
    EXPECT_NEAR(kelvo::test::toneAmplitude(middle, 1000.0), 0.3, 0.03);
}

TEST_F(DecoderTest, LoudStreamsAreClampedToFullScale) {
    // Each stream alone fits the range, but two equal tones of 0.9 add up to peaks of 1.8. Those
    // must be cut to exactly 1 and -1.
    const QString file = make("loud.mkv", tone(440.0, 0.9, 16000, 1.0) + tone(440.0, 0.9, 16000, 1.0) +
                                              QStringList{"-map", "0", "-map", "1", "-c:a", "pcm_f32le"});
    const auto samples = Decoder::decode(file);
    ASSERT_FALSE(samples.empty());
    EXPECT_FLOAT_EQ(*std::max_element(samples.begin(), samples.end()), 1.0f);
    EXPECT_FLOAT_EQ(*std::min_element(samples.begin(), samples.end()), -1.0f);
}

TEST_F(DecoderTest, FailuresCarryTheRightError) {
    // A valid WAV header with no sample data.
    QByteArray emptyWav;
    // The bytes are copied as they lie in memory, which gives the little-endian fields of a WAV
    // file on a little-endian machine.
    const auto u32 = [&](quint32 v) { emptyWav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { emptyWav.append(reinterpret_cast<const char*>(&v), 2); };
    emptyWav.append("RIFF");
    // Counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for the
    // data chunk's header, with no samples after it.
    u32(36);
    emptyWav.append("WAVEfmt ");
    u32(16);
    // From here on the format chunk says PCM, one channel, 16,000 samples and 32,000 bytes per
    // second, 2 bytes per frame and 16 bits per sample.
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    emptyWav.append("data");
    u32(0);

    QByteArray text;
    // Plain ASCII never contains the byte 0xFF that starts an MP3 frame, so there is no frame to
    // find in these 5,600 bytes.
    for (int i = 0; i < 200; ++i) {
        text.append("This is a note, not a song.\n");
    }

    struct Case {
        const char* name;
        QString file;
        DecodeError::Kind kind;
    };
    // The kinds keep apart a file without an audio stream, a file whose stream holds no samples,
    // and a path that cannot be read as a file at all.
    const std::vector<Case> cases = {
        {"video without sound", make("silent.mp4", video(1.0) + QStringList{"-c:v", "mpeg4"}),
         DecodeError::Kind::noAudioTrack},
        {"zero-length wav", write("empty.wav", emptyWav), DecodeError::Kind::empty},
        {"missing file", path("nowhere.wav"), DecodeError::Kind::openFailed},
        {"folder", dir.path(), DecodeError::Kind::openFailed},
    };
    for (const auto& c : cases) {
        const DecodeError error = decodeError(c.file);
        EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
    }
    EXPECT_EQ(decodeError(path("nowhere.wav")).errorDescription(),
              QStringLiteral("Couldn\u2019t open that file: No such file or directory"));

    // Text named like an MP3: refused when opening, or found to hold no audio.
    const DecodeError notAudio = decodeError(write("notes.mp3", text));
    EXPECT_TRUE(notAudio.kind() == DecodeError::Kind::openFailed ||
                notAudio.kind() == DecodeError::Kind::empty)
        << notAudio.what();
    // Only this kind carries a reason of its own; the sentence for an empty file is fixed.
    if (notAudio.kind() == DecodeError::Kind::openFailed) {
        EXPECT_FALSE(notAudio.message().isEmpty());
    }
}

TEST_F(DecoderTest, RunsOffTheCallingThreadAndRethrowsThroughTheFuture) {
    const QString file = make("short.wav", tone(440.0, 0.5, 16000, 1.0) + QStringList{"-c:a", "pcm_s16le"});
    auto good = Decoder::samples(file);
    good.waitForFinished();
    // The source is already at 16 kHz, so the count is exact.
    EXPECT_EQ(good.result().size(), 16000u);

    auto bad = Decoder::samples(path("missing.mp3"));
    // The stored exception comes out on this thread, either while waiting or when the result is
    // taken, so both calls stand inside the try.
    try {
        bad.waitForFinished();
        (void)bad.result();
        ADD_FAILURE() << "a missing file decoded";
    } catch (const DecodeError& error) {
        EXPECT_EQ(error.kind(), DecodeError::Kind::openFailed);
    }
}

// Formats that list or point at other files are refused before the listed file is read: a dropped
// playlist must not make the decoder open another local file.
TEST_F(DecoderTest, PlaylistsAndFileListsAreRefused) {
    // The listed file is sound and decodable. If a list were followed, decoding would succeed and
    // decodeError() would record a failure.
    const QString target =
        make("target.wav", tone(440.0, 0.5, 16000, 2.0) + QStringList{"-c:a", "pcm_s16le"});
    struct Case {
        const char* name;
        QByteArray text;
    };
    const std::vector<Case> cases = {
        {"list.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.0,\n" +
                          QFile::encodeName(target) + "\n#EXT-X-ENDLIST\n"},
        {"relative.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.0,\ntarget.wav\n#EXT-X-ENDLIST\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile 'target.wav'\n"},
    };
    for (const auto& c : cases) {
        const DecodeError error = decodeError(write(QString::fromLatin1(c.name), c.text));
        EXPECT_EQ(error.kind(), DecodeError::Kind::openFailed) << c.name << ": " << error.what();
        // An unreadable file gives the same kind of error, so the message is what proves that the
        // list was refused for being a list.
        EXPECT_TRUE(error.message().contains(QStringLiteral("Choose the audio or video file itself")))
            << c.name << ": " << error.what();
    }
}

// A tiny WAV whose header claims 1 sample per second would expand to hundreds of megabytes of
// 16 kHz audio; it is refused as damaged part-way, before taking that memory.
TEST_F(DecoderTest, AbsurdExpansionIsRefusedAsDamaged) {
    // 10,240 bytes are 5,120 samples, which at 1 Hz last 5,120 seconds. At 16 kHz that becomes
    // 81,920,000 floats, or about 328 MB from a file of some 10 KB.
    constexpr quint32 dataBytes = 10240;
    QByteArray wav;
    const auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(1); // 1 Hz
    // Bytes per second, 1 × 2, agree with the rate, so the header is consistent and only the rate
    // itself is absurd.
    u32(2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    for (quint32 i = 0; i < dataBytes / 2; ++i) {
        // The product wraps at 32 bits and its upper half serves as the sample, which gives varied
        // values that are the same in every run.
        u16(static_cast<quint16>((i * 2654435761u) >> 16));
    }
    const DecodeError error = decodeError(write("one-hertz.wav", wav));
    EXPECT_EQ(error.kind(), DecodeError::Kind::openFailed) << error.what();
    EXPECT_EQ(
        error.errorDescription(),
        QStringLiteral("Couldn\u2019t open that file: it looks damaged: it would decode to far more audio "
                       "than a file of its size can hold."));
}

// The duration limit counts every audio stream of the file together.
TEST_F(DecoderTest, AudioLongerThanTheLimitIsRefused) {
    // Only the duration is lowered; the other limits keep their defaults.
    const kelvo::AudioDecodeLimits twoSeconds{.maxSeconds = 2.0};
    const QString shorter = make("short.flac", tone(440.0, 0.5, 16000, 1.5) + QStringList{"-c:a", "flac"});
    EXPECT_NEAR(static_cast<double>(Decoder::decode(shorter, twoSeconds).size()), 24000.0, 10.0);

    const QString longer = make("long.flac", tone(440.0, 0.5, 44100, 3.0) + QStringList{"-c:a", "flac"});
    // Mixed together these streams would last 1.5 seconds, but 1.5 + 1.5 = 3 exceeds the limit of
    // 2.
    const QString twoStreams = make("two.mkv", tone(440.0, 0.3, 16000, 1.5) + tone(880.0, 0.3, 16000, 1.5) +
                                                   QStringList{"-map", "0", "-map", "1", "-c:a", "flac"});
    for (const QString& file : {longer, twoStreams}) {
        // decodeError() decodes with the default limits, so the check is written out here with the
        // lowered one.
        try {
            const auto samples = Decoder::decode(file, twoSeconds);
            ADD_FAILURE() << "decoded " << samples.size() << " samples from " << file.toStdString();
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral(
                          "Couldn\u2019t open that file: it holds more than 2 seconds of audio, the most "
                          "Voxtrel transcribes from one file."));
        }
    }
}

// An hour of speech-rate audio in a low-bitrate codec (8 kbit/s MP3, about 64 decoded bytes per
// file byte) stays well inside the limits.
TEST_F(DecoderTest, AnHourLongLowBitrateFileDecodes) {
    // At 1,000 bytes per second the file is about 3.6 MB and decodes to some 230 MB. The damaged
    // WAV above expands about 500 times more per byte, which leaves the limit ample room between
    // them.
    const QString file =
        make("hour.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=3600", "-ac",
                          "1", "-c:a", "libmp3lame", "-b:a", "8k"});
    const auto samples = Decoder::decode(file);
    EXPECT_NEAR(static_cast<double>(samples.size()), 3600.0 * 16000.0, 16000.0);
}

// Messages the library logs from inside a video decoder or parser, counted while a file decodes
// (the refusal to open a decoder outside the allowed list is no decoding).
std::atomic<int> videoCodecMessages{0};

// Installed as the library's log callback, it prints nothing and only counts. The counter is
// atomic because FFmpeg may log from threads of its own.
void countVideoCodecMessages(void* context, int, const char* format, va_list) {
    if (context == nullptr)
        return;
    // An object that logs through FFmpeg starts with a pointer to its AVClass, so the class can be
    // read before the object's type is known.
    const AVClass* type = *static_cast<AVClass**>(context);
    // The class name is tested before the cast, since codec_type may be read only from a real
    // AVCodecContext. The last test looks at the unformatted message, which is enough to recognise
    // the refusal.
    if (type != nullptr && std::strcmp(type->class_name, "AVCodecContext") == 0 &&
        static_cast<AVCodecContext*>(context)->codec_type == AVMEDIA_TYPE_VIDEO &&
        std::strstr(format, "not on whitelist") == nullptr)
        ++videoCodecMessages;
}

// The sound of a video file is all that is wanted: its video stream, here damaged on purpose, must
// reach no decoder or parser at all, so none of their code runs on what the file holds.
TEST_F(DecoderTest, AVideoStreamIsNeverDecodedEvenWhenDamaged) {
    struct Case {
        const char* file;
        const char* videoCodec;
        const char* audioCodec;
    } cases[] = {
        {"damaged-video.mkv", "mjpeg", "flac"},
        {"damaged-video.avi", "mpeg4", "pcm_s16le"},
        {"damaged-video.mov", "mjpeg", "aac"},
    };
    av_log_set_callback(countVideoCodecMessages);
    for (const Case& c : cases) {
        // The noise filter changes the compressed video packets after encoding, so the container
        // and the sound stay intact. A decoder given such packets would be likely to complain,
        // which is what the counter listens for.
        const QString file = make(c.file, video(2.0) + tone(440.0, 0.5, 48000, 2.0) +
                                              QStringList{"-c:v", c.videoCodec, "-bsf:v", "noise=amount=3",
                                                          "-c:a", c.audioCodec, "-shortest"});
        // Reset for each case so that a message is blamed on the right file. The ffmpeg tool runs
        // as a separate process, so its own messages never reach this counter.
        videoCodecMessages = 0;
        const auto samples = Decoder::decode(file);
        EXPECT_EQ(videoCodecMessages.load(), 0) << c.file << ": a video decoder or parser read the file";
        EXPECT_NEAR(static_cast<double>(samples.size()), 32000.0, 800.0) << c.file;
    }
    // The callback applies to the whole process and would otherwise stay in place for later tests.
    av_log_set_callback(av_log_default_callback);
}

// An audio stream in a codec outside the supported set is not decoded either.
TEST_F(DecoderTest, AudioInAnUnsupportedCodecIsRefused) {
    // The WAV container is one that other tests decode, so the refusal can only come from the
    // codec.
    const QString file =
        make("speech.wav", tone(440.0, 0.5, 8000, 1.0) + QStringList{"-c:a", "g726", "-ar", "8000"});
    EXPECT_EQ(decodeError(file).errorDescription(), DecodeError::unsupported().errorDescription());
}

// Damaged copies of real files (cut short, bytes overwritten) and random bytes either decode or fail
// with a DecodeError; none may crash or hang the decoder.
TEST_F(DecoderTest, DamagedFilesNeverCrash) {
    const std::vector<QString> originals = {
        make("d.mp3", tone(440.0, 0.5, 44100, 1.0, 2) + QStringList{"-c:a", "libmp3lame"}),
        make("d.mp4",
             video(1.0) + tone(440.0, 0.5, 48000, 1.0) + QStringList{"-c:v", "mpeg4", "-c:a", "aac"}),
        make("d.ogg", tone(440.0, 0.5, 48000, 1.0) + QStringList{"-c:a", "libvorbis"}),
        make("d.flac", tone(440.0, 0.5, 48000, 1.0) + QStringList{"-c:a", "flac"}),
        make("d.wav", tone(440.0, 0.5, 8000, 1.0, 2) + QStringList{"-c:a", "pcm_s16le"}),
    };
    // A fixed seed gives the same damage in every run as long as the originals are the same, so a
    // failure can be repeated.
    QRandomGenerator random(20261214);
    int variant = 0;
    for (const QString& original : originals) {
        QFile file(original);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (int round = 0; round < 12; ++round) {
            QByteArray damaged = bytes;
            // Rounds 0, 3, 6 and 9 cut the file short, and the other eight overwrite bytes. The
            // new length is below the old one and may be zero.
            if (round % 3 == 0) {
                damaged.truncate(random.bounded(static_cast<int>(bytes.size())));
            } else {
                // Damage grows with the round: 1 to 8 bytes in round 1, up to 88 in round 11.
                // Round 0 always truncates, so the bound passed here is never zero.
                const int hits = 1 + random.bounded(round * 8);
                for (int h = 0; h < hits; ++h) {
                    damaged[random.bounded(static_cast<int>(damaged.size()))] =
                        static_cast<char>(random.bounded(256));
                }
            }
            // The number runs on across all originals, which gives 60 distinct files, and the
            // suffix is kept so that the name still suggests the original format.
            const QString name =
                QStringLiteral("damaged-%1.%2").arg(variant++).arg(QFileInfo(original).suffix());
            const QString copy = write(name, damaged);
            try {
                const auto samples = Decoder::decode(copy);
                for (float sample : samples) {
                    // Samples that come out of a damaged file must still lie in range. A NaN fails
                    // both comparisons and is caught as well.
                    ASSERT_TRUE(sample >= -1.0f && sample <= 1.0f) << name.toStdString();
                }
            } catch (const DecodeError&) {
            }
        }
    }

    // Bytes with no structure at all, under the names of common formats.
    for (const char* extension : {"mp3", "mp4", "wav", "mkv", "ogg"}) {
        // The sizes run from an empty file, through ones too short for a header, to 64 KB.
        // Decoding and failing with a DecodeError are both accepted.
        for (const int size : {0, 1, 4, 64, 4096, 65536}) {
            QByteArray noise(size, '\0');
            for (char& byte : noise) {
                byte = static_cast<char>(random.bounded(256));
            }
            const QString copy =
                write(QStringLiteral("noise-%1.%2").arg(size).arg(QLatin1String(extension)), noise);
            try {
                (void)Decoder::decode(copy);
            } catch (const DecodeError&) {
            }
        }
    }
}

} // namespace
