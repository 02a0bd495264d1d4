#pragma once

#include "AppState/MediaDecoder.h"

namespace kelvo {

// Decodes files with FFmpeg on a worker thread (the decoder's own future) and awaits the result.
class AudioFileMediaDecoder final : public MediaDecoder {
public:
    QCoro::Task<DecodedAudio> decode(QString path) override;
};

} // namespace kelvo
