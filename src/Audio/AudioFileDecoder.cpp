#include "Audio/AudioFileDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace kelvo::AudioFileDecoder {

namespace {

constexpr int kTargetRate = 16000;
// Streams that start later than the earliest one are delayed by their offset in the mix, up to this
// much; larger offsets in a damaged header are ignored rather than trusted with memory.
constexpr double kMaxStartOffsetSeconds = 10.0;
// A decoded frame is resampled in slices of at most about this many output samples, so the memory
// limits are checked before a frame with an absurd rate or length can claim much.
constexpr std::int64_t kSliceOutputSamples = 1 << 18;

// Demuxers that read exactly the one file they are given, for the common audio and video
// containers. Formats that list or point at other files (HLS and DASH playlists, concat lists,
// image sequences, SDP/RTSP descriptions, …) are deliberately absent: a dropped file must never
// make the decoder open another one. The names are FFmpeg's; "matroska" also covers WebM and "mov"
// covers MP4, M4A and 3GP.
constexpr const char* kAllowedDemuxers = "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dsf,dts,eac3,flac,"
                                         "flv,gsm,matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,ogg,rm,truehd,"
                                         "tta,voc,w64,wav,wv,xwma";

// The audio decoders Voxtrel runs on a dropped file, by FFmpeg's decoder names: what the containers
// above carry in practice. Any other stream (video, subtitles, data, and audio in rarer codecs) is
// never handed to a decoder or a parser, so their code never sees the file's bytes.
constexpr const char* kAllowedDecoders =
    "aac,aac_fixed,aac_latm,ac3,ac3_fixed,eac3,alac,als,ape,dca,flac,mlp,truehd,mp1,mp1float,mp2,mp2float,"
    "mp3,mp3float,mpc7,mpc8,opus,vorbis,wavpack,tta,tak,shorten,wmav1,wmav2,wmapro,wmalossless,amrnb,amrwb,"
    "gsm,gsm_ms,cook,dsd_lsbf,dsd_lsbf_planar,dsd_msbf,dsd_msbf_planar,adpcm_ms,adpcm_ima_wav,adpcm_ima_qt,"
    "pcm_alaw,pcm_mulaw,pcm_f32be,pcm_f32le,pcm_f64be,pcm_f64le,pcm_s16be,pcm_s16be_planar,pcm_s16le,"
    "pcm_s16le_planar,pcm_s24be,pcm_s24le,pcm_s24le_planar,pcm_s32be,pcm_s32le,pcm_s32le_planar,pcm_s8,"
    "pcm_s8_planar,pcm_u8,pcm_u16be,pcm_u16le,pcm_u24be,pcm_u24le,pcm_u32be,pcm_u32le";

bool isAllowedAudioDecoder(const AVCodec* codec) {
    return codec != nullptr && codec->type == AVMEDIA_TYPE_AUDIO &&
           av_match_list(codec->name, kAllowedDecoders, ',') > 0;
}

// Streams that are not audio in an allowed codec are dropped: the demuxer skips their packets.
void discardUnwanted(AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
            !isAllowedAudioDecoder(avcodec_find_decoder(stream->codecpar->codec_id)))
            stream->discard = AVDISCARD_ALL;
    }
}

QString ffmpegMessage(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// "12 hours", "90 minutes", "2 seconds".
QString durationText(double seconds) {
    const auto count = [](double value, const char* unit) {
        return QStringLiteral("%1 %2%3").arg(value).arg(QLatin1String(unit)).arg(value == 1.0 ? "" : "s");
    };
    if (seconds >= 3600.0 && std::fmod(seconds, 3600.0) == 0.0)
        return count(seconds / 3600.0, "hour");
    if (seconds >= 60.0 && std::fmod(seconds, 60.0) == 0.0)
        return count(seconds / 60.0, "minute");
    return count(seconds, "second");
}

// The decoded samples held for all the streams of one file, checked against the limits every time
// more arrive.
class SampleBudget {
public:
    SampleBudget(const AudioDecodeLimits& limits, std::int64_t fileBytes)
        : m_limits(limits), m_fileBytes(fileBytes),
          m_maxSamples(static_cast<std::size_t>(std::max(0.0, limits.maxSeconds) * kTargetRate)) {}

    // Counts `count` more samples; throws once the file has gone past a limit.
    void add(std::size_t count) {
        m_held += count;
        if (m_held > m_maxSamples) {
            throw DecodeError::openFailed(
                QStringLiteral("it holds more than %1 of audio, the most Voxtrel transcribes from one file.")
                    .arg(durationText(m_limits.maxSeconds)));
        }
        const double bytes = static_cast<double>(m_held) * sizeof(float);
        if (m_fileBytes > 0 && bytes >= static_cast<double>(m_limits.expansionCheckedFromBytes) &&
            bytes > static_cast<double>(m_fileBytes) * m_limits.maxExpansion) {
            throw DecodeError::openFailed(QStringLiteral(
                "it looks damaged: it would decode to far more audio than a file of its size can hold."));
        }
    }

private:
    AudioDecodeLimits m_limits;
    std::int64_t m_fileBytes;
    std::size_t m_maxSamples;
    std::size_t m_held = 0;
};

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// One audio stream: its decoder, a resampler to 16 kHz mono float made for the format the decoder
// actually delivers, and the samples gathered so far.
class StreamDecoder {
public:
    StreamDecoder(int index, std::unique_ptr<AVCodecContext, CodecCloser> codec, SampleBudget& budget)
        : m_index(index), m_codec(std::move(codec)), m_budget(budget) {}
    ~StreamDecoder() { av_channel_layout_uninit(&m_inLayout); }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    int index() const { return m_index; }
    std::vector<float>& samples() { return m_samples; }

    // Feeds one packet (nullptr drains the decoder) and converts every frame it releases.
    void decode(const AVPacket* packet, AVFrame* frame) {
        int rc = avcodec_send_packet(m_codec.get(), packet);
        if (rc == AVERROR_INVALIDDATA) {
            return; // a damaged packet is skipped, as players do
        }
        if (rc < 0 && rc != AVERROR_EOF) {
            throw DecodeError::openFailed(ffmpegMessage(rc));
        }
        while (true) {
            rc = avcodec_receive_frame(m_codec.get(), frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                break;
            }
            if (rc == AVERROR_INVALIDDATA) {
                continue;
            }
            if (rc < 0) {
                throw DecodeError::openFailed(ffmpegMessage(rc));
            }
            convert(frame);
            av_frame_unref(frame);
        }
        if (packet == nullptr) {
            flushResampler();
        }
    }

private:
    void convert(const AVFrame* frame) {
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0) {
            return;
        }
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&layout, std::max(frame->ch_layout.nb_channels, 1));
        } else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
            throw DecodeError::openFailed(ffmpegMessage(AVERROR(ENOMEM)));
        }
        const auto format = static_cast<AVSampleFormat>(frame->format);
        if (m_resampler == nullptr || format != m_inFormat || frame->sample_rate != m_inRate ||
            av_channel_layout_compare(&layout, &m_inLayout) != 0) {
            // The stream changed shape: release what the old resampler holds, then start anew.
            flushResampler();
            m_resampler.reset();
            av_channel_layout_uninit(&m_inLayout);
            m_inLayout = layout;
            layout = {};
            m_inFormat = format;
            m_inRate = frame->sample_rate;
            SwrContext* created = nullptr;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&created, &mono, AV_SAMPLE_FMT_FLT, kTargetRate, &m_inLayout, m_inFormat,
                                    m_inRate, 0, nullptr) < 0 ||
                // Keep the downmix within full scale: stereo becomes the average of its channels.
                av_opt_set_double(created, "rematrix_maxval", 1.0, 0) < 0 || swr_init(created) < 0) {
                swr_free(&created);
                throw DecodeError::unsupported();
            }
            m_resampler.reset(created);
        }
        av_channel_layout_uninit(&layout);

        // Resample in slices whose output stays near kSliceOutputSamples, so a frame that would
        // expand enormously (a 1 Hz rate in a damaged header) is stopped by the budget part-way.
        const bool planar = av_sample_fmt_is_planar(m_inFormat) != 0;
        const int bytesPerSample = av_get_bytes_per_sample(m_inFormat);
        const int channels = m_inLayout.nb_channels;
        if (bytesPerSample <= 0 || channels <= 0) {
            throw DecodeError::unsupported();
        }
        const std::size_t planes = planar ? static_cast<std::size_t>(channels) : 1;
        const std::size_t stride = static_cast<std::size_t>(bytesPerSample) * (planar ? 1u : channels);
        const std::int64_t slice = std::max<std::int64_t>(1, kSliceOutputSamples * m_inRate / kTargetRate);
        std::vector<const uint8_t*> in(planes);
        for (int done = 0; done < frame->nb_samples;) {
            const int count = static_cast<int>(std::min<std::int64_t>(frame->nb_samples - done, slice));
            for (std::size_t p = 0; p < planes; ++p) {
                in[p] = frame->extended_data[p] + static_cast<std::size_t>(done) * stride;
            }
            const int capacity = swr_get_out_samples(m_resampler.get(), count);
            if (capacity < 0) {
                throw DecodeError::unsupported();
            }
            const std::size_t base = m_samples.size();
            m_samples.resize(base + static_cast<std::size_t>(capacity));
            auto* out = reinterpret_cast<uint8_t*>(m_samples.data() + base);
            const int produced = swr_convert(m_resampler.get(), &out, capacity, in.data(), count);
            if (produced < 0) {
                m_samples.resize(base);
                throw DecodeError::openFailed(ffmpegMessage(produced));
            }
            m_samples.resize(base + static_cast<std::size_t>(produced));
            m_budget.add(static_cast<std::size_t>(produced));
            done += count;
        }
    }

    void flushResampler() {
        if (m_resampler == nullptr) {
            return;
        }
        while (true) {
            constexpr int kChunk = 4096;
            const std::size_t base = m_samples.size();
            m_samples.resize(base + kChunk);
            auto* out = reinterpret_cast<uint8_t*>(m_samples.data() + base);
            const int produced = swr_convert(m_resampler.get(), &out, kChunk, nullptr, 0);
            m_samples.resize(base + static_cast<std::size_t>(std::max(produced, 0)));
            if (produced <= 0) {
                break;
            }
            m_budget.add(static_cast<std::size_t>(produced));
        }
    }

    int m_index;
    std::unique_ptr<AVCodecContext, CodecCloser> m_codec;
    std::unique_ptr<SwrContext, ResamplerCloser> m_resampler;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_inRate = 0;
    AVChannelLayout m_inLayout{};
    std::vector<float> m_samples;
    SampleBudget& m_budget;
};

void quietLibraryLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Sum of the streams, each delayed by its start offset, with every sample made finite and clamped
// to −1…1.
std::vector<float> mix(std::vector<std::vector<float>> streams, const std::vector<std::size_t>& offsets) {
    std::vector<float> mixed;
    if (streams.size() == 1 && offsets[0] == 0) {
        mixed = std::move(streams[0]);
    } else {
        std::size_t length = 0;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (!streams[i].empty()) {
                length = std::max(length, offsets[i] + streams[i].size());
            }
        }
        mixed.assign(length, 0.0f);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            float* target = mixed.data() + offsets[i];
            for (float sample : streams[i]) {
                *target++ += sample;
            }
            std::vector<float>().swap(streams[i]);
        }
    }
    for (float& sample : mixed) {
        sample = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
    }
    return mixed;
}

} // namespace

DecodeError::DecodeError(Kind kind, const QString& message)
    : m_kind(kind), m_message(message), m_what(errorDescription().toUtf8()) {}

QString DecodeError::errorDescription() const {
    switch (m_kind) {
    case Kind::openFailed:
        return QStringLiteral("Couldn’t open that file: ") + m_message;
    case Kind::noAudioTrack:
        return QStringLiteral("That file has no audio track to transcribe.");
    case Kind::unsupported:
        return QStringLiteral("That media format couldn’t be decoded.");
    case Kind::empty:
        return QStringLiteral("No audio was found in that file.");
    }
    return {};
}

namespace {

// Finds the container format of the file from its first bytes (and name), reading through the file
// protocol only, and refuses every format outside kAllowedDemuxers with a sentence naming it. The
// check comes before the demuxer is opened, because some (HLS, concat) open the files they list
// while opening.
const AVInputFormat* probeFormat(const QByteArray& url) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    int rc = avio_open2(&io, url.constData(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        throw DecodeError::openFailed(ffmpegMessage(rc));
    }
    const AVInputFormat* probed = nullptr;
    rc = av_probe_input_buffer2(io, &probed, url.constData(), nullptr, 0, 0);
    avio_closep(&io);
    if (rc < 0 || probed == nullptr) {
        throw DecodeError::openFailed(ffmpegMessage(rc < 0 ? rc : AVERROR_INVALIDDATA));
    }
    if (av_match_list(probed->name, kAllowedDemuxers, ',') <= 0) {
        const QString name =
            QString::fromUtf8(probed->long_name != nullptr ? probed->long_name : probed->name);
        throw DecodeError::openFailed(
            QStringLiteral("it is a \u201C%1\u201D file, which Voxtrel does not read (playlists and lists of "
                           "other files are never opened). Choose the audio or video file itself.")
                .arg(name));
    }
    return probed;
}

} // namespace

std::vector<float> decode(const QString& filePath, const AudioDecodeLimits& limits) {
    quietLibraryLogging();

    // Open through the file protocol only: a name that looks like a URL cannot reach the network
    // or another protocol. The demuxer is the probed one, and the whitelist holds it to the
    // single-file formats should anything inside the demuxer probe again.
    const QString absolutePath = QFileInfo(filePath).absoluteFilePath();
    const QByteArray url = "file:" + QFile::encodeName(absolutePath);
    const AVInputFormat* probed = probeFormat(url);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
    // Also for streams the demuxer only finds while it looks for stream parameters.
    av_dict_set(&options, "codec_whitelist", kAllowedDecoders, 0);
    AVFormatContext* opened = nullptr;
    int rc = avformat_open_input(&opened, url.constData(), probed, &options);
    av_dict_free(&options);
    if (rc < 0) {
        throw DecodeError::openFailed(ffmpegMessage(rc));
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    std::int64_t fileBytes = format->pb != nullptr ? avio_size(format->pb) : -1;
    if (fileBytes <= 0) {
        fileBytes = QFileInfo(absolutePath).size();
    }
    SampleBudget budget(limits, fileBytes);
    // Video, subtitles and other streams are dropped before anything reads their packets: looking
    // for stream parameters would otherwise decode a few of their frames.
    discardUnwanted(format.get());
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0) {
        throw DecodeError::openFailed(ffmpegMessage(rc));
    }
    // Streams found while looking.
    discardUnwanted(format.get());

    std::vector<std::unique_ptr<StreamDecoder>> decoders;
    std::vector<int> decoderOfStream(format->nb_streams, -1);
    bool anyAudio = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        anyAudio = true;
        // A stream whose codec is unknown or will not open is left out; the others still play.
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!isAllowedAudioDecoder(codec)) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        std::unique_ptr<AVCodecContext, CodecCloser> context(avcodec_alloc_context3(codec));
        if (context == nullptr || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        context->pkt_timebase = stream->time_base;
        if (avcodec_open2(context.get(), codec, nullptr) < 0) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        decoderOfStream[i] = static_cast<int>(decoders.size());
        decoders.push_back(std::make_unique<StreamDecoder>(static_cast<int>(i), std::move(context), budget));
    }
    if (!anyAudio) {
        throw DecodeError::noAudioTrack();
    }
    if (decoders.empty()) {
        throw DecodeError::unsupported();
    }

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (packet == nullptr || frame == nullptr) {
        throw DecodeError::openFailed(ffmpegMessage(AVERROR(ENOMEM)));
    }
    int retries = 0;
    while (true) {
        rc = av_read_frame(format.get(), packet.get());
        if (rc == AVERROR_EOF) {
            break;
        }
        if (rc == AVERROR(EAGAIN) && ++retries < 1000) {
            continue;
        }
        if (rc < 0) {
            throw DecodeError::openFailed(ffmpegMessage(rc));
        }
        retries = 0;
        const int index = packet->stream_index;
        if (index >= 0 && static_cast<unsigned>(index) < decoderOfStream.size() &&
            decoderOfStream[index] >= 0) {
            decoders[static_cast<std::size_t>(decoderOfStream[index])]->decode(packet.get(), frame.get());
        }
        av_packet_unref(packet.get());
    }
    for (auto& decoder : decoders) {
        decoder->decode(nullptr, frame.get());
    }

    // Align the streams on the file's timeline by their start times.
    double earliest = std::numeric_limits<double>::infinity();
    std::vector<double> starts;
    for (auto& decoder : decoders) {
        const AVStream* stream = format->streams[decoder->index()];
        double start = 0.0;
        if (stream->start_time != AV_NOPTS_VALUE) {
            start = static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
        }
        starts.push_back(start);
        earliest = std::min(earliest, start);
    }
    std::vector<std::size_t> offsets;
    std::vector<std::vector<float>> streams;
    for (std::size_t i = 0; i < decoders.size(); ++i) {
        const double delay = starts[i] - earliest;
        offsets.push_back(std::isfinite(delay) && delay > 0.0 && delay <= kMaxStartOffsetSeconds
                              ? static_cast<std::size_t>(std::lround(delay * kTargetRate))
                              : 0);
        streams.push_back(std::move(decoders[i]->samples()));
    }
    decoders.clear();
    format.reset();

    std::vector<float> mixed = mix(std::move(streams), offsets);
    if (mixed.empty()) {
        throw DecodeError::empty();
    }
    return mixed;
}

QFuture<std::vector<float>> samples(const QString& filePath) {
    return QtConcurrent::run([filePath] { return decode(filePath); });
}

} // namespace kelvo::AudioFileDecoder
